import { describe, expect, it } from "vitest";
import {
  ellipsePath,
  formatNumber,
  kappa,
  lineSegment,
  multiply,
  pathBounds,
  polygonPath,
  quadraticSegment,
  readPathData,
  rectanglePath,
  rotationAbout,
  scalingAbout,
  transformPath,
  translation,
  writePathData,
} from "./paths";
import type { Path } from "./paths";

const close = (a: number, b: number, eps = 1e-9) => Math.abs(a - b) < eps;

describe("SVG path reading", () => {
  it("reads a bare pair after a moveto as a line", () => {
    const r = readPathData("M10 10 20 20");
    expect(r.stoppedAt).toBeNull();
    expect(r.path.subpaths).toHaveLength(1);
    expect(r.path.subpaths[0]!.start).toEqual({ x: 10, y: 10 });
    expect(r.path.subpaths[0]!.segments[0]!.to).toEqual({ x: 20, y: 20 });
  });

  it("stops at an L with one number, keeping the moveto as a point and saying where", () => {
    const r = readPathData("M 5 5 L 7");
    expect(r.stoppedAt).toBe(6);
    expect(r.path.subpaths).toEqual([{ start: { x: 5, y: 5 }, segments: [], closed: false }]);
    expect(r.pieces).toBe(0);
  });

  it.each([
    ["a number before any command", "10 10 L 5 5", 0, 0],
    ["an unknown command letter", "M0 0 L1 1 X 2 2", 10, 1],
    ["a repeated Z with numbers after it", "M0 0 L1 0 Z 3 3", 12, 1],
  ])("stops at %s", (_name, text, at, pieces) => {
    const r = readPathData(text);
    expect(r.stoppedAt).toBe(at);
    expect(r.pieces).toBe(pieces);
  });

  it("reads relative commands from the current point, H and V along one axis", () => {
    const r = readPathData("m1 1 h4 v3 l-4 0 z");
    const s = r.path.subpaths[0]!;
    expect(s.closed).toBe(true);
    expect(s.segments.map((g) => g.to)).toEqual([
      { x: 5, y: 1 },
      { x: 5, y: 4 },
      { x: 1, y: 4 },
    ]);
  });

  it("reflects S and T control points, and converts quadratics to cubics", () => {
    const s = readPathData("M0 0 C 0 10 10 10 10 0 S 20 -10 20 0").path.subpaths[0]!;
    expect(s.segments[1]!.c1).toEqual({ x: 10, y: -10 });
    const q = readPathData("M0 0 Q 5 10 10 0 T 20 0").path.subpaths[0]!;
    expect(q.segments[0]).toEqual(quadraticSegment({ x: 0, y: 0 }, { x: 5, y: 10 }, { x: 10, y: 0 }));
    // T mirrors the previous control point (5, 10) about (10, 0).
    expect(q.segments[1]).toEqual(quadraticSegment({ x: 10, y: 0 }, { x: 15, y: -10 }, { x: 20, y: 0 }));
  });

  it("reads arcs: zero radii as a line, a 270° sweep as three pieces, an arc to itself as nothing", () => {
    const flat = readPathData("M0 0 A 0 0 0 0 1 10 0");
    expect(flat.pieces).toBe(1);
    expect(flat.path.subpaths[0]!.segments[0]).toEqual(lineSegment({ x: 0, y: 0 }, { x: 10, y: 0 }));
    const big = readPathData("M10 0 A 10 10 0 1 1 0 -10");
    expect(big.pieces).toBe(3);
    expect(big.path.subpaths[0]!.segments.at(-1)!.to).toEqual({ x: 0, y: -10 });
    expect(readPathData("M3 3 A 5 5 0 0 1 3 3").pieces).toBe(0);
  });

  it("scales radii that cannot reach the end point", () => {
    // Radius 1 between points 10 apart: a half circle of radius 5.
    const b = pathBounds(readPathData("M0 0 A 1 1 0 0 1 10 0").path)!;
    expect(close(b.minY, -5, 1e-6) || close(b.maxY, 5, 1e-6)).toBe(true);
  });

  it("reads arc flags written without separators", () => {
    const r = readPathData("M0 0 a5 5 0 1110 0");
    expect(r.stoppedAt).toBeNull();
    expect(r.path.subpaths[0]!.segments.at(-1)!.to).toEqual({ x: 10, y: 0 });
  });

  it("starts a new subpath at the closed one's start for segments after Z", () => {
    const r = readPathData("M1 1 L5 1 L5 5 Z L9 9");
    expect(r.path.subpaths).toHaveLength(2);
    expect(r.path.subpaths[1]!.start).toEqual({ x: 1, y: 1 });
    expect(readPathData("M1 1 L5 1 Z").path.subpaths).toHaveLength(1);
  });

  it("stops at the budget and says so", () => {
    const r = readPathData("M0 0 L1 0 L2 0 L3 0", 2);
    expect(r).toMatchObject({ overBudget: true, pieces: 2, stoppedAt: 15 });
  });
});

describe("shapes, transforms and bounds", () => {
  it("draws a rectangle as three lines closed by the fourth side", () => {
    const s = rectanglePath(1, 2, 10, 5).subpaths[0]!;
    expect(s.closed).toBe(true);
    expect(s.segments.map((g) => g.to)).toEqual([
      { x: 11, y: 2 },
      { x: 11, y: 7 },
      { x: 1, y: 7 },
    ]);
  });

  it("draws an ellipse from its top centre with κ handles, bounded by its box", () => {
    const s = ellipsePath(0, 0, 20, 10).subpaths[0]!;
    expect(s.start).toEqual({ x: 10, y: 0 });
    expect(s.segments[0]!.c1).toEqual({ x: 10 + kappa * 10, y: 0 });
    const b = pathBounds({ subpaths: [s] })!;
    expect([b.minX, b.minY, b.maxX, b.maxY].map((v) => Math.round(v * 1e9) / 1e9)).toEqual([0, 0, 20, 10]);
  });

  it("gives a polygon of fewer than two points no outline", () => {
    expect(polygonPath([{ x: 1, y: 1 }])).toEqual({ subpaths: [] });
    expect(
      polygonPath([
        { x: 0, y: 0 },
        { x: 1, y: 0 },
        { x: 1, y: 1 },
      ]).subpaths[0]!.segments,
    ).toHaveLength(2);
  });

  it("bounds a bulging cubic by its curve, not its end points or its control hull", () => {
    const b = pathBounds(readPathData("M0 0 C 0 10 10 10 10 0").path)!;
    expect(close(b.maxY, 7.5)).toBe(true);
    expect(b.minY).toBe(0);
    expect(pathBounds({ subpaths: [] })).toBeNull();
    expect(pathBounds({ subpaths: [{ start: { x: 3, y: 4 }, segments: [], closed: false }] })).toEqual({
      minX: 3,
      minY: 4,
      maxX: 3,
      maxY: 4,
    });
  });

  it("composes transforms in order and maps every point of a path", () => {
    const m = multiply(translation(10, 0), rotationAbout(90));
    const p = transformPath(m, readPathData("M1 0 L2 0").path).subpaths[0]!;
    expect(close(p.start.x, 10) && close(p.start.y, 1)).toBe(true);
    const s = transformPath(scalingAbout(2, 3, { x: 1, y: 1 }), readPathData("M2 2").path).subpaths[0]!;
    expect(s.start).toEqual({ x: 3, y: 4 });
  });
});

describe("SVG path writing", () => {
  it("writes 4 decimals at most, no trailing zeros and −0 as 0", () => {
    expect([1.23456, 2.5, -0.00001, 3, -0].map((v) => formatNumber(v))).toEqual([
      "1.2346",
      "2.5",
      "0",
      "3",
      "0",
    ]);
    const path: Path = {
      subpaths: [
        { start: { x: 0, y: -0 }, segments: [lineSegment({ x: 0, y: 0 }, { x: 3, y: 0 })], closed: true },
      ],
    };
    expect(writePathData(path)).toBe("M 0 0 C 1 0 2 0 3 0 Z");
  });

  it("reads back what it wrote", () => {
    const path = ellipsePath(2, 3, 40, 20);
    const again = readPathData(writePathData(path));
    expect(writePathData(again.path)).toBe(writePathData(path));
  });
});
