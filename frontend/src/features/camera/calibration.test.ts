import { describe, expect, it } from "vitest";
import {
  addPick,
  checkPicks,
  mapPoint,
  rescalePoint,
  solveCalibration,
  toPlaten,
  type PicturePoint,
} from "./calibration";
import {
  ageWording,
  calibrationKey,
  clearCalibration,
  findCalibration,
  framesIndexKey,
  matchRecord,
  parseFramesIndex,
  parseRecord,
  saveCalibration,
  type CalibrationRecord,
  type Settings,
} from "./calibrationRecord";

const pt = (x: number, y: number): PicturePoint => ({ xPx: x, yPx: y });
const square = [pt(100, 100), pt(500, 120), pt(520, 400), pt(90, 380)];
const platenMm = (w: number, h: number) => [
  { xMm: 0, yMm: 0 },
  { xMm: w, yMm: 0 },
  { xMm: w, yMm: h },
  { xMm: 0, yMm: h },
];

describe("marking corners", () => {
  it.each([
    ["a NaN", [], pt(NaN, 3), "That point (NaN, 3) is not a position in the picture."],
    [
      "a fifth",
      square,
      pt(1, 1),
      "All 4 corners have been marked. Undo a corner or start again to change one.",
    ],
    [
      "a repeat within 1.5 px",
      [pt(10, 10), pt(200, 10)],
      pt(201, 11),
      "That is the same spot as the top-right corner. Four separate corners are needed — two in the same place cannot describe a platen.",
    ],
  ])("refuses %s and keeps the picks", (_, picks, p, message) => {
    const r = addPick(picks, p);
    expect(r.ok).toBe(false);
    if (!r.ok) expect(r.refusal.message).toBe(message);
  });

  it("accepts a point 2 px away", () => {
    expect(addPick([pt(10, 10)], pt(12, 10)).ok).toBe(true);
  });

  it.each<[string, PicturePoint[], string, string]>([
    ["five", [...square, pt(1, 1)], "DEGENERATE", "5 corners were marked; a platen has 4."],
    [
      "a NaN",
      [pt(1, 1), pt(NaN, 2)],
      "DEGENERATE",
      "One of the marked corners is not a position in the picture. Start again.",
    ],
    [
      "three",
      square.slice(0, 3),
      "INCOMPLETE",
      "Click the platen's bottom-left corner in the picture. 1 of 4 still to mark.",
    ],
    ["none", [], "INCOMPLETE", "Click the platen's top-left corner in the picture. 4 of 4 still to mark."],
    [
      "four on a line",
      [pt(0, 0), pt(10, 0), pt(20, 0), pt(30, 0)],
      "DEGENERATE",
      "The four marked corners lie on a single line",
    ],
    [
      "three on a line",
      [pt(0, 0), pt(10, 0), pt(20, 0), pt(10, 10)],
      "DEGENERATE",
      "Three of the marked corners are in a straight line",
    ],
    [
      "TL, TR, BL, BR",
      [square[0]!, square[1]!, square[3]!, square[2]!],
      "CROSSED",
      "Marked in this order the outline crosses itself",
    ],
    [
      "one inside",
      [pt(0, 0), pt(100, 0), pt(30, 30), pt(0, 100)],
      "CONCAVE",
      "One marked corner lies inside the triangle",
    ],
    ["clockwise", square, "PLAUSIBLE", "These four points can be the corners of a platen"],
    ["anticlockwise", [...square].reverse(), "PLAUSIBLE", "These four points can be the corners of a platen"],
  ])("%s gives %s", (_, picks, kind, text) => {
    const v = checkPicks(picks);
    expect(v.kind).toBe(kind);
    const said = "message" in v ? v.message : "prompt" in v ? v.prompt : v.caveat;
    expect(said.startsWith(text)).toBe(true);
  });

  it("rescales only between usable frames", () => {
    const a = { widthPx: 1920, heightPx: 1080 };
    const b = { widthPx: 640, heightPx: 480 };
    expect(rescalePoint(pt(960, 540), a, b)).toEqual(pt(320, 240));
    expect(rescalePoint(pt(1, 1), { widthPx: 0, heightPx: 1 }, b)).toBeNull();
    expect(rescalePoint(pt(Infinity, 1), a, b)).toBeNull();
  });
});

describe("solving a calibration", () => {
  it("recovers a known homography to 1e-6", () => {
    const h = [1.2, 0.1, 30, -0.05, 0.9, 40, 0.0004, 0.0002, 1];
    const mm = platenMm(400, 500);
    const img = mm.map((p) => {
      const q = mapPoint(h, p.xMm, p.yMm)!;
      return pt(q.x, q.y);
    });
    const r = solveCalibration(img, mm);
    expect(r.ok).toBe(true);
    if (!r.ok) return;
    r.value.toImagePx.forEach((x, i) => expect(Math.abs(x - h[i]!)).toBeLessThan(1e-6));
    const inside = toPlaten(r.value, pt(...(Object.values(mapPoint(h, 123, 321)!) as [number, number])));
    expect(
      inside.ok && Math.abs(inside.value.xMm - 123) < 1e-6 && Math.abs(inside.value.yMm - 321) < 1e-6,
    ).toBe(true);
    expect(r.value.solveResidual.fitPointCount).toBe(4);
    expect(r.value.solveResidual.note).toMatch(/say nothing about how accurately/);
  });

  it.each<[string, (PicturePoint | null)[], string]>([
    ["three corners", square.slice(0, 3), "POINT_COUNT"],
    ["a missing corner", [square[0]!, null, square[2]!, square[3]!], "NON_FINITE"],
    ["anticlockwise marks", [square[0]!, square[3]!, square[2]!, square[1]!], "MIRRORED_ORDER"],
    ["a corner marked twice", [pt(0, 0), pt(0.5, 0), pt(100, 100), pt(0, 100)], "DUPLICATE_CORNERS"],
    ["almost collinear (under 5°)", [pt(0, 0), pt(100, 0), pt(200, 5), pt(0, 100)], "COLLINEAR_CORNERS"],
    ["crossed", [square[0]!, square[1]!, square[3]!, square[2]!], "SELF_INTERSECTING"],
  ])("refuses %s as %s", (_, img, kind) => {
    const r = solveCalibration(img, platenMm(400, 500));
    expect(r.ok ? "solved" : r.refusal.kind).toBe(kind);
  });

  it("names the corners of a mirrored marking and the two causes", () => {
    const r = solveCalibration([square[0]!, square[3]!, square[2]!, square[1]!], platenMm(400, 500));
    expect(!r.ok && r.refusal.message).toMatch(/mirror everything left-to-right.*camera preview is mirrored/);
  });

  it("maps nothing on the horizon", () => {
    expect(mapPoint([1, 0, 0, 0, 1, 0, 1, 0, 0], 0, 5)).toBeNull();
    expect(mapPoint([1, 0, 0, 0, 1, 0, 0, 0, 1], NaN, 5)).toBeNull();
  });
});

const platen = { id: "pl/a:1", name: "Adult  standard", widthMm: 406.4, heightMm: 457.2 };
const camera = { deviceId: "cam:7/x", label: "Fake camera" };
const live = { widthPx: 640, heightPx: 480 };
const corners = [pt(120, 80), pt(520, 90), pt(560, 420), pt(90, 410)];
const solved = () => {
  const r = solveCalibration(corners, platenMm(platen.widthMm, platen.heightMm));
  if (!r.ok) throw new Error(r.refusal.message);
  return r.value;
};
const record = (over: Partial<Record<keyof CalibrationRecord, unknown>> = {}) =>
  JSON.stringify({
    schemaVersion: 1,
    mmFrame: "PLATEN_ORIGIN",
    platenId: platen.id,
    platenName: platen.name,
    platenWidthMm: platen.widthMm,
    platenHeightMm: platen.heightMm,
    cameraDeviceId: camera.deviceId,
    cameraLabel: camera.label,
    frameWidthPx: 640,
    frameHeightPx: 480,
    imageCornersPx: corners,
    platenCornersMm: platenMm(platen.widthMm, platen.heightMm),
    capturedAtMs: 1000,
    ...over,
  });

describe("the stored record", () => {
  it("keys ids with / and : by their lengths", () => {
    expect(calibrationKey("a/b", "c:d:e", live)).toBe(
      "camera.platenCalibration.k1/3:a/b/5:c:d:e/3:640/3:480",
    );
    expect(framesIndexKey("a/b", "")).toBe("camera.platenCalibrationFrames.k1/3:a/b/0:");
  });

  it.each<[string, string | null, string]>([
    ["nothing", null, "NOTHING_STORED"],
    ["blank", "  ", "NOTHING_STORED"],
    ["not JSON", "{oops", "MALFORMED_JSON"],
    ["a list", "[1,2]", "NOT_AN_OBJECT"],
    ["no schema", JSON.stringify({ mmFrame: "PRINTABLE" }), "MISSING_FIELD"],
    ["schema 2 before a bad frame", record({ schemaVersion: 2, mmFrame: "PRINTABLE" }), "UNSUPPORTED_SCHEMA"],
    ["mmFrame PRINTABLE", record({ mmFrame: "PRINTABLE" }), "UNKNOWN_MM_FRAME"],
    ["a numeric camera id", record({ cameraDeviceId: 5 }), "MISSING_FIELD"],
    ["a blank camera id", record({ cameraDeviceId: "  " }), "BLANK_IDENTIFIER"],
    ["a 0-pixel frame", record({ frameWidthPx: 0 }), "UNUSABLE_FRAME"],
    ["a 1.5-pixel frame", record({ frameHeightPx: 1.5 }), "UNUSABLE_FRAME"],
    ["no platen width", record({ platenWidthMm: undefined }), "MISSING_FIELD"],
    ["a negative platen", record({ platenHeightMm: -1 }), "UNUSABLE_PLATEN"],
    ["a negative time", record({ capturedAtMs: -5 }), "BAD_TIMESTAMP"],
    ["three corners", record({ imageCornersPx: corners.slice(0, 3) }), "CORNER_COUNT"],
    [
      "a corner without y",
      record({ imageCornersPx: [...corners.slice(0, 3), { xPx: 1 }] }),
      "CORNER_MALFORMED",
    ],
    [
      "a NaN corner (as null)",
      record({ platenCornersMm: [{ xMm: 0, yMm: null }, ...platenMm(1, 1).slice(1)] }),
      "CORNER_MALFORMED",
    ],
    ["a good record", record(), "OK"],
  ])("%s reads as %s", (_, text, kind) => {
    const r = parseRecord(text);
    expect(r.ok ? "OK" : r.refusal.kind).toBe(kind);
  });

  it("squeezes and cuts quoted texts to 48 characters", () => {
    const r = parseRecord(record({ mmFrame: `A   ${"x".repeat(80)}` }));
    expect(!r.ok && r.refusal.message).toContain(`"A ${"x".repeat(46)}…"`);
  });

  it.each<[string, object, object, string]>([
    ["another platen", { platenId: "other" }, {}, "WRONG_PLATEN"],
    ["another camera", { cameraDeviceId: "other" }, {}, "WRONG_CAMERA"],
    ["another size", { frameWidthPx: 1920, frameHeightPx: 1080 }, {}, "FRAME_SIZE_CHANGED"],
    ["a resized platen", {}, { widthMm: 400 }, "PLATEN_RESIZED"],
    [
      "crossed stored corners",
      { imageCornersPx: [corners[0], corners[1], corners[3], corners[2]] },
      {},
      "UNSOLVABLE",
    ],
  ])("refuses %s as %s", (_, over, platenOver, kind) => {
    const p = parseRecord(record(over));
    if (!p.ok) throw new Error(p.refusal.message);
    const m = matchRecord(p.value, { ...platen, ...platenOver }, camera, live);
    expect(m.ok ? "OK" : m.refusal.kind).toBe(kind);
  });

  it("names both platen sizes when the platen was resized", () => {
    const p = parseRecord(record());
    const m = p.ok && matchRecord(p.value, { ...platen, widthMm: 400 }, camera, live);
    expect(m && !m.ok && m.refusal.message).toMatch(
      /406\.4 × 457\.2 mm platen, and the platen is now 400\.0 × 457\.2 mm/,
    );
  });

  it.each([
    [0, "less than a minute ago"],
    [60_000, "1 minute ago"],
    [5 * 60_000, "5 minutes ago"],
    [3_600_000, "1 hour ago"],
    [86_400_000 * 3, "3 days ago"],
    [-1, "made at a time later than now according to this computer's clock"],
    [NaN, "made at an unknown time relative to now"],
  ])("an age of %d ms reads %s", (ms, text) => {
    expect(ageWording(1_000_000_000, 1_000_000_000 + ms).startsWith(text)).toBe(true);
  });

  it.each([
    ["{}", []],
    ['[{"widthPx":-1}]', []],
    ['[{"widthPx":640,"heightPx":480},{"widthPx":640,"heightPx":480}]', [{ widthPx: 640, heightPx: 480 }]],
  ])("reads the frames index %s", (text, sizes) => {
    expect(parseFramesIndex(text)).toEqual(sizes);
  });
});

const memory = (init: Record<string, string> = {}, failGet = false) => {
  const store = new Map(Object.entries(init));
  const settings: Settings = {
    get: async (k) => {
      if (failGet) throw new Error("disk gone");
      return store.get(k) ?? null;
    },
    set: async (k, v) => {
      store.set(k, v);
    },
  };
  return { store, settings };
};

describe("finding, saving and clearing", () => {
  it("saves, finds and clears at the live size", async () => {
    const { store, settings } = memory();
    expect(await saveCalibration(settings, platen, camera, live, solved(), Date.now())).toBeNull();
    expect(JSON.parse(store.get(framesIndexKey(platen.id, camera.deviceId))!)).toEqual([live]);
    const found = await findCalibration(settings, platen, camera, live, Date.now());
    expect(found.kind === "USE" && found.note).toBe(
      "Using the calibration saved for this camera and platen (less than a minute ago).",
    );
    const cleared = await clearCalibration(settings, platen.id, camera.deviceId, live);
    expect(cleared.message).toBe("The saved calibration for this camera and platen at 640×480 was cleared.");
    expect(store.get(calibrationKey(platen.id, camera.deviceId, live))).toBe("");
    expect(store.get(framesIndexKey(platen.id, camera.deviceId))).toBe("[]");
  });

  it("names other sizes, singular and plural, and keeps them", async () => {
    const at = (w: number, h: number) => [
      calibrationKey(platen.id, camera.deviceId, { widthPx: w, heightPx: h }),
      record({ frameWidthPx: w, frameHeightPx: h }),
    ];
    const one = memory(Object.fromEntries([at(1920, 1080)]));
    const found = await findCalibration(one.settings, platen, camera, live, 0);
    expect(found.kind === "NONE" && found.note).toMatch(
      /saved at 1920×1080, but the camera now delivers 640×480 .*NOT been rescaled; it is kept/,
    );
    expect(one.store.size).toBe(1);
    const many = memory(
      Object.fromEntries([
        at(1920, 1080),
        at(1280, 720),
        at(7, 7),
        [framesIndexKey(platen.id, camera.deviceId), '[{"widthPx":7,"heightPx":7}]'],
      ]),
    );
    const both = await findCalibration(many.settings, platen, camera, live, 0);
    expect(both.kind === "NONE" && both.note).toMatch(
      /saved at 7×7, 1280×720 and 1920×1080, .*they are kept/,
    );
  });

  it("never falls back when the read fails", async () => {
    const { settings } = memory({ [calibrationKey(platen.id, camera.deviceId, live)]: record() }, true);
    const found = await findCalibration(settings, platen, camera, live, 0);
    expect(found).toEqual({
      kind: "NONE",
      note: "Saved calibrations could not be read (disk gone), so none is in use. Mark the four platen corners to calibrate.",
    });
  });

  it("says there is none when nothing is stored at any size", async () => {
    const found = await findCalibration(memory().settings, platen, camera, live, 0);
    expect(found.kind === "NONE" && found.note).toBe(
      "No calibration is saved for this camera and platen at 640×480. Mark the four platen corners to make one.",
    );
  });

  it("reports a failed save and leaves nothing half-written", async () => {
    const settings: Settings = { get: async () => null, set: async () => Promise.reject(new Error("full")) };
    expect(await saveCalibration(settings, platen, camera, live, solved(), 1)).toBe(
      "This calibration is in use now but could not be saved, so it will be gone after a reload.",
    );
    expect(await saveCalibration(settings, { ...platen, id: " " }, camera, live, solved(), 1)).toMatch(
      /^This calibration is in use now but was not saved, so it will be gone after a reload: /,
    );
  });

  it("tries 10,000 indexed sizes without falling over", async () => {
    const sizes = Array.from({ length: 10_000 }, (_, i) => ({ widthPx: i + 1, heightPx: 1 }));
    const { settings } = memory({ [framesIndexKey(platen.id, camera.deviceId)]: JSON.stringify(sizes) });
    const found = await findCalibration(settings, platen, camera, live, 0);
    expect(found.kind).toBe("NONE");
  });
});
