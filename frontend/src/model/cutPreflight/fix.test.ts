import { describe, expect, it } from "vitest";
import type { DesignDoc, PathLayer } from "../design/document";
import { newDesignState } from "../design/document";
import { undo } from "../design/history";
import { removeDuplicateCutLines } from "./fix";

const square = (x: number, y: number) => `M${x} ${y} H${x + 20} V${y + 20} H${x} Z`;
const path = (id: string, d: string, over: Partial<PathLayer> = {}): PathLayer => ({
  kind: "path",
  id,
  name: id,
  visible: true,
  locked: false,
  opacity: 1,
  placement: { xMm: 0, yMm: 0, widthMm: 300, heightMm: 300, rotationDeg: 0, mirrored: false },
  pathData: d,
  sourceWidthMm: 300,
  sourceHeightMm: 300,
  fillHex: null,
  fillRule: "nonzero",
  stroke: null,
  ...over,
});
const doc = (objects: PathLayer[], over: Partial<DesignDoc> = {}): DesignDoc => ({
  objects,
  selectedIds: objects.map((o) => o.id),
  garment: { style: "tee", colorHex: "#ffffff", visible: true },
  ...over,
});

describe("removing duplicate cut lines", () => {
  it.each<[string, DesignDoc, string[], string]>([
    [
      "keeps the first of each set and deletes the rest",
      doc([
        path("a", square(10, 10)),
        path("b", "M30 30 V10 H10 V30 Z"),
        path("c", square(10.004, 10.004)),
        path("other", square(50, 50)),
        path("d1", square(90, 90), { operation: "draw" }),
        path("d2", square(90, 90), { operation: "draw" }),
        // The same line drawn and cut is not a duplicate.
        path("cut", square(90, 90)),
      ]),
      ["a", "other", "d1", "cut"],
      "Removed 3 duplicate cut lines; the first copy of each was kept. Undo brings them back.",
    ],
    [
      "keeps a locked copy",
      doc([
        path("a", square(10, 10)),
        path("b", square(10, 10), { locked: true }),
        path("c", square(10, 10)),
      ]),
      ["a", "b"],
      "Removed 1 duplicate cut line; the first copy of each was kept. Undo brings them back.",
    ],
    [
      "keeps a copy locked through its group",
      doc([path("a", square(10, 10)), path("b", square(10, 10), { groupId: "g" })], {
        groups: [{ id: "g", name: "G", parentId: null, visible: true, locked: true, opacity: 1 }],
      }),
      ["a", "b"],
      "No duplicate cut line was removed. A locked copy is never deleted — unlock it first.",
    ],
    [
      "leaves hidden copies alone",
      doc([path("a", square(10, 10)), path("b", square(10, 10), { visible: false })]),
      ["a", "b"],
      "No duplicate cut line was removed. A locked copy is never deleted — unlock it first.",
    ],
  ])("%s", (_, start, left, notice) => {
    const state = newDesignState(start);
    const r = removeDuplicateCutLines(state);
    expect(r.state.doc.objects.map((o) => o.id)).toEqual(left);
    expect(r.notice.text).toBe(notice);
    if (r.removed === 0) {
      expect(r.state).toBe(state);
      expect(r.notice.kind).toBe("warning");
      return;
    }
    expect(r.notice.kind).toBe("success");
    expect(r.state.doc.selectedIds).toEqual([]);
    // One undo brings back every removed copy and the selection.
    expect(r.state.past).toHaveLength(1);
    const back = undo(r.state);
    expect(back.ok && back.state.doc).toBe(start);
  });
});
