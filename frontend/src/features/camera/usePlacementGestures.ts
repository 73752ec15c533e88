// Placing the artwork on the calibrated picture: the pointer tool (drag to place, below the collar,
// measure), taps, drags, arrow-key and button nudges, and the note a move leaves. While a print
// offset is being matched, the same gestures move the offset instead of the placement.
import {
  useEffect,
  useRef,
  useState,
  type Dispatch,
  type MutableRefObject,
  type SetStateAction,
} from "react";
import type { Placement, Platen } from "../../model/records";
import type { Unit } from "../../model/units";
import {
  toPlaten,
  type Calibration,
  type Frame,
  type PicturePoint,
  type PlatenPoint,
  type Result,
} from "./calibration";
import {
  afterMove,
  belowCollar,
  centreOn,
  collarNote,
  defaultCollarGapMm,
  dragPlacement,
  gapText,
  noOverhangReport,
  nudge,
  nudgeDirection,
  nudgeStepMm,
  offsetAfterTap,
  parseGap,
  tapPx,
  toPrintable,
  type Direction,
  type PrintablePoint,
} from "./positioning";
import type { Offset } from "./usePrintOffset";

export type Tool = "PLACE" | "COLLAR" | "MEASURE";
export type Marker = { pic: PicturePoint; mm: PlatenPoint };
type Gesture = {
  id: number;
  x0: number;
  y0: number;
  pic: PicturePoint;
  placement: Placement;
  pending: Offset;
  moved: boolean;
};

const arrows: Record<string, Direction> = {
  ArrowUp: "up",
  ArrowDown: "down",
  ArrowLeft: "left",
  ArrowRight: "right",
};

export type PlacementGestures = ReturnType<typeof usePlacementGestures>;

export function usePlacementGestures({
  calibration,
  placement,
  printing,
  live,
  unit,
  place,
  marking,
  armed,
  matching,
  pending,
  setPending,
  stageRef,
}: {
  calibration: Calibration | null;
  placement: Placement | null;
  /** The platen with the print offset in use applied. */
  printing: Platen | null;
  live: Frame | null;
  unit: Unit;
  place: (p: Placement) => void;
  marking: boolean;
  /** The picture takes placement gestures. */
  armed: boolean;
  matching: boolean;
  pending: Offset;
  setPending: Dispatch<SetStateAction<Offset>>;
  stageRef: MutableRefObject<HTMLDivElement | null>;
}) {
  const [tool, setTool] = useState<Tool>("PLACE");
  const [measure, setMeasure] = useState<Marker[]>([]);
  const [collar, setCollar] = useState<Marker | null>(null);
  const [gapMm, setGapMm] = useState(defaultCollarGapMm);
  const [gapInput, setGapInput] = useState(() => gapText(defaultCollarGapMm, unit));
  const [moveNote, setMoveNote] = useState<string | null>(null);
  const gesture = useRef<Gesture | null>(null);

  useEffect(() => setGapInput(gapText(gapMm, unit)), [gapMm, unit]);

  /** Where a pointer is on the picture, in picture pixels. */
  const picturePoint = (clientX: number, clientY: number): PicturePoint | null => {
    const rect = stageRef.current?.getBoundingClientRect();
    if (!rect || !live || !(rect.width > 0) || !(rect.height > 0)) return null;
    return {
      xPx: ((clientX - rect.left) / rect.width) * live.widthPx,
      yPx: ((clientY - rect.top) / rect.height) * live.heightPx,
    };
  };

  /** Puts an accepted move into the job's placement and says what it means; a refusal changes nothing. */
  const accept = (r: Result<Placement>, note: string | null = null) => {
    if (!r.ok) {
      setMoveNote(r.refusal.message);
      return;
    }
    place(r.value);
    const after = printing ? afterMove(printing, r.value) : noOverhangReport;
    setMoveNote([note, after].filter((x): x is string => !!x).join(" ") || null);
  };

  const printableAt = (pic: PicturePoint): PrintablePoint | null => {
    if (!calibration || !printing) return null;
    const r = toPrintable(calibration, printing, pic);
    if (!r.ok) {
      setMoveNote(r.refusal.message);
      return null;
    }
    return r.value;
  };

  const tap = (pic: PicturePoint) => {
    if (!calibration || !placement || !printing) return;
    if (tool === "MEASURE" && !matching) {
      const m = toPlaten(calibration, pic);
      if (!m.ok) {
        setMoveNote(m.refusal.message);
        return;
      }
      setMeasure((pts) => (pts.length >= 2 ? [{ pic, mm: m.value }] : [...pts, { pic, mm: m.value }]));
      return;
    }
    const at = printableAt(pic);
    if (!at) return;
    if (matching) {
      setPending((o) => offsetAfterTap(o, placement, at));
      return;
    }
    if (tool === "COLLAR") {
      const m = toPlaten(calibration, pic);
      if (m.ok) setCollar({ pic, mm: m.value });
      accept(belowCollar(placement, at, gapMm), collarNote(gapMm, unit));
      return;
    }
    accept(centreOn(placement, at));
  };

  const onPointerDown = (e: React.PointerEvent<HTMLDivElement>) => {
    if (marking || !armed || !placement || e.button !== 0) return;
    const pic = picturePoint(e.clientX, e.clientY);
    if (!pic) return;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    gesture.current = {
      id: e.pointerId,
      x0: e.clientX,
      y0: e.clientY,
      pic,
      placement,
      pending,
      moved: false,
    };
  };

  const onPointerMove = (e: React.PointerEvent<HTMLDivElement>) => {
    const g = gesture.current;
    if (!g || g.id !== e.pointerId) return;
    if (!g.moved && Math.hypot(e.clientX - g.x0, e.clientY - g.y0) <= tapPx) return;
    g.moved = true;
    // Only the placement gesture drags; measuring and the collar take taps.
    if (tool !== "PLACE" && !matching) return;
    const now = picturePoint(e.clientX, e.clientY);
    if (!now) return;
    const from = printableAt(g.pic);
    const to = from && printableAt(now);
    if (!from || !to) return;
    if (matching)
      setPending({ dxMm: g.pending.dxMm + to.xMm - from.xMm, dyMm: g.pending.dyMm + to.yMm - from.yMm });
    else accept(dragPlacement(g.placement, from, to));
  };

  const onPointerUp = (e: React.PointerEvent<HTMLDivElement>) => {
    const g = gesture.current;
    if (!g || g.id !== e.pointerId) return;
    gesture.current = null;
    if (!g.moved) tap(g.pic);
  };

  const doNudge = (d: Direction, large: boolean) => {
    if (!placement || !printing) return;
    const step = nudgeStepMm(unit, large);
    if (matching) {
      const [ux, uy] = calibration ? nudgeDirection(calibration, printing, placement, d) : [0, 0];
      setPending((o) => ({ dxMm: o.dxMm + ux * step, dyMm: o.dyMm + uy * step }));
      return;
    }
    accept(nudge(calibration, printing, placement, d, step));
  };

  const onKeyDown = (e: React.KeyboardEvent<HTMLDivElement>) => {
    const d = arrows[e.key];
    if (!d || !armed || (tool !== "PLACE" && !matching)) return;
    e.preventDefault();
    doNudge(d, e.shiftKey);
  };

  const commitGap = () => {
    const mm = parseGap(gapInput, unit);
    if (mm === null) setGapInput(gapText(gapMm, unit));
    else setGapMm(mm);
  };

  return {
    tool,
    setTool,
    measure,
    clearMeasure: () => setMeasure([]),
    collar,
    gapInput,
    setGapInput,
    commitGap,
    moveNote,
    accept,
    doNudge,
    stage: {
      onPointerDown,
      onPointerMove,
      onPointerUp,
      onPointerCancel: () => {
        gesture.current = null;
      },
      onKeyDown,
    },
    /** The stream was stopped: its markers and any gesture on it go. */
    release: () => {
      setMeasure([]);
      setCollar(null);
      gesture.current = null;
    },
  };
}
