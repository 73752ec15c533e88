import { describe, expect, it } from "vitest";
import {
  addStroke,
  brushRadiusPx,
  clearStroke,
  dabSpacing,
  dabStops,
  emptyHistory,
  isBlankMask,
  maskSize,
  pointerToMask,
  redoStroke,
  segmentDabs,
  strokeDabs,
  undoStroke,
} from "./brushMask";
import type { Stroke } from "./brushMask";

describe("mask picture and brush", () => {
  it.each([
    [6000, 3000, 2048, 1024],
    [100, 50, 100, 50],
    [3000, 6000, 1024, 2048],
    [2048, 2048, 2048, 2048],
    [100000, 10, 2048, 1],
  ])("a %d × %d artwork gives a %d × %d mask", (w, h, mw, mh) => {
    expect(maskSize(w, h)).toEqual({ width: mw, height: mh });
  });

  it.each([
    [10, 2048, 300, 34.133],
    [1, 100, 1000, 0.5],
    [10, 2048, null, 1],
    [10, 2048, 0, 1],
    [0, 2048, 300, 1],
  ])("a %d mm brush on %d px over %s mm has radius %d", (size, maskW, placed, r) => {
    expect(brushRadiusPx(size, maskW, placed)).toBeCloseTo(r, 3);
  });

  it.each([
    [0.7, [0, 0.7, 1]],
    [1.5, [0, 1, 1]],
    [-1, [0, 0, 1]],
  ])("hardness %d keeps the dab opaque to its share of the radius", (h, at) => {
    expect(dabStops(h).map((s) => s.at)).toEqual(at);
    expect(dabStops(h).map((s) => s.alpha)).toEqual([1, 1, 0]);
  });
});

describe("stroke path", () => {
  it("spaces dabs at a quarter of the radius and ends on the segment's end", () => {
    expect(dabSpacing(8)).toBe(2);
    expect(dabSpacing(1)).toBe(0.5);
    expect(segmentDabs({ x: 0, y: 0 }, { x: 5, y: 0 }, 2)).toEqual([
      { x: 2, y: 0 },
      { x: 4, y: 0 },
      { x: 5, y: 0 },
    ]);
    expect(segmentDabs({ x: 0, y: 0 }, { x: 0, y: 4 }, 2)).toEqual([
      { x: 0, y: 2 },
      { x: 0, y: 4 },
    ]);
    expect(segmentDabs({ x: 3, y: 3 }, { x: 3, y: 3 }, 2)).toEqual([]);
  });

  it("gives the first point its own dab and walks every segment", () => {
    const dabs = strokeDabs(
      [
        { x: 0, y: 0 },
        { x: 3, y: 0 },
        { x: 3, y: 4 },
      ],
      2,
    );
    expect(dabs).toEqual([
      { x: 0, y: 0 },
      { x: 2, y: 0 },
      { x: 3, y: 0 },
      { x: 3, y: 2 },
      { x: 3, y: 4 },
    ]);
    expect(strokeDabs([], 2)).toEqual([]);
  });

  it("maps the pointer by mask size over shown size, never dividing by less than one", () => {
    expect(
      pointerToMask({ x: 50, y: 25 }, { width: 100, height: 50 }, { width: 2048, height: 1024 }),
    ).toEqual({
      x: 1024,
      y: 512,
    });
    expect(pointerToMask({ x: 0.5, y: 0.5 }, { width: 0, height: 0 }, { width: 10, height: 10 })).toEqual({
      x: 5,
      y: 5,
    });
  });
});

describe("history and saving", () => {
  const dab = (x: number): Stroke => ({
    tool: "ADD",
    radius: 4,
    hardness: 0.7,
    points: [{ x, y: 0 }],
    clear: false,
  });

  it("undoes into the redo list, and a new stroke empties it", () => {
    let h = addStroke(addStroke(emptyHistory(), dab(1)), dab(2));
    h = undoStroke(h);
    expect(h.strokes.map((s) => s.points[0]!.x)).toEqual([1]);
    h = redoStroke(h);
    expect(h.strokes.map((s) => s.points[0]!.x)).toEqual([1, 2]);
    h = addStroke(undoStroke(h), clearStroke());
    expect(h.redo).toEqual([]);
    expect(h.strokes[1]).toMatchObject({ tool: "ERASE", radius: 0, clear: true });
    expect(undoStroke(emptyHistory())).toEqual(emptyHistory());
    expect(redoStroke(emptyHistory())).toEqual(emptyHistory());
  });

  it.each([
    [[0, 0, 0, 255, 0, 0, 0, 0], true],
    [[0, 0, 0, 255, 0, 1, 0, 255], false],
    [[0, 0, 9, 0], false],
    [[], true],
  ])("pixels %j are blank: %s", (px, blank) => {
    expect(isBlankMask(px)).toBe(blank);
  });
});
