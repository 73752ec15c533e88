import { useEffect, useRef } from "react";
import type { PanelName } from "../model/frame";
import { panelRanges } from "../model/frame";
import { appStore } from "../store/appStore";

export type PanelResizerProps = { panel: PanelName; width: number; allowed: number };

const labels: Record<PanelName, { label: string; controls: string }> = {
  sidebar: { label: "Resize the Artwork library", controls: "artwork-library-panel" },
  inspector: { label: "Resize the Inspector", controls: "inspector-panel" },
};

/** The separator between a side panel and the canvas: drag, double-click, or keys. */
export function PanelResizer({ panel, width, allowed }: PanelResizerProps) {
  const range = panelRanges[panel];
  const max = Math.min(range.max, Math.max(range.min, allowed));
  const drag = useRef<{ x: number; width: number; moved: boolean; id: number } | null>(null);
  const pendingCommit = useRef<number | undefined>(undefined);
  const grows = panel === "sidebar" ? 1 : -1;
  const set = (w: number) => appStore.getState().setPanelWidth(panel, Math.min(max, Math.max(range.min, w)));
  const commit = () => void appStore.getState().commitPanelWidth(panel);

  useEffect(
    () => () => {
      if (pendingCommit.current !== undefined) {
        window.clearTimeout(pendingCommit.current);
        commit();
      }
      document.body.classList.remove("panel-resizing");
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );

  const endDrag = () => {
    if (!drag.current) return;
    const moved = drag.current.moved;
    drag.current = null;
    document.body.classList.remove("panel-resizing");
    if (moved) commit();
  };

  return (
    <div
      role="separator"
      aria-orientation="vertical"
      aria-label={labels[panel].label}
      aria-controls={labels[panel].controls}
      aria-valuenow={width}
      aria-valuemin={range.min}
      aria-valuemax={max}
      tabIndex={0}
      title="Drag to resize · double-click to reset · when focused: arrow keys, Home, End, Enter"
      className={`panel-resizer panel-resizer--${panel}`}
      onPointerDown={(e) => {
        if (e.button !== 0) return;
        drag.current = { x: e.clientX, width, moved: false, id: e.pointerId };
        document.body.classList.add("panel-resizing");
        e.currentTarget.setPointerCapture(e.pointerId);
      }}
      onPointerMove={(e) => {
        const d = drag.current;
        if (!d) return;
        const dx = e.clientX - d.x;
        if (!d.moved && Math.abs(dx) < 3) return;
        d.moved = true;
        set(d.width + grows * dx);
      }}
      onPointerUp={endDrag}
      onPointerCancel={endDrag}
      onLostPointerCapture={endDrag}
      onDoubleClick={() => {
        set(range.default);
        commit();
      }}
      onKeyDown={(e) => {
        const step = e.shiftKey ? 64 : 16;
        const bigger = panel === "sidebar" ? "ArrowRight" : "ArrowLeft";
        const smaller = panel === "sidebar" ? "ArrowLeft" : "ArrowRight";
        if (e.key === bigger || e.key === smaller) {
          set(width + (e.key === bigger ? step : -step));
          window.clearTimeout(pendingCommit.current);
          pendingCommit.current = window.setTimeout(() => {
            pendingCommit.current = undefined;
            commit();
          }, 400);
        } else if (e.key === "Home" || e.key === "End" || e.key === "Enter") {
          set(e.key === "Home" ? range.min : e.key === "End" ? max : range.default);
          commit();
        } else return;
        e.preventDefault();
        e.stopPropagation();
      }}
    />
  );
}
