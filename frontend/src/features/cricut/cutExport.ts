// Handing a cut design to the cutting software: the cut SVG to the export folder or a chosen file,
// Print Then Cut (a flattened PNG with its companion SVG of cut paths), the export history kept in
// the project, and asking the cutting software to open what was written. The app never drives the
// cutter itself; a failed launch is only a warning, never a failed export.
import type { Call } from "../../store/slice";
import { errorText } from "../../model/errorText";
import type { DesignDoc, Layer, LayerOperation } from "../../model/design/document";
import { cutOperationLabels } from "../../model/cutPreflight/preflight";
import type { CutSvg } from "../../model/cutSvg";
import { defaultSvgName, withSvgExtension, writeCutSvg } from "../../model/cutSvg";
import type { MachineProfile } from "./catalogue";
import type { ExportEntry, Session } from "./projects";

export const controlApp = "Cricut Design Space";
export const designSpaceAppId = "cricut-design-space";

export type FindingSeverity = "error" | "warning" | "info";
export type CutFinding = { id: string; severity: FindingSeverity; message: string; objectIds?: string[] };

/** What the check before an export says of a design. */
export type CutVerdict = {
  findings: CutFinding[];
  /** Whether the file is written pre-mirrored. */
  mirrored: boolean;
  /** What to set for mirroring in the cutting software, or null when nothing. */
  mirrorInstruction: string | null;
};

export type CutCheck = (session: Session, doc: DesignDoc) => CutVerdict;

/** Until a real check is given, nothing blocks and the file is mirrored only by the user's choice. */
export const uncheckedCut: CutCheck = (session) => ({
  findings: [],
  mirrored: session.project.mirrorOverride === true,
  mirrorInstruction: null,
});

export const nothingCuttable = "export:nothing-cuttable";

export type Workflow = "CUT" | "PRINT_THEN_CUT";

/** The findings that block an export of the given workflow. */
export const blockingErrors = (v: CutVerdict, workflow: Workflow): CutFinding[] =>
  v.findings.filter(
    (f) => f.severity === "error" && !(workflow === "PRINT_THEN_CUT" && f.id === nothingCuttable),
  );

export type Flattened = { ok: true; png: Uint8Array; messages: string[] } | { ok: false; error: string };

export type NoticeKind = "success" | "info" | "warning" | "error";

export type ExportDeps = {
  call: Call;
  notify: (kind: NoticeKind, text: string) => void;
  check: CutCheck;
  session: () => Session | null;
  /** Changes the session with this key if it is still the open one; false when it is not. */
  updateSessionIf: (key: string, change: (s: Session) => Session) => boolean;
  /** The save dialog offering this name; null when cancelled. */
  saveDialog: (defaultName: string) => Promise<string | null>;
  /** The document flattened over the artboard at 300 dpi as PNG bytes, with the plan's messages. */
  flatten: (doc: DesignDoc, artboard: { widthMm: number; heightMm: number }) => Promise<Flattened>;
  machine: (session: Session) => MachineProfile | null;
  materialName: (session: Session) => string | null;
  now: () => Date;
};

export type ExportRequest = {
  /** The export folder ("Send to Cricut") or a file the user chooses ("Export elsewhere…"). */
  destination: "app" | "chosen";
  workflow: Workflow;
  /** Ask the cutting software to open the file afterwards (only when it is installed). */
  launch: boolean;
  matSize: string;
};

export type ExportOutcome = { ok: true; path: string } | { ok: false };

/** An operation as the cut check names it ("Basic Cut", "Print Then Cut"). */
export const operationLabel = (op: LayerOperation): string => cutOperationLabels[op];

/** The distinct labels of the operations set on layers, in document order, or "Basic Cut". */
export function operationLabelsOf(doc: DesignDoc): string[] {
  const labels = [...new Set(doc.objects.flatMap((l) => (l.operation ? [operationLabel(l.operation)] : [])))];
  return labels.length ? labels : ["Basic Cut"];
}

/** The layers in the file whose operation the cutting software will not read: it cuts every line. */
export const operationsToRestore = (doc: DesignDoc, svg: CutSvg): Layer[] => {
  const out = new Set(svg.leftOut.map((l) => l.id));
  return doc.objects.filter(
    (l) => l.kind === "path" && !out.has(l.id) && l.operation && l.operation !== "basic-cut",
  );
};

/**
 * The design mirrored about the artboard's vertical centre, so a pre-mirrored Print Then Cut
 * picture lines up with its mirrored cut paths. A box's centre is reflected, its turn reversed and
 * its own mirror flag toggled, which together reflect every point of it.
 */
export function mirroredDoc(doc: DesignDoc, artboardWidthMm: number): DesignDoc {
  return {
    ...doc,
    objects: doc.objects.map((l) => {
      const p = l.placement;
      return {
        ...l,
        placement: {
          ...p,
          xMm: artboardWidthMm - p.xMm - p.widthMm,
          rotationDeg: p.rotationDeg === 0 ? 0 : -p.rotationDeg,
          mirrored: !p.mirrored,
        },
      };
    }),
  };
}

/** "{x.x} KB" from 1024 bytes, else "{n} bytes". */
export const sizeText = (bytes: number): string =>
  bytes >= 1024 ? `${(bytes / 1024).toFixed(1)} KB` : `${bytes} bytes`;

export const exportFolderOf = (path: string): string => {
  const cut = path.lastIndexOf("/");
  return cut > 0 ? path.slice(0, cut) : path;
};

export const texts = {
  blocked: "Preflight found errors, so nothing was exported. Fix them and try again.",
  noMachine: "Choose a Cricut model before preparing Print Then Cut assets.",
  notForPrintThenCut: (model: string) =>
    `${model} is not documented here as supporting Print Then Cut. Choose a supported model or use Cut SVG.`,
  dialogFailed: (e: string) => `Could not open the save dialog: ${e}`,
  failed: (e: string) => `The SVG was not exported: ${e}`,
  printThenCutSaved: (bytes: number, folder: string) =>
    `Saved the flattened Print Then Cut PNG (${Math.max(1, Math.round(bytes / 1024))} KB) and companion SVG paths in ${folder}.`,
  printThenCutReady:
    "Print Then Cut assets are ready. In Design Space use Upload → Upload Image → Browse, choose the exported PNG, and let Design Space add the registration marks.",
  launched: (path: string) =>
    `Asked ${controlApp} to open ${path}. This app cannot see inside Design Space — if the design does not appear there, use Upload in Design Space and choose that file.`,
  notLaunched: (detail: string, path: string) =>
    `${controlApp} could not be asked to open the file (${detail}). Open Design Space yourself and use Upload to add ${path}.`,
  revealFailed: (e: string) => `Could not show the exported SVG in the file manager: ${e}`,
  pageOpened:
    "The official Cricut Design Space download page was opened in your browser. Your exported SVG remains saved.",
  pageNotOpened:
    "The desktop did not open the Cricut Design Space download page. Your exported SVG remains saved.",
  pageFailed: (e: string) => `Could not open the official Cricut download page: ${e}`,
};

/** Why Print Then Cut is not offered for this machine, or null where the catalogue documents it. */
export function printThenCutRefusal(machine: MachineProfile | null): string | null {
  if (!machine) return texts.noMachine;
  const fact = machine.printThenCut;
  return fact.state === "DOCUMENTED" && fact.value
    ? null
    : texts.notForPrintThenCut(`${machine.manufacturer} ${machine.model}`);
}

/**
 * The line under "Launch Design Space after export": what the export will ask of it, where to get
 * it, or, on Linux, that there is none to launch; nothing while the check is still running.
 */
export function launchNote(installed: boolean | null, workflow: Workflow, linux: boolean): string | null {
  if (installed === true)
    return `Quorvex will ask Design Space to open the saved ${workflow === "PRINT_THEN_CUT" ? "PNG" : "SVG"}.`;
  if (installed === null) return null;
  return linux
    ? "Design Space does not run on Linux, so nothing is launched after export."
    : "Install Design Space to enable automatic launch.";
}

/** The notice after a cut SVG was written. */
export function cutSavedText(o: {
  bytes: number;
  mirrored: boolean;
  path: string;
  leftOut: number;
  mirrorInstruction: string | null;
  restore: readonly Layer[];
}): string {
  let t = `Saved the Cricut SVG (${sizeText(o.bytes)}, ${o.mirrored ? "pre-mirrored" : "not mirrored"}) to ${o.path}.`;
  if (o.leftOut > 0)
    t += ` ${o.leftOut} object${o.leftOut === 1 ? " was" : "s were"} left out of the file (listed in Prepare for Cricut).`;
  t += " Upload it in Cricut Design Space.";
  if (o.mirrorInstruction) t += ` ${o.mirrorInstruction}`;
  if (o.restore.length > 0) {
    const which = o.restore.length === 1 ? "this layer" : `these ${o.restore.length} layers`;
    const list = o.restore
      .map((l) => `“${l.name}” → ${operationLabel(l.operation ?? "basic-cut")}`)
      .join(", ");
    t += ` Design Space imports every line as a cut: after uploading, set the operation again for ${which}: ${list}.`;
  }
  return `${t} Check the mat preview there before cutting.`;
}

/** Asks the cutting software to open a file; a refusal or failure is a warning, never an error. */
export async function launchDesignSpace(
  deps: Pick<ExportDeps, "call" | "notify">,
  path: string,
): Promise<void> {
  try {
    const r = await deps.call("open_in_external_app", { appId: designSpaceAppId, filePath: path });
    if (r.launched) deps.notify("info", texts.launched(path));
    else deps.notify("warning", texts.notLaunched(r.detail || "not launched", path));
  } catch (e) {
    deps.notify("warning", texts.notLaunched(errorText(e), path));
  }
}

export async function revealExport(deps: Pick<ExportDeps, "call" | "notify">, path: string): Promise<void> {
  try {
    const r = await deps.call("reveal_file_in_finder", { filePath: path });
    deps.notify(r.launched ? "success" : "error", r.detail);
  } catch (e) {
    deps.notify("error", texts.revealFailed(errorText(e)));
  }
}

export async function openDownloadPage(
  deps: Pick<ExportDeps, "call" | "notify">,
  url: string,
): Promise<void> {
  try {
    const opened = await deps.call("open_external_url", { url });
    deps.notify(opened ? "success" : "warning", opened ? texts.pageOpened : texts.pageNotOpened);
  } catch (e) {
    deps.notify("error", texts.pageFailed(errorText(e)));
  }
}

/** Writes the export the request asks for; every outcome is told by a notice. */
export async function exportCut(deps: ExportDeps, req: ExportRequest): Promise<ExportOutcome> {
  const session = deps.session();
  if (!session) return { ok: false };
  const { key, project } = session;
  const doc = session.canvas.doc;
  // "Export elsewhere…" always writes the cut SVG and never launches.
  const workflow: Workflow = req.destination === "chosen" ? "CUT" : req.workflow;
  const matSize = req.destination === "chosen" ? "Not documented" : req.matSize;
  try {
    const verdict = deps.check(session, doc);
    if (blockingErrors(verdict, workflow).length > 0) {
      deps.notify("warning", texts.blocked);
      return { ok: false };
    }
    const machine = deps.machine(session);
    // The dialog offers Print Then Cut only where it can be prepared; this holds for any other caller.
    const refusal = workflow === "PRINT_THEN_CUT" ? printThenCutRefusal(machine) : null;
    if (refusal) {
      deps.notify("warning", refusal);
      return { ok: false };
    }
    const mirrored = verdict.mirrored;
    let chosen: string | null = null;
    if (req.destination === "chosen") {
      try {
        chosen = await deps.saveDialog(defaultSvgName(project.name));
      } catch (e) {
        deps.notify("error", texts.dialogFailed(errorText(e)));
        return { ok: false };
      }
      if (chosen === null) return { ok: false };
      chosen = withSvgExtension(chosen);
    }
    const svg = writeCutSvg({ doc, artboard: project.artboard, mirrored, title: project.name });
    const warningCount = verdict.findings.filter((f) => f.severity === "warning").length;
    const errorCount = verdict.findings.filter((f) => f.severity === "error").length;
    const base = {
      mirrored,
      warningCount,
      workflow,
      ...(machine ? { machineName: machine.model } : {}),
      ...(deps.materialName(session) ? { materialName: deps.materialName(session) ?? "" } : {}),
      matSize,
    };
    const entries: ExportEntry[] = [];
    let main: string;
    if (workflow === "PRINT_THEN_CUT") {
      const flat = await deps.flatten(
        mirrored ? mirroredDoc(doc, project.artboard.widthMm) : doc,
        project.artboard,
      );
      if (!flat.ok) throw new Error(flat.error);
      for (const m of flat.messages) deps.notify("warning", m);
      const files = await deps.call("write_cricut_print_then_cut", {
        projectName: project.name,
        svgContents: svg.svg,
        pngBytes: Array.from(flat.png),
      });
      const at = deps.now().toISOString();
      main = files.pngPath;
      entries.push(
        {
          at,
          format: "PNG",
          filePath: files.pngPath,
          errorCount,
          ...base,
          operations: operationLabelsOf(doc),
        },
        {
          at,
          format: "SVG",
          filePath: files.svgPath,
          errorCount: 0,
          ...base,
          operations: operationLabelsOf(doc),
        },
      );
      remember(deps, key, entries, main);
      deps.notify("success", texts.printThenCutSaved(files.pngBytes, exportFolderOf(files.pngPath)));
      deps.notify("info", texts.printThenCutReady);
    } else {
      let bytes: number;
      if (chosen !== null) {
        bytes = await deps.call("write_export_file", { path: chosen, contents: svg.svg });
        main = chosen;
      } else {
        const file = await deps.call("write_cricut_export", { projectName: project.name, contents: svg.svg });
        bytes = file.bytes;
        main = file.path;
      }
      entries.push({
        at: deps.now().toISOString(),
        format: "SVG",
        filePath: main,
        errorCount,
        ...base,
        operations: operationLabelsOf(doc),
      });
      remember(deps, key, entries, main);
      deps.notify(
        "success",
        cutSavedText({
          bytes,
          mirrored,
          path: main,
          leftOut: svg.leftOut.length,
          mirrorInstruction: verdict.mirrorInstruction,
          restore: operationsToRestore(doc, svg),
        }),
      );
    }
    if (req.destination === "app" && req.launch) await launchDesignSpace(deps, main);
    return { ok: true, path: main };
  } catch (e) {
    deps.notify("error", texts.failed(errorText(e)));
    return { ok: false };
  }
}

/** The history and the last export go into the session only while the same session is open. */
function remember(deps: ExportDeps, key: string, entries: ExportEntry[], main: string) {
  deps.updateSessionIf(key, (s) => ({
    ...s,
    project: { ...s.project, exportHistory: [...s.project.exportHistory, ...entries] },
    lastExportPath: main,
  }));
}
