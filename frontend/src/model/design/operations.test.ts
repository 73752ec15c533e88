import { describe, expect, it } from "vitest";
import type { DesignDoc, DesignState, Group, ImageLayer, Layer, TextLayer } from "./document";
import {
  effectiveState,
  freshId,
  freeId,
  layerTree,
  mergePlacement,
  mergeTextStyle,
  defaultTextStyle,
  newDesignState,
  newDocument,
  pathProblem,
  repairGroups,
  textLayerName,
} from "./document";
import {
  addImage,
  addPaths,
  addText,
  alignSelection,
  assignOperation,
  deleteSelection,
  duplicateSelection,
  fitDesign,
  fitLayer,
  groupSelection,
  layerAt,
  moveLayer,
  overhangReports,
  placePrintArtwork,
  renameGroup,
  renameLayer,
  reorderLayer,
  resizeFromFields,
  resizeLayerByHandle,
  rotateLayer,
  mirrorLayer,
  select,
  selectGroupMembers,
  ungroup,
  updateLayer,
  updateSelection,
  isFrontMost,
  isBackMost,
} from "./operations";
import type { DesignResult } from "./operations";
import { applyTemplate, layoutTemplates, templatePreview } from "./templates";
import { layerMenuEntries, lockedLayerReason } from "./layerMenu";

const area = { widthMm: 300, heightMm: 400 };
const box = (x: number, y: number, w = 10, h = 10) => ({
  xMm: x,
  yMm: y,
  widthMm: w,
  heightMm: h,
  rotationDeg: 0,
  mirrored: false,
});
const image = (id: string, extra: Partial<ImageLayer> = {}): ImageLayer => ({
  kind: "image",
  id,
  name: id.toUpperCase(),
  visible: true,
  locked: false,
  placement: box(10, 10),
  opacity: 1,
  artworkId: `art-${id}`,
  ...extra,
});
const group = (id: string, parentId: string | null = null, extra: Partial<Group> = {}): Group => ({
  id,
  name: id,
  parentId,
  visible: true,
  locked: false,
  opacity: 1,
  ...extra,
});
const stateOf = (objects: Layer[], extra: Partial<DesignDoc> = {}): DesignState =>
  newDesignState({ ...newDocument(), objects, ...extra });
const codes = (r: DesignResult) => r.refusals.map((x) => x.code);

describe("field rules", () => {
  it("merges text styles, keeping the old value where the new one makes no sense", () => {
    const s = mergeTextStyle(defaultTextStyle, {
      fontFamily: "",
      fontSizeMm: 0,
      weight: 1200,
      lineHeight: -1,
      colorHex: "red",
    });
    expect(s).toMatchObject({ fontFamily: "Helvetica", fontSizeMm: 0.1, weight: 900, lineHeight: 0.1 });
    expect(s.colorHex).toBe("#000000");
    expect(mergeTextStyle(defaultTextStyle, { colorHex: "#ABCDEF" }).colorHex).toBe("#abcdef");
  });

  it("merges placements: non-finite and non-positive sizes keep the old, rotation comes into 0..360", () => {
    const p = mergePlacement(box(1, 2, 3, 4), { xMm: NaN, widthMm: -5, heightMm: 8, rotationDeg: -90 });
    expect(p).toEqual({ ...box(1, 2, 3, 8), rotationDeg: 270 });
  });

  it.each([
    ["", "Text"],
    ["  Hello  \nworld", "Hello"],
    ["abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvw…"],
    ["abcdefghijklmnopqrstuvwx", "abcdefghijklmnopqrstuvwx"],
  ])("names a text layer %j as %j", (text, name) => expect(textLayerName(text)).toBe(name));

  it("makes ids one past the largest, suffixing a wanted id that is taken", () => {
    expect(freshId("obj", new Set(["obj-2", "obj-9", "group-40"]))).toBe("obj-10");
    expect(freeId("obj-3", new Set(["obj-3", "obj-3-2"]))).toBe("obj-3-3");
    expect(freshId("group", new Set())).toBe("group-1");
  });

  it.each([
    [{ pathData: "" }, "it has no outline (the path data is empty)"],
    [{ pathData: "M".padEnd(2_097_153, " ") }, "its outline is 2097153 characters, past the 2097152 limit"],
    [{ sourceWidthMm: 0 }, "its source width is not a positive number of millimetres"],
    [{ sourceHeightMm: NaN }, "its source height is not a positive number of millimetres"],
    [{ fillHex: "blue" }, 'its fill colour "blue" is not a colour'],
    [{ fillRule: "odd" }, 'its fill rule "odd" is not nonzero or evenodd'],
    [{ stroke: { widthMm: 1 } }, "its stroke is malformed"],
    [{ stroke: { colorHex: "x", widthMm: 1 } }, 'its stroke colour "x" is not a colour'],
    [
      { stroke: { colorHex: "#000000", widthMm: 0 } },
      "its stroke width is not a positive number of millimetres",
    ],
    [{ operation: "weld" }, 'its operation "weld" is not one this app knows'],
    [{ pathData: "M 1 1" }, "its outline has no drawable segments"],
    [{}, null],
  ])("checks a path %#", (patch, problem) => {
    const path = {
      pathData: "M0 0 L10 10",
      sourceWidthMm: 10,
      sourceHeightMm: 10,
      fillHex: null,
      fillRule: "nonzero",
      stroke: null,
      ...patch,
    };
    expect(pathProblem(path as Parameters<typeof pathProblem>[0])).toBe(problem);
  });
});

describe("groups", () => {
  it("repairs duplicates, dangling parents and cycles, first in list order made top-level", () => {
    const repaired = repairGroups([
      group("a", "b"),
      group("b", "a"),
      group("a", null),
      group("c", "gone"),
      group("d", "d"),
    ]);
    expect(repaired.map((g) => [g.id, g.parentId])).toEqual([
      ["a", null],
      ["b", "a"],
      ["c", null],
      ["d", null],
    ]);
    const fine = [group("x"), group("y", "x")];
    expect(repairGroups(fine)).toBe(fine);
  });

  it("gives a layer its groups' hiding, locking and opacity, and its mask's factor", () => {
    const groups = [
      group("outer", null, { opacity: 0.5, locked: true }),
      group("inner", "outer", { opacity: 0.5 }),
    ];
    const layer = image("a", {
      groupId: "inner",
      opacity: 0.8,
      mask: { enabled: true, inverted: true, density: 0.25 },
    });
    expect(effectiveState(layer, groups)).toEqual({
      visible: true,
      locked: true,
      opacity: 0.2,
      maskFactor: 0.75,
    });
    expect(
      effectiveState(image("b", { groupId: "outer" }), [group("outer", null, { visible: false })]).visible,
    ).toBe(false);
  });

  it("shows the tree front-most first, a group at its front-most member, a looping group at the top", () => {
    const doc: DesignDoc = {
      ...newDocument(),
      objects: [image("a", { groupId: "g" }), image("b"), image("c", { groupId: "g" })],
      groups: [group("g", "h"), group("h", "g")],
    };
    const tree = layerTree(doc);
    expect(tree.map((n) => (n.kind === "group" ? n.group.id : n.layer.id))).toEqual(["g", "b"]);
    const g = tree[0]!;
    expect(
      g.kind === "group" && g.children.map((n) => (n.kind === "group" ? n.group.id : n.layer.id)),
    ).toEqual(["c", "a", "h"]);
  });
});

describe("refusals", () => {
  const locked = stateOf([image("a", { locked: true })], { selectedIds: ["a"] });
  const inLockedGroup = stateOf([image("a", { groupId: "g" })], {
    selectedIds: ["a"],
    groups: [group("g", null, { locked: true })],
  });
  it.each([
    [
      "move",
      (s: DesignState) => moveLayer(s, area, "a", 5, 5),
      "“A” is locked and did not move. Unlock it to reposition it.",
    ],
    [
      "handle",
      (s: DesignState) => resizeLayerByHandle(s, area, "a", "se", { x: 50, y: 50 }),
      "“A” is locked and was not resized. Unlock it to change its size.",
    ],
    [
      "fields",
      (s: DesignState) => resizeFromFields(s, area, "a", 50, 50),
      "“A” is locked and was not resized. Unlock it to change its size.",
    ],
    [
      "rotate",
      (s: DesignState) => rotateLayer(s, "a", 45),
      "“A” is locked and was not rotated. Unlock it to turn it.",
    ],
    [
      "mirror",
      (s: DesignState) => mirrorLayer(s, "a", true),
      "“A” is locked and was not mirrored. Unlock it first.",
    ],
    [
      "fit",
      (s: DesignState) => fitLayer(s, area, "a", "contain"),
      "“A” is locked and was not resized. Unlock it to fit it.",
    ],
    ["delete", (s: DesignState) => deleteSelection(s), "“A” is locked and was not deleted. Unlock it first."],
    ["align", (s: DesignState) => alignSelection(s, area, "left"), "“A” is locked and was not aligned."],
  ])("refuses to %s a locked layer, and one in a locked group", (_op, run, message) => {
    for (const s of [locked, inLockedGroup]) {
      const r = run(s);
      expect(r.changed).toBe(false);
      expect(r.state).toBe(s);
      expect(r.refusals).toEqual([{ code: "LAYER_LOCKED", layerId: "a", message }]);
    }
  });

  it("deletes the unlocked part of a selection and refuses each locked layer", () => {
    const s = stateOf([image("a", { locked: true }), image("b"), image("c", { locked: true })], {
      selectedIds: ["a", "b", "c"],
    });
    const r = deleteSelection(s);
    expect(r.state.doc.objects.map((o) => o.id)).toEqual(["a", "c"]);
    expect(codes(r)).toEqual(["LAYER_LOCKED", "LAYER_LOCKED"]);
    expect(r.state.doc.selectedIds).toEqual(["a", "c"]);
  });

  it.each([
    ["add text", (s: DesignState) => addText(s, null)],
    ["add image", (s: DesignState) => addImage(s, { widthMm: 0, heightMm: 10 }, art(100, 100, 300))],
    ["template", (s: DesignState) => applyTemplate(s, null, "stacked-pair")],
    ["move", (s: DesignState) => moveLayer(s, { widthMm: NaN, heightMm: 10 }, "a", 1, 1)],
    ["fit design", (s: DesignState) => fitDesign(s, null)],
    ["align", (s: DesignState) => alignSelection(s, null, "left")],
  ])("refuses to %s without a printable area", (_op, run) => {
    const r = run(stateOf([image("a")], { selectedIds: ["a"] }));
    expect(codes(r)).toEqual(["NO_PRINTABLE_AREA"]);
    expect(r.refusals[0]!.message).toBe(
      "No platen with a printable area is active, so nothing can be placed in millimetres. Choose a platen first.",
    );
  });

  it.each([
    ["delete", deleteSelection, "Select a layer to delete it."],
    ["duplicate", (s: DesignState) => duplicateSelection(s), "Select a layer to duplicate it."],
    ["update", (s: DesignState) => updateSelection(s, { opacity: 0.5 }), "Select at least one layer first."],
    ["align", (s: DesignState) => alignSelection(s, area, "top"), "Select a layer to align it."],
    ["group", (s: DesignState) => groupSelection(s), "Select the layers to group first."],
  ])("refuses to %s with nothing selected", (_op, run, message) => {
    const r = run(stateOf([image("a")]));
    expect(r.refusals).toEqual([{ code: "NOTHING_SELECTED", layerId: null, message }]);
  });

  it("names missing layers and groups, and refuses numbers that are not numbers", () => {
    const s = stateOf([image("a")]);
    expect(moveLayer(s, area, "zz", 1, 1).refusals[0]).toEqual({
      code: "LAYER_UNKNOWN",
      layerId: "zz",
      message: "That layer is no longer in the design.",
    });
    expect(assignOperation(s, ["y", "z"], "draw").refusals[0]!.message).toBe(
      "Those layers are no longer in the design.",
    );
    expect(ungroup(s, "g").refusals[0]!.code).toBe("GROUP_UNKNOWN");
    expect(moveLayer(s, area, "a", NaN, 1).refusals[0]!.message).toBe(
      "That is not a position in millimetres, so “A” was left where it is.",
    );
    expect(resizeFromFields(s, area, "a", Infinity, 1).refusals[0]!.message).toBe(
      "That is not a size in millimetres, so “A” was left at its size.",
    );
    expect(rotateLayer(s, "a", NaN).refusals[0]!.message).toBe(
      "That is not an angle, so “A” was left as it is.",
    );
    expect(resizeLayerByHandle(s, area, "a", "e", { x: NaN, y: 0 }).refusals[0]!.message).toBe(
      "That is not a position in millimetres, so “A” was left at its size.",
    );
    expect(renameLayer(s, "a", "  ").refusals[0]!.message).toBe(
      "A layer needs a name — it was left as it was.",
    );
    const grouped = stateOf([image("a", { groupId: "g" })], { groups: [group("g")] });
    expect(renameGroup(grouped, "g", "").refusals[0]!.message).toBe(
      "A group needs a name — it was left as it was.",
    );
  });
});

const art = (widthPx: number, heightPx: number, dpi: number, fileName = "photo.png") => ({
  id: "art-1",
  fileName,
  widthPx,
  heightPx,
  dpiX: dpi,
  dpiY: dpi,
});

describe("adding", () => {
  it("shrinks a 10,000 px square at 300 dpi to 300 × 300 mm, centred on a 300 × 400 area", () => {
    const r = addImage(newDesignState(), area, art(10_000, 10_000, 300));
    expect(r.state.doc.objects[0]!.placement).toEqual(box(0, 50, 300, 300));
    expect(r.state.doc.objects[0]!.name).toBe("photo.png");
    expect(r.state.doc.selectedIds).toEqual(["obj-1"]);
  });

  it("places a tiny image at its true size with a note, and refuses one without a size", () => {
    const r = addImage(newDesignState(), area, art(10, 100, 300), " ");
    expect(r.changed).toBe(true);
    expect(r.refusals).toEqual([
      {
        code: "MIN_SIZE",
        layerId: "obj-1",
        message:
          "“Image” was placed at its true size, 0.85 × 8.47 mm — thinner than the 2 mm the drag handles are comfortable with. Its shape was NOT padded out to the minimum; use the size fields in the inspector to resize it.",
      },
    ]);
    const none = addImage(newDesignState(), area, art(100, 100, 0));
    expect(none.refusals[0]!.message).toBe(
      "“photo.png” has no usable physical size, so it cannot be placed in millimetres.",
    );
  });

  it("adds text 60 % of the area wide, as tall as its lines, centred", () => {
    const r = addText(newDesignState(), area, { style: { fontSizeMm: 20 } });
    const t = r.state.doc.objects[0] as TextLayer;
    expect(t.text).toBe("Your text");
    expect(t.placement).toEqual(box(60, 188, 180, 24));
  });

  it("adds valid paths with their groups and refuses the invalid ones by name", () => {
    const base = stateOf([image("a")], { groups: [group("g1")] });
    const path = {
      pathData: "M0 0 L5 5",
      sourceWidthMm: 5,
      sourceHeightMm: 5,
      fillHex: "#ABC",
      fillRule: "nonzero" as const,
      stroke: null,
    };
    const r = addPaths(
      base,
      area,
      [
        { ...path, name: "Star", groupId: "g1" },
        { ...path, pathData: "" },
      ],
      [{ id: "g1", name: " ", parentId: null }],
    );
    expect(r.ids).toEqual(["obj-1"]);
    expect(r.groupIds).toEqual({ g1: "g1-2" });
    expect(r.state.doc.groups!.map((g) => [g.id, g.name])).toEqual([
      ["g1", "g1"],
      ["g1-2", "Group"],
    ]);
    expect(r.state.doc.objects[1]).toMatchObject({ name: "Star", groupId: "g1-2", fillHex: "#aabbcc" });
    expect(r.refusals.map((x) => x.message)).toEqual([
      "“A path” was not added: it has no outline (the path data is empty).",
    ]);
    expect(addPaths(base, area, []).refusals[0]!.message).toBe("There were no paths to add.");
    expect(addPaths(base, area, [{ ...path, pathData: "" }]).refusals.map((x) => x.code)).toEqual([
      "PATH_INVALID",
      "NOTHING_TO_ADD",
    ]);
  });
});

describe("arranging", () => {
  it("duplicates a layer inside its group, in front of the group's layers, 4 mm down and right", () => {
    const s = stateOf(
      [image("a", { groupId: "g", locked: false }), image("b", { groupId: "g" }), image("c")],
      {
        selectedIds: ["a"],
        groups: [group("g")],
      },
    );
    const r = duplicateSelection(s, area);
    expect(r.state.doc.objects.map((o) => o.id)).toEqual(["a", "b", "obj-1", "c"]);
    expect(r.state.doc.objects[2]).toMatchObject({ name: "A copy", groupId: "g", placement: box(14, 14) });
    expect(r.state.doc.selectedIds).toEqual(["obj-1"]);
  });

  it("groups under the lowest common ancestor, taking wholly selected groups in, as one block at the front-most selection", () => {
    const s = stateOf(
      [
        image("a", { groupId: "inner" }),
        image("x"),
        image("b", { groupId: "inner" }),
        image("c", { groupId: "outer" }),
        image("y", { groupId: "outer" }),
      ],
      { selectedIds: ["a", "b", "c"], groups: [group("outer"), group("inner", "outer")] },
    );
    const r = groupSelection(s, "  Logo ");
    const doc = r.state.doc;
    expect(doc.objects.map((o) => o.id)).toEqual(["x", "a", "b", "c", "y"]);
    // y keeps "outer" from being wholly selected: the new group sits inside it.
    const made = doc.groups!.find((g) => g.name === "Logo")!;
    expect(made).toMatchObject({ id: "group-1", parentId: "outer" });
    expect(doc.groups!.find((g) => g.id === "inner")!.parentId).toBe("group-1");
    expect(doc.objects.find((o) => o.id === "c")!.groupId).toBe("group-1");
    expect(doc.objects.find((o) => o.id === "a")!.groupId).toBe("inner");
  });

  it("ungroups into the parent and drops the group list with its last group", () => {
    const s = stateOf([image("a", { groupId: "g" })], { groups: [group("g")] });
    const r = ungroup(s, "g");
    expect(r.state.doc.objects[0]!.groupId).toBeUndefined();
    expect("groups" in r.state.doc).toBe(false);
  });

  it("reorders among the layers of the same group only", () => {
    const s = stateOf(
      [image("a", { groupId: "g" }), image("x"), image("b", { groupId: "g" }), image("c", { groupId: "g" })],
      { groups: [group("g")] },
    );
    expect(reorderLayer(s, "a", "front").state.doc.objects.map((o) => o.id)).toEqual(["b", "x", "c", "a"]);
    expect(reorderLayer(s, "c", "backward").state.doc.objects.map((o) => o.id)).toEqual(["a", "x", "c", "b"]);
    expect([isFrontMost(s.doc, "c"), isBackMost(s.doc, "a"), isFrontMost(s.doc, "x")]).toEqual([
      true,
      true,
      true,
    ]);
  });

  it("snaps a move on its turned bounds and says so, unless told not to", () => {
    const s = stateOf([image("a")]);
    const r = moveLayer(s, area, "a", 1.5, 200);
    expect(r.state.doc.objects[0]!.placement.xMm).toBe(0);
    expect(r.snappedTo).toEqual([{ axis: "x", mm: 0 }]);
    expect(r.snapMoved).toBe(true);
    const free = moveLayer(s, area, "a", 1.5, 200, { snap: false });
    expect([free.state.doc.objects[0]!.placement.xMm, free.snapMoved, free.snappedTo]).toEqual([
      1.5,
      false,
      [],
    ]);
  });

  it("notes a handle resize that ends at the 2 mm minimum and a typed size under it", () => {
    const s = stateOf([image("a")]);
    const r = resizeLayerByHandle(s, area, "a", "e", { x: 0, y: 15 });
    expect(r.state.doc.objects[0]!.placement.widthMm).toBe(2);
    expect(r.refusals[0]!.message).toBe(
      "“A” is at the 2 mm minimum. It will not go smaller — scale the artwork instead of the box if you need less than that.",
    );
    expect(resizeFromFields(s, area, "a", 1.5, 20).refusals[0]!.message).toBe(
      "“A” is now 1.5 × 20 mm — below the 2 mm the drag handles work at, so resize it from these fields.",
    );
    const zero = resizeFromFields(s, area, "a", 0, 20);
    expect([zero.changed, zero.refusals[0]!.message]).toEqual([
      false,
      "0 × 20 mm is not a size at all, so “A” was left as it is.",
    ]);
  });

  it("fits a layer inside or over the area, centred", () => {
    const s = stateOf([image("a", { placement: box(0, 0, 100, 50) })]);
    expect(fitLayer(s, area, "a", "contain").state.doc.objects[0]!.placement).toEqual(box(0, 125, 300, 150));
    const cover = fitLayer(s, area, "a", "cover");
    expect(cover.state.doc.objects[0]!.placement).toEqual(box(-250, 0, 800, 400));
    expect(cover.outside[0]!.message).toBe(
      "“A” reaches 250 mm past the left edge and 250 mm past the right edge of the printable area. That much will not print.",
    );
  });

  it("fits a design: shrinks it about its bounds, leaves a centred one alone, refuses with locked layers", () => {
    const big = stateOf([
      image("a", { placement: box(-100, 0, 300, 100) }),
      image("b", { placement: box(200, 300, 200, 100) }),
    ]);
    const r = fitDesign(big, area);
    expect(r.state.doc.objects.map((o) => o.placement)).toEqual([
      box(0, 80, 180, 60),
      box(180, 260, 120, 60),
    ]);
    const centred = stateOf([image("a", { placement: box(100.1, 150.3, 99.8, 99.4) })]);
    expect(fitDesign(centred, area).changed).toBe(false);
    const one = fitDesign(stateOf([image("a", { locked: true }), image("b")]), area);
    expect(one.refusals[0]!.message).toBe(
      "“A” is locked. Fitting the design moves every layer together, so a locked one would be left behind and the composition broken — unlock it first.",
    );
    const two = fitDesign(stateOf([image("a", { locked: true }), image("b", { locked: true })]), area);
    expect(two.refusals[0]!.message).toBe(
      "“A”, “B” are locked. Fitting the design moves every layer together, so locked ones would be left behind and the composition broken — unlock them first.",
    );
    expect(fitDesign(stateOf([]), area).refusals[0]!.message).toBe("There are no layers to fit.");
  });

  it("aligns by turned bounds", () => {
    const s = stateOf([image("a", { placement: { ...box(50, 50, 20, 10), rotationDeg: 90 } })], {
      selectedIds: ["a"],
    });
    expect(alignSelection(s, area, "left").state.doc.objects[0]!.placement.xMm).toBe(-5);
    expect(alignSelection(s, area, "bottom").state.doc.objects[0]!.placement.yMm).toBe(385);
  });
});

describe("changing layers", () => {
  it("keeps a locked layer's placement, removes optional fields given null", () => {
    const s = stateOf([
      image("a", {
        locked: true,
        productionRole: "guide",
        mask: { enabled: true, inverted: false, density: 1 },
      }),
    ]);
    const r = updateLayer(s, "a", { placement: { xMm: 99 }, productionRole: null, mask: null, opacity: 0.5 });
    const a = r.state.doc.objects[0]!;
    expect([a.placement.xMm, a.opacity, "productionRole" in a, "mask" in a]).toEqual([10, 0.5, false, false]);
  });

  it("lets an image take only print, refusing other operations by their label", () => {
    const s = stateOf([
      image("a"),
      { ...image("t"), kind: "text", text: "x", style: defaultTextStyle } as TextLayer,
    ]);
    const r = assignOperation(s, ["a", "t"], "engrave");
    expect(r.state.doc.objects.map((o) => o.operation)).toEqual([undefined, "engrave"]);
    expect(r.refusals[0]!.message).toBe(
      "“A” is an image, so it can only be printed — Engrave was not assigned to it.",
    );
    expect(assignOperation(s, ["a"], "weld").refusals[0]!.message).toBe(
      "“weld” is not an operation this app knows.",
    );
    expect(assignOperation(r.state, ["t"], null).state.doc.objects[1]!.operation).toBeUndefined();
  });

  it("selects without history, dropping unknown and repeated ids", () => {
    const s = stateOf([image("a", { groupId: "g" }), image("b", { groupId: "h" })], {
      groups: [group("g"), group("h", "g")],
    });
    const r = select(s, ["b", "zz", "b", "a"]);
    expect(r.state.doc.selectedIds).toEqual(["b", "a"]);
    expect(r.state.past).toHaveLength(0);
    expect(selectGroupMembers(s, "g").state.doc.selectedIds).toEqual(["a", "b"]);
  });

  it("finds the front-most visible layer under a point, turned boxes included", () => {
    const s = stateOf([
      image("a", { placement: box(0, 0, 100, 100) }),
      image("b", { placement: { ...box(0, 0, 100, 10), rotationDeg: 90 } }),
      image("c", { visible: false, placement: box(0, 0, 100, 100) }),
    ]);
    expect(layerAt(s.doc, { x: 50, y: 50 })!.id).toBe("b");
    expect(layerAt(s.doc, { x: 10, y: 10 })!.id).toBe("a");
    expect(layerAt(s.doc, { x: 500, y: 10 })).toBeNull();
  });

  it("reports overhangs rounded to 0.01 mm, under 0.001 mm as none", () => {
    const s = stateOf([image("a", { placement: box(-0.0005, -1.234, 10, 10) })]);
    expect(overhangReports(s.doc, area).map((o) => o.message)).toEqual([
      "“A” reaches 1.23 mm past the top edge of the printable area. That much will not print.",
    ]);
  });
});

describe("the print's artwork", () => {
  const placement = { xMm: 20, yMm: 30, widthMm: 100, heightMm: 50, rotationDeg: 15 };
  it("starts a design in the garment colour and puts the artwork where it was printed, in one step", () => {
    const r = placePrintArtwork(null, area, art(2000, 1000, 300), placement, "#112233");
    expect(r.failure).toBeNull();
    expect(r.note).toBe(
      "“photo.png” is in the design where it was on the print. Choose another image in the artwork list and Place artwork, arrange them, then Use this design to print them together.",
    );
    expect(r.state.doc.garment.colorHex).toBe("#112233");
    expect(r.state.doc.objects[0]!.placement).toEqual({ ...placement, mirrored: false });
    expect(r.state.past).toHaveLength(1);
    const again = placePrintArtwork(r.state, area, art(2000, 1000, 300), placement);
    expect([again.changed, again.note]).toEqual([
      false,
      "“photo.png” is already in the design. Place more artwork, then Use this design.",
    ]);
  });

  it("fails with the first refusal's message, or a full stop", () => {
    expect(placePrintArtwork(null, null, art(10, 10, 300), placement).failure).toBe(
      "“photo.png” could not be added to the design: No platen with a printable area is active, so nothing can be placed in millimetres. Choose a platen first.",
    );
    const bad = placePrintArtwork(null, area, art(10, 10, 300), { ...placement, widthMm: -1 });
    expect(bad.failure).toBe(
      "“photo.png” could not be added to the design: -1 × 50 mm is not a size at all, so “photo.png” was left as it is.",
    );
  });
});

describe("layout templates", () => {
  it.each(layoutTemplates.map((t) => [t.id]))("lays %s out on a 90 × 90 mm area", (id) => {
    const r = applyTemplate(newDesignState(), { widthMm: 90, heightMm: 90 }, id);
    const t = layoutTemplates.find((x) => x.id === id)!;
    expect(r.state.doc.objects).toHaveLength(t.slots.length);
    expect(r.state.doc.selectedIds).toHaveLength(t.slots.length);
    expect(r.state.past).toHaveLength(1);
  });

  it("names placeholders and text slots, and sizes unsized text to the slot", () => {
    const r = applyTemplate(newDesignState(), { widthMm: 90, heightMm: 90 }, "quote-block");
    const texts = r.state.doc.objects as TextLayer[];
    expect(texts.map((t) => t.name)).toEqual(["EST. 2026", "MADE IN THE SHOP", "— attribution"]);
    expect(texts[1]!.text).toBe("MADE\nIN THE\nSHOP");
    expect(texts[1]!.style.fontSizeMm).toBeCloseTo(((0.26 * 90) / (3 * 1.2)) * 0.72, 9);
    expect(texts[2]!.style.italic).toBe(true);
    const three = applyTemplate(newDesignState(), { widthMm: 90, heightMm: 90 }, "three-panel-grid");
    expect(three.state.doc.objects.map((o) => o.name)).toEqual(["Image 1", "Image 2", "Image 3"]);
    expect((three.state.doc.objects[0] as ImageLayer).artworkId).toBe("");
  });

  it("refuses without an area and with an unknown template", () => {
    expect(applyTemplate(newDesignState(), null, "stacked-pair").refusals[0]!.code).toBe("NO_PRINTABLE_AREA");
    expect(applyTemplate(newDesignState(), area, "nope").refusals[0]!.message).toBe(
      "“nope” produced no layers on this platen, so nothing was added.",
    );
  });

  it("draws previews on a 100 × 140 card, text lines as bars sized by their length", () => {
    const marks = templatePreview(layoutTemplates.find((t) => t.id === "quote-block")!);
    const made = marks[1]!;
    expect(made.width).toBeCloseTo(0.84 * 100 * (0.3 + 0.62 * (4 / 6)), 9);
    expect(made.height).toBeCloseTo(((0.26 * 140) / 3) * 0.6, 9);
    expect(templatePreview(layoutTemplates.find((t) => t.id === "full-front-poster")!)).toEqual([
      { kind: "image", x: 0, y: 0, width: 100, height: 140 },
    ]);
  });
});

describe("the layer context menu", () => {
  it("lists its entries in groups and disables what a lock forbids", () => {
    const text = { ...image("t"), kind: "text", text: "x", style: defaultTextStyle } as TextLayer;
    const entries = layerMenuEntries(text, { locked: true, fileMissing: false, areaNoun: "printable area" });
    const labels = entries.map((e) => ("separator" in e ? "—" : e.label));
    expect(labels).toEqual([
      "Edit text",
      "—",
      "Duplicate",
      "Bring to front",
      "Bring forward",
      "Send backward",
      "Send to back",
      "—",
      "Centre horizontally",
      "Centre vertically",
      "Fit inside the printable area",
      "—",
      "Locked",
      "Hide",
      "—",
      "Delete layer",
    ]);
    const disabled = entries.filter((e) => !("separator" in e) && e.disabledReason === lockedLayerReason);
    expect(disabled.map((e) => e.id)).toEqual(["edit-text", "hcenter", "vcenter", "fit", "delete"]);
    const img = layerMenuEntries(image("a"), { locked: false, fileMissing: true, areaNoun: "working area" });
    expect(img[0]).toMatchObject({
      label: "Remove background…",
      disabledReason: "Its file is missing from the library. Relink it first.",
    });
  });
});
