// The print canvas: the active platen at true scale in an SVG, the placed artwork with move, resize
// and rotate handles, edge and centre snapping, grid, safe area, centre lines and rulers; in garment
// printing, the garment mock-up around the platen in the job's garment colour; distance lines with
// value chips, a note for images without transparency, and the tool dock.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import type { MenuEntry } from "../../components/ContextMenu";
import { ContextMenu } from "../../components/ContextMenu";
import type { DimensionLayout, Handle, View } from "../../model/canvasView";
import {
  centreAcross,
  centreOn,
  chipsShown,
  clampZoom,
  contentRect,
  dimensionLayout,
  fitToArea,
  fitView,
  garmentCanvasTone,
  handles,
  quarterTurn,
  rulerPx,
  rulerTicks,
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
import type { PlacementPresetName } from "../../model/placement";
import { boundsBeyond, printableArea, rectangleBeyond, rotatedBounds } from "../../model/placement";
import type { Placement } from "../../model/records";
import { backgroundHintDetail, backgroundHintLead } from "../../model/pureWhite";
import { displayNumber } from "../../model/units";
import { appStore, useApp } from "../../store/appStore";
import { assetUrl } from "../../store/platform";
import { activePlatenOf, selectedArtworkOf } from "../artwork";
import { CanvasDock } from "./CanvasDock";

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
/** The picture drawn in the placed box: the artwork's preview, else its thumbnail. */
const artPicture = (a: { previewPath?: string | null; thumbPath?: string | null }) =>
  a.previewPath || a.thumbPath || null;
// The menu's words for each preset; a custom placement resets to centre chest.
const resetNames: Record<PlacementPresetName, string> = {
  CENTER_CHEST: "centre chest",
  LEFT_CHEST: "left chest",
  RIGHT_CHEST: "right chest",
  FULL_FRONT: "full front",
  FULL_BACK: "full back",
  SLEEVE: "sleeve",
  POCKET: "pocket",
  CUSTOM: "centre chest",
};
const handleCursor: Record<Handle, string> = {
  nw: "nwse-resize",
  se: "nwse-resize",
  ne: "nesw-resize",
  sw: "nesw-resize",
  n: "ns-resize",
  s: "ns-resize",
  e: "ew-resize",
  w: "ew-resize",
};

export function PrintCanvas() {
  const platen = useApp(activePlatenOf);
  const art = useApp(selectedArtworkOf);
  const placement = useApp((s) => s.placement);
  const unit = useApp((s) => s.unit);
  const zoom = useApp((s) => s.zoom);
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
  const setZoom = useApp((s) => s.setZoom);
  const applyPreset = useApp((s) => s.applyPreset);
  const selectArtwork = useApp((s) => s.selectArtwork);
  const removeArtwork = useApp((s) => s.removeArtwork);
  const restorePlacement = useApp((s) => s.restorePlacement);
  const setCleanupOpen = useApp((s) => (s as { setCleanupOpen?: (open: boolean) => void }).setCleanupOpen);

  const host = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState({ width: 0, height: 0 });
  const [pan, setPan] = useState({ x: 0, y: 0 });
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

  useLayoutEffect(() => {
    const el = host.current;
    if (!el) return;
    const observer = new ResizeObserver(() => setSize({ width: el.clientWidth, height: el.clientHeight }));
    observer.observe(el);
    setSize({ width: el.clientWidth, height: el.clientHeight });
    return () => observer.disconnect();
  }, []);

  // Pan and zoom start afresh on every platen.
  useEffect(() => {
    setPan({ x: 0, y: 0 });
    setZoom(1);
  }, [platen?.id, setZoom]);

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
  const view: View | null =
    slab && hasArea
      ? fitView(
          contentRect(slab, garment?.bounds ?? null),
          slab,
          size,
          Math.max(dockDefaultPx, dockHeight) + 32,
          zoom,
          pan,
        )
      : null;

  // Wheel zoom at the pointer (with Cmd or Ctrl) and wheel pan; the listener must not be passive.
  useEffect(() => {
    const el = host.current;
    if (!el || !view) return;
    const wheel = (e: WheelEvent) => {
      e.preventDefault();
      if (e.ctrlKey || e.metaKey) {
        const rect = el.getBoundingClientRect();
        const sx = e.clientX - rect.left;
        const sy = e.clientY - rect.top;
        const next = clampZoom(zoom * Math.exp(-e.deltaY * 0.0045));
        const w = toWorld(view, sx, sy);
        const k = next / zoom;
        setPan((p) => ({
          x: p.x + (sx - (w.x * view.scale * k + view.offsetX)),
          y: p.y + (sy - (w.y * view.scale * k + view.offsetY)),
        }));
        setZoom(next);
      } else if (e.shiftKey && e.deltaX === 0) setPan((p) => ({ x: p.x - e.deltaY, y: p.y }));
      else setPan((p) => ({ x: p.x - e.deltaX, y: p.y - e.deltaY }));
    };
    el.addEventListener("wheel", wheel, { passive: false });
    return () => el.removeEventListener("wheel", wheel);
  }, [view, zoom, setZoom]);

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
      setPan((p) => ({ x: p.x + screen.x - d.screen.x, y: p.y + screen.y - d.screen.y }));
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

  const menuEntries = (): MenuEntry[] => {
    const why = !placement ? "Nothing is on the platen." : null;
    const presetName = resetNames[placementPreset];
    return [
      { id: "across", label: "Centre across the platen", disabledReason: why },
      { id: "on", label: "Centre on the platen", disabledReason: why },
      { id: "fit", label: "Fit to the printable area", disabledReason: why },
      { id: "s1", separator: true },
      { id: "right", label: "Rotate 90° right", disabledReason: why },
      { id: "left", label: "Rotate 90° left", disabledReason: why },
      { id: "mirror", label: "Mirror", disabledReason: why, checked: placement?.mirrored ?? false },
      { id: "s2", separator: true },
      { id: "reset", label: `Reset to ${presetName}`, disabledReason: why },
      { id: "s3", separator: true },
      { id: "cleanup", label: "Remove background…", disabledReason: why },
      { id: "s4", separator: true },
      { id: "off", label: "Take off the platen", disabledReason: why },
      { id: "delete", label: "Delete from library", disabledReason: why, danger: true },
    ];
  };
  const onMenuPick = (id: string) => {
    if (!placement || !area) return;
    const set = (p: Placement | null) => p && updatePlacement(p);
    if (id === "across") set(centreAcross(placement, area));
    else if (id === "on") set(centreOn(placement, area));
    else if (id === "fit") set(fitToArea(placement, area));
    else if (id === "right" || id === "left")
      updatePlacement({ rotationDeg: quarterTurn(placement.rotationDeg, id === "right" ? 1 : -1) });
    else if (id === "mirror") updatePlacement({ mirrored: !placement.mirrored });
    else if (id === "reset") applyPreset(placementPreset === "CUSTOM" ? "CENTER_CHEST" : placementPreset);
    else if (id === "cleanup") setCleanupOpen?.(true);
    else if (id === "off") selectArtwork(null);
    else if (id === "delete" && art) void removeArtwork(art.id);
  };

  const s = view?.scale ?? 0;
  const px = (mm: number) => (s > 0 ? mm / s : 0);
  const dims = placement && art ? dimensionLayout(placement, s, unit, !frameHidden) : null;
  const showChips = dims ? chipsShown(dims) : false;
  const angle = placement ? Math.round(placement.rotationDeg * 10) / 10 : 0;
  const hint =
    art && placement && !art.hasAlpha && !dismissedHints.has(art.id) ? backgroundHintDetail(art) : null;

  // Zooms about the area's centre: the pan grows with the zoom so the centre's world point stays put.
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
            <rect
              className="platen-slab"
              x={slab.x}
              y={slab.y}
              width={slab.width}
              height={slab.height}
              rx={4}
              fill="#3a3f47"
            />
            {dtg &&
              garmentColour.known &&
              (garment ? (
                <path
                  className="garment-fill"
                  d={garment.outline}
                  fill={garmentColour.css}
                  pointerEvents="none"
                />
              ) : (
                <rect
                  className="garment-fill"
                  x={slab.x}
                  y={slab.y}
                  width={slab.width}
                  height={slab.height}
                  rx={4}
                  fill={garmentColour.css}
                  pointerEvents="none"
                />
              ))}
            {showGrid && <Grid area={area} />}
            <rect
              className="printable-area"
              data-testid="printable-area"
              x={0}
              y={0}
              width={area.widthMm}
              height={area.heightMm}
              fill="none"
              stroke="#9aa4b2"
              vectorEffect="non-scaling-stroke"
            />
            {showSafeArea && area.widthMm > 10 && area.heightMm > 10 && (
              <rect
                x={5}
                y={5}
                width={area.widthMm - 10}
                height={area.heightMm - 10}
                fill="none"
                stroke="#6fb3ff"
                strokeDasharray="4 4"
                vectorEffect="non-scaling-stroke"
              />
            )}
            {showCenterLines && (
              <g stroke="#6fb3ff" strokeOpacity={0.6} vectorEffect="non-scaling-stroke">
                <line
                  x1={area.widthMm / 2}
                  y1={0}
                  x2={area.widthMm / 2}
                  y2={area.heightMm}
                  vectorEffect="non-scaling-stroke"
                />
                <line
                  x1={0}
                  y1={area.heightMm / 2}
                  x2={area.widthMm}
                  y2={area.heightMm / 2}
                  vectorEffect="non-scaling-stroke"
                />
              </g>
            )}
            {garment && (
              <g
                className="garment-outline"
                data-testid="garment-outline"
                fill="none"
                stroke={garmentColour.known ? garmentInk : "#c9d1db"}
                pointerEvents="none"
              >
                <path d={garment.outline} vectorEffect="non-scaling-stroke" />
                <path d={garment.detail} strokeOpacity={0.6} vectorEffect="non-scaling-stroke" />
              </g>
            )}
            {dtg && (
              <g className="collar-marker" pointerEvents="none">
                <line
                  x1={slab.x - px(10)}
                  y1={0}
                  x2={0}
                  y2={0}
                  stroke="#f0b429"
                  strokeDasharray="3 3"
                  vectorEffect="non-scaling-stroke"
                />
                <text
                  x={slab.x - px(12)}
                  y={px(4)}
                  fontSize={px(11)}
                  textAnchor="end"
                  fill="#f0b429"
                  data-testid="collar-label"
                >
                  {(garment?.view ?? garmentView) === "back" ? "back collar" : "collar"}
                </text>
              </g>
            )}
            {placement && art ? (
              <g
                transform={`rotate(${placement.rotationDeg} ${placement.xMm + placement.widthMm / 2} ${placement.yMm + placement.heightMm / 2})`}
              >
                <g
                  className="placed-artwork"
                  data-testid="placed-artwork"
                  onPointerDown={(e) => begin(e, "move")}
                  style={{ cursor: "move" }}
                >
                  {artPicture(art) ? (
                    <image
                      href={assetUrl(artPicture(art)!)}
                      x={placement.xMm}
                      y={placement.yMm}
                      width={placement.widthMm}
                      height={placement.heightMm}
                      preserveAspectRatio="none"
                      transform={
                        placement.mirrored
                          ? `translate(${2 * placement.xMm + placement.widthMm} 0) scale(-1 1)`
                          : undefined
                      }
                    />
                  ) : (
                    <>
                      <rect
                        x={placement.xMm}
                        y={placement.yMm}
                        width={placement.widthMm}
                        height={placement.heightMm}
                        fill="#d9dee5"
                        fillOpacity={0.85}
                      />
                      <text
                        x={placement.xMm + placement.widthMm / 2}
                        y={placement.yMm + placement.heightMm / 2}
                        fontSize={px(12)}
                        textAnchor="middle"
                        transform={
                          placement.mirrored
                            ? `translate(${2 * placement.xMm + placement.widthMm} 0) scale(-1 1)`
                            : undefined
                        }
                      >
                        {art.fileName}
                      </text>
                    </>
                  )}
                </g>
                {!frameHidden && (
                  <g className={`selection-frame ${out ? "is-out" : ""}`}>
                    <rect
                      x={placement.xMm - px(3.5)}
                      y={placement.yMm - px(3.5)}
                      width={placement.widthMm + px(7)}
                      height={placement.heightMm + px(7)}
                      fill="none"
                      stroke={out ? "#e5484d" : "#3b82f6"}
                      vectorEffect="non-scaling-stroke"
                      pointerEvents="none"
                    />
                    <line
                      x1={placement.xMm + placement.widthMm / 2}
                      y1={placement.yMm - px(3.5)}
                      x2={placement.xMm + placement.widthMm / 2}
                      y2={placement.yMm - px(26)}
                      stroke="#3b82f6"
                      vectorEffect="non-scaling-stroke"
                    />
                    <circle
                      data-testid="rotate-knob"
                      cx={placement.xMm + placement.widthMm / 2}
                      cy={placement.yMm - px(26)}
                      r={px(10)}
                      fill="transparent"
                      style={{ cursor: "grab" }}
                      onPointerDown={(e) => begin(e, "rotate")}
                    />
                    <circle
                      cx={placement.xMm + placement.widthMm / 2}
                      cy={placement.yMm - px(26)}
                      r={px(4.5)}
                      fill="#3b82f6"
                      pointerEvents="none"
                    />
                    {handles.map((h) => {
                      const hx =
                        placement.xMm + (h.includes("w") ? 0 : h.includes("e") ? 1 : 0.5) * placement.widthMm;
                      const hy =
                        placement.yMm +
                        (h.includes("n") ? 0 : h.includes("s") ? 1 : 0.5) * placement.heightMm;
                      return (
                        <g
                          key={h}
                          data-handle={h}
                          style={{ cursor: handleCursor[h] }}
                          onPointerDown={(e) => begin(e, "resize", h)}
                        >
                          <title>
                            {keepProportions
                              ? "Drag to resize in proportion — hold Shift to stretch freely"
                              : "Drag to resize freely — hold Shift to keep proportions"}
                          </title>
                          <rect
                            x={hx - px(8)}
                            y={hy - px(8)}
                            width={px(16)}
                            height={px(16)}
                            fill="transparent"
                          />
                          <rect
                            x={hx - px(4)}
                            y={hy - px(4)}
                            width={px(8)}
                            height={px(8)}
                            fill="#fff"
                            stroke="#3b82f6"
                            vectorEffect="non-scaling-stroke"
                          />
                        </g>
                      );
                    })}
                  </g>
                )}
              </g>
            ) : (
              <text
                x={area.widthMm / 2}
                y={area.heightMm / 2}
                fontSize={px(14)}
                textAnchor="middle"
                fill="#c9d1db"
              >
                Drop artwork here or import from the library
              </text>
            )}
            {guides.map((g) =>
              g.axis === "x" ? (
                <line
                  key={`x${g.mm}`}
                  className="snap-guide"
                  x1={g.mm}
                  y1={slab.y}
                  x2={g.mm}
                  y2={slab.y + slab.height}
                  stroke="#f0b429"
                  vectorEffect="non-scaling-stroke"
                />
              ) : (
                <line
                  key={`y${g.mm}`}
                  className="snap-guide"
                  x1={slab.x}
                  y1={g.mm}
                  x2={slab.x + slab.width}
                  y2={g.mm}
                  stroke="#f0b429"
                  vectorEffect="non-scaling-stroke"
                />
              ),
            )}
          </g>
          {placement && dims?.lines && <DimensionLines placement={placement} view={view} dims={dims} />}
          <Rulers view={view} width={size.width} height={size.height} unit={unit} />
          {placement && out && (
            <text
              x={view.offsetX + rotatedBounds(placement).minX * s}
              y={view.offsetY + rotatedBounds(placement).minY * s - 34}
              fill="#e5484d"
              fontSize={12}
            >
              Exceeds printable area
            </text>
          )}
          {placement && (
            <text
              className="placement-readout"
              x={view.offsetX + ((rotatedBounds(placement).minX + rotatedBounds(placement).maxX) / 2) * s}
              y={view.offsetY + rotatedBounds(placement).maxY * s + 8 + px(3.5) * s + 12}
              textAnchor="middle"
              fontSize={11}
              fill="#e6e9ee"
            >
              <tspan>
                {displayNumber(placement.widthMm, unit)} × {displayNumber(placement.heightMm, unit)} {unit}
              </tspan>
              {!showChips && (
                <tspan
                  className="placement-readout__position"
                  x={view.offsetX + ((rotatedBounds(placement).minX + rotatedBounds(placement).maxX) / 2) * s}
                  dy={14}
                >
                  X {displayNumber(placement.xMm, unit)} · Y {displayNumber(placement.yMm, unit)}
                  {angle !== 0 ? ` · ∠ ${angle}°` : ""}
                </tspan>
              )}
            </text>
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
          <button type="button" onClick={() => setCleanupOpen?.(true)}>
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
          entries={menuEntries()}
          onPick={onMenuPick}
          onClose={closeMenu}
        />
      )}
    </div>
  );
}

function Grid({ area }: { area: { widthMm: number; heightMm: number } }) {
  const lines = [];
  for (let x = 10; x < area.widthMm; x += 10)
    lines.push(
      <line
        key={`x${x}`}
        x1={x}
        y1={0}
        x2={x}
        y2={area.heightMm}
        strokeOpacity={x % 50 === 0 ? 0.35 : 0.15}
      />,
    );
  for (let y = 10; y < area.heightMm; y += 10)
    lines.push(
      <line
        key={`y${y}`}
        x1={0}
        y1={y}
        x2={area.widthMm}
        y2={y}
        strokeOpacity={y % 50 === 0 ? 0.35 : 0.15}
      />,
    );
  return (
    <g stroke="#fff" vectorEffect="non-scaling-stroke" pointerEvents="none">
      {lines}
    </g>
  );
}

function Rulers({
  view,
  width,
  height,
  unit,
}: {
  view: View;
  width: number;
  height: number;
  unit: "mm" | "cm" | "in";
}) {
  const top = rulerTicks(view.scale, unit, view.offsetX, rulerPx, width);
  const left = rulerTicks(view.scale, unit, view.offsetY, rulerPx, height);
  const far = (p: number, origin: number) => Math.abs(p - origin) > 24;
  return (
    <g className="rulers" fontSize={11} fill="#c9d1db" stroke="#8b95a3" pointerEvents="none">
      <rect x={0} y={0} width={width} height={rulerPx} fill="#1e2228" stroke="none" />
      <rect x={0} y={0} width={rulerPx} height={height} fill="#1e2228" stroke="none" />
      {top.map((t) => (
        <g key={`t${t.px}`}>
          <line x1={t.px} y1={rulerPx} x2={t.px} y2={rulerPx - (t.label ? 9 : 5)} />
          {t.label && far(t.px, view.offsetX) && (
            <text x={t.px + 3} y={11} stroke="none">
              {t.label}
            </text>
          )}
        </g>
      ))}
      {left.map((t) => (
        <g key={`l${t.px}`}>
          <line x1={rulerPx} y1={t.px} x2={rulerPx - (t.label ? 9 : 5)} y2={t.px} />
          {t.label && far(t.px, view.offsetY) && (
            <text x={11} y={t.px - 3} stroke="none" transform={`rotate(-90 11 ${t.px - 3})`}>
              {t.label}
            </text>
          )}
        </g>
      ))}
      <rect x={0} y={0} width={rulerPx} height={rulerPx} fill="#1e2228" stroke="none" />
      <text x={4} y={15} stroke="none">
        {unit}
      </text>
    </g>
  );
}

/** The distance lines from the printable area's left and top edges to the box, with their chips. */
function DimensionLines({
  placement: p,
  view,
  dims,
}: {
  placement: Placement;
  view: View;
  dims: DimensionLayout;
}) {
  const sx = (mm: number) => view.offsetX + mm * view.scale;
  const sy = (mm: number) => view.offsetY + mm * view.scale;
  const left = sx(0);
  const top = sy(0);
  const midY = sy(p.yMm + p.heightMm / 2);
  const quarterX = sx(p.xMm + p.widthMm / 4);
  const boxLeft = sx(p.xMm);
  const boxTop = sy(p.yMm);
  const chip = (testId: string, text: string, width: number, x: number, y: number) => (
    <g className="dimension-chip" data-testid={testId} stroke="none">
      <rect x={x} y={y} width={width} height={20} rx={4} fill="#1e2228" fillOpacity={0.9} />
      <text x={x + width / 2} y={y + 14} textAnchor="middle" fontSize={11} fill="#e6e9ee">
        {text}
      </text>
    </g>
  );
  return (
    <g className="dimension-lines" stroke="#9aa4b2" pointerEvents="none">
      <line x1={left} y1={midY} x2={boxLeft} y2={midY} />
      <line x1={left} y1={midY - 4} x2={left} y2={midY + 4} />
      <line x1={quarterX} y1={top} x2={quarterX} y2={boxTop} />
      <line x1={quarterX - 4} y1={top} x2={quarterX + 4} y2={top} />
      {dims.xChip === "above" &&
        chip("dimension-x", dims.xText, dims.xChipWidth, (left + boxLeft - dims.xChipWidth) / 2, midY - 24)}
      {dims.xChip === "outside-left" &&
        chip("dimension-x", dims.xText, dims.xChipWidth, left - 6 - dims.xChipWidth, midY - 10)}
      {dims.yChip === "left" &&
        chip(
          "dimension-y",
          dims.yText,
          dims.yChipWidth,
          quarterX - 6 - dims.yChipWidth,
          (top + boxTop) / 2 - 10,
        )}
      {dims.yChip === "above" &&
        chip("dimension-y", dims.yText, dims.yChipWidth, quarterX - dims.yChipWidth / 2, top - 24)}
    </g>
  );
}
