// The desktop shell's updater as the update card uses it. The shell answers the check with the
// offered version, its notes and whether this install updates itself, reports the download as it
// runs through the event "updater-download" (Started with the announced length, then Progress per
// chunk received), and installs the package beside the running program.
import { actions, restartActionId } from "../../actions/actions";
import { listenShell, shellCall } from "../../store/platform";
import type { FoundUpdate, UpdateEvent, Updater } from "./updateCard";
import { checkTimeoutMs, withTimeout } from "./updateCard";

export const downloadEvent = "updater-download";

/** The payload as an update event, or null for anything else. */
export function updateEventOf(payload: unknown): UpdateEvent | null {
  if (typeof payload !== "object" || payload === null) return null;
  const p = payload as Record<string, unknown>;
  if (p.event === "Started") {
    const length = p.contentLength;
    return { event: "Started", contentLength: typeof length === "number" && length >= 0 ? length : null };
  }
  if (p.event === "Progress" && typeof p.chunkLength === "number" && p.chunkLength >= 0) {
    return { event: "Progress", chunkLength: p.chunkLength };
  }
  return null;
}

/**
 * The shell's answer to a check as the card's offer: null when this version is the latest. The
 * shell says with the offer whether this install updates itself ("packageInstall").
 */
export function offerOf(reply: unknown): FoundUpdate | null {
  if (typeof reply !== "object" || reply === null) return null;
  const r = reply as Record<string, unknown>;
  if (typeof r.version !== "string") throw new Error("The update check answered without a version");
  const notes = typeof r.body === "string" ? r.body.trim() : "";
  const p = r.packageInstall as Record<string, unknown> | null | undefined;
  const packageInstall =
    typeof p === "object" && p !== null && typeof p.reason === "string" && typeof p.howToUpdate === "string"
      ? { reason: p.reason, howToUpdate: p.howToUpdate }
      : null;
  return { version: r.version, notes: notes || null, packageInstall };
}

/** The two calls of the shell the updater makes; tests hand in their own. */
export type UpdaterShell = { shellCall: typeof shellCall; listenShell: typeof listenShell };

export const makeShellUpdater = ({ shellCall, listenShell }: UpdaterShell): Updater => ({
  async check(): Promise<FoundUpdate | null> {
    return offerOf(
      await withTimeout(shellCall<unknown>("plugin:updater|check"), checkTimeoutMs, "The update check"),
    );
  },
  async downloadAndInstall(onEvent) {
    // Listening starts before the call, so the first event is not missed.
    const stop = listenShell(downloadEvent, (payload) => {
      const event = updateEventOf(payload);
      if (event) onEvent(event);
    });
    try {
      await shellCall("plugin:updater|download_and_install");
    } finally {
      stop();
    }
  },
  async restart() {
    // Through the frame's restart, which asks what closing the window asks first (a machine at
    // work, unsaved work) and only then has the shell run the program again; a failure is shown
    // as a notice there.
    await actions.perform(restartActionId);
  },
  name: () => shellCall<string>("plugin:app|name"),
});

export const shellUpdater: Updater = makeShellUpdater({ shellCall, listenShell });
