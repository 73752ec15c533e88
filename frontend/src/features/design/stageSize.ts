// The size of the design canvas's parts (the stage, its heads-up line, the view dock), followed as
// the window and the panels around them change.
import { useCallback, useRef, useState } from "react";

export type Size = { width: number; height: number };
// The sizes the canvas's parts had when last shown: coming back to the canvas draws the stage at
// once in the size it will most likely have, instead of a first pass without it to learn the size.
// The element's own size, read as it is placed, replaces a wrong guess before anything is painted.
const lastSizes = new Map<string, Size>();

/**
 * Whether a pointer is held on a design stage, and the size reads put off until it is released:
 * while a drag, a stroke or an erase runs, the stage keeps the size it had, so a notice strip that
 * opens under it does not refit the view under the pointer mid-gesture.
 */
const pointerHold = { down: false, waiting: new Set<() => void>() };
if (typeof window !== "undefined") {
  window.addEventListener(
    "pointerdown",
    (e) => {
      if (e.target instanceof Element && e.target.closest(".design-stage")) pointerHold.down = true;
    },
    true,
  );
  const release = () => {
    if (!pointerHold.down) return;
    pointerHold.down = false;
    const waiting = [...pointerHold.waiting];
    pointerHold.waiting.clear();
    waiting.forEach((read) => read());
  };
  window.addEventListener("pointerup", release, true);
  window.addEventListener("pointercancel", release, true);
  window.addEventListener("blur", release);
}

/** Follows an element's size; `part` names it for the size it starts with when shown again. */
export function useSize(part: string): [(el: HTMLElement | null) => void, Size] {
  const [size, setSizeState] = useState<Size>(() => lastSizes.get(part) ?? { width: 0, height: 0 });
  const setSize = useCallback(
    (next: (s: Size) => Size) =>
      setSizeState((s) => {
        const n = next(s);
        lastSizes.set(part, n);
        return n;
      }),
    [part],
  );
  const observer = useRef<ResizeObserver | null>(null);
  const ref = useCallback(
    (el: HTMLElement | null) => {
      observer.current?.disconnect();
      observer.current = null;
      if (!el) return;
      // An unchanged size keeps its object, so the observer's first report draws nothing again.
      const read = () => {
        if (!el.isConnected) return;
        if (pointerHold.down) {
          pointerHold.waiting.add(read);
          return;
        }
        measure();
      };
      const measure = () => {
        const width = el.clientWidth;
        const height = el.clientHeight;
        setSize((s) => (s.width === width && s.height === height ? s : { width, height }));
      };
      measure();
      observer.current = new ResizeObserver(read);
      observer.current.observe(el);
    },
    [setSize],
  );
  return [ref, size];
}
