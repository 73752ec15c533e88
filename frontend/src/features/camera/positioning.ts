// Using a calibrated camera picture: a point on the picture becomes a point in the printable area,
// and moves, sizes, turns, measurements, the grid and the print offset are worked out on the platen
// plane. Every move answers either the new placement or the reason it was refused, so a refused
// move leaves the placement as it was. No DOM here.
import { isValidPlaten, overhangReport } from "../../model/placement";
import type { Placement, Platen } from "../../model/records";
import { isFiniteNumber } from "../../model/text";
import { lengthText, mmPerInch, type Unit } from "../../model/units";
import { mapPoint, offImagePlane, type Calibration, type PicturePoint, type Result } from "./calibration";

/** A point measured from the printable area's top-left, in millimetres (the frame placements use). */
export type PrintablePoint = { xMm: number; yMm: number };

const ok = <T>(value: T): Result<T> => ({ ok: true, value });
const no = (kind: string, message: string): { ok: false; refusal: { kind: string; message: string } } => ({
  ok: false,
  refusal: { kind, message },
});

export const tapPx = 4;
export const nudgeProbePx = 24;
export const sizeStep = 1.05;
export const smallestWidthMm = 5;
export const defaultCollarGapMm = 76.2;
export const offsetWarningMm = 15;

// ---- the print offset ----

export type PrintOffset = {
  dxMm: number;
  dyMm: number;
  measuredAtMs: number;
  printerProfileId: string | null;
  platenId: string;
};

export const printOffsetKey = (printerProfileId: string | null, platenId: string) =>
  `camera.printOffset.v1.${printerProfileId ?? "no-printer"}.${platenId}`;

/** The stored text for an offset, "v" first. */
export const printOffsetText = (o: PrintOffset): string =>
  JSON.stringify({
    v: 1,
    dxMm: o.dxMm,
    dyMm: o.dyMm,
    measuredAtMs: o.measuredAtMs,
    printerProfileId: o.printerProfileId,
    platenId: o.platenId,
  });

/** A stored offset, or null: empty, unreadable, another version, a non-numeric offset or time, a blank platen. */
export function parsePrintOffset(text: string | null | undefined): PrintOffset | null {
  if (!text) return null;
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof raw !== "object" || raw === null || Array.isArray(raw)) return null;
  const r = raw as Record<string, unknown>;
  if (r.v !== 1) return null;
  if (!isFiniteNumber(r.dxMm) || !isFiniteNumber(r.dyMm) || !isFiniteNumber(r.measuredAtMs)) return null;
  if (typeof r.platenId !== "string" || r.platenId.trim() === "") return null;
  return {
    dxMm: r.dxMm,
    dyMm: r.dyMm,
    measuredAtMs: r.measuredAtMs,
    printerProfileId: typeof r.printerProfileId === "string" ? r.printerProfileId : null,
    platenId: r.platenId,
  };
}

/** The offset that applies to this printer and platen: one stored for another pair is none. */
export const offsetFor = (
  o: PrintOffset | null,
  printerProfileId: string | null,
  platenId: string,
): PrintOffset | null => (o && o.platenId === platenId && o.printerProfileId === printerProfileId ? o : null);

/** The platen as the printer really prints on it: the margins shifted, so the printable area moves and keeps its size. */
export function printingPlaten(platen: Platen, offset: { dxMm: number; dyMm: number } | null): Platen {
  if (!offset) return platen;
  return {
    ...platen,
    marginLeftMm: platen.marginLeftMm + offset.dxMm,
    marginRightMm: platen.marginRightMm - offset.dxMm,
    marginTopMm: platen.marginTopMm + offset.dyMm,
    marginBottomMm: platen.marginBottomMm - offset.dyMm,
  };
}

/** "12.0 mm right, 10.0 mm towards the bottom"; under 0.05 mm a direction is "none". */
export function describeOffset(dxMm: number, dyMm: number, unit: Unit = "mm"): string {
  const across =
    Math.abs(dxMm) < 0.05
      ? "none left–right"
      : `${lengthText(Math.abs(dxMm), unit)} ${dxMm > 0 ? "right" : "left"}`;
  const down =
    Math.abs(dyMm) < 0.05
      ? "none top–bottom"
      : `${lengthText(Math.abs(dyMm), unit)} towards the ${dyMm > 0 ? "bottom" : "top"}`;
  return `${across}, ${down}`;
}

export const offsetNotMeasured =
  "Print offset: not measured. The overlay shows where the RIP places the artwork on the platen; whether this printer puts ink exactly there has not been checked. Print on scrap, leave it on the platen, and use Match to test print.";

export const offsetWarning =
  " That is larger than a platen seating error usually is — check the camera has not moved since calibrating, and that the test print came from the placement shown.";

/** The medium date and short time, in the reader's locale. */
export const mediumDateTime = (ms: number): string =>
  new Date(ms).toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" });

export function savedOffsetNote(
  o: PrintOffset,
  unit: Unit,
  when: (ms: number) => string = mediumDateTime,
): string {
  const long = Math.hypot(o.dxMm, o.dyMm) > offsetWarningMm;
  return `Print offset for this printer and platen: ${describeOffset(o.dxMm, o.dyMm, unit)} (matched to a test print, ${when(o.measuredAtMs)}). The overlay shows where ink landed, not only where the RIP placed it.${long ? offsetWarning : ""}`;
}

/** While matching, a tap moves the offset so that the artwork's centre lands on the tapped spot. */
export const offsetAfterTap = (
  o: { dxMm: number; dyMm: number },
  p: Placement,
  at: PrintablePoint,
): { dxMm: number; dyMm: number } => ({
  dxMm: o.dxMm + at.xMm - (p.xMm + p.widthMm / 2),
  dyMm: o.dyMm + at.yMm - (p.yMm + p.heightMm / 2),
});

// ---- picture point to printable point ----

const one = (x: number) => x.toFixed(1);

/** Why a platen cannot carry a placement, or null when it can. */
export function unusablePlaten(platen: Platen): string | null {
  if (!isValidPlaten(platen))
    return `Platen "${platen.name}" reports ${platen.widthMm}×${platen.heightMm} mm with margins that are not all numbers, so no point on the picture can be placed on it. Fix the platen in the platen library.`;
  const w = platen.widthMm - platen.marginLeftMm - platen.marginRightMm;
  const h = platen.heightMm - platen.marginTopMm - platen.marginBottomMm;
  if (!(w > 0 && h > 0))
    return `Platen "${platen.name}" has margins that leave no printable area (${one(Math.max(0, w))} mm × ${one(Math.max(0, h))} mm), so nothing can be placed on it. Check the platen's margins.`;
  return null;
}

/** The printable point under a picture point, on the printing platen. */
export function toPrintable(c: Calibration, platen: Platen, p: PicturePoint): Result<PrintablePoint> {
  const bad = unusablePlaten(platen);
  if (bad) return no("UNUSABLE_PLATEN", bad);
  if (!isFiniteNumber(p.xPx) || !isFiniteNumber(p.yPx))
    return no("NON_FINITE_INPUT", "That point on the picture is not a position, so nothing was moved.");
  const m = mapPoint(c.toPlatenMm, p.xPx, p.yPx);
  if (!m) return no("UNMAPPABLE_POINT", offImagePlane);
  return ok({ xMm: m.x - platen.marginLeftMm, yMm: m.y - platen.marginTopMm });
}

// ---- moving the artwork ----

export const noSizeText = "The artwork has no size, so it cannot be placed. Nothing was moved.";

/** Why a placement cannot be moved, or null. */
export function artworkProblem(p: Placement): { kind: string; message: string } | null {
  if (![p.xMm, p.yMm, p.widthMm, p.heightMm, p.rotationDeg].every(isFiniteNumber))
    return {
      kind: "NON_FINITE_INPUT",
      message:
        "The artwork's position, size or rotation is not a number, so it cannot be moved here. Set its size and position on the layout canvas first.",
    };
  if (!(p.widthMm > 0 && p.heightMm > 0)) return { kind: "DEGENERATE_ARTWORK", message: noSizeText };
  return null;
}

const guarded = (p: Placement, move: () => Placement): Result<Placement> => {
  const bad = artworkProblem(p);
  return bad ? no(bad.kind, bad.message) : ok(move());
};

/** From the placement at the drag's start, moved by the printable distance under the pointer. */
export const dragPlacement = (
  start: Placement,
  from: PrintablePoint,
  to: PrintablePoint,
): Result<Placement> =>
  guarded(start, () => ({
    ...start,
    xMm: start.xMm + to.xMm - from.xMm,
    yMm: start.yMm + to.yMm - from.yMm,
  }));

/** The artwork centred on a printable point. */
export const centreOn = (p: Placement, at: PrintablePoint): Result<Placement> =>
  guarded(p, () => ({ ...p, xMm: at.xMm - p.widthMm / 2, yMm: at.yMm - p.heightMm / 2 }));

export type Direction = "up" | "down" | "left" | "right";

/** One nudge: 1 mm (10 with Shift) in metric units, 1/16 in (1/2 in with Shift) in inches. */
export const nudgeStepMm = (unit: Unit, large: boolean): number =>
  unit === "in" ? (large ? mmPerInch / 2 : mmPerInch / 16) : large ? 10 : 1;

const screen: Record<Direction, [number, number]> = {
  up: [0, -1],
  down: [0, 1],
  left: [-1, 0],
  right: [1, 0],
};

/**
 * The platen direction that an arrow means on this picture: the artwork's centre is probed 24 pixels
 * away in the arrow's direction and the larger component of the platen movement wins, so arrows
 * follow the picture however the camera is turned. An unmappable probe falls back to the platen's own
 * directions.
 */
export function nudgeDirection(c: Calibration, platen: Platen, p: Placement, d: Direction): [number, number] {
  const [sx, sy] = screen[d];
  const cx = platen.marginLeftMm + p.xMm + p.widthMm / 2;
  const cy = platen.marginTopMm + p.yMm + p.heightMm / 2;
  const here = mapPoint(c.toImagePx, cx, cy);
  const there = here && mapPoint(c.toPlatenMm, here.x + sx * nudgeProbePx, here.y + sy * nudgeProbePx);
  if (!there) return [sx, sy];
  const dx = there.x - cx;
  const dy = there.y - cy;
  if (!(Math.abs(dx) > 0 || Math.abs(dy) > 0)) return [sx, sy];
  return Math.abs(dx) >= Math.abs(dy) ? [Math.sign(dx), 0] : [0, Math.sign(dy)];
}

export function nudge(
  c: Calibration | null,
  platen: Platen,
  p: Placement,
  d: Direction,
  stepMm: number,
): Result<Placement> {
  return guarded(p, () => {
    const [ux, uy] = c ? nudgeDirection(c, platen, p, d) : screen[d];
    return { ...p, xMm: p.xMm + ux * stepMm, yMm: p.yMm + uy * stepMm };
  });
}

/** The width scaled by `factor`, aspect and centre kept; never under 5 mm wide. */
export function resize(p: Placement, factor: number): Result<Placement> {
  const bad = artworkProblem(p);
  if (bad) return no(bad.kind, bad.message);
  const w = p.widthMm * factor;
  const h = p.heightMm * factor;
  if (!(w >= smallestWidthMm))
    return no("TOO_SMALL", "The artwork would be under 5 mm wide, so it was not made smaller.");
  return ok({
    ...p,
    xMm: p.xMm + (p.widthMm - w) / 2,
    yMm: p.yMm + (p.heightMm - h) / 2,
    widthMm: w,
    heightMm: h,
  });
}

/** An angle taken into (−180°, 180°], to a millionth of a degree, never −0. */
export function normaliseAngle(deg: number): number {
  let r = deg % 360;
  if (r <= -180) r += 360;
  if (r > 180) r -= 360;
  r = Math.round(r * 1e6) / 1e6;
  if (r <= -180) r += 360;
  return r === 0 ? 0 : r;
}

export const rotateBy = (p: Placement, deltaDeg: number): Result<Placement> =>
  guarded(p, () => ({ ...p, rotationDeg: normaliseAngle(p.rotationDeg + deltaDeg) }));

export const rotateTo = (p: Placement, deg: number): Result<Placement> =>
  guarded(p, () => ({ ...p, rotationDeg: normaliseAngle(deg) }));

/** The artwork centred left–right on the whole platen (not the printable area). */
export const centreLeftRight = (platen: Platen, p: Placement): Result<Placement> =>
  guarded(p, () => ({ ...p, xMm: platen.widthMm / 2 - platen.marginLeftMm - p.widthMm / 2 }));

export const gapRefusal = "The gap below the collar must be zero or more. Nothing was moved.";

/** The artwork centred under the collar point with the top of its turned box `gapMm` below it. */
export function belowCollar(p: Placement, collar: PrintablePoint, gapMm: number): Result<Placement> {
  if (!isFiniteNumber(gapMm) || gapMm < 0) return no("BAD_GAP", gapRefusal);
  const bad = artworkProblem(p);
  if (bad) return no(bad.kind, bad.message);
  const t = (p.rotationDeg * Math.PI) / 180;
  const half = (Math.abs(p.widthMm * Math.sin(t)) + Math.abs(p.heightMm * Math.cos(t))) / 2;
  const cx = collar.xMm;
  const cy = collar.yMm + gapMm + half;
  return ok({ ...p, xMm: cx - p.widthMm / 2, yMm: cy - p.heightMm / 2 });
}

export const collarNote = (gapMm: number, unit: Unit): string =>
  `Centred on the collar point you marked, top of the design ${lengthText(gapMm, unit)} below it, measured on the platen plane.`;

export const noOverhangReport =
  "How far the artwork falls outside the printable area could not be worked out for this platen, so whether the job would be cropped is unknown. Do not print from this view until the platen and the artwork size have been checked.";

/** What to say after an accepted move: the overhang, nothing, or that it could not be worked out. */
export function afterMove(printing: Platen, p: Placement): string | null {
  const r = overhangReport(printing, p);
  return r ? r.note : noOverhangReport;
}

/** "254.0 × 100.0 mm · 90.0° · 12.0 mm across, 30.0 mm down from the printable area’s top-left". */
export function placementSummary(p: Placement, unit: Unit): string {
  return `${lengthText(p.widthMm, unit)} × ${lengthText(p.heightMm, unit)} · ${p.rotationDeg.toFixed(1)}° · ${lengthText(p.xMm, unit)} across, ${lengthText(p.yMm, unit)} down from the printable area’s top-left${p.mirrored ? " · mirrored" : ""}`;
}

// ---- the collar gap field ----

/** The gap typed in the current unit, in millimetres; null for a blank, unreadable, negative or endless entry. */
export function parseGap(text: string, unit: Unit): number | null {
  const t = text.trim();
  if (t === "" || !/^[+]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/i.test(t)) return null;
  const v = Number(t);
  if (!Number.isFinite(v) || v < 0) return null;
  const mm = unit === "in" ? v * mmPerInch : unit === "cm" ? v * 10 : v;
  return Number.isFinite(mm) ? mm : null;
}

/** The gap shown in the current unit: one decimal in millimetres, two otherwise. */
export const gapText = (mm: number, unit: Unit): string =>
  (unit === "in" ? mm / mmPerInch : unit === "cm" ? mm / 10 : mm).toFixed(unit === "mm" ? 1 : 2);

// ---- measuring ----

/** The sentence for two platen points. */
export function measurement(a: PrintablePoint, b: PrintablePoint, unit: Unit): string {
  const dx = b.xMm - a.xMm;
  const dy = b.yMm - a.yMm;
  return `${lengthText(Math.hypot(dx, dy), unit)} between the two points (${lengthText(Math.abs(dx), unit)} left–right, ${lengthText(Math.abs(dy), unit)} top–bottom), measured on the platen plane. Anything standing above the platen — a thick seam, a raised collar — reads slightly off.`;
}

// ---- the grid ----

export type GridChoice = "Off" | "1 in" | "2 in" | "1 cm" | "5 cm";
export const gridChoices: readonly GridChoice[] = ["Off", "1 in", "2 in", "1 cm", "5 cm"];
export const gridSpacingMm: Record<GridChoice, number | null> = {
  Off: null,
  "1 in": mmPerInch,
  "2 in": 2 * mmPerInch,
  "1 cm": 10,
  "5 cm": 50,
};

export type GridLine = {
  from: { xMm: number; yMm: number };
  to: { xMm: number; yMm: number };
  centre: boolean;
};

const maxLinesPerSide = 500;

/** Lines through the platen's centre and every multiple of the spacing each side, within the platen, in platen millimetres. */
export function gridLines(platen: Pick<Platen, "widthMm" | "heightMm">, spacingMm: number): GridLine[] {
  const w = platen.widthMm;
  const h = platen.heightMm;
  if (
    !(isFiniteNumber(spacingMm) && spacingMm >= 2) ||
    !(isFiniteNumber(w) && w > 0 && isFiniteNumber(h) && h > 0)
  )
    return [];
  const lines: GridLine[] = [];
  const side = (centre: number, extent: number, make: (at: number, centre: boolean) => GridLine) => {
    lines.push(make(centre, true));
    for (let k = 1; k < maxLinesPerSide && k * spacingMm <= extent / 2 + 1e-9; k++) {
      lines.push(make(centre - k * spacingMm, false));
      lines.push(make(centre + k * spacingMm, false));
    }
  };
  side(w / 2, w, (x, c) => ({ from: { xMm: x, yMm: 0 }, to: { xMm: x, yMm: h }, centre: c }));
  side(h / 2, h, (y, c) => ({ from: { xMm: 0, yMm: y }, to: { xMm: w, yMm: y }, centre: c }));
  return lines;
}
