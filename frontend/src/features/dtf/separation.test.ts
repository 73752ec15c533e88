import { describe, expect, it } from "vitest";
import type { DotShape, SeparationSettings } from "./separation";
import {
  adjustHsl,
  defaultSeparation,
  dotShapes,
  halftoneCellPx,
  previewScale,
  separate,
  shirtPresets,
  smoothstep,
  withPreset,
} from "./separation";

const off: SeparationSettings = { ...defaultSeparation, knockout: false };

/** Runs the pipeline over one pixel. */
function one(rgba: [number, number, number, number], s: SeparationSettings, dpi = 300) {
  const out = new Uint8ClampedArray(4);
  separate(new Uint8ClampedArray(rgba), out, 1, s, dpi);
  return [...out];
}

describe("knocking the shirt colour out", () => {
  it("keeps about 58 % of a pixel at distance 20 from black and pushes it away from black", () => {
    // 88.32 RGB units from black is distance 20 on the 0 … 100 scale.
    const grey = 88.32 / Math.sqrt(3);
    const [r, g, b, a] = one([grey, grey, grey, 255], defaultSeparation);
    expect(a! / 255).toBeCloseTo(0.58, 2);
    // c + c × (1 ÷ 0.58 − 1) × 0.7: about half as bright again.
    expect(r).toBeGreaterThanOrEqual(76);
    expect(r).toBeLessThanOrEqual(78);
    expect(r).toBe(g);
    expect(g).toBe(b);
  });

  it.each([
    { name: "the knockout colour itself", px: [0, 0, 0, 255], alpha: 0 },
    { name: "far from it", px: [255, 40, 40, 255], alpha: 255 },
    { name: "already transparent", px: [0, 0, 0, 0], alpha: 0 },
    { name: "tolerance 60 takes mid grey", px: [100, 100, 100, 255], alpha: 0, tolerance: 60 },
    { name: "tolerance 0 keeps a near-black", px: [40, 40, 40, 255], alpha: 255, tolerance: 0, haze: 0 },
  ])("$name", ({ px, alpha, tolerance, haze }) => {
    const s = { ...defaultSeparation, tolerance: tolerance ?? 18, hazeCleanup: haze ?? 70 };
    expect(one(px as [number, number, number, number], s)[3]).toBe(alpha);
  });

  it.each([
    [10, 20, 5, 0],
    [10, 20, 10, 0],
    [10, 20, 15, 0.5],
    [10, 20, 25, 1],
    [10, 10, 9.99, 0],
    [10, 10, 10, 1],
  ])("smoothstep(%d, %d) at %d is %d", (lo, hi, x, v) => {
    expect(smoothstep(lo, hi, x)).toBeCloseTo(v, 6);
  });
});

describe("tone and colour", () => {
  it.each([
    {
      name: "levels stretch the range",
      s: { blackPoint: 50, whitePoint: 150 },
      px: [100, 50, 200],
      want: [128, 0, 255],
    },
    {
      name: "levels of equal points do not divide by zero",
      s: { blackPoint: 120, whitePoint: 120 },
      px: [121, 120, 119],
      want: [255, 0, 0],
    },
    { name: "gamma 3 lightens the mid tones", s: { gamma: 3 }, px: [64, 128, 255], want: [161, 203, 255] },
    { name: "gamma 0.2 darkens them", s: { gamma: 0.2 }, px: [128, 200, 255], want: [8, 76, 255] },
    { name: "hue 120° turns red to green", s: { hue: 120 }, px: [255, 0, 0], want: [0, 255, 0] },
    { name: "hue −180° and 180° agree", s: { hue: -180 }, px: [255, 0, 0], want: [0, 255, 255] },
    { name: "lightness clamps at white", s: { lightness: 50 }, px: [200, 200, 200], want: [255, 255, 255] },
    { name: "saturation 0 gives grey", s: { saturation: 0 }, px: [255, 0, 0], want: [128, 128, 128] },
  ])("$name", ({ s, px, want }) => {
    const got = one([px[0]!, px[1]!, px[2]!, 255], { ...off, ...s });
    got.slice(0, 3).forEach((c, i) => expect(Math.abs(c - want[i]!)).toBeLessThanOrEqual(1));
    expect(got[3]).toBe(255);
  });

  it("wraps the hue both ways", () => {
    const a = adjustHsl(255, 0, 0, 0.5, 1, 0);
    const b = adjustHsl(255, 0, 0, -0.5, 1, 0);
    a.forEach((c, i) => expect(c).toBeCloseTo(b[i]!, 6));
  });
});

describe("halftone", () => {
  it.each([
    [300, 30, 10],
    [300, 10, 20], // below the 15 lpi floor
    [300, 15, 20],
    [300, 55, 300 / 55],
    [0, 30, 10], // unknown resolution is read as 300 dpi
    [60, 55, 3], // at least 3 pixels
  ])("at %d dpi and %d lpi the cells are %d px", (dpi, lpi, n) => {
    expect(halftoneCellPx(dpi, lpi)).toBeCloseTo(n, 9);
  });

  // A 10-pixel cell at angle 0: (5, 5) is the centre of the first cell, (0, 0) its corner.
  const screen = (shape: DotShape) => ({ ...off, halftone: true, angle: 0, dotShape: shape });
  function at(shape: DotShape, x: number, y: number, grey: number) {
    const w = 10;
    const src = new Uint8ClampedArray(w * w * 4);
    for (let i = 0; i < src.length; i += 4) src.set([grey, grey, grey, 255], i);
    const out = new Uint8ClampedArray(src.length);
    separate(src, out, w, screen(shape), 300);
    return out[(y * w + x) * 4 + 3];
  }
  it.each(dotShapes.map((s) => [s]))(
    "a %s dot covers the cell centre and leaves its corner bare",
    (shape) => {
      expect(at(shape, 5, 5, 128)).toBe(255);
      // "LINE" measures only across the line, so its corner row is bare but the centre row is not.
      expect(at(shape, 0, 0, 128)).toBe(0);
    },
  );

  it("a preview copy's cells follow its scale, so its dots match the saved copy's on paper", () => {
    // A 6000-pixel artwork at 300 dpi previews at 1800 pixels: 90 dpi, 3-pixel cells at 30 lpi.
    const scale = previewScale(6000, 4000);
    expect(scale).toBeCloseTo(0.3, 9);
    expect(halftoneCellPx(300 * scale, 30)).toBeCloseTo(3, 9);
    expect(previewScale(1, 1)).toBe(1);
    expect(previewScale(12000, 8000)).toBeCloseTo(0.15, 9);
  });
});

describe("shirt presets", () => {
  it.each([
    ["WHITE", "#ffffff", 12],
    ["BLACK", "#000000", 18],
    ["COLOR", "#b7192f", 16],
  ] as const)("%s knocks out %s at tolerance %d and resets the screen", (preset, hex, tolerance) => {
    const s = withPreset({ ...defaultSeparation, lpi: 50, angle: 45, dotShape: "LINE", gamma: 2 }, preset);
    expect(s).toMatchObject({
      knockoutHex: hex,
      tolerance,
      lpi: 30,
      angle: 22.5,
      dotShape: "CIRCLE",
      gamma: 2,
    });
    expect(shirtPresets[preset].hex).toBe(hex);
  });
});

describe("memory layouts", () => {
  it("gives the same pixels from an unaligned copy as from an aligned one", () => {
    const w = 16;
    const px = new Uint8ClampedArray(w * w * 4);
    for (let i = 0; i < px.length; i += 4)
      px.set([(i * 7) % 256, (i * 3) % 256, (i * 11) % 256, i % 3 ? 255 : 0], i);
    const s = { ...defaultSeparation, gamma: 1.4, hue: 30, halftone: true, lpi: 55 };
    const aligned = new Uint8ClampedArray(px.length);
    separate(px, aligned, w, s, 300);
    const shifted = new Uint8ClampedArray(px.length + 1);
    shifted.set(px, 1);
    const outShifted = new Uint8ClampedArray(px.length + 1);
    separate(shifted.subarray(1), outShifted.subarray(1), w, s, 300);
    // Colour under alpha 0 is never kept by a canvas; compare what shows.
    const shown = (a: Uint8ClampedArray) => [...a].map((v, i) => (a[i - (i % 4) + 3] === 0 ? 0 : v));
    expect(shown(outShifted.subarray(1))).toEqual(shown(aligned));
    expect(aligned.some((v, i) => i % 4 === 3 && v === 255)).toBe(true);
  });
});
