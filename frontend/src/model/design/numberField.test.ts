import { describe, expect, it } from "vitest";
import { readColourField, readField, showField, stepField } from "./numberField";

const range = { min: -20, max: 50 };

describe("the design panels' number fields", () => {
  it.each([
    ["2.5", 2.5],
    ["  -3 ", -3],
    ["+4.", 4],
    [".5", 0.5],
    ["70", 50],
    ["-99", -20],
    ["1e3", null],
    ["1,5", null],
    ["1 000", null],
    ["−", null],
    ["-", null],
    ["   ", null],
    ["", null],
    ["Infinity", null],
    ["0x10", null],
  ])("reads %j as %s", (text, expected) => {
    expect(readField(text, range)).toBe(expected);
  });

  it.each([
    [2.5, 1, 1, 3],
    [3, 1, -1, 2],
    [0.1 + 0.2, 0.1, 1, 0.4],
    [0.1 + 0.2, 0.1, -1, 0.2],
    [2.5, 0.5, 1, 3],
    [-2.5, 1, -1, -3],
    [49.5, 1, 1, 50],
    [-20, 1, -1, -20],
    [7, 0, 1, 7],
    [99, -1, 1, 50],
    [NaN, 1, 1, -20],
    [Infinity, 1, -1, -20],
  ] as const)("steps %s by %s (%s) to %s", (v, step, dir, expected) => {
    expect(stepField(v, step, dir, range)).toBe(expected);
  });

  it.each([
    [2.5, 2, "2.5"],
    [2.456, 2, "2.46"],
    [3, 2, "3"],
    [-0.0001, 2, "0"],
    [NaN, 2, ""],
  ])("shows %s with %s decimals as %j", (v, d, expected) => {
    expect(showField(v, d)).toBe(expected);
  });

  it.each([
    ["#A1B2C3", "#a1b2c3"],
    ["a1b2c3", "#a1b2c3"],
    [" #00ff00 ", "#00ff00"],
    ["#abc", null],
    ["#gg0000", null],
    ["", null],
  ])("reads the colour %j as %s", (text, expected) => {
    expect(readColourField(text)).toBe(expected);
  });
});
