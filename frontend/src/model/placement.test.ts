import { describe, expect, it } from "vitest";
import {
  applyPlacementWords,
  carryPlacement,
  entirelyOutside,
  fitPlacement,
  overhangReport,
  presetPlacement,
  printableArea,
  readPlacementWords,
} from "./placement";
import type { Placement, Platen } from "./records";

const platen = (widthMm: number, heightMm: number, margin = 0): Platen => ({
  id: "p",
  name: "Platen",
  category: "",
  widthMm,
  heightMm,
  marginLeftMm: margin,
  marginTopMm: margin,
  marginRightMm: margin,
  marginBottomMm: margin,
  originXMm: 0,
  originYMm: 0,
  notes: "",
  builtin: false,
});
const at = (xMm: number, yMm: number, widthMm: number, heightMm: number, rotationDeg = 0): Placement => ({
  xMm,
  yMm,
  widthMm,
  heightMm,
  rotationDeg,
  mirrored: false,
});

describe("printable area and fitting", () => {
  it("takes the margins off and never goes below zero", () => {
    expect(printableArea(platen(400, 500, 10))).toEqual({ widthMm: 380, heightMm: 480 });
    expect(printableArea(platen(10, 10, 20))).toEqual({ widthMm: 0, heightMm: 0 });
  });

  it.each([
    ["too wide: scaled to the width, aspect kept", at(0, 0, 500, 250), at(0, 0, 400, 200)],
    ["too tall after that: scaled to the height", at(0, 0, 100, 800), at(0, 0, 62.5, 500)],
    ["pushed back inside", at(390, -5, 100, 100), at(300, 0, 100, 100)],
    ["already inside: unchanged", at(10, 10, 100, 100), at(10, 10, 100, 100)],
  ])("%s", (_name, given, expected) => {
    expect(fitPlacement(given, { widthMm: 400, heightMm: 500 })).toEqual(expected);
  });
});

describe("overhang", () => {
  it("names the edges a 45° turn pushes past, and says nothing was moved", () => {
    const report = overhangReport(platen(100, 100), at(0, 0, 100, 100, 45))!;
    expect(report.overhangs).toBe(true);
    expect(report.leftMm).toBeCloseTo(20.71, 2);
    expect(report.note).toBe(
      "The artwork extends outside the printable area: 20.7 mm past the left edge, 20.7 mm past the top edge, 20.7 mm past the right edge and 20.7 mm past the bottom edge. It has not been moved or resized to fit — printing it as placed will crop it.",
    );
  });

  it("reports nothing for invalid input or an empty area", () => {
    expect(overhangReport(platen(100, 100), at(0, 0, 0, 10))).toBeNull();
    expect(overhangReport(platen(10, 10, 5), at(0, 0, 5, 5))).toBeNull();
    expect(overhangReport(platen(100, 100), at(10, 10, 10, 10))?.note).toBeNull();
  });

  it.each([
    ["wholly to the right", at(150, 10, 20, 20), true],
    ["overlapping by less than the tolerance", at(100 - 0.0000005, 10, 20, 20), true],
    ["overlapping by a millimetre", at(99, 10, 20, 20), false],
  ])("%s is entirely outside: %s", (_name, p, expected) => {
    expect(entirelyOutside(p, { widthMm: 100, heightMm: 100 })).toBe(expected);
  });
});

describe("garment presets", () => {
  const artwork = { w: 300, h: 150 };

  it("caps Center chest at a 200 mm printable width", () => {
    const p = presetPlacement("CENTER_CHEST", platen(200, 500), artwork.w, artwork.h, 1);
    expect(p.widthMm).toBe(200);
    expect(p.heightMm).toBe(100);
    expect(p.xMm).toBe(0);
    expect(p.yMm).toBeCloseTo(76.2, 9);
  });

  it.each([
    ["LEFT_CHEST sits at three quarters", "LEFT_CHEST", 0.75 * 400 - 44.45],
    ["RIGHT_CHEST sits at one quarter", "RIGHT_CHEST", 0.25 * 400 - 44.45],
    ["POCKET is centred", "POCKET", 200 - 44.45],
  ] as const)("%s", (_name, preset, x) => {
    const p = presetPlacement(preset, platen(400, 500), artwork.w, artwork.h, 1);
    expect(p.widthMm).toBeCloseTo(88.9, 9);
    expect(p.xMm).toBeCloseTo(x, 9);
  });

  it("grows the target by the size-grade factor and ignores a nonsense factor", () => {
    expect(presetPlacement("SLEEVE", platen(400, 500), 300, 150, 1.1).widthMm).toBeCloseTo(83.82, 9);
    expect(presetPlacement("SLEEVE", platen(400, 500), 300, 150, -3).widthMm).toBeCloseTo(76.2, 9);
  });

  it("keeps a hand-set size, rotation and mirroring and only moves it", () => {
    const kept = { ...at(5, 5, 100, 50, 90), mirrored: true };
    const p = presetPlacement("FULL_FRONT", platen(400, 500), 300, 150, 1, kept);
    expect(p).toMatchObject({ widthMm: 100, heightMm: 50, rotationDeg: 90, mirrored: true });
    // the turned bounds are 50 wide and centred: left edge 175, so x = 175 + (50 - 100) / 2
    expect(p.xMm).toBeCloseTo(150, 9);
    expect(p.yMm).toBeCloseTo(50.8 + 25, 9);
  });
});

describe("placement typed in words", () => {
  const area = { widthMm: 400, heightMm: 500 };
  const artwork = { widthMm: 200, heightMm: 100 };

  it("reads width, centring and a distance below the collar", () => {
    const p = applyPlacementWords(
      at(0, 0, 10, 10),
      readPlacementWords("11 inches wide, centered, 3 in below the collar"),
      artwork,
      area,
    );
    expect(p.widthMm).toBeCloseTo(279.4, 9);
    expect(p.heightMm).toBeCloseTo(139.7, 9);
    expect(p.xMm).toBeCloseTo((400 - 279.4) / 2, 9);
    expect(p.yMm).toBeCloseTo(76.2, 9);
  });

  it("lets from-the-top and from-the-left win", () => {
    const words = readPlacementWords(
      "Centered, 5 cm from the top, 2 in from the left, 10 cm wide, 1 in below the neck",
    );
    const p = applyPlacementWords(at(0, 0, 10, 10), words, artwork, area);
    expect(p.yMm).toBe(50);
    expect(p.xMm).toBeCloseTo(50.8, 9);
    expect(p.widthMm).toBe(100);
  });

  it.each([
    ['6" tall', 152.4],
    ["120 millimeters high", 120],
    ["4 cm height", 40],
    ["nothing useful", undefined],
  ])("reads the height in %j", (text, expected) => {
    const got = readPlacementWords(text).heightMm;
    if (expected === undefined) expect(got).toBeUndefined();
    else expect(got).toBeCloseTo(expected, 9);
  });
});

describe("carrying a placement to a trimmed copy", () => {
  const region = { sourceWidthPx: 1000, sourceHeightPx: 500 };

  it("keeps the kept pixels where they printed", () => {
    const p = carryPlacement(at(10, 20, 200, 100), {
      ...region,
      keptXPx: 500,
      keptYPx: 0,
      keptWidthPx: 500,
      keptHeightPx: 250,
    });
    expect(p).toEqual(at(110, 20, 100, 50));
  });

  it("mirrors the offset for a mirrored placement and turns it with the rotation", () => {
    const mirrored = carryPlacement(
      { ...at(10, 20, 200, 100), mirrored: true },
      { ...region, keptXPx: 500, keptYPx: 0, keptWidthPx: 500, keptHeightPx: 250 },
    )!;
    expect(mirrored.xMm).toBeCloseTo(10, 9);
    const turned = carryPlacement(at(0, 0, 200, 100, 180), {
      ...region,
      keptXPx: 500,
      keptYPx: 0,
      keptWidthPx: 500,
      keptHeightPx: 250,
    })!;
    expect(turned.xMm).toBeCloseTo(0, 9);
    expect(turned.yMm).toBeCloseTo(50, 9);
  });

  it.each([
    ["the whole source", { keptXPx: 0, keptYPx: 0, keptWidthPx: 1000, keptHeightPx: 500 }, "same"],
    ["a region past the source", { keptXPx: 600, keptYPx: 0, keptWidthPx: 500, keptHeightPx: 100 }, null],
    ["a negative origin", { keptXPx: -1, keptYPx: 0, keptWidthPx: 10, keptHeightPx: 10 }, null],
    ["an empty region", { keptXPx: 0, keptYPx: 0, keptWidthPx: 0, keptHeightPx: 10 }, null],
  ])("%s", (_name, kept, expected) => {
    const p = at(1, 2, 200, 100);
    const got = carryPlacement(p, { ...region, ...kept });
    if (expected === "same") expect(got).toBe(p);
    else expect(got).toBeNull();
  });
});
