// The brush: its presets, the brush state, the recent colours kept in local storage, a pointer
// sample's pressure, a stroke turned into a filled outline (smoothed, thinned, drawn with an
// elliptic tip and a little grain) and the mirrored copies of a stroke.
import type { Area, NewPath } from "./operations";
import { formatNumber } from "./paths";

export type BrushPresetId =
  "studio-ink" | "technical-pen" | "soft-pencil" | "broad-marker" | "calligraphy" | "soft-airbrush";

export type BrushSettings = {
  sizeMm: number;
  smoothing: number;
  minPressure: number;
  opacity: number;
  tipAspect: number;
  tipAngleDeg: number;
  grain: number;
};

export type BrushPreset = BrushSettings & { id: BrushPresetId; name: string; description: string };

const preset = (
  id: BrushPresetId,
  name: string,
  sizeMm: number,
  smoothing: number,
  minPressure: number,
  opacity: number,
  tipAspect: number,
  tipAngleDeg: number,
  grain: number,
  description: string,
): BrushPreset => ({
  id,
  name,
  sizeMm,
  smoothing,
  minPressure,
  opacity,
  tipAspect,
  tipAngleDeg,
  grain,
  description,
});

export const brushPresets: readonly BrushPreset[] = [
  preset(
    "studio-ink",
    "Studio Ink",
    3,
    0.45,
    0.2,
    1,
    1,
    0,
    0.02,
    "Responsive everyday inking with a controlled taper.",
  ),
  preset(
    "technical-pen",
    "Technical Pen",
    1,
    0.62,
    0.78,
    1,
    1,
    0,
    0,
    "Fine, steady lines with very little pressure variation.",
  ),
  preset(
    "soft-pencil",
    "Soft Pencil",
    1.6,
    0.28,
    0.1,
    0.62,
    0.7,
    15,
    0.28,
    "Light drafting strokes with visible pressure changes.",
  ),
  preset(
    "broad-marker",
    "Broad Marker",
    8,
    0.38,
    0.72,
    0.78,
    0.3,
    -20,
    0.04,
    "Wide, mostly even translucent strokes.",
  ),
  preset(
    "calligraphy",
    "Calligraphy",
    6,
    0.68,
    0.08,
    1,
    0.18,
    -35,
    0.02,
    "Strong pressure contrast for expressive lettering.",
  ),
  preset(
    "soft-airbrush",
    "Soft Airbrush",
    20,
    0.75,
    0.16,
    0.22,
    1,
    0,
    0.06,
    "Large, low-opacity buildup for shading and highlights.",
  ),
];

export type Symmetry = "NONE" | "VERTICAL" | "HORIZONTAL" | "QUADRANT";

export type BrushState = BrushSettings & {
  presetId: BrushPresetId | "custom";
  colorHex: string;
  symmetry: Symmetry;
};

const settingsOf = (p: BrushPreset): BrushSettings => ({
  sizeMm: p.sizeMm,
  smoothing: p.smoothing,
  minPressure: p.minPressure,
  opacity: p.opacity,
  tipAspect: p.tipAspect,
  tipAngleDeg: p.tipAngleDeg,
  grain: p.grain,
});

export const presetById = (id: string): BrushPreset | undefined => brushPresets.find((p) => p.id === id);

export const initialBrush: BrushState = {
  ...settingsOf(brushPresets[0]!),
  presetId: "studio-ink",
  colorHex: "#111111",
  symmetry: "NONE",
};

/** Loads all of a preset's values; the colour and symmetry stay. */
export function choosePreset(state: BrushState, id: string): BrushState {
  const p = presetById(id);
  return p ? { ...state, ...settingsOf(p), presetId: p.id } : state;
}

export const brushSizeRange = { min: 0.5, max: 30, step: 0.5 } as const;

/** The size changed by hand ("[" and "]", the slider): within 0.5..30, and the preset is custom. */
export function withSize(state: BrushState, sizeMm: number): BrushState {
  const size = Math.min(brushSizeRange.max, Math.max(brushSizeRange.min, Math.round(sizeMm * 2) / 2));
  return { ...state, sizeMm: size, presetId: "custom" };
}

/** "Studio Ink stroke", or "Custom brush stroke" once a value was changed by hand. */
export const strokeName = (state: Pick<BrushState, "presetId">): string =>
  state.presetId === "custom" ? "Custom brush stroke" : `${presetById(state.presetId)!.name} stroke`;

// ---- colours --------------------------------------------------------------------------------

export const brushColorsKey = "quorvex.design.brush-colors.v1";
export const recentColorLimit = 6;
export const defaultRecentColors: readonly string[] = [
  "#111111",
  "#ffffff",
  "#0a8f98",
  "#ef4444",
  "#f59e0b",
  "#2563eb",
];

/** "#rrggbb" in lower case for "#rrggbb" or "#rgb" (trimmed, any case); null otherwise. */
export function normaliseColor(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const t = value.trim().toLowerCase();
  if (/^#[0-9a-f]{6}$/.test(t)) return t;
  if (/^#[0-9a-f]{3}$/.test(t)) return `#${[...t.slice(1)].map((d) => d + d).join("")}`;
  return null;
}

/** The colour first, then the earlier colours that differ from it, cut to the limit. */
export function addRecentColor(list: readonly string[], color: unknown, limit = recentColorLimit): string[] {
  const c = normaliseColor(color);
  if (!c) return [...list];
  const rest = list.map(normaliseColor).filter((x): x is string => x !== null && x !== c);
  return [c, ...rest].slice(0, Math.max(1, limit));
}

type KeyValue = Pick<Storage, "getItem" | "setItem">;
const storage = (): KeyValue | null => {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
};

/** The stored list, folded from its last entry to its first so its order holds and junk drops out. */
export function foldRecentColors(stored: unknown): string[] {
  if (!Array.isArray(stored) || stored.length === 0) return [...defaultRecentColors];
  let list: string[] = [];
  for (let i = stored.length - 1; i >= 0; i--) list = addRecentColor(list, stored[i]);
  return list.length === 0 ? [...defaultRecentColors] : list;
}

export function readRecentColors(store: KeyValue | null = storage()): string[] {
  try {
    const text = store?.getItem(brushColorsKey);
    return foldRecentColors(text == null ? null : JSON.parse(text));
  } catch {
    return [...defaultRecentColors];
  }
}

/** Puts a colour first and stores the list; a storage failure is ignored. */
export function rememberColor(
  list: readonly string[],
  color: string,
  store: KeyValue | null = storage(),
): string[] {
  const next = addRecentColor(list, color);
  try {
    store?.setItem(brushColorsKey, JSON.stringify(next));
  } catch {
    // The recent colours are a convenience; the stroke colour itself is already set.
  }
  return next;
}

// ---- pressure -------------------------------------------------------------------------------

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** A pen's pressure as reported (0.5 when not a number); a mouse's 0.5 unless it reports more. */
export function samplePressure(pointerType: string, pressure: number): number {
  if (pointerType === "pen") return Number.isFinite(pressure) ? clamp(pressure, 0, 1) : 0.5;
  return Number.isFinite(pressure) && pressure > 0 ? clamp(pressure, 0, 1) : 0.5;
}

// ---- stroke to outline ----------------------------------------------------------------------

export type StrokePoint = { x: number; y: number; pressure: number };

export type StrokeSettings = BrushSettings & { colorHex: string };

/** Each middle point eased towards the previous eased one; the ends stay. */
export function smoothPoints(points: readonly StrokePoint[], smoothing: number): StrokePoint[] {
  if (points.length < 3 || !(smoothing > 0)) return [...points];
  const k = 1 - clamp(smoothing, 0, 0.92);
  const out: StrokePoint[] = [points[0]!];
  for (let i = 1; i < points.length - 1; i++) {
    const prev = out[i - 1]!;
    const raw = points[i]!;
    out.push({ x: prev.x + (raw.x - prev.x) * k, y: prev.y + (raw.y - prev.y) * k, pressure: raw.pressure });
  }
  out.push(points[points.length - 1]!);
  return out;
}

export const thinDistanceMm = 0.05;

/** Drops points closer than 0.05 mm to the last kept one; the kept point takes their pressure. */
export function thinPoints(points: readonly StrokePoint[]): StrokePoint[] {
  const out: StrokePoint[] = [];
  for (const p of points) {
    const last = out[out.length - 1];
    if (last && Math.hypot(p.x - last.x, p.y - last.y) < thinDistanceMm) {
      out[out.length - 1] = { ...last, pressure: p.pressure };
      continue;
    }
    out.push(p);
  }
  return out;
}

/** The elliptic tip's extent across a stroke whose normal is n, for the pressure factor w. */
export function tipRadius(
  sizeMm: number,
  w: number,
  aspect: number,
  angleDeg: number,
  n: { x: number; y: number },
): number {
  const a = sizeMm / 2;
  const b = a * aspect;
  const t = (angleDeg * Math.PI) / 180;
  const g = n.x * Math.cos(t) + n.y * Math.sin(t);
  const f = -n.x * Math.sin(t) + n.y * Math.cos(t);
  return w / Math.sqrt((g * g) / (a * a) + (f * f) / (b * b));
}

/** The grain's factor on a side's radius: 1 without grain, else within 0.55..1.45. */
export function jitter(i: number, p: { x: number; y: number }, seed: number, grain: number): number {
  if (grain === 0) return 1;
  return clamp(
    1 +
      grain *
        (0.65 * Math.sin(i * 12.9898 + p.x * 0.73 + p.y * 1.17 + seed) +
          0.35 * Math.sin(i * 31.17 + p.x * 2.11 - p.y * 0.47 + seed * 2.3)),
    0.55,
    1.45,
  );
}

export const arcHandle = 0.55228475;

const num = (v: number) => formatNumber(v, 3);

/** A one-point stroke's dot: from the left-most point, four quarter arcs down, right, up, back left. */
function circlePath(cx: number, cy: number, r: number): string {
  const k = r * arcHandle;
  const arcs = [
    [cx - r, cy + k, cx - k, cy + r, cx, cy + r],
    [cx + k, cy + r, cx + r, cy + k, cx + r, cy],
    [cx + r, cy - k, cx + k, cy - r, cx, cy - r],
    [cx - k, cy - r, cx - r, cy - k, cx - r, cy],
  ];
  return [`M ${num(cx - r)} ${num(cy)}`, ...arcs.map((a) => `C ${a.map(num).join(" ")}`), "Z"].join(" ");
}

/** The brush's tip, as a stroke's outline reads it; null when the size is unusable. */
function tipOf(s: BrushSettings) {
  if (!(Number.isFinite(s.sizeMm) && s.sizeMm >= 0.1 && s.sizeMm <= 200)) return null;
  const p0 = clamp(s.minPressure, 0.05, 1);
  return {
    sizeMm: s.sizeMm,
    aspect: Number.isFinite(s.tipAspect) ? clamp(s.tipAspect, 0.08, 1) : 1,
    angle: Number.isFinite(s.tipAngleDeg) ? s.tipAngleDeg : 0,
    grain: Number.isFinite(s.grain) ? clamp(s.grain, 0, 0.4) : 0,
    factor: (p: StrokePoint) => p0 + (1 - p0) * clamp(p.pressure, 0, 1),
  };
}
type Tip = NonNullable<ReturnType<typeof tipOf>>;

/** The two outline points at the i-th kept point, whose neighbours are a and b. */
function sidesAt(tip: Tip, i: number, a: StrokePoint, p: StrokePoint, b: StrokePoint) {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const len = Math.hypot(dx, dy) || 1;
  const n = { x: -dy / len, y: dx / len };
  const r = tipRadius(tip.sizeMm, tip.factor(p), tip.aspect, tip.angle, n);
  const rl = r * jitter(i, p, 0.4, tip.grain);
  const rr = r * jitter(i, p, 2.7, tip.grain);
  return { left: { x: p.x + n.x * rl, y: p.y + n.y * rl }, right: { x: p.x - n.x * rr, y: p.y - n.y * rr } };
}

/** A stroke as a path-layer input, or null when the size is unusable or there are no points. */
export function strokeToPath(
  points: readonly StrokePoint[],
  s: StrokeSettings,
  name: string,
): NewPath | null {
  const tip = tipOf(s);
  if (!tip || points.length === 0) return null;
  const pts = thinPoints(smoothPoints(points, s.smoothing));

  let outline: { x: number; y: number }[];
  let circle: { cx: number; cy: number; r: number } | null = null;
  if (pts.length === 1) {
    const p = pts[0]!;
    circle = { cx: p.x, cy: p.y, r: (s.sizeMm * tip.factor(p)) / 2 };
    outline = [];
  } else {
    const left: { x: number; y: number }[] = [];
    const right: { x: number; y: number }[] = [];
    for (let i = 0; i < pts.length; i++) {
      const sides = sidesAt(tip, i, pts[Math.max(0, i - 1)]!, pts[i]!, pts[Math.min(pts.length - 1, i + 1)]!);
      left.push(sides.left);
      right.push(sides.right);
    }
    outline = [...left, ...right.reverse()];
  }

  const bounds = circle
    ? {
        minX: circle.cx - circle.r,
        minY: circle.cy - circle.r,
        maxX: circle.cx + circle.r,
        maxY: circle.cy + circle.r,
      }
    : outline.reduce(
        (b, p) => ({
          minX: Math.min(b.minX, p.x),
          minY: Math.min(b.minY, p.y),
          maxX: Math.max(b.maxX, p.x),
          maxY: Math.max(b.maxY, p.y),
        }),
        { minX: Infinity, minY: Infinity, maxX: -Infinity, maxY: -Infinity },
      );
  const width = Math.max(0.1, bounds.maxX - bounds.minX);
  const height = Math.max(0.1, bounds.maxY - bounds.minY);
  const ox = bounds.minX;
  const oy = bounds.minY;
  let pathData: string;
  if (circle) {
    pathData = circlePath(circle.cx - ox, circle.cy - oy, circle.r);
  } else {
    pathData = [
      `M ${num(outline[0]!.x - ox)} ${num(outline[0]!.y - oy)}`,
      ...outline.slice(1).map((p) => `L ${num(p.x - ox)} ${num(p.y - oy)}`),
      "Z",
    ].join(" ");
  }
  return {
    name,
    pathData,
    sourceWidthMm: width,
    sourceHeightMm: height,
    fillHex: s.colorHex,
    fillRule: "nonzero",
    stroke: null,
    placement: { xMm: ox, yMm: oy, widthMm: width, heightMm: height, rotationDeg: 0, mirrored: false },
    opacity: clamp(s.opacity, 0.01, 1),
  };
}

// ---- symmetry -------------------------------------------------------------------------------

/** A point and its mirror images about the area's centre lines, in the order of the copies. */
function mirrors(symmetry: Symmetry, area: Area): ((p: StrokePoint) => StrokePoint)[] {
  const flipX = (p: StrokePoint) => ({ ...p, x: area.widthMm - p.x });
  const flipY = (p: StrokePoint) => ({ ...p, y: area.heightMm - p.y });
  const maps = [(p: StrokePoint) => p];
  if (symmetry === "VERTICAL" || symmetry === "QUADRANT") maps.push(flipX);
  if (symmetry === "HORIZONTAL" || symmetry === "QUADRANT") maps.push(flipY);
  if (symmetry === "QUADRANT") maps.push((p) => flipY(flipX(p)));
  return maps;
}

const samePoint = (a: StrokePoint, b: StrokePoint) =>
  a.x.toFixed(4) === b.x.toFixed(4) &&
  a.y.toFixed(4) === b.y.toFixed(4) &&
  a.pressure.toFixed(4) === b.pressure.toFixed(4);

/** The stroke and its mirror images about the area's centre lines, without repeats. */
export function symmetryCopies(
  points: readonly StrokePoint[],
  symmetry: Symmetry,
  area: Area,
): StrokePoint[][] {
  const copies = mirrors(symmetry, area).map((m, i) => (i === 0 ? [...points] : points.map(m)));
  // A copy is a repeat when every point of it matches an earlier copy's to 4 decimals.
  return copies.filter((c, j) => !copies.slice(0, j).some((e) => e.every((p, i) => samePoint(p, c[i]!))));
}

/** The outlines of a finished stroke and its copies, named "{stroke}" and "… · symmetry {n}". */
export function strokeOutlines(points: readonly StrokePoint[], brush: BrushState, area: Area): NewPath[] {
  const base = strokeName(brush);
  const out: NewPath[] = [];
  symmetryCopies(points, brush.symmetry, area).forEach((copy, i) => {
    const made = strokeToPath(copy, brush, i === 0 ? base : `${base} · symmetry ${i + 1}`);
    if (made) out.push(made);
  });
  return out;
}

// ---- the live preview ---------------------------------------------------------------------

/** One symmetry copy of a stroke being drawn, worked on point by point. */
type LiveCopy = {
  map: (p: StrokePoint) => StrokePoint;
  /** The copy's points so far; the last one is the stroke's provisional end. */
  raw: StrokePoint[];
  /** The smoothed point before the end, which the next one is eased towards. */
  eased: StrokePoint | null;
  /** The kept (thinned) points of everything but the end; only the last one's pressure may change. */
  kept: StrokePoint[];
  /** The outline's corner texts ("x y") on either side of the kept points whose neighbours are all final. */
  left: string[];
  right: string[];
  /** The preview's finished pieces of the outline, each a closed path of `pieceSides` sides. */
  pieces: string[];
};

/** One copy's preview: its finished pieces (earlier ones never change) and the piece still growing. */
export type LivePieces = { pieces: readonly string[]; tail: string };

// The preview is drawn in pieces so that each added point rewrites only the last one: a single path
// made again from the whole outline on every move costs time and garbage with the stroke's length,
// and on a long stroke the collector's pauses then drop frames. Neighbouring pieces share one
// segment, so no hairline shows between them (they are filled alike inside one translucent group).
const pieceSides = 64;

/**
 * A stroke's outlines while it is drawn, as `strokeOutlines` makes them but in the area's own
 * millimetres (the layer's offset added back). Smoothing eases each point towards the one before,
 * thinning looks back at the last kept point, and a point's outline needs only its two neighbours,
 * so everything but the stroke's last few points is final once made: each added point costs the
 * same, however long the stroke already is. `update` takes the stroke's points so far (the earlier
 * ones unchanged) and returns one path text per distinct copy; `updatePieces` the same outlines in
 * pieces, for drawing while the stroke grows.
 */
export class LiveStroke {
  private readonly tip: Tip | null;
  private readonly k: number;
  private readonly copies: LiveCopy[];
  /** same[i][j], i < j: copy j has matched copy i at every point so far. */
  private readonly same: boolean[][];
  private first: StrokePoint | null = null;

  constructor(brush: BrushState, area: Area) {
    this.tip = tipOf(brush);
    this.k = brush.smoothing > 0 ? 1 - clamp(brush.smoothing, 0, 0.92) : 1;
    this.copies = mirrors(brush.symmetry, area).map((map) => ({
      map,
      raw: [],
      eased: null,
      kept: [],
      left: [],
      right: [],
      pieces: [],
    }));
    this.same = this.copies.map(() => this.copies.map(() => true));
  }

  update(points: readonly StrokePoint[]): string[] {
    return this.advance(points).map((outline) =>
      typeof outline === "string" ? outline : polygon(outline, 0, outline.length),
    );
  }

  updatePieces(points: readonly StrokePoint[]): LivePieces[] {
    return this.advance(points).map((outline) => {
      if (typeof outline === "string") return { pieces: [], tail: outline };
      const c = outline.copy;
      // A piece is finished once all its sides are final; the next one starts on its last segment.
      const start = (k: number) => k * (pieceSides - 1);
      while (start(c.pieces.length) + pieceSides <= c.left.length)
        c.pieces.push(polygon(outline, start(c.pieces.length), start(c.pieces.length) + pieceSides));
      return { pieces: c.pieces, tail: polygon(outline, start(c.pieces.length), outline.length) };
    });
  }

  /** Takes the new points; the distinct copies with their outline's sides, or a dot's circle. */
  private advance(points: readonly StrokePoint[]): (Outline | string)[] {
    const seen = this.copies[0]!.raw.length;
    if (points.length < seen || (seen > 0 && points[0] !== this.first)) return this.restart(points);
    this.first = points[0] ?? null;
    for (let n = seen; n < points.length; n++) {
      const p = points[n]!;
      this.copies.forEach((c) => this.add(c, c.map(p)));
      for (let i = 0; i < this.copies.length; i++)
        for (let j = i + 1; j < this.copies.length; j++)
          if (this.same[i]![j])
            this.same[i]![j] = samePoint(this.copies[i]!.raw[n]!, this.copies[j]!.raw[n]!);
    }
    if (!this.tip || points.length === 0) return [];
    const tip = this.tip;
    return this.copies
      .filter((_, j) => !this.copies.some((_, i) => i < j && this.same[i]![j]))
      .map((c) => this.outlineOf(c, tip));
  }

  private restart(points: readonly StrokePoint[]) {
    for (const c of this.copies)
      Object.assign(c, { raw: [], eased: null, kept: [], left: [], right: [], pieces: [] });
    this.same.forEach((row) => row.fill(true));
    this.first = null;
    return this.advance(points);
  }

  /** A new end: the old end becomes a middle point, smoothed and thinned for good. */
  private add(c: LiveCopy, p: StrokePoint) {
    const before = c.raw[c.raw.length - 1];
    c.raw.push(p);
    if (!before) return;
    const e = c.eased;
    const eased =
      e === null || this.k === 1
        ? before
        : {
            x: e.x + (before.x - e.x) * this.k,
            y: e.y + (before.y - e.y) * this.k,
            pressure: before.pressure,
          };
    c.eased = eased;
    const last = c.kept[c.kept.length - 1];
    if (last && Math.hypot(eased.x - last.x, eased.y - last.y) < thinDistanceMm)
      c.kept[c.kept.length - 1] = { ...last, pressure: eased.pressure };
    else c.kept.push(eased);
  }

  /** The copy's outline: its final sides (kept in `c`) and those of its last points, or a dot's circle. */
  private outlineOf(c: LiveCopy, tip: Tip): Outline | string {
    const end = c.raw[c.raw.length - 1]!;
    const kept = c.kept;
    const last = kept[kept.length - 1];
    // The end joins the kept points as thinning would take it.
    const merged = last !== undefined && Math.hypot(end.x - last.x, end.y - last.y) < thinDistanceMm;
    const tail = merged ? [{ ...last, pressure: end.pressure }] : [end];
    const from = merged ? kept.length - 1 : kept.length;
    const count = from + tail.length;
    const at = (i: number) => (i >= from ? tail[i - from]! : kept[i]!);
    if (count === 1) {
      const p = at(0);
      return circlePath(p.x, p.y, (tip.sizeMm * tip.factor(p)) / 2);
    }
    const side = (i: number) =>
      sidesAt(tip, i, at(Math.max(0, i - 1)), at(i), at(Math.min(count - 1, i + 1)));
    const text = (q: { x: number; y: number }) => `${num(q.x)} ${num(q.y)}`;
    // A point is final when it and the point after it are kept points that no later end can change.
    while (c.left.length < kept.length - 1) {
      const s = side(c.left.length);
      c.left.push(text(s.left));
      c.right.push(text(s.right));
    }
    const live: Outline["live"] = { left: [], right: [] };
    for (let i = c.left.length; i < count; i++) {
      const s = side(i);
      live.left.push(text(s.left));
      live.right.push(text(s.right));
    }
    return { copy: c, live, length: count };
  }
}

/** A copy's outline: its final sides, kept in the copy, then the sides of its last few points. */
type Outline = { copy: LiveCopy; live: { left: string[]; right: string[] }; length: number };

/** The closed outline of sides `from` to `to` (exclusive): forward along the left, back along the right. */
function polygon(o: Outline, from: number, to: number): string {
  const final = o.copy.left.length;
  const corner = (side: "left" | "right", i: number) =>
    i < final ? o.copy[side][i]! : o.live[side][i - final]!;
  let d = `M ${corner("left", from)}`;
  for (let i = from + 1; i < to; i++) d += ` L ${corner("left", i)}`;
  for (let i = to - 1; i >= from; i--) d += ` L ${corner("right", i)}`;
  return `${d} Z`;
}
