// The Control tab's artwork on the bed and its layers: the bed list, the artwork library to add
// from, and one card of settings per layer. Everything here edits the local layer list; nothing
// is sent to the machine from this panel.
import type { ArtworkRecord } from "../../api/records.gen";
import { laserOperations, operationLabels, spindleWordFor } from "./gcodeWriter";
import type { LaserOperation } from "./gcodeWriter";
import {
  moveLayer,
  removeLayer,
  selectLayer,
  setLayerOperation,
  toggleLayerVisible,
  updateLayerSettings,
} from "./jobCompiler";
import type { LaserLayer, LayerListState, LayerSettings } from "./jobCompiler";
import { layersSummary, ordinal, willFire } from "./jobPanelText";

export const lockedText =
  "A job is running. The artwork and layer settings are locked until it finishes or is aborted, so that what this panel shows stays the program the machine is actually executing.";

const operationHints: Record<LaserOperation, string> = {
  ENGRAVE: "Dynamic power (M4): the controller scales the beam with the actual feed.",
  CUT: "Constant power (M3): the beam stays at full set power through corners.",
  SCORE: "Constant power (M3), usually at a lower power than a cut.",
  LINE: "Dynamic power (M4) along the outline.",
  FILL: "Dynamic power (M4), scanned in rows at the line interval.",
  IMAGE: "Dynamic power (M4), the power following the darkness of each cell.",
  OFF: "The laser never fires for this layer.",
};

type BedProps = {
  state: LayerListState;
  onChange: (next: LayerListState) => void;
  locked: boolean;
  artwork: readonly ArtworkRecord[];
  importNotes: readonly string[];
  importing: boolean;
  onAdd: (a: ArtworkRecord) => void;
};

export function BedPanel({ state, onChange, locked, artwork, importNotes, importing, onAdd }: BedProps) {
  return (
    <section className="laser-panel" aria-labelledby="laser-bed">
      <h3 id="laser-bed">Artwork on the bed</h3>
      {locked && (
        <p className="laser__caution" data-testid="laser-locked">
          {lockedText}
        </p>
      )}
      <fieldset className="laser-bed" disabled={locked} data-testid="laser-bed-list">
        <legend className="visually-hidden">Bed list</legend>
        {state.layers.length === 0 ? (
          <p>Nothing on the bed yet. Add a piece of artwork below to build a job.</p>
        ) : (
          <ol>
            {state.layers.map((l) => (
              <li key={l.id}>
                {l.name}{" "}
                <button type="button" className="button" onClick={() => onChange(removeLayer(state, l.id))}>
                  Remove
                </button>
              </li>
            ))}
          </ol>
        )}
        <p className="laser__note">
          Added artwork starts with its operation set to Off and no power or speed, so it cannot fire until
          you set them. This app does not supply a burn recipe — those depend on the material, and it has not
          been told what the material is.
        </p>
        {importNotes.map((note) => (
          <p key={note} className="laser__caution">
            {note}
          </p>
        ))}
        <h4>Artwork library</h4>
        {artwork.length === 0 ? (
          <p>The artwork library is empty. Import artwork from the Create workspace first.</p>
        ) : (
          <ul className="laser-library" aria-label="Artwork library">
            {artwork.map((a) => (
              <li key={a.id}>
                <span>{a.fileName}</span>{" "}
                <small>
                  {a.widthPx} × {a.heightPx} px{a.dpiAssumed ? " · dpi assumed" : ""}
                </small>{" "}
                <button
                  type="button"
                  className="button"
                  disabled={importing}
                  aria-label={`Add to bed: ${a.fileName}`}
                  onClick={() => onAdd(a)}
                >
                  Add to bed
                </button>
              </li>
            ))}
          </ul>
        )}
      </fieldset>
    </section>
  );
}

type LayersProps = {
  state: LayerListState;
  onChange: (next: LayerListState) => void;
  locked: boolean;
  problems: (layer: LaserLayer) => string[];
};

const rasterOperation = (op: LaserOperation) => op === "FILL" || op === "IMAGE";

export function LayersPanel({ state, onChange, locked, problems }: LayersProps) {
  if (state.layers.length === 0) return null;
  const n = state.layers.length;
  const patch = (l: LaserLayer, p: Partial<LayerSettings>) => onChange(updateLayerSettings(state, l.id, p));
  const numberField = (
    l: LaserLayer,
    label: string,
    key: "powerPercent" | "speedMmMin" | "passes" | "lineIntervalMm" | "scanAngleDeg" | "overscanMm",
    attrs: { min?: number; max?: number; step: number },
    disabled = false,
    round = false,
  ) => (
    <label>
      {label}{" "}
      <input
        type="number"
        {...attrs}
        disabled={disabled}
        value={l.settings[key]}
        onChange={(e) => {
          const v = Number(e.target.value);
          if (e.target.value.trim() !== "" && Number.isFinite(v))
            patch(l, { [key]: round ? Math.round(v) : v });
        }}
      />
    </label>
  );
  const moveTo = (l: LaserLayer, axis: "x" | "y", v: number) => {
    if (l.source.kind !== "RASTER" || !Number.isFinite(v)) return;
    const source = { ...l.source, originMm: { ...l.source.originMm, [axis]: v } };
    onChange({ ...state, layers: state.layers.map((x) => (x.id === l.id ? { ...x, source } : x)) });
  };
  return (
    <section className="laser-panel" aria-labelledby="laser-layers">
      <h3 id="laser-layers">Layers</h3>
      <p data-testid="laser-layers-summary">{layersSummary(state.layers)}</p>
      <fieldset disabled={locked} className="laser-layers">
        <legend className="visually-hidden">Layer settings</legend>
        {state.layers.map((l, i) => {
          const raster = rasterOperation(l.operation);
          const fires = willFire(l);
          return (
            <article
              key={l.id}
              className={`laser-layer${state.selectedLayerId === l.id ? " laser-layer--selected" : ""}`}
              aria-label={`Layer ${l.name}`}
            >
              <div className="laser__row">
                <label>
                  <input
                    type="checkbox"
                    checked={l.visible}
                    onChange={() => onChange(toggleLayerVisible(state, l.id))}
                  />{" "}
                  Shown
                </label>
                <button
                  type="button"
                  className="button laser-layer__name"
                  onClick={() => onChange(selectLayer(state, l.id))}
                >
                  {l.name}
                </button>
                <span className={fires ? "badge laser-badge" : "badge"}>
                  {fires ? "WILL FIRE" : "will not fire"}
                </span>
                <span>
                  Runs {ordinal(i + 1)} of {n}
                </span>
                <button
                  type="button"
                  className="button"
                  aria-label="Move up"
                  disabled={i === 0}
                  onClick={() => onChange(moveLayer(state, l.id, "UP"))}
                >
                  ↑
                </button>
                <button
                  type="button"
                  className="button"
                  aria-label="Move down"
                  disabled={i === n - 1}
                  onClick={() => onChange(moveLayer(state, l.id, "DOWN"))}
                >
                  ↓
                </button>
              </div>
              <p className="laser__note">
                {fires
                  ? `This layer fires: ${operationLabels[l.operation]} at ${l.settings.powerPercent}% power.`
                  : "This layer will not fire: it is hidden, set to Off, or at 0% power."}
              </p>
              <div className="laser__row">
                <label>
                  Operation{" "}
                  <select
                    value={l.operation}
                    onChange={(e) =>
                      onChange(setLayerOperation(state, l.id, e.target.value as LaserOperation))
                    }
                  >
                    {laserOperations.map((op) => (
                      <option key={op} value={op}>
                        {operationLabels[op]}
                      </option>
                    ))}
                  </select>
                </label>
                <small>{operationHints[l.operation]}</small>
              </div>
              <div className="laser__row">
                {numberField(l, "Power (%)", "powerPercent", { min: 0, max: 100, step: 1 })}
                {numberField(l, "Speed (mm/min)", "speedMmMin", { min: 1, step: 10 })}
                {numberField(l, "Passes", "passes", { min: 1, step: 1 }, false, true)}
                <label>
                  <input
                    type="checkbox"
                    checked={l.settings.constantPower}
                    disabled={spindleWordFor(l.operation) === null}
                    onChange={(e) => patch(l, { constantPower: e.target.checked })}
                  />{" "}
                  Constant power (M3)
                </label>
              </div>
              <div className="laser__row">
                {numberField(l, "Line interval (mm)", "lineIntervalMm", { min: 0.01, step: 0.01 }, !raster)}
                {numberField(l, "Scan angle (°)", "scanAngleDeg", { min: 0, max: 360, step: 90 }, !raster)}
                {numberField(l, "Overscan (mm)", "overscanMm", { min: 0, step: 0.5 }, !raster)}
                <label>
                  <input
                    type="checkbox"
                    checked={l.settings.airAssist === true}
                    onChange={(e) => patch(l, { airAssist: e.target.checked })}
                  />{" "}
                  Air assist
                </label>
              </div>
              {l.source.kind === "RASTER" && (
                <div className="laser__row">
                  <label>
                    X (mm){" "}
                    <input
                      type="number"
                      step={1}
                      value={l.source.originMm.x}
                      onChange={(e) => moveTo(l, "x", Number(e.target.value))}
                    />
                  </label>
                  <label>
                    Y (mm){" "}
                    <input
                      type="number"
                      step={1}
                      value={l.source.originMm.y}
                      onChange={(e) => moveTo(l, "y", Number(e.target.value))}
                    />
                  </label>
                  <small>
                    {l.source.sizeMm.widthMm.toFixed(1)} × {l.source.sizeMm.heightMm.toFixed(1)} mm,
                    lower-left corner on the bed
                  </small>
                </div>
              )}
              {problems(l).map((p) => (
                <p key={p} className="laser__alert">
                  {p}
                </p>
              ))}
            </article>
          );
        })}
      </fieldset>
    </section>
  );
}
