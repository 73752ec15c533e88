import { describe, expect, it } from "vitest";
import type { Layer, PathLayer } from "../../model/design/document";
import { newDocument } from "../../model/design/document";
import type { FlattenPlan } from "../../model/design/flatten";
import { planFlatten } from "../../model/design/flatten";
import { balancedRows, splitRows } from "../../model/design/pngStrips";
import { opPixelBounds } from "./flattenDraw";
import { stripsOf, workerCount } from "./flattenStrips";

// 100 × 100 mm at 254 dpi: 1000 × 1000 px, ten pixels a millimetre.
const area = { widthMm: 100, heightMm: 100 };
const dpi = 254;
const path = (
  id: string,
  placement: Partial<PathLayer["placement"]>,
  patch: Partial<PathLayer> = {},
): PathLayer => ({
  visible: true,
  locked: false,
  opacity: 1,
  kind: "path",
  id,
  name: id,
  placement: { xMm: 0, yMm: 0, widthMm: 10, heightMm: 10, rotationDeg: 0, mirrored: false, ...placement },
  pathData: "M0 0 L10 0 L10 10 L0 10 Z",
  sourceWidthMm: 10,
  sourceHeightMm: 10,
  fillHex: "#ff0000",
  fillRule: "nonzero",
  stroke: null,
  ...patch,
});
const planOf = (objects: Layer[]): FlattenPlan => planFlatten({ ...newDocument(), objects }, area, dpi);

describe("the pixels an op may touch", () => {
  it.each([
    [
      "a square where its millimetres say, two pixels wider for its edges",
      path("a", { xMm: 20, yMm: 30 }),
      { x: 198, y: 298, w: 104, h: 104 },
    ],
    // An outline drawn past its box is bounded where it is drawn, not by the box.
    [
      "an outline past its box",
      path("b", { xMm: 20, yMm: 30 }, { pathData: "M0 0 L20 0 L20 5 Z" }),
      { x: 198, y: 298, w: 204, h: 54 },
    ],
    [
      "a square turned 45°",
      path("c", { xMm: 20, yMm: 30, rotationDeg: 45 }),
      { x: 177, y: 277, w: 146, h: 146 },
    ],
    // Half a 1 mm stroke reaches 5 px; at the miter limit four times that.
    [
      "a stroked square",
      path("d", { xMm: 20, yMm: 30 }, { stroke: { colorHex: "#000000", widthMm: 1 } }),
      { x: 178, y: 278, w: 144, h: 144 },
    ],
    [
      "a square hanging off the top left, cut to the output",
      path("e", { xMm: -5, yMm: -5 }),
      { x: 0, y: 0, w: 52, h: 52 },
    ],
  ])("%s", (_, layer, box) => {
    const plan = planOf([layer]);
    expect(opPixelBounds(plan.ops[0]!, plan)).toEqual(box);
  });

  it("is none for an op moved off the output", () => {
    const plan = planOf([path("a", { xMm: 20, yMm: 30 })]);
    const op = { ...plan.ops[0]!, rect: { ...plan.ops[0]!.rect, y: 2000 } };
    expect(opPixelBounds(op, plan)).toBeNull();
  });
});

describe("strips and the ops each one draws", () => {
  it("gives an op on a seam to both strips, and one off the output to none", () => {
    const plan = planOf([path("top", { yMm: 10 }), path("seam", { yMm: 45 }), path("bottom", { yMm: 80 })]);
    const boxes = plan.ops.map((op) => opPixelBounds(op, plan));
    boxes.push(null);
    const { strips, ops } = stripsOf(plan, boxes, 2);
    expect(strips).toHaveLength(2);
    const seam = strips[0]!.y1;
    expect(boxes[1]!.y < seam && boxes[1]!.y + boxes[1]!.h > seam).toBe(true);
    expect(ops).toEqual([
      [0, 1],
      [1, 2],
    ]);
  });

  it.each([
    ["nothing on it", [], 1000, 4],
    [
      "ops at its top",
      [0, 10, 20, 30, 40, 50].map((y) => ({ box: { x: 0, y, w: 10, h: 100 }, cost: 50 })),
      1000,
      4,
    ],
    ["fewer rows than strips", [], 3, 8],
  ])("covers every row once, in order, with %s", (_, boxes, height, count) => {
    const strips = balancedRows(boxes, height, count, 1);
    expect(strips.length).toBeLessThanOrEqual(count);
    expect(strips[0]!.y0).toBe(0);
    expect(strips.at(-1)!.y1).toBe(height);
    for (const [i, s] of strips.entries()) {
      expect(s.y1).toBeGreaterThan(s.y0);
      if (i > 0) expect(s.y0).toBe(strips[i - 1]!.y1);
    }
  });

  it("evens the strips' costs out: the strips over costly ops are shorter", () => {
    const boxes = [0, 10, 20, 30, 40, 50].map((y) => ({ box: { x: 0, y, w: 10, h: 100 }, cost: 50 }));
    const cost = (s: { y0: number; y1: number }) =>
      s.y1 - s.y0 + boxes.filter((b) => b.box.y < s.y1 && b.box.y + b.box.h > s.y0).length * 50;
    const even = splitRows(1000, 4);
    const balanced = balancedRows(boxes, 1000, 4, 1);
    expect(balanced[0]!.y1 - balanced[0]!.y0).toBeLessThan(250);
    expect(Math.max(...balanced.map(cost))).toBeLessThan(Math.max(...even.map(cost)));
  });

  it.each([
    [1, 2],
    [4, 3],
    [8, 7],
    [16, 8],
  ])("uses %i cores for %i workers", (cores, workers) => expect(workerCount(cores)).toBe(workers));
});
