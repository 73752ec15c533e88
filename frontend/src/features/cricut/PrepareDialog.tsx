// "Prepare for Cricut": the verdict on the design, what the file leaves out and what to set again in
// the cutting software, the export history, and the buttons that write and hand the file over.
import { useId, useMemo, useState } from "react";
import { Modal } from "../../components/Modal";
import { writeCutSvg } from "../../model/cutSvg";
import { onLinux } from "../../model/platformText";
import { appStore, useApp } from "../../store/appStore";
import type { CutCheck, ExportRequest, Workflow } from "./cutExport";
import {
  blockingErrors,
  controlApp,
  launchNote,
  operationLabelsOf,
  operationsToRestore,
  printThenCutRefusal,
  uncheckedCut,
} from "./cutExport";
import { GetDesignSpace, useDesignSpace } from "./Dashboard";
import { flattenForCut, printThenCutDpi } from "./pageFlatten";
import type { Session } from "./projects";
import { machineLabel, materialLabel } from "./records";
import { ExportHistory, ProjectSummary, SetAfterUpload } from "./PrepareSections";
import { formatPair } from "./units";

const steps = (ptc: boolean) => [
  ptc
    ? "Send the flattened PNG and companion SVG paths from Quorvex."
    : "Export the checked SVG from Quorvex.",
  `In Design Space choose Upload → Upload Image → Browse, then select the exported ${ptc ? "PNG" : "SVG"}.`,
  "Confirm the imported size before continuing.",
  "Restore any Draw, Score or other operations listed above; SVG lines otherwise import as cuts.",
  "For iron-on material, follow the mirror instruction above, then check the mat preview and material setting.",
  ...(ptc
    ? ["Let Design Space create and print its registration marks; Quorvex does not add or position them."]
    : []),
  `Connect to the Cricut and start the job from ${controlApp}.`,
];

export function PrepareDialog({
  session,
  check = uncheckedCut,
  summary,
  onClose,
  onSelectLayers,
}: {
  session: Session;
  /** The check before an export; nothing blocks without one. */
  check?: CutCheck;
  /** The check's status rows and the material needed, shown in the project summary when given. */
  summary?: { rows: readonly { label: string; value: string }[]; materialNeeded: string };
  onClose: () => void;
  onSelectLayers: (ids: string[]) => void;
}) {
  const owned = useApp((s) => s.cut.ownedMachines);
  const materials = useApp((s) => s.cut.materials);
  const saving = useApp((s) => s.cut.saveStatus.saving);
  const requestSave = useApp((s) => s.cutActions.requestSave);
  const { exportForCut, launchDesignSpaceWith, revealCutExport, openDesignSpaceDownload } = useApp(
    (s) => s.cutActions,
  );
  const [installed, recheck] = useDesignSpace();
  const [chosenWorkflow, setWorkflow] = useState<Workflow>("CUT");
  const ptcWhy = useId();
  const [launch, setLaunch] = useState(true);
  const [busy, setBusy] = useState(false);
  const [showNotes, setShowNotes] = useState(false);
  const project = session.project;
  const doc = session.canvas.doc;
  const machine = machineLabel(project.machineProfileId, owned).profile;
  const material = materialLabel(project.materialId, materials).material;
  // Print Then Cut is offered only for a machine the catalogue documents it for.
  const ptcRefusal = printThenCutRefusal(machine);
  const workflow: Workflow = ptcRefusal ? "CUT" : chosenWorkflow;
  const verdict = useMemo(() => check(session, doc), [check, session, doc]);
  const svg = useMemo(
    () => writeCutSvg({ doc, artboard: project.artboard, mirrored: verdict.mirrored, title: project.name }),
    [doc, project.artboard, project.name, verdict.mirrored],
  );
  const errors = verdict.findings.filter((f) => f.severity === "error");
  const warnings = verdict.findings.filter((f) => f.severity === "warning");
  const notes = verdict.findings.filter((f) => f.severity === "info");
  const blocked = blockingErrors(verdict, workflow).length > 0;
  const restore = operationsToRestore(doc, svg);
  const mats = machine?.matSizes.state === "DOCUMENTED" ? machine.matSizes.value : [];
  // Each mat in inches with its millimetres after it: "12 × 12 in (304.8 × 304.8 mm)".
  const matTexts = mats.map((m) => formatPair(m.widthMm, m.heightMm, "in"));
  const [matSize, setMatSize] = useState(matTexts[0] ?? "Not documented");
  const lastExport = session.lastExportPath;

  const run = async (req: ExportRequest) => {
    setBusy(true);
    try {
      await exportForCut(req, check, (d, artboard) =>
        flattenForCut(d, artboard, printThenCutDpi, appStore.getState().artwork),
      );
    } finally {
      setBusy(false);
    }
  };
  const findingItem = (f: (typeof errors)[number]) => (
    <li key={f.id}>
      {f.objectIds?.length ? (
        <button
          type="button"
          className="button button--link"
          onClick={() => {
            onSelectLayers(f.objectIds ?? []);
            onClose();
          }}
        >
          {f.message}
        </button>
      ) : (
        f.message
      )}
    </li>
  );
  const launchText = launchNote(installed, workflow, onLinux);

  return (
    <Modal label="Prepare for Cricut" onClose={onClose} busy={busy || saving} className="cut-prepare">
      {/* The verdict is its own chip beside the title, not a word of it. */}
      <div className="cut-prepare__head">
        <h3>Prepare for Cricut</h3>
        <p className={`chip cut-prepare__verdict ${errors.length ? "chip--no" : "chip--yes"}`} role="status">
          {errors.length ? "FIX ISSUES" : "READY TO EXPORT"}
        </p>
      </div>
      <ProjectSummary project={project} summary={summary} machine={machine} material={material} />
      {errors.length > 0 && (
        <section aria-label="Errors">
          <h4>Errors — fix these to export</h4>
          <ul>{errors.map(findingItem)}</ul>
        </section>
      )}
      {warnings.length > 0 && (
        <section aria-label="Warnings">
          <h4>Warnings</h4>
          <ul>{warnings.map(findingItem)}</ul>
        </section>
      )}
      {notes.length > 0 && (
        <>
          <button type="button" className="button" onClick={() => setShowNotes(!showNotes)}>
            {showNotes ? "Hide" : "Show"} {notes.length} note{notes.length === 1 ? "" : "s"}
          </button>
          {showNotes && <ul>{notes.map(findingItem)}</ul>}
        </>
      )}
      {svg.leftOut.length > 0 && (
        <section aria-label="Not in the SVG">
          <h4>Not in the SVG</h4>
          <ul>
            {svg.leftOut.map((l) => (
              <li key={l.id}>
                <strong>{l.name}</strong>: {l.reason}
              </li>
            ))}
          </ul>
        </section>
      )}
      <SetAfterUpload mirrorInstruction={verdict.mirrorInstruction} restore={restore} />
      <p>
        <strong>Quorvex prepares your Cricut project.</strong> Export a validated, correctly sized file, then
        open it in {controlApp} to connect and cut. Design Space—not Quorvex—controls the machine and adds
        Print Then Cut registration marks.
      </p>
      <details>
        <summary>How to finish in {controlApp}</summary>
        <ol>
          {steps(workflow === "PRINT_THEN_CUT").map((s) => (
            <li key={s}>{s}</li>
          ))}
        </ol>
      </details>
      {lastExport && <p>Last export this session: {lastExport}</p>}
      <ExportHistory project={project} />
      <fieldset>
        <legend>Send workflow</legend>
        <label>
          <input
            type="radio"
            name="cut-workflow"
            checked={workflow === "CUT"}
            onChange={() => setWorkflow("CUT")}
          />{" "}
          Cut SVG — Optimized vector paths for vinyl, HTV, paper and other normal cuts.
        </label>
        <label>
          <input
            type="radio"
            name="cut-workflow"
            checked={workflow === "PRINT_THEN_CUT"}
            disabled={ptcRefusal !== null}
            aria-describedby={ptcRefusal ? ptcWhy : undefined}
            onChange={() => setWorkflow("PRINT_THEN_CUT")}
          />{" "}
          Print Then Cut — Transparent PNG plus companion SVG paths. Design Space adds registration marks.
        </label>
        {ptcRefusal && (
          <p id={ptcWhy} className="cut-prepare__why">
            {ptcRefusal}
          </p>
        )}
      </fieldset>
      <label>
        Mat size{" "}
        {matTexts.length ? (
          <select value={matSize} onChange={(e) => setMatSize(e.target.value)}>
            {matTexts.map((t) => (
              <option key={t}>{t}</option>
            ))}
          </select>
        ) : (
          <span>Not documented</span>
        )}
      </label>
      <p>Operations: {operationLabelsOf(doc).join(", ")}</p>
      <label>
        <input
          type="checkbox"
          checked={launch && installed === true}
          disabled={installed !== true}
          onChange={(e) => setLaunch(e.target.checked)}
        />{" "}
        Launch Design Space after export
      </label>
      {launchText && <p>{launchText}</p>}
      <div className="cut-records__actions modal__foot">
        <button type="button" className="button" disabled={busy || saving} onClick={onClose}>
          Close
        </button>
        <button
          type="button"
          className="button"
          disabled={saving}
          onClick={() => void requestSave({ kind: "save", key: session.key })}
        >
          {saving ? "Saving…" : "Save Project"}
        </button>
        {installed === false ? (
          <>
            <button type="button" className="button" onClick={recheck}>
              Check again
            </button>
            <GetDesignSpace onClick={() => void openDesignSpaceDownload("export")} />
          </>
        ) : (
          <button
            type="button"
            className="button"
            disabled={installed === null || !lastExport}
            title={
              installed === null
                ? "Checking whether Design Space is installed"
                : !lastExport
                  ? "Export the SVG first — this asks Design Space to open the exported file"
                  : `Ask ${controlApp} to open the exported file`
            }
            onClick={() => lastExport && void launchDesignSpaceWith(lastExport)}
          >
            {installed === null ? "Checking Design Space…" : "Open in Design Space"}
          </button>
        )}
        <button
          type="button"
          className="button"
          disabled={!lastExport}
          title={lastExport ? "Show the exported SVG in the file manager" : "Export the SVG first"}
          onClick={() => lastExport && void revealCutExport(lastExport)}
        >
          Show SVG in the file manager
        </button>
        <button
          type="button"
          className="button"
          disabled={blockingErrors(verdict, "CUT").length > 0 || busy}
          title={
            blockingErrors(verdict, "CUT").length > 0
              ? "Fix the errors listed above to export"
              : "Choose where to save the SVG"
          }
          onClick={() =>
            void run({ destination: "chosen", workflow: "CUT", launch: false, matSize: "Not documented" })
          }
        >
          Export elsewhere…
        </button>
        <button
          type="button"
          className="button button--primary"
          disabled={blocked || busy}
          title={
            blocked
              ? "Fix the errors listed above to send"
              : "Save to the Quorvex Cricut Exports folder and continue to Design Space"
          }
          onClick={() =>
            void run({ destination: "app", workflow, launch: launch && installed === true, matSize })
          }
        >
          {busy ? "Preparing…" : blocked ? "FIX ISSUES" : "Send to Cricut"}
        </button>
      </div>
    </Modal>
  );
}
