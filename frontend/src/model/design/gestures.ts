// The design canvas's pointer handling as a state machine: a press, a move, a release, a cancel or
// a lost pointer take the running gesture and the design state and give the next of each, with the
// guides to show and the notices to raise. The canvas only turns browser events into these and
// carries out what comes back, so every rule here runs without a page.
import type { Handle } from "../canvasView";
import type { BrushState, StrokePoint } from "./brush";
import { strokeOutlines } from "./brush";
import type { DesignState, LayerPlacement } from "./document";
import { effectiveState, groupsOf } from "./document";
import { beginGesture, endGesture } from "./history";
import type { Area, OverhangReport } from "./operations";
import {
  addPaths,
  clearSelection,
  deleteSelection,
  layerAt,
  layerById,
  moveLayer,
  resizeLayerByHandle,
  select,
  toggleSelection,
} from "./operations";

export type Tool = "select" | "brush" | "eraser";
export type Point = { x: number; y: number };
export type Guide = { axis: "x" | "y"; mm: number };

export type Gesture =
  | { kind: "none" }
  | { kind: "pan"; pointerId: number; last: Point }
  | { kind: "move"; pointerId: number; layerId: string; grab: Point }
  | { kind: "resize"; pointerId: number; layerId: string; handle: Handle; start: LayerPlacement }
  | { kind: "stroke"; pointerId: number; points: StrokePoint[] }
  | { kind: "erase"; pointerId: number; erased: string[] };

export const idle: Gesture = { kind: "none" };

/** What the canvas knows at an event. */
export type Context = {
  tool: Tool;
  area: Area;
  spaceHeld: boolean;
  keepProportions: boolean;
  brush: BrushState;
};

export type PointerInput = {
  pointerId: number;
  /** 0 left, 1 middle, 2 right. */
  button: number;
  /** Stage pixels, for panning. */
  screen: Point;
  /** Millimetres on the design. */
  mm: Point;
  pressure: number;
  shift: boolean;
  alt: boolean;
  /** A resize handle of the single selected layer was pressed. */
  handle?: Handle;
};

export type Step = {
  gesture: Gesture;
  design: DesignState;
  /** Snap guides to show (empty hides them). */
  guides: Guide[];
  warnings: string[];
  /** The pointer should be captured (true), released (false) or left as it is (undefined). */
  capture?: boolean;
  /** The pan's travel in stage pixels. */
  pan?: Point;
  /** A click on the single selected text layer that started no drag. */
  focusText?: string;
};

const lockedEraseText = (name: string) => `“${name}” is locked and was not erased. Unlock it first.`;

const overhangWarnings = (outside: readonly OverhangReport[]) => outside.map((o) => o.message);

function eraseAt(design: DesignState, gesture: Extract<Gesture, { kind: "erase" }>, at: Point) {
  const layer = layerAt(design.doc, at);
  if (!layer || gesture.erased.includes(layer.id)) return { design, gesture, warnings: [] as string[] };
  const erased = [...gesture.erased, layer.id];
  if (effectiveState(layer, groupsOf(design.doc)).locked)
    return { design, gesture: { ...gesture, erased }, warnings: [lockedEraseText(layer.name)] };
  const chosen = select(design, [layer.id]).state;
  const removed = deleteSelection(chosen);
  return {
    design: removed.state,
    gesture: { ...gesture, erased },
    warnings: removed.refusals.map((r) => r.message),
  };
}

export function pointerDown(ctx: Context, gesture: Gesture, design: DesignState, e: PointerInput): Step {
  const same = { gesture, design, guides: [], warnings: [] };
  if (gesture.kind !== "none") return same;
  if (e.button === 2) return same;
  if (e.button === 1 || (e.button === 0 && ctx.spaceHeld))
    return { ...same, gesture: { kind: "pan", pointerId: e.pointerId, last: e.screen }, capture: true };
  if (e.button !== 0) return same;

  if (ctx.tool === "brush")
    return {
      ...same,
      gesture: { kind: "stroke", pointerId: e.pointerId, points: [{ ...e.mm, pressure: e.pressure }] },
      capture: true,
    };

  if (ctx.tool === "eraser") {
    const started = { kind: "erase" as const, pointerId: e.pointerId, erased: [] as string[] };
    const r = eraseAt(beginGesture(design), started, e.mm);
    return { gesture: r.gesture, design: r.design, guides: [], warnings: r.warnings, capture: true };
  }

  // The select tool.
  if (e.handle && design.doc.selectedIds.length === 1) {
    const layer = layerById(design.doc, design.doc.selectedIds[0]!);
    if (layer && !effectiveState(layer, groupsOf(design.doc)).locked)
      return {
        ...same,
        design: beginGesture(design),
        gesture: {
          kind: "resize",
          pointerId: e.pointerId,
          layerId: layer.id,
          handle: e.handle,
          start: layer.placement,
        },
        capture: true,
      };
  }
  const hit = layerAt(design.doc, e.mm);
  if (!hit) return { ...same, design: clearSelection(design).state };
  const wasOnlySelection = design.doc.selectedIds.length === 1 && design.doc.selectedIds[0] === hit.id;
  if (e.shift) return { ...same, design: toggleSelection(design, hit.id).state };
  const selected = select(design, [hit.id]).state;
  const focusText = wasOnlySelection && hit.kind === "text" ? hit.id : undefined;
  if (effectiveState(hit, groupsOf(design.doc)).locked) return { ...same, design: selected, focusText };
  return {
    ...same,
    design: beginGesture(selected),
    gesture: {
      kind: "move",
      pointerId: e.pointerId,
      layerId: hit.id,
      grab: { x: e.mm.x - hit.placement.xMm, y: e.mm.y - hit.placement.yMm },
    },
    capture: true,
    focusText,
  };
}

/** `samples` are the coalesced positions of this move, the last being the event's own. */
export function pointerMove(
  ctx: Context,
  gesture: Gesture,
  design: DesignState,
  e: PointerInput,
  samples: readonly (Point & { pressure: number })[] = [{ ...e.mm, pressure: e.pressure }],
): Step {
  const same = { gesture, design, guides: [], warnings: [] };
  if (gesture.kind === "none" || gesture.pointerId !== e.pointerId) return same;
  switch (gesture.kind) {
    case "pan": {
      const pan = { x: e.screen.x - gesture.last.x, y: e.screen.y - gesture.last.y };
      return { ...same, gesture: { ...gesture, last: e.screen }, pan };
    }
    case "stroke":
      // The samples go onto the stroke's own list, which each press starts afresh: copying the list
      // on every move made a long stroke's moves allocate in proportion to its length, and the young
      // collections that followed were its longest moves.
      for (const s of samples) gesture.points.push({ x: s.x, y: s.y, pressure: s.pressure });
      return { ...same, gesture: { ...gesture } };
    case "erase": {
      let d = design;
      let g = gesture;
      const warnings: string[] = [];
      for (const s of samples) {
        const r = eraseAt(d, g, s);
        d = r.design;
        g = r.gesture;
        warnings.push(...r.warnings);
      }
      return { ...same, design: d, gesture: g, warnings };
    }
    case "move": {
      const r = moveLayer(
        design,
        ctx.area,
        gesture.layerId,
        e.mm.x - gesture.grab.x,
        e.mm.y - gesture.grab.y,
        {
          snap: !e.alt,
        },
      );
      return { ...same, design: r.state, guides: e.alt ? [] : r.snappedTo };
    }
    case "resize": {
      const r = resizeLayerByHandle(design, ctx.area, gesture.layerId, gesture.handle, e.mm, {
        proportional: ctx.keepProportions !== e.shift,
        start: gesture.start,
      });
      return { ...same, design: r.state };
    }
  }
}

/** Release: a drag or an erase becomes one undo step; a stroke is added with its copies. */
export function pointerUp(ctx: Context, gesture: Gesture, design: DesignState, pointerId: number): Step {
  const same = { gesture, design, guides: [], warnings: [] };
  if (gesture.kind === "none" || gesture.pointerId !== pointerId) return same;
  if (gesture.kind === "stroke") {
    const outlines = strokeOutlines(gesture.points, ctx.brush, ctx.area);
    if (outlines.length === 0) return { ...same, gesture: idle, capture: false };
    const r = addPaths(design, ctx.area, outlines);
    return {
      ...same,
      gesture: idle,
      design: r.state,
      warnings: [...r.refusals.map((x) => x.message), ...overhangWarnings(r.outside)],
      capture: false,
    };
  }
  return { ...same, gesture: idle, design: endGesture(design), capture: false };
}

/** Cancel: a stroke is dropped; a drag or an erase ends as a release would. */
export function pointerCancel(ctx: Context, gesture: Gesture, design: DesignState, pointerId: number): Step {
  if (gesture.kind === "stroke" && gesture.pointerId === pointerId)
    return { gesture: idle, design, guides: [], warnings: [], capture: false };
  return pointerUp(ctx, gesture, design, pointerId);
}

/**
 * The pointer was lost without a release or a cancel (its capture went, the window lost focus):
 * the gesture ends the way a cancel ends it, whichever pointer it had.
 */
export function pointerLost(ctx: Context, gesture: Gesture, design: DesignState): Step {
  if (gesture.kind === "none") return { gesture, design, guides: [], warnings: [] };
  return pointerCancel(ctx, gesture, design, gesture.pointerId);
}

/** A new state from the host: any gesture is dropped, nothing of it reaches the history. */
export function hostReplaced(next: DesignState): Step {
  return { gesture: idle, design: { ...next, gestureBase: null }, guides: [], warnings: [], capture: false };
}
