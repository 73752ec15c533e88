import { describe, expect, it } from "vitest";
import { formatLength, formatNumber, formatPair, parseLength, readUnit, toMm } from "./units";

describe("lengths", () => {
  it.each([
    ["12.5", "in", 317.5],
    [".5", "in", 12.7],
    ["300", "mm", 300],
    ["+2", "mm", 2],
  ] as const)("parses %j %s as %d mm", (text, unit, mm) => {
    expect(parseLength(text, unit)).toEqual({ ok: true, mm });
  });

  it.each([
    ["1e3", "in", "Length “1e3” is not a number of inches."],
    ["5 in", "in", "Length “5 in” is not a number of inches."],
    ["abc", "mm", "Length “abc” is not a number of millimetres."],
    ["", "in", "Length is empty."],
    ["-1", "in", "Length cannot be negative."],
    ["0", "mm", "Length must be more than 0."],
    ["9".repeat(400), "mm", "Length is not a number."],
  ] as const)("refuses %j in %s", (text, unit, error) => {
    expect(parseLength(text, unit)).toEqual({ ok: false, error });
  });

  it("treats a blank optional length as no value and allows its zero", () => {
    expect(parseLength(" ", "in", { optional: true })).toEqual({ ok: true, mm: null });
    expect(parseLength("0", "in", { optional: true })).toEqual({ ok: true, mm: 0 });
  });

  it("returns the kept millimetres for the same text in the same unit", () => {
    const kept = { text: "11.811", unit: "in" as const, mm: 300 };
    expect(parseLength("11.811", "in", {}, kept)).toEqual({ ok: true, mm: 300 });
    expect(parseLength("11.811", "in")).toEqual({ ok: true, mm: toMm(11.811, "in") });
    expect(parseLength("11.811", "mm", {}, kept)).toEqual({ ok: true, mm: 11.811 });
  });

  it.each([
    [317.5, "in", "12.5"],
    [304.8, "in", "12"],
    [0.000254, "in", "0"],
    [-0.0001, "mm", "0"],
    [Number.NaN, "mm", "—"],
    [300, "in", "11.811"],
    [12.34, "mm", "12.3"],
  ] as const)("shows %d mm in %s as %j", (mm, unit, text) => {
    expect(formatLength(mm, unit)).toBe(text);
  });

  it("writes a pair in both units", () => {
    expect(formatPair(304.8, 609.6, "in")).toBe("12 × 24 in (304.8 × 609.6 mm)");
    expect(formatPair(304.8, 609.6, "mm")).toBe("304.8 × 609.6 mm (12 × 24 in)");
    expect(formatLength(304.8, "in", true)).toBe("12 in");
    expect(formatNumber(-0.00001, 3)).toBe("0");
  });

  it.each([
    ["mm", "mm"],
    ["in", "in"],
    ["cm", "in"],
    [null, "in"],
  ] as const)("reads the stored unit %j as %s", (stored, unit) => {
    expect(readUnit(stored)).toBe(unit);
  });
});
