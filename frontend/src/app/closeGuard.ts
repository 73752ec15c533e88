// Whether the window may close, the step taken before it does, and the quit and restart flows.
// Work that could be cut off or lost is asked about first: a supervised 3D print, a laser or CNC
// machine still moving, an own-driver pass being sent, an unsaved project. A machine is stopped
// the way its workspace's Stop does before the program ends.
import { call } from "../api/commands";
import type { MachineSnapshot } from "../api/records.gen";
import { laserMayMove, stopBarText } from "../features/laser/LaserStopBar";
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

type Snapshot = {
  mode?: string;
  status?: { state?: string };
  job?: { state?: string } | null;
  emergencyStopped?: boolean;
} | null;

// A build without 3D-printer control cannot have a 3D print running.
const isNotInThisBuild = (error: unknown) =>
  /^Unsupported: .* is not available in this build yet$/.test(errorText(error));

const keepOpen = "Keep the app open";

/** After a stop that did not go through: close anyway (the exit sends the stop once more) or stay. */
const askAfterFailedStop = (what: string, error: string) =>
  askYesNo(
    `${what} did not go through: ${error} Quorvex sends it once more as it closes, but the machine may not stop. Close anyway?`,
    { title: "Machine not stopped", yes: "Close anyway", no: keepOpen },
  );

async function supervised3dPrintAllowsClose(): Promise<boolean> {
  let snapshot: Snapshot;
  try {
    snapshot = (await call("printer3d_control_snapshot", {})) as Snapshot;
  } catch (error) {
    if (isNotInThisBuild(error)) return true;
    // Not knowing whether a print runs is no reason to close silently: ask.
    return askYesNo(
      `Quorvex could not check whether a supervised 3D print is running (${errorText(error)}). If one is, closing stops it with M112. Close anyway?`,
      { title: "3D printer not checked", yes: "Close anyway", no: keepOpen },
    );
  }
  if (
    !snapshot ||
    snapshot.mode === "SIMULATION" ||
    snapshot.status?.state !== "CONNECTED" ||
    snapshot.emergencyStopped ||
    !runningJobStates.includes(snapshot.job?.state ?? "")
  )
    return true;
  const close = await askYesNo(
    "A 3D print job is running in a supervised test. Stopping it the way Stop does sends M112: the printer halts at once and the job is recorded as stopped, and the printer may still be hot. Stop the print and close, or keep the app open and let it carry on?",
    { title: "3D print running", yes: "Stop and close", no: keepOpen },
  );
  if (!close) return false;
  try {
    await call("printer3d_control_act", { action: { kind: "stop" } });
  } catch (error) {
    if (!(await askAfterFailedStop("Stop (M112)", errorText(error)))) return false;
  }
  try {
    await call("printer3d_control_disconnect", { force: true });
  } catch {
    // the close goes on: the session is closed with the process anyway
  }
  return true;
}

const sentence = (text: string) => (text.endsWith(".") ? text : `${text}.`);

/** A laser or CNC job that streams, or a controller that still reports Run, Hold, Jog or Home. */
async function machineAllowsClose(): Promise<boolean> {
  const store = appStore.getState();
  let snapshot: MachineSnapshot;
  try {
    snapshot = await store.readLaserMachine();
  } catch (error) {
    if (isNotInThisBuild(error)) return true;
    return askYesNo(
      `Quorvex could not check whether the laser or CNC machine is working (${errorText(error)}). If it is, closing stops it with a feed hold and a soft reset. Close anyway?`,
      { title: "Machine not checked", yes: "Close anyway", no: keepOpen },
    );
  }
  if (!laserMayMove(snapshot)) return true;
  const close = await askYesNo(
    `${sentence(stopBarText(snapshot))} Stopping it the way STOP does sends a feed hold and a soft reset: the machine stops and the job cannot be resumed. Stop the machine and close, or keep the app open and let it carry on?`,
    { title: `${snapshot.nickname} is working`, yes: "Stop and close", no: keepOpen },
  );
  if (!close) return false;
  const stopped = await store.stopLaserFromBar();
  return stopped.kind === "done" || askAfterFailedStop("STOP", stopped.text);
}

/** A print pass (or calibration test) being handed to the printer's queue. */
async function nativeSendAllowsClose(): Promise<boolean> {
  if (appStore.getState().nativeSendsRunning === 0) return true;
  // The running command is waited for as the program closes: the queue takes the whole stream or
  // none of it, and the outcome is logged.
  return askYesNo(
    "A print pass is being handed to the printer's queue with Quorvex's own driver. Quorvex finishes handing it over before it closes, so the printer gets the whole pass, not part of it; the next pass is not sent. Close once it has been handed over, or keep the app open to send the rest?",
    { title: "Print pass being sent", yes: "Close after this pass", no: keepOpen },
  );
}

/** The questions in order; the first "no" keeps the window open. */
export async function mayClose(): Promise<boolean> {
  try {
    if (!(await supervised3dPrintAllowsClose())) return false;
    if (!(await machineAllowsClose())) return false;
    if (!(await nativeSendAllowsClose())) return false;
    const checks = [...extraChecks.values()].sort((a, b) => a.order - b.order);
    for (const { check } of checks) if (!(await check())) return false;
    return true;
  } catch (error) {
    // A check that throws has not shown that closing is safe: ask rather than close silently.
    return askYesNo(
      `Quorvex could not check all open work before closing (${errorText(error)}). Close anyway?`,
      { title: "Open work not checked", yes: "Close anyway", no: keepOpen },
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

/**
 * The update card's restart: the questions a close asks (a restart ends every machine link as a
 * quit does), the closing step, then the shell runs the program again. Refused while a close check
 * is already being answered.
 */
export async function restartFlow(): Promise<void> {
  if (!(await closeCheck())) return;
  await shellCall("plugin:process|restart");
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
