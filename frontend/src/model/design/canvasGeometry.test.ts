import { describe, expect, it } from "vitest";
import type { Fitted } from "./canvasGeometry";
import {
  chipPlacement,
  chipSizePx,
  chipText,
  contentBox,
  dockCompact,
  fittedBox,
  gridSpacingMm,
  handleSizeMm,
  initialView,
  panBy,
  reserves,
  screenTransform,
  toMm,
  wheelFactor,
  zoomAbout,
} from "./canvasGeometry";

describe("the view", () => {
  it("grows the union of the platen and the garment by 4 % of its larger side", () => {
    expect(contentBox({ x: 0, y: 0, width: 100, height: 50 }, null)).toEqual({
      x: -4,
      y: -4,
      width: 108,
      height: 58,
    });
    expect(
      contentBox({ x: 0, y: 0, width: 100, height: 50 }, { x: -50, y: -20, width: 200, height: 150 }),
    ).toEqual({
      x: -58,
      y: -28,
      width: 216,
      height: 166,
    });
  });

  it.each([
    ["room enough", 1000, 30, 40, { top: 54, bottom: 72 }],
    ["over 40 %", 200, 30, 40, { top: (54 * 80) / 126, bottom: (72 * 80) / 126 }],
  ])("reserves the head-up display and the dock: %s", (_, height, hud, dock, expected) => {
    const r = reserves(height, hud, dock);
    expect(r.top).toBeCloseTo(expected.top, 9);
    expect(r.bottom).toBeCloseTo(expected.bottom, 9);
    expect(r.top + r.bottom).toBeLessThanOrEqual(height * 0.4 + 1e-9);
  });

  it("fits the content box between the reserves and centres it", () => {
    const f = fittedBox({ width: 800, height: 600 }, { x: 0, y: 0, width: 100, height: 100 }, 30, 40)!;
    // The band is 600 − 54 − 72 = 474 px high; the width allows 8 px per mm.
    expect(f.scale).toBeCloseTo(4.74, 9);
    expect(f.box.y).toBeCloseTo(54, 9);
    expect(f.box.x + f.box.width / 2).toBeCloseTo(400, 9);
    expect(fittedBox({ width: 0, height: 600 }, { x: 0, y: 0, width: 100, height: 100 }, 30, 40)).toBeNull();
  });

  const fitted: Fitted = fittedBox(
    { width: 1000, height: 800 },
    { x: 0, y: 0, width: 200, height: 200 },
    0,
    0,
  )!;

  it.each([
    ["in to 8 and no further", 1.5, 20, 8],
    ["out to 0.25 and no further", 0.6, 20, 0.25],
  ])("zooms %s, keeping the point under the pointer", (_, factor, times, limit) => {
    let v = initialView;
    const at = { x: 300, y: 250 };
    const before = toMm(screenTransform(fitted, v), at.x, at.y);
    for (let i = 0; i < times; i++) v = zoomAbout(fitted, v, factor, at.x, at.y);
    expect(v.zoom).toBe(limit);
    if (limit === 8) {
      const after = toMm(screenTransform(fitted, v), at.x, at.y);
      expect(after.x).toBeCloseTo(before.x, 6);
      expect(after.y).toBeCloseTo(before.y, 6);
    }
  });

  it("turns a wheel step into a factor and clamps the pan to the content's size", () => {
    expect(wheelFactor(-100)).toBeCloseTo(Math.exp(0.15), 12);
    const far = panBy(fitted, initialView, -100000, 100000);
    expect(far.panX).toBe(200);
    expect(far.panY).toBe(-200);
    // Dragging right by 10 px moves the design right: the view's centre goes left.
    const v = panBy(fitted, initialView, 10, 0);
    expect(v.panX).toBeCloseTo(-10 / fitted.scale, 9);
  });

  it.each([
    [1.9, 10],
    [2, 5],
    [4.99, 5],
    [5, 1],
  ])("draws the grid at zoom %s every %s mm", (zoom, spacing) => {
    expect(gridSpacingMm(zoom)).toBe(spacing);
  });

  it.each([
    [{ widthMm: 400, heightMm: 500 }, 1, 7],
    [{ widthMm: 400, heightMm: 500 }, 2, 3.5],
    [{ widthMm: 100, heightMm: 50 }, 0.5, 2.8],
  ])("sizes handles on %j at zoom %s to %s mm", (area, zoom, size) => {
    expect(handleSizeMm(area, zoom)).toBeCloseTo(size, 9);
  });

  it.each([
    [{ width: 1000, height: 200 }, true],
    [{ width: 459, height: 800 }, true],
    [{ width: 460, height: 300 }, false],
  ])("puts the dock in the toolbar on a %j stage: %s", (stage, compact) => {
    expect(dockCompact(stage)).toBe(compact);
  });
});

describe("the measurement chip", () => {
  const layer = { minX: 100, minY: 100, maxX: 200, maxY: 150 };
  const size = chipSizePx(chipText(50, 25));
  const block = (minY: number, maxY: number, minX = 0, maxX = 1000) => ({ minX, minY, maxX, maxY });
  it.each([
    ["below when free", [], "below"],
    ["above when below is taken", [block(160, 200)], "above"],
    ["right when below and above are taken", [block(160, 200), block(50, 95, 100, 200)], "right"],
    ["below when all overlap", [block(0, 1000)], "below"],
  ] as const)("%s", (_, others, side) => {
    expect(chipPlacement(layer, others, size).side).toBe(side);
  });

  it("reads and measures its text", () => {
    expect(chipText(50, 25.04)).toBe("50.0 × 25.0 mm");
    expect(chipSizePx("50.0 × 25.0 mm")).toEqual({ width: (14 + 3) * 12 * 0.62 + 16, height: 22 });
    const below = chipPlacement(layer, [], size);
    expect(below.y).toBe(166);
  });
});
