// The white mask: a colour-coded picture at the artwork's aspect (red adds white, green removes it,
// blue knocks out colour and white, black leaves the RIP's own decision), painted in strokes of
// soft round dabs. Sizes, brush radius, dab spacing and the stroke history live here; drawing is
// the painter's.

export type MaskTool = "ADD" | "REMOVE" | "KNOCK" | "ERASE";

export const maskTools: readonly { tool: MaskTool; label: string; rgb: [number, number, number] }[] = [
  { tool: "ADD", label: "Add white", rgb: [255, 0, 0] },
  { tool: "REMOVE", label: "Remove white", rgb: [0, 255, 0] },
  { tool: "KNOCK", label: "Knock out", rgb: [0, 0, 255] },
  { tool: "ERASE", label: "Eraser", rgb: [0, 0, 0] },
];

export const maskToolRgb = (tool: MaskTool): [number, number, number] =>
  maskTools.find((t) => t.tool === tool)!.rgb;

export const maskLongestSidePx = 2048;

/** The mask picture's size: the artwork's, scaled down so the longer side is at most 2048 px. */
export function maskSize(widthPx: number, heightPx: number): { width: number; height: number } {
  const longer = Math.max(widthPx, heightPx);
  const scale = longer > 0 ? Math.min(1, maskLongestSidePx / longer) : 1;
  return {
    width: Math.max(1, Math.round(widthPx * scale)),
    height: Math.max(1, Math.round(heightPx * scale)),
  };
}

/** The brush radius in mask pixels for a diameter of `sizeMm` on the garment. */
export function brushRadiusPx(sizeMm: number, maskWidthPx: number, placedWidthMm: number | null): number {
  if (!(placedWidthMm !== null && placedWidthMm > 0) || !(sizeMm > 0)) return 1;
  return Math.max(0.5, (sizeMm / 2) * (maskWidthPx / placedWidthMm));
}

export const dabSpacing = (radius: number): number => Math.max(0.5, radius / 4);

export type Point = { x: number; y: number };

/**
 * The dabs between two recorded points, not counting `from` (it has its own dab): one at every
 * whole multiple of the spacing along the segment, then `to` unless the last dab already sits there.
 */
export function segmentDabs(from: Point, to: Point, spacing: number): Point[] {
  const dx = to.x - from.x;
  const dy = to.y - from.y;
  const length = Math.hypot(dx, dy);
  const out: Point[] = [];
  for (let i = 1; i * spacing <= length; i++) {
    const d = i * spacing;
    out.push({ x: from.x + (dx * d) / length, y: from.y + (dy * d) / length });
  }
  const last = out[out.length - 1] ?? from;
  if (length > 0 && (last.x !== to.x || last.y !== to.y)) out.push({ ...to });
  return out;
}

/** Every dab of a stroke's path: its first point, then each segment's dabs. */
export function strokeDabs(points: readonly Point[], spacing: number): Point[] {
  if (points.length === 0) return [];
  const out: Point[] = [{ ...points[0]! }];
  for (let i = 1; i < points.length; i++) out.push(...segmentDabs(points[i - 1]!, points[i]!, spacing));
  return out;
}

export type Stroke = {
  tool: MaskTool;
  radius: number;
  /** 0..1: the share of the radius that is fully opaque. */
  hardness: number;
  points: Point[];
  /** Paints the whole picture black. */
  clear: boolean;
};

export const clearStroke = (): Stroke => ({ tool: "ERASE", radius: 0, hardness: 1, points: [], clear: true });

/** The colour stops of one dab's radial gradient: opaque to the hardness fraction, then fading out. */
export function dabStops(hardness: number): { at: number; alpha: number }[] {
  const h = Math.min(1, Math.max(0, Number.isFinite(hardness) ? hardness : 0));
  return [
    { at: 0, alpha: 1 },
    { at: h, alpha: 1 },
    { at: 1, alpha: 0 },
  ];
}

export type MaskHistory = { strokes: Stroke[]; redo: Stroke[] };
export const emptyHistory = (): MaskHistory => ({ strokes: [], redo: [] });

export const addStroke = (h: MaskHistory, s: Stroke): MaskHistory => ({
  strokes: [...h.strokes, s],
  redo: [],
});

export function undoStroke(h: MaskHistory): MaskHistory {
  const last = h.strokes[h.strokes.length - 1];
  return last ? { strokes: h.strokes.slice(0, -1), redo: [...h.redo, last] } : h;
}

export function redoStroke(h: MaskHistory): MaskHistory {
  const last = h.redo[h.redo.length - 1];
  return last ? { strokes: [...h.strokes, last], redo: h.redo.slice(0, -1) } : h;
}

/** Whether RGBA pixels are black in every colour channel (alpha is not looked at). */
export function isBlankMask(rgba: ArrayLike<number>): boolean {
  for (let i = 0; i < rgba.length; i += 4) if (rgba[i] || rgba[i + 1] || rgba[i + 2]) return false;
  return true;
}

/** The pointer's place in mask pixels: its offset in the element scaled by mask size ÷ shown size. */
export const pointerToMask = (
  offset: Point,
  shown: { width: number; height: number },
  mask: { width: number; height: number },
): Point => ({
  x: (offset.x * mask.width) / Math.max(1, shown.width),
  y: (offset.y * mask.height) / Math.max(1, shown.height),
});
