// The design canvas's view in numbers: the content box around the platen and garment, the fitted
// box between the head-up display and the view dock, zoom and pan with their limits, the grid's
// spacing, the handle size, where the measurement chip goes and when the view dock moves into the
// toolbar. Positions on screen are stage pixels; positions in the design are millimetres.
import type { Area } from "./operations";

export type Rect = { x: number; y: number; width: number; height: number };
export type Size = { width: number; height: number };

export const zoomMin = 0.25;
export const zoomMax = 8;
export const zoomMenuLevels = [50, 100, 150, 200, 400] as const;

/** The platen or artboard with the garment's outer bounds, grown by 4 % of its larger side. */
export function contentBox(rect: Rect, garment: Rect | null): Rect {
  let minX = rect.x;
  let minY = rect.y;
  let maxX = rect.x + rect.width;
  let maxY = rect.y + rect.height;
  if (garment && garment.width > 0 && garment.height > 0) {
    minX = Math.min(minX, garment.x);
    minY = Math.min(minY, garment.y);
    maxX = Math.max(maxX, garment.x + garment.width);
    maxY = Math.max(maxY, garment.y + garment.height);
  }
  const grow = Math.max(maxX - minX, maxY - minY) * 0.04;
  return { x: minX - grow, y: minY - grow, width: maxX - minX + 2 * grow, height: maxY - minY + 2 * grow };
}

/** The stage's top and bottom reserves; together at most 40 % of its height. */
export function reserves(
  stageHeight: number,
  hudPx: number,
  dockPx: number,
): { top: number; bottom: number } {
  const top = hudPx + 24;
  const bottom = dockPx + 32;
  const limit = stageHeight * 0.4;
  if (top + bottom <= limit) return { top, bottom };
  const k = limit / (top + bottom);
  return { top: top * k, bottom: bottom * k };
}

export type Fitted = { box: Rect; scale: number; content: Rect };

/** The content box scaled to fit the stage's width and the height between the reserves, centred. */
export function fittedBox(stage: Size, content: Rect, hudPx: number, dockPx: number): Fitted | null {
  if (!(stage.width > 0 && stage.height > 0 && content.width > 0 && content.height > 0)) return null;
  const r = reserves(stage.height, hudPx, dockPx);
  const band = stage.height - r.top - r.bottom;
  const scale = Math.min(stage.width / content.width, band / content.height);
  if (!(scale > 0)) return null;
  const width = content.width * scale;
  const height = content.height * scale;
  return {
    box: { x: (stage.width - width) / 2, y: r.top + (band - height) / 2, width, height },
    scale,
    content,
  };
}

export type ViewState = { zoom: number; panX: number; panY: number; grid: boolean };
export const initialView: ViewState = { zoom: 1, panX: 0, panY: 0, grid: false };

export const clampZoom = (z: number): number => Math.min(zoomMax, Math.max(zoomMin, z));

/** Zoom within 0.25..8 and the pan within ± the content's width and height. */
export function clampView(v: ViewState, f: Fitted): ViewState {
  const w = f.content.width;
  const h = f.content.height;
  return {
    ...v,
    zoom: clampZoom(v.zoom),
    panX: Math.min(w, Math.max(-w, v.panX)),
    panY: Math.min(h, Math.max(-h, v.panY)),
  };
}

/** Millimetres to stage pixels: x_screen = x × scale + offsetX. */
export type ScreenTransform = { scale: number; offsetX: number; offsetY: number };

export function screenTransform(f: Fitted, v: ViewState): ScreenTransform {
  const scale = f.scale * v.zoom;
  const cx = f.content.x + f.content.width / 2 + v.panX;
  const cy = f.content.y + f.content.height / 2 + v.panY;
  const sx = f.box.x + f.box.width / 2;
  const sy = f.box.y + f.box.height / 2;
  return { scale, offsetX: sx - cx * scale, offsetY: sy - cy * scale };
}

export const toMm = (t: ScreenTransform, x: number, y: number) => ({
  x: (x - t.offsetX) / t.scale,
  y: (y - t.offsetY) / t.scale,
});

/** Zooms by a factor keeping the design point under (x, y) where it is on screen. */
export function zoomAbout(f: Fitted, v: ViewState, factor: number, x: number, y: number): ViewState {
  const before = screenTransform(f, v);
  const p = toMm(before, x, y);
  const zoom = clampZoom(v.zoom * factor);
  const scale = f.scale * zoom;
  const sx = f.box.x + f.box.width / 2;
  const sy = f.box.y + f.box.height / 2;
  // The centre of view c satisfies x = sx + (p − c) × scale.
  const cx = p.x - (x - sx) / scale;
  const cy = p.y - (y - sy) / scale;
  return clampView(
    {
      ...v,
      zoom,
      panX: cx - (f.content.x + f.content.width / 2),
      panY: cy - (f.content.y + f.content.height / 2),
    },
    f,
  );
}

export const wheelFactor = (deltaY: number): number => Math.exp(-0.0015 * deltaY);

/** The pan after the pointer travelled (dx, dy) pixels: the design follows the pointer. */
export function panBy(f: Fitted, v: ViewState, dx: number, dy: number): ViewState {
  const scale = f.scale * v.zoom;
  return clampView({ ...v, panX: v.panX - dx / scale, panY: v.panY - dy / scale }, f);
}

/** Zoom and pan back to the fitted view; the grid stays as it is. */
export const fitView = (v: ViewState): ViewState => ({ ...initialView, grid: v.grid });

/** The grid's spacing in millimetres at a zoom. */
export const gridSpacingMm = (zoom: number): number => (zoom >= 5 ? 1 : zoom >= 2 ? 5 : 10);

/** The side of a resize handle in millimetres. */
export const handleSizeMm = (area: Area, zoom: number): number =>
  (Math.max(area.widthMm, area.heightMm) * 0.014) / zoom;

/** The view dock goes into the toolbar on a stage narrower than 460 px or lower than 300 px. */
export const dockCompact = (stage: Size): boolean => stage.width < 460 || stage.height < 300;

/** The head-up display's parts that fit a stage this wide. */
export const hudShows = (stageWidth: number) => ({ name: stageWidth >= 540, aid: stageWidth >= 450 });

// ---- measurement chip -----------------------------------------------------------------------

export type Bounds = { minX: number; minY: number; maxX: number; maxY: number };

export const chipText = (widthMm: number, heightMm: number): string =>
  `${widthMm.toFixed(1)} × ${heightMm.toFixed(1)} mm`;

export const chipSizePx = (text: string): Size => ({ width: (text.length + 3) * 12 * 0.62 + 16, height: 22 });

export type ChipSide = "below" | "above" | "right";

const overlaps = (a: Bounds, b: Bounds) =>
  a.minX < b.maxX && b.minX < a.maxX && a.minY < b.maxY && b.minY < a.maxY;

/**
 * Where the chip of a layer goes, in stage pixels: 16 px below its turned bounds, else above, else
 * to the right, the first that covers no other visible layer; below when every place does.
 */
export function chipPlacement(
  layer: Bounds,
  others: readonly Bounds[],
  size: Size,
): { side: ChipSide; x: number; y: number } {
  const cx = (layer.minX + layer.maxX) / 2;
  const cy = (layer.minY + layer.maxY) / 2;
  const places: { side: ChipSide; x: number; y: number }[] = [
    { side: "below", x: cx - size.width / 2, y: layer.maxY + 16 },
    { side: "above", x: cx - size.width / 2, y: layer.minY - 16 - size.height },
    { side: "right", x: layer.maxX + 16, y: cy - size.height / 2 },
  ];
  for (const p of places) {
    const box = { minX: p.x, minY: p.y, maxX: p.x + size.width, maxY: p.y + size.height };
    if (!others.some((o) => overlaps(box, o))) return p;
  }
  return places[0]!;
}
