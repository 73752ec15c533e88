// The embroidery workspace: open one DST file, see what its stitch records really hold (size, hoop
// fit, stitch path, counts, needle travel) and what stitching it would cost. Editing, digitising,
// other formats, export and machine send are not offered; their controls stay visibly locked.
import { useEffect, useState } from "react";
import type { ChangeEvent } from "react";
import { call } from "../../api/commands";
import type { StitchFileReport } from "../../api/records.gen";
import { errorText } from "../../model/errorText";
import { openFileDialog } from "../../store/platform";
import {
  colourBlocks,
  defaultHoop,
  defaultRates,
  designSize,
  fitHeadline,
  hoopFieldText,
  hoopFit,
  hoops,
  kbText,
  metresText,
  mmText,
  paletteColour,
  quoteText,
  runMinutes,
  runTimeNote,
  stitchIndex,
  stitchPaths,
  turnedNote,
} from "./stitchModel";
import type { Rates } from "./stitchModel";
import "./embroidery.css";

const stitchFilter = { name: "Embroidery stitch files", extensions: ["dst"] };
const bottomTabs = ["Design Analysis", "Production Estimate", "Thread Usage", "Recommendations"] as const;
type BottomTab = (typeof bottomTabs)[number];
const thousands = new Intl.NumberFormat("en-US");

export default function EmbroideryView() {
  const [report, setReport] = useState<StitchFileReport | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [reading, setReading] = useState(false);
  const [hoopId, setHoopId] = useState(defaultHoop.id);
  const [rates, setRates] = useState<Rates>(defaultRates);
  const [speed, setSpeed] = useState("");
  const [tab, setTab] = useState<BottomTab>("Design Analysis");
  const [zoom, setZoom] = useState(100);
  const [position, setPosition] = useState(100);
  const [playing, setPlaying] = useState(false);
  const [colours, setColours] = useState<Record<number, string>>({});

  useEffect(() => {
    if (!playing) return;
    const timer = window.setInterval(() => {
      setPosition((p) => {
        const next = Math.min(100, p + 2);
        if (next >= 100) setPlaying(false);
        return next;
      });
    }, 80);
    return () => window.clearInterval(timer);
  }, [playing]);

  const open = async () => {
    let path: string | undefined;
    try {
      path = (
        await openFileDialog({ multiple: false, filters: [stitchFilter], title: "Open stitch file" })
      )[0];
    } catch (e) {
      setReport(null);
      setError(errorText(e));
      return;
    }
    if (!path) return;
    setReading(true);
    try {
      const value = await call("inspect_stitch_file", { filePath: path });
      setReport(value);
      setError(null);
      setPosition(100);
      setPlaying(false);
      setColours({});
    } catch (e) {
      setReport(null);
      setError(errorText(e));
    } finally {
      setReading(false);
    }
  };

  const hoop = hoops.find((h) => h.id === hoopId) ?? defaultHoop;
  const sized = designSize(report);
  const verdict = hoopFit(sized?.size.widthMm, sized?.size.heightMm, hoop);
  const headline = fitHeadline(verdict, sized?.source ?? null);
  const blocks = colourBlocks(report);
  const minutes = report ? runMinutes(report.claimedStitches, speed) : null;
  const decoded = report?.decoded;
  const points = decoded?.points ?? [];
  const shownStitches = stitchIndex(points.length, position);

  const play = () => {
    if (position >= 100) setPosition(0);
    setPlaying(true);
  };
  const rate = (key: keyof Rates) => (e: ChangeEvent<HTMLInputElement>) =>
    setRates((r) => ({ ...r, [key]: e.target.value }));

  const fitRecommendation =
    verdict === "EXCEEDS"
      ? "Select a larger hoop"
      : verdict === "CANNOT_BE_VERIFIED" || !sized
        ? "Hoop fit not checked"
        : `${sized.source === "MEASURED" ? "Measured path" : "Size from file header"} fits selected hoop`;
  const endCommand = !decoded
    ? "DST end command not checked"
    : decoded.hasEndCommand
      ? "DST end command verified"
      : "DST end command missing";

  return (
    <main className="stitch-view" aria-label="Embroidery">
      <div className="stitch-toolbar" role="toolbar" aria-label="Embroidery tools">
        <button
          type="button"
          onClick={() => {
            setReport(null);
            setError(null);
          }}
        >
          New
        </button>
        <button type="button" onClick={() => void open()} disabled={reading}>
          {reading ? "Reading…" : "Open"}
        </button>
        <span className="stitch-toolbar__note">
          Editing, digitizing, machine profiles, fabric and stabilizer settings, export and machine send are
          planned. Today: open a DST to check and cost it.
        </span>
      </div>

      {error !== null && (
        <div className="stitch-failure" role="alert">
          <strong>Could not open the stitch file.</strong>
          <p>{error}</p>
          <p>Check the file, or export it again from your digitizing software, then open it again.</p>
          <button type="button" onClick={() => setError(null)}>
            Dismiss
          </button>
        </div>
      )}

      <div className="stitch-body">
        <aside className="stitch-side" aria-label="Design">
          <section aria-label="Project" className="stitch-panel">
            <h2>Project</h2>
            {report ? (
              <>
                <dl>
                  <div>
                    <dt>Name</dt>
                    <dd>{report.label || report.fileName}</dd>
                  </div>
                  <div>
                    <dt>File</dt>
                    <dd>{report.fileName}</dd>
                  </div>
                  <div>
                    <dt>Format</dt>
                    <dd>{report.format} (Tajima)</dd>
                  </div>
                  <div>
                    <dt>File size</dt>
                    <dd>{kbText(report.fileBytes)}</dd>
                  </div>
                  <div>
                    <dt>Source</dt>
                    <dd>Imported stitch file</dd>
                  </div>
                </dl>
                <button type="button" onClick={() => void open()} disabled={reading}>
                  Change file
                </button>
              </>
            ) : (
              <>
                <p>No stitch file open</p>
                <p className="stitch-muted">Open a DST to check and cost it.</p>
              </>
            )}
          </section>

          <section aria-label="Design info" className="stitch-panel">
            <h2>Design info</h2>
            <dl>
              {(["Width", "Height"] as const).map((label) => (
                <div key={label}>
                  <dt>{label}</dt>
                  <dd>
                    {!report
                      ? "No file"
                      : !sized
                        ? "Not in file"
                        : mmText(label === "Width" ? sized.size.widthMm : sized.size.heightMm)}
                  </dd>
                </div>
              ))}
              <div>
                <dt>Stitches</dt>
                <dd>{decoded ? thousands.format(decoded.measuredStitches) : "—"}</dd>
              </div>
              <div>
                <dt>Color blocks</dt>
                <dd>{report ? blocks : "—"}</dd>
              </div>
              <div>
                <dt>Jumps</dt>
                <dd>{decoded ? thousands.format(decoded.jumps) : "—"}</dd>
              </div>
              <div>
                <dt>Trim candidates</dt>
                <dd>{decoded ? thousands.format(decoded.trimCandidates) : "—"}</dd>
              </div>
            </dl>
            {sized && (
              <span className="stitch-badge">
                {sized.source === "MEASURED" ? "Measured path" : "From file header"}
              </span>
            )}
            <p className="stitch-muted">
              Geometry and counts are decoded from stitch records. Header claims remain available for
              comparison.
            </p>
          </section>

          <section aria-label="Hoop" className="stitch-panel">
            <h2>Hoop</h2>
            <label>
              Hoop
              <select value={hoopId} onChange={(e) => setHoopId(e.target.value)}>
                {hoops.map((h) => (
                  <option key={h.id} value={h.id}>
                    {h.name}
                  </option>
                ))}
              </select>
            </label>
            <p className="stitch-fit" data-verdict={verdict}>
              {headline}
              {sized?.source === "HEADER" &&
                verdict !== "EXCEEDS" &&
                verdict !== "CANNOT_BE_VERIFIED" &&
                " (unverified)"}
            </p>
            <p className="stitch-muted">{hoopFieldText(hoop)}</p>
            {verdict === "FITS_TURNED" && <p className="stitch-muted">{turnedNote}</p>}
          </section>

          <section aria-label="Machine profile" className="stitch-panel">
            <h2>Machine profile</h2>
            <p>No machine selected</p>
            <p className="stitch-muted">Format and sewing field are not verified against a machine.</p>
          </section>
        </aside>

        <section className="stitch-canvas" aria-label="Stitch path">
          <div className="stitch-canvas__bar">
            <span>
              {report && sized && points.length === 0
                ? `No drawable records found · ${sized.size.widthMm.toFixed(1)} × ${sized.size.heightMm.toFixed(1)} mm shown as its size only`
                : report
                  ? report.label || report.fileName
                  : "No stitch file open"}
            </span>
            <div role="group" aria-label="Zoom" className="stitch-zoom">
              <button
                type="button"
                aria-label="Zoom out"
                disabled={zoom <= 40}
                onClick={() => setZoom((z) => Math.max(40, z - 10))}
              >
                −
              </button>
              <span>{zoom}%</span>
              <button
                type="button"
                aria-label="Zoom in"
                disabled={zoom >= 180}
                onClick={() => setZoom((z) => Math.min(180, z + 10))}
              >
                +
              </button>
              <button type="button" onClick={() => setZoom(100)}>
                Fit
              </button>
            </div>
          </div>
          <StitchDrawing
            report={report}
            position={position}
            zoom={zoom}
            hoop={hoop}
            turned={verdict === "FITS_TURNED"}
            exceeds={verdict === "EXCEEDS"}
            colours={colours}
          />
        </section>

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
              Export and machine transfer stay locked until stitch records and a compatible machine profile
              can be verified.
            </p>
          </section>
        </aside>
      </div>

      <section className="stitch-bottom" aria-label="Details">
        <div role="tablist" aria-label="Details">
          {bottomTabs.map((name) => (
            <button
              key={name}
              type="button"
              role="tab"
              aria-selected={tab === name}
              onClick={() => setTab(name)}
            >
              {name}
            </button>
          ))}
        </div>
        <div role="tabpanel" aria-label={tab} className="stitch-tabpanel">
          {tab === "Design Analysis" && (
            <>
              <p>
                <strong>{report ? "Production review required" : "Waiting for a stitch file"}</strong>{" "}
                {report ? "Assign threads; check the sewing field on your machine." : "Open a DST to begin."}
              </p>
              <dl>
                <div>
                  <dt>Stitch count</dt>
                  <dd>{decoded ? thousands.format(decoded.measuredStitches) : "—"}</dd>
                </div>
                <div>
                  <dt>Color changes</dt>
                  <dd>{report ? thousands.format(Math.max(0, blocks - 1)) : "—"}</dd>
                </div>
                <div>
                  <dt>Trim candidates</dt>
                  <dd>{decoded ? thousands.format(decoded.trimCandidates) : "—"}</dd>
                </div>
                <div>
                  <dt>Estimated time</dt>
                  <dd>{minutes === null ? "Not set" : `${Math.round(minutes)} min`}</dd>
                </div>
              </dl>
            </>
          )}
          {tab === "Production Estimate" && (
            <div className="stitch-rates">
              <label>
                Rate per 1,000 stitches ($)
                <input inputMode="decimal" value={rates.perThousand} onChange={rate("perThousand")} />
              </label>
              <label>
                Setup per garment ($)
                <input inputMode="decimal" value={rates.setupPerGarment} onChange={rate("setupPerGarment")} />
              </label>
              <label>
                Minimum charge ($)
                <input inputMode="decimal" value={rates.minimumCharge} onChange={rate("minimumCharge")} />
              </label>
              <label>
                Garments
                <input inputMode="numeric" value={rates.garments} onChange={rate("garments")} />
              </label>
              <label>
                Machine SPM
                <input inputMode="numeric" value={speed} onChange={(e) => setSpeed(e.target.value)} />
              </label>
              <p>
                Estimated stitching charge{" "}
                <strong data-testid="stitch-quote">{quoteText(report, rates)}</strong>
              </p>
              {report && <p className="stitch-muted">{runTimeNote(minutes)}</p>}
            </div>
          )}
          {tab === "Thread Usage" && (
            <>
              <dl>
                <div>
                  <dt>Sewn path</dt>
                  <dd>{decoded ? metresText(decoded.sewnPathMm) : "—"}</dd>
                </div>
                <div>
                  <dt>Jump travel</dt>
                  <dd>{decoded ? metresText(decoded.jumpPathMm) : "—"}</dd>
                </div>
                <div>
                  <dt>Longest stitch</dt>
                  <dd>{decoded ? mmText(decoded.longestStitchMm) : "—"}</dd>
                </div>
              </dl>
              <p>
                <strong>This is measured needle travel, not thread consumption.</strong> Thread use also
                depends on tension, fabric, bobbin thread and tails, which a stitch file does not record.
              </p>
            </>
          )}
          {tab === "Recommendations" && (
            <ul>
              <li>{fitRecommendation}</li>
              <li>{endCommand}</li>
              <li>Assign real thread colors—the DST file does not contain them</li>
            </ul>
          )}
        </div>
      </section>
    </main>
  );
}

type DrawingProps = {
  report: StitchFileReport | null;
  position: number;
  zoom: number;
  hoop: { widthMm: number; heightMm: number };
  turned: boolean;
  exceeds: boolean;
  colours: Record<number, string>;
};

/** The hoop with the stitch path (or, with no drawable points, the design's bounds) in screen millimetres. */
function StitchDrawing({ report, position, zoom, hoop, turned, exceeds, colours }: DrawingProps) {
  const size = designSize(report)?.size;
  const cx = size ? (size.plusXMm - size.minusXMm) / 2 : 0;
  const cy = size ? (size.minusYMm - size.plusYMm) / 2 : 0;
  const hw = turned ? hoop.heightMm : hoop.widthMm;
  const hh = turned ? hoop.widthMm : hoop.heightMm;
  const pad = Math.max(hw, hh) * 0.05;
  const vw = (hw + 2 * pad) / (zoom / 100);
  const vh = (hh + 2 * pad) / (zoom / 100);
  const paths = report ? stitchPaths(report.decoded.points, position) : [];
  return (
    <svg
      className="stitch-drawing"
      viewBox={`${cx - vw / 2} ${cy - vh / 2} ${vw} ${vh}`}
      role="img"
      aria-label={report ? "Stitch path in the hoop" : "Empty hoop"}
    >
      <rect
        className={exceeds ? "stitch-hoop stitch-hoop--exceeds" : "stitch-hoop"}
        x={cx - hw / 2}
        y={cy - hh / 2}
        width={hw}
        height={hh}
        rx={Math.min(hw, hh) * 0.08}
      />
      {report && size && report.decoded.points.length === 0 && (
        <rect
          className="stitch-bounds"
          x={-size.minusXMm}
          y={-size.plusYMm}
          width={size.widthMm}
          height={size.heightMm}
        />
      )}
      {paths.map((p) => (
        <g key={p.block} data-block={p.block}>
          <path className="stitch-under" d={p.d} />
          <path className="stitch-thread" d={p.d} stroke={colours[p.block] ?? paletteColour(p.block)} />
        </g>
      ))}
    </svg>
  );
}
