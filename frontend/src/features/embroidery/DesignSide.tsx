// The embroidery screen's left side: the open file, what its records measure, the hoop and the
// machine profile that is not chosen yet.
import { hoopFieldText, hoops, kbText, mmText, turnedNote } from "./stitchModel";
import type { Shown } from "./shown";
import { thousands } from "./shown";

type Props = {
  shown: Shown;
  reading: boolean;
  onOpen: () => void;
  onHoop: (id: string) => void;
};

export function DesignSide({ shown, reading, onOpen, onHoop }: Props) {
  const { report, decoded, sized, hoop, verdict, headline, blocks } = shown;
  return (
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
            <button type="button" onClick={onOpen} disabled={reading}>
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
          Geometry and counts are decoded from stitch records. Header claims remain available for comparison.
        </p>
      </section>

      <section aria-label="Hoop" className="stitch-panel">
        <h2>Hoop</h2>
        <label>
          Hoop
          <select value={hoop.id} onChange={(e) => onHoop(e.target.value)}>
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
  );
}
