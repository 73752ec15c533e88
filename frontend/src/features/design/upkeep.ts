// The crash-recovery copy of the store's design, kept for the page's lifetime: written or cleared
// 750 ms after each change of the document, written at once when the page is hidden or goes away
// (a reload or a closed tab within the wait would otherwise lose the last edits), asked about before
// the page unloads, and cleared by the window's closing step.
import type { StoreApi } from "zustand/vanilla";
import type { AppStore } from "../../store/appStore";
import { askYesNo } from "../../store/platform";
import type { DesignDoc } from "../../model/design/document";
import { clearRecovery, isUnsaved, updateRecovery } from "../../model/design/recovery";

export const recoveryDelayMs = 750;

export const recoveryWriteFailedText =
  "The crash-recovery copy of this design could not be written (browser storage is full or unavailable), so there is no recovery copy of it right now. Save it from the Design toolbar to keep this work.";

/** What the upkeep listens to: the page's window and document, or a test's stand-ins. */
export type PageEvents = {
  addEventListener(type: string, listener: (event: Event) => void): void;
  removeEventListener(type: string, listener: (event: Event) => void): void;
  hidden(): boolean;
};

const browserPage = (): PageEvents => ({
  addEventListener: (type, listener) =>
    (type === "visibilitychange" ? document : window).addEventListener(type, listener),
  removeEventListener: (type, listener) =>
    (type === "visibilitychange" ? document : window).removeEventListener(type, listener),
  hidden: () => document.visibilityState === "hidden",
});

type Upkeep = { store: StoreApi<AppStore>; stop(): void };
let running: Upkeep | null = null;

export function installDesignUpkeep(
  store: StoreApi<AppStore>,
  page: PageEvents = browserPage(),
  delayMs = recoveryDelayMs,
): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let lastDoc: DesignDoc | null = store.getState().designCanvas?.doc ?? null;
  let warned = false;
  // Set by the window's closing step: the copy is gone and must not come back as the page unloads.
  let stopped = false;

  const save = () => {
    timer = null;
    const design = store.getState().designCanvas;
    if (!design || stopped) return;
    const outcome = updateRecovery(design.doc);
    if (outcome === "written") warned = false;
    else if (outcome === "failed" && !warned) {
      warned = true;
      store.getState().pushNotice("warning", recoveryWriteFailedText);
    }
  };
  const cancel = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  const flush = () => {
    if (timer === null) return;
    cancel();
    save();
  };

  const unsubscribe = store.subscribe((s) => {
    const doc = s.designCanvas?.doc ?? null;
    if (doc === lastDoc) return;
    const opened = lastDoc === null && s.designCanvas?.past.length === 0;
    lastDoc = doc;
    // A design that has just been opened (new or recovered) and not edited has nothing to keep yet.
    if (doc === null || opened) return cancel();
    stopped = false;
    cancel();
    timer = setTimeout(save, delayMs);
  });

  const onHidden = () => {
    if (page.hidden()) flush();
  };
  const onBeforeUnload = (event: Event) => {
    const design = store.getState().designCanvas;
    if (!design || stopped || !isUnsaved(design.doc)) return;
    event.preventDefault();
    // Chromium shows its leave-page question only with a return value set.
    (event as BeforeUnloadEvent).returnValue = "";
  };
  page.addEventListener("visibilitychange", onHidden);
  page.addEventListener("pagehide", flush);
  page.addEventListener("beforeunload", onBeforeUnload);

  const upkeep: Upkeep = {
    store,
    stop() {
      cancel();
      stopped = true;
    },
  };
  running = upkeep;
  return () => {
    cancel();
    unsubscribe();
    page.removeEventListener("visibilitychange", onHidden);
    page.removeEventListener("pagehide", flush);
    page.removeEventListener("beforeunload", onBeforeUnload);
    if (running === upkeep) running = null;
  };
}

/** The window-close question about an unsaved design; answers may-close. */
export async function designMayClose(store: StoreApi<AppStore>): Promise<boolean> {
  const design = store.getState().designCanvas;
  if (!design || !isUnsaved(design.doc)) return true;
  return askYesNo("The garment design has changes that are not saved. Close without saving them?", {
    title: "Unsaved design",
    yes: "Close without saving",
    no: "Keep editing",
  });
}

/** Before the window closes: an open design's recovery copy goes, and no pending write brings it back. */
export function designClosingStep(store: StoreApi<AppStore>): void {
  if (!store.getState().designCanvas) return;
  if (running?.store === store) running.stop();
  clearRecovery();
}
