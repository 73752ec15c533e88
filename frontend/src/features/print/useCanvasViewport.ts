// The print canvas's viewport: the host's size, the pan and the store's zoom, the fitted view of the
// platen (and garment mock-up) they make, and the wheel's zoom and pan.
import { useCallback, useEffect, useLayoutEffect, useState } from "react";
import type { RefObject } from "react";
import type { Pan, Rect, View } from "../../model/canvasView";
import { clampZoom, fitView, wheelStep } from "../../model/canvasView";
import { useApp } from "../../store/appStore";

export type CanvasViewport = {
  size: { width: number; height: number };
  /** The fitted view; null while there is no platen with a printable area, or no room to draw it. */
  view: View | null;
  /** Moves the view by screen pixels. */
  panBy(dx: number, dy: number): void;
  /** Zooms about the centre of the view's area. */
  zoomTo(next: number): void;
  /** Back to the fitted view: no pan, zoom 1. */
  fit(): void;
};

/**
 * `frame` is what is fitted: the content (slab, or slab and mock-up) and the slab, in world mm.
 * `reservePx` is kept clear at the bottom for the tool dock. Pan and zoom start afresh for each
 * `platenId`.
 */
export function useCanvasViewport(
  host: RefObject<HTMLElement | null>,
  platenId: string | null,
  frame: { content: Rect; slab: Rect } | null,
  reservePx: number,
): CanvasViewport {
  const zoom = useApp((s) => s.zoom);
  const setZoom = useApp((s) => s.setZoom);
  const [size, setSize] = useState({ width: 0, height: 0 });
  const [pan, setPan] = useState<Pan>({ x: 0, y: 0 });

  useLayoutEffect(() => {
    const el = host.current;
    if (!el) return;
    const observer = new ResizeObserver(() => setSize({ width: el.clientWidth, height: el.clientHeight }));
    observer.observe(el);
    setSize({ width: el.clientWidth, height: el.clientHeight });
    return () => observer.disconnect();
  }, [host]);

  useEffect(() => {
    setPan({ x: 0, y: 0 });
    setZoom(1);
  }, [platenId, setZoom]);

  const view = frame ? fitView(frame.content, frame.slab, size, reservePx, zoom, pan) : null;

  // The wheel listener must not be passive: it keeps the page from scrolling.
  useEffect(() => {
    const el = host.current;
    if (!el || !view) return;
    const wheel = (e: WheelEvent) => {
      e.preventDefault();
      const rect = el.getBoundingClientRect();
      const turn = {
        deltaX: e.deltaX,
        deltaY: e.deltaY,
        zoomKey: e.ctrlKey || e.metaKey,
        shiftKey: e.shiftKey,
        x: e.clientX - rect.left,
        y: e.clientY - rect.top,
      };
      setPan((p) => wheelStep(turn, view, zoom, p).pan);
      if (turn.zoomKey) setZoom(wheelStep(turn, view, zoom, pan).zoom);
    };
    el.addEventListener("wheel", wheel, { passive: false });
    return () => el.removeEventListener("wheel", wheel);
  }, [host, view, zoom, pan, setZoom]);

  const panBy = useCallback((dx: number, dy: number) => setPan((p) => ({ x: p.x + dx, y: p.y + dy })), []);
  const zoomTo = (next: number) => {
    const z = clampZoom(next);
    const k = z / zoom;
    setPan((p) => ({ x: p.x * k, y: p.y * k }));
    setZoom(z);
  };
  const fit = () => {
    setPan({ x: 0, y: 0 });
    setZoom(1);
  };
  return { size, view, panBy, zoomTo, fit };
}
