import { describe, expect, it } from "vitest";
import type { DesignDoc, DesignState, Group, PathLayer } from "./document";
import { newDesignState, newDocument } from "./document";
import {
  commonGroup,
  historyEntries,
  historyLabel,
  nextGroupName,
  rowsInView,
  treeFirstRows,
  treeOverscan,
  treeRowHeightPx,
  treeRows,
} from "./panels";
import { undo } from "./history";
import { addText, updateLayer } from "./operations";

const layer = (id: string, patch: Partial<PathLayer> = {}): PathLayer => ({
  id,
  name: id,
  kind: "path",
  visible: true,
  locked: false,
  opacity: 1,
  placement: { xMm: 0, yMm: 0, widthMm: 10, heightMm: 10, rotationDeg: 0, mirrored: false },
  pathData: "M0 0 L10 0 L10 10 Z",
  sourceWidthMm: 10,
  sourceHeightMm: 10,
  fillHex: "#000000",
  fillRule: "nonzero",
  stroke: null,
  ...patch,
});
const group = (id: string, parentId: string | null = null, patch: Partial<Group> = {}): Group => ({
  id,
  name: id,
  parentId,
  visible: true,
  locked: false,
  opacity: 1,
  ...patch,
});
const doc = (objects: PathLayer[], groups?: Group[], selectedIds: string[] = []): DesignDoc => ({
  ...newDocument(),
  objects,
  selectedIds,
  ...(groups && { groups }),
});

describe("the layer tree's rows", () => {
  const d = doc(
    [layer("a"), layer("b", { groupId: "g" }), layer("c", { groupId: "h" }), layer("d")],
    [group("g"), group("h", "g")],
    ["b"],
  );
  it("lists front-most first with each row's depth and place among its level, and a group's partial selection", () => {
    expect(
      treeRows(d).map((r) => [r.kind === "group" ? r.group.id : r.layer.id, r.depth, r.position, r.siblings]),
    ).toEqual([
      ["d", 0, 1, 3],
      ["g", 0, 2, 3],
      ["h", 1, 1, 2],
      ["c", 2, 1, 1],
      ["b", 1, 2, 2],
      ["a", 0, 3, 3],
    ]);
    const g = treeRows(d)[1]!;
    expect(g).toMatchObject({ kind: "group", members: 2, selection: "some" });
    const all = treeRows({ ...d, selectedIds: ["b", "c"] })[1]!;
    expect(all).toMatchObject({ selection: "all" });
  });

  it("hides a collapsed group's members", () => {
    const collapsed = { ...d, groups: [group("g", null, { collapsed: true }), group("h", "g")] };
    expect(treeRows(collapsed).map((r) => (r.kind === "group" ? r.group.id : r.layer.id))).toEqual([
      "d",
      "g",
      "a",
    ]);
  });

  it.each([
    [["b"], "g"],
    [["c"], "h"],
    [["b", "c"], null],
    [["a"], null],
    [[], null],
  ])("Ungroup for a selection of %j applies to %s", (selected, expected) => {
    expect(commonGroup({ ...d, selectedIds: selected })).toBe(expected);
  });

  it("names a new group after the count, skipping names in use", () => {
    expect(nextGroupName(doc([]))).toBe("Group 1");
    expect(nextGroupName(doc([], [group("x", null, { name: "Group 2" })]))).toBe("Group 3");
  });
});

describe("the rows the layer tree draws", () => {
  const h = treeRowHeightPx;
  const o = treeOverscan;
  it.each<[string, [number, number, number, number | null], { first: number; last: number }]>([
    ["the top of a long list", [500, 0, 10 * h, null], { first: 0, last: 10 + o }],
    ["the middle", [500, 100 * h, 10 * h, null], { first: 100 - o, last: 110 + o }],
    ["part-way into a row", [500, 100 * h + 5, 10 * h, null], { first: 100 - o, last: 111 + o }],
    ["the bottom", [500, 490 * h, 10 * h, null], { first: 490 - o, last: 500 }],
    ["scrolled past the end", [500, 1e6, 10 * h, null], { first: 500, last: 500 }],
    ["a short list", [3, 0, 10 * h, null], { first: 0, last: 3 }],
    ["no rows", [0, 0, 10 * h, null], { first: 0, last: 0 }],
    ["before the height is known", [500, 0, 0, null], { first: 0, last: treeFirstRows }],
    ["a negative or broken scroll", [500, NaN, 10 * h, null], { first: 0, last: 10 + o }],
    ["a row being renamed above the view", [500, 100 * h, 10 * h, 3], { first: 3, last: 110 + o }],
    ["a row being renamed below the view", [500, 0, 10 * h, 300], { first: 0, last: 301 }],
  ])("%s", (_case, [count, top, height, keep], rows) =>
    expect(rowsInView(count, top, height, keep)).toEqual(rows),
  );
});

describe("the history's labels", () => {
  const a = layer("a");
  const base = doc([a, layer("b")]);
  it.each<[string, DesignDoc, string]>([
    ["one added", doc([a, layer("b"), layer("c")]), "Added c"],
    ["two added", doc([a, layer("b"), layer("c"), layer("d")]), "Added 2 layers"],
    ["one removed", doc([a]), "Removed b"],
    ["two removed", doc([]), "Removed 2 layers"],
    ["grouped", doc([a, layer("b", { groupId: "g" })], [group("g")]), "Grouped layers"],
    [
      "several adjusted",
      doc([
        layer("a", { adjustments: { brightness: 1, contrast: 1, saturation: 0 } }),
        layer("b", { adjustments: { brightness: 1, contrast: 1, saturation: 0 } }),
      ]),
      "Adjusted 2 layers",
    ],
    ["several edited", doc([layer("a", { locked: true }), layer("b", { opacity: 0.5 })]), "Edited 2 layers"],
    [
      "a mask",
      doc([layer("a", { mask: { enabled: true, inverted: false, density: 1 } }), layer("b")]),
      "Changed mask on a",
    ],
    ["moved", doc([layer("a", { placement: { ...a.placement, xMm: 3 } }), layer("b")]), "Transformed a"],
    ["renamed", doc([layer("a", { name: "Logo" }), layer("b")]), "Renamed a"],
    ["hidden", doc([layer("a", { visible: false }), layer("b")]), "Hid a"],
    ["locked", doc([layer("a", { locked: true }), layer("b")]), "Locked a"],
    ["a blend mode", doc([layer("a", { blendMode: "multiply" }), layer("b")]), "Changed appearance of a"],
    ["a role", doc([layer("a", { productionRole: "guide" }), layer("b")]), "Changed production role of a"],
    ["its fill", doc([layer("a", { fillHex: "#ff0000" }), layer("b")]), "Edited a"],
    [
      "the garment",
      { ...base, garment: { ...base.garment, colorHex: "#000000" } },
      "Changed garment preview",
    ],
    ["the selection", { ...base, selectedIds: ["a"] }, "Edited design"],
  ])("%s", (_, after, label) => {
    expect(historyLabel(base, after)).toBe(label);
  });

  it("reads a shown layer and a group's settings", () => {
    const hidden = doc([layer("a", { visible: false })], [group("g")]);
    expect(historyLabel(hidden, doc([layer("a")], [group("g")]))).toBe("Showed a");
    expect(
      historyLabel(hidden, doc([layer("a", { visible: false })], [group("g", null, { locked: true })])),
    ).toBe("Changed group settings");
  });
});

describe("the history list", () => {
  function withSteps(undoSteps: number, redoSteps: number): DesignState {
    let s = newDesignState();
    for (let i = 0; i < undoSteps + redoSteps; i++)
      s = addText(s, { widthMm: 100, heightMm: 100 }, { text: `T${i}` }).state;
    const back = undo(s, redoSteps);
    return back.ok ? back.state : s;
  }

  it("shows the 12 most recent of 20 undo steps and no redo step", () => {
    const e = historyEntries(withSteps(20, 3));
    expect(e).toHaveLength(12);
    expect(e.every((x) => x.kind === "undo")).toBe(true);
    expect(e[0]).toEqual({ kind: "undo", steps: 1, label: "Added T19" });
    expect(e[11]).toEqual({ kind: "undo", steps: 12, label: "Added T8" });
  });

  it("shows 3 redo steps furthest first, then 5 undo steps most recent first", () => {
    const e = historyEntries(withSteps(5, 3));
    expect(e.map((x) => [x.kind, x.steps, x.label])).toEqual([
      ["redo", 3, "Added T7"],
      ["redo", 2, "Added T6"],
      ["redo", 1, "Added T5"],
      ["undo", 1, "Added T4"],
      ["undo", 2, "Added T3"],
      ["undo", 3, "Added T2"],
      ["undo", 4, "Added T1"],
      ["undo", 5, "Added T0"],
    ]);
  });

  it("labels an edit of a layer by what changed", () => {
    const s = addText(newDesignState(), { widthMm: 100, heightMm: 100 }, { text: "Hi" }).state;
    const id = s.doc.objects[0]!.id;
    const locked = updateLayer(s, id, { locked: true }).state;
    expect(historyEntries(locked)[0]!.label).toBe("Locked Hi");
  });
});
