// The laser workspace's planning tabs: import and find artwork, note the intended material and
// settings, and see what still needs attention. The values are local; building and running a job
// happens in the Control tab, which the buttons here switch to.
import { useState } from "react";
import type { ArtworkRecord } from "../../api/records.gen";
import { useApp } from "../../store/appStore";
import { assetUrl, openFileDialog } from "../../store/platform";
import { LibraryMore, searchLibrary } from "../studio";
import {
  artworkDialogFilter,
  chooseMaterial,
  defaultPlan,
  formatText,
  greyToolText,
  materialUseText,
  physicalWidthText,
  planningMaterials,
  refusedMaterial,
  planningNote,
  planningPreflight,
  plannedOperations,
  preflightVerdict,
  rangeProblem,
  safetyAcknowledgementText,
} from "./planning";
import type { Plan, PlannedOperation } from "./planning";

const greyTools = ["Select", "Text", "Shapes", "Align", "Zoom"];

export function LaserPlanning({ onOpenControl }: { onOpenControl: () => void }) {
  const artwork = useApp((s) => s.artwork);
  const selectedId = useApp((s) => s.selectedArtworkId);
  const select = useApp((s) => s.selectArtwork);
  const importPaths = useApp((s) => s.importArtworkPaths);
  const importing = useApp((s) => s.importing);
  const [search, setSearch] = useState("");
  const [plan, setPlan] = useState<Plan>(defaultPlan);
  const selected: ArtworkRecord | null = artwork.find((a) => a.id === selectedId) ?? null;
  const [all, setAll] = useState(false);
  const { shown, more } = searchLibrary(artwork, search, all ? Infinity : undefined);
  const checks = planningPreflight(plan, selected);

  const importArtwork = async () => {
    const paths = await openFileDialog({
      multiple: true,
      filters: [artworkDialogFilter],
      title: "Import artwork",
    });
    if (paths.length > 0) await importPaths(paths);
  };
  const numberField = (
    key: "powerPercent" | "speedMmMin" | "passes",
    label: string,
    min: number,
    max: number,
  ) => {
    const problem = rangeProblem(key, plan[key]);
    return (
      <label>
        {label}{" "}
        <input
          type="number"
          min={min}
          max={max}
          step={1}
          value={Number.isFinite(plan[key]) ? plan[key] : ""}
          aria-invalid={problem !== null}
          onChange={(e) =>
            setPlan({ ...plan, [key]: e.target.value.trim() === "" ? NaN : Number(e.target.value) })
          }
        />
        {problem && <small className="laser__alert"> {problem}</small>}
      </label>
    );
  };

  return (
    <div className="laser-planning">
      <div className="laser__row" role="toolbar" aria-label="Laser tools">
        <button type="button" className="button" disabled={importing} onClick={() => void importArtwork()}>
          Import
        </button>
        {greyTools.map((tool) => (
          <button key={tool} type="button" className="button" disabled title={greyToolText}>
            {tool}
          </button>
        ))}
        <button type="button" className="button laser__stop" onClick={onOpenControl}>
          STOP CONTROLS
        </button>
      </div>
      <div className="laser__columns">
        <div className="laser__column">
          <section className="laser-panel" aria-labelledby="laser-plan-library">
            <h3 id="laser-plan-library">Artwork library</h3>
            <input
              type="search"
              aria-label="Search artwork"
              placeholder="Search by file name"
              value={search}
              onChange={(e) => setSearch(e.target.value)}
            />
            {shown.length === 0 ? (
              <p>
                {artwork.length === 0
                  ? "The artwork library is empty. Import artwork to begin."
                  : "No artwork matches the search."}
              </p>
            ) : (
              <ul className="laser-plan-library" aria-label="Artwork found">
                {shown.map((a) => (
                  <li key={a.id}>
                    <button
                      type="button"
                      className={`laser-plan-card${a.id === selectedId ? " laser-plan-card--selected" : ""}`}
                      aria-pressed={a.id === selectedId}
                      onClick={() => select(a.id)}
                    >
                      <span className="laser-plan-thumb" aria-hidden="true">
                        {a.thumbPath ? (
                          <img src={assetUrl(a.thumbPath)} alt="" loading="lazy" />
                        ) : (
                          a.format.toUpperCase()
                        )}
                      </span>
                      <span>{a.fileName}</span>
                      <small>
                        {a.widthPx} × {a.heightPx} px · {formatText(a)}
                      </small>
                    </button>
                  </li>
                ))}
              </ul>
            )}
            <LibraryMore more={more} all={all} onShowAll={setAll} />
          </section>
          <section className="laser-panel" aria-labelledby="laser-plan-preview">
            <h3 id="laser-plan-preview">Preview</h3>
            {selected ? (
              <figure className="laser-plan-preview">
                {(selected.previewPath || selected.thumbPath) && (
                  <img
                    src={assetUrl((selected.previewPath || selected.thumbPath)!)}
                    alt={selected.fileName}
                  />
                )}
                <figcaption data-testid="laser-plan-width">
                  {selected.fileName} · {physicalWidthText(selected)}
                </figcaption>
              </figure>
            ) : (
              <p>Select an artwork to preview it.</p>
            )}
            <h4>Camera View</h4>
            <p className="laser__note">Unsupported for selected profile</p>
          </section>
        </div>
        <div className="laser__column">
          <section className="laser-panel" aria-labelledby="laser-plan-form">
            <h3 id="laser-plan-form">Plan</h3>
            <div className="laser__row">
              <label>
                Material{" "}
                <select
                  value={plan.material ?? ""}
                  onChange={(e) => setPlan(chooseMaterial(plan, e.target.value || null))}
                >
                  <option value="">Not chosen</option>
                  {planningMaterials.map((m) => (
                    <option key={m.id} value={m.id}>
                      {m.label}
                    </option>
                  ))}
                </select>
              </label>
            </div>
            <label>
              <input
                type="checkbox"
                disabled={plan.material === null || refusedMaterial(plan.material)}
                checked={plan.acknowledged && !refusedMaterial(plan.material)}
                onChange={(e) => setPlan({ ...plan, acknowledged: e.target.checked })}
              />{" "}
              {safetyAcknowledgementText}
            </label>
            <div className="laser__row">
              <label>
                Operation{" "}
                <select
                  value={plan.operation}
                  onChange={(e) => setPlan({ ...plan, operation: e.target.value as PlannedOperation })}
                >
                  {plannedOperations.map((op) => (
                    <option key={op.id} value={op.id}>
                      {op.label}
                    </option>
                  ))}
                </select>
              </label>
              {numberField("powerPercent", "Power (%)", 0, 100)}
              {numberField("speedMmMin", "Speed (mm/min)", 1, 3000)}
              {numberField("passes", "Passes", 1, 20)}
              <label>
                <input
                  type="checkbox"
                  checked={plan.airAssist}
                  onChange={(e) => setPlan({ ...plan, airAssist: e.target.checked })}
                />{" "}
                Air assist
              </label>
            </div>
            <p className="laser__note">{planningNote}</p>
          </section>
          <section className="laser-panel" aria-labelledby="laser-plan-preflight">
            <h3 id="laser-plan-preflight">Preflight</h3>
            <p className="laser__caution" data-testid="laser-plan-verdict">
              {preflightVerdict(checks)}
            </p>
            <ul className="laser-plan-checks" aria-label="Preflight checks">
              {checks.map((c) => (
                <li key={c.label} className={c.met ? "" : "laser__caution"}>
                  <span aria-hidden="true">{c.met ? "✓" : "!"}</span> <strong>{c.label}</strong> — {c.detail}
                </li>
              ))}
            </ul>
          </section>
          <section className="laser-panel" aria-labelledby="laser-plan-estimate">
            <h3 id="laser-plan-estimate">Estimate</h3>
            <dl className="laser-readouts">
              <dt>Run time</dt>
              <dd>Not compiled</dd>
              <dt>Program</dt>
              <dd>Not compiled</dd>
              <dt>Material cost</dt>
              <dd>Not configured</dd>
              <dt>Energy use</dt>
              <dd>Not known</dd>
              <dt>Material use</dt>
              <dd data-testid="laser-plan-use">{materialUseText(selected)}</dd>
            </dl>
          </section>
          <div className="laser__row">
            <button type="button" className="button button--primary" onClick={onOpenControl}>
              Open Control
            </button>
            <button type="button" className="button" onClick={onOpenControl}>
              Open Send Controls
            </button>
            <button type="button" className="button" onClick={onOpenControl}>
              Open Frame Controls
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}
