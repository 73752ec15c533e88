import { describe, expect, it } from "vitest";
import { fitCamera, presetCamera } from "./camera";
import { printerCatalogue } from "./catalogue";
import { filamentBlock, gcodeFacts, toolpathNotes, verdictText } from "./facts";
import { bedLines } from "./renderer";
import { defaultFilamentSettings } from "./filament";
import { report, toolpathBuffer, twoLayers } from "./fixtures";
import { parseToolpath } from "./toolpath";

const noFileValues = { diameterMm: null, densityGcm3: null };

describe("the facts of a checked file", () => {
  it.each([
    ["FITS", "fits"],
    ["EXCEEDS", "exceeds"],
    ["CANNOT_BE_VERIFIED", "cannot be verified"],
  ])("shows the verdict %s as %j", (verdict, text) => {
    expect(verdictText(verdict)).toBe(text);
  });

  it("lists the file's facts, with what is missing said so", () => {
    const r = report({ verdict: "EXCEEDS", filamentUsed: null });
    r.inspection!.claims!.generatorName = null;
    r.inspection!.claims!.generatorVersion = null;
    const facts = Object.fromEntries(gcodeFacts(r, null, true).map((f) => [f.label, f.value]));
    expect(facts).toEqual({
      File: "part.gcode",
      "Against plate": "exceeds",
      "Sliced by": "Not stated",
      "Print time": "1h 2m 3s",
      Filament: "Not stated",
      Layers: "Not read",
      "Moves drawn": "Not read",
    });
    const toolpath = parseToolpath(toolpathBuffer(twoLayers));
    const drawn = Object.fromEntries(gcodeFacts(report(), toolpath, false).map((f) => [f.label, f.value]));
    expect(drawn["Against plate"]).toBe("Checking…");
    expect(drawn["Sliced by"]).toBe("PrusaSlicer 2.7.1");
    expect(drawn.Layers).toBe("2");
    expect(drawn["Moves drawn"]).toBe("4");
  });

  it.each([
    ["Cura's seconds", { rawValue: "361", seconds: 361 }, "361 s (6m 1s)"],
    ["seconds over an hour", { rawValue: "3725", seconds: 3725 }, "3725 s (1h 2m 5s)"],
    ["under a minute", { rawValue: "45", seconds: 45 }, "45 s"],
    ["a bare number not read as seconds", { rawValue: "361", seconds: null }, "361"],
    ["a value that spells out its units", { rawValue: "1h 2m 3s", seconds: 3723 }, "1h 2m 3s"],
  ])("shows the slicer's print time: %s", (_, estimatedTime, shown) => {
    const r = report();
    r.inspection!.claims!.estimatedTime = estimatedTime;
    const facts = Object.fromEntries(gcodeFacts(r, null, true).map((f) => [f.label, f.value]));
    expect(facts["Print time"]).toBe(shown);
  });

  it.each([
    ["the report's count over the toolpath's heights", { layerCount: 50 }, false, "50"],
    [
      "a count from part of the file",
      { layerCount: 50 },
      true,
      "50 (partial: only part of the file was checked)",
    ],
    [
      "a spiral vase, whose toolpath has a height per move",
      { layerCount: null, notes: ["This file is a spiral vase (Z rises during 656 extruding move(s)): …"] },
      false,
      "Spiral vase: no separate layers",
    ],
    ["no count in the report", { layerCount: null }, false, "2"],
  ])("shows the layers as the report counts them: %s", (_, parts, truncated, shown) => {
    const toolpath = parseToolpath(toolpathBuffer(twoLayers));
    const r = report({ measured: { extrudedNetMm: 1000, notes: [], ...parts }, truncated });
    const facts = Object.fromEntries(gcodeFacts(r, toolpath, true).map((f) => [f.label, f.value]));
    expect(facts.Layers).toBe(shown);
  });

  it("shows length, weight and cost of one filament", () => {
    const block = filamentBlock(report(), { ...defaultFilamentSettings, pricePerKg: 1000 }, noFileValues);
    expect(block).toMatchObject({
      kind: "figures",
      rows: [
        { label: "Length", value: "1.00 m (counted from the moves)" },
        { label: "Weight", value: "3.0 g" },
        { label: "Filament cost", value: "2.98" },
      ],
    });
  });

  it("takes diameter and density from the file and says so", () => {
    const block = filamentBlock(report(), defaultFilamentSettings, { diameterMm: 2.85, densityGcm3: null });
    expect(block.kind === "figures" && block.rows.map((r) => r.value)).toEqual([
      "1.00 m (counted from the moves)",
      "7.9 g",
    ]);
    expect(block.notes[0]).toBe("The filament diameter 2.85 mm came from the file's settings.");
  });

  it.each([
    ["a key that states millimetres", { rawValue: "812.34", mm: 812.34 }, "812.34 mm"],
    ["a key that states metres", { rawValue: "2.5", mm: 2500 }, "2.5 m"],
    ["a value with its own unit", { rawValue: "812.34mm", mm: 812.34 }, "812.34mm"],
    ["two extruders", { rawValue: "600.0, 400.0", mm: 1000 }, "600.0, 400.0"],
    ["a number whose length was not read", { rawValue: "812.34", mm: null }, "812.34"],
  ])("shows the slicer's filament figure with its unit: %s", (_, filamentUsed, shown) => {
    const facts = Object.fromEntries(
      gcodeFacts(report({ filamentUsed }), null, true).map((f) => [f.label, f.value]),
    );
    expect(facts.Filament).toBe(shown);
  });

  it("gives a two-extruder file its length but no weight or cost", () => {
    const block = filamentBlock(
      report({ filamentUsed: { rawValue: "600.0, 400.0", mm: 1000 } }),
      { ...defaultFilamentSettings, pricePerKg: 20 },
      noFileValues,
    );
    expect(block.kind === "figures" && block.rows.map((r) => r.label)).toEqual(["Length"]);
    expect(block.notes[0]).toBe(
      "This file feeds 2 extruders, so its weight and cost are not shown: one density and price cannot cover different filaments.",
    );
  });

  it("says why the use is not known", () => {
    const block = filamentBlock(
      report({ measured: null, filamentUsed: null }),
      defaultFilamentSettings,
      noFileValues,
    );
    expect(block).toMatchObject({
      kind: "unknown",
      text: "Filament use is not known. The file has no moves.",
    });
  });

  it("notes a capped toolpath and its arc moves", () => {
    const t = parseToolpath(toolpathBuffer(twoLayers, '{"arcMoves":7,"capped":true,"features":[]}'));
    expect(toolpathNotes(t)).toEqual([
      "Only the first 4 moves are drawn; the rest of the file is not shown.",
      "7 arc moves are drawn as straight lines between their ends.",
    ]);
  });
});

describe("the catalogue and the camera", () => {
  it("holds the nine printers, the da Vinci first", () => {
    expect(printerCatalogue.map((p) => p.id)).toEqual([
      "xyz-davinci-color-mini",
      "qidi-x-plus",
      "qidi-max4",
      "qidi-q2",
      "qidi-q2c",
      "qidi-plus4",
      "qidi-plus5",
      "qidi-makebuddy-smart5",
      "flsun-super-racer",
    ]);
    expect(printerCatalogue[0]!.preparation).toBeUndefined();
    expect(printerCatalogue.find((p) => p.id === "qidi-plus4")!.preparation!.slicers).toEqual([
      "QIDI Studio",
    ]);
  });

  const xPlus = printerCatalogue[1]!.volume;
  const racer = printerCatalogue[8]!.volume;
  it.each([
    ["Iso", xPlus, { target: [135, 100, 50], distance: 567, yawDeg: -60, pitchDeg: 32 }],
    ["Top", xPlus, { target: [135, 100, 0], distance: 567, yawDeg: -90, pitchDeg: 89.9 }],
    ["Front", racer, { target: [0, 0, 82.5], distance: 693, yawDeg: -90, pitchDeg: 6 }],
  ] as const)("the %s preset", (preset, volume, expected) => {
    const c = presetCamera(preset, volume);
    expect(c.target).toEqual(expected.target);
    expect(c.distance).toBeCloseTo(expected.distance, 6);
    expect([c.yawDeg, c.pitchDeg]).toEqual([expected.yawDeg, expected.pitchDeg]);
  });

  it("fits a box from twice its diagonal, never nearer than 20 mm", () => {
    const c = presetCamera("Iso", xPlus);
    expect(fitCamera(c, [0, 0, 0, 30, 40, 0]).distance).toBe(100);
    expect(fitCamera(c, [5, 5, 0, 6, 6, 1]).distance).toBe(20);
    expect(fitCamera(c, [0, 0, 0, 30, 40, 0]).target).toEqual([15, 20, 0]);
  });
});

describe("the bed drawing", () => {
  const segments = (data: Float32Array) => data.length / 12;
  it("draws a 10 mm grid, the outline and three 25 mm axes", () => {
    const xPlus = printerCatalogue[1]!;
    // 28 lines across X (0..270), 21 across Y (0..200), 4 edges, 3 axes.
    expect(segments(bedLines(xPlus.volume, xPlus.footprint))).toBe(28 + 21 + 4 + 3);
  });

  it("draws a round bed's outline in 96 segments with the grid inside it", () => {
    const racer = printerCatalogue[8]!;
    const data = bedLines(racer.volume, racer.footprint);
    // 25 grid lines each way (the two touching the edge have no length), 96 edge segments, 3 axes.
    expect(segments(data)).toBe(25 + 25 + 96 + 3);
    for (let v = 0; v < data.length; v += 6)
      expect(Math.hypot(data[v]!, data[v + 1]!)).toBeLessThanOrEqual(130.0001);
  });
});
