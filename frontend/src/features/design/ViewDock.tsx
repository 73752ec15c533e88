// The canvas view's dock: how the handles resize, the grid, the zoom and Fit. On a small stage it
// sits in the toolbar instead of over the stage.
import type { Dispatch, SetStateAction } from "react";
import type { ViewState } from "../../model/design/canvasGeometry";
import { fitView, zoomMenuLevels } from "../../model/design/canvasGeometry";
import { ToolbarMenu } from "./ToolbarMenu";

export function ViewDock({
  compact,
  dockRef,
  keepProportions,
  onToggleProportions,
  view,
  setView,
  zoomCentre,
  zoomTo,
}: {
  compact: boolean;
  dockRef: (el: HTMLElement | null) => void;
  keepProportions: boolean;
  onToggleProportions: () => void;
  view: ViewState;
  setView: Dispatch<SetStateAction<ViewState>>;
  zoomCentre: (factor: number) => void;
  zoomTo: (zoom: number) => void;
}) {
  return (
    <div
      className={`design-dock${compact ? " design-dock--compact" : ""}`}
      role="group"
      aria-label="Canvas view"
      ref={compact ? undefined : dockRef}
    >
      <button
        type="button"
        aria-pressed={keepProportions}
        title={
          keepProportions
            ? "Handles resize in proportion. Click for free-form sizing (or hold Shift while dragging)."
            : "Handles resize freely — width and height separately. Click to keep proportions (or hold Shift while dragging)."
        }
        onClick={onToggleProportions}
      >
        {keepProportions ? "Keep proportions" : "Free size"}
      </button>
      <button
        type="button"
        aria-pressed={view.grid}
        title="Show a measured millimetre grid over the printable area"
        onClick={() => setView((v) => ({ ...v, grid: !v.grid }))}
      >
        Grid
      </button>
      <button type="button" aria-label="Zoom out" onClick={() => zoomCentre(0.8)}>
        −
      </button>
      <ToolbarMenu
        label={`${Math.round(view.zoom * 100)}%`}
        title="Choose a zoom level (100% is the fitted scale). Scroll to zoom · Space-drag to pan"
        radio
        sections={[
          {
            items: zoomMenuLevels.map((z) => ({
              id: String(z),
              label: `${z}%`,
              checked: Math.abs(view.zoom * 100 - z) < 0.5,
            })),
          },
        ]}
        onPick={(id) => zoomTo(Number(id) / 100)}
      />
      <button type="button" aria-label="Zoom in" onClick={() => zoomCentre(1.25)}>
        +
      </button>
      <button
        type="button"
        title="Fit the garment and printable area in the window"
        onClick={() => setView((v) => fitView(v))}
      >
        Fit
      </button>
    </div>
  );
}
