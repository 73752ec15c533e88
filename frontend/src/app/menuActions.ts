// The flows behind the file commands: import artwork, open and save a project, export diagnostics.
// Each answers an Outcome besides the notice it shows; a dismissed dialog is done and does nothing.
import { call } from "../api/commands";
import { errorText } from "../model/errorText";
import { saveProjectChoice } from "../model/menu";
import type { AppStoreApi, Outcome } from "../store/appStore";
import { appStore } from "../store/appStore";
import { openFileDialog, saveFileDialog } from "../store/platform";
import { done, failed, refused } from "../store/slice";

export const artworkFilter = {
  name: "Artwork",
  extensions: ["png", "jpg", "jpeg", "tif", "tiff", "bmp", "gif", "webp"],
};

export async function importArtworkFlow(): Promise<Outcome> {
  const paths = await openFileDialog({ multiple: true, filters: [artworkFilter], title: "Import artwork" });
  return paths.length ? appStore.getState().importArtworkPaths(paths) : done;
}

/** After a project loads: show the queue and reload what the file may have added. */
export async function restoreLoadedJob(name: string, store: AppStoreApi = appStore): Promise<Outcome> {
  const app = store.getState();
  app.setArea("OPERATE");
  const reads: [string, () => Promise<Outcome>][] = [
    ["queue", app.refreshJobs],
    ["platen list", app.refreshPlatens],
    ["artwork library", app.refreshArtwork],
  ];
  const outcomes = await Promise.all(reads.map(async ([label, read]) => [label, await read()] as const));
  const failedReads = outcomes.filter(([, o]) => o.kind !== "done").map(([label]) => label);
  if (failedReads.length) {
    const text = `Restored “${name}” as a new queue job, but the ${failedReads.join(", ")} could not refresh. Do not open the file again; restart the app to reload the screen.`;
    app.pushNotice("warning", text);
    return { kind: "failed", text };
  }
  app.pushNotice("success", `Restored “${name}” as a new job at the end of the queue.`);
  return done;
}

export async function openJobFlow(
  filterName = "Quorvex job",
  failure = "Could not open that job",
): Promise<Outcome> {
  const [path] = await openFileDialog({
    multiple: false,
    filters: [{ name: filterName, extensions: ["quorvex", "vraxjob"] }],
    title: "Open project",
  });
  if (!path) return done;
  let name: string;
  try {
    const job = (await call("load_project", { path })) as { name?: unknown } | null;
    name = typeof job?.name === "string" ? job.name : path;
  } catch (error) {
    appStore.getState().pushNotice("error", `${failure}: ${errorText(error)}`);
    return failed(error);
  }
  return restoreLoadedJob(name);
}

export async function saveJobFlow(): Promise<Outcome> {
  const app = appStore.getState();
  const choice = saveProjectChoice(app.jobs);
  if (choice.kind === "NO_JOB") {
    const text =
      "There is no job to save — a .quorvex file holds one queued job with its settings and placement. Add a job to the queue first.";
    app.pushNotice("warning", text);
    return refused(text);
  }
  if (choice.kind === "CHOOSE_IN_QUEUE") {
    app.setArea("OPERATE");
    const text = `${choice.count} jobs are in the queue. Use Save on the job you want — Quorvex will not guess and save the wrong one.`;
    app.pushNotice("info", text);
    return refused(text);
  }
  const path = await saveFileDialog({
    defaultPath: `${choice.jobName}.quorvex`,
    filters: [{ name: "Quorvex job", extensions: ["quorvex"] }],
  });
  if (!path) return done;
  try {
    await call("save_project", { path, jobId: choice.jobId });
    app.pushNotice("success", `Saved “${choice.jobName}”.`);
    return done;
  } catch (error) {
    app.pushNotice("error", `Could not save that job: ${errorText(error)}`);
    return failed(error);
  }
}

export async function exportDiagnosticsFlow(): Promise<Outcome> {
  const path = await saveFileDialog({
    defaultPath: "quorvex-diagnostics.json",
    filters: [{ name: "JSON", extensions: ["json"] }],
  });
  if (!path) return done;
  try {
    await call("export_diagnostics", { path });
    appStore.getState().pushNotice("success", "Diagnostics written. Customer artwork is never included.");
    return done;
  } catch (error) {
    appStore.getState().pushNotice("error", `Could not export diagnostics: ${errorText(error)}`);
    return failed(error);
  }
}
