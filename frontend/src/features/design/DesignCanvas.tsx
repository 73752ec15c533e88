// The design canvas: a layered design edited in real millimetres on the active platen's printable
// area (or a host's working area) over the garment mock-up. The stage is SVG; the pointer goes
// through the gesture machine, the keyboard picks tools, undoes and redoes, and the toolbar adds
// text, artwork, templates, shapes and brush strokes. In its own mode the design is the store's
// open design; hosted, the host owns the state and hears of every change.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { ReactNode } from "react";
import { ContextMenu } from "../../components/ContextMenu";
import type { Handle } from "../../model/canvasView";
import { handles } from "../../model/canvasView";
import type { BrushState, StrokePoint } from "../../model/design/brush";
import {
  initialBrush,
  LiveStroke,
  readRecentColors,
  rememberColor,
  samplePressure,
  withSize,
} from "../../model/design/brush";
import type { Fitted, ViewState } from "../../model/design/canvasGeometry";
import {
  chipPlacement,
  chipSizePx,
  chipText,
  contentBox,
  dockCompact,
  fitView,
  fittedBox,
  gridSpacingMm,
  handleSizeMm,
  hudShows,
  initialView,
  panBy,
  screenTransform,
  toMm,
  wheelFactor,
  zoomAbout,
  zoomMenuLevels,
} from "../../model/design/canvasGeometry";
import type { DesignDoc, DesignState, Layer } from "../../model/design/document";
import { effectiveState, groupChain, groupsOf } from "../../model/design/document";
import type { Context, Gesture, Guide, PointerInput, Step, Tool } from "../../model/design/gestures";
import {
  hostReplaced,
  idle,
  pointerCancel,
  pointerDown,
  pointerLost,
  pointerMove,
  pointerUp,
} from "../../model/design/gestures";
import { canRedo, canUndo, redo, undo } from "../../model/design/history";
import { layerMenuEntries } from "../../model/design/layerMenu";
import type { LayerMenuId } from "../../model/design/layerMenu";
import type { Alignment, Area, DesignResult, OverhangReport } from "../../model/design/operations";
import {
  addImage,
  addPaths,
  addText,
  alignSelection,
  deleteSelection,
  duplicateSelection,
  fitDesign,
  fitLayer,
  layerAt,
  layerById,
  overhangReports,
  reorderLayer,
  select,
  updateLayer,
} from "../../model/design/operations";
import type { ShapeSpec } from "../../model/design/shapes";
import { shapeToPath } from "../../model/design/shapes";
import { applyTemplate } from "../../model/design/templates";
import { contrastInk, garmentDrawColour, garmentShape, newMarkColour } from "../../model/garmentMockup";
import { rotatedBounds, printableArea } from "../../model/placement";
import { appStore, useApp } from "../../store/appStore";
import { activePlatenOf, selectedArtworkOf } from "../artwork/state";
import { BrushControls } from "./BrushControls";
import { layerDrawing, layerTransform } from "./DesignLayers";
import { PlacedLayers } from "./placeLayers";
import { DesignPanel } from "./DesignPanel";
import { useLayerCleanup } from "./ImageSection";
import type { SavedRow } from "./state";
import { nothingSavedText, saveTitle } from "./savedDesigns";
import { askYesNo } from "../../store/platform";
import { ShapeDialog, TemplatesDialog } from "./DesignDialogs";
import { documentColors } from "../../model/design/brandColors";
import { pageFontFaces, pageLayoutMeasurer, pageMeasurer } from "./pageFonts";
import { ToolbarMenu } from "./ToolbarMenu";

const svgNs = "http://www.w3.org/2000/svg";

export type DesignCanvasProps = {
  /** A working area; without it the active platen's printable area. */
  area?: { widthMm: number; heightMm: number };
  /** Hosted mode: the host owns the design state. */
  state?: DesignState;
  onStateChange?: (next: DesignState) => void;
  showGarment?: boolean;
  /** "Use this design". */
  onUseDesign?: () => void;
  toolbarExtra?: ReactNode;
  onSelectionChange?: (ids: readonly string[]) => void;
  stageNote?: ReactNode;
};

const garmentTypeOfStyle: Record<string, string> = {
  tee: "T-Shirt",
  "long-sleeve": "Long Sleeve Tee",
  hoodie: "Hoodie",
  tote: "Tote",
  cap: "Cap",
  apron: "Apron",
};

const noAreaText =
  "The working area has no usable size. Every position on this canvas is a real millimetre measurement, so there is nothing honest to draw until the area has a width and a height.";
const noPlatenText =
  "Choose a platen before designing. Every position on this canvas is a real millimetre measurement on a real printable area, so there is nothing honest to draw until the app knows which platen you are printing on.";
const garmentNoteText =
  "The garment is a placement aid, not a colour proof — it shows where the print sits and lets white ink be judged against a dark blank. Only the flattened artwork reaches the printer.";

const typing = (t: EventTarget | null) =>
  t instanceof HTMLElement && (t.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(t.tagName));

const handleCursor: Record<Handle, string> = {
  nw: "nwse-resize",
  se: "nwse-resize",
  ne: "nesw-resize",
  sw: "nesw-resize",
  n: "ns-resize",
  s: "ns-resize",
  e: "ew-resize",
  w: "ew-resize",
};

type Size = { width: number; height: number };
// The sizes the canvas's parts had when last shown: coming back to the canvas draws the stage at
// once in the size it will most likely have, instead of a first pass without it to learn the size.
// The element's own size, read as it is placed, replaces a wrong guess before anything is painted.
const lastSizes = new Map<string, Size>();

/**
 * Whether a pointer is held on a design stage, and the size reads put off until it is released:
 * while a drag, a stroke or an erase runs, the stage keeps the size it had, so a notice strip that
 * opens under it does not refit the view under the pointer mid-gesture.
 */
const pointerHold = { down: false, waiting: new Set<() => void>() };
if (typeof window !== "undefined") {
  window.addEventListener(
    "pointerdown",
    (e) => {
      if (e.target instanceof Element && e.target.closest(".design-stage")) pointerHold.down = true;
    },
    true,
  );
  const release = () => {
    if (!pointerHold.down) return;
    pointerHold.down = false;
    const waiting = [...pointerHold.waiting];
    pointerHold.waiting.clear();
    waiting.forEach((read) => read());
  };
  window.addEventListener("pointerup", release, true);
  window.addEventListener("pointercancel", release, true);
  window.addEventListener("blur", release);
}

/** Follows an element's size; `part` names it for the size it starts with when shown again. */
function useSize(part: string): [(el: HTMLElement | null) => void, Size] {
  const [size, setSizeState] = useState<Size>(() => lastSizes.get(part) ?? { width: 0, height: 0 });
  const setSize = useCallback(
    (next: (s: Size) => Size) =>
      setSizeState((s) => {
        const n = next(s);
        lastSizes.set(part, n);
        return n;
      }),
    [part],
  );
  const observer = useRef<ResizeObserver | null>(null);
  const ref = useCallback(
    (el: HTMLElement | null) => {
      observer.current?.disconnect();
      observer.current = null;
      if (!el) return;
      // An unchanged size keeps its object, so the observer's first report draws nothing again.
      const read = () => {
        if (!el.isConnected) return;
        if (pointerHold.down) {
          pointerHold.waiting.add(read);
          return;
        }
        measure();
      };
      const measure = () => {
        const width = el.clientWidth;
        const height = el.clientHeight;
        setSize((s) => (s.width === width && s.height === height ? s : { width, height }));
      };
      measure();
      observer.current = new ResizeObserver(read);
      observer.current.observe(el);
    },
    [setSize],
  );
  return [ref, size];
}

// A host's render that hands the same props draws nothing again: the stage holds hundreds of layers.
export const DesignCanvas = memo(function DesignCanvas(props: DesignCanvasProps) {
  const platen = useApp(activePlatenOf);
  const hosted = props.state !== undefined;
  const ownState = useApp((s) => s.designCanvas);
  useEffect(() => {
    if (!hosted && !appStore.getState().designCanvas) appStore.getState().openDesign("#ffffff");
  }, [hosted]);
  const state = hosted ? props.state! : ownState;
  const area: Area | null = props.area ?? (platen ? printableArea(platen) : null);
  const usable = !!area && area.widthMm > 0 && area.heightMm > 0;

  if (props.area && !usable)
    return (
      <section className="design-canvas design-canvas--empty" aria-label="Design canvas">
        <h2>Design</h2>
        <p>{noAreaText}</p>
      </section>
    );
  if (!usable)
    return (
      <section className="design-canvas design-canvas--empty" aria-label="Design canvas">
        <h2>Design</h2>
        <p>{noPlatenText}</p>
      </section>
    );
  if (!state) return <section className="design-canvas" aria-label="Design canvas" aria-busy="true" />;
  return (
    <DesignEditor {...props} area={area} givenArea={props.area !== undefined} state={state} hosted={hosted} />
  );
});

type EditorProps = DesignCanvasProps & {
  area: Area;
  givenArea: boolean;
  state: DesignState;
  hosted: boolean;
};

function DesignEditor(props: EditorProps) {
  const { area, hosted, givenArea } = props;
  const platen = useApp(activePlatenOf);
  const artwork = useApp((s) => s.artwork);
  const selectedArt = useApp(selectedArtworkOf);
  const garmentColor = useApp((s) => s.jobSettings.garmentColor);
  const garmentView = useApp((s) => s.garmentView);
  const keepProportions = useApp((s) => s.keepProportions);
  const toggleOverlay = useApp((s) => s.toggleOverlay);
  const pushNotice = useApp((s) => s.pushNotice);

  const warn = useCallback(
    (texts: readonly string[]) => texts.forEach((t) => pushNotice("warning", t)),
    [pushNotice],
  );

  // ---- the design state ----
  const design = useRef(props.state);
  // The last state this canvas handed out (or was given): a different one comes from elsewhere.
  const sent = useRef<DesignState | null>(props.state);
  const gesture = useRef<Gesture>(idle);
  const capturedBy = useRef<{ el: Element; pointerId: number } | null>(null);
  const [, rerender] = useState(0);
  const [guides, setGuides] = useState<Guide[]>([]);
  // The guides as last set: a move that leaves them as they are asks React for nothing.
  const shownGuides = useRef<readonly Guide[]>(guides);
  shownGuides.current = guides;
  // A stroke's preview is drawn straight into its group on every move, not through a render.
  const [drawing, setDrawing] = useState(false);
  const previewRef = useRef<SVGGElement>(null);
  // The stroke being drawn grows by its end: each move redraws one path per copy from outlines kept
  // for the rest, so a long stroke's moves cost what a short one's do.
  const live = useRef<{
    brush: BrushState;
    areaKey: string;
    stroke: LiveStroke;
    /** Each copy's group of preview paths, by the copy's list of finished pieces. */
    groups: Map<readonly string[], SVGGElement>;
  } | null>(null);

  if (props.state !== design.current && props.state !== sent.current) {
    // The host (or, in own mode, someone else through the store) put a new state in place.
    if (gesture.current.kind !== "none") {
      const released = capturedBy.current;
      capturedBy.current = null;
      if (released?.el.hasPointerCapture?.(released.pointerId))
        released.el.releasePointerCapture(released.pointerId);
    }
    const s = hostReplaced(props.state);
    gesture.current = idle;
    design.current = hosted ? s.design : props.state;
    sent.current = props.state;
    if (guides.length) setGuides([]);
    if (drawing) setDrawing(false);
    previewRef.current?.replaceChildren();
    live.current = null;
  }
  const doc = design.current.doc;

  const commitState = useCallback(
    (next: DesignState, force = false) => {
      if (next === design.current && !force) return;
      design.current = next;
      sent.current = next;
      if (hosted) props.onStateChange?.(next);
      else appStore.getState().setDesignCanvas(next);
      rerender((n) => n + 1);
    },
    [hosted, props.onStateChange], // eslint-disable-line react-hooks/exhaustive-deps
  );

  const selectionKey = doc.selectedIds.join("\u0000");
  useEffect(() => {
    props.onSelectionChange?.(design.current.doc.selectedIds);
  }, [selectionKey]); // eslint-disable-line react-hooks/exhaustive-deps

  /** Keeps an operation's state; its refusals (and overhangs when asked) become warnings. */
  const apply = useCallback(
    (r: DesignResult, overhangs = false) => {
      if (r.changed) commitState(r.state);
      warn(r.refusals.map((x) => x.message));
      if (overhangs) warn(r.outside.map((o) => o.message));
      return r.changed;
    },
    [commitState, warn],
  );

  // The side panel reads and replaces the design through these: a slider drag or a typing run
  // needs the state as it is at each event, not as it was at the last render.
  const panelStore = useMemo(
    () => ({
      get: () => design.current,
      set: (s: DesignState) => commitState(s),
      apply: (r: DesignResult) => void apply(r),
    }),
    [commitState, apply],
  );

  const startCleanup = useLayerCleanup(panelStore, area, (n) => pushNotice(n.kind, n.text));

  // ---- tools and brush ----
  const [tool, setToolState] = useState<Tool>("select");
  const [brush, setBrush] = useState<BrushState>(initialBrush);
  const [recent, setRecent] = useState<string[]>(() => readRecentColors());
  const [cursor, setCursor] = useState<{ x: number; y: number } | null>(null);
  const spaceHeld = useRef(false);
  const [hand, setHand] = useState(false);
  const setTool = (t: Tool) => {
    setToolState(t);
    if (t !== "brush") setCursor(null);
  };
  const pickColor = (hex: string) => {
    setBrush((b) => ({ ...b, colorHex: hex }));
    setRecent((r) => rememberColor(r, hex));
  };

  // ---- the view ----
  const [stageRef, stage] = useSize("stage");
  const [hudRef, hud] = useSize("hud");
  const [dockRef, dock] = useSize("dock");
  const compact = dockCompact(stage);
  const [view, setView] = useState<ViewState>(initialView);
  const viewRef = useRef(view);
  viewRef.current = view;
  const showGarment = (props.showGarment ?? true) && doc.garment.visible;
  const garment = useMemo(() => {
    if (!showGarment) return null;
    const shape = garmentShape(garmentTypeOfStyle[doc.garment.style] ?? doc.garment.style, area, garmentView);
    return shape && shape.bounds.width > 0 ? shape : null;
  }, [showGarment, doc.garment.style, area.widthMm, area.heightMm, garmentView]); // eslint-disable-line react-hooks/exhaustive-deps
  const garmentColour = garmentDrawColour(garmentColor || doc.garment.colorHex);
  const garmentInk = contrastInk(garmentColour.css) === "dark" ? "#1e2228" : "#e6e9ee";
  // New text and shapes take a colour that shows on the garment drawn behind them.
  const markHex = newMarkColour(garment && garmentColour.known ? garmentColour.css : null);
  const frame =
    !givenArea && platen
      ? { x: -platen.marginLeftMm, y: -platen.marginTopMm, width: platen.widthMm, height: platen.heightMm }
      : { x: 0, y: 0, width: area.widthMm, height: area.heightMm };
  const resetKey = `${area.widthMm}x${area.heightMm}|${doc.garment.style}|${garmentView}|${showGarment}`;
  useEffect(
    () =>
      setView((v) => {
        const f = fitView(v);
        return f.zoom === v.zoom && f.panX === v.panX && f.panY === v.panY && f.grid === v.grid ? v : f;
      }),
    [resetKey],
  );
  const fitted: Fitted | null = fittedBox(
    stage,
    contentBox(frame, garment?.bounds ?? null),
    hud.height,
    compact ? 0 : dock.height,
  );
  const t = fitted ? screenTransform(fitted, view) : null;
  const fittedRef = useRef(fitted);
  fittedRef.current = fitted;

  // ---- the gesture machine ----
  const context = (): Context => ({
    tool,
    area,
    spaceHeld: spaceHeld.current,
    keepProportions,
    brush,
  });
  const svgRef = useRef<SVGSVGElement>(null);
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

  // A move's steps are painted at once on the moved layer and its frame; the store hears of the
  // design once per frame, and at once when the drag ends.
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
  const drawPreview = (points: readonly StrokePoint[] | null) => {
    const g = previewRef.current;
    if (!points) {
      live.current = null;
      g?.replaceChildren();
      return;
    }
    if (!g) return;
    const areaKey = `${area.widthMm}x${area.heightMm}`;
    if (live.current?.brush !== brush || live.current.areaKey !== areaKey)
      live.current = { brush, areaKey, stroke: new LiveStroke(brush, area), groups: new Map() };
    const { stroke, groups } = live.current;
    const path = () => document.createElementNS(svgNs, "path");
    // One group per copy: its finished pieces, drawn once each, then the growing piece, drawn again
    // on every move.
    const shown = stroke.updatePieces(points).map(({ pieces, tail }) => {
      let group = groups.get(pieces);
      if (!group) {
        group = document.createElementNS(svgNs, "g");
        group.appendChild(path());
        groups.set(pieces, group);
      }
      for (let k = group.childElementCount - 1; k < pieces.length; k++) {
        const piece = path();
        piece.setAttribute("d", pieces[k]!);
        group.insertBefore(piece, group.lastElementChild);
      }
      group.lastElementChild!.setAttribute("d", tail);
      return group;
    });
    if (shown.length !== g.childElementCount || shown.some((group, i) => g.children[i] !== group))
      g.replaceChildren(...shown);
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
      const next = s.design;
      design.current = next;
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
      drawPreview(s.gesture.points);
      if (!wasDrawing) setDrawing(true);
    } else if (wasDrawing) {
      drawPreview(null);
      setDrawing(false);
    }
    if (s.capture === true && el && pointerId !== undefined) {
      try {
        el.setPointerCapture?.(pointerId);
        capturedBy.current = { el, pointerId };
      } catch {
        // A pointer the browser no longer tracks cannot be captured; its events still arrive here.
      }
    } else if (s.capture === false) {
      const c = capturedBy.current;
      capturedBy.current = null;
      if (c?.el.hasPointerCapture?.(c.pointerId)) c.el.releasePointerCapture(c.pointerId);
    }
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
  const [focusRequest, setFocusRequest] = useState(0);
  const editText = () => {
    setPanelOpen(true);
    setFocusRequest((n) => n + 1);
  };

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
      editText();
  };
  const onPointerCancel = (e: React.PointerEvent) =>
    run(pointerCancel(context(), gesture.current, design.current, e.pointerId));
  // A drag whose pointer went without a release or cancel (its element re-rendered away, a dialog
  // took the pointer) would otherwise stay open and block undo until the next press.
  const onLostCapture = (e: React.PointerEvent) => {
    const g = gesture.current;
    if (g.kind === "none" || g.pointerId !== e.pointerId) return;
    capturedBy.current = null;
    run(pointerLost(context(), g, design.current));
  };
  const lostRef = useRef(() => {});
  lostRef.current = () => {
    if (gesture.current.kind === "none") return;
    const c = capturedBy.current;
    capturedBy.current = null;
    if (c?.el.hasPointerCapture?.(c.pointerId)) c.el.releasePointerCapture(c.pointerId);
    run(pointerLost(context(), gesture.current, design.current));
  };

  const moveRef = useRef(onPointerMove);
  moveRef.current = onPointerMove;
  useEffect(() => {
    const svg = svgRef.current;
    if (!svg) return;
    const move = (e: PointerEvent) => moveRef.current(e);
    svg.addEventListener("pointermove", move);
    return () => svg.removeEventListener("pointermove", move);
  }, [t !== null]); // eslint-disable-line react-hooks/exhaustive-deps

  // ---- wheel ----
  useEffect(() => {
    const svg = svgRef.current;
    if (!svg) return;
    const onWheel = (e: WheelEvent) => {
      const f = fittedRef.current;
      if (!f) return;
      e.preventDefault();
      const r = svg.getBoundingClientRect();
      const dy = e.deltaMode === 1 ? e.deltaY * 16 : e.deltaMode === 2 ? e.deltaY * 400 : e.deltaY;
      setView((v) => zoomAbout(f, v, wheelFactor(dy), e.clientX - r.left, e.clientY - r.top));
    };
    svg.addEventListener("wheel", onWheel, { passive: false });
    return () => svg.removeEventListener("wheel", onWheel);
  }, [t !== null]); // eslint-disable-line react-hooks/exhaustive-deps

  const zoomCentre = (factor: number) => {
    const f = fittedRef.current;
    if (f) setView((v) => zoomAbout(f, v, factor, f.box.x + f.box.width / 2, f.box.y + f.box.height / 2));
  };
  const zoomTo = (z: number) => zoomCentre(z / viewRef.current.zoom);

  // ---- history ----
  const undoRedo = useCallback(
    (which: "undo" | "redo") => {
      const r = which === "undo" ? undo(design.current) : redo(design.current);
      if (r.ok) commitState(r.state);
      else if (r.code === "GESTURE_IN_PROGRESS") warn([r.message]);
    },
    [commitState, warn],
  );

  // ---- keyboard ----
  const keys = useRef<(e: KeyboardEvent) => void>(() => {});
  const panelOpenRef = useRef(false);
  keys.current = (e: KeyboardEvent) => {
    if (typing(e.target) || e.defaultPrevented) return;
    const mod = e.metaKey || e.ctrlKey;
    const k = e.key.toLowerCase();
    if (mod && !e.altKey && (k === "z" || (k === "y" && e.ctrlKey && !e.shiftKey))) {
      const isRedo = k === "y" || e.shiftKey;
      e.preventDefault();
      if (isRedo ? canRedo(design.current) : canUndo(design.current)) undoRedo(isRedo ? "redo" : "undo");
      return;
    }
    if (mod || e.altKey) return;
    if (e.key === "Escape" && panelOpenRef.current && !document.querySelector("[aria-modal=true]")) {
      setPanelOpen(false);
      return;
    }
    if (e.key === " ") {
      if (!(e.target instanceof HTMLButtonElement)) e.preventDefault();
      spaceHeld.current = true;
      setHand(true);
      return;
    }
    if (k === "v") setTool("select");
    else if (k === "b") setTool("brush");
    else if (k === "e") setTool("eraser");
    else if (tool === "brush" && (e.key === "[" || e.key === "]"))
      setBrush((b) => withSize(b, b.sizeMm + (e.key === "]" ? 0.5 : -0.5)));
  };
  useEffect(() => {
    const down = (e: KeyboardEvent) => keys.current(e);
    const up = (e: KeyboardEvent) => {
      if (e.key === " ") {
        spaceHeld.current = false;
        setHand(false);
      }
    };
    const blur = () => {
      spaceHeld.current = false;
      setHand(false);
      lostRef.current();
    };
    window.addEventListener("keydown", down);
    window.addEventListener("keyup", up);
    window.addEventListener("blur", blur);
    return () => {
      window.removeEventListener("keydown", down);
      window.removeEventListener("keyup", up);
      window.removeEventListener("blur", blur);
    };
  }, []);

  // ---- toolbar actions ----
  const noun = givenArea ? "working area" : "printable area";
  const selection = doc.selectedIds.filter((id) => layerById(doc, id));
  const [templatesOpen, setTemplatesOpen] = useState(false);
  const [shapesOpen, setShapesOpen] = useState(false);
  const [menu, setMenu] = useState<{ x: number; y: number; layerId: string } | null>(null);
  const [garmentNote, setGarmentNote] = useState(false);
  const [panelOpen, setPanelOpen] = useState(false);
  panelOpenRef.current = panelOpen;
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState<SavedRow[] | null>(null);
  const save = async () => {
    setSaving(true);
    try {
      await appStore.getState().saveDesign(design.current.doc);
    } finally {
      setSaving(false);
    }
  };
  const showSaved = async () => setSaved(await appStore.getState().listSavedDesigns());
  const open = async (row: SavedRow) => {
    const next = await appStore
      .getState()
      .openSavedDesign(design.current.doc, row.design, (q) =>
        askYesNo(q, { title: "Open a saved design", yes: "Open", no: "Keep editing" }),
      );
    if (!next) return;
    setSaved(null);
    commitState(next);
    void appStore.getState().checkDesignArtwork(next.doc);
  };
  const stepHistory = (which: "undo" | "redo", n: number) => {
    const r = which === "undo" ? undo(design.current, n) : redo(design.current, n);
    if (r.ok) commitState(r.state);
    else warn([r.message]);
  };

  const addTextLayer = () => {
    setTool("select");
    // The new text is selected; its Content field takes the cursor, ready for the words.
    if (apply(addText(design.current, area, { style: { colorHex: markHex } }), true)) editText();
  };
  const placeArtwork = () => {
    const art = selectedArt;
    if (!art) return;
    const changed = apply(
      addImage(design.current, area, {
        id: art.id,
        fileName: art.fileName,
        widthPx: art.widthPx,
        heightPx: art.heightPx,
        dpiX: art.dpiX,
        dpiY: art.dpiY,
      }),
      true,
    );
    if (changed && art.dpiAssumed)
      warn([
        `“${art.fileName}” carries no resolution, so its physical size was taken at an assumed ${Math.round(art.dpiX)} dpi. Check the width in millimetres before printing.`,
      ]);
  };
  const addShape = (spec: ShapeSpec) =>
    apply(addPaths(design.current, area, [shapeToPath(spec, area, markHex)]), true);
  const chooseTemplate = (id: string) => {
    apply(applyTemplate(design.current, area, id), true);
    setTemplatesOpen(false);
  };
  const align = (how: string) => {
    if (how === "fit" || how === "fill") {
      const id = design.current.doc.selectedIds[0];
      if (id) apply(fitLayer(design.current, area, id, how === "fit" ? "contain" : "cover"), true);
    } else if (how === "fit-all") apply(fitDesign(design.current, area), true);
    else apply(alignSelection(design.current, area, how as Alignment), true);
  };

  const onMenuPick = (id: string) => {
    const m = menu;
    setMenu(null);
    if (!m) return;
    const s = design.current;
    const layer = layerById(s.doc, m.layerId);
    if (!layer) return;
    switch (id as LayerMenuId) {
      case "duplicate":
        apply(duplicateSelection(s, area), true);
        break;
      case "front":
      case "forward":
      case "backward":
      case "back":
        apply(reorderLayer(s, layer.id, id as "front"));
        break;
      case "hcenter":
      case "vcenter":
        apply(alignSelection(s, area, id as Alignment), true);
        break;
      case "fit":
        apply(fitLayer(s, area, layer.id, "contain"), true);
        break;
      case "lock":
        apply(updateLayer(s, layer.id, { locked: !layer.locked }));
        break;
      case "hide":
        apply(updateLayer(s, layer.id, { visible: false }));
        break;
      case "delete":
        apply(deleteSelection(s));
        break;
      case "cleanup":
        startCleanup(layer.id);
        break;
      case "edit-text":
        apply(select(s, [layer.id]));
        editText();
        break;
      default:
        // Editing text and the background clean-up live in the side panel.
        break;
    }
  };

  // ---- drawing ----
  const groups = groupsOf(doc);
  // A face arriving redraws the canvas; its text layers are then measured again.
  const [, setFontGeneration] = useState(0);
  const measurer = useMemo(() => pageMeasurer(() => setFontGeneration((n) => n + 1)), []);
  const layoutMeasurer = pageLayoutMeasurer();
  const fontFaces = pageFontFaces();
  useEffect(() => () => measurer.stop(), [measurer]);
  const pictures = useMemo(
    () => new Map(artwork.map((a) => [a.id, a.previewPath || a.thumbPath || null])),
    [artwork],
  );
  const groupKey = (l: Layer) => (l.groupId ? groupChain(groups, l.groupId) : noGroups);
  // The layers' elements are the page's own, placed by `PlacedLayers` after each render.
  const placed = useRef<PlacedLayers | null>(null);
  const layersRef = useCallback((g: SVGGElement | null) => {
    placed.current = g ? new PlacedLayers(g) : null;
  }, []);
  const drawingOf = (l: Layer) =>
    layerDrawing(
      l,
      groupKey(l),
      l.kind === "image" ? (pictures.get(l.artworkId) ?? null) : null,
      layoutMeasurer,
      fontFaces,
    );
  useLayoutEffect(() => placed.current?.show(doc.objects, drawingOf));
  const s = t?.scale ?? 0;
  const hs = handleSizeMm(area, view.zoom);
  const overhangs = keptOverhangs(doc, area);
  const shows = hudShows(stage.width);
  const single = selection.length === 1 ? layerById(doc, selection[0]!)! : null;
  const chip = (() => {
    if (!single || !t || s <= 0) return null;
    const toScreen = (b: { minX: number; minY: number; maxX: number; maxY: number }) => ({
      minX: b.minX * s + t.offsetX,
      minY: b.minY * s + t.offsetY,
      maxX: b.maxX * s + t.offsetX,
      maxY: b.maxY * s + t.offsetY,
    });
    const text = chipText(single.placement.widthMm, single.placement.heightMm);
    const size = chipSizePx(text);
    const others = doc.objects
      .filter((o) => o.id !== single.id && effectiveState(o, groups).visible)
      .map((o) => toScreen(rotatedBounds(o.placement)));
    return { text, size, ...chipPlacement(toScreen(rotatedBounds(single.placement)), others, size) };
  })();

  const menuLayer = menu ? layerById(doc, menu.layerId) : undefined;
  const artIds = useMemo(() => new Set(artwork.map((a) => a.id)), [artwork]);
  const viewDock = (
    <div
      className={`design-dock${compact ? " design-dock--compact" : ""}`}
      role="group"
      aria-label="Canvas view"
      ref={compact ? undefined : dockRef}
    >
      <button
        type="button"
        aria-pressed={keepProportions}
        title={
          keepProportions
            ? "Handles resize in proportion. Click for free-form sizing (or hold Shift while dragging)."
            : "Handles resize freely — width and height separately. Click to keep proportions (or hold Shift while dragging)."
        }
        onClick={() => toggleOverlay("keepProportions")}
      >
        {keepProportions ? "Keep proportions" : "Free size"}
      </button>
      <button
        type="button"
        aria-pressed={view.grid}
        title="Show a measured millimetre grid over the printable area"
        onClick={() => setView((v) => ({ ...v, grid: !v.grid }))}
      >
        Grid
      </button>
      <button type="button" aria-label="Zoom out" onClick={() => zoomCentre(0.8)}>
        −
      </button>
      <ToolbarMenu
        label={`${Math.round(view.zoom * 100)}%`}
        title="Choose a zoom level (100% is the fitted scale). Scroll to zoom · Space-drag to pan"
        radio
        sections={[
          {
            items: zoomMenuLevels.map((z) => ({
              id: String(z),
              label: `${z}%`,
              checked: Math.abs(view.zoom * 100 - z) < 0.5,
            })),
          },
        ]}
        onPick={(id) => zoomTo(Number(id) / 100)}
      />
      <button type="button" aria-label="Zoom in" onClick={() => zoomCentre(1.25)}>
        +
      </button>
      <button
        type="button"
        title="Fit the garment and printable area in the window"
        onClick={() => setView((v) => fitView(v))}
      >
        Fit
      </button>
    </div>
  );

  const useTitle = doc.objects.length === 0 ? "Add a layer first." : undefined;
  const areaName = givenArea ? "Working area" : (platen?.name ?? "Printable area");
  const cursorShown = tool === "brush" && cursor && !drawing;

  return (
    <section className="design-canvas" aria-label="Design canvas">
      <div className="design-toolbar" role="toolbar" aria-label="Design tools">
        <span className="segmented" role="group" aria-label="Tool">
          {(
            [
              ["select", "Select", "Select and move layers (V)"],
              [
                "brush",
                "Brush",
                "Brush (B): draw a pressure-sensitive vector ink layer; [ and ] change size",
              ],
              [
                "eraser",
                "Eraser",
                "Eraser (E): drag across visible unlocked layers to remove them; one drag is one Undo",
              ],
            ] as const
          ).map(([id, label, title]) => (
            <button
              key={id}
              type="button"
              aria-pressed={tool === id}
              title={title}
              onClick={() => setTool(id)}
            >
              {label}
            </button>
          ))}
        </span>
        {tool === "brush" && (
          <BrushControls
            brush={brush}
            recent={recent}
            documentColors={documentColors(doc)}
            onChange={setBrush}
            onColor={pickColor}
          />
        )}
        <button type="button" onClick={addTextLayer}>
          Add text
        </button>
        <button
          type="button"
          disabled={!selectedArt}
          title={
            selectedArt
              ? `Place “${selectedArt.fileName}” on the design`
              : "Select a file in the Artwork sidebar to place it"
          }
          onClick={placeArtwork}
        >
          Place artwork
        </button>
        <button type="button" onClick={() => setTemplatesOpen(true)}>
          Templates…
        </button>
        <button
          type="button"
          title="Add a rectangle, ellipse, polygon, star, heart or line, sized in millimetres"
          onClick={() => setShapesOpen(true)}
        >
          Shapes…
        </button>
        <button
          type="button"
          disabled={!canUndo(design.current)}
          title="Undo last canvas edit (Command/Ctrl + Z)"
          onClick={() => undoRedo("undo")}
        >
          ↶ Undo
        </button>
        <button
          type="button"
          disabled={!canRedo(design.current)}
          title="Redo last canvas edit (Command/Ctrl + Shift + Z)"
          onClick={() => undoRedo("redo")}
        >
          ↷ Redo
        </button>
        <button
          type="button"
          disabled={selection.length === 0}
          onClick={() => apply(duplicateSelection(design.current, area), true)}
        >
          Duplicate
        </button>
        <button
          type="button"
          disabled={selection.length === 0}
          onClick={() => apply(deleteSelection(design.current))}
        >
          Delete
        </button>
        <ToolbarMenu
          label="Align"
          disabled={doc.objects.length === 0}
          title={
            doc.objects.length === 0
              ? "Add a layer first, then align or fit it"
              : `Align or fit layers on the ${noun}`
          }
          sections={[
            {
              heading: `Align to ${noun}`,
              items: (
                [
                  ["left", "Align left"],
                  ["hcenter", "Centre horizontally"],
                  ["right", "Align right"],
                  ["top", "Align top"],
                  ["vcenter", "Centre vertically"],
                  ["bottom", "Align bottom"],
                ] as const
              ).map(([id, label]) => ({
                id,
                label,
                title: `${label} on the ${noun}`,
                disabled: selection.length === 0,
              })),
            },
            {
              heading: `Fit to ${noun}`,
              items: [
                {
                  id: "fit",
                  label: "Fit",
                  title: `Scale the layer to fit inside the ${noun}`,
                  disabled: !single,
                },
                {
                  id: "fill",
                  label: "Fill",
                  title: `Fill the ${noun} — the overflow is reported, not trimmed`,
                  disabled: !single,
                },
                {
                  id: "fit-all",
                  label: "Fit all",
                  title: `Shrink the whole design until it sits inside the ${noun}, keeping every layer where it is relative to the others`,
                },
              ],
            },
          ]}
          onPick={align}
        />
        {!hosted && (
          <>
            <button
              type="button"
              disabled={doc.objects.length === 0 || saving}
              title={saveTitle}
              onClick={() => void save()}
            >
              {saving ? "Saving…" : "Save design"}
            </button>
            <button type="button" onClick={() => void showSaved()}>
              Open…
            </button>
          </>
        )}
        {props.toolbarExtra}
        {compact && viewDock}
        <button
          type="button"
          aria-pressed={panelOpen}
          title="Layers, history and the selected layer's properties"
          onClick={() => setPanelOpen((o) => !o)}
        >
          Layers
        </button>
        {props.onUseDesign && (
          <button
            type="button"
            className="primary"
            disabled={doc.objects.length === 0}
            title={useTitle}
            onClick={() => props.onUseDesign?.()}
          >
            Use this design
          </button>
        )}
      </div>
      {overhangs.length > 0 && (
        <div className="design-canvas__banner" role="status">
          <strong>
            {overhangs.length === 1
              ? "1 layer reaches outside the printable area."
              : `${overhangs.length} layers reach outside the printable area.`}
          </strong>
          <ul>
            {overhangs.map((o) => (
              <li key={o.id}>{o.message}</li>
            ))}
          </ul>
        </div>
      )}
      <div className="design-canvas__body">
        <div className="design-canvas__stage" ref={stageRef}>
          <div className="design-hud" ref={hudRef}>
            {shows.name && <span className="design-hud__name">{areaName}</span>}
            <span className="design-hud__size">
              {area.widthMm.toFixed(1)} × {area.heightMm.toFixed(1)} mm
            </span>
            {garment && shows.aid && (
              <span className="design-hud__aid">Placement aid, not a colour proof</span>
            )}
            {garment && (
              <button
                type="button"
                aria-expanded={garmentNote}
                aria-label="About the garment preview"
                onClick={() => setGarmentNote((o) => !o)}
              >
                ?
              </button>
            )}
            {garmentNote && (
              <p className="design-hud__note" role="note">
                {garmentNoteText}
              </p>
            )}
          </div>
          {props.stageNote && <div className="design-canvas__note">{props.stageNote}</div>}
          {t && (
            <svg
              ref={svgRef}
              className={`design-stage design-stage--${hand ? "hand" : tool}`}
              width={stage.width}
              height={stage.height}
              tabIndex={0}
              role="application"
              aria-label="Design stage"
              aria-roledescription="design canvas"
              data-scale={s}
              data-offset-x={t.offsetX}
              data-offset-y={t.offsetY}
              onPointerDown={onPointerDown}
              onPointerUp={onPointerUp}
              onPointerCancel={onPointerCancel}
              onLostPointerCapture={onLostCapture}
              onPointerLeave={() => gesture.current.kind === "none" && setCursor(null)}
              onContextMenu={(e) => {
                e.preventDefault();
                const p = local(e);
                const hit = layerAt(design.current.doc, toMm(t, p.x, p.y));
                if (!hit) return;
                apply(select(design.current, [hit.id]));
                setMenu({ x: e.clientX, y: e.clientY, layerId: hit.id });
              }}
            >
              <defs>
                <filter id="design-garment-shadow" x="-20%" y="-20%" width="140%" height="140%">
                  {garment && (
                    <feDropShadow
                      dx={0}
                      dy={garment.bounds.height * 0.012}
                      stdDeviation={garment.bounds.width * 0.012}
                      floodColor="#000"
                      floodOpacity={0.35}
                    />
                  )}
                </filter>
              </defs>
              <g transform={`translate(${t.offsetX} ${t.offsetY}) scale(${s})`}>
                {garment && (
                  <g className="design-garment" data-testid="garment" pointerEvents="none">
                    <path d={garment.outline} fill={garmentColour.css} filter="url(#design-garment-shadow)" />
                    <g fill="none" stroke={garmentColour.known ? garmentInk : "#9aa4b2"} strokeOpacity={0.7}>
                      <path d={garment.outline} vectorEffect="non-scaling-stroke" />
                      <path d={garment.detail} vectorEffect="non-scaling-stroke" />
                    </g>
                    {!garmentColour.known && (
                      <text
                        x={area.widthMm / 2}
                        y={garment.bounds.y + garment.bounds.height - 12 / s}
                        fontSize={12 / s}
                        textAnchor="middle"
                        fill="#6b7280"
                      >
                        Unknown garment colour — drawn in grey
                      </text>
                    )}
                  </g>
                )}
                <rect
                  className="design-frame"
                  x={frame.x}
                  y={frame.y}
                  width={frame.width}
                  height={frame.height}
                  fill="none"
                  stroke="#9aa4b2"
                  strokeDasharray="6 4"
                  vectorEffect="non-scaling-stroke"
                  pointerEvents="none"
                />
                {view.grid && <Grid area={area} spacing={gridSpacingMm(view.zoom)} />}
                <rect
                  className="design-printable"
                  data-testid="printable-area"
                  x={0}
                  y={0}
                  width={area.widthMm}
                  height={area.heightMm}
                  fill="none"
                  stroke="#3b82f6"
                  vectorEffect="non-scaling-stroke"
                  pointerEvents="none"
                />
                <g className="design-layers" ref={layersRef} />
                {cursorShown && (
                  <ellipse
                    className="design-brush-cursor"
                    cx={cursor.x}
                    cy={cursor.y}
                    rx={brush.sizeMm / 2}
                    ry={(brush.sizeMm * brush.tipAspect) / 2}
                    transform={`rotate(${brush.tipAngleDeg} ${cursor.x} ${cursor.y})`}
                    fill="none"
                    stroke="#111"
                    vectorEffect="non-scaling-stroke"
                    pointerEvents="none"
                  />
                )}
                {tool === "brush" && brush.symmetry !== "NONE" && (
                  <g className="design-symmetry" stroke="#a855f7" strokeDasharray="4 4" pointerEvents="none">
                    {(brush.symmetry === "VERTICAL" || brush.symmetry === "QUADRANT") && (
                      <line
                        x1={area.widthMm / 2}
                        y1={0}
                        x2={area.widthMm / 2}
                        y2={area.heightMm}
                        vectorEffect="non-scaling-stroke"
                      />
                    )}
                    {(brush.symmetry === "HORIZONTAL" || brush.symmetry === "QUADRANT") && (
                      <line
                        x1={0}
                        y1={area.heightMm / 2}
                        x2={area.widthMm}
                        y2={area.heightMm / 2}
                        vectorEffect="non-scaling-stroke"
                      />
                    )}
                  </g>
                )}
                <g
                  ref={previewRef}
                  className="design-stroke-preview"
                  pointerEvents="none"
                  opacity={brush.opacity}
                  fill={brush.colorHex}
                />
                {guides.map((g) =>
                  g.axis === "x" ? (
                    <line
                      key={`x${g.mm}`}
                      className="snap-guide"
                      x1={g.mm}
                      y1={0}
                      x2={g.mm}
                      y2={area.heightMm}
                      stroke="#f0b429"
                      vectorEffect="non-scaling-stroke"
                      pointerEvents="none"
                    />
                  ) : (
                    <line
                      key={`y${g.mm}`}
                      className="snap-guide"
                      x1={0}
                      y1={g.mm}
                      x2={area.widthMm}
                      y2={g.mm}
                      stroke="#f0b429"
                      vectorEffect="non-scaling-stroke"
                      pointerEvents="none"
                    />
                  ),
                )}
                {selection.map((id) => {
                  const l = layerById(doc, id)!;
                  const locked = effectiveState(l, groups).locked;
                  const p = l.placement;
                  const out = s > 0 ? 3.5 / s : hs * 0.4;
                  return (
                    <g
                      key={id}
                      className="design-selection"
                      data-selected-id={id}
                      transform={`translate(${p.xMm + p.widthMm / 2} ${p.yMm + p.heightMm / 2}) rotate(${p.rotationDeg})`}
                    >
                      <rect
                        x={-p.widthMm / 2 - out}
                        y={-p.heightMm / 2 - out}
                        width={p.widthMm + 2 * out}
                        height={p.heightMm + 2 * out}
                        fill="none"
                        stroke={locked ? "#9aa4b2" : "#3b82f6"}
                        strokeDasharray={locked ? "4 3" : undefined}
                        vectorEffect="non-scaling-stroke"
                        pointerEvents="none"
                      />
                      {!locked &&
                        selection.length === 1 &&
                        handles.map((h) => {
                          const hx = (h.includes("w") ? -0.5 : h.includes("e") ? 0.5 : 0) * p.widthMm;
                          const hy = (h.includes("n") ? -0.5 : h.includes("s") ? 0.5 : 0) * p.heightMm;
                          return (
                            <rect
                              key={h}
                              data-handle={h}
                              x={hx - hs / 2}
                              y={hy - hs / 2}
                              width={hs}
                              height={hs}
                              fill="#fff"
                              stroke="#3b82f6"
                              vectorEffect="non-scaling-stroke"
                              style={{ cursor: handleCursor[h] }}
                            >
                              <title>
                                {keepProportions
                                  ? "Drag to resize in proportion — hold Shift to stretch freely"
                                  : "Drag to resize freely — hold Shift to keep proportions"}
                              </title>
                            </rect>
                          );
                        })}
                    </g>
                  );
                })}
              </g>
              {chip && (
                <g className="design-chip" transform={`translate(${chip.x} ${chip.y})`} pointerEvents="none">
                  <rect
                    width={chip.size.width}
                    height={chip.size.height}
                    rx={6}
                    fill="#111827"
                    fillOpacity={0.85}
                  />
                  <text x={chip.size.width / 2} y={15} textAnchor="middle" fill="#fff" fontSize={12}>
                    {chip.text}
                  </text>
                </g>
              )}
            </svg>
          )}
          {!compact && viewDock}
        </div>
        {panelOpen && (
          <DesignPanel
            state={design.current}
            apply={(r) => apply(r)}
            store={panelStore}
            measurer={measurer}
            focusRequest={focusRequest}
            area={area}
            cleanup={startCleanup}
            undoSteps={(n) => stepHistory("undo", n)}
            redoSteps={(n) => stepHistory("redo", n)}
          />
        )}
      </div>
      {saved && (
        <aside className="design-saved" aria-label="Saved designs">
          <header className="design-panel__head">
            <h3>Saved designs</h3>
            <button type="button" aria-label="Close" onClick={() => setSaved(null)}>
              ✕
            </button>
          </header>
          {saved.length === 0 ? (
            <p>{nothingSavedText}</p>
          ) : (
            <ul>
              {saved.map((row) => (
                <li key={row.design.id}>
                  <button type="button" onClick={() => void open(row)}>
                    <strong>{row.design.name}</strong>
                    <span>
                      {row.summary} · {row.when}
                    </span>
                  </button>
                </li>
              ))}
            </ul>
          )}
        </aside>
      )}
      {menu && menuLayer && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          label={`Layer ${menuLayer.name}`}
          entries={layerMenuEntries(menuLayer, {
            locked: effectiveState(menuLayer, groups).locked,
            fileMissing: menuLayer.kind === "image" && !artIds.has(menuLayer.artworkId),
            areaNoun: noun,
          })}
          onPick={onMenuPick}
          onClose={() => setMenu(null)}
        />
      )}
      {templatesOpen && (
        <TemplatesDialog noun={noun} onChoose={chooseTemplate} onClose={() => setTemplatesOpen(false)} />
      )}
      {shapesOpen && (
        <ShapeDialog
          area={area}
          noun={noun}
          colourHex={markHex}
          onAdd={addShape}
          onClose={() => setShapesOpen(false)}
        />
      )}
    </section>
  );
}

const noGroups: readonly never[] = [];

// The overhang banner's reports, worked out once per document and area: not again on every render
// a view change or a tool causes, nor when the canvas is shown again on the same document.
const overhangsKept = new WeakMap<DesignDoc, { area: Area; reports: OverhangReport[] }>();
function keptOverhangs(doc: DesignDoc, area: Area): OverhangReport[] {
  const kept = overhangsKept.get(doc);
  if (kept && kept.area.widthMm === area.widthMm && kept.area.heightMm === area.heightMm) return kept.reports;
  const reports = overhangReports(doc, area);
  overhangsKept.set(doc, { area, reports });
  return reports;
}

const sameGuides = (a: readonly Guide[], b: readonly Guide[]) =>
  a.length === b.length && a.every((g, i) => g.axis === b[i]!.axis && g.mm === b[i]!.mm);

function Grid({ area, spacing }: { area: Area; spacing: number }) {
  const d: string[] = [];
  for (let x = spacing; x < area.widthMm; x += spacing) d.push(`M${x} 0V${area.heightMm}`);
  for (let y = spacing; y < area.heightMm; y += spacing) d.push(`M0 ${y}H${area.widthMm}`);
  return (
    <path
      className="design-grid"
      data-spacing={spacing}
      d={d.join("")}
      stroke="#9aa4b2"
      strokeOpacity={0.35}
      vectorEffect="non-scaling-stroke"
      pointerEvents="none"
    />
  );
}
