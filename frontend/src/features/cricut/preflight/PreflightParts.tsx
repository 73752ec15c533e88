// The cut check's screens for the project editor: the Job Check tab, its tab label, the drawer's
// analysis line, the status footer, and the Material tab's mirror and material-use sections. Each
// takes the check's result and reports the user's choices through callbacks; the editor owns the
// design and the project.
import type { Finding, Preflight, Thresholds } from "../../../model/cutPreflight/preflight";
import { layerList, thresholdSets } from "../../../model/cutPreflight/preflight";
import type { Counts, StatusRow } from "../../../model/cutPreflight/present";
import {
  analysisLine,
  groupFindings,
  materialLine,
  mirrorInstruction,
} from "../../../model/cutPreflight/present";
import { materialUseNote } from "../../../model/cutPreflight/preflight";
import type { Unit } from "../units";
import { formatLength } from "../units";
import "./preflight.css";

const plural = (n: number, noun: string) => `${n} ${noun}${n === 1 ? "" : "s"}`;
const severityWord = { error: "Error", warning: "Warning", info: "Note" } as const;

/** The side tab's label: the count of errors and warnings, marked when there are errors. */
export function JobCheckTabLabel({ counts }: { counts: Counts }) {
  const n = counts.errors + counts.warnings;
  return (
    <span className="job-check-label">
      Job Check
      <span
        className={`job-check-count${counts.errors > 0 ? " job-check-count--danger" : ""}`}
        aria-label={plural(n, "finding")}
      >
        {n}
      </span>
    </span>
  );
}

export const fixHint =
  "Keeps the first copy of each doubled line and removes the rest. One Undo brings them back.";

export type JobCheckProps = {
  preflight: Preflight;
  counts: Counts;
  /** The chosen threshold set, or null for the material's suggestion. */
  chosenThresholds: string | null;
  thresholds: Thresholds;
  suggested: Thresholds;
  onThresholds(id: string | null): void;
  onSelectLayers(ids: string[]): void;
  onRemoveDuplicates(): void;
};

function FindingItem({
  f,
  names,
  onSelect,
}: {
  f: Finding;
  names: Map<string, { id: string; name: string }>;
  onSelect(ids: string[]): void;
}) {
  const layers = (f.objectIds ?? []).map((id) => names.get(id)).filter((l) => l !== undefined);
  return (
    <li className={`finding finding--${f.severity}`} data-finding={f.id}>
      <span className="finding__severity">{severityWord[f.severity]}</span>
      <span className="finding__message">{f.message}</span>
      {layers.length > 0 && (
        <button
          type="button"
          className="finding__layers"
          title="Select these layers on the artboard"
          onClick={() => onSelect(layers.map((l) => l.id))}
        >
          {layerList(layers)}
        </button>
      )}
    </li>
  );
}

export function JobCheckTab(p: JobCheckProps) {
  const groups = groupFindings(p.preflight.findings);
  const names = new Map(p.preflight.facts.map((f) => [f.layer.id, { id: f.layer.id, name: f.layer.name }]));
  const fixable = p.preflight.findings.some((f) => f.canAutoFix);
  return (
    <section className="job-check" aria-label="Job Check">
      <div className="job-check__chips">
        <span className="chip chip--danger">{plural(p.counts.errors, "error")}</span>
        <span className="chip chip--warning">{plural(p.counts.warnings, "warning")}</span>
        <span className="chip">{plural(p.counts.notes, "note")}</span>
      </div>
      <label className="field">
        <span>Small-detail thresholds</span>
        <select
          aria-label="Small-detail thresholds"
          value={p.chosenThresholds ?? ""}
          onChange={(e) => p.onThresholds(e.target.value === "" ? null : e.target.value)}
        >
          <option value="">Suggested for the material — {p.suggested.label}</option>
          {thresholdSets.map((t) => (
            <option key={t.id} value={t.id}>
              {t.label}
            </option>
          ))}
        </select>
      </label>
      <p className="job-check__hint">
        Pieces narrower than {p.thresholds.minWidthMm} mm or smaller than {p.thresholds.minAreaMm2} mm² are
        flagged. These are this app’s own starting points, not Cricut figures.
      </p>
      {fixable && (
        <div className="job-check__fix">
          <button type="button" title={fixHint} onClick={p.onRemoveDuplicates}>
            Remove duplicate cut lines
          </button>
          <span>{fixHint}</span>
        </div>
      )}
      {groups.length === 0 ? (
        <p>No findings.</p>
      ) : (
        groups.map((g) => (
          <section
            key={g.category}
            className={`finding-group finding-group--${g.worst}`}
            aria-label={g.label}
          >
            <h4>{g.label}</h4>
            <ul>
              {g.findings.map((f) => (
                <FindingItem key={f.id} f={f} names={names} onSelect={p.onSelectLayers} />
              ))}
            </ul>
          </section>
        ))
      )}
    </section>
  );
}

/** The bottom drawer's analysis line. */
export function AnalysisLine({ counts, onViewAll }: { counts: Counts; onViewAll(): void }) {
  const line = analysisLine(counts);
  return (
    <div className={`analysis-line${counts.errors > 0 ? " analysis-line--danger" : ""}`}>
      <strong>{line.verdict}</strong> <span>{line.detail}</span>{" "}
      <button type="button" onClick={onViewAll}>
        View full analysis
      </button>
    </div>
  );
}

/** The editor's status footer. */
export function StatusFooter({ rows }: { rows: StatusRow[] }) {
  return (
    <dl className="cut-status" aria-label="Project status">
      {rows.map((r) => (
        <div key={r.label} className={`cut-status__row cut-status__row--${r.tone}`}>
          <dt>{r.label}</dt>
          <dd>{r.value}</dd>
        </div>
      ))}
    </dl>
  );
}

const mirrorChoices = [
  { value: null, label: "Mirror in Design Space (recommended)" },
  { value: true, label: "Pre-mirror this file" },
] as const;

export type MaterialCheckProps = {
  preflight: Preflight;
  mirrorOverride: boolean | null;
  onMirrorOverride(value: true | null): void;
  unit: Unit;
};

/** The Material tab's "Mirror for cutting" and "Material use" sections. */
export function MaterialCheck({ preflight, mirrorOverride, onMirrorOverride, unit }: MaterialCheckProps) {
  const instruction = mirrorInstruction(preflight.mirror);
  const chosen = mirrorChoices.find((c) => c.value === (mirrorOverride === true ? true : null))!;
  const line = materialLine(preflight.materialUse, (mm) => formatLength(mm, unit, true));
  return (
    <>
      <section className="material-check" aria-label="Mirror for cutting">
        <h4>Mirror for cutting</h4>
        {instruction && <p className="material-check__instruction">{instruction}</p>}
        <div role="radiogroup" aria-label="Mirror for cutting">
          {mirrorChoices.map((c) => (
            <label key={c.label} className="radio">
              <input
                type="radio"
                name="mirror-choice"
                checked={c === chosen}
                onChange={() => onMirrorOverride(c.value)}
              />
              {c.label}
            </label>
          ))}
        </div>
        <p>
          {chosen.label}. {preflight.mirror.reason} The artboard always shows the design the right way round;
          only the exported file is pre-mirrored, and only when you choose that.
        </p>
      </section>
      <section className="material-check" aria-label="Material use">
        <h4>Material use</h4>
        <p>{line ?? materialUseNote(preflight.materialUse)}</p>
      </section>
    </>
  );
}
