// Whether the window may close, the step taken before it does, and the quit flow. Open work that
// could be lost (a supervised 3D print, an unsaved project) is asked about first.
import { call } from "../api/commands";
import { errorText } from "../model/errorText";
import { clearSetup } from "../model/productionRecovery";
import { appStore } from "../store/appStore";
import { askYesNo, insideShell, listenShell, shellCall, shellHasWindow } from "../store/platform";

/** A check a workspace adds while it is open (the Cricut project, the garment design). Answers may-close. */
export type CloseCheck = () => Promise<boolean>;
/** The checks by name, each with its place in the order the questions are asked in. */
const extraChecks = new Map<string, { check: CloseCheck; order: number }>();
/** Steps run before the window closes, such as clearing a design's recovery copy. */
const closingSteps = new Map<string, () => void>();

/** Adds a may-close question; lower `order` is asked first (the Cricut project 2, the design 3). */
export function registerCloseCheck(name: string, check: CloseCheck, order = 0): () => void {
  extraChecks.set(name, { check, order });
  return () => extraChecks.delete(name);
}

export function registerClosingStep(name: string, step: () => void): () => void {
  closingSteps.set(name, step);
  return () => closingSteps.delete(name);
}

const runningJobStates = ["STARTING", "RUNNING", "PAUSED", "PAUSED_BY_PRINTER"];

type Snapshot = { mode?: string; status?: { state?: string }; job?: { state?: string } | null } | null;

// A build without 3D-printer control cannot have a 3D print running.
const isNotInThisBuild = (error: unknown) =>
  /^Unsupported: .* is not available in this build yet$/.test(errorText(error));

const keepOpen = { title: "3D print running", yes: "Close anyway", no: "Keep the app open" };

async function supervised3dPrintAllowsClose(): Promise<boolean> {
  let snapshot: Snapshot;
  try {
    snapshot = (await call("printer3d_control_snapshot", {})) as Snapshot;
  } catch (error) {
    if (isNotInThisBuild(error)) return true;
    // Not knowing whether a print runs is no reason to close silently: ask.
    return askYesNo(
      `Quorvex could not check whether a supervised 3D print is running (${errorText(error)}). If one is, closing stops sending to the printer. Close anyway?`,
      { title: "3D printer not checked", yes: "Close anyway", no: "Keep the app open" },
    );
  }
  if (
    !snapshot ||
    snapshot.mode === "SIMULATION" ||
    snapshot.status?.state !== "CONNECTED" ||
    !runningJobStates.includes(snapshot.job?.state ?? "")
  )
    return true;
  const close = await askYesNo(
    "A 3D print job is running in a supervised test. Closing stops sending and records the job as interrupted. The printer may still be hot and moving with what it already buffered, and an SD print carries on. Use Stop (M112) or Abort first if it should not continue.",
    keepOpen,
  );
  if (!close) return false;
  try {
    await call("printer3d_control_disconnect", { force: true });
  } catch {
    // the close goes on: the link is dropped with the process anyway
  }
  return true;
}

/** The three questions in order; the first "no" keeps the window open. */
export async function mayClose(): Promise<boolean> {
  try {
    if (!(await supervised3dPrintAllowsClose())) return false;
    const checks = [...extraChecks.values()].sort((a, b) => a.order - b.order);
    for (const { check } of checks) if (!(await check())) return false;
    return true;
  } catch (error) {
    // A check that throws has not shown that closing is safe: ask rather than close silently.
    return askYesNo(
      `Quorvex could not check all open work before closing (${errorText(error)}). Close anyway?`,
      { title: "Open work not checked", yes: "Close anyway", no: "Keep the app open" },
    );
  }
}

export function closingStep(): void {
  clearSetup();
  for (const step of closingSteps.values()) {
    try {
      step();
    } catch {
      // a failed clean-up must not keep the window open
    }
  }
}

let checkRunning = false;

/** Answers whether the window may close; a second request while one is being answered is refused. */
export async function closeCheck(): Promise<boolean> {
  if (checkRunning) return false;
  checkRunning = true;
  try {
    const ok = await mayClose();
    if (ok) closingStep();
    return ok;
  } finally {
    checkRunning = false;
  }
}

export async function quitFlow(): Promise<void> {
  try {
    await call("quit_ack", {});
  } catch {
    // the back end's watchdog ends the process if it never hears back
  }
  if (!(await mayClose())) return;
  try {
    closingStep();
  } catch {
    // ignored: quitting goes on
  }
  try {
    await call("exit_app", {});
  } catch (error) {
    appStore.getState().pushNotice("error", `Could not quit: ${errorText(error)}`);
  }
}

let closeGuardInstalled = false;

/**
 * Asks the shell to hold the window's close requests and send "close-requested" instead; the page
 * destroys the window itself when it may close. Installed once; a failed install may be tried again.
 */
export function installCloseGuard(): () => void {
  if (closeGuardInstalled || !insideShell() || !shellHasWindow()) return () => {};
  closeGuardInstalled = true;
  let live = true;
  const unlisten = listenShell("close-requested", () => {
    void closeCheck().then(async (ok) => {
      if (!ok) return;
      try {
        await shellCall("plugin:window|destroy");
      } catch (error) {
        appStore.getState().pushNotice("error", `Could not close the window: ${errorText(error)}`);
      }
    });
  });
  shellCall("plugin:event|listen", { event: "close-requested" }).catch(() => {
    // This shell cannot hold a close (the loopback shell has no window): nothing to guard.
    unlisten();
    if (live) closeGuardInstalled = false;
  });
  return () => {
    live = false;
    unlisten();
    closeGuardInstalled = false;
    shellCall("plugin:event|unlisten", { event: "close-requested" }).catch(() => {});
  };
}
