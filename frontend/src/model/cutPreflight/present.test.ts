import { describe, expect, it } from "vitest";
import type { Layer, PathLayer } from "../design/document";
import type { Finding, Preflight } from "./preflight";
import { materialUse, runPreflight, thresholdsById } from "./preflight";
import {
  analysisLine,
  countFindings,
  groupFindings,
  layersToReassign,
  materialLine,
  mirrorInstruction,
  statusRows,
} from "./present";

const finding = (id: string, severity: Finding["severity"], category: Finding["category"]): Finding => ({
  id,
  severity,
  category,
  message: id,
  canAutoFix: false,
});
const path = (id: string, over: Partial<PathLayer> = {}): PathLayer => ({
  kind: "path",
  id,
  name: id,
  visible: true,
  locked: false,
  opacity: 1,
  placement: { xMm: 10, yMm: 10, widthMm: 100, heightMm: 50, rotationDeg: 0, mirrored: false },
  pathData: "M0 0 H10 V10 H0 Z",
  sourceWidthMm: 10,
  sourceHeightMm: 10,
  fillHex: null,
  fillRule: "nonzero",
  stroke: null,
  ...over,
});
const check = (objects: Layer[], kind = "VINYL_DECAL", mirrorOverride: boolean | null = null): Preflight =>
  runPreflight({
    project: {
      doc: { objects, selectedIds: [], garment: { style: "tee", colorHex: "#ffffff", visible: true } },
      artboard: { widthMm: 304.8, heightMm: 304.8 },
      kind,
      mirrorOverride,
    },
    profile: null,
    material: null,
    thresholds: thresholdsById("standard-vinyl")!,
  });

describe("showing the findings", () => {
  it("groups by category, worst group first, the fixed order among equals", () => {
    const findings = [
      finding("g1", "warning", "geometry"),
      finding("m1", "info", "material"),
      finding("e1", "error", "export"),
      finding("o1", "warning", "operation"),
      finding("g2", "error", "geometry"),
      finding("x1", "info", "machine"),
    ];
    expect(groupFindings(findings).map((g) => [g.label, g.worst, g.findings.map((f) => f.id)])).toEqual([
      ["Geometry", "error", ["g1", "g2"]],
      ["Export", "error", ["e1"]],
      ["Operations", "warning", ["o1"]],
      ["Machine", "info", ["x1"]],
      ["Material", "info", ["m1"]],
    ]);
    expect(countFindings(findings)).toEqual({ errors: 2, warnings: 2, notes: 2 });
  });

  it.each([
    [{ errors: 1, warnings: 0, notes: 3 }, "Fix before export", "1 error · 0 warnings"],
    [{ errors: 0, warnings: 2, notes: 0 }, "Review before export", "0 errors · 2 warnings"],
    [{ errors: 0, warnings: 0, notes: 1 }, "Ready to cut", "0 errors · 0 warnings"],
  ])("the drawer's line for %j", (counts, verdict, detail) =>
    expect(analysisLine(counts)).toEqual({ verdict, detail }),
  );

  it("writes the footer's rows", () => {
    const p = check(
      [
        path("a"),
        path("b", { operation: "draw" }),
        path("c", { operation: "draw" }),
        path("t", { visible: false }),
        { ...path("txt"), kind: "text", text: "Hi", style: {} } as unknown as Layer,
      ],
      "HTV_SHIRT",
    );
    expect(
      statusRows({
        preflight: p,
        machine: { status: "none", label: "No machine chosen" },
        material: { status: "missing", label: "Material no longer in the library" },
      }),
    ).toEqual([
      { label: "Machine", value: "No machine chosen", tone: "marked" },
      { label: "Operations", value: "Basic Cut ×1 · Draw ×2 · 1 with no operation", tone: "plain" },
      { label: "Material", value: "Material no longer in the library", tone: "marked" },
      { label: "Design", value: "3.94 in (100 mm) × 1.97 in (50 mm)", tone: "plain" },
      { label: "Mirror", value: "Set ON in Design Space", tone: "marked" },
      { label: "Warnings", value: "3", tone: "marked" },
    ]);
    const empty = statusRows({
      preflight: check([], "VINYL_DECAL", true),
      machine: { status: "profile", label: "Cricut Maker 3" },
      material: { status: "none", label: "No material chosen" },
    });
    expect(empty.map((r) => [r.label, r.value, r.tone])).toEqual([
      ["Machine", "Cricut Maker 3", "plain"],
      ["Operations", "Nothing on the artboard", "plain"],
      ["Material", "No material chosen", "plain"],
      ["Design", "Empty", "plain"],
      ["Mirror", "File pre-mirrored — set OFF in Design Space", "marked"],
      ["Warnings", "1", "marked"],
      ["Errors", "1", "danger"],
    ]);
  });

  it("tells the user how to set the mirror, and which layers to set again after upload", () => {
    expect(mirrorInstruction(check([], "HTV_SHIRT").mirror)).toBe(
      "Set Mirror ON for this mat in Design Space. The file is not mirrored.",
    );
    expect(mirrorInstruction(check([], "HTV_SHIRT", true).mirror)).toBe(
      "Set Mirror OFF for this mat in Design Space. The file is already mirrored.",
    );
    expect(mirrorInstruction(check([]).mirror)).toBeNull();
    const p = check([
      path("a", { operation: "basic-cut" }),
      path("b", { operation: "score", name: "Fold" }),
      path("e", { pathData: "" }),
    ]);
    expect(layersToReassign(p)).toEqual([{ id: "b", name: "Fold", operation: "Score" }]);
  });

  it.each([
    [
      { widthMm: 304.8, remainingLengthMm: null },
      "Required: 50 mm. Remaining length is not tracked for this material.",
    ],
    [{ widthMm: 304.8, remainingLengthMm: 1000 }, "Required: 50 mm, available: 1000 mm."],
    [{ widthMm: 304.8, remainingLengthMm: 30 }, "Required: 50 mm, available: 30 mm — short by 20 mm."],
    [{ widthMm: null, remainingLengthMm: 30 }, null],
  ])("the material line for %j", (m, line) => {
    const use = materialUse({ w: 100, h: 50 }, { name: "V", ...m });
    expect(materialLine(use, (mm) => `${Number(mm.toFixed(1))} mm`)).toBe(line);
  });
});
