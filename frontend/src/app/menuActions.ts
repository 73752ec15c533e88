// What each native menu choice does. Failures become the notices named here; a dismissed dialog
// does nothing.
import { invoke } from "../api/client";
import { errorText } from "../model/errorText";
import { steppedScale } from "../model/frame";
import type { MenuAction } from "../model/menu";
import { menuActionOf, saveProjectChoice } from "../model/menu";
import type { JobData } from "../model/records";
import { appStore } from "../store/appStore";
import { openFileDialog, saveFileDialog } from "../store/platform";
import { uiStore } from "../store/uiStore";
import { quitFlow } from "./closeGuard";
import { openWorkspaceById } from "./workspace";

export const artworkFilter = {
  name: "Artwork",
  extensions: ["png", "jpg", "jpeg", "tif", "tiff", "bmp", "gif", "webp"],
};

export async function importArtworkFlow(): Promise<void> {
  const paths = await openFileDialog({ multiple: true, filters: [artworkFilter], title: "Import artwork" });
  if (paths.length) await appStore.getState().importArtworkPaths(paths);
}

/** After a project loads: show the queue and reload what the file may have added. */
export async function restoreLoadedJob(name: string): Promise<void> {
  const app = appStore.getState();
  app.setArea("OPERATE");
  // The refresh actions report their own failures; a notice count tells whether one failed here.
  const failedOf = async (label: string, read: () => Promise<void>) => {
    const before = appStore.getState().notices;
    await read();
    const after = appStore.getState().notices;
    return after.some((n) => n.kind === "error" && !before.includes(n)) ? label : null;
  };
  const failed = (
    await Promise.all([
      failedOf("queue", app.refreshJobs),
      failedOf("platen list", app.refreshPlatens),
      failedOf("artwork library", app.refreshArtwork),
    ])
  ).filter((x): x is string => x !== null);
  if (failed.length)
    app.pushNotice(
      "warning",
      `Restored “${name}” as a new queue job, but the ${failed.join(", ")} could not refresh. Do not open the file again; restart the app to reload the screen.`,
    );
  else app.pushNotice("success", `Restored “${name}” as a new job at the end of the queue.`);
}

export async function openJobFlow(
  filterName = "Quorvex job",
  failure = "Could not open that job",
): Promise<void> {
  const [path] = await openFileDialog({
    multiple: false,
    filters: [{ name: filterName, extensions: ["quorvex", "vraxjob"] }],
    title: "Open project",
  });
  if (!path) return;
  let job: JobData;
  try {
    job = (await invoke("load_project", { path })) as JobData;
  } catch (error) {
    appStore.getState().pushNotice("error", `${failure}: ${errorText(error)}`);
    return;
  }
  await restoreLoadedJob(job.name);
}

async function saveJob(): Promise<void> {
  const app = appStore.getState();
  const choice = saveProjectChoice(app.jobs);
  if (choice.kind === "NO_JOB") {
    app.pushNotice(
      "warning",
      "There is no job to save — a .quorvex file holds one queued job with its settings and placement. Add a job to the queue first.",
    );
    return;
  }
  if (choice.kind === "CHOOSE_IN_QUEUE") {
    app.setArea("OPERATE");
    app.pushNotice(
      "info",
      `${choice.count} jobs are in the queue. Use Save on the job you want — Quorvex will not guess and save the wrong one.`,
    );
    return;
  }
  const path = await saveFileDialog({
    defaultPath: `${choice.jobName}.quorvex`,
    filters: [{ name: "Quorvex job", extensions: ["quorvex"] }],
  });
  if (!path) return;
  try {
    await invoke("save_project", { path, jobId: choice.jobId });
    app.pushNotice("success", `Saved “${choice.jobName}”.`);
  } catch (error) {
    app.pushNotice("error", `Could not save that job: ${errorText(error)}`);
  }
}

async function exportDiagnostics(): Promise<void> {
  const path = await saveFileDialog({
    defaultPath: "quorvex-diagnostics.json",
    filters: [{ name: "JSON", extensions: ["json"] }],
  });
  if (!path) return;
  try {
    await invoke("export_diagnostics", { path });
    appStore.getState().pushNotice("success", "Diagnostics written. Customer artwork is never included.");
  } catch (error) {
    appStore.getState().pushNotice("error", `Could not export diagnostics: ${errorText(error)}`);
  }
}

export async function runMenuAction(action: MenuAction): Promise<void> {
  const app = appStore.getState();
  const ui = uiStore.getState();
  switch (action.kind) {
    case "IMPORT_ARTWORK":
      return importArtworkFlow();
    case "OPEN_DESIGN":
      app.setArea("CREATE");
      app.pushNotice("info", "Use Open… on the Design tab to choose a saved design.");
      return;
    case "SAVE_DESIGN":
      app.setArea("CREATE");
      app.pushNotice(
        "info",
        "Use Save design on the Design tab — it saves the layers that are on the canvas.",
      );
      return;
    case "OPEN_JOB":
      return openJobFlow();
    case "SAVE_JOB":
      return saveJob();
    case "EXPORT_DIAGNOSTICS":
      return exportDiagnostics();
    case "ADD_MACHINE":
      app.setDiscoveryOpen(true);
      return;
    case "CHOOSE_WORKSPACE":
      app.setChooserOpen(true);
      return;
    case "QUIT":
      return quitFlow();
    case "OPEN_SETTINGS":
      ui.openSettings(action.section);
      return;
    case "ZOOM":
      ui.setInterfaceScale(steppedScale(ui.interfaceScale, action.step));
      return;
    case "OPEN_WORKSPACE":
      openWorkspaceById(action.id);
      return;
    case "SET_AREA":
      app.setArea(action.area);
      return;
    case "SET_UNIT":
      app.setUnit(action.unit);
      return;
    case "SET_USER_MODE":
      app.setUserMode(action.mode);
      return;
  }
}

/** Handles one "menu" event; unknown ids are ignored and nothing escapes. */
export function onMenuEvent(payload: unknown): void {
  const action = menuActionOf(payload);
  if (!action) return;
  runMenuAction(action).catch((error: unknown) => {
    console.error("menu action failed", error);
  });
}
