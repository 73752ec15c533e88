// The rescue's heavy work, named so a worker and the page run exactly the same code.
import {
  analyse,
  composite,
  outline,
  transparentShare,
  resample,
  zones,
  type Analysis,
  type Composite,
  type CompositeInput,
  type Mask,
  type Mode,
  type Outcome,
  type Printable,
  type Rgba,
} from "./rescueImage";

/** A 3 × 3 homography, row by row, from platen millimetres to picture pixels. */
export type Homography = number[];

// The worker imports nothing of the page's features, so the projection is written out here.
function project(h: Homography, x: number, y: number): { x: number; y: number } | null {
  const d = h[6]! * x + h[7]! * y + h[8]!;
  if (!(Math.abs(d) >= 1e-9)) return null;
  const X = (h[0]! * x + h[1]! * y + h[2]!) / d;
  const Y = (h[3]! * x + h[4]! * y + h[5]!) / d;
  return Number.isFinite(X) && Number.isFinite(Y) ? { x: X, y: Y } : null;
}

export type CaptureJob = {
  frame: Rgba;
  toImagePx: Homography;
  area: Printable;
  width: number;
  height: number;
  pxPerMm: number;
};
export type Captured = { photo: Rgba; analysis: Analysis; outside: number };

export type ZonesJob = {
  analysis: Analysis;
  mode: Mode;
  t: number;
  b: number;
  confirmed: number[];
  brush: Mask | null;
};
export type ZoneLines = {
  protect: Mask;
  protectLine: Mask;
  interiorLine: Mask | null;
  workLine: Mask | null;
  work: Mask;
};

export type Job =
  | { kind: "capture"; job: CaptureJob }
  | { kind: "zones"; job: ZonesJob }
  | { kind: "composite"; job: Omit<CompositeInput, "confirmed"> & { confirmed: number[] } };

export type JobReply = Outcome<Captured> | Outcome<ZoneLines> | Outcome<Composite>;

export function runJob(j: Job): JobReply {
  if (j.kind === "capture") {
    const { frame, toImagePx, area, width, height, pxPerMm } = j.job;
    const photo = resample(frame, (x, y) => project(toImagePx, x, y), area, width, height);
    const a = analyse(photo, pxPerMm);
    if (!a.ok) return a;
    return { ok: true, value: { photo, analysis: a.value, outside: transparentShare(photo) } };
  }
  if (j.kind === "zones") {
    const { analysis: a, mode, t, b, confirmed, brush } = j.job;
    const z = zones(a, mode, t, b, new Set(confirmed), brush);
    return {
      ok: true,
      value: {
        protect: z.protect,
        protectLine: outline(z.protect, a.width, a.height),
        interiorLine: b > 0 ? outline(z.interior, a.width, a.height) : null,
        workLine: mode === "FIX_MARKS" ? outline(z.work, a.width, a.height) : null,
        work: z.work,
      },
    };
  }
  return composite({ ...j.job, confirmed: new Set(j.job.confirmed) });
}
