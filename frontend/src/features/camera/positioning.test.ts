import { describe, expect, it } from "vitest";
import type { Placement, Platen } from "../../model/records";
import { offImagePlane, solveCalibration, type Calibration, type PicturePoint } from "./calibration";
import {
  afterMove,
  belowCollar,
  centreLeftRight,
  centreOn,
  describeOffset,
  dragPlacement,
  gapText,
  gridLines,
  measurement,
  noOverhangReport,
  normaliseAngle,
  nudge,
  nudgeStepMm,
  offsetAfterTap,
  offsetFor,
  parseGap,
  parsePrintOffset,
  placementSummary,
  printOffsetKey,
  printOffsetText,
  printingPlaten,
  resize,
  rotateBy,
  savedOffsetNote,
  toPrintable,
  type Direction,
} from "./positioning";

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
const platenCorners = (w = 400, h = 500) => [
  { xMm: 0, yMm: 0 },
  { xMm: w, yMm: 0 },
  { xMm: w, yMm: h },
  { xMm: 0, yMm: h },
];
const solve = (img: PicturePoint[]): Calibration => {
  const r = solveCalibration(img, platenCorners());
  if (!r.ok) throw new Error(r.refusal.message);
  return r.value;
};
// A camera turned a quarter: the platen's top edge runs down the picture's right side, 1 px = 1 mm.
const turned = solve([
  { xPx: 600, yPx: 40 },
  { xPx: 600, yPx: 440 },
  { xPx: 100, yPx: 440 },
  { xPx: 100, yPx: 40 },
]);
// A steep view: the far edge is short and the plane's horizon runs across the picture above it.
const steep = solve([
  { xPx: 300, yPx: 200 },
  { xPx: 340, yPx: 200 },
  { xPx: 600, yPx: 400 },
  { xPx: 40, yPx: 400 },
]);
// The picture point of a platen point on the turned view.
const onTurned = (xMm: number, yMm: number): PicturePoint => ({ xPx: 600 - yMm, yPx: 40 + xMm });

const value = <T>(r: { ok: true; value: T } | { ok: false; refusal: { message: string } }): T => {
  if (!r.ok) throw new Error(r.refusal.message);
  return r.value;
};
const close = (got: Placement, want: Partial<Placement>) => {
  for (const [k, v] of Object.entries(want))
    expect(got[k as keyof Placement] as number, k).toBeCloseTo(v as number, 6);
};

describe("a picture point becomes a printable point", () => {
  it("maps through the calibration and takes off the printing platen's margins", () => {
    const p = value(toPrintable(turned, platen(), onTurned(110, 220)));
    expect(p.xMm).toBeCloseTo(100, 6);
    expect(p.yMm).toBeCloseTo(200, 6);
    const shifted = value(
      toPrintable(turned, printingPlaten(platen(), { dxMm: 5, dyMm: -3 }), onTurned(110, 220)),
    );
    expect(shifted.xMm).toBeCloseTo(95, 6);
    expect(shifted.yMm).toBeCloseTo(203, 6);
  });

  const h = steep.toPlatenMm;
  const horizon = { xPx: 320, yPx: -(h[8]! + h[6]! * 320) / h[7]! };
  it.each<[string, Platen, PicturePoint, string, string | RegExp]>([
    [
      "margins that leave nothing",
      platen({ marginLeftMm: 200, marginRightMm: 200 }),
      { xPx: 1, yPx: 1 },
      "UNUSABLE_PLATEN",
      /leave no printable area \(0\.0 mm × 460\.0 mm\)/,
    ],
    [
      "a platen of no width",
      platen({ widthMm: 0 }),
      { xPx: 1, yPx: 1 },
      "UNUSABLE_PLATEN",
      /not all numbers|no printable/,
    ],
    ["a point that is not a number", platen(), { xPx: NaN, yPx: 3 }, "NON_FINITE_INPUT", /not a position/],
    ["the horizon of a steep view", platen(), horizon, "UNMAPPABLE_POINT", offImagePlane],
  ])("refuses %s", (_, pl, pt, kind, message) => {
    const r = toPrintable(steep, pl, pt);
    expect(r.ok).toBe(false);
    if (!r.ok) {
      expect(r.refusal.kind).toBe(kind);
      if (typeof message === "string") expect(r.refusal.message).toBe(message);
      else expect(r.refusal.message).toMatch(message);
    }
  });
});

describe("moving the artwork on a turned camera view", () => {
  it("drags from the gesture's start by the platen distance under the pointer", () => {
    const start = place();
    const from = value(toPrintable(turned, platen(), onTurned(100, 100)));
    const to = value(toPrintable(turned, platen(), onTurned(130, 60)));
    close(value(dragPlacement(start, from, to)), { xMm: 80, yMm: 20, widthMm: 200, heightMm: 100 });
  });

  it("centres the artwork on a tapped point", () => {
    const at = value(toPrintable(turned, platen(), onTurned(210, 270)));
    close(value(centreOn(place(), at)), { xMm: 100, yMm: 200 });
  });

  it.each<[Direction, boolean, "mm" | "in", Partial<Placement>]>([
    // On this view the picture's right is the platen's top, and the picture's up is the platen's left.
    ["right", false, "mm", { xMm: 50, yMm: 59 }],
    ["left", false, "mm", { xMm: 50, yMm: 61 }],
    ["up", false, "mm", { xMm: 49, yMm: 60 }],
    ["down", true, "mm", { xMm: 60, yMm: 60 }],
    ["down", false, "in", { xMm: 50 + 25.4 / 16, yMm: 60 }],
    ["right", true, "in", { xMm: 50, yMm: 60 - 12.7 }],
  ])("the %s arrow (large %s, %s) follows the picture", (d, large, unit, want) => {
    close(value(nudge(turned, platen(), place(), d, nudgeStepMm(unit, large))), want);
  });

  it("falls back to the platen's own directions when the probe cannot be mapped", () => {
    close(value(nudge(null, platen(), place(), "up", 1)), { xMm: 50, yMm: 59 });
  });

  it.each<[string, Placement, string]>([
    ["zero width", place({ widthMm: 0 }), "DEGENERATE_ARTWORK"],
    ["a position that is not a number", place({ xMm: NaN }), "NON_FINITE_INPUT"],
  ])("refuses to move an artwork with %s", (_, p, kind) => {
    for (const r of [nudge(turned, platen(), p, "up", 1), centreOn(p, { xMm: 1, yMm: 1 }), rotateBy(p, 90)]) {
      expect(r.ok).toBe(false);
      if (!r.ok) expect(r.refusal.kind).toBe(kind);
    }
  });
});

describe("sizing, turning and centring", () => {
  it.each<[number, number, number | null]>([
    [200, 1.05, 210],
    [5.25, 1 / 1.05, 5],
    [5.2, 1 / 1.05, null],
    [4, 1.05, null],
  ])("width %s scaled by %s", (w, f, want) => {
    const p = place({ widthMm: w, heightMm: w / 2 });
    const r = resize(p, f);
    if (want === null) {
      expect(r.ok).toBe(false);
      if (!r.ok)
        expect(r.refusal.message).toBe("The artwork would be under 5 mm wide, so it was not made smaller.");
    } else {
      const got = value(r);
      expect(got.widthMm).toBeCloseTo(want, 9);
      expect(got.heightMm).toBeCloseTo(want / 2, 9);
      // The centre stays where it was.
      expect(got.xMm + got.widthMm / 2).toBeCloseTo(p.xMm + p.widthMm / 2, 9);
      expect(got.yMm + got.heightMm / 2).toBeCloseTo(p.yMm + p.heightMm / 2, 9);
    }
  });

  it.each<[number, number, number]>([
    [179, 2, -179],
    [-180, 0, 180],
    [-179, -1, 180],
    [90, -90, 0],
    [0, -0, 0],
    [10, 0.0000004, 10],
    [720, 1, 1],
    [-0.0000001, 0, 0],
  ])("%s° turned by %s° is %s°", (from, by, want) => {
    const got = value(rotateBy(place({ rotationDeg: from }), by)).rotationDeg;
    expect(Object.is(got, want)).toBe(true);
  });

  it("normalises without negative zero and into (−180, 180]", () => {
    expect(Object.is(normaliseAngle(-360), 0)).toBe(true);
    expect(normaliseAngle(540)).toBe(180);
  });

  it("centres left–right on the whole platen, not the printable area", () => {
    const p = platen({ marginLeftMm: 30, marginRightMm: 10 });
    close(value(centreLeftRight(p, place())), { xMm: 200 - 30 - 100, yMm: 60 });
  });
});

describe("below the collar", () => {
  it.each<[number, Partial<Placement>]>([
    [0, { xMm: 50, yMm: 20 + 76.2 }],
    [90, { xMm: 50, yMm: 20 + 76.2 + 100 - 50 }],
    [30, { xMm: 50, yMm: 20 + 76.2 + (200 * 0.5 + 100 * Math.cos(Math.PI / 6)) / 2 - 50 }],
  ])("puts the top of an artwork turned %s° the gap below the collar", (deg, want) => {
    close(value(belowCollar(place({ rotationDeg: deg }), { xMm: 150, yMm: 20 }, 76.2)), want);
  });

  it.each<[string, Placement, number, string]>([
    ["a negative gap", place(), -3, "The gap below the collar must be zero or more. Nothing was moved."],
    [
      "an endless gap",
      place(),
      Infinity,
      "The gap below the collar must be zero or more. Nothing was moved.",
    ],
    [
      "an artwork of no size",
      place({ heightMm: 0 }),
      10,
      "The artwork has no size, so it cannot be placed. Nothing was moved.",
    ],
  ])("refuses %s", (_, p, gap, message) => {
    const r = belowCollar(p, { xMm: 150, yMm: 20 }, gap);
    expect(r.ok).toBe(false);
    if (!r.ok) expect(r.refusal.message).toBe(message);
  });

  it.each<[string, "mm" | "cm" | "in", number | null]>([
    ["", "mm", null],
    ["abc", "mm", null],
    ["-3", "mm", null],
    ["1e400", "mm", null],
    ["12abc", "mm", null],
    ["76.2", "mm", 76.2],
    ["3", "in", 76.2],
    ["7.62", "cm", 76.2],
    ["0", "mm", 0],
  ])("the gap field %j in %s", (text, unit, want) => {
    const got = parseGap(text, unit);
    if (want === null) expect(got).toBeNull();
    else expect(got).toBeCloseTo(want, 9);
  });

  it("shows the gap with one decimal in millimetres and two otherwise", () => {
    expect([gapText(76.2, "mm"), gapText(76.2, "in"), gapText(76.2, "cm")]).toEqual(["76.2", "3.00", "7.62"]);
  });
});

describe("what is said after a move, measuring and the summary", () => {
  it("reports an overhang on the printing platen, or that it could not be worked out", () => {
    expect(afterMove(platen(), place())).toBeNull();
    expect(afterMove(printingPlaten(platen(), { dxMm: 5, dyMm: 0 }), place({ xMm: -150 }))).toMatch(
      /^The artwork extends outside the printable area: 150\.0 mm past the left edge\./,
    );
    expect(afterMove(platen({ marginTopMm: 300, marginBottomMm: 300 }), place())).toBe(noOverhangReport);
  });

  it("says the measured distance and its parts", () => {
    expect(measurement({ xMm: 10, yMm: 50 }, { xMm: 40, yMm: 10 }, "mm")).toBe(
      "50.0 mm between the two points (30.0 mm left–right, 40.0 mm top–bottom), measured on the platen plane. Anything standing above the platen — a thick seam, a raised collar — reads slightly off.",
    );
    expect(measurement({ xMm: 0, yMm: 0 }, { xMm: 25.4, yMm: 0 }, "in")).toMatch(
      /^1\.00 in between the two points \(1\.00 in left–right, 0\.00 in top–bottom\)/,
    );
  });

  it("sums the placement up", () => {
    expect(placementSummary(place({ rotationDeg: -90, mirrored: true }), "mm")).toBe(
      "200.0 mm × 100.0 mm · -90.0° · 50.0 mm across, 60.0 mm down from the printable area’s top-left · mirrored",
    );
  });
});

describe("the grid", () => {
  it.each<[string, number, number, number, number]>([
    ["1 cm", 10, 400, 500, 1 + 40 + 1 + 50],
    ["1 in", 25.4, 400, 500, 1 + 14 + 1 + 18],
    ["an exact fit", 50, 400, 500, 1 + 8 + 1 + 10],
    ["the 500-line cap", 2, 20000, 10, 1 + 2 * 499 + 1 + 2 * 2],
    ["a spacing under 2 mm", 1.9, 400, 500, 0],
  ])("%s", (_, spacing, w, h, count) => {
    const lines = gridLines({ widthMm: w, heightMm: h }, spacing);
    expect(lines).toHaveLength(count);
    if (count === 0) return;
    expect(lines.filter((l) => l.centre)).toEqual([
      { from: { xMm: w / 2, yMm: 0 }, to: { xMm: w / 2, yMm: h }, centre: true },
      { from: { xMm: 0, yMm: h / 2 }, to: { xMm: w, yMm: h / 2 }, centre: true },
    ]);
    for (const l of lines) {
      expect(l.from.xMm).toBeGreaterThanOrEqual(-1e-9);
      expect(l.to.xMm).toBeLessThanOrEqual(w + 1e-9);
      expect(l.from.yMm).toBeGreaterThanOrEqual(-1e-9);
      expect(l.to.yMm).toBeLessThanOrEqual(h + 1e-9);
    }
  });
});

describe("the print offset", () => {
  it.each<[number, number, string]>([
    [12, 10, "12.0 mm right, 10.0 mm towards the bottom"],
    [-3.25, -0.5, "3.3 mm left, 0.5 mm towards the top"],
    [0.049, -0.049, "none left–right, none top–bottom"],
  ])("(%s, %s) is described as %j", (dx, dy, text) => {
    expect(describeOffset(dx, dy)).toBe(text);
  });

  it("warns when the offset is longer than 15 mm", () => {
    const o = { dxMm: 12, dyMm: 10, measuredAtMs: 0, printerProfileId: "p", platenId: "adult" };
    const note = savedOffsetNote(o, "mm", () => "3 Mar 2025, 14:05");
    expect(note).toBe(
      "Print offset for this printer and platen: 12.0 mm right, 10.0 mm towards the bottom (matched to a test print, 3 Mar 2025, 14:05). The overlay shows where ink landed, not only where the RIP placed it. That is larger than a platen seating error usually is — check the camera has not moved since calibrating, and that the test print came from the placement shown.",
    );
    expect(savedOffsetNote({ ...o, dxMm: 9, dyMm: 12 }, "mm", () => "")).not.toMatch(/larger than/);
  });

  it("moves the printable area by the offset and keeps its size", () => {
    expect(printingPlaten(platen(), { dxMm: 12, dyMm: -10 })).toMatchObject({
      marginLeftMm: 22,
      marginRightMm: -2,
      marginTopMm: 10,
      marginBottomMm: 30,
      widthMm: 400,
      heightMm: 500,
    });
    expect(printingPlaten(platen(), null)).toEqual(platen());
  });

  it("stores under the printer and platen, with the version first, and reads it back", () => {
    expect(printOffsetKey("epson-1", "adult")).toBe("camera.printOffset.v1.epson-1.adult");
    expect(printOffsetKey(null, "adult")).toBe("camera.printOffset.v1.no-printer.adult");
    const o = { dxMm: 1.5, dyMm: -2, measuredAtMs: 1700000000000, printerProfileId: null, platenId: "adult" };
    const text = printOffsetText(o);
    expect(Object.keys(JSON.parse(text) as object)[0]).toBe("v");
    expect(parsePrintOffset(text)).toEqual(o);
  });

  it.each<[string, string | null]>([
    ["nothing", null],
    ["a cleared offset", ""],
    ["not JSON", "{dx"],
    ["a list", "[1]"],
    [
      "another version",
      '{"v":2,"dxMm":1,"dyMm":1,"measuredAtMs":1,"printerProfileId":null,"platenId":"adult"}',
    ],
    [
      "a non-numeric offset",
      '{"v":1,"dxMm":"1","dyMm":1,"measuredAtMs":1,"printerProfileId":null,"platenId":"adult"}',
    ],
    [
      "a non-numeric time",
      '{"v":1,"dxMm":1,"dyMm":1,"measuredAtMs":null,"printerProfileId":null,"platenId":"adult"}',
    ],
    [
      "a blank platen id",
      '{"v":1,"dxMm":1,"dyMm":1,"measuredAtMs":1,"printerProfileId":null,"platenId":"  "}',
    ],
  ])("reads %s as none", (_, text) => {
    expect(parsePrintOffset(text)).toBeNull();
  });

  it("moves the pending offset by a tap so that the artwork's centre sits on the printed spot", () => {
    // The printable point is measured on the platen as printed with the offset so far.
    const o = offsetAfterTap({ dxMm: 2, dyMm: -1 }, place(), { xMm: 160, yMm: 100 });
    expect(o).toEqual({ dxMm: 2 + 160 - 150, dyMm: -1 + 100 - 110 });
    const moved = printingPlaten(platen(), o);
    const before = printingPlaten(platen(), { dxMm: 2, dyMm: -1 });
    // The tapped spot, on the platen, is where the artwork's centre now prints.
    expect(moved.marginLeftMm + 50 + 100).toBeCloseTo(before.marginLeftMm + 160, 9);
    expect(moved.marginTopMm + 60 + 50).toBeCloseTo(before.marginTopMm + 100, 9);
  });

  it("applies only to the printer and platen it was matched for", () => {
    const o = { dxMm: 1, dyMm: 1, measuredAtMs: 1, printerProfileId: "a", platenId: "adult" };
    expect(offsetFor(o, "a", "adult")).toBe(o);
    expect(offsetFor(o, "b", "adult")).toBeNull();
    expect(offsetFor(o, "a", "youth")).toBeNull();
    expect(offsetFor(o, null, "adult")).toBeNull();
  });
});
