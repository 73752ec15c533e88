import { describe, expect, it } from "vitest";
import {
  boundsOfPolylines,
  checkBoundsAgainstWorkArea,
  formatCoordinate,
  formatFeed,
  gcodeFooter,
  gcodePreamble,
  lineForSending,
  linesForSending,
  linesToGcode,
  powerToS,
  wholePasses,
} from "./gcodeWriter";
import type { LaserOperation, VectorSettings } from "./gcodeWriter";

const square = [
  [
    { x: 0, y: 0 },
    { x: 10, y: 0 },
    { x: 10, y: 10 },
  ],
];
const settings = (over: Partial<VectorSettings> = {}): VectorSettings => ({
  operation: "ENGRAVE",
  powerPercent: 50,
  speedMmMin: 1000,
  passes: 1,
  ...over,
});
const lines = (text: string) => text.split("\n");

describe("number formats", () => {
  it.each([
    [formatCoordinate, 1.23456, "1.235"],
    [formatCoordinate, -0.0004, "0.000"],
    [formatCoordinate, -1.5, "-1.500"],
    [formatFeed, 1000, "1000"],
    [formatFeed, 1500.5, "1500.5"],
    [formatFeed, 12.34567, "12.346"],
  ] as const)("%o(%s) is %s", (f, v, want) => {
    expect(f(v)).toBe(want);
  });

  it.each([
    [50, 1000, 500],
    [150, 1000, 1000],
    [-5, 1000, 0],
    [0.05, 1000, 1],
    [33.3, 255, 85],
  ])("power %s%% of S%s is S%s", (p, max, s) => {
    expect(powerToS(p, max)).toBe(s);
  });

  it.each([
    [() => formatCoordinate(NaN), "Refusing to emit a non-finite coordinate (NaN)"],
    [
      () => formatCoordinate(-1e21),
      "Refusing to emit a coordinate too large to write in millimetres (-1e+21)",
    ],
    [() => formatFeed(0), "Invalid feed rate (0 mm/min); must be a positive number."],
    [() => powerToS(50, 0), "Invalid Smax (0)"],
    [() => powerToS(Infinity), "Invalid power (Infinity%)"],
    [() => wholePasses(NaN), "Invalid pass count (NaN)."],
    [() => boundsOfPolylines([[{ x: 1, y: NaN }]]), "Refusing to bound a non-finite point (1, NaN)."],
    [() => checkBoundsAgainstWorkArea(null, { widthMm: 0, heightMm: 10 }), "Invalid work area (0×10 mm)"],
  ])("refuses bad input (%#)", (f, text) => {
    expect(f).toThrow(text);
  });

  it("rounds passes down to whole passes, at least one", () => {
    expect([0.4, 2.9, 3].map(wholePasses)).toEqual([1, 2, 3]);
  });
});

describe("bounds", () => {
  it("checks each crossed edge in order, within the tolerance", () => {
    const area = { widthMm: 400, heightMm: 300 };
    const check = checkBoundsAgainstWorkArea({ minX: -2, minY: 0, maxX: 401, maxY: 300.0000005 }, area);
    expect(check.inBounds).toBe(false);
    expect(check.violations).toEqual([
      { edge: "MIN_X", limitMm: 0, actualMm: -2, overshootMm: 2 },
      { edge: "MAX_X", limitMm: 400, actualMm: 401, overshootMm: 1 },
    ]);
    expect(checkBoundsAgainstWorkArea(null, area)).toEqual({ inBounds: true, bounds: null, violations: [] });
    expect(boundsOfPolylines([])).toBeNull();
  });
});

describe("linesToGcode", () => {
  it("opens with a header that says the program waits for the operator", () => {
    expect(gcodePreamble()[0]).toBe(
      "; Quorvex Redozu Vizera generated G-code — never sent without the operator",
    );
  });

  it("writes header, description and footer only when nothing is drawable", () => {
    const out = lines(linesToGcode([[{ x: 1, y: 1 }]], settings()));
    expect(out.slice(0, 8)).toEqual(gcodePreamble());
    expect(out[8]).toBe("; operation ENGRAVE, M4 power 50% = S500 of 1000, feed 1000 mm/min, 1 pass(es)");
    expect(out.slice(9, -1)).toEqual(gcodeFooter(true));
    expect(out.at(-1)).toBe("");
  });

  it("writes one contour with the feed on its first move only", () => {
    const out = lines(linesToGcode(square, settings({ operation: "CUT", powerPercent: 150 })));
    expect(out.slice(9, 15)).toEqual([
      "M5 ; laser off for travel",
      "G0 X0.000 Y0.000 ; rapid to start of contour",
      "M3 S1000 ; laser on",
      "G1 X10.000 Y0.000 F1000",
      "G1 X10.000 Y10.000",
      "M5 ; laser off after contour",
    ]);
  });

  it.each<[string, Partial<VectorSettings>, (out: string[]) => void]>([
    [
      "OFF traces without firing",
      { operation: "OFF" as LaserOperation },
      (out) => {
        expect(out).toContain(
          "; operation OFF — laser never fires (trace only), feed 1000 mm/min, 1 pass(es)",
        );
        expect(out.filter((l) => /^M[34]\b|\bS\d/.test(l))).toEqual([]);
        expect(out.filter((l) => l.startsWith("G1 "))).toHaveLength(2);
      },
    ],
    ["negative power fires at S0", { powerPercent: -5 }, (out) => expect(out).toContain("M4 S0 ; laser on")],
    [
      "two passes are labelled",
      { passes: 2 },
      (out) => {
        expect(out.filter((l) => l.startsWith("; pass"))).toEqual(["; pass 1 of 2", "; pass 2 of 2"]);
        expect(out.filter((l) => l.endsWith("rapid to start of contour"))).toHaveLength(2);
      },
    ],
    [
      "one pass has no pass comment",
      { passes: 1 },
      (out) => expect(out.some((l) => l.startsWith("; pass"))).toBe(false),
    ],
  ])("%s", (_name, over, check) => {
    check(lines(linesToGcode(square, settings(over))));
  });

  it("refuses before writing anything", () => {
    expect(() => linesToGcode(square, settings({ speedMmMin: -1 }))).toThrow("Invalid feed rate");
    expect(() =>
      linesToGcode(
        [
          [
            { x: 0, y: 0 },
            { x: Infinity, y: 0 },
          ],
        ],
        settings(),
      ),
    ).toThrow("non-finite coordinate");
  });
});

describe("lines for sending", () => {
  it.each([
    ["G21 ; units = millimetres", "G21"],
    ["; Quorvex generated G-code — never sent without the operator", ""],
    ["G1 X1 (feed (nested) move) Y2 ; end", "G1 X1  Y2"],
    ["(only a comment)", ""],
    ["  M5  ", "M5"],
    ["G0 X1 (an open comment", "G0 X1"],
  ])("%j is sent as %j", (line, sent) => {
    expect(lineForSending(line)).toBe(sent);
  });

  it("keeps one element per program line and sends nothing but ASCII", () => {
    const program = lines(linesToGcode(square, settings({ passes: 2 })));
    const sent = linesForSending(program);
    expect(sent).toHaveLength(program.length);
    expect(program.some((l) => /[^\x20-\x7e]/.test(l))).toBe(true);
    expect(sent.filter((l) => /[^\x20-\x7e]/.test(l))).toEqual([]);
    program.forEach((l, i) => {
      if (l.startsWith(";")) expect(sent[i]).toBe("");
    });
  });
});
