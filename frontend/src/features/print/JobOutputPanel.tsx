// The job output panel of the film and UV studios: the media the job prints on and which ink
// planes it writes.
import { useState } from "react";
import type { InkOutput, MediaKind, PrintMedia } from "../../model/records";
import { inkOutputLine, measurementOf, turnsUnderbaseOn } from "../../model/jobOutput";
import { profileHasWhite } from "../../model/jobSettings";
import {
  cylinderCheck,
  freshMedia,
  inkOutputLabels,
  mediaFor,
  mediaKindLabels,
  mediaKindsFor,
  unwrappedSize,
} from "../../model/media";
import { useApp } from "../../store/appStore";

const inkOutputs: { value: InkOutput; hint: string }[] = [
  { value: "WHITE_AND_COLOR", hint: "One job carrying both the colour and the white plane." },
  { value: "COLOR_ONLY", hint: "No white plane is written, even with the underbase on." },
  { value: "WHITE_ONLY", hint: "Only the white plane is written (turns the underbase on)." },
];

/** A number field that stores only values above 0; anything else stores no value. */
function MeasureField({
  label,
  value,
  placeholder = "Enter",
  onChange,
}: {
  label: string;
  value: number | null | undefined;
  placeholder?: string;
  onChange: (v: number | null) => void;
}) {
  const [text, setText] = useState(value == null ? "" : String(value));
  return (
    <label>
      {label}{" "}
      <input
        inputMode="decimal"
        placeholder={placeholder}
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          onChange(measurementOf(e.target.value));
        }}
      />
    </label>
  );
}

export function JobOutputPanel() {
  const settings = useApp((s) => s.jobSettings);
  const mode = settings.mode;
  const placement = useApp((s) => s.placement);
  const profile = useApp((s) => s.profiles.find((p) => p.id === s.activeProfileId) ?? null);
  const updateJobSettings = useApp((s) => s.updateJobSettings);
  const updateUnderbase = useApp((s) => s.updateUnderbase);
  const updatePlacement = useApp((s) => s.updatePlacement);
  const media = mediaFor(settings, mode);
  if (!media || (mode !== "DTF" && mode !== "UV_FLATBED")) return null;

  const setMedia = (patch: Partial<PrintMedia>) => updateJobSettings({ media: { ...media, ...patch } });
  const output = settings.inkOutput ?? "WHITE_AND_COLOR";
  const chooseOutput = (value: InkOutput) => {
    updateJobSettings({ inkOutput: value });
    if (turnsUnderbaseOn(value, settings.underbase.enabled)) updateUnderbase({ enabled: true });
  };
  const line = inkOutputLine(output, settings.underbase.enabled, profile ? profileHasWhite(profile) : false);

  const mm1 = (n: number) => n.toFixed(1);
  const cylinder =
    media.kind === "CYLINDER" ? cylinderCheck(media, placement ?? { widthMm: 0, heightMm: 0 }) : null;
  const circumference = cylinder?.circumferenceMm ?? null;
  const fit =
    placement && placement.heightMm > 0 ? unwrappedSize(media, placement.widthMm / placement.heightMm) : null;

  return (
    <section className="job-output" aria-label="Job output">
      <h3>Media</h3>
      <label>
        Media type{" "}
        <select
          value={media.kind}
          onChange={(e) => updateJobSettings({ media: freshMedia(e.target.value as MediaKind) })}
        >
          {mediaKindsFor[mode].map((k) => (
            <option key={k} value={k}>
              {mediaKindLabels[k]}
            </option>
          ))}
        </select>
      </label>
      {media.kind === "ROLL_FILM" && (
        <div key={media.kind}>
          <MeasureField
            label="Roll width (mm)"
            value={media.rollWidthMm}
            onChange={(v) => setMedia({ rollWidthMm: v })}
          />
          <MeasureField
            label="Length (mm)"
            placeholder="Grows"
            value={media.rollLengthMm}
            onChange={(v) => setMedia({ rollLengthMm: v })}
          />
          <p className="muted">
            The gang sheet takes the roll width and, with no length set, grows to fit what is placed (up to 10
            m; a long layout is built as consecutive sheets). Only the width is checked against the printer.
          </p>
        </div>
      )}
      {media.kind === "SHEET_FILM" && (
        <p className="muted">A fixed sheet: set its width and height in the gang sheet builder.</p>
      )}
      {media.kind === "FLAT_OBJECT" && (
        <p className="muted">
          Printed flat on the bed. Object height and clearance are not known to Quorvex.
        </p>
      )}
      {media.kind === "CYLINDER" && cylinder && (
        <div key={media.kind}>
          <MeasureField
            label="Diameter (mm)"
            value={media.diameterMm}
            onChange={(v) => setMedia({ diameterMm: v })}
          />
          <MeasureField
            label="Printable height (mm)"
            value={media.printableHeightMm}
            onChange={(v) => setMedia({ printableHeightMm: v })}
          />
          <label>
            Seam position (°){" "}
            <input
              type="number"
              min={0}
              max={359}
              step={1}
              value={media.seamDeg ?? 0}
              onChange={(e) => {
                const n = Math.round(Number(e.target.value));
                if (Number.isFinite(n) && n >= 0 && n <= 359) setMedia({ seamDeg: n });
              }}
            />
          </label>
          <dl className="facts">
            <dt>Circumference (π × d)</dt>
            <dd>{circumference !== null ? `${mm1(circumference)} mm` : "Enter diameter"}</dd>
            <dt>Unwrapped image</dt>
            <dd>
              {circumference !== null && cylinder.printableHeightMm !== null
                ? `${mm1(circumference)} × ${mm1(cylinder.printableHeightMm)} mm`
                : "Not known"}
            </dd>
            <dt>Artwork</dt>
            <dd>{placement ? `${mm1(placement.widthMm)} × ${mm1(placement.heightMm)} mm` : "None placed"}</dd>
          </dl>
          {cylinder.problems.map((p) => (
            <p key={p} className="warning" role="alert">
              {p}
            </p>
          ))}
          <button
            type="button"
            disabled={!placement || circumference === null || !fit}
            onClick={() => fit && updatePlacement(fit)}
          >
            Size artwork to circumference
          </button>
          <p className="muted">
            Output is the flat, unwrapped image; the seam is its left/right edge. Quorvex does not drive a
            rotary attachment — set the object at {media.seamDeg ?? 0}° by hand.
          </p>
        </div>
      )}
      <h3>Ink output</h3>
      <div role="radiogroup" aria-label="Ink output">
        {inkOutputs.map((o) => (
          <label key={o.value} className="choice">
            <input
              type="radio"
              name="ink-output"
              checked={output === o.value}
              onChange={() => chooseOutput(o.value)}
            />
            <span>{inkOutputLabels[o.value]}</span> <span className="muted">{o.hint}</span>
          </label>
        ))}
      </div>
      {line.kind === "problem" ? (
        <p className="warning" role="alert">
          {line.text}
        </p>
      ) : (
        <p>
          {line.text}
          {line.note && <span className="muted"> {line.note}</span>}
        </p>
      )}
    </section>
  );
}
