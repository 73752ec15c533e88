import { describe, expect, it } from "vitest";
import { inkOutputLine, measurementOf, turnsUnderbaseOn } from "./jobOutput";

describe("measurement fields", () => {
  it.each([
    ["420", 420],
    [" 62.5 ", 62.5],
    ["62,5", 62.5],
    ["0", null],
    ["-3", null],
    ["", null],
    ["wide", null],
    ["Infinity", null],
  ])("%j stores %s", (text, value) => expect(measurementOf(text)).toBe(value));
});

describe("ink output", () => {
  it("white only with the underbase off turns it on and lists only White", () => {
    expect(turnsUnderbaseOn("WHITE_ONLY", false)).toBe(true);
    expect(inkOutputLine("WHITE_ONLY", true, true)).toEqual({
      kind: "files",
      text: "RIP files: White",
      note: null,
    });
  });

  it.each([
    ["COLOR_ONLY", true, true, "RIP files: Colour"],
    ["WHITE_AND_COLOR", true, true, "RIP files: Colour + White"],
    ["WHITE_AND_COLOR", false, true, "RIP files: Colour"],
  ] as const)("%s, underbase %s, white channel %s → %s", (output, underbase, white, text) => {
    expect(inkOutputLine(output, underbase, white)).toMatchObject({ kind: "files", text });
    expect(turnsUnderbaseOn(output, underbase)).toBe(false);
  });

  it("white only on a profile without white is a problem, not a file list", () => {
    expect(inkOutputLine("WHITE_ONLY", true, false)).toEqual({
      kind: "problem",
      text: "White only needs a white layer, but the printer profile has no white channel.",
    });
  });
});
