// Vector outlines as cubic Bézier paths: shapes, affine transforms, exact bounds, and the SVG path
// data reader and writer the design's path layers are stored in.

export type Point = { x: number; y: number };
/** A cubic Bézier from wherever the previous segment ended. */
export type Segment = { c1: Point; c2: Point; to: Point };
/** A closed subpath also has an implied straight segment back to `start`. */
export type Subpath = { start: Point; segments: Segment[]; closed: boolean };
export type Path = { subpaths: Subpath[] };
/** Maps (x, y) to (a·x + c·y + e, b·x + d·y + f). */
export type Matrix = { a: number; b: number; c: number; d: number; e: number; f: number };
export type PathBounds = { minX: number; minY: number; maxX: number; maxY: number };

export const identity: Matrix = { a: 1, b: 0, c: 0, d: 1, e: 0, f: 0 };

export const isEmptyPath = (p: Path): boolean => p.subpaths.every((s) => s.segments.length === 0);

const lerp = (p: Point, q: Point, t: number): Point => ({
  x: p.x + (q.x - p.x) * t,
  y: p.y + (q.y - p.y) * t,
});

// ---- shapes ---------------------------------------------------------------------------------

/** A straight line as a cubic: control points at one and two thirds of the way. */
export const lineSegment = (p: Point, q: Point): Segment => ({
  c1: lerp(p, q, 1 / 3),
  c2: lerp(p, q, 2 / 3),
  to: q,
});

/** A quadratic with control `q` as the cubic that draws the same curve. */
export const quadraticSegment = (p0: Point, q: Point, p2: Point): Segment => ({
  c1: lerp(p0, q, 2 / 3),
  c2: lerp(p2, q, 2 / 3),
  to: p2,
});

/** Three sides clockwise from the top-left corner; the closing segment is the fourth. */
export function rectanglePath(x: number, y: number, w: number, h: number): Path {
  const tl = { x, y };
  const tr = { x: x + w, y };
  const br = { x: x + w, y: y + h };
  const bl = { x, y: y + h };
  return {
    subpaths: [
      { start: tl, segments: [lineSegment(tl, tr), lineSegment(tr, br), lineSegment(br, bl)], closed: true },
    ],
  };
}

/** The handle length of a quarter arc, as a fraction of the radius. */
export const kappa = (4 * (Math.SQRT2 - 1)) / 3;

/** Four quarter arcs clockwise from the top centre. */
export function ellipsePath(x: number, y: number, w: number, h: number): Path {
  const rx = w / 2;
  const ry = h / 2;
  const cx = x + rx;
  const cy = y + ry;
  const kx = kappa * rx;
  const ky = kappa * ry;
  const top = { x: cx, y: y };
  const right = { x: x + w, y: cy };
  const bottom = { x: cx, y: y + h };
  const left = { x, y: cy };
  return {
    subpaths: [
      {
        start: top,
        segments: [
          { c1: { x: cx + kx, y }, c2: { x: x + w, y: cy - ky }, to: right },
          { c1: { x: x + w, y: cy + ky }, c2: { x: cx + kx, y: y + h }, to: bottom },
          { c1: { x: cx - kx, y: y + h }, c2: { x, y: cy + ky }, to: left },
          { c1: { x, y: cy - ky }, c2: { x: cx - kx, y }, to: top },
        ],
        closed: true,
      },
    ],
  };
}

/** A closed run of straight lines through the points; fewer than two points give an empty path. */
export function polygonPath(points: readonly Point[]): Path {
  if (points.length < 2) return { subpaths: [] };
  const segments: Segment[] = [];
  for (let i = 1; i < points.length; i++) segments.push(lineSegment(points[i - 1]!, points[i]!));
  return { subpaths: [{ start: points[0]!, segments, closed: true }] };
}

// ---- transforms -----------------------------------------------------------------------------

export const translation = (tx: number, ty: number): Matrix => ({ ...identity, e: tx, f: ty });

/** m · n: the transform that applies n first, then m. */
export const multiply = (m: Matrix, n: Matrix): Matrix => ({
  a: m.a * n.a + m.c * n.b,
  b: m.b * n.a + m.d * n.b,
  c: m.a * n.c + m.c * n.d,
  d: m.b * n.c + m.d * n.d,
  e: m.a * n.e + m.c * n.f + m.e,
  f: m.b * n.e + m.d * n.f + m.f,
});

export const scalingAbout = (sx: number, sy: number, about: Point = { x: 0, y: 0 }): Matrix => ({
  a: sx,
  b: 0,
  c: 0,
  d: sy,
  e: about.x - sx * about.x,
  f: about.y - sy * about.y,
});

/** Positive angles turn from +x towards +y. */
export function rotationAbout(deg: number, about: Point = { x: 0, y: 0 }): Matrix {
  const t = (deg * Math.PI) / 180;
  const cos = Math.cos(t);
  const sin = Math.sin(t);
  return {
    a: cos,
    b: sin,
    c: -sin,
    d: cos,
    e: about.x - cos * about.x + sin * about.y,
    f: about.y - sin * about.x - cos * about.y,
  };
}

export const applyToPoint = (m: Matrix, p: Point): Point => ({
  x: m.a * p.x + m.c * p.y + m.e,
  y: m.b * p.x + m.d * p.y + m.f,
});

export const transformPath = (m: Matrix, path: Path): Path => ({
  subpaths: path.subpaths.map((s) => ({
    start: applyToPoint(m, s.start),
    closed: s.closed,
    segments: s.segments.map((g) => ({
      c1: applyToPoint(m, g.c1),
      c2: applyToPoint(m, g.c2),
      to: applyToPoint(m, g.to),
    })),
  })),
});

// ---- bounds ---------------------------------------------------------------------------------

const cubicAt = (p0: number, p1: number, p2: number, p3: number, t: number) => {
  const u = 1 - t;
  return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
};

/**
 * Where one coordinate of a cubic turns: the roots of B'(t)/3 = a t² + b t + c, each handed to `at`
 * (which keeps those in (0, 1)). No arrays per segment: outlines have thousands of them.
 */
function eachCubicTurn(p0: number, p1: number, p2: number, p3: number, at: (t: number) => void): void {
  const a = -p0 + 3 * p1 - 3 * p2 + p3;
  const b = 2 * (p0 - 2 * p1 + p2);
  const c = p1 - p0;
  if (Math.abs(a) < 1e-12) {
    if (b !== 0) at(-c / b);
  } else {
    const disc = b * b - 4 * a * c;
    if (disc >= 0) {
      const s = Math.sqrt(disc);
      at((-b + s) / (2 * a));
      at((-b - s) / (2 * a));
    }
  }
}

/** The tight box of the drawn curves (not of their control points); null for no subpaths. */
export function pathBounds(path: Path): PathBounds | null {
  if (path.subpaths.length === 0) return null;
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  const add = (x: number, y: number) => {
    minX = Math.min(minX, x);
    minY = Math.min(minY, y);
    maxX = Math.max(maxX, x);
    maxY = Math.max(maxY, y);
  };
  // Each turn of a coordinate in (0, 1) is added as the curve's point there.
  let from: Point = { x: 0, y: 0 };
  let g: Segment = { c1: from, c2: from, to: from };
  const addAt = (t: number) => {
    if (t > 0 && t < 1)
      add(cubicAt(from.x, g.c1.x, g.c2.x, g.to.x, t), cubicAt(from.y, g.c1.y, g.c2.y, g.to.y, t));
  };
  const addTurns = (p0: number, p1: number, p2: number, p3: number) => eachCubicTurn(p0, p1, p2, p3, addAt);
  for (const s of path.subpaths) {
    add(s.start.x, s.start.y);
    from = s.start;
    for (g of s.segments) {
      add(g.to.x, g.to.y);
      addTurns(from.x, g.c1.x, g.c2.x, g.to.x);
      addTurns(from.y, g.c1.y, g.c2.y, g.to.y);
      from = g.to;
    }
    // The closing line runs between two points already counted.
  }
  return { minX, minY, maxX, maxY };
}

// ---- SVG path data --------------------------------------------------------------------------

export type PathReading = {
  path: Path;
  /** Where the reading stopped on malformed data or the budget; null when all of it was read. */
  stoppedAt: number | null;
  overBudget: boolean;
  /** Segments read. */
  pieces: number;
};

/** 1 at the character code of each command letter. */
const commandCodes = new Uint8Array(128);
for (const ch of "MmLlHhVvCcSsQqTtAaZz") commandCodes[ch.charCodeAt(0)] = 1;

// The reader scans by character code: outlines of thousands of points are read whenever a design is
// checked, drawn or flattened, and a sticky regular expression per number costs several times more.
// The grammar is the regular expressions' own: separators /[\s,]*/, numbers
// /[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?/.
const otherWhiteSpace = /\s/;
const isDigit = (c: number) => c >= 48 && c <= 57;

/** The index past the separators (white space and commas) that start at `pos`. */
export function skipSeparators(text: string, pos: number): number {
  for (; pos < text.length; pos++) {
    const c = text.charCodeAt(pos);
    if (c === 32 || c === 44 || (c >= 9 && c <= 13)) continue;
    // Every other white space JavaScript knows is one UTF-16 unit above ASCII.
    if (c > 127 && otherWhiteSpace.test(text[pos]!)) continue;
    break;
  }
  return pos;
}

/** The index past the number that starts at `pos`, or -1 when none starts there. */
export function numberEnd(text: string, pos: number): number {
  let i = pos;
  let c = text.charCodeAt(i);
  if (c === 43 || c === 45) c = text.charCodeAt(++i);
  let digits = 0;
  while (isDigit(c)) {
    digits++;
    c = text.charCodeAt(++i);
  }
  if (c === 46) {
    c = text.charCodeAt(++i);
    let fraction = 0;
    while (isDigit(c)) {
      fraction++;
      c = text.charCodeAt(++i);
    }
    // "5." is a number, "." alone is not.
    if (digits === 0 && fraction === 0) return -1;
  } else if (digits === 0) return -1;
  if (c === 69 || c === 101) {
    // An exponent counts only with its digits; otherwise the number ends before the "e".
    let j = i + 1;
    let e = text.charCodeAt(j);
    if (e === 43 || e === 45) e = text.charCodeAt(++j);
    if (isDigit(e)) {
      while (isDigit(text.charCodeAt(j))) j++;
      i = j;
    }
  }
  return i;
}

/** Exact powers of ten: every one up to 10^22 is a double without rounding. */
const exactTens = Array.from({ length: 23 }, (_, k) => Number(`1e${k}`));

/** The number last read by `readNumberAt`, and the index past it (-1 when none started there). */
export const scanned = { value: 0, end: -1 };

/**
 * Reads the number that starts at `pos` into `scanned`, its value exactly `Number` of its text. A
 * number of at most 15 digits without an exponent is worked out from its digits: the digits make
 * an integer below 2^53, held exactly, and one division by an exact power of ten rounds once,
 * correctly, as `Number` does. Anything else goes through `Number`.
 */
export function readNumberAt(text: string, pos: number): void {
  let i = pos;
  let c = text.charCodeAt(i);
  const negative = c === 45;
  if (c === 43 || c === 45) c = text.charCodeAt(++i);
  let digits = 0;
  let mantissa = 0;
  while (isDigit(c)) {
    mantissa = mantissa * 10 + (c - 48);
    digits++;
    c = text.charCodeAt(++i);
  }
  let fraction = 0;
  if (c === 46) {
    c = text.charCodeAt(++i);
    while (isDigit(c)) {
      mantissa = mantissa * 10 + (c - 48);
      fraction++;
      c = text.charCodeAt(++i);
    }
    if (digits === 0 && fraction === 0) {
      scanned.end = -1;
      return;
    }
  } else if (digits === 0) {
    scanned.end = -1;
    return;
  }
  if (digits + fraction > 15 || c === 69 || c === 101) {
    const end = numberEnd(text, pos);
    scanned.value = Number(text.slice(pos, end));
    scanned.end = end;
    return;
  }
  const magnitude = fraction === 0 ? mantissa : mantissa / exactTens[fraction]!;
  scanned.value = negative ? -magnitude : magnitude;
  scanned.end = i;
}

/** Each command letter's upper-case form, without making a string per command. */
const upperCommand: Record<string, string> = Object.fromEntries(
  [..."MmLlHhVvCcSsQqTtAaZz"].map((c) => [c, c.toUpperCase()]),
);

/** Arguments per command letter (upper case). */
const arity: Record<string, number> = { M: 2, L: 2, H: 1, V: 1, C: 6, S: 4, Q: 4, T: 2, A: 7, Z: 0 };
/** The same by the upper-case letter's character code. */
const arityByCode = new Uint8Array(128);
for (const [letter, n] of Object.entries(arity)) arityByCode[letter.charCodeAt(0)] = n;

class Stop {
  constructor(readonly overBudget: boolean) {}
}

/**
 * Reads SVG path data into cubic subpaths. Malformed data or a missing number stops the reading
 * and keeps what was read; `maxSegments` stops it once the path would get more segments.
 */
export function readPathData(text: string, maxSegments = Infinity): PathReading {
  const subpaths: Subpath[] = [];
  let current: Subpath | null = null;
  let point: Point = { x: 0, y: 0 };
  let pieces = 0;
  // The previous command's last control point, for S and T.
  let lastCubic: Point | null = null;
  let lastQuad: Point | null = null;
  let pos = 0;

  const skip = () => {
    pos = skipSeparators(text, pos);
  };
  const readNumber = (): number | null => {
    skip();
    readNumberAt(text, pos);
    if (scanned.end < 0) return null;
    pos = scanned.end;
    return scanned.value;
  };
  const readFlag = (): number | null => {
    skip();
    const ch = text[pos];
    if (ch !== "0" && ch !== "1") return null;
    pos++;
    return ch === "1" ? 1 : 0;
  };
  const finish = () => {
    if (current) subpaths.push(current);
    current = null;
  };
  const addSegment = (g: Segment) => {
    if (pieces >= maxSegments) throw new Stop(true);
    if (!current) current = { start: point, segments: [], closed: false };
    else if (current.closed) {
      // After Z a segment starts a new subpath at the closed one's start.
      const start = current.start;
      subpaths.push(current);
      current = { start, segments: [], closed: false };
    }
    current.segments.push(g);
    pieces++;
    point = g.to;
  };
  const arcTo = (rx: number, ry: number, angle: number, large: number, sweep: number, to: Point) => {
    const from = point;
    if (from.x === to.x && from.y === to.y) return;
    rx = Math.abs(rx);
    ry = Math.abs(ry);
    if (rx === 0 || ry === 0) return addSegment(lineSegment(from, to));
    const phi = (angle * Math.PI) / 180;
    const cos = Math.cos(phi);
    const sin = Math.sin(phi);
    const dx = (from.x - to.x) / 2;
    const dy = (from.y - to.y) / 2;
    const x1 = cos * dx + sin * dy;
    const y1 = -sin * dx + cos * dy;
    const lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    if (lambda > 1) {
      rx *= Math.sqrt(lambda);
      ry *= Math.sqrt(lambda);
    }
    const num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    let k = Math.sqrt(Math.max(0, num / den));
    if (large === sweep) k = -k;
    const cx1 = (k * rx * y1) / ry;
    const cy1 = (-k * ry * x1) / rx;
    const cx = cos * cx1 - sin * cy1 + (from.x + to.x) / 2;
    const cy = sin * cx1 + cos * cy1 + (from.y + to.y) / 2;
    const angleOf = (ux: number, uy: number, vx: number, vy: number) =>
      Math.atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    const theta1 = angleOf(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
    let delta = angleOf((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
    if (!sweep && delta > 0) delta -= 2 * Math.PI;
    else if (sweep && delta < 0) delta += 2 * Math.PI;
    const n = Math.max(1, Math.ceil(Math.abs(delta) / (Math.PI / 2) - 1e-9));
    const step = delta / n;
    const h = (4 / 3) * Math.tan(step / 4);
    const on = (t: number) => {
      const ex = rx * Math.cos(t);
      const ey = ry * Math.sin(t);
      return { x: cos * ex - sin * ey + cx, y: sin * ex + cos * ey + cy };
    };
    const tangent = (t: number) => {
      const ex = -rx * Math.sin(t);
      const ey = ry * Math.cos(t);
      return { x: cos * ex - sin * ey, y: sin * ex + cos * ey };
    };
    for (let i = 0; i < n; i++) {
      const t0 = theta1 + i * step;
      const t1 = t0 + step;
      const p0 = on(t0);
      const p1 = i === n - 1 ? to : on(t1);
      const d0 = tangent(t0);
      const d1 = tangent(t1);
      addSegment({
        c1: { x: p0.x + h * d0.x, y: p0.y + h * d0.y },
        c2: { x: p1.x - h * d1.x, y: p1.y - h * d1.y },
        to: p1,
      });
    }
  };

  let command: string | null = null;
  // One argument list, refilled for every command.
  const args: number[] = [0, 0, 0, 0, 0, 0, 0];
  // The offset of relative coordinates for the current command.
  let ox = 0;
  let oy = 0;
  const at = (i: number): Point => ({ x: args[i]! + ox, y: args[i + 1]! + oy });
  let stoppedAt: number | null = null;
  let overBudget = false;
  try {
    for (;;) {
      skip();
      if (pos >= text.length) break;
      const groupStart = pos;
      const code = text.charCodeAt(pos);
      // The first argument, when a number ahead of the command's letter was read to see it is one.
      let first: number | null = null;
      if (code < 128 && commandCodes[code] === 1) {
        command = text[pos]!;
        pos++;
      } else {
        // A number before any command, or after Z, or anything else ends the reading here.
        if (!command || command === "Z" || command === "z") {
          stoppedAt = groupStart;
          break;
        }
        readNumberAt(text, pos);
        if (scanned.end < 0) {
          stoppedAt = groupStart;
          break;
        }
        first = scanned.value;
        pos = scanned.end;
        if (command === "M") command = "L";
        else if (command === "m") command = "l";
      }
      const upper = upperCommand[command]!;
      const rel = command !== upper;
      const count = arity[upper]!;
      let malformed = false;
      for (let i = 0; i < count; i++) {
        const v =
          i === 0 && first !== null
            ? first
            : upper === "A" && (i === 3 || i === 4)
              ? readFlag()
              : readNumber();
        if (v === null || !Number.isFinite(v)) {
          malformed = true;
          break;
        }
        args[i] = v;
      }
      if (malformed) {
        stoppedAt = groupStart;
        break;
      }
      ox = rel ? point.x : 0;
      oy = rel ? point.y : 0;
      let nextCubic: Point | null = null;
      let nextQuad: Point | null = null;
      try {
        switch (upper) {
          case "M": {
            finish();
            point = at(0);
            current = { start: point, segments: [], closed: false };
            break;
          }
          case "L":
            addSegment(lineSegment(point, at(0)));
            break;
          case "H":
            addSegment(lineSegment(point, { x: args[0]! + ox, y: point.y }));
            break;
          case "V":
            addSegment(lineSegment(point, { x: point.x, y: args[0]! + oy }));
            break;
          case "C": {
            const g = { c1: at(0), c2: at(2), to: at(4) };
            addSegment(g);
            nextCubic = g.c2;
            break;
          }
          case "S": {
            const c1: Point = lastCubic
              ? { x: 2 * point.x - lastCubic.x, y: 2 * point.y - lastCubic.y }
              : point;
            const g: Segment = { c1, c2: at(0), to: at(2) };
            addSegment(g);
            nextCubic = g.c2;
            break;
          }
          case "Q": {
            const q = at(0);
            addSegment(quadraticSegment(point, q, at(2)));
            nextQuad = q;
            break;
          }
          case "T": {
            const q: Point = lastQuad ? { x: 2 * point.x - lastQuad.x, y: 2 * point.y - lastQuad.y } : point;
            addSegment(quadraticSegment(point, q, at(0)));
            nextQuad = q;
            break;
          }
          case "A":
            arcTo(args[0]!, args[1]!, args[2]!, args[3]!, args[4]!, at(5));
            break;
          case "Z":
            if (current) {
              current.closed = true;
              point = current.start;
            }
            break;
        }
      } catch (e) {
        if (e instanceof Stop) {
          stoppedAt = groupStart;
          overBudget = e.overBudget;
          break;
        }
        throw e;
      }
      lastCubic = nextCubic;
      lastQuad = nextQuad;
    }
  } finally {
    finish();
  }
  return { path: { subpaths }, stoppedAt, overBudget, pieces };
}

/** A number with at most `decimals` decimals, no trailing zeros, and −0 as "0". */
export function formatNumber(v: number, decimals = 4): string {
  const rounded = Number(v.toFixed(decimals));
  return Object.is(rounded, -0) ? "0" : String(rounded);
}

/** "M x y C x1 y1 x2 y2 x y … Z", joined by blanks. */
export function writePathData(path: Path, decimals = 4): string {
  const n = (v: number) => formatNumber(v, decimals);
  const parts: string[] = [];
  for (const s of path.subpaths) {
    parts.push(`M ${n(s.start.x)} ${n(s.start.y)}`);
    for (const g of s.segments)
      parts.push(`C ${n(g.c1.x)} ${n(g.c1.y)} ${n(g.c2.x)} ${n(g.c2.y)} ${n(g.to.x)} ${n(g.to.y)}`);
    if (s.closed) parts.push("Z");
  }
  return parts.join(" ");
}

/** What the plan of a flatten needs of an outline: its tight box and how far the reading got. */
export type PathDataBounds = Pick<PathReading, "stoppedAt" | "pieces"> & { bounds: PathBounds | null };

/**
 * `pathBounds(readPathData(text).path)` with the reading's stop and segment count, read without
 * building the path: a flatten checks every outline of a design, thousands of points each. The
 * grammar and the arithmetic are `readPathData`'s and `pathBounds`'s own; data with an arc takes
 * those two themselves.
 */
export function readPathDataBounds(text: string): PathDataBounds {
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  let subpaths = 0;
  const add = (x: number, y: number) => {
    minX = Math.min(minX, x);
    minY = Math.min(minY, y);
    maxX = Math.max(maxX, x);
    maxY = Math.max(maxY, y);
  };
  // The segment being added, from (fx, fy) through (c1x, c1y) and (c2x, c2y) to (tx, ty).
  let fx = 0;
  let fy = 0;
  let c1x = 0;
  let c1y = 0;
  let c2x = 0;
  let c2y = 0;
  let tx = 0;
  let ty = 0;
  const addAt = (t: number) => {
    if (t > 0 && t < 1) add(cubicAt(fx, c1x, c2x, tx, t), cubicAt(fy, c1y, c2y, ty, t));
  };
  const addTurns = (p0: number, p1: number, p2: number, p3: number) => eachCubicTurn(p0, p1, p2, p3, addAt);

  // The current point, the current subpath's start and whether it is open (1), closed (2) or none (0).
  let px = 0;
  let py = 0;
  let sx = 0;
  let sy = 0;
  let subpath = 0;
  let pieces = 0;
  const startSubpath = (x: number, y: number) => {
    add(x, y);
    subpaths++;
    sx = x;
    sy = y;
    subpath = 1;
  };
  /** Adds the segment set in (c1x, c1y), (c2x, c2y), (tx, ty) from the current point. */
  const addSegment = () => {
    // A segment with no subpath starts one at the current point; after Z, at the closed one's start.
    if (subpath === 0) startSubpath(px, py);
    else if (subpath === 2) startSubpath(sx, sy);
    fx = px;
    fy = py;
    add(tx, ty);
    addTurns(fx, c1x, c2x, tx);
    addTurns(fy, c1y, c2y, ty);
    pieces++;
    px = tx;
    py = ty;
  };
  const line = (x: number, y: number) => {
    c1x = px + (x - px) * (1 / 3);
    c1y = py + (y - py) * (1 / 3);
    c2x = px + (x - px) * (2 / 3);
    c2y = py + (y - py) * (2 / 3);
    tx = x;
    ty = y;
    addSegment();
  };
  const quadratic = (qx: number, qy: number, x: number, y: number) => {
    c1x = px + (qx - px) * (2 / 3);
    c1y = py + (qy - py) * (2 / 3);
    c2x = x + (qx - x) * (2 / 3);
    c2y = y + (qy - y) * (2 / 3);
    tx = x;
    ty = y;
    addSegment();
  };

  let pos = 0;
  const readNumber = (): number | null => {
    pos = skipSeparators(text, pos);
    readNumberAt(text, pos);
    if (scanned.end < 0) return null;
    pos = scanned.end;
    return scanned.value;
  };
  let command = 0;
  const args = [0, 0, 0, 0, 0, 0];
  // The previous command's last control point, for S and T.
  let cubic = false;
  let lcx = 0;
  let lcy = 0;
  let quad = false;
  let lqx = 0;
  let lqy = 0;
  let stoppedAt: number | null = null;
  for (;;) {
    pos = skipSeparators(text, pos);
    if (pos >= text.length) break;
    const groupStart = pos;
    const code = text.charCodeAt(pos);
    let first: number | null = null;
    if (code < 128 && commandCodes[code] === 1) {
      command = code;
      pos++;
    } else {
      // A number before any command, or after Z, or anything else ends the reading here.
      if (command === 0 || command === 90 || command === 122) {
        stoppedAt = groupStart;
        break;
      }
      readNumberAt(text, pos);
      if (scanned.end < 0) {
        stoppedAt = groupStart;
        break;
      }
      first = scanned.value;
      pos = scanned.end;
      // M and m repeated are L and l.
      if (command === 77) command = 76;
      else if (command === 109) command = 108;
    }
    // Upper case, and relative for lower case.
    const upper = command & ~32;
    if (upper === 65) {
      const r = readPathData(text);
      return { bounds: pathBounds(r.path), stoppedAt: r.stoppedAt, pieces: r.pieces };
    }
    const rel = command !== upper;
    const count = arityByCode[upper]!;
    let malformed = false;
    for (let i = 0; i < count; i++) {
      const v = i === 0 && first !== null ? first : readNumber();
      if (v === null || !Number.isFinite(v)) {
        malformed = true;
        break;
      }
      args[i] = v;
    }
    if (malformed) {
      stoppedAt = groupStart;
      break;
    }
    const ox = rel ? px : 0;
    const oy = rel ? py : 0;
    let nextCubic = false;
    let nextQuad = false;
    switch (upper) {
      case 77: // M
        px = args[0]! + ox;
        py = args[1]! + oy;
        startSubpath(px, py);
        break;
      case 76: // L
        line(args[0]! + ox, args[1]! + oy);
        break;
      case 72: // H
        line(args[0]! + ox, py);
        break;
      case 86: // V
        line(px, args[0]! + oy);
        break;
      case 67: // C
        c1x = args[0]! + ox;
        c1y = args[1]! + oy;
        c2x = args[2]! + ox;
        c2y = args[3]! + oy;
        tx = args[4]! + ox;
        ty = args[5]! + oy;
        lcx = c2x;
        lcy = c2y;
        addSegment();
        nextCubic = true;
        break;
      case 83: // S
        c1x = cubic ? 2 * px - lcx : px;
        c1y = cubic ? 2 * py - lcy : py;
        c2x = args[0]! + ox;
        c2y = args[1]! + oy;
        tx = args[2]! + ox;
        ty = args[3]! + oy;
        lcx = c2x;
        lcy = c2y;
        addSegment();
        nextCubic = true;
        break;
      case 81: // Q
        lqx = args[0]! + ox;
        lqy = args[1]! + oy;
        quadratic(lqx, lqy, args[2]! + ox, args[3]! + oy);
        nextQuad = true;
        break;
      case 84: {
        // T
        const qx = quad ? 2 * px - lqx : px;
        const qy = quad ? 2 * py - lqy : py;
        lqx = qx;
        lqy = qy;
        quadratic(qx, qy, args[0]! + ox, args[1]! + oy);
        nextQuad = true;
        break;
      }
      case 90: // Z
        if (subpath !== 0) {
          subpath = 2;
          px = sx;
          py = sy;
        }
        break;
    }
    cubic = nextCubic;
    quad = nextQuad;
  }
  return { bounds: subpaths === 0 ? null : { minX, minY, maxX, maxY }, stoppedAt, pieces };
}
