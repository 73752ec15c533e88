import { describe, expect, it } from "vitest";
import type { PreflightInput } from "./dtfModel";
import { baseName, cardFacts, dtfPreflight, labSourceFile, queueRefusal } from "./dtfModel";

const underbase = {
  enabled: true,
  density: 1,
  maxWhite: 1,
  minWhite: 0,
  chokeMm: 0,
  spreadMm: 0,
  gamma: 1,
  threshold: 8,
  highlightWhite: false,
  blackKnockout: false,
  transparencyCompensation: 0,
};
const base: PreflightInput = {
  artwork: { fileName: "logo.png", widthPx: 2000, hasAlpha: true },
  settings: {
    underbase,
    inkOrder: "COLOR_THEN_WHITE",
    inkOutput: "WHITE_AND_COLOR",
    color: { cmykIccId: "icc-1" },
    media: { kind: "SHEET_FILM", seamDeg: 0 },
  },
  placement: { widthMm: 254, heightMm: 100 },
  profileHasWhite: true,
  bedWidthMm: 330,
  bedHeightMm: 0,
};
const row = (p: PreflightInput, label: string) => dtfPreflight(p).find((r) => r.label === label);

describe("the DTF preflight", () => {
  it("passes every check for transparent artwork at 200 dpi with white and an assigned profile", () => {
    const rows = dtfPreflight(base);
    expect(rows.filter((r) => !r.ok)).toEqual([]);
    expect(row(base, "Effective resolution")?.detail).toBe("200 DPI at placed size");
  });

  it.each<
    [
      string,
      Partial<PreflightInput> | { settings: Partial<PreflightInput["settings"]> },
      string,
      boolean,
      string,
    ]
  >([
    [
      "placed at 400 mm",
      { placement: { widthMm: 400, heightMm: 100 } },
      "Effective resolution",
      false,
      "127 DPI at placed size",
    ],
    ["unplaced", { placement: null }, "Effective resolution", false, "Not calculated"],
    ["no artwork", { artwork: null }, "Artwork selected", false, "Import artwork to begin"],
    ["no artwork, transparency", { artwork: null }, "Transparency present", false, "Not checked"],
    [
      "opaque artwork",
      { artwork: { fileName: "a.jpg", widthPx: 10, hasAlpha: false } },
      "Transparency present",
      false,
      "No alpha channel detected",
    ],
    [
      "colour only",
      { settings: { inkOutput: "COLOR_ONLY", underbase: { ...underbase, enabled: false } } },
      "White underbase enabled",
      true,
      "Not used: colour only",
    ],
    [
      "white off",
      { settings: { underbase: { ...underbase, enabled: false } } },
      "White underbase enabled",
      false,
      "White layer is off",
    ],
    [
      "white first",
      { settings: { inkOrder: "WHITE_THEN_COLOR" } },
      "DTF ink order",
      false,
      "Review ink order",
    ],
    ["no ink order", { settings: { inkOrder: undefined } }, "DTF ink order", false, "Review ink order"],
    [
      "no profile",
      { settings: { color: {} } },
      "Output ICC profile",
      false,
      "Built-in uncalibrated separation",
    ],
  ])("%s: %s", (_name, change, label, ok, detail) => {
    const p = {
      ...base,
      ...change,
      settings: { ...base.settings, ...("settings" in change ? change.settings : {}) },
    } as PreflightInput;
    expect(row(p, label)).toEqual({ ok, label, detail });
  });

  it("ends with the ink output and media checks", () => {
    const noWhite = { ...base, profileHasWhite: false };
    const labels = dtfPreflight(noWhite).map((r) => r.label);
    expect(labels.slice(6)).toEqual(["Ink output: White + colour together", "Media: Flat (sheet) film"]);
    const whiteOnly = { ...noWhite, settings: { ...base.settings, inkOutput: "WHITE_ONLY" as const } };
    expect(dtfPreflight(whiteOnly)[6]).toEqual({
      ok: false,
      label: "Ink output: White only",
      detail: "White only needs a white layer, but the printer profile has no white channel.",
    });
  });
});

describe("the artwork library", () => {
  it.each([
    [
      { widthPx: 2000, heightPx: 1000, dpiX: 300, dpiY: 300, dpiAssumed: false, hasAlpha: true },
      ["2000 × 1000 px", "169.3 × 84.7 mm", "300 DPI", "Transparent"],
    ],
    [
      { widthPx: 1, heightPx: 1, dpiX: 72, dpiY: 72, dpiAssumed: true, hasAlpha: false },
      ["1 × 1 px", "0.4 × 0.4 mm", "DPI assumed", "Background"],
    ],
    [
      { widthPx: 12000, heightPx: 8000, dpiX: 0, dpiY: 0, dpiAssumed: true, hasAlpha: false },
      ["12000 × 8000 px", "1016.0 × 677.3 mm", "DPI assumed", "Background"],
    ],
  ])("card facts %#", (art, want) => {
    const f = cardFacts(art);
    expect([f.px, f.mm, f.dpi, f.badge]).toEqual(want);
  });

  it("names jobs after the file and refuses to queue without artwork or a placement", () => {
    expect(baseName("red logo.final.png")).toBe("red logo.final");
    expect(baseName(".png")).toBe(".png");
    expect(queueRefusal(false, false)).toBe("Select artwork first");
    expect(queueRefusal(true, false)).toBe("No platen selected");
    expect(queueRefusal(true, true)).toBeNull();
    expect(queueRefusal(true, true, false)).toBe("No printer profile selected");
    expect(queueRefusal(true, true, true)).toBeNull();
  });
});

describe("the separation lab's source", () => {
  const folder = "/data/artwork/a1";
  it.each([
    ["PNG", `${folder}/preview.png`, `${folder}/original.png`],
    ["JPEG", `${folder}/preview.png`, `${folder}/original.jpg`],
    ["WEBP", `${folder}/preview.png`, `${folder}/original.webp`],
    // The browser cannot decode TIFF: the preview stands in.
    ["TIFF", `${folder}/preview.png`, `${folder}/preview.png`],
  ])("a %s artwork is read from %s", (format, previewPath, want) => {
    const originalPath = `${folder}/original.${{ PNG: "png", JPEG: "jpg", WEBP: "webp", TIFF: "tif" }[format]}`;
    expect(labSourceFile({ format, originalPath, previewPath })).toBe(want);
  });
  it("reads the preview where the library holds no original, and nothing without a stored file", () => {
    expect(labSourceFile({ format: "PNG", originalPath: null, previewPath: `${folder}/preview.png` })).toBe(
      `${folder}/preview.png`,
    );
    expect(labSourceFile({ format: "PNG", originalPath: null, previewPath: null })).toBeNull();
  });
});
