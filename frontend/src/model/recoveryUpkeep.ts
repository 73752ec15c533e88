// What the upkeep of every crash-recovery copy shares: the page events it listens to (the window and
// document, or a test's stand-ins), the copy written at once when the page is hidden or goes away and
// the leave-page question while there is work to lose, the one warning of a failed write until a
// write succeeds again, and the window's closing step, which stops the upkeep of that store.

/** What the upkeep listens to: the page's window and document, or a test's stand-ins. */
export type PageEvents = {
  addEventListener(type: string, listener: (event: Event) => void): void;
  removeEventListener(type: string, listener: (event: Event) => void): void;
  hidden(): boolean;
};

// Pointer events are heard as they start down the page, before any handler can stop them.
const capturing = (type: string) => type.startsWith("pointer");
export const browserPage = (): PageEvents => ({
  addEventListener: (type, listener) =>
    (type === "visibilitychange" ? document : window).addEventListener(type, listener, capturing(type)),
  removeEventListener: (type, listener) =>
    (type === "visibilitychange" ? document : window).removeEventListener(type, listener, capturing(type)),
  hidden: () => document.visibilityState === "hidden",
});

/**
 * Writes a due copy at once (`flush`) when the page is hidden or goes away, and asks before the page
 * unloads while `unsaved()`; answers the removal of its listeners.
 */
export function watchPageLeave(page: PageEvents, flush: () => void, unsaved: () => boolean): () => void {
  const onHidden = () => {
    if (page.hidden()) flush();
  };
  const onBeforeUnload = (event: Event) => {
    if (!unsaved()) return;
    event.preventDefault();
    // Chromium shows its leave-page question only with a return value set.
    (event as BeforeUnloadEvent).returnValue = "";
  };
  page.addEventListener("visibilitychange", onHidden);
  page.addEventListener("pagehide", flush);
  page.addEventListener("beforeunload", onBeforeUnload);
  return () => {
    page.removeEventListener("visibilitychange", onHidden);
    page.removeEventListener("pagehide", flush);
    page.removeEventListener("beforeunload", onBeforeUnload);
  };
}

/** Warns once of a failed write (`text`), and again only after a write has succeeded meanwhile. */
export function failureWarning(warn: (text: string) => void, text: string) {
  let warned = false;
  return (outcome: "written" | "failed" | "cleared") => {
    if (outcome === "written") warned = false;
    else if (outcome === "failed" && !warned) {
      warned = true;
      warn(text);
    }
  };
}

/** The one running upkeep of a kind, so that the window's closing step can stop it for its store. */
export function upkeepRegistry<S>() {
  let running: { store: S; stop(): void } | null = null;
  return {
    /** Records the upkeep of `store`; answers its removal. */
    register(store: S, stop: () => void): () => void {
      const upkeep = { store, stop };
      running = upkeep;
      return () => {
        if (running === upkeep) running = null;
      };
    },
    stop(store: S): void {
      if (running?.store === store) running.stop();
    },
  };
}
