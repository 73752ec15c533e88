import { describe, expect, it } from "vitest";
import {
  checkFilamentField,
  extruderCount,
  filamentCost,
  filamentLength,
  filamentStorageKey,
  filamentWeightG,
  readFilamentSettings,
  settingFromFile,
  writeFilamentSettings,
} from "./filament";
import type { FilamentLength } from "./filament";
import type { ReportParts } from "./fixtures";
import { report } from "./fixtures";

const ambiguity = "AMBIGUITY: the file uses G91 (relative positioning) while M82 (absolute E) is in force.";
const noFigure =
  "NO FIGURE PRODUCED. The file never declares M82 (absolute E) or M83 (relative E), and the same E words mean different things.";

describe("the filament length of a sliced file", () => {
  const cases: [string, ReportParts, FilamentLength][] = [
    ["measured over the whole file", {}, { kind: "known", mm: 1000, source: "counted from the moves" }],
    [
      "measured, while the moves are ambiguous",
      { measured: { extrudedNetMm: 1000, notes: ["Other note.", ambiguity] } },
      {
        kind: "unknown",
        reason:
          "The file uses G91 while M82 is on, which printers read differently, so the moves give no sure length.",
      },
    ],
    [
      "measured, but the slicer's figure disagrees",
      {
        measured: { extrudedNetMm: 800, notes: [] },
        filamentUsed: { rawValue: "1234.5", mm: 1234.5 },
        disagreements: [{ subject: "Filament length" }],
      },
      {
        kind: "unknown",
        reason:
          "The slicer says 1.23 m, but the moves add up to 0.80 m. Quorvex cannot tell which is right, so it uses neither.",
      },
    ],
    [
      "another disagreement leaves the measurement standing",
      { measured: { extrudedNetMm: 800, notes: [] }, disagreements: [{ subject: "Layer count" }] },
      { kind: "known", mm: 800, source: "counted from the moves" },
    ],
    [
      "truncated: the slicer's figure",
      { truncated: true, filamentUsed: { rawValue: "2500", mm: 2500 } },
      { kind: "known", mm: 2500, source: "the slicer's figure" },
    ],
    [
      "no moves, no claim",
      { measured: null, filamentUsed: null },
      { kind: "unknown", reason: "The file has no moves." },
    ],
    [
      "no moves, the claim's figure",
      { measured: null, filamentUsed: { rawValue: "12.5m", mm: 12500 } },
      { kind: "known", mm: 12500, source: "the slicer's figure" },
    ],
    [
      "truncated, no usable claim",
      { truncated: true, filamentUsed: { rawValue: "0", mm: 0 } },
      {
        kind: "unknown",
        reason:
          "Only the start of this file was read, and the slicer did not write one usable filament length.",
      },
    ],
    [
      "no net figure: the interpretation without its marker",
      { measured: { extrudedNetMm: null, extrusionInterpretation: noFigure, notes: [] }, filamentUsed: null },
      {
        kind: "unknown",
        reason:
          "The file never declares M82 (absolute E) or M83 (relative E), and the same E words mean different things.",
      },
    ],
    [
      "moves that push no filament",
      { measured: { extrudedNetMm: 0, notes: [] }, filamentUsed: null },
      { kind: "unknown", reason: "The moves push no filament." },
    ],
    [
      "a claim without a number adds its note",
      {
        measured: { extrudedNetMm: -3, notes: [] },
        filamentUsed: { rawValue: "lots", mm: null, note: "The value `lots` is not a number." },
      },
      { kind: "unknown", reason: "The moves push no filament. The value `lots` is not a number." },
    ],
  ];
  it.each(cases)("%s", (_name, parts, expected) => {
    expect(filamentLength(report(parts))).toEqual(expected);
  });
});

describe("extruders, weight and cost", () => {
  it.each([
    ["1000.0", 1],
    ["1000.0, 250.5", 2],
    ["1.2m; 0.5m; 0", 2],
    ["1000, 0.00, 0.00, 0.00", 1],
    ["", 1],
    ["n/a", 1],
  ])("the claim %j feeds %i extruder(s)", (rawValue, n) => {
    expect(extruderCount(report({ filamentUsed: { rawValue, mm: null } }))).toBe(n);
  });

  it("weighs 1000 mm of 1.75 mm filament at 1.24 g/cm³ as 2.98 g", () => {
    expect(filamentWeightG(1000, 1.75, 1.24).toFixed(2)).toBe("2.98");
  });

  it.each([
    [2.98, 25, 0.07],
    [1000, 19.99, 19.99],
    [500, 0, null],
  ])("costs %d g at %d per kg as %s", (grams, price, cost) => {
    expect(filamentCost(grams, price)).toBe(cost);
  });
});

describe("settings read from the file", () => {
  it.each<[string, { key: string; rawValue: string; valuesDiffered?: boolean }[], number | null]>([
    ["a plain value", [{ key: "filament_diameter", rawValue: "1.75" }], 1.75],
    ["key spelt with spaces and capitals", [{ key: "  Filament_Diameter ", rawValue: "2.85" }], 2.85],
    ["one value per extruder, all alike", [{ key: "filament_diameter", rawValue: "1.75,1.75;1.75" }], 1.75],
    ["per-extruder values that differ", [{ key: "filament_diameter", rawValue: "1.75,2.85" }], null],
    [
      "values that differed within the file are passed over",
      [
        { key: "filament_diameter", rawValue: "2.85", valuesDiffered: true },
        { key: "filament_diameter", rawValue: "1.75" },
      ],
      1.75,
    ],
    ["not a number", [{ key: "filament_diameter", rawValue: "1.75mm" }], null],
    ["zero", [{ key: "filament_diameter", rawValue: "0" }], null],
    ["another key", [{ key: "filament_density", rawValue: "1.24" }], null],
  ])("%s", (_name, settings, expected) => {
    expect(settingFromFile(report({ settings }), "filament_diameter")).toBe(expected);
  });
});

describe("the filament settings", () => {
  it.each([
    ["diameterMm", "1.75", { ok: true, value: 1.75 }],
    ["diameterMm", "abc", { ok: false, text: "Enter a number." }],
    ["diameterMm", "", { ok: false, text: "Enter a number." }],
    ["diameterMm", "0.2", { ok: false, text: "Filament diameter must be 0.5–5 mm." }],
    ["diameterMm", "99", { ok: false, text: "Filament diameter must be 0.5–5 mm." }],
    ["densityGcm3", "0.2", { ok: false, text: "Density must be 0.5–10 g/cm³." }],
    ["densityGcm3", "99", { ok: false, text: "Density must be 0.5–10 g/cm³." }],
    ["densityGcm3", "10", { ok: true, value: 10 }],
    ["pricePerKg", "-1", { ok: false, text: "Price per kg must be 0 or more." }],
    ["pricePerKg", "0", { ok: true, value: 0 }],
    ["pricePerKg", "Infinity", { ok: false, text: "Enter a number." }],
  ] as const)("%s typed as %j", (field, typed, expected) => {
    expect(checkFilamentField(field, typed)).toEqual(expected);
  });

  const memory = (text?: string) => {
    const items = new Map<string, string>(text === undefined ? [] : [[filamentStorageKey, text]]);
    return {
      items,
      getItem: (k: string) => items.get(k) ?? null,
      setItem: (k: string, v: string) => void items.set(k, v),
      removeItem: (k: string) => void items.delete(k),
    };
  };

  it.each([
    ["nothing stored", undefined, { diameterMm: 1.75, densityGcm3: 1.24, pricePerKg: 0 }],
    ["not JSON", "{oops", { diameterMm: 1.75, densityGcm3: 1.24, pricePerKg: 0 }],
    ["a list", "[2.85]", { diameterMm: 1.75, densityGcm3: 1.24, pricePerKg: 0 }],
    [
      "every field valid",
      '{"diameterMm":2.85,"densityGcm3":1.27,"pricePerKg":22.5}',
      { diameterMm: 2.85, densityGcm3: 1.27, pricePerKg: 22.5 },
    ],
    [
      "one field out of range, one not a number",
      '{"diameterMm":99,"densityGcm3":"1.27","pricePerKg":20}',
      { diameterMm: 1.75, densityGcm3: 1.24, pricePerKg: 20 },
    ],
  ])("read with %s", (_name, stored, expected) => {
    expect(readFilamentSettings(memory(stored))).toEqual(expected);
  });

  it("writes the whole object under its key and reads it back", () => {
    const store = memory();
    const settings = { diameterMm: 2.85, densityGcm3: 1.04, pricePerKg: 18 };
    expect(writeFilamentSettings(settings, store)).toBe(true);
    expect(JSON.parse(store.items.get("quorvex.threed.filament")!)).toEqual(settings);
    expect(readFilamentSettings(store)).toEqual(settings);
  });
});
