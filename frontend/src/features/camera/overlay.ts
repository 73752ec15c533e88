// What the platen camera may draw over the picture and what it may claim: a calibrated overlay is a
// measurement, a decorative one is only the platen's shape, an unavailable one says why. Also the
// camera-state messages and the perspective transform for the artwork picture. No DOM here.
import { isValidPlacement, isValidPlaten, overhangReport, type OverhangReport } from "../../model/placement";
import type { Placement, Platen } from "../../model/records";
import { isFiniteNumber } from "../../model/text";
import {
  isUsableFrame,
  plausibleCaveat,
  type Frame,
  type PicturePoint,
  type PlatenPoint,
} from "./calibration";
import { explainFailure } from "./cameraAccess";

export type Shape = { points: { u: number; v: number }[]; fullyInsideFrame: boolean };

export type Overlay = {
  kind: "CALIBRATED" | "DECORATIVE" | "UNAVAILABLE";
  shapes: { platen: Shape; printable: Shape; artwork: Shape | null } | null;
  decorativeShapes: { platen: Shape; printable: Shape; artwork: Shape | null } | null;
  decorativeWarning: string | null;
  unavailableReason: string | null;
  orderCaveat: string | null;
  artworkOmittedReason: string | null;
  overhang: OverhangReport | null;
  /** The artwork's four corners in the picture, for drawing its picture in perspective. */
  artworkCornersPx: PicturePoint[] | null;
};

export const decorativeWarning =
  "Decorative outline: this does not show where the ink will land. The platen has not been calibrated in this camera view, so this outline is drawn to the platen's shape and centred in the picture; it is not lined up with the real platen in front of the lens. The camera sees the platen at an angle, and an uncalibrated outline can be out by centimetres while still looking right. Mark the four platen corners to calibrate before using this to position anything.";

/** The artwork rectangle's corners on the platen (top-left, top-right, bottom-right, bottom-left), turned about its centre. */
export function artworkCorners(platen: Platen, p: Placement): PlatenPoint[] | null {
  if (!isValidPlacement(p)) return null;
  const cx = platen.marginLeftMm + p.xMm + p.widthMm / 2;
  const cy = platen.marginTopMm + p.yMm + p.heightMm / 2;
  const t = (p.rotationDeg * Math.PI) / 180;
  const cos = Math.cos(t);
  const sin = Math.sin(t);
  const hw = p.widthMm / 2;
  const hh = p.heightMm / 2;
  return [
    [-hw, -hh],
    [hw, -hh],
    [hw, hh],
    [-hw, hh],
  ].map(([dx, dy]) => ({ xMm: cx + dx! * cos - dy! * sin, yMm: cy + dx! * sin + dy! * cos }));
}

const rectangle = (x0: number, y0: number, x1: number, y1: number): PlatenPoint[] => [
  { xMm: x0, yMm: y0 },
  { xMm: x1, yMm: y0 },
  { xMm: x1, yMm: y1 },
  { xMm: x0, yMm: y1 },
];

const eps = 0.000000001;
const toShape = (pts: { u: number; v: number }[]): Shape => ({
  points: pts,
  fullyInsideFrame: pts.every((p) => p.u >= -eps && p.u <= 1 + eps && p.v >= -eps && p.v <= 1 + eps),
});

const one = (x: number) => x.toFixed(1);

/** The overlay for a platen, an optional placement, the live frame and an optional calibration; first stop wins. */
export function buildOverlay(
  platen: Platen,
  placement: Placement | null,
  frame: Frame,
  project: ((p: PlatenPoint) => PicturePoint | null) | null,
  fitted: Frame | null,
): Overlay {
  const base: Overlay = {
    kind: "UNAVAILABLE",
    shapes: null,
    decorativeShapes: null,
    decorativeWarning: null,
    unavailableReason: null,
    orderCaveat: null,
    artworkOmittedReason: null,
    overhang: null,
    artworkCornersPx: null,
  };
  if (!isUsableFrame(frame))
    return {
      ...base,
      unavailableReason: `The camera frame is ${frame.widthPx}×${frame.heightPx} px, which is not a picture that anything can be drawn over. Wait for the camera to report its frame size, or select the device again.`,
    };
  if (!isValidPlaten(platen))
    return {
      ...base,
      unavailableReason: `Platen "${platen.name}" reports ${platen.widthMm}×${platen.heightMm} mm, which is not a slab that can be outlined. Fix the platen's dimensions in the platen library.`,
    };
  const area = {
    widthMm: platen.widthMm - platen.marginLeftMm - platen.marginRightMm,
    heightMm: platen.heightMm - platen.marginTopMm - platen.marginBottomMm,
  };
  if (!(area.widthMm > 0 && area.heightMm > 0))
    return {
      ...base,
      unavailableReason: `Platen "${platen.name}" has margins that leave no printable area (${one(Math.max(0, area.widthMm))} mm × ${one(Math.max(0, area.heightMm))} mm), so there is nothing to outline. Check the platen's margins.`,
    };
  const overhang = placement ? overhangReport(platen, placement) : null;
  const platenMm = rectangle(0, 0, platen.widthMm, platen.heightMm);
  const printableMm = rectangle(
    platen.marginLeftMm,
    platen.marginTopMm,
    platen.widthMm - platen.marginRightMm,
    platen.heightMm - platen.marginBottomMm,
  );
  const artMm = placement ? artworkCorners(platen, placement) : null;
  const omitted =
    placement && !artMm
      ? `The artwork's placement (${placement.widthMm} × ${placement.heightMm} mm at ${placement.xMm}, ${placement.yMm} mm) is not a rectangle that can be drawn, so it has been left off the outline rather than guessed at.`
      : null;
  const withReport = { ...base, overhang, artworkOmittedReason: omitted };
  if (!project) {
    const fa = frame.widthPx / frame.heightPx;
    const l = platen.widthMm / platen.heightMm / fa;
    const fw = l >= 1 ? 0.8 : 0.8 * l;
    const fh = l >= 1 ? 0.8 / l : 0.8;
    const ou = (1 - fw) / 2;
    const ov = (1 - fh) / 2;
    const draw = (pts: PlatenPoint[]) =>
      toShape(
        pts.map((p) => ({ u: ou + (p.xMm / platen.widthMm) * fw, v: ov + (p.yMm / platen.heightMm) * fh })),
      );
    return {
      ...withReport,
      kind: "DECORATIVE",
      decorativeShapes: {
        platen: draw(platenMm),
        printable: draw(printableMm),
        artwork: artMm ? draw(artMm) : null,
      },
      decorativeWarning,
    };
  }
  if (!fitted)
    return {
      ...withReport,
      unavailableReason:
        "This calibration did not record which camera frame size it was fitted in, so it cannot be checked against the picture on screen. Calibrate the platen corners again.",
    };
  if (fitted.widthPx !== frame.widthPx || fitted.heightPx !== frame.heightPx)
    return {
      ...withReport,
      unavailableReason: `The camera is now sending ${frame.widthPx}x${frame.heightPx} but this platen was calibrated against a ${fitted.widthPx}x${fitted.heightPx} picture. A format change can alter the field of view, not just the pixel count, so the saved calibration cannot be trusted for this picture and has NOT been rescaled. Calibrate the platen corners again.`,
    };
  const projectAll = (pts: PlatenPoint[]) => {
    const out: PicturePoint[] = [];
    for (const p of pts) {
      const q = project(p);
      if (!q || !isFiniteNumber(q.xPx) || !isFiniteNumber(q.yPx)) return null;
      out.push(q);
    }
    return out;
  };
  const norm = (pts: PicturePoint[]) =>
    toShape(pts.map((p) => ({ u: p.xPx / frame.widthPx, v: p.yPx / frame.heightPx })));
  const platenPx = projectAll(platenMm);
  const printablePx = projectAll(printableMm);
  if (!platenPx || !printablePx)
    return {
      ...withReport,
      unavailableReason:
        "The saved calibration maps the platen to somewhere that cannot be drawn — points off to infinity or behind the camera. That happens when the four corners were marked out of order or very close together. Calibrate the platen corners again.",
    };
  const artPx = artMm ? projectAll(artMm) : null;
  return {
    ...withReport,
    kind: "CALIBRATED",
    shapes: { platen: norm(platenPx), printable: norm(printablePx), artwork: artPx ? norm(artPx) : null },
    orderCaveat: plausibleCaveat,
    artworkOmittedReason:
      artMm && !artPx
        ? "The calibration maps the artwork's position to somewhere that cannot be drawn, so it has been left off the outline. Calibrate the platen corners again."
        : omitted,
    artworkCornersPx: artPx,
  };
}

export type Tone = "IDLE" | "CALIBRATED" | "DECORATIVE" | "BROKEN";

export function overlayStatus(o: Overlay | null): { tone: Tone; label: string } {
  if (!o) return { tone: "IDLE", label: "No overlay" };
  if (o.kind === "CALIBRATED") return { tone: "CALIBRATED", label: "Calibrated in this view" };
  if (o.kind === "DECORATIVE") return { tone: "DECORATIVE", label: "Not calibrated" };
  return { tone: "BROKEN", label: "Calibration unusable" };
}

/** Whether pointing at the picture may move the artwork, and why not when it may not. */
export function pointing(
  canPlace: boolean,
  calibrating: boolean,
  frame: Frame | null,
  fitted: Frame | null,
): { armed: boolean; reason: string | null } {
  if (!canPlace || calibrating || !frame) return { armed: false, reason: null };
  if (!fitted)
    return {
      armed: false,
      reason:
        "Pointing at the picture does not move the artwork: this calibration did not record the picture size it was marked in, so a point on the picture cannot be checked against it. Calibrate the platen corners again.",
    };
  if (fitted.widthPx === frame.widthPx && fitted.heightPx === frame.heightPx)
    return { armed: true, reason: null };
  return {
    armed: false,
    reason: `Pointing at the picture does not move the artwork right now: the calibration was marked on a ${fitted.widthPx}x${fitted.heightPx} picture and the camera is now sending ${frame.widthPx}x${frame.heightPx}, so a point on this picture would land in the wrong place on the platen. Calibrate the platen corners again.`,
  };
}

// ---- camera states ----

export type CameraState =
  | { kind: "NO_CAMERA_REQUESTED" }
  | { kind: "REQUESTING" }
  | { kind: "LIVE" }
  | { kind: "PERMISSION_DENIED"; detail: string | null }
  | { kind: "NO_DEVICES" }
  | { kind: "DEVICE_GONE"; label: string | null }
  | { kind: "STREAM_FAILED"; detail: string };

export type StateMessage = { headline: string; detail: string; next: string | null };

/** A text as a sentence: with its full stop. */
const sentence = (text: string): string => (/[.!?…]$/.test(text.trim()) ? text.trim() : `${text.trim()}.`);

/**
 * The state a failed camera request leaves: a refusal, no camera found (a camera that is not
 * there was never started), or a camera that would not start, said in whole sentences.
 */
export function cameraFailureState(error: unknown): CameraState {
  const x = explainFailure(error);
  if (x.impliesPermission === "DENIED") return { kind: "PERMISSION_DENIED", detail: x.detail };
  if (x.impliesPermission === "NO_DEVICES") return { kind: "NO_DEVICES" };
  return { kind: "STREAM_FAILED", detail: [x.headline, x.detail, x.nextAction].map(sentence).join(" ") };
}

/** What a camera state says; the live state says nothing. */
export function stateMessage(s: CameraState): StateMessage | null {
  switch (s.kind) {
    case "LIVE":
      return null;
    case "NO_CAMERA_REQUESTED":
      return {
        headline: "No camera open",
        detail:
          "Nothing is being captured. Choosing a camera opens it and turns on the recording indicator until this view is closed.",
        next: "Pick a camera to start.",
      };
    case "REQUESTING":
      return {
        headline: "Opening the camera…",
        detail:
          "Waiting for the system to hand over the camera. The first time this app asks, the window asks whether Quorvex may use the camera.",
        next: null,
      };
    case "PERMISSION_DENIED":
      return {
        headline: "Camera access refused",
        detail: `The system refused this app the camera${s.detail ? `: ${s.detail}` : "."} Nothing is being captured, and no camera will work here until that is changed.`,
        next: "Allow Quorvex to use the camera in the desktop's privacy settings and in the window's camera permission, then reopen this view.",
      };
    case "NO_DEVICES":
      return {
        headline: "No cameras found",
        detail:
          "The system reported no capture devices to this app. This view shows whatever cameras the system offers — it cannot make one appear, and it cannot tell you which of your devices is able to act as one.",
        next: "Connect or switch on a camera, confirm it appears in another camera application, then refresh the list.",
      };
    case "DEVICE_GONE":
      return {
        headline: "That camera is no longer there",
        detail: `${s.label ? `"${s.label}"` : "The selected camera"} has stopped reporting to the system — unplugged, put to sleep, or taken over by another app. The picture on screen was the last frame it sent and is not live.`,
        next: "Reconnect it, or pick a different camera.",
      };
    case "STREAM_FAILED":
      return {
        headline: "The camera could not be started",
        detail: sentence(s.detail),
        next: "Close anything else using the camera and try again. If it keeps failing, pick a different camera.",
      };
  }
}

// ---- the artwork picture in perspective ----

const sig = (x: number) => Number(x.toPrecision(12));

export type SquareToQuad = {
  a: number;
  b: number;
  d: number;
  e: number;
  g: number;
  h: number;
  x0: number;
  y0: number;
};

/**
 * The unit square mapped onto the quadrilateral (top-left, top-right, bottom-right, bottom-left):
 * (u, v) lands at ((a u + b v + x0) ÷ w, (d u + e v + y0) ÷ w) with w = g u + h v + 1. Null when the
 * quadrilateral is not convex or a corner would sit on the horizon. A mirrored placement swaps the
 * left and right corners.
 */
export function squareToQuad(quad: readonly PicturePoint[], mirrored: boolean): SquareToQuad | null {
  if (quad.length !== 4) return null;
  const q = mirrored ? [quad[1]!, quad[0]!, quad[3]!, quad[2]!] : [...quad];
  if (q.some((p) => !isFiniteNumber(p.xPx) || !isFiniteNumber(p.yPx))) return null;
  const t = [0, 1, 2, 3].map((k) => {
    const a = q[k]!;
    const b = q[(k + 1) % 4]!;
    const c = q[(k + 2) % 4]!;
    return (b.xPx - a.xPx) * (c.yPx - b.yPx) - (b.yPx - a.yPx) * (c.xPx - b.xPx);
  });
  if (!(t.every((x) => x > 1e-12) || t.every((x) => x < -1e-12))) return null;
  const [p0, p1, p2, p3] = q as [PicturePoint, PicturePoint, PicturePoint, PicturePoint];
  const dx1 = p1.xPx - p2.xPx;
  const dx2 = p3.xPx - p2.xPx;
  const dx3 = p0.xPx - p1.xPx + p2.xPx - p3.xPx;
  const dy1 = p1.yPx - p2.yPx;
  const dy2 = p3.yPx - p2.yPx;
  const dy3 = p0.yPx - p1.yPx + p2.yPx - p3.yPx;
  const den = dx1 * dy2 - dx2 * dy1;
  if (den === 0) return null;
  const g = (dx3 * dy2 - dx2 * dy3) / den;
  const h = (dx1 * dy3 - dx3 * dy1) / den;
  if ([1, 1 + g, 1 + g + h, 1 + h].some((d) => !(d >= 1e-6))) return null;
  return {
    a: p1.xPx - p0.xPx + g * p1.xPx,
    b: p3.xPx - p0.xPx + h * p3.xPx,
    d: p1.yPx - p0.yPx + g * p1.yPx,
    e: p3.yPx - p0.yPx + h * p3.yPx,
    g,
    h,
    x0: p0.xPx,
    y0: p0.yPx,
  };
}

/** A point of the unit square through the mapping, or null on the horizon. */
export function squarePoint(m: SquareToQuad, u: number, v: number): PicturePoint | null {
  const w = m.g * u + m.h * v + 1;
  if (!(Math.abs(w) >= 1e-9)) return null;
  return { xPx: (m.a * u + m.b * v + m.x0) / w, yPx: (m.d * u + m.e * v + m.y0) / w };
}

/**
 * The CSS matrix3d that maps a w × h element (origin at its top-left) onto the quadrilateral
 * (top-left, top-right, bottom-right, bottom-left), or null when the quadrilateral is not convex
 * or a corner would sit on the horizon. A mirrored placement swaps the left and right corners.
 */
export function perspectiveMatrix(
  w: number,
  h: number,
  quad: readonly PicturePoint[],
  mirrored: boolean,
): number[] | null {
  if (!(w > 0 && h > 0)) return null;
  const s = squareToQuad(quad, mirrored);
  if (!s) return null;
  // Column-major, with the element's size folded in so that (w, h) lands on the unit square's far corner.
  const m = [s.a / w, s.d / w, 0, s.g / w, s.b / h, s.e / h, 0, s.h / h, 0, 0, 1, 0, s.x0, s.y0, 0, 1];
  return m.every(Number.isFinite) ? m.map(sig) : null;
}
