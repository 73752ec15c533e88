import { describe, expect, it } from "vitest";
import {
  effectiveDpi,
  lengthText,
  linkedSize,
  mmFromPx,
  parseFieldText,
  physicalSizeMm,
  pxFromMm,
  sizeText,
  stepField,
} from "./units";

describe("display units", () => {
  it.each([
    [25.4, "cm", "2.54 cm"],
    [25.4, "in", "1.00 in"],
    [12.345, "mm", "12.3 mm"],
    [12, "mm", "12.0 mm"],
    [12, "cm", "1.20 cm"],
  ] as const)("%s mm in %s shows as %s", (mm, unit, text) => {
    expect(lengthText(mm, unit)).toBe(text);
  });

  it("writes a size with one unit after both numbers", () => {
    expect(sizeText(254, 100, "in")).toBe("10.00 × 3.94 in");
  });
});

describe("pixels, millimetres and resolution", () => {
  it("gives a 4000 px square at 300 dpi its physical size and effective resolution", () => {
    const size = physicalSizeMm({ widthPx: 4000, heightPx: 4000, dpiX: 300, dpiY: 300 });
    expect(size.widthMm).toBeCloseTo(338.67, 2);
    expect(size.heightMm).toBeCloseTo(338.67, 2);
    expect(effectiveDpi(4000, 254)).toBeCloseTo(400, 9);
  });

  it.each([
    ["no resolution", () => mmFromPx(100, 0), 0],
    ["no width", () => effectiveDpi(100, 0), 0],
    ["rounds to whole pixels", () => pxFromMm(10, 300), 118],
  ])("%s", (_name, run, expected) => {
    expect(run()).toBe(expected);
  });
});

describe("numeric entry", () => {
  it.each([
    ["12,5", "cm", 125],
    ["  3in", "in", 76.2],
    ["45.5 °", "deg", 45.5],
    ["abc", "cm", null],
    ["", "mm", null],
  ] as const)("reads %j in %s as %s", (text, unit, expected) => {
    const got = parseFieldText(text, unit);
    if (expected === null) expect(got).toBeNull();
    else expect(got).toBeCloseTo(expected, 9);
  });

  it("clamps what was typed to the field's limits", () => {
    expect(parseFieldText("900", "mm", { min: 0, max: 500 })).toBe(500);
    expect(parseFieldText("-4", "mm", { min: 0 })).toBe(0);
  });

  it("steps a 0.1 cm field three times from 1.0 cm to exactly 13 mm", () => {
    let mm = 10;
    for (let i = 0; i < 3; i++) mm = stepField(mm, 1, "cm");
    expect(mm).toBe(13);
  });

  it.each([
    ["width drives height", { widthMm: 200 }, 2, { widthMm: 200, heightMm: 100 }],
    ["height drives width", { heightMm: 50 }, 2, { widthMm: 100, heightMm: 50 }],
    ["no usable aspect moves one side", { widthMm: 200 }, Number.NaN, { widthMm: 200, heightMm: 40 }],
    ["zero aspect moves one side", { heightMm: 70 }, 0, { widthMm: 80, heightMm: 70 }],
  ])("linked sizing: %s", (_name, change, aspect, expected) => {
    expect(linkedSize({ widthMm: 80, heightMm: 40 }, change, aspect)).toEqual(expected);
  });
});
