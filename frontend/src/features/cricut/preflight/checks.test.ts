import { describe, expect, it } from "vitest";
import type { CraftMaterial } from "../../../api/records.gen";
import type { Layer, PathLayer, TextLayer } from "../../../model/design/document";
import { defaultTextStyle } from "../../../model/design/document";
import type { Finding, PreflightProject } from "../../../model/cutPreflight/preflight";
import {
  materialUse,
  mirrorDecision,
  runPreflight,
  suggestedThresholds,
  thresholdsById,
} from "../../../model/cutPreflight/preflight";
import { machineById } from "../catalogue";
import type { MachineProfile } from "../catalogue";

const box = (x: number, y: number, w: number, h: number) => ({
  xMm: x,
  yMm: y,
  widthMm: w,
  heightMm: h,
  rotationDeg: 0,
  mirrored: false,
});

/** A path in artboard millimetres: the source box is the 300 mm square at the origin. */
const path = (id: string, d: string, over: Partial<PathLayer> = {}): PathLayer => ({
  kind: "path",
  id,
  name: id,
  visible: true,
  locked: false,
  opacity: 1,
  placement: box(0, 0, 300, 300),
  pathData: d,
  sourceWidthMm: 300,
  sourceHeightMm: 300,
  fillHex: "#000000",
  fillRule: "nonzero",
  stroke: null,
  ...over,
});
const text = (id: string, over: Partial<TextLayer> = {}): TextLayer => ({
  kind: "text",
  id,
  name: id,
  visible: true,
  locked: false,
  opacity: 1,
  placement: box(10, 10, 40, 10),
  text: id,
  style: defaultTextStyle,
  ...over,
});
const square = (x: number, y: number, s = 20) => `M${x} ${y} H${x + s} V${y + s} H${x} Z`;
/** A rectangle layout of w × h mm drawn at the origin. */
const rect = (id: string, w: number, h: number) =>
  path(id, "M0 0 H1 V1 H0 Z", { sourceWidthMm: 1, sourceHeightMm: 1, placement: box(0, 0, w, h) });

const material = (over: Partial<CraftMaterial> = {}): CraftMaterial => ({
  id: "m1",
  name: "Oracal 651",
  category: "PERMANENT_VINYL",
  manufacturer: "",
  productLine: "",
  colorName: "",
  finish: "",
  widthMm: 304.8,
  remainingLengthMm: null,
  sheetLengthMm: null,
  notes: "",
  settingsNotes: "",
  toolIds: [],
  ...over,
});

type Run = {
  objects: Layer[];
  profile?: MachineProfile | null;
  material?: CraftMaterial | null;
  project?: Partial<PreflightProject>;
};
function run({ objects, profile = machineById("cricut-maker-3"), material: m = null, project = {} }: Run) {
  return runPreflight({
    project: {
      doc: { objects, selectedIds: [], garment: { style: "tee", colorHex: "#ffffff", visible: true } },
      artboard: { widthMm: 304.8, heightMm: 304.8 },
      kind: "VINYL_DECAL",
      machineProfileId: profile ? "p" : null,
      materialId: m?.id ?? null,
      mirrorOverride: null,
      ...project,
    },
    profile,
    material: m,
    thresholds: suggestedThresholds(m),
  });
}
const find = (findings: Finding[], id: string) => findings.find((f) => f.id === id);
const idsOf = (findings: Finding[]) => findings.map((f) => f.id);

describe("the cut check's findings", () => {
  it.each<[string, Run, string, Partial<Finding> | null]>([
    [
      "two squares drawn in opposite directions from different corners",
      { objects: [path("a", square(10, 10)), path("b", "M30 30 V10 H10 V30 Z")] },
      "duplicate:a",
      {
        severity: "warning",
        category: "geometry",
        canAutoFix: true,
        objectIds: ["a", "b"],
        message:
          '"a", "b" are the same Basic Cut outline, so the machine would follow that line twice. Removing the duplicates keeps "a" (the first) and deletes the other copy.',
      },
    ],
    [
      "squares 4 µm apart",
      { objects: [path("a", square(10, 10)), path("b", square(10.004, 10.004))] },
      "duplicate:a",
      {},
    ],
    [
      "squares 20 µm apart",
      { objects: [path("a", square(10, 10)), path("b", square(10.02, 10.02))] },
      "duplicate:a",
      null,
    ],
    [
      "three copies, four named",
      {
        objects: ["a", "b", "c", "d"].map((id) =>
          path(id, square(10, 10), { name: id === "d" ? "" : `Sq ${id}` }),
        ),
      },
      "duplicate:a",
      {
        message:
          '"Sq a", "Sq b", "Sq c" and 1 more are the same Basic Cut outline, so the machine would follow that line 4 times. Removing the duplicates keeps "Sq a" (the first) and deletes the other copies.',
      },
    ],
    [
      "the same outline cut and drawn",
      { objects: [path("a", square(10, 10)), path("b", square(10, 10), { operation: "draw" })] },
      "duplicate:a",
      null,
    ],
    [
      "an outline repeated inside compound paths",
      {
        objects: [
          path("a", `${square(10, 10)} ${square(50, 50)}`),
          path("b", `${square(90, 90)} ${square(10, 10)}`),
        ],
      },
      "duplicate-outline:a",
      {
        canAutoFix: false,
        objectIds: ["a", "b"],
        message:
          '1 outline inside compound paths is repeated, so the machine would follow it more than once: outline 2 of "b" repeats outline 1 of "a" (Basic Cut). Remove the extra outline in an editor — deleting a whole layer here would also delete its other outlines, so this app offers no automatic fix.',
      },
    ],
    [
      "an open line without an operation",
      { objects: [path("line", "M10 20.04 L50 20")] },
      "open-path:basic-cut",
      {
        severity: "warning",
        category: "path",
        message:
          '1 open outline in 1 Basic Cut layer ("line") does not close, so the cut piece will stay attached along the gap: outline 1 of "line" starting at (10 mm, 20 mm). Close the path, or change the operation to Draw or Score if a line was intended.',
      },
    ],
    [
      "an open line set to Draw",
      { objects: [path("line", "M10 10 L50 10", { operation: "draw" })] },
      "open-path:basic-cut",
      null,
    ],
    [
      "a small piece",
      { objects: [path("big", square(10, 10)), path("dot", square(100, 100, 1))] },
      "tiny-detail:pieces",
      {
        objectIds: ["dot"],
        message:
          '1 cut piece in "dot" is smaller than 1.5 mm across or 3 mm² (Standard vinyl (app default)) and may be difficult to weed.',
      },
    ],
    [
      "small text set to cut",
      {
        objects: [
          path("p", square(10, 10)),
          text("Hi", { operation: "basic-cut", style: { ...defaultTextStyle, fontSizeMm: 2.9 } }),
        ],
      },
      "tiny-detail:text",
      {
        message:
          '1 text layer ("Hi") has a cap height under 3 mm (twice the 1.5 mm smallest-piece setting, Standard vinyl (app default)) and may be difficult to weed.',
      },
    ],
    [
      "Score on a machine that documents none",
      {
        objects: [path("p", square(10, 10)), path("fold", "M10 50 L60 50", { operation: "score" })],
        profile: machineById("cricut-joy"),
      },
      "operation:score",
      {
        severity: "error",
        objectIds: ["fold"],
        message:
          'Score is not supported by the selected machine profile (Cricut Joy; source: cricut.com/en-us/cutting-machines/compare-machines, read 2026-09-28). Used by "fold". The design keeps its Score operation — choose another machine or change the operation yourself.',
      },
    ],
    [
      "an operation the profile does not document",
      {
        objects: [path("p", square(10, 10)), path("e", square(50, 50), { operation: "engrave" })],
        profile: {
          ...machineById("cricut-maker")!,
          operations: {
            ...machineById("cricut-maker")!.operations,
            engrave: { state: "UNKNOWN", why: "No page read says." },
          },
        },
      },
      "operation:engrave",
      {
        severity: "warning",
        message:
          'Engrave is not documented for this machine (Cricut Maker) — check in Cricut Design Space. Used by "e". (No page read says.)',
      },
    ],
    [
      "Print Then Cut read from the machine's own fact when the operation list lacks it",
      {
        objects: [path("p", square(10, 10)), path("pr", square(50, 50), { operation: "print" })],
        profile: (() => {
          // Maker's chart says yes to Print Then Cut; with the operation missing, its own fact (here no) decides.
          const maker = machineById("cricut-maker")!;
          const operations: Partial<typeof maker.operations> = { ...maker.operations };
          delete operations.print;
          return {
            ...maker,
            operations: operations as typeof maker.operations,
            printThenCut: { ...maker.printThenCut, value: false },
          };
        })(),
      },
      "operation:print",
      {
        severity: "error",
        message: expect.stringMatching(
          /^Print Then Cut is not supported by the selected machine profile \(Cricut Maker;/,
        ),
      },
    ],
    [
      "no machine",
      {
        objects: [path("p", square(10, 10)), path("d", square(50, 50), { operation: "draw" })],
        profile: null,
      },
      "machine:none",
      {
        severity: "info",
        message: "No machine is chosen for this project, so support for Basic Cut and Draw is not checked.",
      },
    ],
    [
      "a machine id not in the catalogue",
      {
        objects: [path("p", square(10, 10))],
        profile: null,
        project: { machineProfileId: "cricut-unknown" },
      },
      "machine:none",
      {
        message:
          'The project\'s machine ("cricut-unknown") could not be matched to a machine profile, so support for Basic Cut is not checked.',
      },
    ],
    [
      "text set to cut",
      { objects: [path("p", square(10, 10)), text("Name", { operation: "score" })] },
      "uncuttable:text",
      {
        severity: "error",
        message:
          '1 text layer ("Name") is set to be cut, drawn or scored, but text must be converted to outlines; this build has no text-to-outline engine yet. The SVG export leaves this text out. Import the lettering as outlined SVG paths, or add it in Cricut Design Space instead.',
      },
    ],
    [
      "images set to cut",
      {
        objects: [
          path("p", square(10, 10)),
          {
            ...text("x"),
            kind: "image",
            id: "ph",
            name: "Photo",
            artworkId: "a1",
            operation: "basic-cut",
          } as unknown as Layer,
          {
            ...text("x"),
            kind: "image",
            id: "lg",
            name: "Logo",
            artworkId: "a2",
            operation: "draw",
          } as unknown as Layer,
        ],
      },
      "uncuttable:image",
      {
        message:
          '2 images ("Photo", "Logo") are set to Basic Cut and Draw, but a raster image has no outline for the machine to follow. Convert it to vector paths first, or set it to Print Then Cut.',
      },
    ],
    [
      "a layer past the artboard",
      { objects: [path("p", square(290, 10, 20))] },
      "size:outside-artboard",
      {
        message:
          '1 layer ("p") reaches past the 12.00 in (304.8 mm) × 12.00 in (304.8 mm) artboard; anything outside it falls outside the exported page.',
      },
    ],
    [
      "300 × 590 mm on a machine with an 11.5 × 23.5 in largest cut",
      { objects: [rect("r", 300, 590)], profile: machineById("cricut-maker-3") },
      "size:mat-max-cut",
      {
        severity: "error",
        message:
          "The 11.81 in (300 mm) × 23.23 in (590 mm) layout is larger than the documented largest cut on a mat, 11.50 in (292.1 mm) × 23.50 in (596.9 mm) (source: cricut.com/en-us/cutting-machines/compare-machines, read 2026-09-28).",
      },
    ],
    [
      "a layout that fits the mat only turned",
      { objects: [rect("r", 500, 200)], profile: machineById("cricut-maker") },
      "size:mat-max-cut",
      {
        severity: "warning",
        message:
          "The 19.69 in (500 mm) × 7.87 in (200 mm) layout fits the documented largest cut on a mat, 11.50 in (292.1 mm) × 23.50 in (596.9 mm) (source: cricut.com/en-us/cutting-machines/compare-machines, read 2026-09-28), only when turned 90°.",
      },
    ],
    [
      "too big for the mat but cuttable as Smart Materials",
      { objects: [rect("r", 300, 590)], profile: machineById("cricut-maker-5") },
      "size:no-mat-only",
      {
        severity: "info",
        message:
          "The 11.81 in (300 mm) × 23.23 in (590 mm) layout would fit only as a Cricut Smart Materials cut without a mat: Cricut states 12.00 in (304.8 mm) × 144.00 in (3657.6 mm) (source: cricut.com/en-us/cutting-machines/compare-machines, read 2026-09-28) for Smart Materials without a mat. That limit is for Smart Materials only, and this app cannot tell from the material record whether yours is one, so the on-mat limit still applies here.",
      },
    ],
    [
      "larger than every mat of a machine without a documented largest cut",
      { objects: [rect("r", 310, 620)], profile: machineById("cricut-explore-3") },
      "size:larger-than-mats",
      {
        severity: "error",
        message:
          "The 12.20 in (310 mm) × 24.41 in (620 mm) layout is larger than every mat Cricut lists for this machine (12.00 in (304.8 mm) × 12.00 in (304.8 mm); 12.00 in (304.8 mm) × 24.00 in (609.6 mm); source: cricut.com/en-us/cutting-machines/compare-machines, read 2026-09-28), so it cannot be cut on a mat.",
      },
    ],
    [
      "glitter HTV",
      {
        objects: [path("p", square(10, 10))],
        material: material({ name: "Glitter", category: "GLITTER_HTV" }),
      },
      "mirror:required",
      {
        category: "mirroring",
        message:
          'Mirror must be ON for this mat in Design Space before cutting: "Glitter" is glitter heat-transfer vinyl, which is cut face-down, and this file is not pre-mirrored. Design Space\'s Auto Mirror turns Mirror on by itself for materials that require it, such as Iron-On (help.cricut.com/hc/en-us/articles/360009428734) — check the mat preview.',
      },
    ],
    [
      "no material",
      { objects: [path("p", square(10, 10))] },
      "material:none",
      { severity: "info", message: "No material chosen for this project, so material use is not checked." },
    ],
    [
      "a material id not in the library",
      { objects: [path("p", square(10, 10))], project: { materialId: "gone" } },
      "material:none",
      {
        message:
          'The project\'s material ("gone") is not in the material library, so material use is not checked.',
      },
    ],
    [
      "a material with no width",
      { objects: [path("p", square(10, 10))], material: material({ widthMm: null }) },
      "material:width-unknown",
      {
        message:
          'The width of "Oracal 651" is not recorded, so material use for the 0.79 in (20 mm) × 0.79 in (20 mm) layout is not checked.',
      },
    ],
    [
      "a material width of 0",
      { objects: [path("p", square(10, 10))], material: material({ widthMm: 0 }) },
      "material:width-unknown",
      {},
    ],
    [
      "a layout wider than the material either way",
      { objects: [rect("r", 320, 320)], material: material() },
      "material:too-wide",
      {
        severity: "error",
        message:
          'The 12.60 in (320 mm) × 12.60 in (320 mm) layout does not fit the 12.00 in (304.8 mm) width of "Oracal 651" either way round, even without this app\'s margin.',
      },
    ],
    // The rounding of a 12 in width must not make a 12 in layout "too wide".
    [
      "a layout 0.005 mm wider than the material",
      { objects: [rect("r", 304.805, 100)], material: material() },
      "material:too-wide",
      null,
    ],
    [
      "290 × 400 mm on 305 mm",
      { objects: [rect("r", 290, 400)], material: material({ widthMm: 305 }) },
      "material:margin-too-wide",
      null,
    ],
    [
      "295 × 400 mm on 305 mm",
      { objects: [rect("r", 295, 400)], material: material({ widthMm: 305 }) },
      "material:margin-too-wide",
      {
        severity: "warning",
        message:
          "The 11.61 in (295 mm) × 15.75 in (400 mm) layout fits the 12.01 in (305 mm) width of \"Oracal 651\", but not with this app's 6 mm margin on every side (12.09 in (307 mm) × 16.22 in (412 mm) layout). The 6 mm margin is this app's own cautious allowance for trimming and placement, not a machine or material figure — check the placement on the mat preview in Design Space.",
      },
    ],
    [
      "a sheet shorter than the layout",
      { objects: [rect("r", 400, 300)], material: material({ sheetLengthMm: 279.4 }) },
      "material:sheet",
      {
        severity: "error",
        message:
          'The 15.75 in (400 mm) × 11.81 in (300 mm) layout needs 15.75 in (400 mm) of length, turned 90°, more than one 11.00 in (279.4 mm) sheet of "Oracal 651".',
      },
    ],
    [
      "a layout that fits the sheet turned",
      { objects: [rect("r", 200, 300)], material: material({ sheetLengthMm: 279.4 }) },
      "material:sheet",
      null,
    ],
    [
      "a sheet too short only with the margin",
      { objects: [rect("r", 290, 275)], material: material({ sheetLengthMm: 279.4 }) },
      "material:sheet-margin",
      { severity: "warning" },
    ],
    [
      "remaining length not tracked",
      { objects: [rect("r", 200, 100)], material: material() },
      "material:length-not-tracked",
      {
        message:
          'The 7.87 in (200 mm) × 3.94 in (100 mm) layout needs 3.94 in (100 mm) of "Oracal 651"; 4.41 in (112 mm) with this app\'s 6 mm margin; the remaining length is not tracked, so whether there is enough is not checked.',
      },
    ],
    [
      "too little left on the roll",
      { objects: [rect("r", 400, 250)], material: material({ remainingLengthMm: 300 }) },
      "material:shortfall",
      {
        severity: "error",
        message:
          'Not enough "Oracal 651" left. Required: 15.75 in (400 mm), Available: 11.81 in (300 mm), Need: 3.94 in (100 mm) additional material (15.75 in (400 mm) × 9.84 in (250 mm) layout, turned 90°, without this app\'s margin).',
      },
    ],
    [
      "exactly enough left on the roll",
      { objects: [rect("r", 200, 300.000000001)], material: material({ remainingLengthMm: 300 }) },
      "material:shortfall",
      null,
    ],
    [
      "enough left only without the margin",
      { objects: [rect("r", 200, 295)], material: material({ remainingLengthMm: 300 }) },
      "material:margin-short",
      { severity: "warning" },
    ],
    [
      "nothing visible",
      { objects: [path("p", square(10, 10), { visible: false })] },
      "export:nothing-cuttable",
      {
        severity: "error",
        message: "Nothing to cut: the design has no visible vector paths. Add shapes or import an SVG.",
      },
    ],
    [
      "only broken paths",
      { objects: [path("p", "  ")] },
      "export:nothing-cuttable",
      {
        message:
          "Nothing to cut: no visible path has usable geometry. Fix or replace the empty or broken layers.",
      },
    ],
    [
      "a layer set to Score",
      { objects: [path("p", square(10, 10), { operation: "score" })] },
      "export:reassign-operations",
      {
        category: "operation",
        message:
          'A layer\'s operation does not travel with the SVG: Cricut documents that for an uploaded SVG "all vectors are imported as cut lines" (help.cricut.com/hc/en-us/articles/360009382474). After uploading, set these layers\' operation in Design Space, or they will be cut: "p" → Score.',
      },
    ],
    [
      "paths without an operation",
      { objects: [path("a", square(10, 10)), path("b", square(50, 50))] },
      "export:no-operation",
      {
        message:
          '2 visible paths ("a", "b") have no operation assigned — they are still in the SVG, and Design Space will treat them as cut lines, so preflight checks them as Basic Cut. Assign an operation, or hide the layers that should not be cut.',
      },
    ],
    [
      "text set to Print Then Cut",
      { objects: [path("a", square(10, 10)), text("Hello", { operation: "print" })] },
      "export:omitted",
      {
        message:
          '1 text or image layer ("Hello") will not be in the SVG export: text needs converting to outlines (no text-to-outline engine in this build yet) and images are not vector paths.',
      },
    ],
  ])("%s", (_, input, id, expected) => {
    const f = find(run(input).findings, id);
    if (expected === null) expect(f).toBeUndefined();
    else expect(f).toMatchObject(expected);
  });

  it("lists a broken layer's problem by its name", () => {
    const f = find(
      run({ objects: [path("p", square(10, 10)), path("bad", "M0 0 L1 1 junk", { name: "Star" })] }).findings,
      "geometry:bad",
    );
    expect(f).toEqual({
      id: "geometry:bad",
      severity: "error",
      category: "geometry",
      message:
        '"Star" contains text that is not SVG path data (only the part before it can be read). Fix or delete this layer before exporting.',
      objectIds: ["bad"],
      canAutoFix: false,
    });
  });

  it("takes an exponent as path data", () => {
    const findings = run({ objects: [path("e", "M10 10 L20 10 L20 20 L10 5e-7 Z")] }).findings;
    expect(findings.filter((f) => f.severity === "error")).toEqual([]);
  });

  it("neither cuts nor refuses a text layer set to print", () => {
    const ids = idsOf(
      run({ objects: [path("a", square(10, 10)), text("t", { operation: "print" })] }).findings,
    );
    expect(ids).not.toContain("uncuttable:text");
    expect(ids).not.toContain("tiny-detail:text");
    expect(ids).toContain("export:omitted");
  });

  it("blocks 5,001 paths and names the count", () => {
    const objects = Array.from({ length: 5001 }, (_, i) =>
      path(`p${i}`, square((i % 14) * 21, (Math.floor(i / 14) % 14) * 21, 1 + (i % 7) / 10), {
        operation: "basic-cut",
      }),
    );
    const f = find(run({ objects, profile: machineById("cricut-maker") }).findings, "export:too-many-paths");
    expect(f?.severity).toBe("error");
    expect(f?.message).toMatch(
      /^This export would contain 5,001 paths\. Cricut documents that "SVGs are restricted to 5000 paths; more than 5000 will cause an upload error to occur\." \(help\.cricut\.com\/hc\/en-us\/articles\/360009559033\)\./,
    );
    const fewer = find(run({ objects: objects.slice(1) }).findings, "export:too-many-paths");
    expect(fewer).toBeUndefined();
  });

  it("sorts errors, then warnings, then notes, keeping the check order within each", () => {
    const findings = run({
      objects: [
        path("line", "M10 10 L50 10"),
        path("fold", "M10 50 L60 50", { operation: "score" }),
        text("t", { operation: "draw" }),
      ],
      profile: machineById("cricut-joy"),
    }).findings;
    expect(idsOf(findings)).toEqual([
      "operation:score",
      "uncuttable:text",
      "open-path:basic-cut",
      "export:reassign-operations",
      "material:none",
      "export:no-operation",
      "export:omitted",
    ]);
  });

  it("hides a layer through its group and the groups above it", () => {
    const objects = [
      path("a", square(10, 10), { groupId: "g" }),
      path("b", square(50, 50), { groupId: "inner" }),
      path("c", square(90, 90), { groupId: "shown" }),
      path("d", square(130, 130), { groupId: "shown", visible: false }),
      path("e", square(170, 170), { groupId: "shown" }),
    ];
    const findings = runPreflight({
      project: {
        doc: {
          objects,
          selectedIds: [],
          garment: { style: "tee", colorHex: "#ffffff", visible: true },
          groups: [
            { id: "g", name: "G", parentId: null, visible: false, locked: false, opacity: 1 },
            { id: "inner", name: "Inner", parentId: "g", visible: true, locked: false, opacity: 1 },
            { id: "shown", name: "Shown", parentId: null, visible: true, locked: false, opacity: 1 },
          ],
        },
        artboard: { widthMm: 304.8, heightMm: 304.8 },
        kind: "CUSTOM",
      },
      profile: null,
      material: null,
      thresholds: thresholdsById("standard-vinyl")!,
    }).findings;
    expect(find(findings, "export:no-operation")?.objectIds).toEqual(["c", "e"]);
  });
});

describe("the mirror rule", () => {
  const htv = material({ name: "EasyWeed", category: "HTV" });
  const vinyl = material();
  const auto =
    "Design Space's Auto Mirror turns Mirror on by itself for materials that require it, such as Iron-On (help.cricut.com/hc/en-us/articles/360009428734)";
  it.each<[string, string, boolean | null, CraftMaterial | null, string, string]>([
    [
      "pre-mirrored heat transfer",
      "VINYL_DECAL",
      true,
      htv,
      "OFF",
      `This file is pre-mirrored by your choice ("EasyWeed" is heat-transfer vinyl, which is cut face-down), so Mirror must be OFF for this mat in Design Space. ${auto}, which would flip it back.`,
    ],
    [
      "pre-mirrored vinyl",
      "VINYL_DECAL",
      true,
      vinyl,
      "OFF",
      `This file is pre-mirrored by your choice, although "Oracal 651" is not a heat-transfer material. Keep Mirror OFF for this mat in Design Space. ${auto}, which would flip it back.`,
    ],
    [
      "an HTV shirt without material",
      "HTV_SHIRT",
      null,
      null,
      "ON",
      `The file is not pre-mirrored; this is an HTV shirt project, and heat-transfer material is cut face-down, so Mirror must be ON for this mat in Design Space. ${auto}.`,
    ],
    [
      "a decal without material",
      "VINYL_DECAL",
      null,
      null,
      "NOT_NEEDED",
      "Not mirrored: no heat-transfer material is chosen.",
    ],
  ])("%s", (_, kind, mirrorOverride, m, designSpace, reason) => {
    const d = mirrorDecision({ kind, mirrorOverride }, m);
    expect(d.designSpace).toBe(designSpace);
    expect(d.fileMirrored).toBe(mirrorOverride === true);
    expect(d.reason).toBe(reason);
  });

  it("flock counts as heat transfer", () => {
    expect(mirrorDecision({ kind: "SIGN" }, material({ name: "F", category: "FLOCK" })).why).toBe(
      '"F" is flock heat-transfer material, which is cut face-down',
    );
  });
});

describe("material use", () => {
  it.each<[string, { w: number; h: number } | null, CraftMaterial | null, string]>([
    ["no layout", null, material(), "Nothing visible is set to be cut, so there is nothing to lay out."],
    ["no material", { w: 10, h: 10 }, null, "No material is chosen."],
    [
      "no width",
      { w: 10, h: 10 },
      material({ widthMm: null }),
      'The width of "Oracal 651" is not recorded, so which way the layout runs cannot be worked out.',
    ],
    [
      "too wide",
      { w: 400, h: 400 },
      material(),
      'The 15.75 in (400 mm) × 15.75 in (400 mm) layout is wider than the 12.00 in (304.8 mm) width of "Oracal 651" either way round.',
    ],
  ])("%s", (_, layout, m, reason) => {
    const use = materialUse(layout, m);
    expect(use).toMatchObject({ ok: false, reason });
  });

  it("runs the layout the way that needs less length, and says how much is left", () => {
    const use = materialUse({ w: 400, h: 250 }, material({ remainingLengthMm: 1000 }));
    expect(use).toMatchObject({
      ok: true,
      requiredMm: 400,
      turned: true,
      requiredWithMarginMm: 412,
      remainingMm: 1000,
      shortfallMm: null,
    });
    expect(use.ok && use.note).toBe(
      'The design needs 15.75 in (400 mm) of length with the layout turned 90°. With this app\'s margin: 16.22 in (412 mm). 39.37 in (1000 mm) of "Oracal 651" is recorded as remaining. This app adds 6 mm on every side as its own cautious allowance (not a machine or material figure); only the design itself decides whether it fits.',
    );
  });

  it("picks the threshold set by material category", () => {
    expect(
      (["GLITTER_HTV", "CARDSTOCK", "PAPER", "STENCIL", "HTV"] as const).map(
        (category) => suggestedThresholds(material({ category })).id,
      ),
    ).toEqual(["glitter-htv", "cardstock", "cardstock", "stencil", "standard-vinyl"]);
    expect(suggestedThresholds(null).id).toBe("standard-vinyl");
  });
});
