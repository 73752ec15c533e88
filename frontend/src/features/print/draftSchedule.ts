// When the plane view asks for a draft RIP: 300 ms after the last change of what the draft is made
// from, never while something it needs is missing; a newer change, or leaving the view, cancels
// the pending call.
export const draftDelayMs = 300;

export type DraftScheduler = {
  /** The inputs changed; `ready` says whether everything a draft needs is there. */
  changed(ready: boolean): void;
  /** Drops the pending call, if any. */
  cancel(): void;
};

export function draftScheduler(
  run: () => void,
  timers: { set: (fn: () => void, ms: number) => unknown; clear: (handle: unknown) => void } = {
    set: (fn, ms) => setTimeout(fn, ms),
    clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  },
): DraftScheduler {
  let pending: unknown = null;
  const cancel = () => {
    if (pending !== null) timers.clear(pending);
    pending = null;
  };
  return {
    changed(ready) {
      cancel();
      if (!ready) return;
      pending = timers.set(() => {
        pending = null;
        run();
      }, draftDelayMs);
    },
    cancel,
  };
}
