import { describe, expect, it } from "vitest";
import { strokeDabs, dabSpacing } from "../../model/brushMask";
import {
  defaultTexture,
  normaliseTexture,
  painterMaskSize,
  painterRadius,
  pushStroke,
  redo,
  textureFileName,
  textureNote,
  undo,
  uvPreflight,
} from "./uvModel";
import type { MaskStroke, PainterHistory } from "./uvModel";

const lum = { kind: "ARTWORK_LUMINANCE" } as const;

describe("texture normalisation", () => {
  it("switching on stores lightness, 4 levels, no invert, threshold 0", () => {
    expect(defaultTexture).toEqual({ source: lum, levels: 4, invert: false, threshold: 0 });
  });
  it.each([
    ["12", 0, 8, 0],
    ["-3", 0, 1, 0],
    ["abc", 0, 4, 0],
    ["", 0, 4, 0],
    [2.6, 0, 3, 0],
    [4, 300, 4, 255],
    [4, -1, 4, 0],
    [4, "x", 4, 0],
    [4, 127.5, 4, 128],
  ])("levels %j threshold %j → %i, %i", (levels, threshold, l, t) => {
    expect(normaliseTexture({ source: lum, levels, threshold })).toEqual({
      source: lum,
      levels: l,
      invert: false,
      threshold: t,
    });
  });
});

describe("mask painter geometry", () => {
  it.each([
    [4000, 3000, 2048, 1536],
    [3000, 4000, 1536, 2048],
    [800, 600, 800, 600],
    [10000, 1, 2048, 1],
  ])("%i × %i artwork → %i × %i mask", (w, h, mw, mh) => {
    expect(painterMaskSize(w, h)).toEqual({ width: mw, height: mh });
  });

  it.each([
    [{ width: 2048, height: 1536 }, 5, 51.2],
    [{ width: 2048, height: 1536 }, 30, 307.2],
    [{ width: 4, height: 3 }, 1, 0.5],
  ])("radius for %j at %i %% is %d", (mask, size, r) => {
    expect(painterRadius(mask, size)).toBeCloseTo(r, 6);
  });

  it("spaces discs along a stroke at most a quarter radius apart", () => {
    const radius = 8;
    const dabs = strokeDabs(
      [
        { x: 0, y: 0 },
        { x: 10, y: 0 },
        { x: 10, y: 5 },
      ],
      dabSpacing(radius),
    );
    for (let i = 1; i < dabs.length; i++)
      expect(Math.hypot(dabs[i]!.x - dabs[i - 1]!.x, dabs[i]!.y - dabs[i - 1]!.y)).toBeLessThanOrEqual(
        2 + 1e-9,
      );
    expect(dabs[dabs.length - 1]).toEqual({ x: 10, y: 5 });
    expect(dabs).toHaveLength(1 + 5 + 3);
  });

  it("undoes and redoes strokes; a new stroke drops the redo list", () => {
    const s = (n: number): MaskStroke => ({ fill: "#fff", radius: n, points: [] });
    let h: PainterHistory = { strokes: [], redo: [] };
    expect(undo(h)).toBe(h);
    h = pushStroke(pushStroke(h, s(1)), s(2));
    h = undo(h);
    expect(h).toEqual({ strokes: [s(1)], redo: [s(2)] });
    expect(redo(h)).toEqual({ strokes: [s(1), s(2)], redo: [] });
    expect(pushStroke(h, s(3))).toEqual({ strokes: [s(1), s(3)], redo: [] });
  });
});

describe("texture export", () => {
  it.each([
    ["Phone case #1", false, "Phone-case-1-texture.png"],
    ["logo.final.png", true, "logo.final-texture-180dpi-draft.png"],
    ["ünï code/../x", false, "-n-code-..-x-texture.png"],
    [null, true, "texture-texture-180dpi-draft.png"],
  ] as const)("%j (draft %s) → %s", (name, draft, file) => {
    expect(textureFileName(name, draft)).toBe(file);
  });

  it("words the passes by the profile's varnish channel", () => {
    expect(textureNote(true, 1)[1]).toBe(
      "Each of the 1 pass covers every pixel at that gray step or lighter.",
    );
    expect(textureNote(false, 4)[0]).toMatch(/^This printer profile has no varnish channel/);
  });
});

describe("UV preflight", () => {
  const base = {
    artworkName: null,
    object: "Phone Case · temporary selection",
    heightText: "",
    white: true,
    outputProfile: "Not assigned",
    output: [{ ok: false, label: "Media", detail: "Enter diameter" }],
  };
  it.each([
    ["a fresh studio", base, ["FAIL", "UNKNOWN", "UNKNOWN", "PASS", "UNKNOWN", "FAIL", "UNKNOWN", "FAIL"]],
    [
      "everything entered still fails clearance",
      {
        ...base,
        artworkName: "a.png",
        object: "Custom object · user configured",
        heightText: "12.5",
        outputProfile: "User-configured profile placeholder",
        output: [{ ok: true, label: "Media", detail: "ok" }],
      },
      ["PASS", "PASS", "PASS", "PASS", "PASS", "FAIL", "UNKNOWN", "PASS"],
    ],
    ["a negative height is not entered", { ...base, heightText: "-1" }, ["FAIL", "UNKNOWN", "UNKNOWN"]],
  ] as const)("%s", (_, p, states) => {
    expect(
      uvPreflight(p)
        .map((r) => r.state)
        .slice(0, states.length),
    ).toEqual(states);
  });
});
