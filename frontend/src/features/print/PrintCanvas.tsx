// The print canvas: the active platen at true scale in an SVG, the placed artwork with move, resize
// and rotate handles, edge and centre snapping, grid, safe area, centre lines and rulers; in garment
// printing, the garment mock-up around the platen in the job's garment colour; distance lines with
// value chips, a note for images without transparency, and the tool dock. The viewport, the drawn
// layers and the context menu live beside it; this file keeps the pointer and keyboard.
import { useCallback, useEffect, useRef, useState } from "react";
import { ContextMenu } from "../../components/ContextMenu";
import type { Handle } from "../../model/canvasView";
import {
  chipsShown,
  contentRect,
  dimensionLayout,
  garmentCanvasTone,
  dragStep,
  toWorld,
} from "../../model/canvasView";
import {
  contrastInk,
  drawColourLuminance,
  garmentDrawColour,
  garmentShape,
  garmentStyleOf,
  hasBackView,
} from "../../model/garmentMockup";
import { boundsBeyond, printableArea, rectangleBeyond } from "../../model/placement";
import type { Placement } from "../../model/records";
import { backgroundHintDetail, backgroundHintLead } from "../../model/pureWhite";
import { displayNumber } from "../../model/units";
import { appStore, useApp } from "../../store/appStore";
import { activePlatenOf, selectedArtworkOf } from "../artwork";
import { CanvasDock } from "./CanvasDock";
import type { CanvasMenuActions } from "./canvasMenu";
import { canvasMenuEntries, pickCanvasMenu } from "./canvasMenu";
import {
  DimensionLines,
  PlacedArtwork,
  PlacementNotes,
  PlatenLayers,
  Rulers,
  SnapGuides,
} from "./canvasLayers";
import { useCanvasViewport } from "./useCanvasViewport";

type Drag = {
  kind: "move" | "resize" | "rotate" | "pan";
  handle?: Handle;
  pointerId: number;
  start: Placement | null;
  sizeSet: boolean;
  world: { x: number; y: number };
  screen: { x: number; y: number };
};

const dockDefaultPx = 40;
// Artwork whose background note was closed stays quiet until the application restarts.
const dismissedHints = new Set<string>();

export function PrintCanvas() {
  const platen = useApp(activePlatenOf);
  const art = useApp(selectedArtworkOf);
  const placement = useApp((s) => s.placement);
  const unit = useApp((s) => s.unit);
  const showGrid = useApp((s) => s.showGrid);
  const showSafeArea = useApp((s) => s.showSafeArea);
  const showCenterLines = useApp((s) => s.showCenterLines);
  const snapEnabled = useApp((s) => s.snapEnabled);
  const keepProportions = useApp((s) => s.keepProportions);
  const placementPreset = useApp((s) => s.placementPreset);
  const printMode = useApp((s) => s.printMode);
  const garmentType = useApp((s) => s.jobSettings.garmentType);
  const garmentColor = useApp((s) => s.jobSettings.garmentColor);
  const garmentView = useApp((s) => s.garmentView);
  const setGarmentView = useApp((s) => s.setGarmentView);
  const updatePlacement = useApp((s) => s.updatePlacement);
  const applyPreset = useApp((s) => s.applyPreset);
  const selectArtwork = useApp((s) => s.selectArtwork);
  const removeArtwork = useApp((s) => s.removeArtwork);
  const restorePlacement = useApp((s) => s.restorePlacement);
  const setCleanupOpen = useApp((s) => s.setCleanupOpen);

  const host = useRef<HTMLDivElement>(null);
  const [guides, setGuides] = useState<{ axis: "x" | "y"; mm: number }[]>([]);
  const [frameHidden, setFrameHidden] = useState(false);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const drag = useRef<Drag | null>(null);
  const space = useRef(false);
  const closeMenu = useCallback(() => setMenu(null), []);
  const [dockHeight, setDockHeight] = useState(dockDefaultPx);
  const [, setDismissals] = useState(0);
  const dockObserver = useRef<ResizeObserver | null>(null);
  // Follows the dock's height as it wraps, so the fitted view stays clear of it.
  const dockRef = useCallback((el: HTMLDivElement | null) => {
    dockObserver.current?.disconnect();
    dockObserver.current = null;
    if (!el) return;
    const observer = new ResizeObserver(() => setDockHeight(el.offsetHeight || dockDefaultPx));
    observer.observe(el);
    dockObserver.current = observer;
  }, []);

  useEffect(() => {
    const editable = (t: EventTarget | null) =>
      t instanceof HTMLElement &&
      (t.isContentEditable || ["INPUT", "TEXTAREA", "SELECT", "BUTTON"].includes(t.tagName));
    const down = (e: KeyboardEvent) => {
      if (e.key !== " " || editable(e.target)) return;
      space.current = true;
      if (host.current?.contains(document.activeElement)) e.preventDefault();
    };
    const up = (e: KeyboardEvent) => e.key === " " && (space.current = false);
    window.addEventListener("keydown", down);
    window.addEventListener("keyup", up);
    return () => {
      window.removeEventListener("keydown", down);
      window.removeEventListener("keyup", up);
    };
  }, []);

  const area = platen ? printableArea(platen) : null;
  const slab = platen
    ? { x: -platen.marginLeftMm, y: -platen.marginTopMm, width: platen.widthMm, height: platen.heightMm }
    : null;
  const hasArea = !!area && area.widthMm > 0 && area.heightMm > 0;
  const dtg = printMode === "DTG";
  // The garment mock-up is drawn only in garment printing, around a real printable area.
  const garment = dtg && hasArea ? garmentShape(garmentType, area, garmentView) : null;
  const garmentColour = garmentDrawColour(garmentColor);
  const garmentInk = contrastInk(garmentColour.css) === "dark" ? "#1e2228" : "#e6e9ee";
  const tone = garmentCanvasTone(
    dtg,
    { luminance: drawColourLuminance(garmentColour.css), known: garmentColour.known },
    garment !== null,
  );
  const { size, view, panBy, zoomTo, fit } = useCanvasViewport(
    host,
    platen?.id ?? null,
    slab && hasArea ? { content: contentRect(slab, garment?.bounds ?? null), slab } : null,
    Math.max(dockDefaultPx, dockHeight) + 32,
  );

  if (!platen) {
    return (
      <div ref={host} className="print-canvas" aria-label="Print canvas">
        <p className="print-canvas__empty">No platen selected</p>
      </div>
    );
  }

  const local = (e: React.PointerEvent) => {
    const rect = host.current!.getBoundingClientRect();
    return { x: e.clientX - rect.left, y: e.clientY - rect.top };
  };

  const begin = (e: React.PointerEvent, kind: Drag["kind"], handle?: Handle) => {
    if (!view) return;
    e.stopPropagation();
    host.current?.focus();
    const panning = kind === "pan" || space.current || e.button === 1;
    if (!panning && e.button !== 0) return;
    const screen = local(e);
    (e.currentTarget as Element).setPointerCapture?.(e.pointerId);
    if (!panning) setFrameHidden(false);
    drag.current = {
      kind: panning ? "pan" : kind,
      handle,
      pointerId: e.pointerId,
      start: appStore.getState().placement,
      sizeSet: appStore.getState().placementSizeSet,
      world: toWorld(view, screen.x, screen.y),
      screen,
    };
  };

  const move = (e: React.PointerEvent) => {
    const d = drag.current;
    if (!d || d.pointerId !== e.pointerId || !view || !area) return;
    const screen = local(e);
    if (d.kind === "pan") {
      panBy(screen.x - d.screen.x, screen.y - d.screen.y);
      d.screen = screen;
      return;
    }
    const p = d.start;
    if (!p) return;
    const step = dragStep({ ...d, kind: d.kind, start: p }, toWorld(view, screen.x, screen.y), {
      snap: snapEnabled,
      area,
      keepProportions,
      shift: e.shiftKey,
    });
    if (d.kind === "move") setGuides(step.guides);
    updatePlacement(step.patch);
  };

  const end = (e: React.PointerEvent) => {
    if (drag.current?.pointerId !== e.pointerId) return;
    drag.current = null;
    setGuides([]);
  };

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key === "Escape") {
      const d = drag.current;
      if (d && d.kind !== "pan" && d.start) {
        restorePlacement(d.start, d.sizeSet);
        drag.current = null;
        setGuides([]);
      } else setFrameHidden(true);
      return;
    }
    const step = e.shiftKey ? 10 : 1;
    const delta: Record<string, [number, number]> = {
      ArrowLeft: [-step, 0],
      ArrowRight: [step, 0],
      ArrowUp: [0, -step],
      ArrowDown: [0, step],
    };
    const m = delta[e.key];
    if (!m || !placement) return;
    e.preventDefault();
    setFrameHidden(false);
    updatePlacement({ xMm: placement.xMm + m[0], yMm: placement.yMm + m[1] });
  };

  const menuActions: CanvasMenuActions = {
    updatePlacement,
    applyPreset,
    openCleanup: () => setCleanupOpen(true),
    takeOff: () => selectArtwork(null),
    deleteArtwork: () => art && void removeArtwork(art.id),
  };
  const onMenuPick = (id: string) => {
    if (placement && area) pickCanvasMenu(id, { placement, area, preset: placementPreset }, menuActions);
  };

  const s = view?.scale ?? 0;
  const dims = placement && art ? dimensionLayout(placement, s, unit, !frameHidden) : null;
  const showChips = dims ? chipsShown(dims) : false;
  const hint =
    art && placement && !art.hasAlpha && !dismissedHints.has(art.id) ? backgroundHintDetail(art) : null;

  const out = placement && area ? rectangleBeyond(placement, area) || boundsBeyond(placement, area) : false;

  return (
    <div
      ref={host}
      className={tone ? `print-canvas ${tone}` : "print-canvas"}
      tabIndex={0}
      aria-label="Print canvas"
      data-scale={s}
      onPointerDown={(e) => {
        host.current?.focus();
        if (space.current || e.button === 1) return begin(e, "pan");
        if (e.button === 0) setFrameHidden(true);
      }}
      onPointerMove={move}
      onPointerUp={end}
      onPointerCancel={end}
      onKeyDown={onKeyDown}
      onContextMenu={(e) => {
        e.preventDefault();
        if (placement) setMenu({ x: e.clientX, y: e.clientY });
      }}
    >
      <div className="print-canvas__chip">
        {garment && (
          <span
            className="segmented"
            role="group"
            aria-label="Garment side"
            onPointerDown={(e) => e.stopPropagation()}
          >
            <button
              type="button"
              aria-pressed={garment.view === "front"}
              onClick={() => setGarmentView("front")}
            >
              Front
            </button>
            <button
              type="button"
              aria-pressed={garment.view === "back"}
              disabled={!hasBackView(garmentStyleOf(garmentType))}
              title={
                hasBackView(garmentStyleOf(garmentType))
                  ? undefined
                  : "No back view is drawn for this garment"
              }
              onClick={() => setGarmentView("back")}
            >
              Back
            </button>
          </span>
        )}{" "}
        {platen.name} · {displayNumber(platen.widthMm, unit)} × {displayNumber(platen.heightMm, unit)} {unit}
      </div>
      {view && area && slab && (
        <svg
          className="print-canvas__svg"
          width={size.width}
          height={size.height}
          role="img"
          aria-label="Platen"
        >
          <g transform={`translate(${view.offsetX} ${view.offsetY}) scale(${s})`}>
            <PlatenLayers
              slab={slab}
              area={area}
              scale={s}
              dtg={dtg}
              garment={garment}
              garmentColour={garmentColour}
              garmentInk={garmentInk}
              garmentView={garmentView}
              showGrid={showGrid}
              showSafeArea={showSafeArea}
              showCenterLines={showCenterLines}
            />
            {placement && art ? (
              <PlacedArtwork
                placement={placement}
                art={art}
                scale={s}
                frameHidden={frameHidden}
                out={out}
                keepProportions={keepProportions}
                begin={begin}
              />
            ) : (
              <text
                x={area.widthMm / 2}
                y={area.heightMm / 2}
                fontSize={s > 0 ? 14 / s : 0}
                textAnchor="middle"
                fill="#c9d1db"
              >
                Drop artwork here or import from the library
              </text>
            )}
            <SnapGuides guides={guides} slab={slab} />
          </g>
          {placement && dims?.lines && <DimensionLines placement={placement} view={view} dims={dims} />}
          <Rulers view={view} width={size.width} height={size.height} unit={unit} />
          {placement && (
            <PlacementNotes placement={placement} view={view} unit={unit} out={out} showChips={showChips} />
          )}
        </svg>
      )}
      {hint && art && (
        <div
          className="print-canvas__hint"
          role="note"
          style={{ bottom: Math.max(dockDefaultPx, dockHeight) + 14 }}
          onPointerDown={(e) => e.stopPropagation()}
        >
          <span>
            {backgroundHintLead} {hint}
          </span>
          <button type="button" onClick={() => setCleanupOpen(true)}>
            Remove background…
          </button>
          <button
            type="button"
            aria-label="Hide this note for this image"
            onClick={() => {
              dismissedHints.add(art.id);
              setDismissals((n) => n + 1);
            }}
          >
            ×
          </button>
        </div>
      )}
      <CanvasDock zoomTo={zoomTo} fit={fit} dockRef={dockRef} />
      {menu && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          label="Artwork on the platen"
          entries={canvasMenuEntries(placement, placementPreset)}
          onPick={onMenuPick}
          onClose={closeMenu}
        />
      )}
    </div>
  );
}
