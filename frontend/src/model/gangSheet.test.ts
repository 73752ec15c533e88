import { describe, expect, it } from "vitest";
import { freshMedia } from "./media";
import type { NestItem, NestOptions } from "./gangSheet";
import {
  clampCopies,
  defaultFilmSheet,
  filmPriceText,
  heightForWidth,
  nativeSizeMm,
  packSheet,
  packSheets,
  readFilmPrice,
  rollFitsComposite,
  rollOutputSheets,
  sheetFilmCost,
  sheetNames,
  totalFilmCost,
  waste,
} from "./gangSheet";

const a3: NestOptions = { sheetWidthMm: 297, sheetHeightMm: 420, spacingMm: 3, allowRotate: true };
const item = (id: string, widthMm: number, heightMm: number, copies = 1): NestItem => ({
  id,
  widthMm,
  heightMm,
  copies,
});
const spots = (items: NestItem[], options: NestOptions = a3) =>
  packSheet(items, options).placed.map((p) => [p.id, p.xMm, p.yMm, p.widthMm, p.heightMm, p.rotated]);

describe("the single-sheet packer", () => {
  it.each([
    [
      "two copies side by side on one shelf",
      [item("a", 100, 50, 2)],
      a3,
      [
        ["a", 0, 0, 100, 50, false],
        ["a", 103, 0, 100, 50, false],
      ],
    ],
    [
      "a margin moves every copy in",
      [item("a", 100, 50, 2)],
      { ...a3, marginMm: 10 },
      [
        ["a", 10, 10, 100, 50, false],
        ["a", 113, 10, 100, 50, false],
      ],
    ],
    [
      "no spacing: copies touch",
      [item("a", 100, 50, 3)],
      { ...a3, spacingMm: 0 },
      [
        ["a", 0, 0, 100, 50, false],
        ["a", 100, 0, 100, 50, false],
        ["a", 200, 0, 50, 100, true],
      ],
    ],
    [
      "larger short sides first, ties by the long side, then by id",
      [item("b", 60, 40), item("a", 60, 40), item("c", 80, 40), item("d", 50, 50)],
      { ...a3, spacingMm: 0, allowRotate: false },
      [
        ["d", 0, 0, 50, 50, false],
        ["c", 50, 0, 80, 40, false],
        ["a", 130, 0, 60, 40, false],
        ["b", 190, 0, 60, 40, false],
      ],
    ],
    [
      "a copy too wide for the shelf opens the next one below it",
      [item("tall", 100, 200), item("wide", 290, 100), item("small", 80, 150)],
      { ...a3, spacingMm: 0, allowRotate: false },
      [
        ["tall", 0, 0, 100, 200, false],
        ["small", 100, 0, 80, 150, false],
        ["wide", 0, 200, 290, 100, false],
      ],
    ],
    [
      "turned when only turned it fits the width",
      [item("long", 400, 100)],
      a3,
      [["long", 0, 0, 100, 400, true]],
    ],
  ] as const)("%s", (_name, items, options, expected) => {
    expect(spots([...items], options)).toEqual(expected);
  });

  it.each([
    ["rotation off", false],
    ["rotation on (turned it is 500 mm tall)", true],
  ])("a 500 × 100 copy never fits an A3 sheet: %s", (_name, allowRotate) => {
    const layout = packSheet([item("banner", 500, 100), item("a", 100, 50)], { ...a3, allowRotate });
    expect(layout.unplaced).toEqual([{ id: "banner", count: 1 }]);
    expect(layout.placed.map((p) => p.id)).toEqual(["a"]);
  });

  it("reports unplaced counts once per id in input order, with every copy of an unusable item", () => {
    const layout = packSheet(
      [item("z", 300, 300, 2), item("bad", Number.NaN, 10, 3), item("none", 10, 10, 0), item("a", 298, 10)],
      { ...a3, allowRotate: false },
    );
    expect(layout.unplaced).toEqual([
      { id: "z", count: 2 },
      { id: "bad", count: 3 },
      { id: "a", count: 1 },
    ]);
  });

  it("measures the used height and the share of the sheet covered", () => {
    const layout = packSheet([item("a", 100, 50, 2)], { ...a3, marginMm: 5 });
    expect(layout.usedHeightMm).toBe(60);
    expect(layout.utilization).toBeCloseTo(10000 / (297 * 420), 12);
    const invalid = packSheet([item("a", 10, 10, 4)], { ...a3, sheetWidthMm: 10, marginMm: 5 });
    expect(invalid).toMatchObject({
      placed: [],
      unplaced: [{ id: "a", count: 4 }],
      utilization: 0,
      usedHeightMm: 0,
    });
  });
});

describe("the multi-sheet packer", () => {
  it("stops at the sheet limit and counts what is left", () => {
    // Twelve 90 × 90 copies fill an A3 sheet (3 across, 4 down): 51 sheets' worth is 612.
    const layout = packSheets([item("a", 90, 90, 612)], a3, 50);
    expect(layout.sheets).toHaveLength(50);
    expect(layout.sheets.every((s) => s.placed.length === 12)).toBe(true);
    expect(layout.overLimit).toEqual([{ id: "a", count: 12 }]);
    expect(layout.unplaced).toEqual([]);
  });

  it("sets aside a design whose single copy fits nowhere, which blocks nothing", () => {
    const layout = packSheets([item("owl", 500, 500, 3), item("a", 100, 50, 13)], a3);
    expect(layout.unplaced).toEqual([{ id: "owl", count: 3 }]);
    expect(layout.sheets.flatMap((s) => s.placed.map((p) => p.id))).toHaveLength(13);
    expect(layout.overLimit).toEqual([]);
  });
});

describe("roll film", () => {
  const roll = { ...freshMedia("ROLL_FILM"), rollWidthMm: 600 };
  it("cuts a 2500 mm layout between rows into sheets of at most 1016 mm", () => {
    // 25 rows of 100 mm copies, no spacing: 2500 mm of film.
    const layout = packSheet([item("a", 600, 100, 25)], {
      sheetWidthMm: 600,
      sheetHeightMm: 10000,
      spacingMm: 0,
      allowRotate: false,
    });
    expect(layout.usedHeightMm).toBe(2500);
    const sheets = rollOutputSheets(layout, roll, 0)!;
    expect(sheets.length).toBeGreaterThanOrEqual(3);
    expect(sheets.every((s) => s.heightMm <= 1016)).toBe(true);
    expect(sheets.reduce((n, s) => n + s.placed.length, 0)).toBe(25);
    // Each sheet's copies are measured from its own top edge.
    expect(sheets.every((s) => s.placed[0]!.yMm === 0)).toBe(true);
    expect(sheetNames(" Run ", "Gang sheet", sheets.length)[0]).toBe(`Run (1 of ${sheets.length})`);
  });

  it.each([
    [1016, true],
    [1100, false],
  ])("a roll %s mm wide can be built: %s", (width, fits) => {
    expect(rollFitsComposite(width)).toBe(fits);
  });

  it("refuses a row longer than one sheet can be", () => {
    const layout = packSheet([item("tall", 100, 1100)], {
      sheetWidthMm: 600,
      sheetHeightMm: 10000,
      spacingMm: 0,
      allowRotate: false,
    });
    expect(rollOutputSheets(layout, roll, 0)).toBeNull();
  });

  it("keeps a short layout on a roll of known length in one sheet of that length", () => {
    const layout = packSheet([item("a", 100, 100)], {
      sheetWidthMm: 600,
      sheetHeightMm: 800,
      spacingMm: 0,
      allowRotate: false,
    });
    expect(rollOutputSheets(layout, { ...roll, rollLengthMm: 800 }, 0)).toMatchObject([
      { startMm: 0, heightMm: 800 },
    ]);
  });
});

describe("waste and film cost", () => {
  it.each([
    ["a quarter used", 100, 20, 20, 0.75],
    ["over-full is no waste", 500, 10, 10, 0],
    ["no film length", 100, 10, 0, null],
    ["no width", 100, 0, 10, null],
    ["not finite", 100, Number.POSITIVE_INFINITY, 10, null],
  ])("waste: %s", (_name, area, width, length, expected) => {
    expect(waste(area, width, length)).toBe(expected);
  });

  it.each([
    ["per sheet", { perMetre: null, perSheet: 2.5 }, false, 420, 2.5],
    ["per sheet unknown", { perMetre: 3, perSheet: null }, false, 420, null],
    ["per metre of roll", { perMetre: 4, perSheet: null }, true, 1016, 4.064],
    ["roll without length", { perMetre: 4, perSheet: null }, true, 0, null],
    ["negative price", { perMetre: null, perSheet: -1 }, false, 420, null],
  ])("cost of one sheet: %s", (_name, price, roll, length, expected) => {
    const cost = sheetFilmCost(price, roll, length);
    if (expected === null) expect(cost).toBeNull();
    else expect(cost).toBeCloseTo(expected, 12);
  });

  it("totals only when every sheet's cost is known", () => {
    expect(totalFilmCost([2.5, 2.5])).toBe(5);
    expect(totalFilmCost([2.5, null])).toBeNull();
    expect(totalFilmCost([])).toBeNull();
  });
});

describe("the film price setting", () => {
  it.each([
    ["the stored text", '{"perMetre":null,"perSheet":2.5}', { perMetre: null, perSheet: 2.5 }],
    ["−2 and a text", { perMetre: -2, perSheet: "3" }, { perMetre: null, perSheet: null }],
    ["infinity", { perMetre: Number.POSITIVE_INFINITY, perSheet: 0 }, { perMetre: null, perSheet: 0 }],
    ["not JSON", "{perMetre", { perMetre: null, perSheet: null }],
    ["nothing stored", null, { perMetre: null, perSheet: null }],
  ])("reads %s", (_name, stored, expected) => {
    expect(readFilmPrice(stored)).toEqual(expected);
  });

  it("stores −2 as null", () => {
    expect(filmPriceText({ perMetre: -2, perSheet: 2.5 })).toBe('{"perMetre":null,"perSheet":2.5}');
  });
});

describe("the builder's inputs", () => {
  it.each([
    [1500, 999],
    ["12", 12],
    [2.7, 2],
    [-3, 0],
    ["lots", 0],
    [Number.NaN, 0],
  ])("copies %s become %s", (input, expected) => {
    expect(clampCopies(input)).toBe(expected);
  });

  it.each([
    ["no profile", null, { widthMm: 297, heightMm: 420 }],
    ["the built-in bed", { bedWidthMm: 267, bedHeightMm: 420 }, { widthMm: 267, heightMm: 420 }],
    ["a bed with no length", { bedWidthMm: 600, bedHeightMm: 0 }, { widthMm: 297, heightMm: 420 }],
    ["a small bed", { bedWidthMm: 200, bedHeightMm: 300 }, { widthMm: 200, heightMm: 300 }],
  ])("default sheet with %s", (_name, bed, expected) => {
    expect(defaultFilmSheet(bed)).toEqual(expected);
  });

  it("sizes a design from its pixels and resolution and keeps its proportions", () => {
    const native = nativeSizeMm({ widthPx: 1200, heightPx: 600, dpiX: 304.8, dpiY: 304.8 });
    expect(native.widthMm).toBeCloseTo(100, 12);
    expect(native.heightMm).toBeCloseTo(50, 12);
    expect(heightForWidth(native, 60)).toBeCloseTo(30, 12);
    expect(heightForWidth({ widthMm: 0, heightMm: 5 }, 60)).toBe(0);
  });

  it.each([
    ["one sheet", "  Summer  ", 1, ["Summer"]],
    ["an empty name", "   ", 1, ["Gang sheet"]],
    ["several", "Run", 2, ["Run (1 of 2)", "Run (2 of 2)"]],
  ])("names %s", (_name, name, count, expected) => {
    expect(sheetNames(name, "Gang sheet", count)).toEqual(expected);
  });
});
