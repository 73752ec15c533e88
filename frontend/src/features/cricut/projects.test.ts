import { describe, expect, it } from "vitest";
import type { StoredCraftProject } from "../../api/records.gen";
import type { DesignDoc, Layer } from "../../model/design/document";
import { addPaths } from "../../model/design/operations";
import { writeDesign } from "../../model/design/savedForm";
import type { CraftProject } from "./projects";
import {
  blankCutDocument,
  defaultProjectName,
  defaultSvgFileName,
  ensureSvgExtension,
  fingerprint,
  isDirty,
  kindLabel,
  newProject,
  openStoredProject,
  samePrint,
  startSession,
  storedForm,
} from "./projects";

const square = { widthMm: 304.8, heightMm: 304.8 };
const decal = (name = "Decal"): CraftProject =>
  newProject({ name, kind: "VINYL_DECAL", artboard: square, machineProfileId: null, materialId: null });

const meta = (patch: Record<string, unknown> = {}) =>
  JSON.stringify({
    schemaVersion: 1,
    artboard: { widthMm: 100, heightMm: 50 },
    machineProfileId: "maker-3",
    materialId: null,
    mirrorOverride: null,
    notes: "keep",
    exportHistory: [],
    ...patch,
  });
const stored = (patch: Partial<Record<keyof StoredCraftProject, unknown>> = {}): StoredCraftProject =>
  ({
    id: "p1",
    name: "Mug",
    kind: "VINYL_DECAL",
    docJson: writeDesign(blankCutDocument()),
    metaJson: meta(),
    createdAt: "2026-01-01T00:00:00Z",
    updatedAt: "2026-01-02T00:00:00Z",
    ...patch,
  }) as StoredCraftProject;
const entry = {
  at: "2026-01-01",
  format: "SVG",
  filePath: "/a.svg",
  mirrored: false,
  errorCount: 0,
  warningCount: 1,
};

const oneLayer = (p: CraftProject) => {
  const session = startSession(p, p.id !== "");
  const added = addPaths(session.canvas, square, [
    {
      pathData: "M0 0 L10 0 L10 10 Z",
      sourceWidthMm: 10,
      sourceHeightMm: 10,
      fillHex: "#000000",
      fillRule: "nonzero",
      stroke: null,
    },
  ]);
  return { ...session, canvas: added.state };
};

const twoLayers = () => {
  const s = oneLayer({ ...decal(), id: "p1" });
  const added = addPaths(s.canvas, square, [
    {
      pathData: "M0 0 L5 0 L5 5 Z",
      sourceWidthMm: 5,
      sourceHeightMm: 5,
      fillHex: "#ff0000",
      fillRule: "evenodd",
      stroke: null,
    },
  ]);
  return { ...s, canvas: added.state };
};
const at = (o: Layer, xMm: number): Layer => ({ ...o, placement: { ...o.placement, xMm } });

describe("craft project names and kinds", () => {
  it.each([
    ["VINYL_DECAL", "New vinyl decal"],
    ["HTV_SHIRT", "New HTV shirt"],
    ["CUSTOM", "New custom project"],
    ["LASER_TAG", "Untitled project"],
  ])("%s starts as %s", (kind, name) => expect(defaultProjectName(kind)).toBe(name));

  it("shows an unknown kind as stored", () => expect(kindLabel("LASER_TAG")).toBe("LASER_TAG"));

  it.each([
    ["Mug: front/back", "Mug front back.svg"],
    ["  \t ", "cricut-design.svg"],
    ['a<b>c|d?e*"f\\g', "a b c d e f g.svg"],
    ["x".repeat(90), `${"x".repeat(80)}.svg`],
    ["bell\u0007", "bell.svg"],
  ])("the file name for %j is %j", (name, file) => expect(defaultSvgFileName(name)).toBe(file));

  it.each([
    ["/tmp/out", "/tmp/out.svg"],
    ["/tmp/out.SVG", "/tmp/out.SVG"],
  ])("a chosen path %s is saved as %s", (path, want) => expect(ensureSvgExtension(path)).toBe(want));
});

describe("the stored form", () => {
  it("writes the settings and a blank design, with a name of spaces kept as Untitled project", () => {
    const form = storedForm(newProject({ ...decal(), name: "   " }));
    expect(form.name).toBe("Untitled project");
    expect(form.id).toBeUndefined();
    expect(JSON.parse(form.metaJson)).toEqual({
      schemaVersion: 1,
      artboard: square,
      machineProfileId: null,
      materialId: null,
      mirrorOverride: null,
      notes: "",
      exportHistory: [],
    });
    expect(JSON.parse(form.docJson)).toMatchObject({
      objects: [],
      garment: { style: "none", visible: false },
    });
  });

  it("fingerprints what a save changes, not the id or the times", () => {
    const p = decal();
    const same = { ...p, id: "p9", createdAt: "x", updatedAt: "y" };
    expect(samePrint(fingerprint(same), fingerprint(p))).toBe(true);
    for (const changed of [
      { ...p, name: "Other" },
      { ...p, materialId: "m1" },
      { ...p, kind: "CARD" as const },
      { ...p, doc: { ...p.doc, garment: { ...p.doc.garment, colorHex: "#000000" } } },
    ])
      expect(samePrint(fingerprint(changed), fingerprint(p))).toBe(false);
  });
});

describe("opening a stored project", () => {
  it.each<[string, Partial<Record<keyof StoredCraftProject, unknown>>, string]>([
    [
      "an unknown kind",
      { kind: "LASER_TAG" },
      "“Mug” has a project type this version does not know (LASER_TAG). Nothing was opened.",
    ],
    [
      "a design that does not read",
      { docJson: "{" },
      "“Mug” could not be opened: This saved design could not be read — the stored text is not valid JSON.",
    ],
    [
      "settings not JSON",
      { metaJson: "{nope" },
      "“Mug” could not be opened: its project settings are not valid JSON.",
    ],
    [
      "settings not an object",
      { metaJson: "[1]" },
      "“Mug” could not be opened: its project settings are not an object.",
    ],
    [
      "settings version 2",
      { metaJson: meta({ schemaVersion: 2 }) },
      "“Mug” was saved with project settings version 2, which this version cannot read. Nothing was opened.",
    ],
    [
      "settings version as text",
      { metaJson: meta({ schemaVersion: "1" }) },
      '“Mug” was saved with project settings version "1", which this version cannot read. Nothing was opened.',
    ],
    [
      "no artboard",
      { metaJson: meta({ artboard: undefined }) },
      "“Mug” could not be opened: its artboard size is missing or not a size.",
    ],
    [
      "a zero side",
      { metaJson: meta({ artboard: { widthMm: 0, heightMm: 5 } }) },
      "“Mug” could not be opened: its artboard size is missing or not a size.",
    ],
    [
      "a machine reference of 5",
      { metaJson: meta({ machineProfileId: 5 }) },
      "“Mug” could not be opened: its machine or material reference is malformed.",
    ],
    [
      "a mirror of yes",
      { metaJson: meta({ mirrorOverride: "yes" }) },
      "“Mug” could not be opened: its mirror setting is malformed.",
    ],
  ])("refuses %s, opening nothing", (_case, patch, error) => {
    const opened = openStoredProject(stored(patch));
    expect(opened.ok).toBe(false);
    if (!opened.ok) expect(opened.error.startsWith(error)).toBe(true);
    expect(Object.keys(opened)).toEqual(["ok", "error"]);
  });

  it.each([
    [[entry, { ...entry, format: "GIF" }], 1, ["1 export history entry was unreadable and left out."]],
    [[{}, entry, { at: 1 }], 1, ["2 export history entries were unreadable and left out."]],
    ["not a list", 0, []],
  ])("keeps the readable history of %j and warns of the rest", (history, kept, warnings) => {
    const opened = openStoredProject(stored({ metaJson: meta({ exportHistory: history }) }));
    expect(opened.ok && opened.project.exportHistory.length).toBe(kept);
    expect(opened.ok && opened.warnings).toEqual(warnings);
  });

  it("opens a name of spaces as Untitled project with its settings and stored times", () => {
    const opened = openStoredProject(
      stored({ name: "  ", metaJson: meta({ exportHistory: [{ ...entry, workflow: 7 }] }) }),
    );
    expect(opened.ok).toBe(true);
    if (!opened.ok) return;
    expect(opened.project).toMatchObject({
      id: "p1",
      name: "Untitled project",
      artboard: { widthMm: 100, heightMm: 50 },
      machineProfileId: "maker-3",
      notes: "keep",
      updatedAt: "2026-01-02T00:00:00Z",
    });
    // An optional field of the wrong type is dropped, the entry kept.
    expect(opened.project.exportHistory[0]).toEqual(entry);
  });
});

describe("the dirty test", () => {
  it.each<[string, () => ReturnType<typeof startSession> | null, boolean]>([
    ["no session", () => null, false],
    ["a never-saved empty project", () => startSession(decal(), false), false],
    ["a never-saved project with a layer", () => oneLayer(decal()), true],
    ["a saved project as saved", () => startSession({ ...decal(), id: "p1" }, true), false],
    ["a saved project with a layer added", () => oneLayer({ ...decal(), id: "p1" }), true],
    [
      "a saved project renamed",
      () => {
        const s = startSession({ ...decal(), id: "p1" }, true);
        return { ...s, project: { ...s.project, name: "Renamed" } };
      },
      true,
    ],
  ])("%s is dirty: %s", (_case, session, dirty) => expect(isDirty(session())).toBe(dirty));

  // The saved print is kept in parts; what counts is still exactly the text a save would write.
  it.each<[string, (doc: DesignDoc) => DesignDoc, boolean]>([
    ["a copy of the document", (d) => ({ ...d }), false],
    ["another selection", (d) => ({ ...d, selectedIds: [] }), false],
    [
      "a layer rebuilt equal, not shared",
      (d) => ({ ...d, objects: d.objects.map((o) => ({ ...o })) }),
      false,
    ],
    ["a layer moved", (d) => ({ ...d, objects: d.objects.map((o, i) => (i === 1 ? at(o, 5) : o)) }), true],
    [
      "a layer moved and moved back in new objects",
      (d) => ({ ...d, objects: d.objects.map((o, i) => (i === 1 ? at(at(o, 5), o.placement.xMm) : o)) }),
      false,
    ],
    ["the layers reordered", (d) => ({ ...d, objects: [...d.objects].reverse() }), true],
    ["a layer deleted", (d) => ({ ...d, objects: d.objects.slice(1) }), true],
    ["a layer added", (d) => ({ ...d, objects: [...d.objects, { ...d.objects[0]!, id: "extra" }] }), true],
    ["the garment recoloured", (d) => ({ ...d, garment: { ...d.garment, colorHex: "#123456" } }), true],
  ])("a saved two-layer project with %s is dirty: %s", (_case, edit, dirty) => {
    const s = twoLayers();
    const saved = { ...s, savedFingerprint: fingerprint({ ...s.project, doc: s.canvas.doc }) };
    expect(isDirty({ ...saved, canvas: { ...saved.canvas, doc: edit(saved.canvas.doc) } })).toBe(dirty);
  });

  it("takes a saved session with its layer as clean", () => {
    const s = oneLayer({ ...decal(), id: "p1" });
    const saved = { ...s, savedFingerprint: fingerprint({ ...s.project, doc: s.canvas.doc }) };
    expect(isDirty(saved)).toBe(false);
  });
});
