// The Control tab's garment panel and job panel: the compiled program and its figures, warnings and
// refusals, the job controls and the progress the controller reports.
import type { JobProgress } from "../../api/records.gen";
import type { CompiledView } from "./compileProtocol";
import { fibreLabels } from "./jobCompiler";
import type { Fibre, GarmentFabric } from "./jobCompiler";
import { framingBoundsText } from "./grbl";
import {
  endNotice,
  jobStateLabel,
  lengthText,
  lineCountText,
  progressCaveat,
  progressPercent,
  progressText,
  runTimeText,
} from "./jobPanelText";

type GarmentProps = {
  onGarment: boolean;
  fabric: GarmentFabric;
  locked: boolean;
  onChange: (onGarment: boolean, fabric: GarmentFabric) => void;
};

export function GarmentPanel({ onGarment, fabric, locked, onChange }: GarmentProps) {
  return (
    <section className="laser-panel" aria-labelledby="laser-garment">
      <h3 id="laser-garment">Garment</h3>
      <fieldset disabled={locked}>
        <legend className="visually-hidden">Garment</legend>
        <label>
          <input type="checkbox" checked={onGarment} onChange={(e) => onChange(e.target.checked, fabric)} />{" "}
          This job is on a garment
        </label>
        {onGarment && (
          <div className="laser__row">
            <label>
              Fabric{" "}
              <select
                value={fabric.fibre ?? ""}
                onChange={(e) =>
                  onChange(true, {
                    ...fabric,
                    fibre: e.target.value === "" ? null : (e.target.value as Fibre),
                  })
                }
              >
                <option value="">Not stated</option>
                {(Object.keys(fibreLabels) as Fibre[]).map((f) => (
                  <option key={f} value={f}>
                    {fibreLabels[f]}
                  </option>
                ))}
              </select>
            </label>
            {fabric.fibre === "BLEND" && (
              <label>
                Synthetic content (%){" "}
                <input
                  type="number"
                  min={0}
                  max={100}
                  step={1}
                  value={fabric.syntheticPercent ?? ""}
                  onChange={(e) => {
                    const v = e.target.value.trim() === "" ? null : Number(e.target.value);
                    onChange(true, {
                      ...fabric,
                      syntheticPercent: v !== null && Number.isFinite(v) ? v : null,
                    });
                  }}
                />
              </label>
            )}
            <label>
              <input
                type="checkbox"
                checked={fabric.hasAppliedPrint}
                onChange={(e) => onChange(true, { ...fabric, hasAppliedPrint: e.target.checked })}
              />{" "}
              There is a heat-pressed, plastisol or vinyl layer where the beam will go
            </label>
          </div>
        )}
      </fieldset>
    </section>
  );
}

type JobProps = {
  compiled: CompiledView | null;
  compiling: boolean;
  compileError: string | null;
  layerNames: Map<string, string>;
  warnings: readonly string[];
  refusals: readonly string[];
  job: JobProgress | null | undefined;
  busy: boolean;
  frameDisabled: boolean;
  onFrame: () => void;
  onStart: () => void;
  onPause: () => void;
  onResume: () => void;
  onAbort: () => void;
  /** The controller reports itself moving or holding, whatever the job's state. */
  moving: boolean;
  now: number;
};

function elapsedText(job: JobProgress | null | undefined, now: number): string {
  if (!job?.startedAtMs) return "Not known";
  const s = Math.max(0, Math.floor((now - job.startedAtMs) / 1000));
  return `${Math.floor(s / 60)} min ${String(s % 60).padStart(2, "0")} s`;
}

export function JobPanel(p: JobProps) {
  const c = p.compiled;
  const cell = (text: string) => (c ? text : "Not compiled yet");
  const state = p.job?.state;
  const running = state === "RUNNING";
  const paused = state === "PAUSED";
  // Abort stays while the controller still moves: its last acknowledged lines may still be running.
  const abortable = running || paused || state === "ERRORED" || p.moving;
  const percent = progressPercent(p.job);
  const notice = endNotice(p.job);
  return (
    <section className="laser-panel" aria-labelledby="laser-job">
      <h3 id="laser-job">Job</h3>
      <p data-testid="laser-job-state">{jobStateLabel(p.job)}</p>
      {p.compiling && <p className="laser__note">Compiling…</p>}
      {p.compileError && (
        <p className="laser__alert" role="alert">
          {p.compileError}
        </p>
      )}
      <dl className="laser-readouts">
        <dt>Bounds</dt>
        <dd data-testid="laser-job-bounds">
          {cell(c?.boundsMm ? framingBoundsText(c.boundsMm) : "no bounds")}
        </dd>
        <dt>Program</dt>
        <dd data-testid="laser-job-lines" data-compile-ms={c ? Math.round(c.compileMs) : undefined}>
          {cell(c ? lineCountText(c.lineCount) : "")}
        </dd>
        <dt>Burn path</dt>
        <dd>{cell(c ? lengthText(c.burnMm) : "")}</dd>
        <dt>Travel path</dt>
        <dd>{cell(c ? lengthText(c.travelMm) : "")}</dd>
        <dt>Run time (estimate)</dt>
        <dd data-testid="laser-job-estimate">{cell(c ? runTimeText(c.estimateSeconds) : "")}</dd>
      </dl>
      <p className="laser__note">
        Estimates count feed moves at their set speed plus a small allowance per move; acceleration is not
        modelled, so the real run is longer.
      </p>
      {c && c.perLayer.length > 0 && (
        <table className="laser-table">
          <thead>
            <tr>
              <th>Layer</th>
              <th>Lines</th>
              <th>Bounds</th>
            </tr>
          </thead>
          <tbody>
            {c.perLayer.map((l) => (
              <tr key={l.layerId}>
                <td>{p.layerNames.get(l.layerId) ?? l.layerId}</td>
                <td>{l.lines.toLocaleString("en-US")}</td>
                <td>{framingBoundsText(l.boundsMm)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {c && (
        <details>
          <summary>Program</summary>
          <pre className="laser-program" data-testid="laser-program">
            {c.preview.join("\n")}
            {c.lineCount > c.preview.length
              ? `\n… ${(c.lineCount - c.preview.length).toLocaleString("en-US")} more lines`
              : ""}
          </pre>
        </details>
      )}
      {p.warnings.length > 0 && (
        <div data-testid="laser-job-warnings">
          <h4>Worth reading before you run it</h4>
          <p className="laser__note">
            These do not stop the job. Anything that does is listed as a refusal below.
          </p>
          <ul>
            {p.warnings.map((w) => (
              <li key={w}>{w}</li>
            ))}
          </ul>
        </div>
      )}
      {p.refusals.length > 0 && (
        <div data-testid="laser-job-refusals">
          <h4>
            Start is refused — {p.refusals.length === 1 ? "one reason" : `${p.refusals.length} reasons`}
          </h4>
          <ul>
            {p.refusals.map((r) => (
              <li key={r} className="laser__alert">
                {r}
              </li>
            ))}
          </ul>
        </div>
      )}
      <div className="laser__row">
        <button type="button" className="button" disabled={p.frameDisabled || p.busy} onClick={p.onFrame}>
          Frame
        </button>
        <button
          type="button"
          className="button button--primary"
          title={p.refusals[0]}
          disabled={p.refusals.length > 0 || p.busy || !c}
          onClick={p.onStart}
        >
          Start
        </button>
        {running && (
          <button type="button" className="button" disabled={p.busy} onClick={p.onPause}>
            Pause
          </button>
        )}
        {paused && (
          <button type="button" className="button" disabled={p.busy} onClick={p.onResume}>
            Resume
          </button>
        )}
        {abortable && (
          <button type="button" className="button laser__stop" onClick={p.onAbort}>
            ABORT
          </button>
        )}
      </div>
      {abortable && (
        <p className="laser__note">
          ABORT feed-holds then soft-resets the controller: the program is dropped and the position is lost.
        </p>
      )}
      <p data-testid="laser-job-progress">{progressText(p.job)}</p>
      <progress max={100} value={percent.value ?? undefined} aria-label="Job progress">
        {percent.text}
      </progress>{" "}
      <span>{percent.text}</span>
      <dl className="laser-readouts">
        <dt>Elapsed</dt>
        <dd>{elapsedText(p.job, p.now)}</dd>
        <dt>Buffered ahead</dt>
        <dd>{p.job ? `${Math.max(0, p.job.sentLines - p.job.ackedLines)} lines` : "Not known"}</dd>
      </dl>
      <p className="laser__note">{progressCaveat}</p>
      {notice && (
        <p className={state === "COMPLETED" ? "laser__note" : "laser__alert"} data-testid="laser-job-notice">
          {notice}
        </p>
      )}
    </section>
  );
}
