// The crash-recovery copy of the open Cut Studio project, kept for the page's lifetime: written or
// cleared 750 ms after the session last changed, written at once when the page is hidden or goes away
// (a reload within the wait would otherwise lose the last edits), asked about before the page unloads,
// and cleared by the window's closing step. Nothing is written or cleared before the studio's first
// visit has taken up the copy a crash left, so a session started later never replaces it unread. A
// write that falls due during a canvas gesture waits for the gesture's end, which changes the session.
import type { StoreApi } from "zustand/vanilla";
import type { AppStore } from "../../store/appStore";
import { gestureRunning } from "../../model/design/history";
import type { Session } from "./projects";
import { isDirty } from "./projects";
import { clearCutRecovery, cutRecoveryWriteFailedText, updateCutRecovery } from "./recovery";
import type { PageEvents } from "../../model/recoveryUpkeep";
import { browserPage, failureWarning, upkeepRegistry, watchPageLeave } from "../../model/recoveryUpkeep";

export const cutRecoveryDelayMs = 750;

export type { PageEvents };

const upkeeps = upkeepRegistry<StoreApi<AppStore>>();

export function installCutUpkeep(
  store: StoreApi<AppStore>,
  page: PageEvents = browserPage(),
  delayMs = cutRecoveryDelayMs,
): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let last: Session | null = store.getState().cut.session;
  const warnOnFailure = failureWarning(
    (text) => store.getState().pushNotice("warning", text),
    cutRecoveryWriteFailedText,
  );
  // Set by the window's closing step: the copy is gone and must not come back as the page unloads.
  let stopped = false;

  const taken = () => store.getState().cutActions.recoveryTaken();
  const write = (duringGesture: boolean) => {
    timer = null;
    if (stopped || !taken()) return;
    const session = store.getState().cut.session;
    if (!duringGesture && session && gestureRunning(session.canvas)) return;
    warnOnFailure(updateCutRecovery(session));
  };
  const cancel = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  const flush = () => {
    if (timer === null) return;
    cancel();
    write(true);
  };

  const unsubscribe = store.subscribe((s) => {
    const session = s.cut.session;
    if (session === last) return;
    last = session;
    stopped = false;
    cancel();
    timer = setTimeout(() => write(false), delayMs);
  });

  const unwatch = watchPageLeave(page, flush, () => !stopped && isDirty(store.getState().cut.session));
  const unregister = upkeeps.register(store, () => {
    cancel();
    stopped = true;
  });
  return () => {
    cancel();
    unsubscribe();
    unwatch();
    unregister();
  };
}

/** Before the window closes: an open project's recovery copy goes, and no pending write brings it back. */
export function cutClosingStep(store: StoreApi<AppStore>): void {
  if (!store.getState().cut.session) return;
  upkeeps.stop(store);
  clearCutRecovery();
}
