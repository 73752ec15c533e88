// The update card's states and the flow over the desktop shell's updater: check, download and
// install with progress, restart. Only one install runs at a time; checks during it are ignored.
import { errorText } from "../../model/errorText";

/** An install the system's package manager updates: why the program does not, and how it is done. */
export type PackageInstall = { reason: string; howToUpdate: string };
/** `packageInstall` is set when this install cannot update itself; the card then offers no install. */
export type FoundUpdate = { version: string; notes: string | null; packageInstall?: PackageInstall | null };
export type UpdateEvent =
  { event: "Started"; contentLength: number | null } | { event: "Progress"; chunkLength: number };

export type Updater = {
  /** The signed update on offer, or null when this version is the latest. */
  check(): Promise<FoundUpdate | null>;
  downloadAndInstall(onEvent: (e: UpdateEvent) => void): Promise<void>;
  restart(): Promise<void>;
  /** The application's name as the shell answers it; the product name when absent. */
  name?(): Promise<string>;
};

/** The product name, until the shell has answered with the application's own. */
export const productName = "Quorvex Redozu Vizera";

export type UpdateState =
  | { kind: "hidden" }
  | { kind: "checking" }
  | { kind: "current" }
  | { kind: "available"; update: FoundUpdate }
  | { kind: "packaged"; update: FoundUpdate; install: PackageInstall }
  | { kind: "downloading"; update: FoundUpdate; received: number; total: number | null }
  | { kind: "ready"; update: FoundUpdate }
  | { kind: "error"; message: string };

export const checkTimeoutMs = 10_000;
export const silentCheckDelayMs = 4_000;
export const checkUpdatesEvent = "quorvex:check-updates";

/** What the card says while downloading. */
export function progressText(received: number, total: number | null): string {
  if (!total) return "Preparing the secure update…";
  return `${Math.min(100, Math.round((received / total) * 100))}% complete`;
}

export function createUpdateCard(updater: Updater) {
  let state: UpdateState = { kind: "hidden" };
  const listeners = new Set<() => void>();
  const setState = (next: UpdateState) => {
    state = next;
    for (const l of listeners) l();
  };
  const busy = () => state.kind === "downloading";

  return {
    getState: () => state,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    /** A visible check shows every answer; a silent one shows only an update on offer. */
    async check(visible: boolean) {
      if (busy()) return;
      if (visible) setState({ kind: "checking" });
      try {
        const found = await updater.check();
        if (busy()) return;
        if (found?.packageInstall)
          setState({ kind: "packaged", update: found, install: found.packageInstall });
        else if (found) setState({ kind: "available", update: found });
        else setState(visible ? { kind: "current" } : { kind: "hidden" });
      } catch (error) {
        if (busy()) return;
        setState(visible ? { kind: "error", message: errorText(error) } : { kind: "hidden" });
      }
    },
    async install() {
      if (state.kind !== "available") return;
      const update = state.update;
      let received = 0;
      let total: number | null = null;
      setState({ kind: "downloading", update, received, total });
      try {
        await updater.downloadAndInstall((e) => {
          if (e.event === "Started") total = e.contentLength && e.contentLength > 0 ? e.contentLength : null;
          else received += e.chunkLength;
          setState({ kind: "downloading", update, received, total });
        });
        setState({ kind: "ready", update });
      } catch (error) {
        setState({ kind: "error", message: errorText(error) });
      }
    },
    /** "Later" or "Close": nothing can be dismissed while downloading. */
    dismiss() {
      if (!busy()) setState({ kind: "hidden" });
    },
    restart: () => updater.restart(),
  };
}

export type UpdateCardController = ReturnType<typeof createUpdateCard>;

/** Rejects after `ms` unless `p` settles first. */
export function withTimeout<T>(p: Promise<T>, ms: number, what: string): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${what} took longer than ${ms / 1000} s`)), ms);
    p.then(
      (v) => {
        clearTimeout(timer);
        resolve(v);
      },
      (e: unknown) => {
        clearTimeout(timer);
        reject(e instanceof Error ? e : new Error(String(e)));
      },
    );
  });
}
