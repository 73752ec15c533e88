// The project editor: the bar with the save state, Save, Save As and Versions; the left column with
// the project, machine, material and tools; the hosted design canvas on the artboard; and the side
// tabs for cut settings, material, layers, operations and the selected object.
import { useEffect, useMemo, useRef, useState } from "react";
import type { DesignState, Layer } from "../../model/design/document";
import { effectiveState, groupsOf, isLocked, operationLabels } from "../../model/design/document";
import type { LayerOperation } from "../../model/design/document";
import type { DesignResult } from "../../model/design/operations";
import { assignOperation, renameLayer } from "../../model/design/operations";
import { Modal } from "../../components/Modal";
import { TabStrip } from "../../components/TabStrip";
import { errorText } from "../../model/errorText";
import { useApp } from "../../store/appStore";
import { AutosaveTimer, autosaveIdle, saveStateText } from "./autosave";
import type { CanvasHost } from "./canvasHost";
import { defaultCanvasHost } from "./canvasHost";
import type { MachineProfile } from "./catalogue";
import { displayName as modelName, machines } from "./catalogue";
import { FactList } from "./FactList";
import { operationFact } from "./operationFacts";
import { applyField, flipSelection, shownFields } from "./objectFields";
import type { FieldName, Fields } from "./objectFields";
import type { Session } from "./projects";
import { currentProject, everSaved, fingerprint, isDirty, kindLabel } from "./projects";
import { machineLabel, materialLabel, materialText } from "./records";
import { categoryLabels } from "./records";
import { localTime } from "./saveQueue";
import { UnitSwitch } from "./UnitSwitch";
import { ContourDialog } from "./ContourDialog";
import type { CutCheck } from "./cutExport";
import { PrepareDialog } from "./PrepareDialog";
import { formatLength, formatPair } from "./units";
import type { Unit } from "./units";
import {
  JobCheckPanel,
  MaterialReadings,
  useCutCheck,
  useEditorPreflight,
  useSessionThresholds,
} from "./preflight/EditorPreflight";
import { AnalysisLine, JobCheckTabLabel, MaterialCheck, StatusFooter } from "./preflight/PreflightParts";
import type { PreflightView } from "./preflight/usePreflight";
import { materialLine, statusRows } from "../../model/cutPreflight/present";

type Tab = "cricut" | "materials" | "layers" | "operation" | "properties" | "preflight";
const tabs: [Tab, string][] = [
  ["cricut", "Cut Settings"],
  ["materials", "Material"],
  ["layers", "Layers"],
  ["operation", "Operations"],
  ["properties", "Object"],
  ["preflight", "Job Check"],
];
const modes: [string, Tab | null][] = [
  ["Design", null],
  ["Material", "materials"],
  ["Prepare", null],
  ["Layout", null],
  ["Cut Settings", "cricut"],
  ["Preview", "layers"],
  ["Analyze", "preflight"],
  ["Make / Cut", null],
  ["Produce", null],
];
/** The workflow modes that open Prepare for Cricut. */
const exportModes = new Set(["Make / Cut", "Produce"]);
const plannedTools = [
  "Node edit",
  "Weld",
  "Unite",
  "Subtract",
  "Intersect",
  "Slice",
  "Flatten",
  "Offset",
  "Knife",
  "Trace",
];

/** Applies a design operation's result to the session and raises its refusals as warnings. */
function useApply(key: string) {
  const setCanvas = useApp((s) => s.cutActions.setCanvas);
  const notify = useApp((s) => s.pushNotice);
  return (result: DesignResult) => {
    if (result.changed) setCanvas(key, result.state);
    for (const r of result.refusals) notify("warning", r.message);
    for (const o of result.outside) notify("warning", o.message);
  };
}

function Section({ title, children }: { title: string; children: React.ReactNode }) {
  return (
    <section className="cut-editor__panel" aria-label={title}>
      <h3>{title}</h3>
      {children}
    </section>
  );
}

function SaveAsDialog({ session, onClose }: { session: Session; onClose: () => void }) {
  const [name, setName] = useState(`${session.project.name} copy`);
  const requestSave = useApp((s) => s.cutActions.requestSave);
  return (
    <Modal label="Save as a new project" onClose={onClose} className="cut-dialog">
      <form
        onSubmit={(e) => {
          e.preventDefault();
          if (name.trim() === "") return;
          onClose();
          void requestSave({ kind: "saveAs", name, key: session.key });
        }}
      >
        <h3 id="cut-saveas-title">Save as a new project</h3>
        <label>
          Name <input value={name} onChange={(e) => setName(e.target.value)} autoFocus />
        </label>
        <p>
          The copy becomes the open project.
          {everSaved(session) ? " The original stays saved as it was at its last save." : ""}
        </p>
        <div className="cut-records__actions">
          <button type="submit" className="button button--primary" disabled={name.trim() === ""}>
            Save
          </button>
          <button type="button" className="button" onClick={onClose}>
            Cancel
          </button>
        </div>
      </form>
    </Modal>
  );
}

type VersionRow = { versionId: number; savedAt: string; name: string };

function VersionsDialog({ session, onClose }: { session: Session; onClose: () => void }) {
  const { listVersions, restoreVersion } = useApp((s) => s.cutActions);
  const [rows, setRows] = useState<VersionRow[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    listVersions(session.project.id)
      .then(setRows)
      .catch((e: unknown) => setError(errorText(e)));
  }, [listVersions, session.project.id]);
  return (
    <Modal label="Version history" onClose={onClose} className="cut-dialog">
      <h3 id="cut-versions-title">Version history</h3>
      <p>
        Every save keeps a version, but only the newest 50 are kept: once there are 50, each new save removes
        the oldest. Restoring loads that version’s design as a new change and removes nothing newer. Undo
        brings back your previous design, but not the artboard size, machine, material, mirror setting or
        notes the version also restores. It is then saved as a new version like any other edit.
        {rows && rows.length >= 50
          ? ` This project has ${rows.length} versions, so that save will remove the oldest one listed.`
          : ""}
      </p>
      {error !== null ? (
        <p role="alert">Could not read the versions: {error}</p>
      ) : rows === null ? (
        <p role="status">Reading versions…</p>
      ) : rows.length === 0 ? (
        <p>No versions saved yet.</p>
      ) : (
        <ul className="cut-projects__list" aria-label="Saved versions">
          {rows.map((v, i) => (
            <li key={v.versionId} className="cut-projects__row">
              <span>
                {localTime(v.savedAt)} {v.name}
                {i === 0 ? " · latest save" : ""}
              </span>
              <button
                type="button"
                className="button"
                onClick={() => {
                  onClose();
                  void restoreVersion(session.key, v.versionId, v.savedAt);
                }}
              >
                Restore
              </button>
            </li>
          ))}
        </ul>
      )}
      <button type="button" className="button" onClick={onClose}>
        Close
      </button>
    </Modal>
  );
}

function CutSettingsTab({ session, unit }: { session: Session; unit: Unit }) {
  const owned = useApp((s) => s.cut.ownedMachines);
  const { changeProject, go } = useApp((s) => s.cutActions);
  const resolved = machineLabel(session.project.machineProfileId, owned);
  const profile: MachineProfile | null = resolved.profile;
  return (
    <div>
      <label>
        Machine{" "}
        <select
          value={session.project.machineProfileId ?? ""}
          onChange={(e) => changeProject((p) => ({ ...p, machineProfileId: e.target.value || null }))}
        >
          <option value="">Not chosen</option>
          {resolved.status === "missing" && (
            <option value={session.project.machineProfileId!}>No longer available</option>
          )}
          <optgroup label="Your machines">
            {owned.map((m) => (
              <option key={m.id} value={m.id}>
                {m.nickname}
                {m.isDefault ? " (default)" : ""}
              </option>
            ))}
          </optgroup>
          <optgroup label="All Cricut models">
            {machines.map((m) => (
              <option key={m.id} value={m.id}>
                {modelName(m)}
              </option>
            ))}
          </optgroup>
        </select>
      </label>
      <button type="button" className="button" onClick={() => go({ name: "machines", back: "editor" })}>
        Manage my machines
      </button>
      {resolved.owned?.notes && <p>Your notes: {resolved.owned.notes}</p>}
      {!profile ? (
        <p>
          {resolved.status === "missing"
            ? "The machine this project named is no longer in your machines or the catalogue. Choose one."
            : "No machine chosen. Preflight cannot check operations or size against Cricut’s documentation until you pick one."}
        </p>
      ) : (
        <>
          <p>Model: {modelName(profile)}</p>
          <p>Controlled by: {profile.controlApp}</p>
          <p>
            Quorvex does not connect to this machine. {profile.controlApp} controls it: export the SVG, upload
            it there, set Mirror and any Draw, Score or other operations there as Prepare for Cricut lists
            them, and run the machine from there. Below is what Cricut’s own pages say about this model — each
            with its source, or marked not documented.
          </p>
          <FactList profile={profile} unit={unit} />
          {profile.notes.map((n) => (
            <p key={n}>{n}</p>
          ))}
        </>
      )}
    </div>
  );
}

function MaterialTab({
  session,
  unit,
  preflight,
}: {
  session: Session;
  unit: Unit;
  preflight: PreflightView;
}) {
  const materials = useApp((s) => s.cut.materials);
  const { changeProject, go } = useApp((s) => s.cutActions);
  const resolved = materialLabel(session.project.materialId, materials);
  const m = resolved.material;
  return (
    <div>
      <label>
        Material{" "}
        <select
          aria-label="Material"
          value={session.project.materialId ?? ""}
          onChange={(e) => changeProject((p) => ({ ...p, materialId: e.target.value || null }))}
        >
          <option value="">Not chosen</option>
          {resolved.status === "missing" && (
            <option value={session.project.materialId!}>Deleted material</option>
          )}
          {materials.map((x) => (
            <option key={x.id} value={x.id}>
              {materialText(x)}
            </option>
          ))}
        </select>
      </label>
      {resolved.status === "missing" && (
        <p>This project’s material is no longer in your library. Choose another.</p>
      )}
      {m && (
        <div className="cut-material-card">
          <span
            className="cut-swatch"
            style={{ background: m.colorHex ?? "transparent" }}
            aria-hidden="true"
          />
          <strong>{m.name}</strong> <span>{categoryLabels[m.category]}</span>
          <p>Width: {typeof m.widthMm === "number" ? formatLength(m.widthMm, unit, true) : "Not recorded"}</p>
          <p>
            Remaining:{" "}
            {typeof m.remainingLengthMm === "number"
              ? formatLength(m.remainingLengthMm, unit, true)
              : "Not tracked"}
          </p>
          {m.notes && <p>Your notes: {m.notes}</p>}
        </div>
      )}
      <button type="button" className="button" onClick={() => go({ name: "materials", back: "editor" })}>
        Manage material library
      </button>
      <MaterialCheck
        preflight={preflight.preflight}
        mirrorOverride={session.project.mirrorOverride}
        onMirrorOverride={(value) => changeProject((p) => ({ ...p, mirrorOverride: value }))}
        unit={unit}
      />
    </div>
  );
}

function LayersTab({ state }: { state: DesignState }) {
  const groups = groupsOf(state.doc);
  const hidden = state.doc.objects.filter((o) => !effectiveState(o, groups).visible).length;
  return (
    <div>
      <dl className="cut-counts">
        <dt>Layers</dt>
        <dd>{state.doc.objects.length}</dd>
        <dt>Groups</dt>
        <dd>{groups.length}</dd>
        <dt>Hidden</dt>
        <dd>{hidden}</dd>
        <dt>Selected</dt>
        <dd>{state.doc.selectedIds.length}</dd>
      </dl>
      <p>
        The layer tree is the canvas’s Layers panel: show, hide, lock, group and reorder there. Imported SVG
        layers arrive as named groups.
      </p>
    </div>
  );
}

function OperationsTab({ session }: { session: Session }) {
  const owned = useApp((s) => s.cut.ownedMachines);
  const apply = useApply(session.key);
  const doc = session.canvas.doc;
  const chosen = doc.objects.filter((o) => doc.selectedIds.includes(o.id));
  const resolved = machineLabel(session.project.machineProfileId, owned);
  const set = new Set(chosen.map((o) => o.operation ?? null));
  const labelOf = (op: LayerOperation | null) => (op ? operationLabels[op] : "none");
  const current =
    chosen.length === 0 || (set.size === 1 && set.has(null))
      ? "No operation assigned"
      : set.size === 1
        ? labelOf([...set][0]!)
        : `Mixed: ${[...set].map(labelOf).join(", ")}`;
  const ids = chosen.map((o) => o.id);
  return (
    <div>
      <p>
        Selection:{" "}
        {chosen.length === 0 ? "Nothing selected" : `${chosen.length} layer${chosen.length === 1 ? "" : "s"}`}
      </p>
      <p>Current: {current}</p>
      <p>Machine: {resolved.label}</p>
      <p>
        The operation is what you intend the layer to be. What Cricut documents for the chosen machine is
        shown beside each one; preflight checks it again. Nothing is changed for you.
      </p>
      <ul className="cut-operations">
        {(Object.keys(operationLabels) as LayerOperation[]).map((op) => {
          const fact = operationFact(resolved.profile, op);
          return (
            <li key={op}>
              <button
                type="button"
                className="button"
                disabled={ids.length === 0}
                onClick={() => apply(assignOperation(session.canvas, ids, op))}
              >
                {operationLabels[op]}
              </button>
              <span className={`chip chip--${fact.tone}`}>{fact.chip}</span>
              {fact.line && <span className="fact__source">{fact.line}</span>}
            </li>
          );
        })}
      </ul>
      <button
        type="button"
        className="button"
        disabled={ids.length === 0}
        onClick={() => apply(assignOperation(session.canvas, ids, null))}
      >
        Clear operation
      </button>
    </div>
  );
}

function ObjectTab({ session, unit }: { session: Session; unit: Unit }) {
  const apply = useApply(session.key);
  const setCanvas = useApp((s) => s.cutActions.setCanvas);
  const notify = useApp((s) => s.pushNotice);
  const doc = session.canvas.doc;
  const chosen = doc.objects.filter((o) => doc.selectedIds.includes(o.id));
  const flip = (axis: "horizontal" | "vertical") => {
    const r = flipSelection(session.canvas, (l) => isLocked(doc, l), axis);
    setCanvas(session.key, r.state);
    r.warnings.forEach((w) => notify("warning", w));
  };
  const flips = (
    <>
      <button type="button" className="button" onClick={() => flip("horizontal")}>
        Flip horizontal
      </button>
      <button type="button" className="button" onClick={() => flip("vertical")}>
        Flip vertical
      </button>
      <p>
        Flipping changes the design itself; mirroring for heat transfer is done in Design Space when you cut.
      </p>
    </>
  );
  if (chosen.length === 0) return <p>Select a layer on the artboard to edit its name, position and size.</p>;
  if (chosen.length > 1)
    return (
      <div>
        <p>{chosen.length} layers selected</p>
        <p>
          Position and size are edited one layer at a time. Flips apply to each layer about its own centre.
        </p>
        {flips}
      </div>
    );
  return (
    <ObjectFields
      key={chosen[0]!.id}
      session={session}
      layer={chosen[0]!}
      unit={unit}
      apply={apply}
      flips={flips}
    />
  );
}

function ObjectFields(props: {
  session: Session;
  layer: Layer;
  unit: Unit;
  apply: (r: DesignResult) => void;
  flips: React.ReactNode;
}) {
  const { session, layer, unit, apply } = props;
  const notify = useApp((s) => s.pushNotice);
  const shown = shownFields(layer, unit);
  const [typed, setTyped] = useState<Fields>(shown);
  const [touched, setTouched] = useState<Set<FieldName>>(new Set());
  const [name, setName] = useState(layer.name);
  const [lock, setLock] = useState(true);
  const shownKey = JSON.stringify(shown);
  // Fields the user did not touch follow the layer when it changes elsewhere.
  useEffect(() => {
    const next = JSON.parse(shownKey) as Fields;
    setTyped((t) => {
      const out = { ...t };
      for (const f of Object.keys(next) as FieldName[]) if (!touched.has(f)) out[f] = next[f];
      return out;
    });
  }, [shownKey, touched]);
  const commitField = (field: FieldName) => {
    const edit = applyField(session.canvas, session.project.artboard, layer, field, typed, unit, lock);
    setTouched(new Set());
    if (edit.kind === "error") notify("warning", edit.text);
    if (edit.kind === "result") apply(edit.result);
    if (edit.kind !== "result" || !edit.result.changed) setTyped(shown);
  };
  const locked = isLocked(session.canvas.doc, layer);
  const field = (f: FieldName, label: string) => (
    <label key={f}>
      {label}{" "}
      <input
        value={typed[f]}
        disabled={locked}
        onChange={(e) => {
          setTyped({ ...typed, [f]: e.target.value });
          setTouched(new Set(touched).add(f));
        }}
        onBlur={() => touched.has(f) && commitField(f)}
        onKeyDown={(e) => e.key === "Enter" && commitField(f)}
      />
    </label>
  );
  const renameNow = () => {
    if (name.trim() !== "" && name !== layer.name) apply(renameLayer(session.canvas, layer.id, name));
  };
  return (
    <div>
      <h4>Properties</h4>
      {locked && <p>This layer is locked — unlock it in the Layers panel to change it.</p>}
      <label>
        Name{" "}
        <input
          value={name}
          disabled={locked}
          onChange={(e) => setName(e.target.value)}
          onBlur={renameNow}
          onKeyDown={(e) => e.key === "Enter" && renameNow()}
        />
      </label>
      {field("x", `X (${unit})`)}
      {field("y", "Y")}
      {field("w", "W")}
      {field("h", "H")}
      {field("rotation", "Rotation (degrees, clockwise)")}
      <label>
        <input type="checkbox" checked={lock} onChange={(e) => setLock(e.target.checked)} /> Lock aspect ratio
      </label>
      <p>X and Y are the top-left of the layer’s box before rotation.</p>
      {props.flips}
    </div>
  );
}

export function Editor({
  session,
  canvasHost = defaultCanvasHost,
  cutCheck,
}: {
  session: Session;
  canvasHost?: CanvasHost;
  /** The check before an export, whose errors block it; the editor's own cut check unless given. */
  cutCheck?: CutCheck;
}) {
  const unit = useApp((s) => s.cut.unit);
  const status = useApp((s) => s.cut.saveStatus);
  const owned = useApp((s) => s.cut.ownedMachines);
  const materials = useApp((s) => s.cut.materials);
  const { go, requestSave, setCanvas, importSvgIntoProject } = useApp((s) => s.cutActions);
  const [tab, setTab] = useState<Tab>("operation");
  const [mode, setMode] = useState("Design");
  const [dialog, setDialog] = useState<"versions" | "saveAs" | "prepare" | "contour" | null>(null);
  const [drawer, setDrawer] = useState(false);
  const project = session.project;
  // Computed once per change of the design or the settings, never per keystroke in a draft field.
  const print = useMemo(() => fingerprint(currentProject(session)), [session]);
  const dirty = isDirty(session, print);
  const idle = autosaveIdle(session, print, status);
  const key = session.key;
  const timer = useRef<AutosaveTimer | null>(null);
  timer.current ??= new AutosaveTimer(() => void requestSave({ kind: "auto", key }));
  useEffect(() => timer.current!.update(print, idle), [print, idle]);
  // Leaving the editor (or this session) runs a pending save at once.
  useEffect(() => () => timer.current?.flush(), []);
  const failed = status.failed && status.failed.key === key ? status.failed : null;
  const machine = machineLabel(project.machineProfileId, owned);
  const material = materialLabel(project.materialId, materials);
  const objects = session.canvas.doc.objects;
  const [thresholdsId, setThresholdsId] = useSessionThresholds(key);
  const check = useEditorPreflight(session, thresholdsId);
  const ownCutCheck = useCutCheck(thresholdsId);
  return (
    <main className="cut-editor">
      <nav className="cut-editor__modes" aria-label="Workflow">
        {modes.map(([m, t]) => (
          <button
            key={m}
            type="button"
            className={`button ${mode === m ? "button--primary" : ""}`}
            aria-pressed={mode === m}
            onClick={() => {
              setMode(m);
              if (t) setTab(t);
              if (exportModes.has(m)) setDialog("prepare");
            }}
          >
            {m}
          </button>
        ))}
      </nav>
      <header className="cut-editor__bar">
        <button
          type="button"
          className="button"
          title="Back to the Cricut dashboard — this project stays open"
          onClick={() => go({ name: "dashboard" })}
        >
          ← Dashboard
        </button>
        <h2 className="cut-editor__name">{project.name}</h2>
        <span>{kindLabel(project.kind)}</span>
        <span>{formatPair(project.artboard.widthMm, project.artboard.heightMm, unit)}</span>
        <span role="status" className="cut-editor__state">
          {saveStateText(session, dirty, status)}
        </span>
        {failed && (
          <button
            type="button"
            className="button"
            title={`The last save failed: ${failed.error}`}
            onClick={() => void requestSave({ kind: "save", key })}
          >
            Retry save
          </button>
        )}
        <UnitSwitch />
        <button
          type="button"
          className="button button--primary"
          onClick={() => void requestSave({ kind: "save", key })}
        >
          Save
        </button>
        <button type="button" className="button" onClick={() => setDialog("saveAs")}>
          Save As…
        </button>
        <button
          type="button"
          className="button"
          disabled={!everSaved(session)}
          title={
            everSaved(session) ? "Saved versions of this project" : "Save the project once to keep versions"
          }
          onClick={() => setDialog("versions")}
        >
          Versions
        </button>
        <button type="button" className="button button--primary" onClick={() => setDialog("prepare")}>
          Prepare for Cricut
        </button>
      </header>
      <div className="cut-editor__body">
        <aside className="cut-editor__left">
          <Section title="Project & Artwork">
            <p>{project.name}</p>
            <p>{kindLabel(project.kind)}</p>
            <p>{formatPair(project.artboard.widthMm, project.artboard.heightMm, unit)}</p>
            <p>
              {objects.length} object{objects.length === 1 ? "" : "s"}
            </p>
            <p>Findings: {check.counts.errors + check.counts.warnings}</p>
            <button type="button" className="button" onClick={() => void importSvgIntoProject()}>
              Replace / import
            </button>
            <button type="button" className="button" onClick={() => setDialog("prepare")}>
              Export
            </button>
          </Section>
          <Section title="Machine">
            <p>{machine.profile ? modelName(machine.profile) : "No machine selected"}</p>
            <p>Not connected</p>
            <p>Design Space handoff</p>
            <p>
              {machine.status === "owned"
                ? "Saved profile"
                : machine.status === "profile"
                  ? "Saved profile"
                  : "Unknown"}
            </p>
            <button type="button" className="button" onClick={() => setTab("cricut")}>
              Change machine
            </button>
          </Section>
          <Section title="Material">
            <p>{material.material ? material.label : "No material selected"}</p>
            <MaterialReadings view={check} unit={unit} />
            <button type="button" className="button" onClick={() => setTab("materials")}>
              Change material
            </button>
          </Section>
          <Section title="Tools">
            <p>Select, text, shapes, undo and zoom are on the canvas toolbar.</p>
            <button
              type="button"
              className="button"
              disabled={objects.length === 0}
              onClick={() => setDialog("contour")}
            >
              Contour cut line
            </button>
            <details>
              <summary>Planned tools ({plannedTools.length})</summary>
              <p>Not built yet, so not offered as buttons:</p>
              <ul>
                {plannedTools.map((t) => (
                  <li key={t}>{t}</li>
                ))}
              </ul>
            </details>
          </Section>
        </aside>
        <section className="cut-editor__centre" aria-label="Artboard">
          <div className="cut-editor__views" role="group" aria-label="View">
            <button type="button" className="button button--primary" aria-pressed="true">
              Mat View
            </button>
            {["Cut View", "Layer View", "Material View", "3D"].map((v) => (
              <button key={v} type="button" className="button" disabled>
                {v}
              </button>
            ))}
            <button type="button" className="button button--primary" aria-pressed="true">
              2D
            </button>
          </div>
          {canvasHost({
            state: session.canvas,
            artboard: project.artboard,
            onChange: (next) => setCanvas(key, next),
            extraTools: (
              <button type="button" className="button" onClick={() => void importSvgIntoProject()}>
                Import SVG
              </button>
            ),
            stageNote: [
              `${formatLength(project.artboard.widthMm, "in")} × ${formatLength(project.artboard.heightMm, "in")} cutting mat`,
              "Import an SVG or start drawing to place artwork.",
            ],
          })}
          <div className="cut-drawer">
            <p>Layers, mat and cut path previews, analysis</p>
            <button type="button" className="button" onClick={() => setDrawer(!drawer)}>
              {drawer ? "Hide" : "Show"}
            </button>
            {drawer && (
              <>
                <ul aria-label="First layers">
                  {objects.slice(0, 6).map((o) => (
                    <li key={o.id}>{o.name}</li>
                  ))}
                  <li>Mat preview</li>
                  <li>Cut path preview</li>
                </ul>
                <AnalysisLine counts={check.counts} onViewAll={() => setTab("preflight")} />
              </>
            )}
          </div>
        </section>
        <aside className="cut-editor__side">
          <TabStrip
            label="Project settings"
            idPrefix="cut-settings"
            tabs={tabs.map(([id, label]) => ({
              id,
              label,
              ...(id === "preflight" && { content: <JobCheckTabLabel counts={check.counts} /> }),
            }))}
            selected={tab}
            onSelect={setTab}
            classes={{
              strip: "cut-editor__tabs",
              list: "",
              tab: (on) => `button ${on ? "button--primary" : ""}`,
            }}
          >
            {tab === "cricut" && <CutSettingsTab session={session} unit={unit} />}
            {tab === "materials" && <MaterialTab session={session} unit={unit} preflight={check} />}
            {tab === "layers" && <LayersTab state={session.canvas} />}
            {tab === "operation" && <OperationsTab session={session} />}
            {tab === "properties" && <ObjectTab session={session} unit={unit} />}
            {tab === "preflight" && (
              <JobCheckPanel
                session={session}
                view={check}
                thresholdsId={thresholdsId}
                onThresholds={setThresholdsId}
              />
            )}
          </TabStrip>
        </aside>
      </div>
      <StatusFooter
        rows={statusRows({ preflight: check.preflight, machine: check.machine, material: check.material })}
      />
      {dialog === "saveAs" && <SaveAsDialog session={session} onClose={() => setDialog(null)} />}
      {dialog === "versions" && <VersionsDialog session={session} onClose={() => setDialog(null)} />}
      {dialog === "prepare" && (
        <PrepareDialog
          session={session}
          check={cutCheck ?? ownCutCheck}
          summary={{
            rows: statusRows({
              preflight: check.preflight,
              machine: check.machine,
              material: check.material,
            }),
            materialNeeded:
              materialLine(check.preflight.materialUse, (mm) => formatLength(mm, unit, true)) ??
              `Not worked out: ${check.preflight.materialUse.ok ? "" : check.preflight.materialUse.reason}`,
          }}
          onClose={() => setDialog(null)}
          onSelectLayers={(ids) =>
            setCanvas(key, { ...session.canvas, doc: { ...session.canvas.doc, selectedIds: ids } })
          }
        />
      )}
      {dialog === "contour" && <ContourDialog session={session} onClose={() => setDialog(null)} />}
    </main>
  );
}
