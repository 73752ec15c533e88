// The print canvas's tool dock: the platen camera, adding images in the design workspace, the
// proportions toggle, grid, guides with their menu, and zoom with a menu of fixed steps.
import { useCallback, useState } from "react";
import type { MenuEntry } from "../../components/ContextMenu";
import { ContextMenu } from "../../components/ContextMenu";
import { useApp } from "../../store/appStore";
import { actions, workspaceActionId } from "../../actions/actions";

export const zoomSteps = [0.5, 1, 1.5, 2, 4] as const;
export const zoomStep = 1.25;

type Menu = { kind: "guides" | "zoom"; x: number; y: number };

export function CanvasDock({
  zoomTo,
  fit,
  dockRef,
}: {
  /** Sets the zoom factor, keeping the area's centre in place. */
  zoomTo: (zoom: number) => void;
  fit: () => void;
  dockRef: React.Ref<HTMLDivElement>;
}) {
  const zoom = useApp((s) => s.zoom);
  const showGrid = useApp((s) => s.showGrid);
  const showSafeArea = useApp((s) => s.showSafeArea);
  const showCenterLines = useApp((s) => s.showCenterLines);
  const snapEnabled = useApp((s) => s.snapEnabled);
  const keepProportions = useApp((s) => s.keepProportions);
  const toggleOverlay = useApp((s) => s.toggleOverlay);
  const requestCreateMode = useApp((s) => s.requestCreateMode);
  const setArea = useApp((s) => s.setArea);
  const placePrintInDesign = useApp((s) => s.placePrintInDesign);
  const placed = useApp(
    (s) => s.selectedArtworkId !== null && s.placement !== null && s.activePlatenId !== null,
  );
  const [menu, setMenu] = useState<Menu | null>(null);
  const closeMenu = useCallback(() => setMenu(null), []);

  const openMenu = (kind: Menu["kind"], e: React.MouseEvent<HTMLElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    setMenu({ kind, x: r.left, y: r.top });
  };

  // Both off: show both; otherwise hide whichever shows.
  const toggleGuides = () => {
    if (!showSafeArea && !showCenterLines) {
      toggleOverlay("showSafeArea");
      toggleOverlay("showCenterLines");
      return;
    }
    if (showSafeArea) toggleOverlay("showSafeArea");
    if (showCenterLines) toggleOverlay("showCenterLines");
  };

  const guideEntries: MenuEntry[] = [
    { id: "showSafeArea", label: "Safe area (5 mm inset)", disabledReason: null, checked: showSafeArea },
    { id: "showCenterLines", label: "Center lines", disabledReason: null, checked: showCenterLines },
    { id: "snapEnabled", label: "Snap to center and edges", disabledReason: null, checked: snapEnabled },
  ].map((e) => ({ ...e, role: "menuitemcheckbox" as const }));
  const zoomEntries: MenuEntry[] = zoomSteps.map((z) => ({
    id: String(z),
    label: `${z * 100}%`,
    disabledReason: null,
    checked: Math.abs(zoom - z) < 1e-9,
    role: "menuitemradio" as const,
  }));

  return (
    <div
      ref={dockRef}
      className="print-canvas__dock"
      role="toolbar"
      aria-label="Canvas tools"
      onPointerDown={(e) => e.stopPropagation()}
      onKeyDown={(e) => e.stopPropagation()}
    >
      <button type="button" onClick={() => void actions.perform(workspaceActionId("camera"))}>
        Platen camera
      </button>
      <button
        type="button"
        onClick={() => {
          // A placed print goes into the design first; when it cannot, the error says why and
          // the canvas stays where it is.
          if (placed && placePrintInDesign().kind !== "done") return;
          requestCreateMode("DESIGN");
          setArea("CREATE");
        }}
      >
        Add images
      </button>
      <span role="separator" aria-orientation="vertical" className="print-canvas__sep" />
      <button type="button" aria-pressed={keepProportions} onClick={() => toggleOverlay("keepProportions")}>
        {keepProportions ? "Keep proportions" : "Free size"}
      </button>
      <button
        type="button"
        title="10 mm grid"
        aria-pressed={showGrid}
        onClick={() => toggleOverlay("showGrid")}
      >
        Grid
      </button>
      <span className="print-canvas__split">
        <button type="button" aria-pressed={showSafeArea || showCenterLines} onClick={toggleGuides}>
          Guides
        </button>
        <button
          type="button"
          aria-label="Guide options"
          aria-haspopup="menu"
          aria-expanded={menu?.kind === "guides"}
          onClick={(e) => openMenu("guides", e)}
        >
          ▾
        </button>
      </span>
      <span role="separator" aria-orientation="vertical" className="print-canvas__sep" />
      <button type="button" aria-label="Zoom out" onClick={() => zoomTo(zoom / zoomStep)}>
        −
      </button>
      <button
        type="button"
        aria-label={`Zoom ${Math.round(zoom * 100)}%`}
        aria-haspopup="menu"
        aria-expanded={menu?.kind === "zoom"}
        onClick={(e) => openMenu("zoom", e)}
      >
        {Math.round(zoom * 100)}%
      </button>
      <button type="button" aria-label="Zoom in" onClick={() => zoomTo(zoom * zoomStep)}>
        +
      </button>
      <button type="button" onClick={fit}>
        Fit
      </button>
      {menu && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          label={menu.kind === "guides" ? "Guides" : "Zoom"}
          entries={menu.kind === "guides" ? guideEntries : zoomEntries}
          onPick={(id) =>
            menu.kind === "guides"
              ? toggleOverlay(id as "showSafeArea" | "showCenterLines" | "snapEnabled")
              : zoomTo(Number(id))
          }
          onClose={closeMenu}
          closeOnFocusOut
        />
      )}
    </div>
  );
}
