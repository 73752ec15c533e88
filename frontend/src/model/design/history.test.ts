import { describe, expect, it } from "vitest";
import type { DesignState, Group, ImageLayer } from "./document";
import { historyLimit, newDesignState, newDocument } from "./document";
import { beginGesture, canRedo, canUndo, commit, endGesture, redo, undo } from "./history";
import { collapseGroup, moveLayer, updateLayer } from "./operations";

const area = { widthMm: 300, heightMm: 400 };
const layer = (id: string): ImageLayer => ({
  kind: "image",
  id,
  name: id,
  visible: true,
  locked: false,
  placement: { xMm: 50, yMm: 50, widthMm: 10, heightMm: 10, rotationDeg: 0, mirrored: false },
  opacity: 1,
  artworkId: id,
});
const start = (): DesignState => newDesignState({ ...newDocument(), objects: [layer("a"), layer("b")] });
const stepped = (s: DesignState) => {
  const r = undo(s);
  if (!r.ok) throw new Error(r.message);
  return r.state;
};

describe("undo history", () => {
  it("pushes the previous document, shares untouched layers, and ignores an edit that changes nothing", () => {
    const s0 = start();
    const s1 = moveLayer(s0, area, "a", 100, 100, { snap: false }).state;
    expect(s1.past).toEqual([s0.doc]);
    expect(s1.doc.objects[1]).toBe(s0.doc.objects[1]);
    expect(moveLayer(s1, area, "a", 100, 100, { snap: false }).changed).toBe(false);
    expect(commit(s1, { ...s1.doc, objects: [...s1.doc.objects] })).toBe(s1);
  });

  it("undoes a drag of many moves in one step, and a drag back to its start in none", () => {
    let s = beginGesture(start());
    for (let x = 51; x <= 90; x++) s = moveLayer(s, area, "a", x, 60, { snap: false }).state;
    expect(s.past).toHaveLength(0);
    const r = undo(s);
    expect(r).toMatchObject({ ok: false, code: "GESTURE_IN_PROGRESS" });
    expect(redo(s)).toMatchObject({
      ok: false,
      message: "Finish the drag before redoing — release the pointer, then redo.",
    });
    s = endGesture(s);
    expect(s.past).toHaveLength(1);
    expect(stepped(s).doc.objects[0]!.placement.xMm).toBe(50);

    let back = beginGesture(start());
    back = moveLayer(back, area, "a", 70, 70, { snap: false }).state;
    back = moveLayer(back, area, "a", 50, 50, { snap: false }).state;
    expect(endGesture(back).past).toHaveLength(0);
  });

  it("keeps the last 100 of 101 changes", () => {
    let s = start();
    for (let i = 1; i <= 101; i++) s = updateLayer(s, "a", { opacity: i / 1000 }).state;
    expect(s.past).toHaveLength(historyLimit);
    expect(s.past[0]!.objects[0]!.opacity).toBe(1 / 1000);
  });

  it("refuses with an empty history, and undoes and redoes several steps at once", () => {
    expect(undo(start())).toEqual({
      ok: false,
      code: "NOTHING_TO_UNDO",
      message: "There is nothing left to undo.",
    });
    expect(redo(start())).toEqual({
      ok: false,
      code: "NOTHING_TO_REDO",
      message: "There is nothing left to redo.",
    });
    let s = start();
    for (const o of [0.9, 0.8, 0.7]) s = updateLayer(s, "a", { opacity: o }).state;
    const back = undo(s, 5);
    if (!back.ok) throw new Error("undo refused");
    expect([back.state.doc.objects[0]!.opacity, canUndo(back.state), canRedo(back.state)]).toEqual([
      1,
      false,
      true,
    ]);
    const again = redo(back.state, 2);
    expect(again.ok && again.state.doc.objects[0]!.opacity).toBe(0.8);
    // A new edit drops what was undone.
    expect(updateLayer(back.state, "b", { opacity: 0.1 }).state.future).toEqual([]);
  });

  it("keeps the groups' collapsed flags as they are now when undoing and redoing", () => {
    const g: Group = { id: "g", name: "g", parentId: null, visible: true, locked: false, opacity: 1 };
    let s = newDesignState({ ...newDocument(), objects: [{ ...layer("a"), groupId: "g" }], groups: [g] });
    s = updateLayer(s, "a", { opacity: 0.5 }).state;
    const collapsed = collapseGroup(s, "g");
    expect(collapsed.state.past).toHaveLength(1);
    const r = undo(collapsed.state);
    expect(r.ok && r.state.doc.groups![0]!.collapsed).toBe(true);
    expect(r.ok && r.state.doc.objects[0]!.opacity).toBe(1);
  });
});
