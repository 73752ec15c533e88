// The embroidery screen's right side: the stitch player, the colour sequence, the warnings and the
// export and send controls that stay locked.
import type { Dispatch, SetStateAction } from "react";
import { mmText, paletteColour, stitchIndex } from "./stitchModel";
import type { Shown } from "./shown";
import { thousands } from "./shown";

type Props = {
  shown: Shown;
  position: number;
  setPosition: Dispatch<SetStateAction<number>>;
  playing: boolean;
  setPlaying: (on: boolean) => void;
  colours: Record<number, string>;
  setColours: Dispatch<SetStateAction<Record<number, string>>>;
};

export function ChecksSide({
  shown,
  position,
  setPosition,
  playing,
  setPlaying,
  colours,
  setColours,
}: Props) {
  const { report, decoded, headline, blocks } = shown;
  const points = decoded?.points ?? [];
  const shownStitches = stitchIndex(points.length, position);
  const play = () => {
    if (position >= 100) setPosition(0);
    setPlaying(true);
  };
  return (
    <aside className="stitch-side stitch-side--right" aria-label="Playback and checks">
      <p className="stitch-muted">
        Stitch path drawn from the decoded records; colours are assignments for this project.
      </p>
      <section aria-label="Stitch player" className="stitch-panel">
        <div className="stitch-player">
          <button
            type="button"
            aria-label="Back to the first stitch"
            onClick={() => setPosition(0)}
            disabled={!report}
          >
            ⏮
          </button>
          {playing ? (
            <button type="button" onClick={() => setPlaying(false)}>
              Stop
            </button>
          ) : (
            <button type="button" onClick={play} disabled={!report}>
              Play
            </button>
          )}
          <button
            type="button"
            aria-label="Forward 10 percent"
            onClick={() => setPosition((p) => Math.min(100, p + 10))}
            disabled={!report}
          >
            ⏭
          </button>
          <select aria-label="Playback speed" disabled value="10">
            <option value="10">10×</option>
          </select>
        </div>
        <input
          type="range"
          min={0}
          max={100}
          value={position}
          aria-label="Playback position"
          onChange={(e) => setPosition(Number(e.target.value))}
        />
        <p>
          <span>
            Stitch {shownStitches} / {points.length}
          </span>{" "}
          <span>{position}%</span>
        </p>
      </section>

      <section aria-label="Color sequence" className="stitch-panel">
        <h2>Color sequence ({report ? blocks : 0})</h2>
        <p className="stitch-muted">
          DST records color-change stops, not the actual thread colors. Swatches below are assignments for
          this project.
        </p>
        <ol className="stitch-colours">
          {report &&
            Array.from({ length: blocks }, (_, i) => (
              <li key={i}>
                <span>{i + 1}</span>
                <input
                  type="color"
                  aria-label={`Operator color ${i + 1}`}
                  value={colours[i] ?? paletteColour(i)}
                  onChange={(e) => setColours((c) => ({ ...c, [i]: e.target.value }))}
                />
                <span>Operator color {i + 1}</span>
                <span className="stitch-muted">Unspecified by DST</span>
                <span>{thousands.format(decoded?.blockStitchCounts[i] ?? 0)} stitches</span>
              </li>
            ))}
        </ol>
      </section>

      <section aria-label="Warnings & checks" className="stitch-panel">
        <h2>Warnings &amp; checks</h2>
        <dl>
          <div>
            <dt>Hoop fit</dt>
            <dd>{headline}</dd>
          </div>
          <div>
            <dt>Density</dt>
            <dd>Not measured</dd>
          </div>
          <div>
            <dt>Long jumps</dt>
            <dd className={decoded && decoded.longJumps > 0 ? "stitch-warning" : undefined}>
              {!decoded
                ? "—"
                : decoded.longJumps > 0
                  ? `${thousands.format(decoded.longJumps)} long jumps: trim or tie off before moving`
                  : "None"}
            </dd>
          </div>
          <div>
            <dt>Longest stitch</dt>
            <dd className={decoded && decoded.longestStitchMm > 7 ? "stitch-warning" : undefined}>
              {!decoded
                ? "—"
                : decoded.longestStitchMm > 7
                  ? `${mmText(decoded.longestStitchMm)}: longer than 7 mm, may snag`
                  : mmText(decoded.longestStitchMm)}
            </dd>
          </div>
          <div>
            <dt>Machine compatibility</dt>
            <dd>Not verified</dd>
          </div>
        </dl>
      </section>

      <section aria-label="Export & send" className="stitch-panel">
        <h2>Export &amp; send</h2>
        <button type="button" disabled>
          Export stitch file
        </button>
        <button type="button" disabled>
          Send to machine
        </button>
        <p className="stitch-muted">
          Export and machine transfer stay locked until stitch records and a compatible machine profile can be
          verified.
        </p>
      </section>
    </aside>
  );
}
