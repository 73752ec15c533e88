// The design stage's pointer: presses, drags, resizes, rotations, marquees, brush strokes and
// erases go through the gesture machine, whose steps this paints. A move's steps are painted at
// once on the moved layer and its frame; the design is handed out once per frame, and at once when
// the drag ends.
import { useEffect, useRef, useState } from "react";
import type { Dispatch, RefObject, SetStateAction } from "react";
import type { Handle } from "../../model/canvasView";
import type { BrushState } from "../../model/design/brush";
import { samplePressure } from "../../model/design/brush";
import type { Fitted, ScreenTransform, ViewState } from "../../model/design/canvasGeometry";
import { panBy, toMm } from "../../model/design/canvasGeometry";
import type { DesignState } from "../../model/design/document";
import type { Context, Gesture, Guide, PointerInput, Step, Tool } from "../../model/design/gestures";
import {
  idle,
  pointerCancel,
  pointerDown,
  pointerLost,
  pointerMove,
  pointerUp,
} from "../../model/design/gestures";
import type { Area } from "../../model/design/operations";
import { layerById } from "../../model/design/operations";
import { layerTransform } from "./DesignLayers";
import type { EditorDesign } from "./editorDesign";
import { StrokePreview } from "./strokePreview";

const sameGuides = (a: readonly Guide[], b: readonly Guide[]) =>
  a.length === b.length && a.every((g, i) => g.axis === b[i]!.axis && g.mm === b[i]!.mm);

export type StageGestures = ReturnType<typeof useStageGestures>;

export function useStageGestures({
  core,
  area,
  tool,
  brush,
  keepProportions,
  spaceHeld,
  t,
  fittedRef,
  setView,
  setCursor,
  svgRef,
  onTextClick,
}: {
  core: EditorDesign;
  area: Area;
  tool: Tool;
  brush: BrushState;
  keepProportions: boolean;
  spaceHeld: RefObject<boolean>;
  t: ScreenTransform | null;
  fittedRef: RefObject<Fitted | null>;
  setView: Dispatch<SetStateAction<ViewState>>;
  setCursor: (at: { x: number; y: number } | null) => void;
  svgRef: RefObject<SVGSVGElement>;
  /** A click on the single selected text layer that moved nothing. */
  onTextClick: () => void;
}) {
  const { design, sent, commitState, warn } = core;
  const gesture = useRef<Gesture>(idle);
  const capturedBy = useRef<{ el: Element; pointerId: number } | null>(null);
  const [guides, setGuides] = useState<Guide[]>([]);
  // The guides as last set: a move that leaves them as they are asks React for nothing.
  const shownGuides = useRef<readonly Guide[]>(guides);
  shownGuides.current = guides;
  const [drawing, setDrawing] = useState(false);
  const previewRef = useRef<SVGGElement>(null);
  const [preview] = useState(() => new StrokePreview());

  const release = () => {
    const c = capturedBy.current;
    capturedBy.current = null;
    if (c?.el.hasPointerCapture?.(c.pointerId)) c.el.releasePointerCapture(c.pointerId);
  };
  if (core.replaced) {
    // A state put in place elsewhere ends whatever the pointer was doing.
    if (gesture.current.kind !== "none") release();
    gesture.current = idle;
    if (guides.length) setGuides([]);
    if (drawing) setDrawing(false);
    preview.clear(previewRef.current);
  }

  const context = (): Context => ({
    tool,
    area,
    spaceHeld: spaceHeld.current ?? false,
    keepProportions,
    brush,
  });
  // The stage's place on the page, read when a gesture starts and kept while it runs: reading it on
  // every move would make the browser lay the whole stage out again each time.
  const stageRect = useRef<DOMRect | null>(null);
  const local = (e: { clientX: number; clientY: number }) => {
    const r =
      gesture.current.kind !== "none" && stageRect.current
        ? stageRect.current
        : (stageRect.current = svgRef.current!.getBoundingClientRect());
    return { x: e.clientX - r.left, y: e.clientY - r.top };
  };

  const flushFrame = useRef<number | null>(null);
  const flush = () => {
    if (flushFrame.current !== null) cancelAnimationFrame(flushFrame.current);
    flushFrame.current = null;
    if (design.current !== sent.current) commitState(design.current, true);
  };
  useEffect(
    () => () => {
      if (flushFrame.current !== null) cancelAnimationFrame(flushFrame.current);
    },
    [],
  );
  // The moved layer's group and its selection frame, found once per drag: looking them up among
  // thousands of elements on every move would cost more than moving them.
  const moving = useRef<{ id: string; layer: Element | null; frame: Element | null } | null>(null);
  const paintMove = (next: DesignState, layerId: string) => {
    const layer = layerById(next.doc, layerId);
    const svg = svgRef.current;
    if (!layer || !svg) return;
    let m = moving.current;
    if (m?.id !== layerId || !m.layer?.isConnected || !m.frame?.isConnected) {
      const id = CSS.escape(layerId);
      m = moving.current = {
        id: layerId,
        layer: svg.querySelector(`[data-layer-id="${id}"]`),
        frame: svg.querySelector(`[data-selected-id="${id}"]`),
      };
    }
    const p = layer.placement;
    m.layer?.setAttribute("transform", layerTransform(layer));
    m.frame?.setAttribute(
      "transform",
      `translate(${p.xMm + p.widthMm / 2} ${p.yMm + p.heightMm / 2}) rotate(${p.rotationDeg})`,
    );
  };

  const run = (s: Step, el?: Element, pointerId?: number) => {
    const wasDrawing = gesture.current.kind === "stroke";
    gesture.current = s.gesture;
    if (s.gesture.kind === "move" && s.design !== design.current) {
      design.current = s.design;
      paintMove(s.design, s.gesture.layerId);
      flushFrame.current ??= requestAnimationFrame(() => {
        flushFrame.current = null;
        flush();
      });
    } else if (flushFrame.current !== null || s.design !== design.current) {
      design.current = s.design;
      flush();
    }
    if (!sameGuides(shownGuides.current, s.guides)) {
      shownGuides.current = s.guides;
      setGuides(s.guides);
    }
    warn(s.warnings);
    if (s.pan && fittedRef.current) {
      const f = fittedRef.current;
      const d = s.pan;
      setView((v) => panBy(f, v, d.x, d.y));
    }
    if (s.gesture.kind === "stroke") {
      preview.draw(previewRef.current, s.gesture.points, brush, area);
      if (!wasDrawing) setDrawing(true);
    } else if (wasDrawing) {
      preview.clear(previewRef.current);
      setDrawing(false);
    }
    if (s.capture === true && el && pointerId !== undefined) {
      try {
        el.setPointerCapture?.(pointerId);
        capturedBy.current = { el, pointerId };
      } catch {
        // A pointer the browser no longer tracks cannot be captured; its events still arrive here.
      }
    } else if (s.capture === false) release();
  };

  const pointerInput = (e: PointerEvent | React.PointerEvent, handle?: Handle): PointerInput | null => {
    if (!t) return null;
    const screen = local(e);
    return {
      pointerId: e.pointerId,
      button: e.button,
      screen,
      mm: toMm(t, screen.x, screen.y),
      pressure: samplePressure(e.pointerType, e.pressure),
      shift: e.shiftKey,
      alt: e.altKey,
      ...(handle && { handle }),
    };
  };

  const pendingFocus = useRef<{ id: string; doc: DesignState["doc"] } | null>(null);
  const onPointerDown = (e: React.PointerEvent<SVGSVGElement>) => {
    stageRect.current = null;
    const handle = (e.target as Element)
      .closest?.("[data-handle]")
      ?.getAttribute("data-handle") as Handle | null;
    const input = pointerInput(e, handle ?? undefined);
    if (!input) return;
    svgRef.current?.focus({ preventScroll: true });
    if (e.button === 1) e.preventDefault();
    const step = pointerDown(context(), gesture.current, design.current, input);
    pendingFocus.current = step.focusText ? { id: step.focusText, doc: step.design.doc } : null;
    run(step, e.currentTarget, e.pointerId);
  };

  // Moves are heard straight from the stage rather than through React's event system: a drag or a
  // stroke handles one on every frame, and each should cost only its own work.
  const onPointerMove = (e: PointerEvent) => {
    const input = pointerInput(e);
    if (!input || !t) return;
    if (tool === "brush" && gesture.current.kind === "none") setCursor(input.mm);
    if (gesture.current.kind === "none") return;
    const coalesced = e.getCoalescedEvents?.() ?? [];
    const samples = (coalesced.length > 0 ? coalesced : [e]).map((c) => {
      const p = local(c);
      return { ...toMm(t, p.x, p.y), pressure: samplePressure(c.pointerType, c.pressure) };
    });
    run(pointerMove(context(), gesture.current, design.current, input, samples));
  };

  const onPointerUp = (e: React.PointerEvent) => {
    run(pointerUp(context(), gesture.current, design.current, e.pointerId));
    const pending = pendingFocus.current;
    pendingFocus.current = null;
    // A click on the single selected text layer that moved nothing goes to its text field.
    if (
      pending &&
      layerById(design.current.doc, pending.id)?.placement === layerById(pending.doc, pending.id)?.placement
    )
      onTextClick();
  };
  const onPointerCancel = (e: React.PointerEvent) =>
    run(pointerCancel(context(), gesture.current, design.current, e.pointerId));
  // A drag whose pointer went without a release or cancel (its element re-rendered away, a dialog
  // took the pointer) would otherwise stay open and block undo until the next press.
  const onLostPointerCapture = (e: React.PointerEvent) => {
    const g = gesture.current;
    if (g.kind === "none" || g.pointerId !== e.pointerId) return;
    capturedBy.current = null;
    run(pointerLost(context(), g, design.current));
  };
  const onPointerLeave = () => gesture.current.kind === "none" && setCursor(null);
  /** The window lost the pointer (it lost focus): a running gesture ends where it is. */
  const lose = useRef(() => {});
  lose.current = () => {
    if (gesture.current.kind === "none") return;
    release();
    run(pointerLost(context(), gesture.current, design.current));
  };

  const moveRef = useRef(onPointerMove);
  moveRef.current = onPointerMove;
  // Listened to once the stage is drawn (it is not while the view has no size).
  const staged = t !== null;
  useEffect(() => {
    const svg = svgRef.current;
    if (!svg) return;
    const move = (e: PointerEvent) => moveRef.current(e);
    svg.addEventListener("pointermove", move);
    return () => svg.removeEventListener("pointermove", move);
  }, [staged, svgRef]);

  return {
    guides,
    drawing,
    previewRef,
    local,
    lose,
    handlers: { onPointerDown, onPointerUp, onPointerCancel, onLostPointerCapture, onPointerLeave },
  };
}
