import { describe, expect, it } from "vitest";
import type { BrushState, StrokePoint } from "./brush";
import {
  addRecentColor,
  choosePreset,
  foldRecentColors,
  initialBrush,
  jitter,
  LiveStroke,
  normaliseColor,
  readRecentColors,
  samplePressure,
  smoothPoints,
  strokeOutlines,
  strokeToPath,
  symmetryCopies,
  tipRadius,
  withSize,
} from "./brush";
import { newDesignState } from "./document";
import { addPaths } from "./operations";
import { pathBounds, readPathData } from "./paths";

const area = { widthMm: 100, heightMm: 80 };
const pt = (x: number, y: number, pressure = 0.5): StrokePoint => ({ x, y, pressure });

describe("stroke to outline", () => {
  it("makes a circle of 0.9 mm for Studio Ink at size 3 and pressure 0.5, from the left-most point", () => {
    const p = strokeToPath([pt(40, 30)], initialBrush, "s")!;
    expect(p.sourceWidthMm).toBeCloseTo(1.8, 9);
    expect(p.sourceHeightMm).toBeCloseTo(1.8, 9);
    expect(p.placement).toMatchObject({ xMm: 39.1, yMm: 29.1 });
    expect(p.pathData.startsWith("M 0 0.9 C ")).toBe(true);
    expect(p.pathData.endsWith(" Z")).toBe(true);
    expect(p.fillHex).toBe("#111111");
    expect(p.stroke).toBeNull();
    expect(p.opacity).toBe(1);
  });

  it("turns a stroke whose points lie within 0.05 mm of the first into one circle, with the last pressure", () => {
    const p = strokeToPath([pt(10, 10, 0), pt(10.02, 10.01, 0.3), pt(10.03, 10, 1)], initialBrush, "s")!;
    // Pressure 1: radius = 3 × 1 ÷ 2.
    expect(p.sourceWidthMm).toBeCloseTo(3, 9);
    expect(p.pathData).toMatch(/^M 0 1\.5 C/);
  });

  it.each([
    ["size below 0.1", { sizeMm: 0.05 }, [pt(1, 1)]],
    ["size above 200", { sizeMm: 201 }, [pt(1, 1)]],
    ["size not a number", { sizeMm: NaN }, [pt(1, 1)]],
    ["no points", {}, []],
  ])("gives nothing for %s", (_, patch, points) => {
    expect(strokeToPath(points, { ...initialBrush, ...patch }, "s")).toBeNull();
  });

  it("keeps the ends while smoothing the middle towards the previous smoothed point", () => {
    const raw = [pt(0, 0), pt(10, 10), pt(20, 0), pt(30, 10)];
    const s = smoothPoints(raw, 0.5);
    expect(s[0]).toEqual(raw[0]);
    expect(s[3]).toEqual(raw[3]);
    expect(s[1]).toEqual({ x: 5, y: 5, pressure: 0.5 });
    expect(s[2]).toEqual({ x: 12.5, y: 2.5, pressure: 0.5 });
    // Smoothing is capped at 0.92.
    expect(smoothPoints(raw, 5)[1]!.x).toBeCloseTo(0.8, 9);
  });

  it("writes path text in three decimals whose bounds are the box", () => {
    const points = [pt(10.123456, 20.98765, 0.3), pt(15.5, 22.25, 0.6), pt(21.777777, 19.1, 0.9)];
    const p = strokeToPath(points, choosePreset(initialBrush, "technical-pen"), "s")!;
    for (const n of p.pathData.match(/-?\d+(\.\d+)?/g)!)
      expect(n.split(".")[1]?.length ?? 0).toBeLessThanOrEqual(3);
    const b = pathBounds(readPathData(p.pathData).path)!;
    expect(b.minX).toBeCloseTo(0, 2);
    expect(b.minY).toBeCloseTo(0, 2);
    expect(b.maxX).toBeCloseTo(p.sourceWidthMm, 2);
    expect(b.maxY).toBeCloseTo(p.sourceHeightMm, 2);
  });

  it("measures the calligraphy tip (aspect 0.18 at −35°) across the stroke", () => {
    const a = 3;
    const b = a * 0.18;
    const t = (-35 * Math.PI) / 180;
    // A horizontal stroke's normal is (0, 1).
    const g = Math.sin(t);
    const f = Math.cos(t);
    const expected = 1 / Math.sqrt((g * g) / (a * a) + (f * f) / (b * b));
    expect(tipRadius(6, 1, 0.18, -35, { x: 0, y: 1 })).toBeCloseTo(expected, 12);
    // A round tip is its radius in every direction.
    expect(tipRadius(6, 0.5, 1, 0, { x: 0.6, y: 0.8 })).toBeCloseTo(1.5, 12);
  });

  it("keeps the grain's jitter within 0.55..1.45 and at 1 without grain", () => {
    for (let i = 0; i < 500; i++) {
      const j = jitter(i, { x: i * 0.37, y: -i * 1.3 }, 0.4, 0.4);
      expect(j).toBeGreaterThanOrEqual(0.55);
      expect(j).toBeLessThanOrEqual(1.45);
    }
    expect(jitter(3, { x: 1, y: 2 }, 2.7, 0)).toBe(1);
  });
});

describe("symmetry", () => {
  const brush = (symmetry: BrushState["symmetry"]): BrushState => ({ ...initialBrush, symmetry });
  it.each([
    ["four-way at the exact centre", "QUADRANT", [pt(50, 40)], 1],
    ["four-way off centre", "QUADRANT", [pt(10, 10)], 4],
    ["left-right on the centre line", "VERTICAL", [pt(50, 10), pt(50, 30)], 1],
    ["left-right off the line", "VERTICAL", [pt(20, 10), pt(30, 30)], 2],
    ["top-bottom", "HORIZONTAL", [pt(20, 10)], 2],
    ["none", "NONE", [pt(20, 10)], 1],
  ] as const)("%s gives %s", (_, symmetry, points, count) => {
    expect(symmetryCopies(points, symmetry, area)).toHaveLength(count);
    expect(strokeOutlines(points, brush(symmetry), area)).toHaveLength(count);
  });

  it("names the copies after the preset, or Custom brush once changed by hand, in one undo step", () => {
    const names = strokeOutlines([pt(10, 10), pt(20, 20)], brush("QUADRANT"), area).map((p) => p.name);
    expect(names).toEqual([
      "Studio Ink stroke",
      "Studio Ink stroke · symmetry 2",
      "Studio Ink stroke · symmetry 3",
      "Studio Ink stroke · symmetry 4",
    ]);
    const custom = withSize(brush("VERTICAL"), 4);
    expect(strokeOutlines([pt(10, 10)], custom, area).map((p) => p.name)).toEqual([
      "Custom brush stroke",
      "Custom brush stroke · symmetry 2",
    ]);
    const added = addPaths(newDesignState(), area, strokeOutlines([pt(10, 10)], brush("QUADRANT"), area));
    expect(added.state.doc.objects).toHaveLength(4);
    expect(added.state.past).toHaveLength(1);
    expect(added.state.doc.objects[0]!.opacity).toBe(1);
  });

  it("carries the brush opacity onto the layer", () => {
    const airbrush = choosePreset(initialBrush, "soft-airbrush");
    const added = addPaths(newDesignState(), area, strokeOutlines([pt(10, 10)], airbrush, area));
    expect(added.state.doc.objects[0]!.opacity).toBe(0.22);
  });
});

describe("the live preview of a stroke", () => {
  // A path text as its commands and its numbers, the numbers moved by the layer's offset.
  const parsed = (d: string, dx = 0, dy = 0) => {
    let k = 0;
    return d.split(" ").map((t) => (/^[A-Z]$/.test(t) ? t : Number(t) + (k++ % 2 === 0 ? dx : dy)));
  };
  const wave = (n: number, x0: number, y0: number): StrokePoint[] =>
    Array.from({ length: n }, (_, i) =>
      // Every fifth step is a hair's breadth, so thinning drops points all along the stroke.
      pt(
        x0 + i * (i % 5 === 0 ? 0.01 : 0.4),
        y0 + 6 * Math.sin(i / 9),
        0.2 + 0.7 * Math.abs(Math.sin(i / 13)),
      ),
    );
  const brush = (patch: Partial<BrushState>): BrushState => ({ ...initialBrush, ...patch });
  it.each<[string, BrushState, StrokePoint[]]>([
    ["Studio Ink", initialBrush, wave(80, 10, 30)],
    ["no smoothing", brush({ smoothing: 0 }), wave(60, 10, 30)],
    ["grain and a slanted tip", choosePreset(initialBrush, "soft-pencil"), wave(50, 10, 30)],
    ["a calligraphy tip", choosePreset(initialBrush, "calligraphy"), wave(50, 10, 30)],
    ["four-way symmetry", brush({ symmetry: "QUADRANT" }), wave(30, 10, 20)],
    // On the centre line at first, then off it: the mirrored copy appears when the stroke leaves it.
    [
      "left-right from the centre line",
      brush({ symmetry: "VERTICAL" }),
      [pt(50, 10), pt(50, 12), ...wave(30, 51, 14)],
    ],
    [
      "points that never leave the first",
      initialBrush,
      [pt(10, 10, 0.1), pt(10.01, 10.02, 0.9), pt(10.03, 10, 0.4)],
    ],
    ["an unusable size", brush({ sizeMm: 0.05 }), wave(10, 10, 10)],
  ])("%s: after every added point the paths are the finished stroke's", (_case, b, points) => {
    const live = new LiveStroke(b, area);
    for (let n = 1; n <= points.length; n++) {
      const got = live.update(points.slice(0, n));
      const want = strokeOutlines(points.slice(0, n), b, area);
      expect(got).toHaveLength(want.length);
      got.forEach((d, i) => {
        const w = want[i]!;
        const expected = parsed(w.pathData, w.placement!.xMm, w.placement!.yMm);
        const actual = parsed(d);
        expect(actual.length).toBe(expected.length);
        // Written to 3 decimals from the area's origin rather than the layer's.
        actual.forEach((v, k) =>
          typeof v === "string"
            ? expect(v).toBe(expected[k])
            : expect(Math.abs(v - (expected[k] as number))).toBeLessThanOrEqual(0.0011),
        );
      });
    }
  });

  it("draws the same outlines in pieces: finished pieces never change, and with the growing one they trace the whole", () => {
    const b = brush({ symmetry: "VERTICAL" });
    const points = wave(240, 20, 30);
    const whole = new LiveStroke(b, area);
    const inPieces = new LiveStroke(b, area);
    // The corners of a closed outline "M a L b … Z", each as its "x y" text.
    const corners = (d: string) => d.replace(/^M /, "").replace(/ Z$/, "").split(" L ");
    let before: string[][] = [];
    for (let n = 1; n <= points.length; n++) {
      const want = whole.update(points.slice(0, n));
      const got = inPieces.updatePieces(points.slice(0, n));
      expect(got).toHaveLength(want.length);
      got.forEach(({ pieces, tail }, copy) => {
        expect(pieces.slice(0, before[copy]?.length ?? 0)).toEqual(before[copy] ?? []);
        const all = corners(want[copy]!);
        if (!want[copy]!.startsWith("M ")) return expect([...pieces, tail]).toEqual([want[copy]]);
        const sides = all.length / 2;
        // Piece k runs over sides [63k, 63k + 64), the last piece from its start to the end.
        [...pieces, tail].forEach((d, k) => {
          const from = 63 * k;
          const to = k < pieces.length ? from + 64 : sides;
          expect(corners(d)).toEqual([
            ...all.slice(from, to),
            ...all.slice(2 * sides - to, 2 * sides - from),
          ]);
        });
      });
      before = got.map((g) => [...g.pieces]);
    }
    expect(before.every((p) => p.length >= 2)).toBe(true);
  });

  it("starts again for a new stroke", () => {
    const live = new LiveStroke(initialBrush, area);
    live.update(wave(30, 10, 30));
    const next = wave(10, 40, 60);
    expect(live.update(next)).toEqual(new LiveStroke(initialBrush, area).update(next));
  });
});

describe("brush values", () => {
  it.each([
    [0.2, 0.5],
    [30.4, 30],
    [2.74, 2.5],
  ])("size %s by hand becomes %s and the preset custom", (size, expected) => {
    const b = withSize(initialBrush, size);
    expect(b.sizeMm).toBe(expected);
    expect(b.presetId).toBe("custom");
  });

  it.each([
    ["pen", 0.8, 0.8],
    ["pen", 0, 0],
    ["pen", NaN, 0.5],
    ["pen", 1.7, 1],
    ["mouse", 0, 0.5],
    ["mouse", 0.3, 0.3],
    ["touch", -1, 0.5],
  ])("a %s reporting %s has pressure %s", (type, reported, expected) => {
    expect(samplePressure(type, reported)).toBe(expected);
  });
});

describe("recent colours", () => {
  it.each([
    [" #ABC ", "#aabbcc"],
    ["#A0B1C2", "#a0b1c2"],
    ["red", null],
    ["#abcd", null],
    [12, null],
  ])("normalises %j to %j", (input, expected) => {
    expect(normaliseColor(input)).toBe(expected);
  });

  it("puts a colour first without repeats and leaves the list for a non-colour", () => {
    const list = ["#111111", "#ffffff", "#0a8f98"];
    expect(addRecentColor(list, "#FFF")).toEqual(["#ffffff", "#111111", "#0a8f98"]);
    expect(addRecentColor(list, "navy")).toEqual(list);
    expect(addRecentColor(["#000001", "#000002", "#000003"], "#000004", 2)).toEqual(["#000004", "#000001"]);
  });

  it.each([
    [
      "duplicates and non-colours",
      ["#ABC", "x", "#aabbcc", "#010203", 4, "#fff"],
      ["#aabbcc", "#010203", "#ffffff"],
    ],
    [
      "more than six",
      ["#000001", "#000002", "#000003", "#000004", "#000005", "#000006", "#000007"],
      ["#000001", "#000002", "#000003", "#000004", "#000005", "#000006"],
    ],
    ["an empty list", [], ["#111111", "#ffffff", "#0a8f98", "#ef4444", "#f59e0b", "#2563eb"]],
    ["not an array", { a: 1 }, ["#111111", "#ffffff", "#0a8f98", "#ef4444", "#f59e0b", "#2563eb"]],
  ])("folds a stored list with %s", (_, stored, expected) => {
    expect(foldRecentColors(stored)).toEqual(expected);
  });

  it("reads unreadable storage as the defaults", () => {
    const broken = { getItem: () => "{not json", setItem: () => undefined };
    expect(readRecentColors(broken)).toHaveLength(6);
    const throwing = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => undefined,
    };
    expect(readRecentColors(throwing)[0]).toBe("#111111");
  });
});
