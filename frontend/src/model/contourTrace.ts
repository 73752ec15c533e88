// The contour cut line: an outline traced around a design's opaque pixels at a distance, as rings
// in millimetres. Pure code over an alpha array, so it runs in a worker and in tests alike.

export type ContourOptions = {
  offsetMm: number;
  smoothingMm: number;
  minHoleMm2: number;
  ignoreHoles: boolean;
  alphaThreshold: number;
};

export type Pt = { x: number; y: number };

export type TraceResult = {
  pathData: string;
  rings: Pt[][];
  outerCount: number;
  holeCount: number;
  touchesEdge: boolean;
};

export type Trace = { ok: true; result: TraceResult } | { ok: false; error: string };

export const defaultContourOptions: ContourOptions = {
  offsetMm: 2,
  smoothingMm: 0.1,
  minHoleMm2: 4,
  ignoreHoles: false,
  alphaThreshold: 8,
};

/** Each field's range; the trace works with a value clamped into it. */
export const contourRanges = {
  offsetMm: { min: 0, max: 10 },
  smoothingMm: { min: 0.05, max: 1 },
  alphaThreshold: { min: 0, max: 254 },
} as const;

export const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** The options as the trace uses them: each ranged field clamped, a negative hole size as 0. */
export function usedOptions(o: ContourOptions): ContourOptions {
  const r = contourRanges;
  return {
    offsetMm: clamp(o.offsetMm, r.offsetMm.min, r.offsetMm.max),
    smoothingMm: clamp(o.smoothingMm, r.smoothingMm.min, r.smoothingMm.max),
    minHoleMm2: Math.max(0, o.minHoleMm2),
    ignoreHoles: o.ignoreHoles,
    alphaThreshold: clamp(o.alphaThreshold, r.alphaThreshold.min, r.alphaThreshold.max),
  };
}

export const emptyImageError = "The contour needs a non-empty image and a positive dpi.";

const far = 1e20;

/**
 * One line of the squared Euclidean distance transform: the lower envelope of the parabolas
 * rooted at each sample (Felzenszwalb and Huttenlocher). `f` is read and `d` written over `n`
 * samples; `v` and `z` are scratch of n and n + 1.
 */
function transform1d(f: Float64Array, d: Float64Array, n: number, v: Int32Array, z: Float64Array) {
  // An empty sample's parabola sits 1e20 up, so it loses to any set sample within 1e10 pixels.
  let k = 0;
  v[0] = 0;
  z[0] = -Infinity;
  z[1] = Infinity;
  for (let q = 1; q < n; q++) {
    let p = v[k]!;
    let s = (f[q]! + q * q - (f[p]! + p * p)) / (2 * q - 2 * p);
    while (s <= z[k]!) {
      k--;
      p = v[k]!;
      s = (f[q]! + q * q - (f[p]! + p * p)) / (2 * q - 2 * p);
    }
    k++;
    v[k] = q;
    z[k] = s;
    z[k + 1] = Infinity;
  }
  let j = 0;
  for (let q = 0; q < n; q++) {
    while (z[j + 1]! < q) j++;
    const p = v[j]!;
    d[q] = (q - p) * (q - p) + f[p]!;
  }
}

/** Squared distance from each pixel to the nearest set pixel of the mask (0 on set pixels). */
export function squaredDistances(mask: Uint8Array, w: number, h: number): Float64Array {
  const out = new Float64Array(w * h);
  const n = Math.max(w, h);
  const f = new Float64Array(n);
  const d = new Float64Array(n);
  const v = new Int32Array(n);
  const z = new Float64Array(n + 1);
  for (let x = 0; x < w; x++) {
    for (let y = 0; y < h; y++) f[y] = mask[y * w + x] ? 0 : far;
    transform1d(f, d, h, v, z);
    for (let y = 0; y < h; y++) out[y * w + x] = d[y]!;
  }
  for (let y = 0; y < h; y++) {
    const row = y * w;
    for (let x = 0; x < w; x++) f[x] = out[row + x]!;
    transform1d(f, d, w, v, z);
    for (let x = 0; x < w; x++) out[row + x] = d[x]!;
  }
  return out;
}

/** Twice the signed area (positive for outlines in the image's y-down frame). */
function doubleArea(ring: readonly Pt[]): number {
  let a = 0;
  for (let i = 0; i < ring.length; i++) {
    const p = ring[i]!;
    const q = ring[(i + 1) % ring.length]!;
    a += p.x * q.y - q.x * p.y;
  }
  return a;
}

function segmentDistance(p: Pt, a: Pt, b: Pt): number {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const len2 = dx * dx + dy * dy;
  if (len2 === 0) return Math.hypot(p.x - a.x, p.y - a.y);
  const t = clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0, 1);
  return Math.hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

/** Ramer–Douglas–Peucker over an open polyline, keeping both ends. */
function rdp(points: readonly Pt[], tolerance: number): Pt[] {
  if (points.length < 3) return points.slice();
  const keep = new Uint8Array(points.length);
  keep[0] = 1;
  keep[points.length - 1] = 1;
  const stack: [number, number][] = [[0, points.length - 1]];
  while (stack.length) {
    const [a, b] = stack.pop()!;
    let worst = -1;
    let at = -1;
    for (let i = a + 1; i < b; i++) {
      const dist = segmentDistance(points[i]!, points[a]!, points[b]!);
      if (dist > worst) {
        worst = dist;
        at = i;
      }
    }
    if (at >= 0 && worst > tolerance) {
      keep[at] = 1;
      stack.push([a, at], [at, b]);
    }
  }
  return points.filter((_, i) => keep[i]);
}

/** A closed ring simplified from both sides of its point farthest from the first. */
function simplifyRing(ring: readonly Pt[], tolerance: number): Pt[] {
  if (ring.length < 4) return ring.slice();
  const first = ring[0]!;
  let split = 0;
  let best = -1;
  ring.forEach((p, i) => {
    const d = (p.x - first.x) ** 2 + (p.y - first.y) ** 2;
    if (d > best) {
      best = d;
      split = i;
    }
  });
  const a = rdp(ring.slice(0, split + 1), tolerance);
  const b = rdp([...ring.slice(split), first], tolerance);
  const simplified = [...a, ...b.slice(1, -1)];
  if (simplified.length < 4 || Math.abs(doubleArea(simplified)) < Math.abs(doubleArea(ring)) / 2)
    return ring.slice();
  return simplified;
}

const fmt = (v: number): string => {
  const r = Number(v.toFixed(3));
  return Object.is(r, -0) || r === 0 ? "0" : String(r);
};

/** Traces the cut line around the pixels whose alpha is above the threshold. */
export function traceContour(
  alpha: ArrayLike<number>,
  w: number,
  h: number,
  dpi: number,
  options: ContourOptions,
): Trace {
  if (!(w > 0 && h > 0 && dpi > 0) || !Number.isInteger(w) || !Number.isInteger(h) || alpha.length < w * h)
    return { ok: false, error: emptyImageError };
  const o = usedOptions(options);
  const p = 25.4 / dpi;
  const d = o.offsetMm / p;
  const s = Math.min(o.smoothingMm / p, Math.max(0.5, d / 2));
  const empty: TraceResult = { pathData: "", rings: [], outerCount: 0, holeCount: 0, touchesEdge: false };

  // a. The mask.
  let mask = new Uint8Array(w * h);
  let any = false;
  for (let i = 0; i < w * h; i++)
    if (alpha[i]! > o.alphaThreshold) {
      mask[i] = 1;
      any = true;
    }
  if (!any) return { ok: true, result: empty };

  // b. Dilated by the distance.
  if (d > 0) {
    const dist = squaredDistances(mask, w, h);
    const d2 = d * d;
    const grown = new Uint8Array(w * h);
    for (let i = 0; i < w * h; i++) grown[i] = dist[i]! <= d2 ? 1 : 0;
    mask = grown;
  }

  // c. Whether the line reaches the picture's edge.
  let touchesEdge = false;
  for (let x = 0; x < w && !touchesEdge; x++) touchesEdge = !!(mask[x] || mask[(h - 1) * w + x]);
  for (let y = 0; y < h && !touchesEdge; y++) touchesEdge = !!(mask[y * w] || mask[y * w + w - 1]);

  // d. Padded by one empty pixel; the outside flooded from the corner, the holes found and filled.
  const W = w + 2;
  const H = h + 2;
  const grid = new Uint8Array(W * H);
  for (let y = 0; y < h; y++) grid.set(mask.subarray(y * w, y * w + w), (y + 1) * W + 1);
  const region = new Int32Array(W * H); // 0 unvisited empty; -1 outside; > 0 a hole's number
  const queue = new Int32Array(W * H);
  const flood = (start: number, label: number): number => {
    let head = 0;
    let tail = 0;
    queue[tail++] = start;
    region[start] = label;
    while (head < tail) {
      const i = queue[head++]!;
      const x = i % W;
      const neighbours = [x > 0 ? i - 1 : -1, x < W - 1 ? i + 1 : -1, i - W, i + W];
      for (const j of neighbours)
        if (j >= 0 && j < W * H && !grid[j] && region[j] === 0) {
          region[j] = label;
          queue[tail++] = j;
        }
    }
    return tail;
  };
  flood(0, -1);
  const holeLimit = o.minHoleMm2 / (p * p);
  let label = 0;
  for (let i = 0; i < W * H; i++) {
    if (grid[i] || region[i] !== 0) continue;
    const size = flood(i, ++label);
    if (o.ignoreHoles || size < holeLimit) for (let k = 0; k < size; k++) grid[queue[k]!] = 1;
  }

  // e. Marching squares. Edge ids: horizontal edge from (x, y) to (x+1, y) is y·W + x; vertical
  // edge from (x, y) to (x, y+1) is W·H + y·W + x. Each crossing links to exactly one other.
  const next = new Int32Array(2 * W * H).fill(-1);
  const at = (x: number, y: number) => grid[y * W + x]!;
  const crossings: number[] = [];
  for (let y = 0; y < H - 1; y++)
    for (let x = 0; x < W - 1; x++) {
      const tl = at(x, y);
      const tr = at(x + 1, y);
      const br = at(x + 1, y + 1);
      const bl = at(x, y + 1);
      if (tl === tr && tr === br && br === bl) continue;
      // Top, right, bottom, left, each with its preceding corner going round clockwise.
      const edges: [number, number, number][] = [
        [y * W + x, tl, tr],
        [W * H + y * W + x + 1, tr, br],
        [(y + 1) * W + x, br, bl],
        [W * H + y * W + x, bl, tl],
      ];
      const crossed = edges.filter((e) => e[1] !== e[2]);
      crossed.forEach((e, k) => {
        if (!e[1]) return;
        for (let step = 1; step < crossed.length; step++) {
          const f = crossed[(k + step) % crossed.length]!;
          if (!f[1]) {
            next[e[0]] = f[0];
            crossings.push(e[0]);
            return;
          }
        }
      });
    }
  const mid = (id: number): Pt => {
    if (id < W * H) return { x: (id % W) + 0.5, y: Math.floor(id / W) };
    const v = id - W * H;
    return { x: v % W, y: Math.floor(v / W) + 0.5 };
  };
  const visited = new Uint8Array(2 * W * H);
  const rawRings: Pt[][] = [];
  for (const start of crossings) {
    if (visited[start]) continue;
    const ring: Pt[] = [];
    for (let e = start; e >= 0 && !visited[e]; e = next[e]!) {
      visited[e] = 1;
      ring.push(mid(e));
    }
    rawRings.push(ring);
  }

  // f and g. Simplified, then in millimetres; rings without area dropped.
  const rings: Pt[][] = [];
  let outerCount = 0;
  let holeCount = 0;
  const parts: string[] = [];
  for (const raw of rawRings) {
    const ring = simplifyRing(raw, s);
    if (ring.length < 3) continue;
    const mm = ring.map((q) => ({ x: (q.x - 0.5) * p, y: (q.y - 0.5) * p }));
    const area = doubleArea(mm);
    if (area === 0) continue;
    if (area > 0) outerCount++;
    else holeCount++;
    rings.push(mm);
    parts.push(`M${mm.map((q) => `${fmt(q.x)} ${fmt(q.y)}`).join("L")}Z`);
  }
  return { ok: true, result: { pathData: parts.join(""), rings, outerCount, holeCount, touchesEdge } };
}

/** The summary under the traced line. */
export function contourSummary(r: TraceResult, ignoreHoles: boolean, dpi: number): string {
  const outlines = `${r.outerCount} outline${r.outerCount === 1 ? "" : "s"}`;
  const holes = ignoreHoles ? "holes filled" : `${r.holeCount} hole${r.holeCount === 1 ? "" : "s"} kept`;
  return `${outlines}, ${holes}, about ${(25.4 / dpi).toFixed(2)} mm precision (traced from the design's pixels at ${dpi} dpi).`;
}

export const nothingOpaque = "Nothing in the design is opaque, so there is no outline to cut.";
export const reachesEdge =
  "The cut line reaches the edge of the artboard and is cut off there. Make the artboard bigger or move the art in if you need the full margin.";
