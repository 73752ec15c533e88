import { describe, expect, it } from "vitest";
import { isLocked, newDesignState } from "../../model/design/document";
import type { DesignState } from "../../model/design/document";
import { addPaths, updateLayer } from "../../model/design/operations";
import { applyField, flipSelection, shownFields } from "./objectFields";
import type { Fields } from "./objectFields";
import type { WizardDraft } from "./wizard";
import { mayGoTo, newWizardDraft, projectFromWizard, stepProblem, switchCustomUnit } from "./wizard";

const draft = (patch: Partial<WizardDraft> = {}): WizardDraft => ({
  ...newWizardDraft(null, "in"),
  ...patch,
});
const settled = draft({ kind: "SIGN", machine: "later", material: "later", size: "12x12", step: 4 });

describe("the new project wizard", () => {
  it.each<[string, WizardDraft, 1 | 2 | 3 | 4, string | null]>([
    ["no kind", draft(), 1, "Choose what you are making."],
    ["no machine", draft(), 2, "Choose a machine, or “Decide later”."],
    ["no material", draft(), 3, "Choose a material, or “Decide later”."],
    ["no size", draft(), 4, "Choose a project size."],
    [
      "a custom size of 0",
      draft({ size: "custom", custom: { width: "0", height: "5", unit: "in" } }),
      4,
      "Width must be more than 0.",
    ],
    [
      "a custom size of 1e3",
      draft({ size: "custom", custom: { width: "2", height: "1e3", unit: "in" } }),
      4,
      "Height “1e3” is not a number of inches.",
    ],
    [
      "a custom size of abc",
      draft({ size: "custom", custom: { width: "abc", height: "1", unit: "mm" } }),
      4,
      "Width “abc” is not a number of millimetres.",
    ],
    ["a machine decided later", draft({ machine: "later" }), 2, null],
  ])("%s: step %i says %j", (_case, d, step, problem) => expect(stepProblem(d, step)).toBe(problem));

  it.each<[WizardDraft, 1 | 2 | 3 | 4, boolean]>([
    [draft({ step: 3 }), 1, true],
    [draft({ step: 1 }), 2, false],
    [draft({ kind: "CARD" }), 2, true],
    [draft({ kind: "CARD" }), 3, false],
    [draft({ kind: "CARD", machine: "later", material: "m1" }), 4, true],
  ])("from step %#, going to %i is allowed: %s", (d, target, ok) => expect(mayGoTo(d, target)).toBe(ok));

  it.each<[string, string, string, string, string]>([
    ["in", "mm", "12", "304.8", "10"],
    ["mm", "in", "304.8", "12", "254"],
  ])("switching %s to %s turns %s into %s and keeps text that does not read", (from, to, w, want) => {
    const d = draft({ custom: { width: w, height: "ten", unit: from as "in" | "mm" } });
    expect(switchCustomUnit(d, to as "in" | "mm").custom).toEqual({ width: want, height: "ten", unit: to });
  });

  it("makes the project from its answers, with the default name when none is typed", () => {
    const custom = {
      ...settled,
      size: "custom" as const,
      custom: { width: "12", height: "10", unit: "in" as const },
    };
    expect(projectFromWizard(custom)).toMatchObject({
      name: "New sign",
      kind: "SIGN",
      artboard: { widthMm: 304.8, heightMm: 254 },
      machineProfileId: null,
      materialId: null,
    });
    expect(projectFromWizard({ ...settled, size: null })).toBeNull();
  });
});

const area = { widthMm: 304.8, heightMm: 304.8 };
function withBox(locked = false): DesignState {
  let s = addPaths(newDesignState(), area, [
    {
      name: "Box",
      pathData: "M0 0 L50 0 L50 25 Z",
      sourceWidthMm: 50,
      sourceHeightMm: 25,
      fillHex: "#000000",
      fillRule: "nonzero",
      stroke: null,
    },
    {
      name: "Free",
      pathData: "M0 0 L5 5",
      sourceWidthMm: 5,
      sourceHeightMm: 5,
      fillHex: null,
      fillRule: "nonzero",
      stroke: { colorHex: "#000000", widthMm: 1 },
    },
  ]).state;
  if (locked) s = updateLayer(s, s.doc.objects[0]!.id, { locked: true }).state;
  return { ...s, doc: { ...s.doc, selectedIds: s.doc.objects.map((o) => o.id) } };
}

describe("the Object tab", () => {
  it.each<[string, Partial<Fields>, "x" | "y" | "w" | "h" | "rotation", boolean, object]>([
    ["W 100 with the aspect locked", { w: "100" }, "w", true, { widthMm: 100, heightMm: 50 }],
    ["W 100 with the aspect free", { w: "100" }, "w", false, { widthMm: 100, heightMm: 25 }],
    ["X of -1.5", { x: "-1.5" }, "x", true, { xMm: -1.5 }],
    ["a rotation of 30", { rotation: "30" }, "rotation", true, { rotationDeg: 30 }],
  ])("%s", (_case, typed, field, lock, placement) => {
    const s = withBox();
    const layer = s.doc.objects[0]!;
    const edit = applyField(s, area, layer, field, { ...shownFields(layer, "mm"), ...typed }, "mm", lock);
    expect(edit.kind).toBe("result");
    if (edit.kind === "result") expect(edit.result.state.doc.objects[0]!.placement).toMatchObject(placement);
  });

  it.each<[string, Partial<Fields>, "w" | "rotation", string]>([
    ["an unchanged width", { w: "50.0" }, "w", "none"],
    ["a rotation of abc", { rotation: "abc" }, "rotation", "Rotation “abc” is not a number of degrees."],
    ["a width of 0", { w: "0" }, "w", "Width must be more than 0."],
  ])("%s is no edit", (_case, typed, field, want) => {
    const s = withBox();
    const layer = s.doc.objects[0]!;
    const edit = applyField(s, area, layer, field, { ...shownFields(layer, "mm"), ...typed }, "mm", true);
    expect(edit.kind === "error" ? edit.text : edit.kind).toBe(want);
  });

  it("flips the unlocked layers in one undo step and names the locked one", () => {
    const s = withBox(true);
    const flipped = flipSelection(s, (l) => isLocked(s.doc, l), "vertical");
    expect(flipped.warnings).toEqual(["“Box” is locked and was not flipped. Unlock it first."]);
    expect(flipped.state.doc.objects.map((o) => [o.placement.rotationDeg, o.placement.mirrored])).toEqual([
      [0, false],
      [180, true],
    ]);
    expect(flipped.state.past).toHaveLength(s.past.length + 1);
  });
});
