import { describe, expect, it } from "vitest";
import { initialBrush } from "./brush";
import type { DesignState, PathLayer } from "./document";
import { newDesignState, newDocument } from "./document";
import type { Context, Gesture, PointerInput } from "./gestures";
import {
  hostReplaced,
  idle,
  pointerCancel,
  pointerDown,
  pointerLost,
  pointerMove,
  pointerUp,
} from "./gestures";
import { canRedo, canUndo, undo } from "./history";

const area = { widthMm: 100, heightMm: 100 };
const ctx = (patch: Partial<Context> = {}): Context => ({
  tool: "select",
  area,
  spaceHeld: false,
  keepProportions: false,
  brush: initialBrush,
  ...patch,
});

const square = (id: string, x: number, y: number, locked = false): PathLayer => ({
  id,
  name: id,
  kind: "path",
  visible: true,
  locked,
  opacity: 1,
  placement: { xMm: x, yMm: y, widthMm: 10, heightMm: 10, rotationDeg: 0, mirrored: false },
  pathData: "M0 0 L10 0 L10 10 L0 10 Z",
  sourceWidthMm: 10,
  sourceHeightMm: 10,
  fillHex: "#000000",
  fillRule: "nonzero",
  stroke: null,
});

const design = (...layers: PathLayer[]): DesignState => newDesignState({ ...newDocument(), objects: layers });

const input = (x: number, y: number, patch: Partial<PointerInput> = {}): PointerInput => ({
  pointerId: 1,
  button: 0,
  screen: { x: x * 4, y: y * 4 },
  mm: { x, y },
  pressure: 0.5,
  shift: false,
  alt: false,
  ...patch,
});

/** Press, moves, release: the state at the end and what each step said. */
function drag(c: Context, d: DesignState, path: [number, number][], patch: Partial<PointerInput> = {}) {
  let g: Gesture = idle;
  let s = pointerDown(c, g, d, input(...path[0]!, patch));
  const steps = [s];
  for (const [x, y] of path.slice(1)) {
    s = pointerMove(c, s.gesture, s.design, input(x, y, patch));
    steps.push(s);
  }
  g = s.gesture;
  return { during: s, steps, end: pointerUp(c, g, s.design, 1) };
}

describe("moving", () => {
  it("snaps to the edge with a guide, and one undo takes back the whole drag", () => {
    const { during, end } = drag(ctx(), design(square("a", 40, 40)), [
      [45, 45],
      [20, 30],
      [6.5, 30],
    ]);
    expect(during.guides).toEqual([{ axis: "x", mm: 0 }]);
    expect(end.design.doc.objects[0]!.placement.xMm).toBe(0);
    expect(end.guides).toEqual([]);
    expect(end.design.past).toHaveLength(1);
    const back = undo(end.design);
    expect(back.ok && back.state.doc.objects[0]!.placement).toMatchObject({ xMm: 40, yMm: 40 });
  });

  it("moves without snapping or guides while Alt is held", () => {
    const { during, end } = drag(
      ctx(),
      design(square("a", 40, 40)),
      [
        [45, 45],
        [6.5, 30],
      ],
      { alt: true },
    );
    expect(during.guides).toEqual([]);
    expect(end.design.doc.objects[0]!.placement.xMm).toBe(1.5);
  });

  it.each([
    ["a press on nothing clears the selection", [60, 60], false, []],
    ["Shift toggles a layer into the selection", [12, 12], true, ["b", "a"]],
  ] as const)("%s", (_, at, shift, selected) => {
    const d = { ...design(square("a", 10, 10), square("b", 40, 40)) };
    d.doc = { ...d.doc, selectedIds: ["b"] };
    const s = pointerDown(ctx(), idle, d, input(at[0], at[1], { shift }));
    expect(s.design.doc.selectedIds).toEqual(selected);
    expect(s.gesture).toBe(idle);
  });

  it("selects a locked layer without dragging it", () => {
    const s = pointerDown(ctx(), idle, design(square("a", 10, 10, true)), input(12, 12));
    expect(s.design.doc.selectedIds).toEqual(["a"]);
    expect(s.gesture.kind).toBe("none");
    expect(canUndo(s.design) || s.design.gestureBase !== null).toBe(false);
  });
});

describe("resizing", () => {
  const selected = () => {
    const d = design(square("a", 10, 10));
    return { ...d, doc: { ...d.doc, selectedIds: ["a"] } };
  };
  it.each([
    ["freely", false, false, { widthMm: 30, heightMm: 15 }],
    ["in proportion with Shift", false, true, { widthMm: 30, heightMm: 30 }],
    ["in proportion when kept", true, false, { widthMm: 30, heightMm: 30 }],
    ["freely when kept and Shift held", true, true, { widthMm: 30, heightMm: 15 }],
  ])("by the corner %s", (_, keep, shift, size) => {
    const c = ctx({ keepProportions: keep });
    const { end } = drag(
      c,
      selected(),
      [
        [20, 20],
        [40, 25],
      ],
      { handle: "se", shift },
    );
    expect(end.design.doc.objects[0]!.placement).toMatchObject(size);
    expect(end.design.past).toHaveLength(1);
  });
});

describe("the eraser", () => {
  it("removes three unlocked layers, warns once for the locked one, and one undo brings them back", () => {
    const d = design(square("a", 0, 0), square("b", 20, 0), square("c", 40, 0, true), square("d", 60, 0));
    const { steps, end } = drag(ctx({ tool: "eraser" }), d, [
      [5, 5],
      [25, 5],
      [45, 5],
      [46, 6],
      [44, 4],
      [65, 5],
    ]);
    const warnings = steps.flatMap((s) => s.warnings);
    expect(warnings).toEqual(["“c” is locked and was not erased. Unlock it first."]);
    expect(end.design.doc.objects.map((o) => o.id)).toEqual(["c"]);
    expect(end.design.past).toHaveLength(1);
    const back = undo(end.design);
    expect(back.ok && back.state.doc.objects.map((o) => o.id)).toEqual(["a", "b", "c", "d"]);
  });

  it("erases along the coalesced positions of one move", () => {
    const d = design(square("a", 0, 0), square("b", 20, 0));
    const down = pointerDown(ctx({ tool: "eraser" }), idle, d, input(50, 50));
    const moved = pointerMove(ctx({ tool: "eraser" }), down.gesture, down.design, input(25, 5), [
      { x: 5, y: 5, pressure: 0.5 },
      { x: 25, y: 5, pressure: 0.5 },
    ]);
    expect(moved.design.doc.objects).toHaveLength(0);
  });
});

describe("the brush", () => {
  it("adds a click as a dot and a stroke with left-right symmetry as two layers in one step", () => {
    const c = ctx({ tool: "brush", brush: { ...initialBrush, symmetry: "VERTICAL" } });
    const { end } = drag(c, design(), [
      [10, 10],
      [12, 14],
      [15, 20],
    ]);
    expect(end.design.doc.objects.map((o) => o.name)).toEqual([
      "Studio Ink stroke",
      "Studio Ink stroke · symmetry 2",
    ]);
    expect(end.design.past).toHaveLength(1);
    const dot = drag(ctx({ tool: "brush" }), design(), [[30, 30]]).end;
    expect(dot.design.doc.objects[0]!.placement.widthMm).toBeCloseTo(1.8, 9);
  });

  it("drops a cancelled stroke", () => {
    const c = ctx({ tool: "brush" });
    const down = pointerDown(c, idle, design(), input(10, 10));
    const moved = pointerMove(c, down.gesture, down.design, input(20, 20));
    const cancelled = pointerCancel(c, moved.gesture, moved.design, 1);
    expect(cancelled.design.doc.objects).toHaveLength(0);
    expect(cancelled.gesture).toBe(idle);
  });
});

describe("ending a gesture", () => {
  it.each(["cancel", "lost"] as const)("a drag ended by %s is one undo step and undo works again", (how) => {
    const c = ctx();
    const down = pointerDown(c, idle, design(square("a", 40, 40)), input(45, 45));
    const moved = pointerMove(c, down.gesture, down.design, input(55, 45));
    expect(canUndo(moved.design)).toBe(false);
    const ended =
      how === "cancel"
        ? pointerCancel(c, moved.gesture, moved.design, 1)
        : pointerLost(c, moved.gesture, moved.design);
    expect(ended.gesture).toBe(idle);
    expect(ended.design.gestureBase).toBeNull();
    expect(canUndo(ended.design)).toBe(true);
    expect(ended.design.doc.objects[0]!.placement.xMm).toBe(50);
  });

  it("a lost brush stroke adds nothing; a lost erase keeps what it erased as one step", () => {
    const brush = ctx({ tool: "brush" });
    const stroke = pointerDown(brush, idle, design(), input(10, 10));
    expect(pointerLost(brush, stroke.gesture, stroke.design).design.doc.objects).toHaveLength(0);
    const eraser = ctx({ tool: "eraser" });
    const erase = pointerDown(eraser, idle, design(square("a", 0, 0)), input(5, 5));
    const lost = pointerLost(eraser, erase.gesture, erase.design);
    expect(lost.design.doc.objects).toHaveLength(0);
    expect(canUndo(lost.design)).toBe(true);
  });

  it("a host's new state mid-drag drops the drag with no undo step", () => {
    const c = ctx();
    const start = design(square("a", 40, 40));
    const down = pointerDown(c, idle, start, input(45, 45));
    const moved = pointerMove(c, down.gesture, down.design, input(60, 60));
    const host = design(square("a", 40, 40), square("z", 0, 0));
    const replaced = hostReplaced(host);
    expect(replaced.gesture).toBe(idle);
    expect(replaced.design.doc).toBe(host.doc);
    expect(replaced.design.past).toHaveLength(0);
    // The old pointer's later release changes nothing.
    const late = pointerUp(c, replaced.gesture, replaced.design, 1);
    expect(late.design).toBe(replaced.design);
    expect(canRedo(late.design)).toBe(false);
    expect(moved.design.gestureBase).not.toBeNull();
  });

  it("pans with the middle button or Space and touches no layer", () => {
    const d = design(square("a", 40, 40));
    for (const [patch, c] of [
      [{ button: 1 }, ctx()],
      [{}, ctx({ spaceHeld: true })],
    ] as const) {
      const down = pointerDown(c, idle, d, input(45, 45, patch));
      expect(down.gesture.kind).toBe("pan");
      const moved = pointerMove(c, down.gesture, down.design, input(50, 45, patch));
      expect(moved.pan).toEqual({ x: 20, y: 0 });
      expect(moved.design).toBe(d);
    }
    expect(pointerDown(ctx(), idle, d, input(45, 45, { button: 2 })).design).toBe(d);
  });
});
