// The crash-recovery copy of the store's design, kept for the page's lifetime: written or cleared
// 750 ms after each change of the document, written at once when the page is hidden or goes away
// (a reload or a closed tab within the wait would otherwise lose the last edits), asked about before
// the page unloads, and cleared by the window's closing step. A write that falls due while a pointer
// is held waits for its release: the copy of a large design is made and stored on this thread in
// tens of milliseconds, which would stall a drag or a brush stroke in the middle.
import type { StoreApi } from "zustand/vanilla";
import type { AppStore } from "../../store/appStore";
import { askYesNo } from "../../store/platform";
import type { DesignDoc } from "../../model/design/document";
import { clearRecovery, isUnsaved, updateRecovery } from "../../model/design/recovery";
import type { PageEvents } from "../../model/recoveryUpkeep";
import { browserPage, failureWarning, upkeepRegistry, watchPageLeave } from "../../model/recoveryUpkeep";

export const recoveryDelayMs = 750;
/** The longest a held pointer holds a due write back; then it is written all the same. */
export const heldWriteWaitMs = 10_000;

export const recoveryWriteFailedText =
  "The crash-recovery copy of this design could not be written (browser storage is full or unavailable), so there is no recovery copy of it right now. Save it from the Design toolbar to keep this work.";

export type { PageEvents };

const pointerEvents = ["pointerdown", "pointermove", "pointerup", "pointercancel"] as const;

const upkeeps = upkeepRegistry<StoreApi<AppStore>>();

export function installDesignUpkeep(
  store: StoreApi<AppStore>,
  page: PageEvents = browserPage(),
  delayMs = recoveryDelayMs,
): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  // While a held pointer holds a due write back: the limit of its wait.
  let held: ReturnType<typeof setTimeout> | null = null;
  let pointerDown = false;
  let lastDoc: DesignDoc | null = store.getState().designCanvas?.doc ?? null;
  const warnOnFailure = failureWarning(
    (text) => store.getState().pushNotice("warning", text),
    recoveryWriteFailedText,
  );
  // Set by the window's closing step: the copy is gone and must not come back as the page unloads.
  let stopped = false;

  const write = () => {
    timer = null;
    if (held !== null) clearTimeout(held);
    held = null;
    const design = store.getState().designCanvas;
    if (!design || stopped) return;
    warnOnFailure(updateRecovery(design.doc));
  };
  const due = () => {
    timer = null;
    if (!pointerDown) return write();
    held ??= setTimeout(write, heldWriteWaitMs);
  };
  const cancel = () => {
    if (timer !== null) clearTimeout(timer);
    if (held !== null) clearTimeout(held);
    timer = held = null;
  };
  const flush = () => {
    if (timer === null && held === null) return;
    cancel();
    write();
  };
  // Released (or the window left, which may keep the release from this page): a held-back write
  // waits the usual delay again, so that the change the release itself makes is written with it.
  const released = () => {
    pointerDown = false;
    if (held === null) return;
    clearTimeout(held);
    held = null;
    timer ??= setTimeout(due, delayMs);
  };
  const onPointer = (event: Event) => {
    if (((event as PointerEvent).buttons ?? 0) !== 0) pointerDown = true;
    else if (pointerDown) released();
  };

  const unsubscribe = store.subscribe((s) => {
    const doc = s.designCanvas?.doc ?? null;
    if (doc === lastDoc) return;
    const opened = lastDoc === null && s.designCanvas?.past.length === 0;
    lastDoc = doc;
    // A design that has just been opened (new or recovered) and not edited has nothing to keep yet.
    if (doc === null || opened) return cancel();
    stopped = false;
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(due, delayMs);
  });

  const unwatch = watchPageLeave(page, flush, () => {
    const design = store.getState().designCanvas;
    return !!design && !stopped && isUnsaved(design.doc);
  });
  for (const type of pointerEvents) page.addEventListener(type, onPointer);
  page.addEventListener("blur", released);

  const unregister = upkeeps.register(store, () => {
    cancel();
    stopped = true;
  });
  return () => {
    cancel();
    unsubscribe();
    unwatch();
    for (const type of pointerEvents) page.removeEventListener(type, onPointer);
    page.removeEventListener("blur", released);
    unregister();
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
  upkeeps.stop(store);
  clearRecovery();
}
