import { describe, expect, it } from "vitest";
import {
  applyMaxWhite,
  autoUnderbase,
  defaultJobSettings,
  defaultSizeFor,
  garmentColorCss,
  garmentTone,
  inkSystemRefusal,
  isWhiteGarment,
  maxWhiteChanges,
  sizesFor,
  underbaseOffNote,
  underbaseOnNote,
} from "./jobSettings";
import type { PrinterProfile } from "./records";

describe("defaults per print mode", () => {
  it.each([
    ["DTG", "WHITE_THEN_COLOR"],
    ["DTF", "COLOR_THEN_WHITE"],
    ["UV_FLATBED", "WHITE_THEN_COLOR"],
  ] as const)("%s lays %s and leaves the optional members out", (mode, order) => {
    const s = defaultJobSettings(mode);
    expect(s).toMatchObject({ mode, inkOrder: order, quality: "PRODUCTION", garmentColor: "Black" });
    expect(s.underbase).toMatchObject({ enabled: true, density: 80, chokeMm: 0.15, threshold: 8 });
    expect(s).not.toHaveProperty("media");
    expect(s).not.toHaveProperty("inkOutput");
  });
});

describe("garment colours", () => {
  it.each([
    ["Sport Grey", "MID"],
    ["Ash", "LIGHT"],
    ["Silver", "LIGHT"],
    ["Navy", "DARK"],
    ["  black ", "DARK"],
    ["#FFF", "LIGHT"],
    ["chartreuse-ish", "UNKNOWN"],
  ])("%s is %s", (colour, tone) => {
    expect(garmentTone(colour)).toBe(tone);
  });

  it.each([
    ["#FFF", "#ffffff", true],
    ["ffffff", "#ffffff", true],
    ["WHITE", "#ffffff", true],
    ["#fffffe", "#fffffe", false],
    ["#ffff", null, false],
  ])("%s reads as %s; white garment %s", (value, css, white) => {
    expect(garmentColorCss(value)).toBe(css);
    expect(isWhiteGarment(value)).toBe(white);
  });
});

describe("automatic underbase switch", () => {
  it("switches off on a white DTG garment and back on on black", () => {
    const white = { ...defaultJobSettings("DTG"), garmentColor: "White" };
    expect(autoUnderbase(white)).toEqual({ enabled: false, note: underbaseOffNote });
    const black = { ...white, garmentColor: "Black", underbase: { ...white.underbase, enabled: false } };
    expect(autoUnderbase(black)).toEqual({ enabled: true, note: underbaseOnNote });
  });

  it.each([
    ["a mid tone", { garmentColor: "Sport Grey" }],
    ["an unknown colour", { garmentColor: "plaid" }],
    ["another mode", { mode: "DTF" as const, garmentColor: "White" }],
  ])("leaves %s alone", (_name, patch) => {
    expect(autoUnderbase({ ...defaultJobSettings("DTG"), ...patch })).toBeNull();
  });
});

describe("ink-system check", () => {
  const profile = (inkSystem: PrinterProfile["inkSystem"], modes = ["DTG" as const]): PrinterProfile => ({
    id: "p",
    name: "GT",
    printerType: "",
    baseEngine: "",
    connection: "",
    bedWidthMm: 0,
    bedHeightMm: 0,
    inkSystem,
    channels: [],
    supportedModes: modes,
    notes: "",
    builtin: false,
  });

  it.each([
    ["right chemistry", profile("DTG_TEXTILE"), "DTG", null],
    ["mode not supported", profile("DTG_TEXTILE"), "DTF", 'Printer profile "GT" does not support DTF mode'],
    [
      "custom ink",
      profile("CUSTOM"),
      "DTG",
      "Installed ink system (Custom) cannot be assumed to match DTG mode — verify the physically installed chemistry and configure the printer profile accordingly",
    ],
    [
      "wrong chemistry",
      profile("DTF_PIGMENT"),
      "DTG",
      "Installed ink system (DTF Pigment) does not match DTG mode — switching chemistries requires physical flushing/reconfiguration",
    ],
  ] as const)("%s", (_name, p, mode, expected) => {
    expect(inkSystemRefusal(p, mode)).toBe(expected);
  });
});

describe("sizes", () => {
  it.each([
    ["T-Shirt", "L", 8],
    ["Youth Tee", "YM", 5],
    ["Toddler Tee", "3T", 4],
    ["Onesie", "12M", 5],
    ["Tote", "One size", 1],
  ])("%s defaults to %s among %i sizes", (type, size, count) => {
    expect(defaultSizeFor(type)).toBe(size);
    expect(sizesFor(type)).toHaveLength(count);
  });
});

describe("Max White", () => {
  it("lists what differs with labels and units, and applying it leaves nothing to change", () => {
    const u = defaultJobSettings("DTG").underbase;
    const changes = maxWhiteChanges(u);
    expect(changes.map((c) => c.label)).toEqual([
      "Density",
      "Min white",
      "Gamma",
      "Transparency comp.",
      "Highlight white",
      "Black knockout",
    ]);
    expect(changes.find((c) => c.field === "gamma")).toMatchObject({ from: "1.00", to: "2.00" });
    expect(changes.find((c) => c.field === "density")).toMatchObject({ from: "80%", to: "100%" });
    expect(changes.find((c) => c.field === "blackKnockout")).toMatchObject({ from: "on", to: "off" });
    const applied = applyMaxWhite(u);
    expect(maxWhiteChanges(applied)).toEqual([]);
    expect(applied).toMatchObject({ threshold: 8, chokeMm: 0.15, spreadMm: 0 });
  });

  it("counts a luminance source as a change", () => {
    const u = { ...applyMaxWhite(defaultJobSettings("DTG").underbase), source: "LUMINANCE" as const };
    expect(maxWhiteChanges(u)).toEqual([
      { field: "source", label: "White follows", from: "Luminance", to: "Transparency" },
    ]);
  });
});
