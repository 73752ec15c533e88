import { describe, expect, it } from "vitest";
import type { ContourOptions, Pt, TraceResult } from "./contourTrace";
import {
  contourSummary,
  defaultContourOptions,
  emptyImageError,
  squaredDistances,
  traceContour,
  usedOptions,
} from "./contourTrace";

/** At 25.4 dpi a pixel is one millimetre, so areas in pixels are mm². */
const mmDpi = 25.4;

/** An alpha image of w × h with the given rectangles opaque and then the holes cleared. */
function image(w: number, h: number, solid: number[][], holes: number[][] = []): Uint8Array {
  const a = new Uint8Array(w * h);
  const paint = (r: number[], v: number) => {
    const [x0 = 0, y0 = 0, rw = 0, rh = 0] = r;
    for (let y = y0; y < y0 + rh; y++) for (let x = x0; x < x0 + rw; x++) a[y * w + x] = v;
  };
  solid.forEach((r) => paint(r, 255));
  holes.forEach((r) => paint(r, 0));
  return a;
}

function trace(
  alpha: Uint8Array,
  w: number,
  h: number,
  o: Partial<ContourOptions> = {},
  dpi = mmDpi,
): TraceResult {
  const t = traceContour(alpha, w, h, dpi, { ...defaultContourOptions, ...o });
  if (!t.ok) throw new Error(t.error);
  return t.result;
}

const area = (ring: readonly Pt[]) =>
  ring.reduce((sum, p, i) => {
    const q = ring[(i + 1) % ring.length] ?? p;
    return sum + (p.x * q.y - q.x * p.y) / 2;
  }, 0);

const bounds = (ring: readonly Pt[]) => [
  Math.min(...ring.map((p) => p.x)),
  Math.min(...ring.map((p) => p.y)),
  Math.max(...ring.map((p) => p.x)),
  Math.max(...ring.map((p) => p.y)),
];

describe("the contour trace", () => {
  it("traces a square at distance 0 on its pixels' edges", () => {
    const r = trace(image(30, 30, [[10, 10, 10, 10]]), 30, 30, { offsetMm: 0 });
    expect([r.outerCount, r.holeCount, r.touchesEdge]).toEqual([1, 0, false]);
    const ring = r.rings[0] ?? [];
    expect(bounds(ring)).toEqual([10, 10, 20, 20]);
    // The corners are cut by the half-pixel diagonals of the crossing midpoints.
    expect(area(ring)).toBeCloseTo(100 - 4 * 0.125, 9);
    expect(r.pathData).toMatch(/^M[\d. L]+Z$/);
    expect(r.pathData).toContain("20 19.5");
  });

  it.each([
    ["a 3 mm² hole is filled at the default 4 mm²", [[12, 12, 3, 1]], {}, 0],
    ["a 12 mm² hole is kept", [[12, 12, 4, 3]], {}, 1],
    ["a 12 mm² hole is filled below 13 mm²", [[12, 12, 4, 3]], { minHoleMm2: 13 }, 0],
    ["every hole is filled when holes are ignored", [[12, 12, 4, 3]], { ignoreHoles: true }, 0],
    [
      "two holes are kept",
      [
        [11, 11, 4, 3],
        [20, 20, 4, 4],
      ],
      {},
      2,
    ],
  ])("%s", (_, holes, o, kept) => {
    const r = trace(image(40, 40, [[8, 8, 24, 24]], holes), 40, 40, { offsetMm: 0, ...o });
    expect([r.outerCount, r.holeCount]).toEqual([1, kept]);
    expect(r.rings.filter((g) => area(g) < 0)).toHaveLength(kept);
    expect(r.pathData.split("M")).toHaveLength(1 + 1 + kept);
  });

  it.each([
    ["art on the first column", [[0, 10, 3, 3]], 0, true],
    ["art on the last row", [[10, 27, 3, 3]], 0, true],
    ["a margin that reaches the edge", [[3, 10, 3, 3]], 3, true],
    ["a margin that stops short", [[5, 10, 3, 3]], 3, false],
  ])("%s touches the edge: %s", (_, solid, offsetMm, want) => {
    expect(trace(image(30, 30, solid), 30, 30, { offsetMm }).touchesEdge).toBe(want);
  });

  it("grows the outline by the distance", () => {
    const r = trace(image(40, 40, [[15, 15, 10, 10]]), 40, 40, { offsetMm: 4 });
    const [x0 = 0, y0 = 0, x1 = 0, y1 = 0] = bounds(r.rings[0] ?? []);
    expect([x0, y0, x1, y1].map((v) => Math.round(v))).toEqual([11, 11, 29, 29]);
  });

  it("a distance past the range traces as the largest distance", () => {
    const a = image(60, 60, [[25, 25, 10, 10]]);
    expect(trace(a, 60, 60, { offsetMm: 50 })).toEqual(trace(a, 60, 60, { offsetMm: 10 }));
    expect(
      usedOptions({ ...defaultContourOptions, offsetMm: 50, smoothingMm: 0, alphaThreshold: 300 }),
    ).toEqual({
      ...defaultContourOptions,
      offsetMm: 10,
      smoothingMm: 0.05,
      alphaThreshold: 254,
    });
  });

  it.each([
    ["nothing opaque", new Uint8Array(100), 8],
    ["alpha at the threshold", new Uint8Array(100).fill(8), 8],
  ])("%s gives an empty result", (_, alpha, alphaThreshold) => {
    expect(trace(alpha, 10, 10, { alphaThreshold })).toEqual({
      pathData: "",
      rings: [],
      outerCount: 0,
      holeCount: 0,
      touchesEdge: false,
    });
  });

  it.each([
    [0, 10, 150, 100],
    [10, 10, 0, 100],
    [10, 10, Number.NaN, 100],
    [10, 10, 150, 99],
    [2.5, 4, 150, 100],
  ])("%d × %d at %d dpi with %d values is refused", (w, h, dpi, n) => {
    expect(traceContour(new Uint8Array(n).fill(255), w, h, dpi, defaultContourOptions)).toEqual({
      ok: false,
      error: emptyImageError,
    });
  });

  it.each([
    [
      { outerCount: 1, holeCount: 0 },
      false,
      150,
      "1 outline, 0 holes kept, about 0.17 mm precision (traced from the design's pixels at 150 dpi).",
    ],
    [
      { outerCount: 3, holeCount: 1 },
      false,
      150,
      "3 outlines, 1 hole kept, about 0.17 mm precision (traced from the design's pixels at 150 dpi).",
    ],
    [
      { outerCount: 2, holeCount: 0 },
      true,
      150,
      "2 outlines, holes filled, about 0.17 mm precision (traced from the design's pixels at 150 dpi).",
    ],
  ])("the summary of %j", (counts, ignore, dpi, want) => {
    const r: TraceResult = { pathData: "", rings: [], touchesEdge: false, ...counts };
    expect(contourSummary(r, ignore, dpi)).toBe(want);
  });
});

describe("the squared distance transform", () => {
  /** A small deterministic generator, so a failing mask can be reproduced from its seed. */
  const random = (seed: number) => () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };

  it.each([
    [1, 17, 1],
    [17, 1, 2],
    [9, 13, 3],
    [23, 19, 4],
    [31, 31, 5],
  ])("matches the brute-force nearest distance on a random %d × %d mask (seed %d)", (w, h, seed) => {
    const next = random(seed);
    const mask = new Uint8Array(w * h).map(() => (next() < 0.08 ? 1 : 0));
    mask[Math.floor(next() * w * h)] = 1;
    const got = squaredDistances(mask, w, h);
    for (let y = 0; y < h; y++)
      for (let x = 0; x < w; x++) {
        let best = Infinity;
        for (let j = 0; j < h; j++)
          for (let i = 0; i < w; i++) if (mask[j * w + i]) best = Math.min(best, (i - x) ** 2 + (j - y) ** 2);
        expect(got[y * w + x], `at ${x},${y}`).toBe(best);
      }
  });
});
