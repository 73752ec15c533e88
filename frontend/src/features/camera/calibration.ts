// The platen camera's geometry: four clicked corners become a perspective mapping between picture
// pixels and platen millimetres, kept per platen, camera and picture size. Every step refuses rather
// than guesses — a mapping that would mirror, a record from another camera or another picture size
// is turned away with the reason and the way out. No DOM here.
import { isFiniteNumber } from "../../model/text";

export type PicturePoint = { xPx: number; yPx: number };
export type PlatenPoint = { xMm: number; yMm: number };
export type Frame = { widthPx: number; heightPx: number };
export type Homography = number[];

export type Refusal = { kind: string; message: string };
export type Result<T> = { ok: true; value: T } | { ok: false; refusal: Refusal };

const ok = <T>(value: T): Result<T> => ({ ok: true, value });
const no = (kind: string, message: string): { ok: false; refusal: Refusal } => ({
  ok: false,
  refusal: { kind, message },
});

export const cornerNames = ["top-left", "top-right", "bottom-right", "bottom-left"] as const;

export const isUsableFrame = (f: Frame | null | undefined): boolean =>
  !!f && isFiniteNumber(f.widthPx) && isFiniteNumber(f.heightPx) && f.widthPx > 0 && f.heightPx > 0;

// ---- marking the corners on the picture ----

export const cornerAdvice =
  "Corners are named as they appear on the print canvas: top-left is the corner artwork is measured from. This app cannot tell how the camera is mounted, so the platen's top-left corner may appear anywhere in the picture — rotated, or on the far side. Match the corner to the canvas, not to the screen.";

export const plausibleCaveat =
  "These four points can be the corners of a platen seen from some angle, but that is all this check can say. It cannot tell whether they were marked in the right ORDER: starting at the wrong corner, or going round anticlockwise, leaves the same shape and produces an overlay that is rotated or mirrored while still looking correct. Check the outline against the real platen edges before trusting it.";

/** A new pick, or the reason it is refused with the picks unchanged. */
export function addPick(picks: readonly PicturePoint[], p: PicturePoint): Result<PicturePoint[]> {
  if (!isFiniteNumber(p.xPx) || !isFiniteNumber(p.yPx))
    return no("NOT_A_POSITION", `That point (${p.xPx}, ${p.yPx}) is not a position in the picture.`);
  if (picks.length >= 4)
    return no("ALL_MARKED", "All 4 corners have been marked. Undo a corner or start again to change one.");
  const near = picks.findIndex((q) => Math.hypot(q.xPx - p.xPx, q.yPx - p.yPx) < 2);
  if (near >= 0)
    return no(
      "SAME_SPOT",
      `That is the same spot as the ${cornerNames[near]} corner. Four separate corners are needed — two in the same place cannot describe a platen.`,
    );
  return ok([...picks, { xPx: p.xPx, yPx: p.yPx }]);
}

export type Verdict =
  | { kind: "DEGENERATE"; message: string }
  | { kind: "INCOMPLETE"; next: string; remaining: string[]; prompt: string }
  | { kind: "CROSSED"; message: string }
  | { kind: "CONCAVE"; message: string }
  | { kind: "PLAUSIBLE"; picks: PicturePoint[]; caveat: string };

const turns = (pts: readonly { x: number; y: number }[]) =>
  [0, 1, 2, 3].map((k) => {
    const a = pts[k]!;
    const b = pts[(k + 1) % 4]!;
    const c = pts[(k + 2) % 4]!;
    return (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
  });

/** What the picks can be, first match wins. */
export function checkPicks(picks: readonly PicturePoint[]): Verdict {
  if (picks.length > 4)
    return { kind: "DEGENERATE", message: `${picks.length} corners were marked; a platen has 4.` };
  if (picks.some((p) => !isFiniteNumber(p.xPx) || !isFiniteNumber(p.yPx)))
    return {
      kind: "DEGENERATE",
      message: "One of the marked corners is not a position in the picture. Start again.",
    };
  if (picks.length < 4) {
    const next = cornerNames[picks.length]!;
    const remaining = cornerNames.slice(picks.length);
    return {
      kind: "INCOMPLETE",
      next,
      remaining: [...remaining],
      prompt: `Click the platen's ${next} corner in the picture. ${remaining.length} of 4 still to mark.`,
    };
  }
  const t = turns(picks.map((p) => ({ x: p.xPx, y: p.yPx })));
  const largest = Math.max(...t.map(Math.abs));
  if (largest === 0)
    return {
      kind: "DEGENERATE",
      message:
        "The four marked corners lie on a single line, so they do not enclose a platen. Mark the corners of the slab itself, as far apart as they appear in the picture.",
    };
  if (t.some((x) => Math.abs(x) <= largest * 1e-6))
    return {
      kind: "DEGENERATE",
      message:
        "Three of the marked corners are in a straight line, so the four do not enclose a platen. Mark each corner of the slab once.",
    };
  const negative = t.filter((x) => x < 0).length;
  if (negative === 2)
    return {
      kind: "CROSSED",
      message:
        "Marked in this order the outline crosses itself, so at least two corners were marked out of order — most often the last two swapped. The order is top-left, top-right, bottom-right, bottom-left: round the platen, not across it.",
    };
  if (negative === 1 || negative === 3)
    return {
      kind: "CONCAVE",
      message:
        "One marked corner lies inside the triangle formed by the other three. A rectangular platen never looks like that from any camera position, so one of the four is not on a corner. Mark them again.",
    };
  return { kind: "PLAUSIBLE", picks: picks.map((p) => ({ ...p })), caveat: plausibleCaveat };
}

/** A picture point carried from one frame to another, or null. */
export function rescalePoint(p: PicturePoint, from: Frame, to: Frame): PicturePoint | null {
  if (!isUsableFrame(from) || !isUsableFrame(to)) return null;
  if (!isFiniteNumber(p.xPx) || !isFiniteNumber(p.yPx)) return null;
  return { xPx: (p.xPx * to.widthPx) / from.widthPx, yPx: (p.yPx * to.heightPx) / from.heightPx };
}

// ---- shape checks and the solve ----

type Subject = { name: string; unit: string; least: number; fix: string };
const imageSubject: Subject = {
  name: "the camera image",
  unit: "px",
  least: 1,
  fix: "Mark the four platen corners again, going round in one direction, one mark per corner.",
};
const platenSubject: Subject = {
  name: "the platen",
  unit: "mm",
  least: 0.1,
  fix: "Check the platen's width, height and margins.",
};

/** The orientation (+1 or −1) of four corners, or why they cannot be a perspective's corners. */
function shape(pts: readonly { x: number; y: number }[], s: Subject): Result<1 | -1> {
  for (let i = 0; i < 4; i++)
    for (let j = i + 1; j < 4; j++) {
      const d = Math.hypot(pts[i]!.x - pts[j]!.x, pts[i]!.y - pts[j]!.y);
      if (d < s.least)
        return no(
          "DUPLICATE_CORNERS",
          `Corners ${i + 1} and ${j + 1} of ${s.name} are ${d.toFixed(2)} ${s.unit} apart, which is the same corner marked twice. Four distinct corners are needed. ${s.fix}`,
        );
    }
  const t = turns(pts);
  for (let k = 0; k < 4; k++) {
    const a = pts[k]!;
    const b = pts[(k + 1) % 4]!;
    const c = pts[(k + 2) % 4]!;
    const sine = Math.abs(t[k]!) / (Math.hypot(b.x - a.x, b.y - a.y) * Math.hypot(c.x - b.x, c.y - b.y));
    if (!(sine >= 0.0872))
      return no(
        "COLLINEAR_CORNERS",
        `Corners ${k + 1}, ${((k + 1) % 4) + 1} and ${((k + 2) % 4) + 1} of ${s.name} turn by less than 5°, so they lie almost in a line, and three points in a line do not define a perspective. ${s.fix}`,
      );
  }
  if (t.every((x) => x > 0)) return ok(1);
  if (t.every((x) => x < 0)) return ok(-1);
  return no(
    "SELF_INTERSECTING",
    `The outline through the four corners of ${s.name} crosses itself — usually two corners swapped. ${s.fix}`,
  );
}

/** The homography taking each `from` point to its `to` point, or null when the system is singular. */
function solveDirect(from: readonly { x: number; y: number }[], to: readonly { x: number; y: number }[]) {
  const rows: number[][] = [];
  for (let i = 0; i < 4; i++) {
    const { x, y } = from[i]!;
    const { x: X, y: Y } = to[i]!;
    rows.push([x, y, 1, 0, 0, 0, -x * X, -y * X, X]);
    rows.push([0, 0, 0, x, y, 1, -x * Y, -y * Y, Y]);
  }
  let largest = 0;
  for (const r of rows) for (let c = 0; c < 8; c++) largest = Math.max(largest, Math.abs(r[c]!));
  for (let col = 0; col < 8; col++) {
    let pivot = col;
    for (let r = col + 1; r < 8; r++) if (Math.abs(rows[r]![col]!) > Math.abs(rows[pivot]![col]!)) pivot = r;
    if (!(Math.abs(rows[pivot]![col]!) > 1e-12 * largest)) return null;
    [rows[col], rows[pivot]] = [rows[pivot]!, rows[col]!];
    for (let r = col + 1; r < 8; r++) {
      const f = rows[r]![col]! / rows[col]![col]!;
      for (let c = col; c < 9; c++) rows[r]![c]! -= f * rows[col]![c]!;
    }
  }
  const h = new Array<number>(9).fill(0);
  for (let r = 7; r >= 0; r--) {
    let s = rows[r]![8]!;
    for (let c = r + 1; c < 8; c++) s -= rows[r]![c]! * h[c]!;
    h[r] = s / rows[r]![r]!;
  }
  h[8] = 1;
  return h.every(Number.isFinite) ? h : null;
}

/** A point through a homography; null for a non-finite point, the horizon, or a non-finite result. */
export function mapPoint(h: Homography, x: number, y: number): { x: number; y: number } | null {
  if (!isFiniteNumber(x) || !isFiniteNumber(y)) return null;
  const d = h[6]! * x + h[7]! * y + h[8]!;
  if (!(Math.abs(d) >= 1e-9)) return null;
  const X = (h[0]! * x + h[1]! * y + h[2]!) / d;
  const Y = (h[3]! * x + h[4]! * y + h[5]!) / d;
  return Number.isFinite(X) && Number.isFinite(Y) ? { x: X, y: Y } : null;
}

export const offImagePlane =
  "That point falls on the horizon of the calibrated plane, where the camera's view of the platen runs off to infinity. It is outside the region this calibration can say anything about — it is not a position on the platen.";

export type SolveResidual = {
  pointCount: number;
  fitPointCount: number;
  independentPointCount: number;
  forwardMaxMm: number;
  forwardMeanMm: number;
  independentForwardMaxMm: number | null;
  roundTripMaxMm: number;
  roundTripMeanMm: number;
  note: string;
};

export type Calibration = {
  toPlatenMm: Homography;
  toImagePx: Homography;
  imageCornersPx: PicturePoint[];
  platenCornersMm: PlatenPoint[];
  solveResidual: SolveResidual;
};

const mirroredMessage =
  "The four marks in the camera image go around the platen the opposite way from the four platen corners they are matched to, so the calibration would mirror everything left-to-right — artwork would print backwards, and nothing on screen would look wrong beforehand. Either the corners were marked in the wrong order (anticlockwise, or starting from another corner), or the camera preview is mirrored. Mark the four platen corners again in the order top-left, top-right, bottom-right, bottom-left.";

/** A calibration from four picture corners and the four platen corners they show. */
export function solveCalibration(
  image: readonly (PicturePoint | null | undefined)[],
  platen: readonly (PlatenPoint | null | undefined)[],
): Result<Calibration> {
  if (image.length !== 4 || platen.length !== 4)
    return no(
      "POINT_COUNT",
      `A calibration needs exactly four picture corners and four platen corners; ${image.length} and ${platen.length} were given.`,
    );
  for (let i = 0; i < 4; i++) {
    const p = image[i];
    if (!p || !isFiniteNumber(p.xPx) || !isFiniteNumber(p.yPx))
      return no(
        "NON_FINITE",
        `The ${cornerNames[i]} corner in the camera image is not a position. ${imageSubject.fix}`,
      );
    const q = platen[i];
    if (!q || !isFiniteNumber(q.xMm) || !isFiniteNumber(q.yMm))
      return no(
        "NON_FINITE",
        `The ${cornerNames[i]} corner of the platen is not a position. ${platenSubject.fix}`,
      );
  }
  const img = image.map((p) => ({ x: p!.xPx, y: p!.yPx }));
  const mm = platen.map((p) => ({ x: p!.xMm, y: p!.yMm }));
  const a = shape(img, imageSubject);
  if (!a.ok) return a;
  const b = shape(mm, platenSubject);
  if (!b.ok) return b;
  if (a.value !== b.value) return no("MIRRORED_ORDER", mirroredMessage);
  const toPlatenMm = solveDirect(img, mm);
  const toImagePx = solveDirect(mm, img);
  if (!toPlatenMm || !toImagePx)
    return no(
      "SINGULAR",
      `The four corners do not determine a perspective mapping: the equations for it have no single solution. ${imageSubject.fix}`,
    );
  const forward: number[] = [];
  const round: number[] = [];
  for (let i = 0; i < 4; i++) {
    const f = mapPoint(toPlatenMm, img[i]!.x, img[i]!.y);
    const back = mapPoint(toImagePx, mm[i]!.x, mm[i]!.y);
    const again = back && mapPoint(toPlatenMm, back.x, back.y);
    if (!f || !again) return no("OFF_IMAGE_PLANE", offImagePlane);
    forward.push(Math.hypot(f.x - mm[i]!.x, f.y - mm[i]!.y));
    round.push(Math.hypot(again.x - mm[i]!.x, again.y - mm[i]!.y));
  }
  const max = (xs: number[]) => Math.max(...xs);
  const mean = (xs: number[]) => xs.reduce((s, x) => s + x, 0) / xs.length;
  const worst = Math.max(max(forward), max(round));
  if (!(worst <= 0.05))
    return no(
      "ROUND_TRIP",
      `Mapping the corners through the solved calibration and back lands off by up to ${worst.toFixed(3)} mm, against a limit of 0.05 mm, so the arithmetic cannot be trusted. ${imageSubject.fix}`,
    );
  // The only checked points are the four corners the mapping was fitted to.
  return ok({
    toPlatenMm,
    toImagePx,
    imageCornersPx: img.map((p) => ({ xPx: p.x, yPx: p.y })),
    platenCornersMm: mm.map((p) => ({ xMm: p.x, yMm: p.y })),
    solveResidual: {
      pointCount: 4,
      fitPointCount: 4,
      independentPointCount: 0,
      forwardMaxMm: max(forward),
      forwardMeanMm: mean(forward),
      independentForwardMaxMm: null,
      roundTripMaxMm: max(round),
      roundTripMeanMm: mean(round),
      note: residualNote(4, 0),
    },
  });
}

export function residualNote(fit: number, independent: number): string {
  if (independent === 0)
    return "Every checked point is one of the corners the calibration was fitted to, so these figures show that the arithmetic is sound and say nothing about how accurately the corners were marked. Check a point measured with a ruler instead.";
  if (fit === 0)
    return "Every checked point is independent of the fit, so these figures are real evidence of accuracy at the places checked.";
  return "Only the independent points among those checked are evidence of accuracy; the others are corners the calibration was fitted to.";
}

/** A platen point from a picture point, or OFF_IMAGE_PLANE. */
export function toPlaten(c: Calibration, p: PicturePoint): Result<PlatenPoint> {
  const m = mapPoint(c.toPlatenMm, p.xPx, p.yPx);
  return m ? ok({ xMm: m.x, yMm: m.y }) : no("OFF_IMAGE_PLANE", offImagePlane);
}

/** A picture point from a platen point, or null. */
export function toImage(c: Calibration, p: PlatenPoint): PicturePoint | null {
  const m = mapPoint(c.toImagePx, p.xMm, p.yMm);
  return m ? { xPx: m.x, yPx: m.y } : null;
}
