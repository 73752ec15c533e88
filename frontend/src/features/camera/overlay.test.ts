import { describe, expect, it } from "vitest";
import type { Placement, Platen } from "../../model/records";
import { mapPoint, solveCalibration, type PicturePoint, type PlatenPoint } from "./calibration";
import {
  cameraFailureState,
  artworkCorners,
  buildOverlay,
  decorativeWarning,
  overlayStatus,
  perspectiveMatrix,
  pointing,
  stateMessage,
} from "./overlay";

const platen = (over: Partial<Platen> = {}): Platen => ({
  id: "adult",
  name: "Adult",
  category: "",
  widthMm: 400,
  heightMm: 500,
  marginLeftMm: 10,
  marginTopMm: 20,
  marginRightMm: 10,
  marginBottomMm: 20,
  originXMm: 0,
  originYMm: 0,
  notes: "",
  builtin: true,
  ...over,
});
const place = (over: Partial<Placement> = {}): Placement => ({
  xMm: 50,
  yMm: 60,
  widthMm: 200,
  heightMm: 100,
  rotationDeg: 0,
  mirrored: false,
  ...over,
});
const frame = { widthPx: 640, heightPx: 480 };
const corners = [
  { xPx: 120, yPx: 80 },
  { xPx: 520, yPx: 90 },
  { xPx: 560, yPx: 420 },
  { xPx: 90, yPx: 410 },
];
const calibration = () => {
  const r = solveCalibration(corners, [
    { xMm: 0, yMm: 0 },
    { xMm: 400, yMm: 0 },
    { xMm: 400, yMm: 500 },
    { xMm: 0, yMm: 500 },
  ]);
  if (!r.ok) throw new Error(r.refusal.message);
  return r.value;
};
const project = (p: PlatenPoint): PicturePoint | null => {
  const m = mapPoint(calibration().toImagePx, p.xMm, p.yMm);
  return m && { xPx: m.x, yPx: m.y };
};

describe("building the overlay", () => {
  it.each<[string, Platen, Placement | null, typeof frame, boolean, typeof frame | null, string, RegExp]>([
    [
      "a 0 × 0 camera",
      platen(),
      null,
      { widthPx: 0, heightPx: 0 },
      false,
      null,
      "UNAVAILABLE",
      /^The camera frame is 0×0 px/,
    ],
    [
      "a platen of no size",
      platen({ widthMm: 0 }),
      null,
      frame,
      false,
      null,
      "UNAVAILABLE",
      /reports 0×500 mm/,
    ],
    [
      "margins leaving nothing",
      platen({ marginLeftMm: 200, marginRightMm: 250 }),
      null,
      frame,
      false,
      null,
      "UNAVAILABLE",
      /no printable area \(0\.0 mm × 460\.0 mm\)/,
    ],
    [
      "no recorded frame",
      platen(),
      null,
      frame,
      true,
      null,
      "UNAVAILABLE",
      /did not record which camera frame size/,
    ],
    [
      "a format change",
      platen(),
      null,
      frame,
      true,
      { widthPx: 1920, heightPx: 1080 },
      "UNAVAILABLE",
      /now sending 640x480 but .* 1920x1080 picture.*NOT been rescaled/,
    ],
  ])("%s", (_, pl, pm, f, calibrated, fitted, kind, text) => {
    const o = buildOverlay(pl, pm, f, calibrated ? project : null, fitted);
    expect(o.kind).toBe(kind);
    expect(o.unavailableReason).toMatch(text);
    expect(o.shapes).toBeNull();
  });

  it.each([
    ["wide", 600, 200, { u: [0.1, 0.9], v: [0.5 - 0.8 / 2.25 / 2, 0.5 + 0.8 / 2.25 / 2] }],
    ["tall", 300, 600, { u: [0.35, 0.65], v: [0.1, 0.9] }],
  ])("draws a %s platen decoratively at 80 %%", (_, w, h, want) => {
    const o = buildOverlay(
      platen({
        widthMm: w,
        heightMm: h,
        marginLeftMm: 0,
        marginTopMm: 0,
        marginRightMm: 0,
        marginBottomMm: 0,
      }),
      null,
      frame,
      null,
      null,
    );
    expect(o.kind).toBe("DECORATIVE");
    expect(o.decorativeWarning).toBe(decorativeWarning);
    const pts = o.decorativeShapes!.platen.points;
    expect(pts[0]!.u).toBeCloseTo(want.u[0]!, 9);
    expect(pts[2]!.u).toBeCloseTo(want.u[1]!, 9);
    expect(pts[0]!.v).toBeCloseTo(want.v[0]!, 9);
    expect(pts[2]!.v).toBeCloseTo(want.v[1]!, 9);
  });

  it("is calibrated through the projection and carries the caveat", () => {
    const o = buildOverlay(platen(), place(), frame, project, frame);
    expect(o.kind).toBe("CALIBRATED");
    const p = o.shapes!.platen.points;
    corners.forEach((c, i) => {
      expect(p[i]!.u).toBeCloseTo(c.xPx / 640, 9);
      expect(p[i]!.v).toBeCloseTo(c.yPx / 480, 9);
    });
    expect(o.orderCaveat).toMatch(/right ORDER/);
    expect(o.shapes!.artwork).not.toBeNull();
    expect(overlayStatus(o)).toEqual({ tone: "CALIBRATED", label: "Calibrated in this view" });
  });

  it("leaves a broken placement off with its reason", () => {
    const o = buildOverlay(platen(), place({ widthMm: 0 }), frame, project, frame);
    expect(o.shapes!.artwork).toBeNull();
    expect(o.artworkOmittedReason).toMatch(/^The artwork's placement \(0 × 100 mm at 50, 60 mm\)/);
  });

  it("refuses a projection that runs off to infinity", () => {
    const o = buildOverlay(platen(), null, frame, (p) => (p.xMm > 300 ? null : { xPx: 1, yPx: 1 }), frame);
    expect(o.unavailableReason).toMatch(/^The saved calibration maps the platen to somewhere/);
  });

  it.each([
    [null, "IDLE", "No overlay"],
    ["DECORATIVE", "DECORATIVE", "Not calibrated"],
    ["UNAVAILABLE", "BROKEN", "Calibration unusable"],
  ] as const)("status of %s", (kind, tone, label) => {
    const o = kind && { ...buildOverlay(platen(), null, frame, null, null), kind };
    expect(overlayStatus(o)).toEqual({ tone, label });
  });
});

describe("artwork corners", () => {
  it("turns a 90° placement about its centre and ignores mirroring", () => {
    const c = artworkCorners(platen(), place({ rotationDeg: 90 }))!;
    // centre (10 + 50 + 100, 20 + 60 + 50) = (160, 130)
    expect(c[0]!.xMm).toBeCloseTo(210, 9);
    expect(c[0]!.yMm).toBeCloseTo(30, 9);
    expect(c[2]!.xMm).toBeCloseTo(110, 9);
    expect(c[2]!.yMm).toBeCloseTo(230, 9);
    expect(artworkCorners(platen(), place({ rotationDeg: 90, mirrored: true }))).toEqual(c);
  });
});

describe("pointing at the picture", () => {
  it.each([
    [false, false, frame, frame, false, null],
    [true, true, frame, frame, false, null],
    [true, false, null, frame, false, null],
    [true, false, frame, null, false, /did not record the picture size/],
    [true, false, frame, frame, true, null],
    [
      true,
      false,
      frame,
      { widthPx: 1280, heightPx: 720 },
      false,
      /marked on a 1280x720 picture and the camera is now sending 640x480/,
    ],
  ])("can place %s, calibrating %s", (can, cal, f, fitted, armed, reason) => {
    const p = pointing(can, cal, f, fitted);
    expect(p.armed).toBe(armed);
    if (reason) expect(p.reason).toMatch(reason);
    else expect(p.reason).toBeNull();
  });
});

describe("the artwork picture in perspective", () => {
  const apply = (m: number[], x: number, y: number) => {
    const w = m[3]! * x + m[7]! * y + m[15]!;
    return [(m[0]! * x + m[4]! * y + m[12]!) / w, (m[1]! * x + m[5]! * y + m[13]!) / w];
  };
  it("puts the picture's corners on the quadrilateral, swapped left-right when mirrored", () => {
    const m = perspectiveMatrix(300, 200, corners, false)!;
    expect(apply(m, 0, 0)).toEqual([120, 80]);
    const far = apply(m, 300, 200);
    expect(far[0]).toBeCloseTo(560, 6);
    expect(far[1]).toBeCloseTo(420, 6);
    const mm = perspectiveMatrix(300, 200, corners, true)!;
    const tl = apply(mm, 0, 0);
    expect(tl[0]).toBeCloseTo(520, 6);
    m.forEach((x) => expect(Number(x.toPrecision(12))).toBe(x));
  });
  it.each([
    [
      "a concave quadrilateral",
      [
        { xPx: 0, yPx: 0 },
        { xPx: 100, yPx: 0 },
        { xPx: 30, yPx: 30 },
        { xPx: 0, yPx: 100 },
      ],
    ],
    ["a crossed one", [corners[0]!, corners[1]!, corners[3]!, corners[2]!]],
    [
      "a flat one",
      [
        { xPx: 0, yPx: 0 },
        { xPx: 10, yPx: 0 },
        { xPx: 20, yPx: 0 },
        { xPx: 30, yPx: 0 },
      ],
    ],
    [
      "a corner near the horizon",
      [
        { xPx: 0, yPx: 0 },
        { xPx: 100, yPx: 0 },
        { xPx: 1e9, yPx: 1e9 },
        { xPx: 0, yPx: 100 },
      ],
    ],
  ])("draws nothing for %s", (_, quad) => {
    expect(perspectiveMatrix(100, 100, quad, false)).toBeNull();
  });
});

describe("camera states", () => {
  it.each([
    [{ kind: "LIVE" } as const, null],
    [
      { kind: "PERMISSION_DENIED", detail: null } as const,
      "The system refused this app the camera. Nothing is being captured",
    ],
    [
      { kind: "PERMISSION_DENIED", detail: "no" } as const,
      "The system refused this app the camera: no Nothing",
    ],
    [{ kind: "DEVICE_GONE", label: "Desk cam" } as const, '"Desk cam" has stopped reporting to the system'],
    [
      { kind: "DEVICE_GONE", label: null } as const,
      "The selected camera has stopped reporting to the system",
    ],
    [{ kind: "STREAM_FAILED", detail: "busy" } as const, "busy."],
  ])("%o", (s, detail) => {
    const m = stateMessage(s);
    if (detail === null) expect(m).toBeNull();
    else expect(m!.detail.startsWith(detail)).toBe(true);
  });
});

describe("a failed camera request", () => {
  it.each([
    [{ name: "NotFoundError" }, "NO_DEVICES"],
    [{ name: "DevicesNotFoundError" }, "NO_DEVICES"],
    [{ name: "NotAllowedError" }, "PERMISSION_DENIED"],
    [{ name: "NotReadableError" }, "STREAM_FAILED"],
    [{ name: "OverconstrainedError", constraint: "deviceId" }, "STREAM_FAILED"],
    [new Error("odd"), "STREAM_FAILED"],
  ])("%o leaves %s", (error, kind) => {
    const state = cameraFailureState(error);
    expect(state.kind).toBe(kind);
    const m = stateMessage(state)!;
    // No camera is never one that "would not start", and every sentence ends.
    expect(m.detail).not.toMatch(/would not start/);
    if (state.kind === "NO_DEVICES") expect(m.headline).toBe("No cameras found");
    for (const part of m.detail.split(/(?<=[.!?])\s+/)) expect(part).toMatch(/[.!?]$/);
  });

  it("says of a busy camera that it exists but could not be started, in sentences", () => {
    const state = cameraFailureState({ name: "NotReadableError" });
    expect(stateMessage(state)!.detail).toBe(
      "The camera exists but could not be started. The camera was found, but the platform could not start it; something else may be holding it. Close anything else using the camera (video calls, a camera app, a capture utility) and try again.",
    );
  });
});
