import { describe, expect, it } from "vitest";
import type { Placement } from "./records";
import { drawColourLuminance } from "./garmentMockup";
import {
  dragStep,
  chipsShown,
  contentRect,
  dimensionLayout,
  fitToArea,
  fitView,
  garmentCanvasTone,
  quarterTurn,
  resizeByHandle,
  rotationFromPointer,
  rulerSteps,
  rulerTicks,
  snapAxis,
  toScreen,
  toWorld,
  wheelStep,
} from "./canvasView";

const box = (p: Partial<Placement> = {}): Placement => ({
  xMm: 10,
  yMm: 20,
  widthMm: 100,
  heightMm: 50,
  rotationDeg: 0,
  mirrored: false,
  ...p,
});

describe("fitting the platen into the viewport", () => {
  const slab = { x: -10, y: -10, width: 420, height: 520 };
  it("centres the content and maps world and screen both ways", () => {
    const v = fitView(slab, slab, { width: 1200, height: 800 }, 72, 1, { x: 0, y: 0 })!;
    expect(v.scale).toBeCloseTo((800 - 72 - 70 - 40) / 520);
    const corner = toScreen(v, -10, -10);
    const back = toWorld(v, corner.x, corner.y);
    expect(back.x).toBeCloseTo(-10);
    expect(back.y).toBeCloseTo(-10);
    // The slab starts right of a floating library panel.
    expect(corner.x).toBeGreaterThanOrEqual(334);
  });
  it.each([
    ["a zero-width area", { ...slab, width: 0 }, { width: 1200, height: 800 }],
    ["no viewport", slab, { width: 0, height: 0 }],
    ["a viewport shorter than its reserves", slab, { width: 1200, height: 120 }],
  ])("is not ready for %s", (_why, content, viewport) => {
    expect(fitView(content, content, viewport, 72, 1, { x: 0, y: 0 })).toBeNull();
  });
});

describe("the wheel over the canvas", () => {
  const slab = { x: -10, y: -10, width: 420, height: 520 };
  const viewport = { width: 1200, height: 800 };
  const turn = { deltaX: 0, deltaY: 0, zoomKey: false, shiftKey: false, x: 700, y: 300 };
  it.each([
    ["zooming in", { ...turn, zoomKey: true, deltaY: -120 }, 1, { x: 0, y: 0 }],
    [
      "zooming out, already panned",
      { ...turn, zoomKey: true, deltaY: 200, x: 420, y: 610 },
      2,
      { x: -80, y: 45 },
    ],
    [
      "zooming in to the limit",
      { ...turn, zoomKey: true, deltaY: -5000, x: 1100, y: 120 },
      1.5,
      { x: 30, y: 0 },
    ],
  ])("keeps the point under the pointer in place %s", (_what, t, zoom, pan) => {
    const before = fitView(slab, slab, viewport, 72, zoom, pan)!;
    const world = toWorld(before, t.x, t.y);
    const step = wheelStep(t, before, zoom, pan);
    expect(step.zoom).not.toBe(zoom);
    const after = toScreen(fitView(slab, slab, viewport, 72, step.zoom, step.pan)!, world.x, world.y);
    expect(after.x).toBeCloseTo(t.x);
    expect(after.y).toBeCloseTo(t.y);
  });
  it.each([
    ["pans by both deltas", { ...turn, deltaX: 5, deltaY: 12 }, { x: -5, y: -12 }],
    ["turns a vertical wheel sideways with Shift", { ...turn, shiftKey: true, deltaY: 12 }, { x: -12, y: 0 }],
    [
      "pans both ways with Shift on a sideways wheel",
      { ...turn, shiftKey: true, deltaX: 3, deltaY: 4 },
      { x: -3, y: -4 },
    ],
  ])("without Cmd or Ctrl %s", (_what, t, pan) => {
    const v = fitView(slab, slab, viewport, 72, 1, { x: 0, y: 0 })!;
    expect(wheelStep(t, v, 1, { x: 0, y: 0 })).toEqual({ zoom: 1, pan });
  });
});

describe("rulers", () => {
  it.each([
    // scale px/mm, unit, major, minor
    [1, "mm", 100, 20],
    [3, "mm", 20, 4],
    [0.01, "mm", 500, 500],
    [1, "in", 4, 1],
    [0.5, "cm", 20, 4],
  ] as const)("at %f px/mm in %s the major step is %f and the minor %f", (scale, unit, major, minor) => {
    expect(rulerSteps(scale, unit)).toEqual({ major, minor });
  });
  it("labels every major tick and rounds to pixel centres", () => {
    const ticks = rulerTicks(1, "mm", 100, 100, 250);
    expect(ticks.map((t) => t.px)).toEqual([100.5, 120.5, 140.5, 160.5, 180.5, 200.5, 220.5, 240.5]);
    expect(ticks.filter((t) => t.label).map((t) => t.label)).toEqual(["0", "100"]);
  });
  it("draws nothing rather than thousands of ticks at extreme zoom-out, or at no scale", () => {
    expect(rulerTicks(0.0001, "mm", 0, -1e9, 1e9)).toEqual([]);
    expect(rulerTicks(0, "mm", 0, 0, 100)).toEqual([]);
  });
});

describe("snapping a move", () => {
  it.each([
    // pos, size, extent → pos, guide
    [1.5, 50, 300, 0, 0],
    [2.5, 50, 300, 2.5, null],
    [249, 50, 300, 250, 300],
    [124, 50, 300, 125, 150],
    // 2 mm from both the far edge (8) and the centre (4): the centre, later in order, wins.
    [6, 2, 10, 4, 5],
    // 1 mm from both the start and the far edge of a tight area, and on the centre: centre.
    [1, 8, 10, 1, 5],
  ])("a box at %f (size %f in %f) lands at %f", (pos, size, extent, want, guide) => {
    expect(snapAxis(pos, size, extent)).toEqual({ pos: want, guide });
  });
});

describe("resizing by a handle", () => {
  it.each([
    ["se grows freely", "se", { x: 130, y: 90 }, false, { xMm: 10, yMm: 20, widthMm: 120, heightMm: 70 }],
    ["e keeps the height", "e", { x: 60, y: 0 }, false, { xMm: 10, yMm: 20, widthMm: 50, heightMm: 50 }],
    [
      "nw keeps the se corner",
      "nw",
      { x: 60, y: 40 },
      false,
      { xMm: 60, yMm: 40, widthMm: 50, heightMm: 30 },
    ],
    [
      "a corner in proportion takes the larger ratio",
      "se",
      { x: 210, y: 80 },
      true,
      { widthMm: 200, heightMm: 100 },
    ],
    [
      "never thinner than 2 mm",
      "se",
      { x: -500, y: -500 },
      false,
      { xMm: 10, yMm: 20, widthMm: 2, heightMm: 2 },
    ],
  ] as const)("%s", (_why, handle, pointer, proportional, want) => {
    const out = resizeByHandle(box(), handle, pointer, proportional);
    for (const [k, v] of Object.entries(want)) expect(out[k as keyof Placement]).toBeCloseTo(v as number);
  });

  it("keeps the fixed corner in place on a turned box, even at the minimum size", () => {
    const start = box({ rotationDeg: 30 });
    const corner = (p: Placement) => {
      const t = (p.rotationDeg * Math.PI) / 180;
      const [hx, hy] = [-p.widthMm / 2, -p.heightMm / 2];
      const cx = p.xMm + p.widthMm / 2;
      const cy = p.yMm + p.heightMm / 2;
      return { x: cx + hx * Math.cos(t) - hy * Math.sin(t), y: cy + hx * Math.sin(t) + hy * Math.cos(t) };
    };
    const before = corner(start);
    for (const pointer of [
      { x: 300, y: 200 },
      { x: -400, y: -400 },
    ]) {
      const after = corner(resizeByHandle(start, "se", pointer, false));
      expect(after.x).toBeCloseTo(before.x);
      expect(after.y).toBeCloseTo(before.y);
    }
  });
});

describe("turning", () => {
  it.each([
    [135, 1, -135],
    [-90, 1, 0],
    [90, 1, 180],
    [-180, -1, 90],
    [0, -1, -90],
  ] as const)("a quarter turn from %f (%i) gives %f", (from, dir, want) => {
    expect(quarterTurn(from, dir)).toBe(want);
  });
  it.each([
    [{ x: 0, y: -10 }, false, 0],
    [{ x: 10, y: 0 }, false, 90],
    [{ x: 10, y: -9 }, true, 45],
    [{ x: -10, y: 0 }, false, 270],
  ])("pointing at %o (snap %s) gives %f°", (pointer, snap, want) => {
    expect(rotationFromPointer({ x: 0, y: 0 }, pointer, snap)).toBeCloseTo(want);
  });
});

describe("fitting to the printable area", () => {
  it("fills the limiting side and centres, or does nothing for an empty area", () => {
    expect(fitToArea(box(), { widthMm: 300, heightMm: 100 })).toMatchObject({
      xMm: 50,
      yMm: 0,
      widthMm: 200,
      heightMm: 100,
    });
    expect(fitToArea(box(), { widthMm: 0, heightMm: 100 })).toBeNull();
  });
});

describe("content fitted with the garment mock-up", () => {
  const slab = { x: -20, y: -30, width: 400, height: 500 };
  it.each([
    ["no mock-up drawn", null, slab],
    [
      "a mock-up wider and taller on every side",
      { x: -150, y: -120, width: 700, height: 800 },
      { x: -150, y: -120, width: 700, height: 800 },
    ],
    [
      "a mock-up reaching past the top and sides only",
      { x: -100, y: -80, width: 560, height: 300 },
      { x: -100, y: -80, width: 560, height: 550 },
    ],
    ["a mock-up inside the slab", { x: 0, y: 0, width: 10, height: 10 }, slab],
  ] as const)("%s", (_, bounds, want) => {
    expect(contentRect(slab, bounds)).toEqual(want);
  });
  it("fits a larger scale to the slab alone than to the slab with the mock-up", () => {
    const viewport = { width: 1400, height: 900 };
    const alone = fitView(contentRect(slab, null), slab, viewport, 72, 1, { x: 0, y: 0 })!;
    const withGarment = fitView(
      contentRect(slab, { x: -200, y: -150, width: 800, height: 900 }),
      slab,
      viewport,
      72,
      1,
      { x: 0, y: 0 },
    )!;
    expect(withGarment.scale).toBeLessThan(alone.scale);
  });
});

describe("canvas styling for the garment colour", () => {
  it.each([
    ["#797979 just above the edge", "#797979", true, true, "light-garment"],
    ["#787878 just under the edge", "#787878", true, true, "dark-garment"],
    ["a light colour without an outline", "#ffffff", true, false, "light-garment"],
    ["a dark colour without an outline", "#000000", false, false, null],
    ["short hex white", "#fff", true, true, "light-garment"],
  ] as const)("%s", (_, css, known, outline, want) => {
    expect(garmentCanvasTone(true, { luminance: drawColourLuminance(css), known }, outline)).toBe(want);
  });
  it.each([
    [0.19, "dark-garment"],
    [0.1901, "light-garment"],
  ] as const)("luminance %s sits on its side of the 0.19 edge", (luminance, want) => {
    expect(garmentCanvasTone(true, { luminance, known: true }, true)).toBe(want);
  });
  it.each([
    ["not garment printing", false, true],
    ["an unknown colour", true, false],
  ] as const)("no garment styling for %s", (_, dtg, known) => {
    expect(garmentCanvasTone(dtg, { luminance: 0.9, known }, true)).toBeNull();
    expect(garmentCanvasTone(dtg, { luminance: 0.01, known }, true)).toBeNull();
  });
});

describe("distance lines and their chips", () => {
  // At scale 1 a pixel is a millimetre. "78.7 mm" is 7 characters, so its chip is 57.74 px wide and
  // fits above its line from X = 78.74; the Y chip fits left of its line from Y = 41.
  it.each([
    ["both chips in their gaps", box({ xMm: 100, yMm: 100 }), "mm", true, "above", "left"],
    ["X just short of its chip", box({ xMm: 78.7, yMm: 100 }), "mm", true, "outside-left", "left"],
    ["X just long enough", box({ xMm: 78.8, yMm: 100 }), "mm", true, "above", "left"],
    ["Y just long enough", box({ xMm: 100, yMm: 41 }), "mm", true, "above", "left"],
    ["Y just short", box({ xMm: 100, yMm: 40.9 }), "mm", true, "above", "above"],
    ["neither fits: both dropped", box({ xMm: 50, yMm: 30 }), "mm", true, null, null],
    // "8.56 cm" and "8.55 cm" are 7 characters as well; the cm chip is measured on its own text.
    ["cm text, X long enough", box({ xMm: 85.6, yMm: 100 }), "cm", true, "above", "left"],
    ["cm text, X short", box({ xMm: 73.7, yMm: 100 }), "cm", true, "outside-left", "left"],
    ["X within the frame offset", box({ xMm: 3.5, yMm: 100 }), "mm", false, null, null],
    ["Y within the frame offset", box({ xMm: 100, yMm: 3.5 }), "mm", false, null, null],
    ["left of the area", box({ xMm: -10, yMm: 100 }), "mm", false, null, null],
    [
      "turned a hair, rounds to 0°",
      box({ xMm: 100, yMm: 100, rotationDeg: 0.04 }),
      "mm",
      true,
      "above",
      "left",
    ],
    ["turned 0.1°", box({ xMm: 100, yMm: 100, rotationDeg: 0.05 }), "mm", false, null, null],
  ] as const)("%s", (_, p, unit, lines, xChip, yChip) => {
    const d = dimensionLayout(p, 1, unit, true);
    expect([d.lines, d.xChip, d.yChip]).toEqual([lines, xChip, yChip]);
    expect(chipsShown(d)).toBe(xChip !== null);
  });

  it("draws nothing for an unselected box and sizes the chip from its text", () => {
    expect(dimensionLayout(box({ xMm: 100, yMm: 100 }), 1, "mm", false).lines).toBe(false);
    const d = dimensionLayout(box({ xMm: 254, yMm: 25.4 }), 2, "in", true);
    expect([d.xText, d.yText]).toEqual(["10.00 in", "1.00 in"]);
    expect(d.xChipWidth).toBeCloseTo(8 * 11 * 0.62 + 10);
    // Scale doubles the pixels: 25.4 mm is 50.8 px, enough for the Y chip.
    expect([d.xChip, d.yChip]).toEqual(["above", "left"]);
  });
});

describe("one step of dragging the artwork", () => {
  const start: Placement = { xMm: 10, yMm: 20, widthMm: 100, heightMm: 80, rotationDeg: 0, mirrored: false };
  const area = { widthMm: 200, heightMm: 300 };
  const opts = { snap: true, area, keepProportions: true, shift: false };
  const from = { x: 60, y: 60 };

  it.each([
    ["a move follows the pointer", { x: 70, y: 65 }, {}, { xMm: 20, yMm: 25 }, []],
    [
      "near the centre it snaps there and draws the centre line",
      { x: 99, y: 65 },
      {},
      { xMm: 50, yMm: 25 },
      [{ axis: "x", mm: 100 }],
    ],
    ["with snapping off it does not", { x: 99, y: 65 }, { snap: false }, { xMm: 49, yMm: 25 }, []],
  ] as const)("%s", (_, at, change, patch, guides) => {
    const step = dragStep({ kind: "move", start, world: from }, at, { ...opts, ...change });
    expect(step.patch).toEqual(patch);
    expect(step.guides).toEqual(guides);
  });

  it("a corner resize keeps the proportions unless Shift frees them", () => {
    const at = { x: 160, y: 100 };
    const kept = dragStep({ kind: "resize", handle: "se", start, world: from }, at, opts).patch;
    expect(kept.widthMm! / kept.heightMm!).toBeCloseTo(100 / 80);
    const free = dragStep({ kind: "resize", handle: "se", start, world: from }, at, { ...opts, shift: true });
    expect(free.patch).toMatchObject({ xMm: 10, yMm: 20, widthMm: 150, heightMm: 80 });
  });

  it("a rotation turns about the artwork's centre and moves nothing else", () => {
    const step = dragStep({ kind: "rotate", start, world: from }, { x: 160, y: 60 }, opts);
    expect(Object.keys(step.patch)).toEqual(["rotationDeg"]);
    expect(step.patch.rotationDeg).toBeCloseTo(90);
  });
});
