import { describe, expect, it } from "vitest";
import {
  amCellHint,
  bedNameAdvice,
  brushMaskCaption,
  checkBedMeasurement,
  curveAt,
  curveSliderValues,
  curveWithSlider,
  customCurvePoints,
  inspectorParts,
  nextScreening,
  notesWithBedMeasurement,
  sameRasterNote,
  showsWhiteSection,
  sizeGradingStatus,
  sliderValue,
  suggestedIccProfile,
  whiteLayerCaption,
  whiteLayerRules,
} from "./inspector";

describe("bed measurement", () => {
  const platen = { name: "Adult", widthMm: 350, heightMm: 450 };
  it.each([
    ["0", "300", ['Width must be greater than zero — zero is how this app stores "not measured".'], 0],
    ["330", "", ["Height is not a number."], 0],
    [
      "abc",
      "-2",
      [
        "Width is not a number.",
        'Height must be greater than zero — zero is how this app stores "not measured".',
      ],
      0,
    ],
    ["330", "480", [], 1],
    ["400", "500", [], 0],
    ["350,5", "450", [], 0],
  ])("%s × %s", (w, h, problems, warnings) => {
    const check = checkBedMeasurement(w, h, platen);
    expect(check.problems).toEqual(problems);
    expect(check.warnings).toHaveLength(warnings);
  });

  it("names the platen and both sizes in its warning", () => {
    expect(checkBedMeasurement("330", "480", platen).warnings[0]).toBe(
      'The "Adult" platen is 350 × 450 mm, which does not fit a bed of 330 × 480 mm. One of the two is wrong and this app cannot tell which — check both before relying on either.',
    );
  });

  it("appends the operator's measurement after a blank line, rounded to 0.1 mm", () => {
    const note = notesWithBedMeasurement(
      "Bed size from the box.",
      "2026-03-04T10:00:00.000Z",
      330.04,
      480.26,
    );
    expect(note).toMatch(
      /^Bed size from the box\.\n\n2026-03-04: bed measured by the operator at 330 × 480\.3 mm\. OPERATOR MEASUREMENT/,
    );
    expect(notesWithBedMeasurement("", "2026-03-04T10:00:00Z", 1, 2)).toMatch(/^2026-03-04: /);
  });

  it.each([
    ["ZUZUR UV19", { kind: "none" }],
    ["Brother GTX — bed size not set", { kind: "rename", name: "Brother GTX" }],
    ["Brother GTX – Bed size UNMEASURED", { kind: "rename", name: "Brother GTX" }],
    ["Epson - bed size unconfirmed", { kind: "rename", name: "Epson" }],
    ["— bed size not set", { kind: "rename", name: "— bed size not set" }],
    ["Unmeasured bed printer", { kind: "hint" }],
    ["Printer (not measured) big", { kind: "hint" }],
  ])("name %s", (name, advice) => {
    expect(bedNameAdvice(name)).toEqual(advice);
  });
});

describe("quality", () => {
  it.each([
    ["FINE_DETAIL", "High quality and Photo: 1440 dpi, error diffusion"],
    ["HIGH_QUALITY", "Fine detail and Photo: 1440 dpi"],
    ["PRODUCTION", "Custom: 720 dpi, error diffusion"],
    ["DRAFT", null],
  ])("%s", (q, part) => {
    const note = sameRasterNote(q);
    if (part === null) expect(note).toBeNull();
    else expect(note).toContain(`This produces exactly the same raster as ${part}`);
  });
});

describe("suggested ICC profile", () => {
  const p = (id: string, links: { printerProfileId?: string; inkSet?: string; substrateId?: string }) => ({
    id,
    ...links,
  });
  const all = [
    p("none", {}),
    p("other-printer", { printerProfileId: "B", inkSet: "x", substrateId: "s1" }),
    p("printer", { printerProfileId: "A" }),
    p("ink", { inkSet: "Brand" }),
    p("printer+substrate", { printerProfileId: "A", substrateId: "s1" }),
    p("other-substrate", { printerProfileId: "A", inkSet: "Brand", substrateId: "s2" }),
  ];
  it.each([
    ["A", "s1", "printer+substrate"],
    ["A", null, "printer"],
    ["C", null, "ink"],
    ["B", "s1", "other-printer"],
  ])("printer %s substrate %s", (printer, substrate, want) => {
    expect(suggestedIccProfile(all, printer, substrate)?.id).toBe(want);
  });
  it("never suggests a profile without links", () => {
    expect(suggestedIccProfile([p("none", {}), p("empty", { inkSet: "" })], "A", null)).toBeNull();
  });
});

describe("tone curve", () => {
  it.each([
    [[], 30, 30],
    [[[50, 70]], 25, 35],
    [[[50, 70]], 75, 85],
    [
      [
        [100, 90],
        [0, 10],
      ],
      50,
      50,
    ],
    [
      [
        [0, 0],
        [40, 60],
        [100, 100],
      ],
      50,
      200 / 3,
    ],
  ] as [[number, number][], number, number][])("%j at %d", (curve, x, y) => {
    expect(curveAt(curve, x)).toBeCloseTo(y, 9);
  });

  it("replaces a custom curve with the five slider points", () => {
    const custom: [number, number][] = [
      [0, 0],
      [40, 60],
      [100, 100],
    ];
    expect(customCurvePoints(custom)).toBe(1);
    expect(curveSliderValues(custom)).toEqual([0, 38, 67, 83, 100]);
    expect(curveWithSlider(custom, 2, 55)).toEqual([
      [0, 0],
      [25, 38],
      [50, 55],
      [75, 83],
      [100, 100],
    ]);
  });

  it("stores no curve when every slider sits on the diagonal", () => {
    const bent = curveWithSlider([], 1, 40);
    expect(bent).toHaveLength(5);
    expect(curveWithSlider(bent, 1, 25)).toEqual([]);
  });
});

describe("screening", () => {
  it.each([
    [null, { method: "AM" }, { method: "AM", lpi: 45, angleDeg: 22.5, dotShape: "ROUND", softFeelPct: 0 }],
    [{ method: "AM", lpi: 60, angleDeg: 22.5, dotShape: "ROUND", softFeelPct: 0 }, { method: "AUTO" }, null],
    [
      null,
      { softFeelPct: 10 },
      { method: "AUTO", lpi: 45, angleDeg: 22.5, dotShape: "ROUND", softFeelPct: 10 },
    ],
    [
      { method: "AUTO", lpi: 45, angleDeg: 22.5, dotShape: "ROUND", softFeelPct: 10 },
      { softFeelPct: 0 },
      null,
    ],
  ] as const)("%j + %j", (current, patch, want) => {
    expect(nextScreening(current, patch)).toEqual(want);
  });

  it.each([
    ["PHOTO", 60, "One cell is 24.0 px at 1440 dpi."],
    ["DRAFT", 45, "One cell is 8.0 px at 360 dpi."],
  ])("%s at %d lpi", (q, lpi, tail) => {
    expect(amCellHint(q, lpi).endsWith(tail)).toBe(true);
  });
});

describe("texts of the garment and white sections", () => {
  it.each([
    [null, "XL", /^Not set up yet/],
    [{ enabled: false, percents: { L: 100 } }, "L", /^Size grading is off/],
    [{ enabled: true, percents: { XL: 112.5 } }, "XL", /XL is 112\.5% in your size grading\.$/],
    [{ enabled: true, percents: { XL: 110 } }, "XL", /XL is 110% in your/],
    [{ enabled: true, percents: {} }, "S", /^S has no percentage/],
  ])("grading %j for %s", (grading, size, want) => {
    expect(sizeGradingStatus(grading, "T-Shirt", size)).toMatch(want);
  });

  it.each([
    ["DTG", "White", false],
    ["DTG", "#FFF", false],
    ["DTG", "#ffffff", false],
    ["DTG", "#fffffe", true],
    ["DTG", "Natural", true],
    ["DTF", "White", true],
  ] as const)("%s on %s shows the white section: %s", (mode, colour, shown) => {
    expect(showsWhiteSection(mode, colour)).toBe(shown);
  });

  it.each([
    [
      1,
      true,
      "1 white-only layer, then the colour pass with its own underbase — 2 layers of white in all. Turn the underbase off for exactly 1.",
    ],
    [2, false, "2 white-only layers, then colour with no further white — 2 layers of white in all."],
    [1, false, "1 white-only layer, then colour with no further white — 1 layer of white in all."],
  ])("%d layers, underbase %s", (n, on, head) => {
    const text = whiteLayerCaption(n, on, 79.6);
    expect(text.startsWith(head)).toBe(true);
    expect(text).toContain(" Each layer is laid at Density 80%.");
  });

  it.each([
    [null, "abc", /^No mask/],
    [{ artworkSha256: "abc" }, "abc", /^A painted mask is in use/],
    [{ artworkSha256: "abc" }, "def", /belongs to a different artwork/],
  ])("mask %j on %s", (mask, sha, want) => {
    expect(brushMaskCaption(mask, sha)).toMatch(want);
  });

  it.each([
    ["42", 0, 100, 0, 42],
    ["250", 0, 100, 0, 100],
    ["1,234", 0.5, 2, 2, 1.23],
    ["-7", -50, 50, 0, -7],
    ["", 0, 100, 0, null],
    ["abc", 0, 100, 0, null],
  ])("slider text %s", (text, min, max, decimals, want) => {
    expect(sliderValue(text, min, max, decimals)).toBe(want);
  });
});

describe("which inspector parts show", () => {
  const every = [
    "Placement",
    "Size & position",
    "Substrate",
    "Color Management",
    "Screening",
    "White Ink Underbase",
    "Printer",
    "Presets",
    "Combine",
    "Advanced",
  ];
  it.each([
    ["DTG", "DTG", "Black", "PRO", { added: ["Garment"], gone: [] }],
    ["DTG", "DTG", "#FFF", "PRO", { added: ["Garment"], gone: ["White Ink Underbase"] }],
    ["DTF", "DTF", "White", "TECHNICIAN", { added: ["DTF Film"], gone: ["Combine"] }],
    ["UV_FLATBED", "UV_FLATBED", "Black", "SIMPLE", { added: ["UV Substrate"], gone: ["Advanced"] }],
    ["DTG", "DTF", "Navy", "SIMPLE", { added: ["Garment"], gone: ["Combine", "Advanced"] }],
  ] as const)("%s (job %s) on %s in %s", (mode, jobMode, colour, user, { added, gone }) => {
    const parts = inspectorParts(mode, jobMode, colour, user);
    const want = every.filter((p) => !(gone as readonly string[]).includes(p));
    want.splice(2, 0, ...added);
    expect(parts).toEqual(want);
  });
});

describe("white layer controls", () => {
  it.each([
    ["WHITE_THEN_COLOR", true, { layersAllowed: true, yellowAllowed: true, caption: null }],
    ["WHITE_THEN_COLOR", false, { layersAllowed: false, yellowAllowed: false, caption: "NO_WHITE" }],
    ["WHITE_THEN_COLOR", null, { layersAllowed: false, yellowAllowed: true, caption: null }],
    ["COLOR_THEN_WHITE", true, { layersAllowed: false, yellowAllowed: false, caption: "COLOR_FIRST" }],
    [undefined, true, { layersAllowed: true, yellowAllowed: true, caption: null }],
  ] as const)("ink order %s, profile has white: %s", (order, white, want) => {
    expect(whiteLayerRules(order, white)).toEqual(want);
  });
});
