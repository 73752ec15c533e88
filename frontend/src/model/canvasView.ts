// The print canvas's pure rules: fitting the platen into the viewport, ruler steps and ticks, edge
// and centre snapping, resizing by a handle, rotating, the artwork menu's placement moves, and where
// the distance lines and their chips go, and one step of dragging the artwork.
import type { Area } from "./placement";
import { rotatedBounds } from "./placement";
import type { Placement } from "./records";
import type { Unit } from "./units";
import { displayNumber } from "./units";

export const rulerPx = 22;
export const topReservePx = 70;
export const sidePanelReservePx = 334;
export const fitMarginPx = 20;
export const snapToleranceMm = 2;
export const minBoxSideMm = 2;
export const zoomMin = 0.2;
export const zoomMax = 8;

export type Rect = { x: number; y: number; width: number; height: number };
export type View = { scale: number; offsetX: number; offsetY: number; area: Rect };

/** A garment colour above this relative luminance styles the canvas for a light garment. */
export const lightGarmentLuminance = 0.19;

/**
 * What the view is fitted to: the platen slab, widened to take in the garment mock-up when one is
 * drawn around it, so sleeves and collar stay on screen.
 */
export function contentRect(slab: Rect, mockupBounds: Rect | null): Rect {
  if (!mockupBounds) return slab;
  const x = Math.min(slab.x, mockupBounds.x);
  const y = Math.min(slab.y, mockupBounds.y);
  return {
    x,
    y,
    width: Math.max(slab.x + slab.width, mockupBounds.x + mockupBounds.width) - x,
    height: Math.max(slab.y + slab.height, mockupBounds.y + mockupBounds.height) - y,
  };
}

/**
 * The canvas styling for the garment on the platen: light for a bright known colour; dark for a
 * known colour at or under the threshold, but only when the garment outline is drawn; else none.
 * Only garment (DTG) printing has a garment.
 */
export function garmentCanvasTone(
  dtg: boolean,
  colour: { luminance: number; known: boolean },
  outlineDrawn: boolean,
): "light-garment" | "dark-garment" | null {
  if (!dtg || !colour.known) return null;
  if (colour.luminance > lightGarmentLuminance) return "light-garment";
  return outlineDrawn ? "dark-garment" : null;
}

/**
 * Fits the content (world mm) into the viewport below the rulers and above the dock. When the fitted
 * platen would start under a floating library panel, the usable area starts right of it.
 */
export function fitView(
  content: Rect,
  slab: Rect,
  viewport: { width: number; height: number },
  dockReservePx: number,
  zoom: number,
  pan: { x: number; y: number },
): View | null {
  const bottom = viewport.height - dockReservePx;
  let area: Rect = {
    x: rulerPx,
    y: topReservePx,
    width: viewport.width - rulerPx,
    height: bottom - topReservePx,
  };
  const fitted = (a: Rect) =>
    a.width - 2 * fitMarginPx > 0 && a.height - 2 * fitMarginPx > 0 && content.width > 0 && content.height > 0
      ? Math.min((a.width - 2 * fitMarginPx) / content.width, (a.height - 2 * fitMarginPx) / content.height)
      : 0;
  const place = (a: Rect, scale: number) => ({
    offsetX: a.x + a.width / 2 - (content.x + content.width / 2) * scale + pan.x,
    offsetY: a.y + a.height / 2 - (content.y + content.height / 2) * scale + pan.y,
  });
  const first = fitted(area);
  if (first > 0 && place(area, first).offsetX - pan.x + slab.x * first < sidePanelReservePx)
    area = { ...area, x: sidePanelReservePx, width: viewport.width - sidePanelReservePx };
  const base = fitted(area);
  if (!(viewport.width > 0) || !(base > 0)) return null;
  const scale = base * zoom;
  return { scale, ...place(area, scale), area };
}

export const toScreen = (v: View, x: number, y: number) => ({
  x: x * v.scale + v.offsetX,
  y: y * v.scale + v.offsetY,
});
export const toWorld = (v: View, x: number, y: number) =>
  v.scale === 0 ? { x: 0, y: 0 } : { x: (x - v.offsetX) / v.scale, y: (y - v.offsetY) / v.scale };

export const clampZoom = (z: number) => Math.min(zoomMax, Math.max(zoomMin, z));

export type Pan = { x: number; y: number };

/**
 * The pan that keeps the world point under screen point (x, y) in place when the zoom is multiplied
 * by k. The view scales about the centre of its area, so the pan scales with it, less the pointer's
 * distance from that centre.
 */
export function panZoomedAt(view: View, pan: Pan, k: number, x: number, y: number): Pan {
  const cx = view.area.x + view.area.width / 2;
  const cy = view.area.y + view.area.height / 2;
  return { x: pan.x * k + (x - cx) * (1 - k), y: pan.y * k + (y - cy) * (1 - k) };
}

/** A wheel turn over the canvas at a point of it; `zoomKey` is Cmd or Ctrl held. */
export type WheelTurn = {
  deltaX: number;
  deltaY: number;
  zoomKey: boolean;
  shiftKey: boolean;
  x: number;
  y: number;
};

/**
 * What a wheel turn does: with Cmd or Ctrl it zooms about the pointer, otherwise it pans (with Shift
 * a vertical wheel pans sideways).
 */
export function wheelStep(turn: WheelTurn, view: View, zoom: number, pan: Pan): { zoom: number; pan: Pan } {
  if (turn.zoomKey) {
    const next = clampZoom(zoom * Math.exp(-turn.deltaY * 0.0045));
    return { zoom: next, pan: panZoomedAt(view, pan, next / zoom, turn.x, turn.y) };
  }
  if (turn.shiftKey && turn.deltaX === 0) return { zoom, pan: { x: pan.x - turn.deltaY, y: pan.y } };
  return { zoom, pan: { x: pan.x - turn.deltaX, y: pan.y - turn.deltaY } };
}

const mmPerUnit: Record<Unit, number> = { mm: 1, cm: 10, in: 25.4 };
const majorCandidates: Record<Unit, number[]> = {
  mm: [1, 2, 5, 10, 20, 50, 100, 200, 500],
  cm: [0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 50],
  in: [0.125, 0.25, 0.5, 1, 2, 4, 8, 20],
};

/** The labelled (major) and small (minor) ruler steps in the unit, for this scale (px per mm). */
export function rulerSteps(scale: number, unit: Unit): { major: number; minor: number } {
  const pxPerUnit = scale * mmPerUnit[unit];
  const list = majorCandidates[unit];
  const major = list.find((c) => c * pxPerUnit >= 56) ?? list[list.length - 1]!;
  let minor = major / (unit === "in" ? 4 : 5);
  if (minor * pxPerUnit < 5) minor = major / 2;
  if (minor * pxPerUnit < 5) minor = major;
  return { major, minor };
}

export type Tick = { px: number; label: string | null };
const maxTicks = 4000;

/** Format a ruler value with at most four decimals and no trailing zeros. */
export const rulerLabel = (value: number): string => String(Number(value.toFixed(4)) || 0);

/**
 * Ticks for one ruler. `originPx` is the screen position of world 0; `startPx`..`endPx` the visible
 * span. Too many ticks (extreme zoom-out) draw none rather than freeze the window.
 */
export function rulerTicks(
  scale: number,
  unit: Unit,
  originPx: number,
  startPx: number,
  endPx: number,
): Tick[] {
  if (!(scale > 0)) return [];
  const { major, minor } = rulerSteps(scale, unit);
  const pxPerUnit = scale * mmPerUnit[unit];
  const start = (startPx - originPx) / pxPerUnit;
  const end = (endPx - originPx) / pxPerUnit;
  const first = Math.ceil(start / minor - 1e-9);
  const last = Math.floor(end / minor + 1e-9);
  if (last - first + 1 > maxTicks) return [];
  const every = Math.round(major / minor);
  const ticks: Tick[] = [];
  for (let i = first; i <= last; i++) {
    const value = i * minor;
    ticks.push({
      px: Math.round(originPx + value * pxPerUnit) + 0.5,
      label: i % every === 0 ? rulerLabel(value) : null,
    });
  }
  return ticks;
}

/**
 * Snaps one axis of a dragged box to the area's start, far edge or centre when within 2 mm. On
 * equal distance the later candidate wins (far edge over start, centre over far edge).
 */
export function snapAxis(pos: number, size: number, extent: number): { pos: number; guide: number | null } {
  const candidates = [
    { pos: 0, guide: 0 },
    { pos: extent - size, guide: extent },
    { pos: (extent - size) / 2, guide: extent / 2 },
  ];
  let best: { pos: number; guide: number } | null = null;
  let bestDistance = Infinity;
  for (const c of candidates) {
    const d = Math.abs(c.pos - pos);
    if (d <= snapToleranceMm && d <= bestDistance) {
      best = c;
      bestDistance = d;
    }
  }
  return best ?? { pos, guide: null };
}

export type Handle = "nw" | "n" | "ne" | "e" | "se" | "s" | "sw" | "w";
export const handles: readonly Handle[] = ["nw", "n", "ne", "e", "se", "s", "sw", "w"];

/** Where a handle sits in the box's own frame, from the centre, in halves of width and height. */
const handleSide = (h: Handle) => ({
  sx: h.includes("w") ? -1 : h.includes("e") ? 1 : 0,
  sy: h.includes("n") ? -1 : h.includes("s") ? 1 : 0,
});

const rotate = (x: number, y: number, deg: number) => {
  const t = (deg * Math.PI) / 180;
  return { x: x * Math.cos(t) - y * Math.sin(t), y: x * Math.sin(t) + y * Math.cos(t) };
};

/**
 * Resizes by a handle: the opposite point stays put in the world, the dragged sides follow the
 * pointer (taken into the box's unrotated frame), each side at least 2 mm. `proportional` scales
 * both sides by one ratio: the larger of the two for a corner, the handle's own axis for an edge.
 */
export function resizeByHandle(
  start: Placement,
  handle: Handle,
  pointer: { x: number; y: number },
  proportional: boolean,
): Placement {
  const { sx, sy } = handleSide(handle);
  const cx = start.xMm + start.widthMm / 2;
  const cy = start.yMm + start.heightMm / 2;
  // The fixed point in the box's frame (from its centre) and in the world.
  const fixedLocal = { x: (-sx * start.widthMm) / 2, y: (-sy * start.heightMm) / 2 };
  const fixedOffset = rotate(fixedLocal.x, fixedLocal.y, start.rotationDeg);
  const fixed = { x: cx + fixedOffset.x, y: cy + fixedOffset.y };
  const local = rotate(pointer.x - fixed.x, pointer.y - fixed.y, -start.rotationDeg);
  let width = sx === 0 ? start.widthMm : Math.max(minBoxSideMm, local.x * sx);
  let height = sy === 0 ? start.heightMm : Math.max(minBoxSideMm, local.y * sy);
  if (proportional) {
    const rx = width / start.widthMm;
    const ry = height / start.heightMm;
    const ratio = sx !== 0 && sy !== 0 ? Math.max(rx, ry) : sx !== 0 ? rx : ry;
    width = Math.max(minBoxSideMm, start.widthMm * ratio);
    height = Math.max(minBoxSideMm, start.heightMm * ratio);
  }
  // The new centre lies half the new box away from the fixed point, along the handle's direction.
  const half = rotate((sx === 0 ? 0 : sx * width) / 2, (sy === 0 ? 0 : sy * height) / 2, start.rotationDeg);
  const along = sx === 0 && sy === 0 ? { x: cx, y: cy } : { x: fixed.x + half.x, y: fixed.y + half.y };
  // An edge handle keeps the fixed edge's midpoint; the centre moves only along the handle's axis.
  const ncx = along.x;
  const ncy = along.y;
  return { ...start, xMm: ncx - width / 2, yMm: ncy - height / 2, widthMm: width, heightMm: height };
}

/** The angle from the box centre to the pointer plus 90°, in 0..360, snapped to 15° when asked. */
export function rotationFromPointer(
  center: { x: number; y: number },
  pointer: { x: number; y: number },
  snap: boolean,
): number {
  let deg = (Math.atan2(pointer.y - center.y, pointer.x - center.x) * 180) / Math.PI + 90;
  if (snap) deg = Math.round(deg / 15) * 15;
  deg = ((deg % 360) + 360) % 360;
  return deg === 360 ? 0 : deg;
}

/** Adds a quarter turn and brings the angle into (−180°, 180°]. */
export function quarterTurn(deg: number, direction: 1 | -1): number {
  let next = (deg + 90 * direction) % 360;
  if (next <= -180) next += 360;
  if (next > 180) next -= 360;
  return next === 0 ? 0 : next;
}

export const centreAcross = (p: Placement, area: Area): Placement => ({
  ...p,
  xMm: (area.widthMm - p.widthMm) / 2,
});
export const centreOn = (p: Placement, area: Area): Placement => ({
  ...centreAcross(p, area),
  yMm: (area.heightMm - p.heightMm) / 2,
});

/** Scales the box so its turned bounds fill the printable area, then centres it; null when it cannot. */
export function fitToArea(p: Placement, area: Area): Placement | null {
  const b = rotatedBounds(p);
  const bw = b.maxX - b.minX;
  const bh = b.maxY - b.minY;
  if (!(bw > 0) || !(bh > 0) || !(area.widthMm > 0) || !(area.heightMm > 0)) return null;
  const k = Math.min(area.widthMm / bw, area.heightMm / bh);
  return centreOn({ ...p, widthMm: p.widthMm * k, heightMm: p.heightMm * k }, area);
}

/** The frame's offset outside the box, in screen pixels; dimension lines need more room than this. */
export const frameOffsetPx = 3.5;

export type DimensionLayout = {
  /** Whether the two dimension lines are drawn at all. */
  lines: boolean;
  /** Where the X chip sits: above the middle of its line, or outside the area left of its edge. */
  xChip: "above" | "outside-left" | null;
  /** Where the Y chip sits: left of its line at mid height, or above the area's top edge. */
  yChip: "left" | "above" | null;
  xText: string;
  yText: string;
  /** Chip widths in screen pixels (20 px high). */
  xChipWidth: number;
  yChipWidth: number;
};

/** A chip's width for its text: 11 px type at 0.62 em per character, 10 px of padding. */
export const chipWidthPx = (text: string): number => text.length * 11 * 0.62 + 10;

/**
 * Where the distance lines from the printable area's left and top edges and their value chips go.
 * The lines need the selected box unturned and clear of both edges by more than the frame's offset;
 * each chip sits in its line's gap when it fits there, else outside; when neither fits, neither shows.
 */
export function dimensionLayout(p: Placement, scale: number, unit: Unit, selected: boolean): DimensionLayout {
  const xText = `${displayNumber(p.xMm, unit)} ${unit}`;
  const yText = `${displayNumber(p.yMm, unit)} ${unit}`;
  const xChipWidth = chipWidthPx(xText);
  const yChipWidth = chipWidthPx(yText);
  const none = { lines: false, xChip: null, yChip: null, xText, yText, xChipWidth, yChipWidth } as const;
  const upright = Math.round(p.rotationDeg * 10) / 10 === 0;
  const xPx = p.xMm * scale;
  const yPx = p.yMm * scale;
  if (!selected || !upright || !(xPx > frameOffsetPx) || !(yPx > frameOffsetPx)) return none;
  const xFits = xPx - 5 >= xChipWidth + 16;
  const yFits = yPx - 5 >= 36;
  if (!xFits && !yFits) return { ...none, lines: true };
  return {
    ...none,
    lines: true,
    xChip: xFits ? "above" : "outside-left",
    yChip: yFits ? "left" : "above",
  };
}

/** Whether the dimension chips show; the readout adds the position line when they do not. */
export const chipsShown = (d: DimensionLayout): boolean => d.xChip !== null;

export type DragKind = "move" | "resize" | "rotate";
export type Guide = { axis: "x" | "y"; mm: number };

/**
 * One pointer step of dragging the placed artwork: from the placement at the drag's start, the world
 * point where the drag began and the one the pointer is at now, the change to the placement and the
 * snap guides to draw. Shift frees the proportions of a resize, or snaps a rotation to steps.
 */
export function dragStep(
  drag: { kind: DragKind; handle?: Handle; start: Placement; world: { x: number; y: number } },
  at: { x: number; y: number },
  o: { snap: boolean; area: Area; keepProportions: boolean; shift: boolean },
): { patch: Partial<Placement>; guides: Guide[] } {
  const p = drag.start;
  if (drag.kind === "move") {
    let x = p.xMm + at.x - drag.world.x;
    let y = p.yMm + at.y - drag.world.y;
    const guides: Guide[] = [];
    if (o.snap) {
      const sx = snapAxis(x, p.widthMm, o.area.widthMm);
      const sy = snapAxis(y, p.heightMm, o.area.heightMm);
      x = sx.pos;
      y = sy.pos;
      if (sx.guide !== null) guides.push({ axis: "x", mm: sx.guide });
      if (sy.guide !== null) guides.push({ axis: "y", mm: sy.guide });
    }
    return { patch: { xMm: x, yMm: y }, guides };
  }
  if (drag.kind === "resize" && drag.handle) {
    const r = resizeByHandle(p, drag.handle, at, o.keepProportions !== o.shift);
    return { patch: { xMm: r.xMm, yMm: r.yMm, widthMm: r.widthMm, heightMm: r.heightMm }, guides: [] };
  }
  if (drag.kind === "rotate") {
    const centre = { x: p.xMm + p.widthMm / 2, y: p.yMm + p.heightMm / 2 };
    return { patch: { rotationDeg: rotationFromPointer(centre, at, o.shift) }, guides: [] };
  }
  return { patch: {}, guides: [] };
}
