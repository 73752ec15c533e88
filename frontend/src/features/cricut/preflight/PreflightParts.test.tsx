import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import type { CraftMaterial } from "../../../api/records.gen";
import type { PathLayer } from "../../../model/design/document";
import { runPreflight, thresholdsById } from "../../../model/cutPreflight/preflight";
import { countFindings } from "../../../model/cutPreflight/present";
import { machineById } from "../catalogue";
import { JobCheckTab, MaterialCheck } from "./PreflightParts";

const square = (id: string, x: number, over: Partial<PathLayer> = {}): PathLayer => ({
  kind: "path",
  id,
  name: `Square ${id}`,
  visible: true,
  locked: false,
  opacity: 1,
  placement: { xMm: x, yMm: 10, widthMm: 20, heightMm: 20, rotationDeg: 0, mirrored: false },
  pathData: "M0 0 H10 V10 H0 Z",
  sourceWidthMm: 10,
  sourceHeightMm: 10,
  fillHex: null,
  fillRule: "nonzero",
  stroke: null,
  operation: "basic-cut",
  ...over,
});
const vinyl: CraftMaterial = {
  id: "m",
  name: "Vinyl",
  category: "HTV",
  manufacturer: "",
  productLine: "",
  colorName: "",
  finish: "",
  widthMm: 304.8,
  remainingLengthMm: 3000,
  notes: "",
  settingsNotes: "",
  toolIds: [],
};
const standard = thresholdsById("standard-vinyl")!;
const check = (objects: PathLayer[], material: CraftMaterial | null) =>
  runPreflight({
    project: {
      doc: { objects, selectedIds: [], garment: { style: "tee", colorHex: "#ffffff", visible: true } },
      artboard: { widthMm: 304.8, heightMm: 304.8 },
      kind: "VINYL_DECAL",
      machineProfileId: "cricut-maker",
      materialId: material?.id ?? null,
    },
    profile: machineById("cricut-maker"),
    material,
    thresholds: standard,
  });
const tab = (objects: PathLayer[], material: CraftMaterial | null) => {
  const preflight = check(objects, material);
  return renderToStaticMarkup(
    createElement(JobCheckTab, {
      preflight,
      counts: countFindings(preflight.findings),
      chosenThresholds: null,
      thresholds: standard,
      suggested: standard,
      onThresholds: () => {},
      onSelectLayers: () => {},
      onRemoveDuplicates: () => {},
    }),
  );
};

describe("the Job Check tab", () => {
  it("says so when there is nothing to report, without the fix", () => {
    const html = tab([square("a", 10)], { ...vinyl, category: "PERMANENT_VINYL" });
    expect(html).toContain("No findings.");
    expect(html).toContain("0 errors");
    expect(html).toContain("Suggested for the material — Standard vinyl (app default)");
    expect(html).not.toContain("Remove duplicate cut lines");
  });

  it("offers the fix for doubled lines and names the layers on a button", () => {
    const html = tab([square("a", 10), square("b", 10)], null);
    expect(html).toContain("Remove duplicate cut lines");
    expect(html).toMatch(
      /<button[^>]*class="finding__layers"[^>]*>&quot;Square a&quot;, &quot;Square b&quot;<\/button>/,
    );
  });
});

describe("the Material tab's check", () => {
  it("gives the mirror instruction, the chosen way and the material line", () => {
    const preflight = check([square("a", 10)], vinyl);
    const html = renderToStaticMarkup(
      createElement(MaterialCheck, {
        preflight,
        mirrorOverride: null,
        onMirrorOverride: () => {},
        unit: "mm",
      }),
    );
    expect(html).toContain("Set Mirror ON for this mat in Design Space. The file is not mirrored.");
    expect(html).toContain(
      "Mirror in Design Space (recommended). The file is not pre-mirrored; &quot;Vinyl&quot; is heat-transfer vinyl",
    );
    expect(html).toContain("Required: 20 mm, available: 3000 mm.");
  });
});
