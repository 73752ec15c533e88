import { describe, expect, it } from "vitest";
import type { PathLayer } from "../design/document";
import {
  analyseLayer,
  convexHull,
  isPathDataText,
  minimumWidth,
  outlineKey,
  pieceCount,
  shoelaceArea,
} from "./geometry";
import { readPathData } from "../design/paths";

/** A path layer whose source millimetres are the artboard's (a 300 mm box at the origin). */
const pathLayer = (id: string, pathData: string, over: Partial<PathLayer> = {}): PathLayer => ({
  kind: "path",
  id,
  name: id,
  visible: true,
  locked: false,
  opacity: 1,
  placement: { xMm: 0, yMm: 0, widthMm: 300, heightMm: 300, rotationDeg: 0, mirrored: false },
  pathData,
  sourceWidthMm: 300,
  sourceHeightMm: 300,
  fillHex: "#000000",
  fillRule: "nonzero",
  stroke: null,
  ...over,
});

const keyOf = (d: string) => analyseLayer(pathLayer("k", d)).key;
const square = (x: number, y: number, s = 20) => `M${x} ${y} H${x + s} V${y + s} H${x} Z`;

describe("path data text", () => {
  it.each([
    ["M0 0 L10 10 Z", true],
    ["m 1,2 c 1 2 3 4 5 6 z", true],
    // JavaScript writes small numbers so, and the path reader reads them.
    ["M0 0 L5e-7 1 L1.5E+3 2 L.5e2 3", true],
    ["M0 0 L10 10 Z garbage", false],
    ["M 0 0 L NaN 5", false],
    ["M0 0 e5", false],
    ["M0 0 L5e", false],
    ["M0 0 L5e-", false],
    ["M0 0 L 5 5 #", false],
  ])("%j is path data: %s", (text, ok) => expect(isPathDataText(text)).toBe(ok));

  it("takes every other character as the pattern of path characters and JavaScript's white space do", () => {
    const pattern = /^[0-9+\-.,\s\feEMmLlHhVvCcSsQqTtAaZz]*$/;
    const wrong: number[] = [];
    for (let code = 0; code < 0x10000; code++) {
      const ch = String.fromCharCode(code);
      if (ch === "e" || ch === "E") continue;
      const text = `M0 0${ch}L1 1`;
      if (isPathDataText(text) !== pattern.test(text)) wrong.push(code);
    }
    expect(wrong).toEqual([]);
  });
});

describe("flattening, area and width", () => {
  it.each([
    ["a straight cubic", 1, { x: 0, y: 0 }, { c1: { x: 1, y: 0 }, c2: { x: 2, y: 0 }, to: { x: 3, y: 0 } }],
    ["a gentle curve", 13, { x: 0, y: 0 }, { c1: { x: 0, y: 1 }, c2: { x: 10, y: 1 }, to: { x: 10, y: 0 } }],
    [
      "a tight curve",
      512,
      { x: 0, y: 0 },
      { c1: { x: 0, y: 1e6 }, c2: { x: 1, y: 1e6 }, to: { x: 1, y: 0 } },
    ],
  ])("%s is flattened into %i pieces", (_, n, p0, g) => expect(pieceCount(p0, g)).toBe(n));

  it("measures a rotated rectangle's and a triangle's narrowest width, and the signed area", () => {
    const t = Math.PI / 6;
    const rect = [
      [0, 0],
      [10, 0],
      [10, 4],
      [0, 4],
    ].flatMap(([x, y]) => [x! * Math.cos(t) - y! * Math.sin(t), x! * Math.sin(t) + y! * Math.cos(t)]);
    expect(minimumWidth(convexHull(rect))).toBeCloseTo(4, 9);
    expect(Math.abs(shoelaceArea(rect))).toBeCloseTo(40, 9);
    const triangle = [0, 0, 10, 0, 0, 10];
    expect(minimumWidth(convexHull(triangle))).toBeCloseTo(10 / Math.SQRT2, 9);
    expect(shoelaceArea(triangle)).toBeCloseTo(50, 9);
    expect(shoelaceArea([0, 0, 0, 10, 10, 0])).toBeCloseTo(-50, 9);
    expect(minimumWidth(convexHull([0, 0, 5, 5]))).toBe(0);
  });

  it("analyses a circle as one closed piece of the right area, width and box", () => {
    const g = analyseLayer(pathLayer("c", "M 50 40 A 10 10 0 1 1 50 60 A 10 10 0 1 1 50 40 Z"));
    expect(g.problem).toBeNull();
    expect(g.closed).toHaveLength(1);
    // Chords inside the arc, each at most 0.05 mm from it, lose a little of the area.
    const area = Math.abs(g.closed[0]!.areaMm2);
    expect(area).toBeLessThan(Math.PI * 100);
    expect(area).toBeGreaterThan(Math.PI * 100 - 0.05 * 2 * Math.PI * 10);
    // A chord on one side, a vertex on the other: within twice the tolerance of the diameter.
    expect(g.closed[0]!.minWidthMm).toBeGreaterThan(20 - 2 * 0.05);
    expect(g.closed[0]!.minWidthMm).toBeLessThanOrEqual(20);
    expect(g.bounds!.minX).toBeCloseTo(40, 6);
    expect(g.bounds!.maxY).toBeCloseTo(60, 6);
  });

  it("places the outline by the layer's box, mirror and rotation", () => {
    // A 10 × 10 source square drawn in a 40 × 20 box at (100, 50), turned 90° about its centre.
    const g = analyseLayer(
      pathLayer("p", "M0 0 H10 V10 H0 Z", {
        sourceWidthMm: 10,
        sourceHeightMm: 10,
        placement: { xMm: 100, yMm: 50, widthMm: 40, heightMm: 20, rotationDeg: 90, mirrored: true },
      }),
    );
    expect(g.bounds!.minX).toBeCloseTo(110, 9);
    expect(g.bounds!.maxX).toBeCloseTo(130, 9);
    expect(g.bounds!.minY).toBeCloseTo(40, 9);
    expect(g.bounds!.maxY).toBeCloseTo(80, 9);
    expect(g.closed[0]!.minWidthMm).toBeCloseTo(20, 9);
  });

  it("tells closed from open outlines, closing a gap of 0.01 mm", () => {
    const g = analyseLayer(pathLayer("o", "M0 0 L10 0 L10 10 L0.005 0 M20 0 L30 0 L30 10 M40 40 L50 50 Z"));
    expect(g.closed.map((p) => p.index)).toEqual([1, 3]);
    expect(g.open).toEqual([{ index: 2, start: { x: 20, y: 0 } }]);
  });
});

describe("the layer's problem", () => {
  it.each([
    ["blank path text", pathLayer("a", "  "), "has no path data"],
    [
      "a zero source size",
      pathLayer("a", "M0 0 L1 1", { sourceWidthMm: 0 }),
      "has a zero or invalid source size",
    ],
    [
      "a NaN source size",
      pathLayer("a", "M0 0 L1 1", { sourceHeightMm: NaN }),
      "has a zero or invalid source size",
    ],
    [
      "a zero placed size",
      pathLayer("a", "M0 0 L1 1", {
        placement: { xMm: 0, yMm: 0, widthMm: 0, heightMm: 5, rotationDeg: 0, mirrored: false },
      }),
      "has a zero or invalid placed size",
    ],
    [
      "text after the data",
      pathLayer("a", "M0 0 L1 1 oops"),
      "contains text that is not SVG path data (only the part before it can be read)",
    ],
    [
      "a NaN number",
      pathLayer("a", "M0 0 L NaN 1"),
      "contains text that is not SVG path data (only the part before it can be read)",
    ],
    ["data that reads nothing", pathLayer("a", "10 10 20 20"), "could not be read as SVG path data"],
    ["a lone close", pathLayer("a", "Z"), "could not be read as SVG path data"],
    // The reader refuses 1e999 and keeps the move before it.
    ["1e999", pathLayer("a", "M0 0 L 1e999 5"), "has no segments — nothing to cut or draw"],
    [
      "numbers that overflow when placed",
      pathLayer("a", "M0 0 L 1e308 5", { sourceWidthMm: 30 }),
      "contains invalid numbers",
    ],
    ["no segments", pathLayer("a", "M 5 5 M 7 7"), "has no segments — nothing to cut or draw"],
    ["an exponent", pathLayer("a", "M0 0 L10 5e-7 L10 10 Z"), null],
  ])("%s", (_, layer, problem) => expect(analyseLayer(layer).problem).toBe(problem));
});

describe("the outline key", () => {
  it.each([
    ["drawn in opposite directions from different corners", square(10, 10), "M30 30 V10 H10 V30 Z", true],
    ["4 µm apart (one 0.01 mm cell)", square(10, 10), square(10.004, 10.004), true],
    ["20 µm apart", square(10, 10), square(10.02, 10.02), false],
    ["an open line and the same line reversed", "M0 0 L10 0 L10 10", "M10 10 L10 0 L0 0", true],
    ["an open line and its closed outline", "M0 0 L10 0 L10 10", "M0 0 L10 0 L10 10 Z", false],
    ["a curve and its reverse", "M0 0 C 0 10 10 10 10 0", "M10 0 C 10 10 0 10 0 0", true],
    ["a curve and a straight line between the same ends", "M0 0 C 0 10 10 10 10 0", "M0 0 L10 0", false],
    [
      "a square with and without its zero-length segment",
      "M0 0 H10 L10 0 V10 H0 Z",
      "M0 0 H10 V10 H0 Z",
      true,
    ],
    // Past 21 km from the origin the cells no longer fit 32 bits, and the key is written otherwise.
    ["two drawings 30 km out", square(3e7, 3e7), "M30000020 30000020 V30000000 H30000000 V30000020 Z", true],
    ["30 km out and at the origin", square(3e7, 3e7), square(0, 0), false],
    ["30 km out, one 20 µm off", square(3e7, 3e7), square(3e7 + 0.02, 3e7), false],
    ["a negative corner", square(-10, -10), "M10 10 V-10 H-10 V10 Z", true],
  ])("%s: same key %s", (_, a, b, same) => expect(keyOf(a) === keyOf(b)).toBe(same));

  it("keys the compound path by its sorted outlines", () => {
    expect(keyOf(`${square(0, 0)} ${square(50, 50)}`)).toBe(keyOf(`${square(50, 50)} ${square(0, 0)}`));
  });

  it("writes a lone point as the start of an outline without segments", () => {
    const s = readPathData("M1 1 L1 1").path.subpaths[0]!;
    expect(outlineKey(s, false)).toBe("O|100,100");
    expect(outlineKey({ ...s, segments: [] }, false)).toBeNull();
  });
});
