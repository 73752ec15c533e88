import { describe, expect, it } from "vitest";
import type { Placement } from "./records";
import type { SizeGrading } from "./sizeGrading";
import {
  gradeFactor,
  gradingKey,
  gradingProblems,
  percentText,
  readSizeGrading,
  sizeGradeRescale,
  writeSizeGrading,
} from "./sizeGrading";

const placement: Placement = {
  xMm: 73,
  yMm: 76.2,
  widthMm: 254,
  heightMm: 127,
  rotationDeg: 0,
  mirrored: false,
};
const grading: SizeGrading = { enabled: true, percents: { L: 100, XL: 110, Tote: 80 } };

describe("reading the stored table", () => {
  it.each([
    ["nothing stored", null, null],
    ["not JSON", "{", null],
    ["not an object", "[1]", null],
    ["percents not an object", '{"enabled":true,"percents":3}', null],
    [
      "invalid percentages dropped",
      '{"enabled":true,"percents":{"L":100,"XL":250,"M":"90","S":24.9,"XS":25}}',
      { enabled: true, percents: { L: 100, XS: 25 } },
    ],
    ["enabled only when true", '{"enabled":"yes","percents":{}}', { enabled: false, percents: {} }],
  ])("%s", (_name, text, expected) => {
    expect(readSizeGrading(text)).toEqual(expected);
  });

  it("round-trips what it writes", () => {
    expect(readSizeGrading(writeSizeGrading(grading))).toEqual(grading);
  });
});

describe("keys and factors", () => {
  it("grades one-size products under their type", () => {
    expect(gradingKey("Tote", "One size")).toBe("Tote");
    expect(gradingKey("T-Shirt", undefined)).toBe("L");
    expect(gradeFactor(grading, "Tote")).toBe(0.8);
    expect(gradeFactor({ ...grading, enabled: false }, "Tote")).toBe(1);
    expect(gradeFactor(grading, "4XL")).toBe(1);
  });

  it.each([
    [110, "110%"],
    [112.5, "112.5%"],
  ])("%s shows as %s", (n, text) => {
    expect(percentText(n)).toBe(text);
  });

  it("checks the editing table in key order", () => {
    expect(gradingProblems({ S: "x", M: 300, L: 100 }, ["S", "M", "L", "XL"])).toEqual([
      "Enter a percentage for S.",
      "M must be between 25% and 200%.",
      "Enter a percentage for XL.",
    ]);
  });
});

describe("rescale on a size change", () => {
  const base = {
    grading,
    garmentType: "T-Shirt",
    garmentSize: "L",
    newType: "T-Shirt",
    placement,
    area: { widthMm: 400, heightMm: 500 },
    unit: "mm" as const,
  };

  it("makes L → XL 10 % wider, keeping top and centre, and names both percentages", () => {
    const out = sizeGradeRescale({ ...base, newSize: "XL" });
    expect(out.placement!.widthMm).toBeCloseTo(279.4, 9);
    expect(out.placement!.yMm).toBe(76.2);
    expect(out.placement!.xMm + out.placement!.widthMm / 2).toBeCloseTo(73 + 127, 9);
    expect(out.note!.text).toBe(
      "Resized for XL: 254.0 mm → 279.4 mm wide (XL 110% vs L 100% in your size grading). Top and centre kept.",
    );
    expect(out.note!.previous).toEqual({ placement, garmentSize: "L", garmentType: "T-Shirt" });
  });

  it("warns when the larger print runs past the printable area", () => {
    const out = sizeGradeRescale({ ...base, newSize: "XL", area: { widthMm: 270, heightMm: 500 } });
    expect(out.note!.text).toMatch(/It now runs past the platen's printable area/);
  });

  it("grades a switch to a tote by the key Tote", () => {
    const out = sizeGradeRescale({ ...base, newType: "Tote", newSize: "One size" });
    expect(out.placement!.widthMm).toBeCloseTo(203.2, 9);
    expect(out.note!.text).toContain("Resized for Tote:");
  });

  it.each([
    ["a key without a percentage", { newSize: "M" }],
    ["grading switched off", { newSize: "XL", grading: { ...grading, enabled: false } }],
    ["no placement", { newSize: "XL", placement: null }],
    ["the same percentage", { newSize: "L" }],
  ])("does nothing for %s", (_name, patch) => {
    const out = sizeGradeRescale({ ...base, ...patch });
    expect(out.note).toBeNull();
    expect(out.placement).toBe("placement" in patch ? patch.placement : placement);
  });
});
