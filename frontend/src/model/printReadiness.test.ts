import { describe, expect, it } from "vitest";
import type { DeepPreflightReport } from "../api/records.gen";
import type { PrinterProfile } from "./records";
import {
  basicRows,
  deepFreshness,
  deepRows,
  heatNote,
  heatPixels,
  semiHeatColour,
  shareText,
  type BasicInputs,
  type CheckRow,
  type DeepInputs,
} from "./printReadiness";

const gt3: PrinterProfile = {
  id: "gt3",
  name: "GT-3 white",
  printerType: "Brother GT-3",
  baseEngine: "",
  connection: "",
  bedWidthMm: 0,
  bedHeightMm: 0,
  inkSystem: "DTG_TEXTILE",
  channels: [
    { slot: 0, role: "CYAN", mappingState: "SUPPORTED" },
    { slot: 1, role: "WHITE", mappingState: "SUPPORTED" },
  ],
  supportedModes: ["DTG"],
  notes: "",
  builtin: false,
};

// 3000 × 1500 px at 300 dpi: 254 × 127 mm native.
const base: BasicInputs = {
  artwork: {
    id: "a",
    widthPx: 3000,
    heightPx: 1500,
    dpiX: 300,
    dpiY: 300,
    dpiAssumed: false,
    hasAlpha: true,
  },
  placement: { xMm: 10, yMm: 10, widthMm: 254, heightMm: 127, rotationDeg: 0 },
  platen: { name: "Standard", area: { widthMm: 355.6, heightMm: 406.4 } },
  printMode: "DTF",
  garmentColor: "Black",
  unit: "mm",
};
const row = (rows: CheckRow[], id: string) => rows.find((r) => r.id === id);

describe("basic readiness rows", () => {
  it.each([
    ["at the target", { widthMm: 254 }, "good", "GOOD", "300 DPI at 254.0 mm wide — at or above"],
    [
      "between floor and target",
      { widthMm: 381 },
      "warning",
      "FAIR",
      "200 DPI at 381.0 mm wide — below the 300",
    ],
    ["below the floor", { widthMm: 635 }, "poor", "POOR", "120 DPI at 635.0 mm wide — under 150 DPI"],
  ])("effective resolution %s", (_, size, status, badge, text) => {
    const r = row(basicRows({ ...base, placement: { ...base.placement!, ...size } }), "dpi")!;
    expect([r.status, r.badge]).toEqual([status, badge]);
    expect(r.detail).toContain(text);
  });

  it("measures the native width when not placed and leaves out the print-area row", () => {
    const rows = basicRows({ ...base, placement: null });
    expect(row(rows, "dpi")!.detail).toBe(
      "300 DPI at 254.0 mm wide (native size — no placement set yet) — at or above the 300 DPI target for crisp output.",
    );
    expect(row(rows, "bounds")).toBeUndefined();
  });

  it.each([
    [{ dpiAssumed: true }, "DTF", "meta", "ASSUMED"],
    [{ dpiX: 299.6, dpiY: 150.2 }, "DTF", "meta", "PRESENT"],
    [{ hasAlpha: true }, "DTG", "alpha", "ALPHA"],
    [{ hasAlpha: false }, "DTG", "alpha", "NO ALPHA"],
    [{ hasAlpha: false }, "DTF", "alpha", "OPAQUE"],
  ])("artwork facts %o in %s give %s %s", (art, mode, id, badge) => {
    const r = row(basicRows({ ...base, printMode: mode, artwork: { ...base.artwork, ...art } }), id)!;
    expect(r.badge).toBe(badge);
  });

  it("reports the recorded dpi rounded", () => {
    const r = row(basicRows({ ...base, artwork: { ...base.artwork, dpiX: 299.6, dpiY: 150.2 } }), "meta")!;
    expect(r.detail).toBe("File reports 300 × 150 DPI.");
  });

  it.each([
    ["no platen", null, "NO PLATEN", "No platen selected"],
    [
      "a platen it fits",
      base.platen,
      "FITS",
      "Native 254.0 × 127.0 mm fits the Standard printable area (355.6 × 406.4 mm).",
    ],
    // 254 wide on a 127 wide area: half the size, 50 % downscale.
    [
      "a smaller platen",
      { name: "Youth", area: { widthMm: 127, heightMm: 400 } },
      "DOWNSCALE",
      "needs about 50% downscale",
    ],
  ])("platen fit with %s", (_, platen, badge, text) => {
    const r = row(basicRows({ ...base, platen }), "fit")!;
    expect(r.badge).toBe(badge);
    expect(r.detail).toContain(text);
  });

  it.each([
    ["inside", { xMm: 0, yMm: 0 }, "INSIDE", "sits inside the Standard printable area"],
    ["off the area", { xMm: 400, yMm: 0 }, "OFF AREA", "lies entirely outside"],
    [
      "past left and bottom",
      { xMm: -5, yMm: 290 },
      "CROPPED",
      "by 5.0 mm on the left, 10.6 mm on the bottom —",
    ],
  ])("print area %s", (_, at, badge, text) => {
    const r = row(basicRows({ ...base, placement: { ...base.placement!, ...at } }), "bounds")!;
    expect(r.badge).toBe(badge);
    expect(r.detail).toContain(text);
  });

  it("names 3.0 mm on the right for a quarter-turned placement past the right edge", () => {
    // 100 × 40 turned: the bounds are 40 wide, centred at x + 50; right edge at 355.6 + 3.
    const centre = 355.6 + 3 - 20;
    const placement = { xMm: centre - 50, yMm: 100, widthMm: 100, heightMm: 40, rotationDeg: 90 };
    const r = row(basicRows({ ...base, placement }), "bounds")!;
    expect(r.badge).toBe("CROPPED");
    expect(r.detail).toBe(
      "The placed artwork extends past the Standard printable area by 3.0 mm on the right — that part will be cut off when printed.",
    );
  });

  it.each([
    ["DTG", "Black", true],
    ["DTG", " WHITE ", false],
    ["DTG", "white", false],
    ["DTF", "Black", false],
  ])("white ink row in %s on %j: %s", (mode, colour, shown) => {
    const rows = basicRows({ ...base, printMode: mode, garmentColor: colour });
    expect(!!row(rows, "white")).toBe(shown);
  });

  it("keeps its order", () => {
    const rows = basicRows({ ...base, printMode: "DTG" });
    expect(rows.map((r) => r.id)).toEqual(["dpi", "meta", "alpha", "fit", "bounds", "white"]);
  });
});

describe("deep report freshness", () => {
  const made = { artworkId: "a", widthMm: 254, heightMm: 127, quality: "PRODUCTION" };
  it.each([
    ["the same inputs", made, "fresh"],
    ["another quality", { ...made, quality: "HIGH_QUALITY" }, "stale"],
    ["a width 0.02 mm wider", { ...made, widthMm: 254.02 }, "stale"],
    ["another artwork", { ...made, artworkId: "b" }, "other-artwork"],
    ["nothing shown", null, null],
  ])("against %s", (_, now, expected) => {
    expect(deepFreshness(made, now)).toBe(expected);
  });
  it("is fresh again when the quality goes back", () => {
    const now = { ...made, quality: "HIGH_QUALITY" };
    expect(deepFreshness(made, now)).toBe("stale");
    expect(deepFreshness(made, { ...now, quality: "PRODUCTION" })).toBe("fresh");
  });
});

const band = (maxDots: number, featureCount: number, inkAreaPct = 0) => ({
  maxDots,
  maxWidthMm: (maxDots / 300) * 25.4,
  featureCount,
  inkAreaPct,
});
const report: DeepPreflightReport = {
  artworkSha256: "x",
  inputsHash: "y",
  generatedAt: "2026-01-01T00:00:00Z",
  blur: {
    varianceOfLaplacian: 212.4,
    classification: "SHARP",
    analysisMaxSidePx: 2048,
    inkSamplePx: 5000,
    inkSamplePct: 12.34,
  },
  thinLines: {
    targetDpi: 300,
    analysisWidthPx: 100,
    analysisHeightPx: 100,
    downsampled: false,
    sourceUndersampled: false,
    totalFeatures: 7,
    totalInkPx: 900,
    minStrokeWidthMm: null,
    band2Dots: band(2, 0),
    band4Dots: band(4, 0),
  },
  pureWhite: {
    sourceWidthPx: 100,
    sourceHeightPx: 80,
    nonTransparentPx: 1000,
    pureWhitePx: 0,
    nearWhitePx: 0,
    nearWhiteMin: 250,
  },
  visual: {
    nonTransparentPx: 1000,
    semiTransparentPx: 0,
    semiTransparentPct: 0,
    softAreaPx: 0,
    softAreaPct: 0,
    edgeTopPx: 0,
    edgeBottomPx: 0,
    edgeLeftPx: 0,
    edgeRightPx: 0,
    sourceWidthPx: 100,
    sourceHeightPx: 80,
    heatWidth: 2,
    heatHeight: 2,
    heatSemiTransparent: [0, 0, 0, 0],
    heatThinLines: [0, 0, 0, 0],
  },
};
const deep: DeepInputs = { report, printMode: "DTG", underbaseEnabled: false, profile: null, hasAlpha: true };
const deepRow = (patch: Partial<DeepPreflightReport>, id: string, extra: Partial<DeepInputs> = {}) =>
  row(deepRows({ ...deep, ...extra, report: { ...report, ...patch } }), id);

describe("deep readiness rows", () => {
  it("lists the rows in order, with the key-out row only when white ink is in play", () => {
    expect(deepRows(deep).map((r) => r.id)).toEqual(
      ["deep-blur", "deep-thin", "deep-edge"].flatMap((id, k) => (k === 0 ? ["deep-semi", id] : [id])),
    );
    const withWhite = deepRows({ ...deep, underbaseEnabled: true, profile: gt3 });
    expect(withWhite.map((r) => r.id)).toEqual([
      "deep-white-keyout",
      "deep-semi",
      "deep-blur",
      "deep-thin",
      "deep-edge",
    ]);
  });

  it.each([
    ["SHARP", 212.4, "good", "SHARP", "Variance-of-Laplacian 212 — high-frequency"],
    ["SOFT", 87.25, "warning", "SOFT", "Variance-of-Laplacian 87.3 — borderline"],
    ["LIKELY_BLURRY", 12, "poor", "BLURRY?", "Variance-of-Laplacian 12.0 — little"],
    ["UNDETERMINED", 0, "warning", "NOT MEASURED", "only 5,000 pixels were sampled"],
  ] as const)("sharpness %s", (classification, v, status, badge, text) => {
    const r = deepRow({ blur: { ...report.blur, classification, varianceOfLaplacian: v } }, "deep-blur")!;
    expect([r.status, r.badge]).toEqual([status, badge]);
    expect(r.detail).toContain(text);
    if (classification !== "UNDETERMINED")
      expect(r.detail).toContain("Measured over 5,000 inked pixels (12.3% of the analysed copy).");
  });

  const thin = report.thinLines;
  it.each([
    [
      "no ink",
      { totalInkPx: 0, downsampled: true },
      "NO INK",
      "nothing to measure. Analysis grid was capped",
    ],
    [
      "2-dot features with more under 4",
      { band2Dots: band(2, 1, 0.42), band4Dots: band(4, 4), minStrokeWidthMm: 0.1234 },
      "THIN",
      "1 feature thinner than 2 dots (~0.17 mm at 300 dpi) — 0.4% of ink area; these may not hold reliably. 3 more features under 4 dots (~0.34 mm at 300 dpi). Thinnest estimated stroke ≈ 0.12 mm.",
    ],
    [
      "only 4-dot features, undersampled",
      { band4Dots: band(4, 2), sourceUndersampled: true },
      "FINE",
      "2 features thinner than 4 dots (~0.34 mm at 300 dpi); none under 2 dots (~0.17 mm at 300 dpi). The artwork has more pixels",
    ],
    ["none", {}, "OK", "No features thinner than 4 dots (~0.34 mm at 300 dpi) across 7 ink features."],
  ])("thin features: %s", (_, patch, badge, text) => {
    const r = deepRow({ thinLines: { ...thin, ...patch } }, "deep-thin")!;
    expect(r.badge).toBe(badge);
    expect(r.detail).toContain(text);
  });

  const visual = report.visual;
  it.each([
    ["nothing visible", { nonTransparentPx: 0 }, {}, null],
    ["all opaque", {}, {}, "NONE"],
    ["edges only", { semiTransparentPx: 40, semiTransparentPct: 4 }, {}, "EDGES ONLY"],
    [
      "soft areas on DTF",
      { semiTransparentPx: 40, semiTransparentPct: 4, softAreaPx: 5, softAreaPct: 0.05 },
      { printMode: "DTF" },
      "HALO RISK",
    ],
    [
      "soft areas under a white underbase",
      { semiTransparentPx: 40, softAreaPx: 5 },
      { underbaseEnabled: true, profile: gt3 },
      "HALO RISK",
    ],
    [
      "soft areas without white",
      { semiTransparentPx: 40, softAreaPx: 5, softAreaPct: 0.5 },
      {},
      "SOFT AREAS",
    ],
  ])("semi-transparency: %s", (_, patch, extra, badge) => {
    const r = deepRow({ visual: { ...visual, ...patch } }, "deep-semi", extra);
    expect(r?.badge ?? null).toBe(badge);
  });

  it("writes the halo counts with their shares", () => {
    const r = deepRow(
      {
        visual: {
          ...visual,
          semiTransparentPx: 1234,
          semiTransparentPct: 4,
          softAreaPx: 5,
          softAreaPct: 0.05,
        },
      },
      "deep-semi",
      { printMode: "DTF" },
    )!;
    expect(r.detail).toContain("1,234 px (4.0% of visible pixels) are partly transparent");
    expect(r.detail).toContain(
      "5 px (<0.1%) sit in fades, glows or shadows more than 2 px from opaque artwork",
    );
  });

  it.each([
    ["no edge", {}, "CLEAR", "No visible pixels on the canvas edge"],
    [
      "three sides in order",
      { edgeRightPx: 3, edgeTopPx: 10, edgeLeftPx: 80 },
      "TOUCHES EDGE",
      "on the top (10 of 100 px), left (80 of 80 px), right (3 of 80 px). It will print",
    ],
  ])("canvas edges: %s", (_, patch, badge, text) => {
    const r = deepRow({ visual: { ...visual, ...patch } }, "deep-edge")!;
    expect(r.badge).toBe(badge);
    expect(r.detail).toContain(text);
  });
});

describe("heat layers and shares", () => {
  it.each([
    ["a matching array", [0, 100, 255, 0], 2, 2, true],
    ["a short array", [0, 100, 255], 2, 2, false],
    ["no cells", [], 0, 0, false],
  ])("%s", (_, values, w, h, drawn) => {
    const px = heatPixels(values, w, h, semiHeatColour);
    expect(!!px).toBe(drawn);
    if (px) {
      expect(Array.from(px.slice(4, 8))).toEqual([236, 0, 140, 85]);
      expect(px[11]).toBe(217);
      expect(px[3]).toBe(0);
    }
  });
  it.each([
    [null, "—"],
    [0, "0.0%"],
    [0.04, "<0.1%"],
    [12.345, "12.3%"],
  ])("share of %s reads %s", (p, text) => expect(shareText(p)).toBe(text));
  it("explains the low-DPI tint only when it is on", () => {
    expect(heatNote(false, 200)).not.toContain("Effective resolution");
    expect(heatNote(true, 199.6)).toContain("— 200 DPI at the placed width —");
  });
});
