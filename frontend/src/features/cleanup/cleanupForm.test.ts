import { describe, expect, it } from "vitest";
import {
  applyTitle,
  buildOps,
  canApply,
  cleanupDefaults,
  colourMessage,
  nothingOnMessage,
  normaliseHex,
  validationMessage,
  withFeather,
} from "./cleanupForm";

describe("the clean-up form", () => {
  it.each([
    ["#fff", null],
    ["GGGGGG", null],
    ["#12345", null],
    [" 00FF00 ", "#00ff00"],
    ["ABCDEF", "#abcdef"],
    ["#AbCdEf", "#abcdef"],
    ["##abcdef", null],
    ["", null],
  ])("reads the colour %j as %j", (text, hex) => {
    expect(normaliseHex(text)).toBe(hex);
  });

  it("opens with the film defaults in the DTF studio and the plain ones elsewhere", () => {
    expect(cleanupDefaults(true)).toMatchObject({
      targetKind: "COLOR",
      colorHex: "#000000",
      tolerance: 18,
      defringe: true,
    });
    expect(cleanupDefaults(false)).toMatchObject({
      targetKind: "WHITE",
      colorHex: "#ffffff",
      tolerance: 12,
      defringe: false,
    });
  });

  it("sends a typed colour normalised, and never protects pure white", () => {
    const f = { ...cleanupDefaults(false), targetKind: "COLOR" as const, colorHex: "ABCDEF" };
    expect(buildOps(f)).toEqual({
      removeBackground: { kind: "COLOR", hex: "#abcdef" },
      tolerance: 12,
      featherPx: 0,
      defringe: false,
      autoTrim: true,
      unmixEdges: true,
      edgeConnectedOnly: false,
      protectPureWhite: false,
    });
  });

  it("refuses an invalid colour with its message and sends nothing", () => {
    const f = { ...cleanupDefaults(true), colorHex: "#abc" };
    expect(validationMessage(f)).toBe(colourMessage);
    expect(applyTitle(f)).toBe(colourMessage);
    expect(canApply(f)).toBe(false);
    expect(buildOps(f)).toBeNull();
    // The colour only matters while a colour is being removed.
    expect(validationMessage({ ...f, removeBackground: false })).toBeNull();
    expect(validationMessage({ ...f, targetKind: "WHITE" })).toBeNull();
  });

  it("with every operation off it cannot apply and says why", () => {
    const f = { ...cleanupDefaults(false), removeBackground: false, autoTrim: false };
    expect(canApply(f)).toBe(false);
    expect(applyTitle(f)).toBe(nothingOnMessage);
    expect(canApply({ ...f, featherPx: 1 })).toBe(true);
    expect(applyTitle(cleanupDefaults(false))).toBeUndefined();
  });

  it.each([
    { from: 0, to: 2, removal: true, defringe: true },
    { from: 2, to: 3, removal: true, defringe: false },
    { from: 0, to: 2, removal: false, defringe: false },
    { from: 2, to: 0, removal: true, defringe: false },
  ])("feather $from → $to with removal $removal: defringe $defringe", ({ from, to, removal, defringe }) => {
    const f = { ...cleanupDefaults(false), featherPx: from, removeBackground: removal };
    expect(withFeather(f, to)).toMatchObject({ featherPx: to, defringe });
  });

  it("without a removal sends no edge unmixing and no edge-only rule, and clamps the numbers", () => {
    const f = {
      ...cleanupDefaults(false),
      removeBackground: false,
      edgeConnectedOnly: true,
      tolerance: 140,
      featherPx: 12.6,
    };
    expect(buildOps(f)).toMatchObject({
      removeBackground: null,
      unmixEdges: false,
      edgeConnectedOnly: false,
      tolerance: 100,
      featherPx: 10,
    });
    expect(buildOps({ ...f, featherPx: 2.6, tolerance: -3 })).toMatchObject({ featherPx: 3, tolerance: 0 });
  });
});
