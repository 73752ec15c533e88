// What a cut path layer is as the blade will see it: its outline placed on the artboard in
// millimetres, each sub-outline finite, closed or open; the closed ones flattened into polygons with
// their area, narrowest width and box; and a text key that two copies of the same line share however
// they were drawn. Every layer's result is kept while the layer object is unchanged, so after an
// edit only the layers that changed are read again.
import type { PathLayer } from "../design/document";
import { pathBounds, readPathData } from "../design/paths";
import type { Matrix, PathBounds, PathReading, Point, Segment, Subpath } from "../design/paths";

export const flattenToleranceMm = 0.05;
export const maxPiecesPerSegment = 512;
export const closingGapMm = 0.01;
export const duplicateGridMm = 0.01;
/** A straight segment's control points lie on its chord's thirds within this. */
const straightToleranceMm = 0.001;

/** A closed sub-outline as a polygon. `index` counts the layer's sub-outlines from 1. */
export type ClosedPiece = { index: number; areaMm2: number; minWidthMm: number; bounds: PathBounds };
export type OpenOutline = { index: number; start: Point };

/** Why a layer's path cannot be used, in the words that follow its quoted name; null when usable. */
export type GeometryProblem =
  | "has no path data"
  | "has a zero or invalid source size"
  | "has a zero or invalid placed size"
  | "contains text that is not SVG path data (only the part before it can be read)"
  | "could not be read as SVG path data"
  | "contains invalid numbers"
  | "has no segments — nothing to cut or draw";

export type LayerGeometry = {
  problem: GeometryProblem | null;
  /** The placed outline's box; null when nothing was read or any point is not finite. */
  bounds: PathBounds | null;
  /** No sub-outline has segments. */
  empty: boolean;
  nonFinite: boolean;
  closed: ClosedPiece[];
  open: OpenOutline[];
  /** Per sub-outline with segments: its index and key. */
  outlineKeys: { index: number; key: string }[];
  /** The sub-outline keys sorted and joined by line breaks. */
  key: string;
};

// ---- path data ------------------------------------------------------------------------------

const pathLetters = "MmLlHhVvCcSsQqTtAaZz";
// Every character that may stand in path data, the exponent's "e" included; where an "e" stands is
// checked one character at a time only when there is one.
const plainPathText = /^[0-9+\-.,\s\feEMmLlHhVvCcSsQqTtAaZz]*$/;
const isDigit = (ch: string | undefined) => ch !== undefined && ch >= "0" && ch <= "9";
// plainPathText by ASCII code: 0 not allowed, 1 allowed, 2 an exponent's "e" or "E".
const pathCharKinds = (() => {
  const kinds = new Uint8Array(128);
  for (let c = 0; c < 128; c++) {
    const ch = String.fromCharCode(c);
    if (plainPathText.test(ch)) kinds[c] = ch === "e" || ch === "E" ? 2 : 1;
  }
  return kinds;
})();
// The white space of a pattern's \s beyond ASCII (a path's text may hold no other character from
// 128 up).
const isUnicodeBlank = (code: number) =>
  code === 0xa0 ||
  code === 0x1680 ||
  (code >= 0x2000 && code <= 0x200a) ||
  code === 0x2028 ||
  code === 0x2029 ||
  code === 0x202f ||
  code === 0x205f ||
  code === 0x3000 ||
  code === 0xfeff;

/**
 * Whether the text holds only what SVG path data is made of: command letters, digits, signs,
 * points, commas and blanks, and an exponent ("5e-7") inside a number — the way JavaScript writes
 * small numbers, and what the path reader reads.
 */
export function isPathDataText(text: string): boolean {
  // One pass by character code does what the pattern plainPathText says, and notes an exponent.
  let exponent = false;
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if (code < 128) {
      const kind = pathCharKinds[code]!;
      if (kind === 0) return false;
      if (kind === 2) exponent = true;
    } else if (!isUnicodeBlank(code)) return false;
  }
  if (!exponent) return true;
  for (let i = 0; i < text.length; i++) {
    const ch = text[i]!;
    if (isDigit(ch) || ch === "+" || ch === "-" || ch === "." || ch === ",") continue;
    if (ch === " " || ch === "\t" || ch === "\n" || ch === "\r" || ch === "\f") continue;
    if (ch === "e" || ch === "E") {
      const before = text[i - 1];
      const after = text[i + 1];
      const signed = after === "+" || after === "-";
      if ((isDigit(before) || before === ".") && (isDigit(after) || (signed && isDigit(text[i + 2]))))
        continue;
      return false;
    }
    if (!pathLetters.includes(ch)) return false;
  }
  return true;
}

// ---- placement ------------------------------------------------------------------------------

const finite = (v: number) => Number.isFinite(v);

/**
 * The map from the path's source units to the artboard: scaled to the box, mirrored about the box's
 * vertical centre line when the layer is mirrored, turned about the box's centre.
 */
export function placementMatrix(layer: PathLayer): Matrix {
  const p = layer.placement;
  const sx = (p.widthMm / layer.sourceWidthMm) * (p.mirrored ? -1 : 1);
  const sy = p.heightMm / layer.sourceHeightMm;
  const t = (p.rotationDeg * Math.PI) / 180;
  const cos = Math.cos(t);
  const sin = Math.sin(t);
  const lx = p.mirrored ? p.widthMm / 2 : -p.widthMm / 2;
  const ly = -p.heightMm / 2;
  const cx = p.xMm + p.widthMm / 2;
  const cy = p.yMm + p.heightMm / 2;
  return {
    a: cos * sx,
    b: sin * sx,
    c: -sin * sy,
    d: cos * sy,
    e: cx + lx * cos - ly * sin,
    f: cy + lx * sin + ly * cos,
  };
}

const apply = (m: Matrix, q: Point): Point => ({
  x: m.a * q.x + m.c * q.y + m.e,
  y: m.b * q.x + m.d * q.y + m.f,
});

const placeSubpath = (m: Matrix, s: Subpath): Subpath => ({
  start: apply(m, s.start),
  closed: s.closed,
  segments: s.segments.map((g) => ({ c1: apply(m, g.c1), c2: apply(m, g.c2), to: apply(m, g.to) })),
});

// ---- flattening, area and width -------------------------------------------------------------

const near = (p: Point, q: Point, tol: number) => Math.hypot(p.x - q.x, p.y - q.y) <= tol;

/** The straight pieces a cubic from `p0` is flattened into: 1 to 512. */
export function pieceCount(p0: Point, g: Segment): number {
  const d = Math.max(
    Math.hypot(p0.x - 2 * g.c1.x + g.c2.x, p0.y - 2 * g.c1.y + g.c2.y),
    Math.hypot(g.c1.x - 2 * g.c2.x + g.to.x, g.c1.y - 2 * g.c2.y + g.to.y),
  );
  const n = Math.ceil(Math.sqrt((3 * d) / (4 * flattenToleranceMm)));
  return Math.min(maxPiecesPerSegment, Math.max(1, n));
}

/** The polygon of a closed sub-outline, as flat x, y pairs, without a repeated end point. */
export function flattenClosed(s: Subpath): number[] {
  const out: number[] = [s.start.x, s.start.y];
  let from = s.start;
  for (const g of s.segments) {
    const n = pieceCount(from, g);
    for (let i = 1; i <= n; i++) {
      const t = i / n;
      const u = 1 - t;
      const a = u * u * u;
      const b = 3 * u * u * t;
      const c = 3 * u * t * t;
      const d = t * t * t;
      out.push(
        a * from.x + b * g.c1.x + c * g.c2.x + d * g.to.x,
        a * from.y + b * g.c1.y + c * g.c2.y + d * g.to.y,
      );
    }
    from = g.to;
  }
  const k = out.length;
  if (k >= 4 && Math.hypot(out[k - 2]! - out[0]!, out[k - 1]! - out[1]!) <= closingGapMm) out.length = k - 2;
  return out;
}

/** The signed shoelace area of a polygon given as flat pairs. */
export function shoelaceArea(xy: readonly number[]): number {
  let sum = 0;
  const n = xy.length / 2;
  for (let i = 0; i < n; i++) {
    const j = (i + 1) % n;
    sum += xy[2 * i]! * xy[2 * j + 1]! - xy[2 * j]! * xy[2 * i + 1]!;
  }
  return sum / 2;
}

/** The convex hull (Andrew's monotone chain), counter-clockwise in a y-up frame, no collinear points. */
export function convexHull(xy: readonly number[]): Point[] {
  // The chain is walked over point numbers, sorted by x then y (a stable sort, as of the points
  // themselves), and only the hull's corners become points.
  const count = xy.length / 2;
  const order: number[] = new Array<number>(count);
  for (let i = 0; i < count; i++) order[i] = i;
  order.sort((p, q) => xy[2 * p]! - xy[2 * q]! || xy[2 * p + 1]! - xy[2 * q + 1]!);
  const pointOf = (i: number): Point => ({ x: xy[2 * i]!, y: xy[2 * i + 1]! });
  if (count < 3) return order.map(pointOf);
  const cross = (o: number, a: number, b: number) =>
    (xy[2 * a]! - xy[2 * o]!) * (xy[2 * b + 1]! - xy[2 * o + 1]!) -
    (xy[2 * a + 1]! - xy[2 * o + 1]!) * (xy[2 * b]! - xy[2 * o]!);
  const lower: number[] = [];
  for (const p of order) {
    while (lower.length >= 2 && cross(lower[lower.length - 2]!, lower[lower.length - 1]!, p) <= 0)
      lower.pop();
    lower.push(p);
  }
  const upper: number[] = [];
  for (let i = order.length - 1; i >= 0; i--) {
    const p = order[i]!;
    while (upper.length >= 2 && cross(upper[upper.length - 2]!, upper[upper.length - 1]!, p) <= 0)
      upper.pop();
    upper.push(p);
  }
  lower.pop();
  upper.pop();
  return lower.concat(upper).map(pointOf);
}

/** The smallest width of a convex polygon over every direction (rotating calipers); 0 below 3 points. */
export function minimumWidth(hull: readonly Point[]): number {
  const n = hull.length;
  if (n < 3) return 0;
  let best = Infinity;
  let far = 1;
  for (let i = 0; i < n; i++) {
    // Edge i's length, worked out once for every distance from it.
    const a = hull[i]!;
    const b = hull[(i + 1) % n]!;
    const ex = b.x - a.x;
    const ey = b.y - a.y;
    const len = Math.hypot(ex, ey);
    const distance = (p: Point) => (len === 0 ? 0 : Math.abs(ex * (p.y - a.y) - ey * (p.x - a.x)) / len);
    // The point farthest from edge i moves forward monotonically as the edge turns.
    while (distance(hull[(far + 1) % n]!) > distance(hull[far]!)) far = (far + 1) % n;
    best = Math.min(best, distance(hull[far]!));
  }
  return best;
}

function boxOf(xy: readonly number[]): PathBounds {
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (let i = 0; i < xy.length; i += 2) {
    minX = Math.min(minX, xy[i]!);
    maxX = Math.max(maxX, xy[i]!);
    minY = Math.min(minY, xy[i + 1]!);
    maxY = Math.max(maxY, xy[i + 1]!);
  }
  return { minX, minY, maxX, maxY };
}

// ---- the outline key ------------------------------------------------------------------------

// A cell that fits 32 bits is kept as a small integer (-0 becomes 0, which reads the same in every
// comparison and in the key's text): arrays of them stay arrays of small integers, whose
// comparisons and joins are far quicker than those of doubles.
const cell = (v: number) => {
  const c = Math.round(v / duplicateGridMm);
  return (c | 0) === c ? c | 0 : c;
};

const isStraight = (from: Point, g: Segment) => {
  const dx = g.to.x - from.x;
  const dy = g.to.y - from.y;
  return (
    Math.hypot(g.c1.x - (from.x + dx / 3), g.c1.y - (from.y + dy / 3)) <= straightToleranceMm &&
    Math.hypot(g.c2.x - (from.x + (2 * dx) / 3), g.c2.y - (from.y + (2 * dy) / 3)) <= straightToleranceMm
  );
};

// A segment as grid cells: from, c1, c2, to (x, y each) and whether it is straight. A straight
// segment is written by its end alone: its control points, at thirds of its length, would fall into
// different grid cells for two copies only micrometres apart.
type Cells = { v: number[]; straight: boolean[] };
const stride = 8;

function pushSegment(out: number[], c: Cells, s: number, forward: boolean) {
  const v = c.v;
  const b = s * stride;
  // A marker first, so a straight segment never reads as part of a curve.
  if (c.straight[s]) out.push(0, forward ? v[b + 6]! : v[b]!, forward ? v[b + 7]! : v[b + 1]!);
  else if (forward) out.push(1, v[b + 2]!, v[b + 3]!, v[b + 4]!, v[b + 5]!, v[b + 6]!, v[b + 7]!);
  else out.push(1, v[b + 4]!, v[b + 5]!, v[b + 2]!, v[b + 3]!, v[b]!, v[b + 1]!);
}

/** A closed outline's tokens, run forward or backward from segment `k`'s start. */
function closedTokens(c: Cells, k: number, forward: boolean): number[] {
  const n = c.straight.length;
  const out: number[] = [c.v[k * stride]!, c.v[k * stride + 1]!];
  for (let i = 0; i < n; i++) pushSegment(out, c, forward ? (k + i) % n : (k - 1 - i + n) % n, forward);
  return out;
}

/** An open outline's tokens from its start, or from its end backward. */
function openTokens(c: Cells, forward: boolean): number[] {
  const n = c.straight.length;
  const out: number[] = forward ? [c.v[0]!, c.v[1]!] : [c.v[n * stride - 2]!, c.v[n * stride - 1]!];
  for (let i = 0; i < n; i++) pushSegment(out, c, forward ? i : n - 1 - i, forward);
  return out;
}

const compareTokens = (a: readonly number[], b: readonly number[]) => {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; i++) if (a[i] !== b[i]) return a[i]! - b[i]!;
  return a.length - b.length;
};

/**
 * The key of one placed sub-outline; null when it has no segments. Points are taken on the 0.01 mm
 * grid; a closed outline starts at its lowest point, and of the two directions (and, for an open
 * one, of its two ends) the smaller is written, so every drawing of the same line gives one key.
 */
export function outlineKey(s: Subpath, closed: boolean): string | null {
  if (s.segments.length === 0) return null;
  const v: number[] = [];
  const straight: boolean[] = [];
  let from = s.start;
  let fx = cell(from.x);
  let fy = cell(from.y);
  for (const g of s.segments) {
    const c1x = cell(g.c1.x);
    const c1y = cell(g.c1.y);
    const c2x = cell(g.c2.x);
    const c2y = cell(g.c2.y);
    const tx = cell(g.to.x);
    const ty = cell(g.to.y);
    if (!(fx === c1x && c1x === c2x && c2x === tx && fy === c1y && c1y === c2y && c2y === ty)) {
      v.push(fx, fy, c1x, c1y, c2x, c2y, tx, ty);
      straight.push(isStraight(from, g));
    }
    from = g.to;
    fx = tx;
    fy = ty;
  }
  const sx = cell(s.start.x);
  const sy = cell(s.start.y);
  const n0 = straight.length;
  if (closed && n0 > 0 && (v[n0 * stride - 2] !== sx || v[n0 * stride - 1] !== sy)) {
    const lx = v[n0 * stride - 2]!;
    const ly = v[n0 * stride - 1]!;
    v.push(lx, ly, lx, ly, sx, sy, sx, sy);
    straight.push(true);
  }
  if (straight.length === 0) return `${closed ? "C" : "O"}|${sx},${sy}`;
  const c: Cells = { v, straight };
  const n = straight.length;
  let best: number[];
  if (!closed) {
    const fwd = openTokens(c, true);
    const bwd = openTokens(c, false);
    best = compareTokens(fwd, bwd) <= 0 ? fwd : bwd;
  } else {
    let lowest: number[] = [0];
    for (let i = 1; i < n; i++) {
      const d = v[i * stride]! - v[lowest[0]! * stride]! || v[i * stride + 1]! - v[lowest[0]! * stride + 1]!;
      if (d < 0) lowest = [i];
      else if (d === 0) lowest.push(i);
    }
    best = closedTokens(c, lowest[0]!, true);
    for (const k of lowest)
      for (const forward of [true, false]) {
        if (k === lowest[0] && forward) continue; // the first candidate, already read
        const t = closedTokens(c, k, forward);
        if (compareTokens(t, best) < 0) best = t;
      }
  }
  return `${closed ? "C" : "O"}${tokenText(best)}`;
}

/**
 * The tokens as text, one to one: where every token fits 32 bits (any cell within 20 km of the
 * origin), "#" and three characters of 11 bits each per token, from U+0800 to U+0FFF (never a line
 * break, which joins a layer's keys, nor half of a surrogate pair); otherwise "|" and the tokens
 * in decimal, comma-separated. Keys are only compared, so the short form only has to be quick.
 */
function tokenText(tokens: readonly number[]): string {
  const codes = new Uint16Array(tokens.length * 3);
  for (let i = 0; i < tokens.length; i++) {
    const t = tokens[i]!;
    if ((t | 0) !== t) return `|${tokens.join(",")}`;
    const u = t >>> 0;
    codes[3 * i] = 0x800 + (u & 0x7ff);
    codes[3 * i + 1] = 0x800 + ((u >>> 11) & 0x7ff);
    codes[3 * i + 2] = 0x800 + (u >>> 22);
  }
  let text = "#";
  // In pieces: a call takes only so many arguments.
  for (let at = 0; at < codes.length; at += 3 * 2048)
    text += String.fromCharCode.apply(null, codes.subarray(at, at + 3 * 2048) as unknown as number[]);
  return text;
}

// ---- a layer's analysis ---------------------------------------------------------------------

const subpathFinite = (s: Subpath) =>
  finite(s.start.x) &&
  finite(s.start.y) &&
  s.segments.every(
    (g) =>
      finite(g.c1.x) &&
      finite(g.c1.y) &&
      finite(g.c2.x) &&
      finite(g.c2.y) &&
      finite(g.to.x) &&
      finite(g.to.y),
  );

const lastPoint = (s: Subpath) => (s.segments.length ? s.segments[s.segments.length - 1]!.to : s.start);

/** The analysis of a path layer's outline as placed, without caching. */
export function analyseLayer(layer: PathLayer, reading?: PathReading): LayerGeometry {
  const none: LayerGeometry = {
    problem: null,
    bounds: null,
    empty: true,
    nonFinite: false,
    closed: [],
    open: [],
    outlineKeys: [],
    key: "",
  };
  const data = typeof layer.pathData === "string" ? layer.pathData : "";
  if (data.trim() === "") return { ...none, problem: "has no path data" };
  if (!(
    layer.sourceWidthMm > 0 &&
    layer.sourceHeightMm > 0 &&
    finite(layer.sourceWidthMm) &&
    finite(layer.sourceHeightMm)
  ))
    return { ...none, problem: "has a zero or invalid source size" };
  const p = layer.placement;
  if (!(p.widthMm > 0 && p.heightMm > 0 && finite(p.widthMm) && finite(p.heightMm)))
    return { ...none, problem: "has a zero or invalid placed size" };
  const read = reading ?? readPathData(data);
  const m = placementMatrix(layer);
  const placed = read.path.subpaths.map((s) => placeSubpath(m, s));
  const closed: ClosedPiece[] = [];
  const open: OpenOutline[] = [];
  const outlineKeys: { index: number; key: string }[] = [];
  let nonFinite = false;
  let empty = true;
  placed.forEach((s, i) => {
    const index = i + 1;
    if (s.segments.length > 0) empty = false;
    if (!subpathFinite(s)) {
      nonFinite = true;
      return;
    }
    if (s.segments.length === 0) return;
    const isClosed = s.closed || near(lastPoint(s), s.start, closingGapMm);
    const key = outlineKey(s, isClosed);
    if (key !== null) outlineKeys.push({ index, key });
    if (!isClosed) {
      open.push({ index, start: s.start });
      return;
    }
    const xy = flattenClosed(s);
    closed.push({
      index,
      areaMm2: shoelaceArea(xy),
      minWidthMm: minimumWidth(convexHull(xy)),
      bounds: boxOf(xy),
    });
  });
  const problem: GeometryProblem | null = !isPathDataText(data)
    ? "contains text that is not SVG path data (only the part before it can be read)"
    : read.path.subpaths.length === 0
      ? "could not be read as SVG path data"
      : nonFinite
        ? "contains invalid numbers"
        : empty
          ? "has no segments — nothing to cut or draw"
          : null;
  const bounds = nonFinite || placed.length === 0 ? null : pathBounds({ subpaths: placed });
  return {
    problem,
    bounds,
    empty,
    nonFinite,
    closed,
    open,
    outlineKeys,
    key: outlineKeys
      .map((k) => k.key)
      .sort()
      .join("\n"),
  };
}

// A layer object is never changed in place (every edit makes a new one), so its analysis can be
// kept against the object itself and dropped with it.
const kept = new WeakMap<PathLayer, LayerGeometry>();

/** The layer's analysis, worked out once per layer object. */
export function layerGeometry(layer: PathLayer): LayerGeometry {
  let g = kept.get(layer);
  if (!g) {
    g = analyseLayer(layer);
    kept.set(layer, g);
  }
  return g;
}
