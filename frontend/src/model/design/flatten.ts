// Flattening a design into one picture of the printable area: the limits a flatten must keep, the
// highest resolution that keeps them, the plan that decides layer by layer what is drawn and says
// what will not print, the operator's messages, and the resolution "Use this design" chooses from
// the design's contents. Drawing the plan is the renderer's (features/design/flattenRender.ts).
import { rotatedBounds } from "../placement";
import type { Adjustments, BlendMode, DesignDoc, Layer, PathLayer, TextStyle } from "./document";
import { effectiveState, groupsOf, maxPathDataChars, pathProblem, textStyleOf } from "./document";
import type { Area, Overhang } from "./operations";
import { overhangOfBounds, overhangPhrase } from "./operations";
import { readPathDataBounds } from "./paths";
import type { PathDataBounds } from "./paths";

export const minFlattenDpi = 72;
export const maxFlattenDpi = 2400;
export const maxSidePx = 16384;
export const maxTotalPx = 120_000_000;
export const maxPngBytes = 128 * 1024 * 1024;

/** Pixels of a length at a resolution. */
export const pxOf = (mm: number, dpi: number): number => Math.round((mm / 25.4) * dpi);
/** The canvas's side: at least 1 px. */
const sidePx = (mm: number, dpi: number) => Math.max(1, pxOf(mm, dpi));

const fits = (area: Area, dpi: number) => {
  const w = sidePx(area.widthMm, dpi);
  const h = sidePx(area.heightMm, dpi);
  return w <= maxSidePx && h <= maxSidePx && w * h <= maxTotalPx;
};

/** The highest whole resolution from 72 to 2400 dpi at which the area stays within the limits, or null. */
export function largestFlattenDpi(area: Area): number | null {
  const longer = Math.max(area.widthMm, area.heightMm);
  let dpi = Math.floor(
    Math.min(
      maxFlattenDpi,
      (maxSidePx * 25.4) / longer,
      Math.sqrt((maxTotalPx * 25.4 * 25.4) / (area.widthMm * area.heightMm)),
    ),
  );
  if (!Number.isFinite(dpi)) return null;
  while (dpi >= minFlattenDpi && !fits(area, dpi)) dpi--;
  if (dpi < minFlattenDpi) return null;
  while (dpi + 1 <= maxFlattenDpi && fits(area, dpi + 1)) dpi++;
  return dpi;
}

/** Why the area cannot be flattened at `dpi`, or null when it can. */
export function flattenCheck(area: Area, dpi: number): string | null {
  if (!(typeof dpi === "number" && Number.isFinite(dpi) && dpi > 0))
    return `Flatten DPI must be a positive number (got ${dpi}).`;
  if (dpi < minFlattenDpi || dpi > maxFlattenDpi)
    return `Flatten DPI must be between ${minFlattenDpi} and ${maxFlattenDpi} (got ${dpi}).`;
  for (const [side, value] of [
    ["width", area.widthMm],
    ["height", area.heightMm],
  ] as const)
    if (!(Number.isFinite(value) && value > 0))
      return `The printable area's ${side} must be a positive number of millimetres (got ${value}).`;
  const w = sidePx(area.widthMm, dpi);
  const h = sidePx(area.heightMm, dpi);
  const s = `Flattening ${area.widthMm} × ${area.heightMm} mm at ${dpi} dpi needs ${w} × ${h} px`;
  const best = largestFlattenDpi(area);
  const advice =
    best === null
      ? `No DPI from ${minFlattenDpi} up will fit this printable area — it is too large to flatten in one raster.`
      : `Flatten at ${best} dpi or lower.`;
  if (w > maxSidePx || h > maxSidePx)
    return `${s}, past the ${maxSidePx} px per-side canvas limit. ${advice}`;
  if (w * h > maxTotalPx)
    return `${s} — ${w * h} pixels, past the ${maxTotalPx} pixel import limit. ${advice}`;
  return null;
}

// ---- the plan -------------------------------------------------------------------------------

export type PixelRect = {
  x: number;
  y: number;
  w: number;
  h: number;
  rotationDeg: number;
  mirrored: boolean;
};
export type MaskClip = { mode: "ellipse" | "rounded-rect"; inset: number };
export type BoxMm = { widthMm: number; heightMm: number };

type OpCommon = {
  objectId: string;
  label: string;
  rect: PixelRect;
  opacity: number;
  blendMode: BlendMode;
  filter?: string;
  maskClip?: MaskClip;
};
export type ImageOp = OpCommon & { kind: "image"; artworkId: string };
export type PathOp = OpCommon & {
  kind: "path";
  pathData: string;
  sourceWidthMm: number;
  sourceHeightMm: number;
  boxMm: BoxMm;
  fillHex: string | null;
  fillRule: "nonzero" | "evenodd";
  /** The width already scaled with the box. */
  stroke: { colorHex: string; widthMm: number } | null;
};
export type TextOp = OpCommon & {
  kind: "text";
  text: string;
  style: TextStyle;
  boxMm: BoxMm;
  originMm: { x: number; y: number };
};
export type FlattenOp = ImageOp | PathOp | TextOp;

export type ClipReport = { objectId: string; label: string; overhang: Overhang; message: string };

export type FlattenPlan = {
  widthPx: number;
  heightPx: number;
  dpi: number;
  background: "transparent";
  ops: FlattenOp[];
  /** "{label}: skipped — {reason}" for each layer that will not print. */
  skipped: string[];
  clipped: ClipReport[];
};

const untitled = { image: "Untitled image", text: "Untitled text", path: "Untitled path" } as const;
export const layerLabel = (layer: Layer): string =>
  layer.name.trim() === "" ? untitled[layer.kind] : layer.name;

/** "brightness(…%) contrast(…%) saturate(…%)", each 0..2 written as a percentage of 100. */
export function filterText(a: Adjustments): string {
  const pct = (v: number) => Math.round((Math.min(2, Math.max(0, v)) / 2) * 200);
  return `brightness(${pct(a.brightness)}%) contrast(${pct(a.contrast)}%) saturate(${pct(a.saturation)}%)`;
}

export const neutralFilter = "brightness(100%) contrast(100%) saturate(100%)";

/** A report of a box's overhang, or null when it stays inside. */
export function clipReport(
  layer: { id: string; label: string },
  bounds: { minX: number; minY: number; maxX: number; maxY: number },
  area: Area,
): ClipReport | null {
  const overhang = overhangOfBounds(bounds, area);
  const parts = overhangPhrase(overhang);
  if (parts === null) return null;
  return {
    objectId: layer.id,
    label: layer.label,
    overhang,
    message: `${layer.label}: ${parts} of the printable area. That part is cut off by the flatten and will not print.`,
  };
}

/** Where a point of a box-local frame (origin at the box's top left, millimetres) lands on the area. */
export function placedPoint(
  p: { xMm: number; yMm: number; widthMm: number; heightMm: number; rotationDeg: number; mirrored: boolean },
  x: number,
  y: number,
) {
  let lx = x - p.widthMm / 2;
  const ly = y - p.heightMm / 2;
  if (p.mirrored) lx = -lx;
  const t = (p.rotationDeg * Math.PI) / 180;
  const cos = Math.cos(t);
  const sin = Math.sin(t);
  return {
    x: p.xMm + p.widthMm / 2 + lx * cos - ly * sin,
    y: p.yMm + p.heightMm / 2 + lx * sin + ly * cos,
  };
}

/** The box of points placed like the layer, widened by `pad` on every side; null for no points. */
export function placedBounds(p: Layer["placement"], points: readonly { x: number; y: number }[], pad = 0) {
  if (points.length === 0) return null;
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const q of points) {
    const r = placedPoint(p, q.x, q.y);
    minX = Math.min(minX, r.x);
    minY = Math.min(minY, r.y);
    maxX = Math.max(maxX, r.x);
    maxY = Math.max(maxY, r.y);
  }
  return { minX: minX - pad, minY: minY - pad, maxX: maxX + pad, maxY: maxY + pad };
}

/** The stroke's scale with the box: the square root of the box's area scale over the path's source. */
const strokeScale = (l: PathLayer) =>
  Math.sqrt(Math.abs((l.placement.widthMm / l.sourceWidthMm) * (l.placement.heightMm / l.sourceHeightMm)));

/** The outline of a path placed on the area, widened by half its (scaled) stroke. */
function pathOutlineBounds(l: PathLayer, reading: PathDataBounds) {
  const b = reading.bounds;
  if (!b) return null;
  const sx = l.placement.widthMm / l.sourceWidthMm;
  const sy = l.placement.heightMm / l.sourceHeightMm;
  const corners = [
    { x: b.minX * sx, y: b.minY * sy },
    { x: b.maxX * sx, y: b.minY * sy },
    { x: b.minX * sx, y: b.maxY * sy },
    { x: b.maxX * sx, y: b.maxY * sy },
  ];
  return placedBounds(l.placement, corners, l.stroke ? (l.stroke.widthMm * strokeScale(l)) / 2 : 0);
}

const reaches = (b: { minX: number; minY: number; maxX: number; maxY: number }, area: Area) =>
  b.maxX > 0 && b.maxY > 0 && b.minX < area.widthMm && b.minY < area.heightMm;

/** Why a layer that is meant to print will not, or null. */
function skipReason(
  layer: Layer,
  area: Area,
  dpi: number,
  opacity: number,
  reading: PathDataBounds | null,
): string | null {
  if (layer.kind === "image" && layer.artworkId === "")
    return "empty image placeholder, no artwork has been chosen for it yet.";
  if (layer.kind === "text" && layer.text.trim() === "") return "it contains no text.";
  if (layer.kind === "text" && !(layer.style.fontSizeMm > 0))
    return `its type size is ${layer.style.fontSizeMm} mm.`;
  if (layer.kind === "path") {
    const problem = pathProblem(layer, reading ?? undefined);
    if (problem) return `${problem}.`;
    if (layer.fillHex === null && layer.stroke === null)
      return "it has no fill and no stroke, so there is no ink to print (a line meant only for the cutter does not belong in the printed artwork).";
  }
  const p = layer.placement;
  if (![p.xMm, p.yMm, p.widthMm, p.heightMm, p.rotationDeg].every(Number.isFinite))
    return "its position or size is not a real number.";
  if (pxOf(p.widthMm, dpi) === 0 || pxOf(p.heightMm, dpi) === 0)
    return `it has no size (${p.widthMm} × ${p.heightMm} mm).`;
  if (!(opacity > 0)) return "its opacity is 0%.";
  if (layer.kind !== "text") {
    const b = layer.kind === "path" ? pathOutlineBounds(layer, reading!) : rotatedBounds(p);
    if (!b || !reaches(b, area))
      return "it lies entirely outside the printable area, so none of it can print.";
  }
  return null;
}

/** Whether a layer is part of the print: visible, and neither a guide nor marked non-printing. */
export const layerPrints = (layer: Layer, state: { visible: boolean }): boolean =>
  state.visible && layer.productionRole !== "guide" && layer.productionRole !== "non-print";

// The outlines read by the latest plan, by their data: a flatten tried again at a lower resolution,
// the next flatten of the same design and the drawing's own bounds then read none of them again.
// Only the latest plan's are kept, so that the readings never outgrow one design.
let lastReadings = new Map<string, PathDataBounds>();

/** A path's data read for its bounds, from the latest plan's readings when it has it. */
export const pathDataBoundsOf = (pathData: string): PathDataBounds =>
  lastReadings.get(pathData) ?? readPathDataBounds(pathData);

/** The plan of a flatten at `dpi`; throws the check's message when the area cannot be flattened so. */
export function planFlatten(doc: DesignDoc, area: Area, dpi: number): FlattenPlan {
  const problem = flattenCheck(area, dpi);
  if (problem) throw new Error(problem);
  const groups = groupsOf(doc);
  const plan: FlattenPlan = {
    widthPx: sidePx(area.widthMm, dpi),
    heightPx: sidePx(area.heightMm, dpi),
    dpi,
    background: "transparent",
    ops: [],
    skipped: [],
    clipped: [],
  };
  const readings = new Map<string, PathDataBounds>();
  for (const layer of doc.objects) {
    const state = effectiveState(layer, groups);
    if (!layerPrints(layer, state)) continue;
    const label = layerLabel(layer);
    const opacity = state.opacity * state.maskFactor;
    // A path's outline is read once, for its checks and its bounds alike.
    const reading =
      layer.kind === "path" && typeof layer.pathData === "string" && layer.pathData.length <= maxPathDataChars
        ? pathDataBoundsOf(layer.pathData)
        : null;
    if (reading) readings.set((layer as PathLayer).pathData, reading);
    const reason = skipReason(layer, area, dpi, opacity, reading);
    if (reason) {
      plan.skipped.push(`${label}: skipped — ${reason}`);
      continue;
    }
    const p = layer.placement;
    const common: OpCommon = {
      objectId: layer.id,
      label,
      rect: {
        x: pxOf(p.xMm, dpi),
        y: pxOf(p.yMm, dpi),
        w: Math.max(1, pxOf(p.widthMm, dpi)),
        h: Math.max(1, pxOf(p.heightMm, dpi)),
        rotationDeg: p.rotationDeg,
        mirrored: p.mirrored,
      },
      opacity,
      blendMode: layer.blendMode ?? "normal",
    };
    if (layer.adjustments) common.filter = filterText(layer.adjustments);
    const m = layer.mask;
    if (m?.enabled && (m.mode === "ellipse" || m.mode === "rounded-rect"))
      common.maskClip = { mode: m.mode, inset: Math.min(0.45, Math.max(0, m.inset ?? 0)) };
    const box = { widthMm: p.widthMm, heightMm: p.heightMm };
    let bounds;
    if (layer.kind === "image") {
      plan.ops.push({ ...common, kind: "image", artworkId: layer.artworkId });
      bounds = rotatedBounds(p);
    } else if (layer.kind === "text") {
      plan.ops.push({
        ...common,
        kind: "text",
        text: layer.text,
        style: textStyleOf(layer),
        boxMm: box,
        originMm: { x: p.xMm, y: p.yMm },
      });
      bounds = rotatedBounds(p);
    } else {
      plan.ops.push({
        ...common,
        kind: "path",
        pathData: layer.pathData,
        sourceWidthMm: layer.sourceWidthMm,
        sourceHeightMm: layer.sourceHeightMm,
        boxMm: box,
        fillHex: layer.fillHex,
        fillRule: layer.fillRule,
        stroke: layer.stroke && {
          colorHex: layer.stroke.colorHex,
          widthMm: layer.stroke.widthMm * strokeScale(layer),
        },
      });
      bounds = pathOutlineBounds(layer, reading!);
    }
    const report = bounds && clipReport({ id: layer.id, label }, bounds, area);
    if (report) plan.clipped.push(report);
  }
  lastReadings = readings;
  return plan;
}

const totalOverhang = (r: ClipReport) =>
  r.overhang.leftMm + r.overhang.topMm + r.overhang.rightMm + r.overhang.bottomMm;

/**
 * What the operator is told: the skips; then, per layer the plan reported, its largest overhang
 * of the plan's and the renderer's; then the renderer's reports of layers the plan did not report.
 */
export function flattenMessages(
  plan: Pick<FlattenPlan, "skipped" | "clipped">,
  drawn: readonly ClipReport[],
) {
  const out = [...plan.skipped];
  const planned = new Set(plan.clipped.map((r) => r.objectId));
  const seen = new Set<string>();
  for (const r of plan.clipped) {
    if (seen.has(r.objectId)) continue;
    seen.add(r.objectId);
    const all = [...plan.clipped, ...drawn].filter((x) => x.objectId === r.objectId);
    out.push(all.reduce((a, b) => (totalOverhang(b) > totalOverhang(a) ? b : a)).message);
  }
  for (const r of drawn) {
    if (planned.has(r.objectId) || seen.has(r.objectId)) continue;
    seen.add(r.objectId);
    out.push(r.message);
  }
  return out;
}

/**
 * One warning per font family that is neither built in nor on this computer, naming the first text
 * layer that uses it: such text is flattened in the standard sans-serif font.
 */
export function missingFontMessages(
  plan: Pick<FlattenPlan, "ops">,
  available: (family: string) => boolean,
): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const op of plan.ops) {
    if (op.kind !== "text") continue;
    const family = op.style.fontFamily;
    if (seen.has(family) || available(family)) continue;
    seen.add(family);
    out.push(
      `“${op.label}” uses the font “${family}”, which is not on this computer, so it was flattened in the standard sans-serif font.`,
    );
  }
  return out;
}

// ---- the resolution of "Use this design" ----------------------------------------------------

export type DpiChoice = { dpi: number; reason: string } | { dpi: null; reason: string };

/**
 * The resolution a design is flattened at: the page's render resolution for text and paths (drawn
 * fresh at any resolution), the sharpest photo's when it holds more than 300 dpi, else 300; never
 * past the page's resolution or what the canvas can hold.
 */
export function chooseFlattenDpi(input: {
  hasVector: boolean;
  photoDpis: readonly number[];
  /** Null when the page's resolution could not be read. */
  pageDpi: number | null;
  /** Null when no resolution fits the area. */
  canvasMaxDpi: number | null;
}): DpiChoice {
  const { hasVector, photoDpis, pageDpi, canvasMaxDpi } = input;
  if (canvasMaxDpi === null)
    return { dpi: null, reason: "This area is too large to flatten at any resolution the canvas can hold." };
  const a = pageDpi ?? 300;
  const r = photoDpis.length > 0 ? Math.max(...photoDpis) : null;
  let c: number;
  let reason: string;
  if (hasVector) {
    c = a;
    reason = `Text is drawn fresh at any resolution, so this design is flattened at the ${Math.round(a)} dpi Send to GT-3 renders at.`;
  } else if (r !== null && r > 300) {
    c = r;
    reason = `The sharpest photo holds about ${Math.round(r)} dpi at its placed size, so it is flattened at that — past it adds file size, not detail.`;
  } else {
    c = 300;
    reason =
      r !== null
        ? `The photos in this design hold about ${Math.round(r)} dpi at their placed size. Flattening higher would upscale them — larger file, no added detail — so the 300 dpi baseline is kept.`
        : "Flattened at the 300 dpi baseline.";
  }
  const wanted = Math.max(c, 300);
  const dpi = Math.floor(Math.min(wanted, a, canvasMaxDpi));
  if (dpi < Math.floor(Math.min(wanted, a)) && dpi === Math.floor(canvasMaxDpi))
    reason += ` Limited to ${dpi} dpi by the canvas size for an area this large.`;
  else if (dpi < Math.floor(wanted) && dpi === Math.floor(a) && pageDpi !== null)
    reason += ` Capped at ${dpi} dpi because the page is rendered no finer than that.`;
  if (pageDpi === null)
    reason += " The page render resolution could not be read, so the 300 dpi baseline is kept.";
  return { dpi, reason };
}

/** A photo's resolution at its placed size, or null for a size not above 0. */
export function placedPhotoDpi(pixels: { widthPx: number; heightPx: number }, placed: BoxMm): number | null {
  if (!(placed.widthMm > 0 && placed.heightMm > 0)) return null;
  return Math.min(pixels.widthPx / (placed.widthMm / 25.4), pixels.heightPx / (placed.heightMm / 25.4));
}

/** The resolution to try again at when a PNG came out too large: floor(dpi × √(128 MiB × 0.85 ÷ bytes)). */
export const retryDpi = (dpi: number, bytes: number): number =>
  Math.floor(dpi * Math.sqrt((maxPngBytes * 0.85) / bytes));

export const mib = (bytes: number): number => Math.round(bytes / 1048576);
