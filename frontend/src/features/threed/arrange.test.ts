import { describe, expect, it } from "vitest";
import { arrangeCurrentPlate, arrangePlate } from "./arrange";
import { findPrinter } from "./catalogue";
import type { Extent } from "./placement";

const davinci = findPrinter("xyz-davinci-color-mini")!;
const xplus = findPrinter("qidi-x-plus")!;
const racer = findPrinter("flsun-super-racer")!;

/** A box footprint with its lower corner at (x, y); a disc when `round` (its corners cut away). */
function box(w: number, d: number, x = 0, y = 0, round = false): Extent {
  const ownRadius = round ? Math.max(w, d) / 2 : Math.hypot(w, d) / 2;
  return {
    min: [x, y, 0],
    max: [x + w, y + d, 10],
    maxRadius: Math.hypot(x + w / 2, y + d / 2) + ownRadius,
    ownRadius,
  };
}

const moved = (e: Extent, m: { dx: number; dy: number }) => ({
  min: [e.min[0] + m.dx, e.min[1] + m.dy],
  max: [e.max[0] + m.dx, e.max[1] + m.dy],
});
type Rect = ReturnType<typeof moved>;
const overlap = (a: Rect, b: Rect) =>
  a.min[0]! < b.max[0]! - 1e-9 &&
  b.min[0]! < a.max[0]! - 1e-9 &&
  a.min[1]! < b.max[1]! - 1e-9 &&
  b.min[1]! < a.max[1]! - 1e-9;

describe("packing one plate", () => {
  it("lays rows deepest first, centred on a rectangular bed, 5 mm apart", () => {
    const extents = [box(40, 20, 300, 300), box(60, 50), box(30, 50, -80, 9)];
    const fit = arrangePlate(extents, davinci);
    expect(fit.leftOver).toEqual([]);
    const rects = extents.map((e, i) => moved(e, fit.moves[i]!));
    // Row 1 (depth 50): the 60 and the 30 side by side, 95 wide, centred on X 65.
    expect(rects[1]!.min[0]).toBeCloseTo(65 - 95 / 2, 9);
    expect(rects[2]!.min[0]).toBeCloseTo(65 - 95 / 2 + 65, 9);
    // Two rows of 50 and 20, 75 deep with the gap, centred on Y 65; the shallow one centred in its row.
    expect(rects[1]!.min[1]).toBeCloseTo(65 - 75 / 2, 9);
    expect(rects[0]!.min[1]).toBeCloseTo(65 - 75 / 2 + 55, 9);
    expect(rects[0]!.min[0]).toBeCloseTo(45, 9);
  });

  it.each([
    ["three 100 × 100 on the 130 mm plate", davinci, [box(100, 100), box(100, 100), box(100, 100)], [1, 2]],
    ["nothing wider than the bed", davinci, [box(131, 10)], [0]],
    [
      "a footprint that is not finite",
      xplus,
      [box(10, 10), { ...box(10, 10), max: [NaN, 10, 10] } as Extent],
      [1],
    ],
    ["eight 60 × 60 on the 270 × 200 plate", xplus, Array.from({ length: 8 }, () => box(60, 60)), []],
  ] as const)("%s leaves over %j", (_, printer, extents, left) => {
    const fit = arrangePlate(extents, printer);
    expect(fit.leftOver).toEqual(left);
    const v = printer.volume;
    const rects = extents.flatMap((e, i) => (fit.moves[i] ? [moved(e, fit.moves[i]!)] : []));
    for (const r of rects) {
      expect(r.min[0]).toBeGreaterThanOrEqual(v.minXMm - 1e-6);
      expect(r.max[0]).toBeLessThanOrEqual(v.maxXMm + 1e-6);
      expect(r.min[1]).toBeGreaterThanOrEqual(v.minYMm - 1e-6);
      expect(r.max[1]).toBeLessThanOrEqual(v.maxYMm + 1e-6);
    }
    rects.forEach((a, i) => rects.slice(i + 1).forEach((b) => expect(overlap(a, b)).toBe(false)));
  });

  it("keeps every corner inside a round bed, rows alternating about the centre line", () => {
    const extents = Array.from({ length: 12 }, () => box(50, 40));
    const fit = arrangePlate(extents, racer);
    const placed = extents.flatMap((e, i) => (fit.moves[i] ? [moved(e, fit.moves[i]!)] : []));
    expect(placed.length).toBeGreaterThan(6);
    for (const r of placed) {
      for (const [x, y] of [
        [r.min[0]!, r.min[1]!],
        [r.max[0]!, r.max[1]!],
        [r.min[0]!, r.max[1]!],
        [r.max[0]!, r.min[1]!],
      ]) {
        expect(Math.hypot(x!, y!)).toBeLessThanOrEqual(130 + 1e-6);
      }
    }
    // The first row straddles the centre line.
    expect(placed[0]!.min[1]).toBeCloseTo(-20, 9);
    placed.forEach((a, i) => placed.slice(i + 1).forEach((b) => expect(overlap(a, b)).toBe(false)));
  });

  it("puts a disc wider than the round bed at half its depth in the middle first, the rest in bands", () => {
    // 250 across: its box corners stick out of the 260 mm circle, its rim does not.
    const extents = [box(20, 20), box(250, 250, 40, -300, true), box(20, 20)];
    const fit = arrangePlate(extents, racer);
    const disc = moved(extents[1]!, fit.moves[1]!);
    expect([disc.min[0], disc.min[1]]).toEqual([-125, -125]);
    // Nothing else fits beside it: the bands start at its edges, where no width is left.
    expect(fit.leftOver).toEqual([0, 2]);
  });

  it("leaves a wide piece where it lies when it fits only there", () => {
    const stays = { min: [-120, -5, 0], max: [120, 5, 5], maxRadius: 125, ownRadius: 200 } as Extent;
    const fit = arrangePlate([stays], racer);
    expect(fit.moves[0]).toEqual({ dx: 0, dy: 0 });
  });
});

describe("arranging the current plate", () => {
  const named = (extents: Extent[]) => extents.map((extent, i) => ({ name: `part${i + 1}.stl`, extent }));

  it("sends what does not fit to new plates after the highest in use", () => {
    const r = arrangeCurrentPlate(named([box(100, 100), box(100, 100), box(100, 100)]), 0, 0, davinci);
    expect(r).toMatchObject({
      ok: true,
      notice: "Arranged 1 model(s) on plate 1. 2 did not fit, so they went to plate 2, 3.",
    });
    if (!r.ok) return;
    expect(r.moves.map((m) => m.plate)).toEqual([0, 1, 2]);
    const one = arrangeCurrentPlate(named([box(100, 100), box(100, 100)]), 1, 3, davinci);
    expect(one).toMatchObject({
      ok: true,
      notice: "Arranged 1 model(s) on plate 2. 1 did not fit, so it went to plate 5.",
    });
  });

  it.each([
    [
      "a model too wide for an empty plate",
      [box(10, 10), box(140, 10)],
      "Nothing was moved: Arrange cannot fit part2.stl even on an empty plate. Scale or turn it, or move it to another plate, then arrange again.",
    ],
    [
      "two such models",
      [box(140, 10), box(10, 140)],
      "Nothing was moved: Arrange cannot fit part1.stl, part2.stl even on an empty plate. Scale or turn them, or move them to another plate, then arrange again.",
    ],
    [
      "51 plates' worth",
      Array.from({ length: 51 }, () => box(100, 100)),
      "Nothing was moved: arranging needs more than the 50 plates a project can hold.",
    ],
  ])("refuses %s", (_, extents, error) => {
    expect(arrangeCurrentPlate(named(extents), 0, 0, davinci)).toEqual({ ok: false, error });
  });

  it("fits exactly 50 plates", () => {
    const r = arrangeCurrentPlate(named(Array.from({ length: 50 }, () => box(100, 100))), 0, 0, davinci);
    expect(r.ok && Math.max(...r.moves.map((m) => m.plate))).toBe(49);
  });
});
