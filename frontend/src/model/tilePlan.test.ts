import { describe, expect, it } from "vitest";
import { freshMedia } from "./media";
import type { SplitChoice, TilePlan } from "./tilePlan";
import {
  availableArea,
  dialogProblems,
  firstTileMm,
  firstTileName,
  isUpright,
  planTiles,
  queueLabel,
  startingName,
} from "./tilePlan";

const film = { widthMm: 280, heightMm: 380 };
const size = (maxTileWMm: number, maxTileHMm: number): SplitChoice => ({
  kind: "size",
  maxTileWMm,
  maxTileHMm,
});
const grid = (cols: number, rows: number): SplitChoice => ({ kind: "grid", cols, rows });
const plan = (
  designWidthMm: number,
  designHeightMm: number,
  split: SplitChoice,
  extra: Partial<{ area: { widthMm: number; heightMm: number }; overlapMm: number; marks: boolean }> = {},
): TilePlan =>
  planTiles({
    designWidthMm,
    designHeightMm,
    area: extra.area ?? film,
    split,
    overlapMm: extra.overlapMm ?? 10,
    marks: extra.marks ?? true,
    labels: extra.marks ?? true,
  });
const roll = (rollWidthMm: number | null) => ({ ...freshMedia("ROLL_FILM"), rollWidthMm });

describe("the tile plan", () => {
  it("cuts a 600 × 300 mm design on a 280 × 380 mm film into 3 × 1 overlapping tiles", () => {
    const p = plan(600, 300, size(280, 380));
    expect(p.problems).toEqual([]);
    expect([p.cols, p.rows, p.designWPx, p.designHPx, p.overlapPx, p.marginPx]).toEqual([
      3, 1, 7087, 3543, 118, 71,
    ]);
    // Three spans of ceil((7087 + 2 × 118) ÷ 3) px, each starting 118 px before its neighbour ends.
    expect(p.tiles.map((t) => [t.label, t.xPx, t.yPx, t.wPx, t.hPx])).toEqual([
      ["A1", 0, 0, 2441, 3543],
      ["A2", 2323, 0, 2441, 3543],
      ["A3", 4646, 0, 2441, 3543],
    ]);
    expect(firstTileMm(p)!.widthMm).toBeCloseTo(((2441 + 142) / 300) * 25.4, 9);
  });

  it.each<[string, TilePlan, number, number, number, string[]]>([
    [
      "a grid of 27 rows",
      plan(100, 1000, grid(1, 27)),
      1,
      27,
      0,
      ["1 × 27 = 27 tiles is too many (at most 26 rows, 99 columns and 50 tiles)."],
    ],
    [
      "a grid of 100 columns",
      plan(1000, 100, grid(100, 1)),
      100,
      1,
      0,
      ["100 × 1 = 100 tiles is too many (at most 26 rows, 99 columns and 50 tiles)."],
    ],
    [
      "5 × 11 = 55 tiles",
      plan(1000, 1000, grid(5, 11), { area: { widthMm: 1000, heightMm: 1000 } }),
      5,
      11,
      0,
      ["5 × 11 = 55 tiles is too many (at most 26 rows, 99 columns and 50 tiles)."],
    ],
    [
      "5 × 10 = 50 tiles that fit",
      plan(1000, 1000, grid(5, 10), { area: { widthMm: 1000, heightMm: 1000 } }),
      5,
      10,
      50,
      [],
    ],
    [
      "26 rows, the last labelled Z",
      plan(100, 2000, grid(1, 26), { area: { widthMm: 1000, heightMm: 1000 } }),
      1,
      26,
      26,
      [],
    ],
    ["a fractional grid rounded down", plan(600, 300, grid(3.9, 1.2)), 3, 1, 3, []],
  ])("%s", (_, p, cols, rows, tiles, problems) => {
    expect([p.cols, p.rows, p.tiles.length]).toEqual([cols, rows, tiles]);
    expect(p.problems).toEqual(problems);
    expect(p.tiles.every((t) => /^[A-Z][0-9]+$/.test(t.label))).toBe(true);
    if (tiles > 0) expect(p.tiles.at(-1)!.label).toBe(`${String.fromCharCode(64 + rows)}${cols}`);
  });

  const overlapProblem = "The overlap is as large as a tile. Use a smaller overlap or a larger tile.";
  const edgeProblem =
    "With this overlap an edge tile would hold nothing but overlap. Use fewer tiles or a smaller overlap.";
  it.each<[string, TilePlan, string[]]>([
    [
      "an overlap as large as the largest tile",
      plan(600, 300, size(50, 50), { overlapMm: 50, marks: false }),
      [overlapProblem],
    ],
    [
      "an overlap as large as the usable tile inside its margin",
      plan(600, 300, size(50, 50), { overlapMm: 38 }),
      [overlapProblem],
    ],
    ["a tile size that is not a number", plan(600, 300, size(Number.NaN, 380)), [overlapProblem]],
    [
      "a grid whose tiles are nothing but overlap",
      plan(100, 100, grid(3, 1), { overlapMm: 100, marks: false }),
      [edgeProblem],
    ],
    // 10 px in 4 tiles sharing 9 px: tiles of 10 px step by 1, so the last one holds 7 px, all overlap.
    [
      "a grid whose last tile is only overlap",
      plan(0.85, 0.85, grid(4, 1), { overlapMm: 0.77, marks: false }),
      [edgeProblem],
    ],
    ["a design without a size", plan(0, 300, size(280, 380)), ["The design has no size yet."]],
    ["a size that is not a number", plan(Number.NaN, 300, size(280, 380)), ["The design has no size yet."]],
    [
      "a tile of more pixels a side than one raster",
      plan(1016.1, 100, grid(1, 1), { area: { widthMm: 1100, heightMm: 1100 }, marks: false }),
      [
        "Each tile is 12001 × 1181 px at 300 dpi, more than the 12000 px a side one tile is rendered in. Use more tiles.",
      ],
    ],
    [
      "an unknown area",
      plan(600, 300, size(280, 380), { area: { widthMm: 0, heightMm: 420 } }),
      [
        "The film or printable area size is unknown (0 mm). Measure the bed and edit the printer profile first.",
      ],
    ],
    [
      "one tile larger than the film, with its margin",
      plan(600, 300, grid(1, 1)),
      [
        "Each tile is 612.1 × 312.0 mm with its marks margin, larger than the 280 × 380 mm available. Use more tiles.",
      ],
    ],
    [
      "one tile larger than the film, without marks",
      plan(600, 300, grid(1, 1), { marks: false }),
      ["Each tile is 600.0 × 300.0 mm, larger than the 280 × 380 mm available. Use more tiles."],
    ],
  ])("%s is a problem", (_, p, problems) => {
    expect(p.problems).toEqual(problems);
  });

  it("still reports the tiles of a plan whose tiles are too large, and none after a refusal", () => {
    expect(plan(600, 300, grid(1, 1)).tiles).toHaveLength(1);
    expect(plan(100, 1000, grid(1, 27)).tiles).toEqual([]);
  });

  // The ceiling is one tile's raster: a banner of far more pixels than one raster is split.
  it.each<[string, TilePlan, [number, number]]>([
    [
      "1219 × 914 mm on 1000 mm film sheets",
      plan(1219, 914, size(1000, 1000), { area: { widthMm: 1000, heightMm: 1000 } }),
      [2, 1],
    ],
    [
      "1219 × 914 mm on a 610 mm roll",
      plan(1219, 914, size(610, 1016), { area: { widthMm: 610, heightMm: 1016 } }),
      [3, 1],
    ],
    [
      "3000 × 2000 mm on 1000 mm film sheets",
      plan(3000, 2000, size(1000, 1000), { area: { widthMm: 1000, heightMm: 1000 } }),
      [4, 3],
    ],
  ])("splits a design of %s", (_, p, [cols, rows]) => {
    expect([p.cols, p.rows, p.problems]).toEqual([cols, rows, []]);
    expect(p.designWPx * p.designHPx).toBeGreaterThan(12_000 * 12_000);
    expect(Math.max(p.tileWPx, p.tileHPx) + 2 * p.marginPx).toBeLessThanOrEqual(12_000);
  });

  it("keeps 12000 × 12000 px and a tile exactly as large as the film", () => {
    expect(plan(1016, 1016, grid(5, 5), { area: { widthMm: 1000, heightMm: 1000 } }).problems).toEqual([]);
    // 267 mm is 3153.5 px: the largest usable tile is 3153 − 142 px, so its sheet is just under 267 mm.
    const p = plan(500, 330.8, size(267, 420), { area: { widthMm: 267, heightMm: 420 } });
    expect([p.cols, p.rows, p.problems]).toEqual([3, 1, []]);
    expect(firstTileMm(p)!.widthMm).toBeLessThanOrEqual(267);
  });

  it("counts a negative overlap as none", () => {
    expect(plan(600, 300, size(280, 380), { overlapMm: -5 }).overlapPx).toBe(0);
  });
});

describe("the area a tile may fill", () => {
  const a4 = {
    widthMm: 230,
    heightMm: 317,
    marginLeftMm: 15,
    marginRightMm: 15,
    marginTopMm: 15,
    marginBottomMm: 15,
  };
  const bed = { bedWidthMm: 267, bedHeightMm: 420 };
  it.each([
    [
      "a platen's printable area",
      { onPlaten: true, platen: a4, media: null, profile: bed },
      ["printable area", 200, 287],
    ],
    [
      "a platen without its sheet limit",
      {
        onPlaten: true,
        platen: { ...a4, widthMm: 1300, heightMm: 400 },
        media: null,
        profile: bed,
      },
      ["printable area", 1000, 370],
    ],
    [
      "no platen chosen",
      { onPlaten: true, platen: null, media: null, profile: bed },
      ["printable area", 0, 0],
    ],
    [
      "a roll on a printer with a width only",
      {
        onPlaten: false,
        platen: null,
        media: roll(600),
        profile: { bedWidthMm: 610, bedHeightMm: 0 },
      },
      ["roll", 600, 1016],
    ],
    [
      "a roll wider than one raster",
      { onPlaten: false, platen: null, media: roll(1200), profile: null },
      ["roll", 1016, 1016],
    ],
    [
      "a roll wider than the printer takes",
      {
        onPlaten: false,
        platen: null,
        media: roll(900),
        profile: { bedWidthMm: 610, bedHeightMm: 0 },
      },
      ["roll", 610, 1016],
    ],
    [
      "a roll without a width",
      { onPlaten: false, platen: null, media: roll(null), profile: bed },
      ["roll", 0, 1016],
    ],
    [
      "a roll on a printer whose profile records no media width",
      { onPlaten: false, platen: null, media: roll(600), profile: { bedWidthMm: 0, bedHeightMm: 0 } },
      ["roll", 0, 1016],
    ],
    [
      "a film sheet from the bed",
      { onPlaten: false, platen: a4, media: null, profile: bed },
      ["film sheet", 267, 420],
    ],
    [
      "a film sheet from a large bed",
      {
        onPlaten: false,
        platen: null,
        media: freshMedia("SHEET_FILM"),
        profile: { bedWidthMm: 1200, bedHeightMm: 1500 },
      },
      ["film sheet", 1000, 1000],
    ],
    [
      "a bed with a width only",
      {
        onPlaten: false,
        platen: null,
        media: null,
        profile: { bedWidthMm: 610, bedHeightMm: 0 },
      },
      ["film sheet", 0, 0],
    ],
    [
      "no printer profile",
      { onPlaten: false, platen: null, media: null, profile: null },
      ["film sheet", 0, 0],
    ],
  ] as const)("%s", (_, args, [name, w, h]) => {
    expect(availableArea(args)).toEqual({ name, widthMm: w, heightMm: h });
  });
});

describe("what the dialog lists before anything is sent", () => {
  const fine = plan(600, 300, size(280, 380));
  const base = {
    target: { rotationDeg: 0, mirrored: false, onPlaten: false },
    plan: fine,
    media: null,
    profile: { bedWidthMm: 280, bedHeightMm: 380 },
    hasPlaten: true,
    artworkPresent: true,
    overlapMm: 10,
  };
  const fixedSize =
    "This printer's profile records a fixed media size (280.0 × 380.0 mm), so it is treated as sheet-fed — use sheet film, or, if this printer has a roll feed, record its width only (length 0).";
  it.each<[string, Partial<Parameters<typeof dialogProblems>[0]>, string[]]>([
    ["nothing for a plan that fits", {}, []],
    [
      "a mirrored and rotated target first",
      {
        target: { rotationDeg: 90, mirrored: true, onPlaten: false },
        plan: plan(600, 300, grid(1, 1)),
      },
      [
        "Tiles are cut unmirrored. Turn Mirror off first.",
        "Tiles are cut upright. Set the rotation to 0 first.",
        "Each tile is 612.1 × 312.0 mm with its marks margin, larger than the 280 × 380 mm available. Use more tiles.",
      ],
    ],
    ["a whole turn is upright", { target: { rotationDeg: -360, mirrored: false, onPlaten: false } }, []],
    ["no printer profile", { profile: null }, ["Select a printer profile first."]],
    [
      "a platen target without a platen",
      {
        target: { rotationDeg: 0, mirrored: false, onPlaten: true },
        hasPlaten: false,
      },
      ["Choose a platen in the Printer section first."],
    ],
    [
      "an artwork gone from the library",
      { artworkPresent: false },
      ["This artwork is no longer in the library."],
    ],
    ["a negative overlap", { overlapMm: -1 }, ["Overlap cannot be negative."]],
    ["an overlap that is not a number", { overlapMm: Number.NaN }, ["Overlap cannot be negative."]],
    [
      "a roll on a printer with a fixed media size, after the plan's problems",
      {
        media: roll(300),
        plan: plan(600, 300, grid(1, 1)),
      },
      [
        "Each tile is 612.1 × 312.0 mm with its marks margin, larger than the 280 × 380 mm available. Use more tiles.",
        fixedSize,
      ],
    ],
    [
      "a roll wider than the printer",
      { media: roll(900), profile: { bedWidthMm: 610, bedHeightMm: 0 } },
      ["The roll is 900.0 mm wide but the printer takes media up to 610.0 mm wide."],
    ],
    [
      "a roll without a width",
      { media: roll(null), profile: { bedWidthMm: 610, bedHeightMm: 0 } },
      ["Enter the roll width"],
    ],
    [
      "a roll on a printer whose profile records no media width",
      {
        media: roll(600),
        profile: { bedWidthMm: 0, bedHeightMm: 0 },
        plan: plan(600, 300, size(600, 1016), { area: { widthMm: 0, heightMm: 1016 } }),
      },
      [
        "The film or printable area size is unknown (0 mm). Measure the bed and edit the printer profile first.",
        "Roll film is not offered for this printer: its profile records no media width, so a roll cannot be checked against it. Record the printer's media width (length 0) in its profile.",
      ],
    ],
    [
      "no roll check on a platen",
      {
        target: { rotationDeg: 0, mirrored: false, onPlaten: true },
        media: roll(900),
      },
      [],
    ],
  ])("%s", (_, change, problems) => {
    expect(dialogProblems({ ...base, ...change })).toEqual(problems);
  });
});

describe("names and labels", () => {
  it.each([
    [0, true],
    [360, true],
    [-720, true],
    [90, false],
    [0.00001, false],
    // Just short of a whole turn is not upright, as the back end reads it.
    [359.9999999999, false],
  ])("rotation %s upright: %s", (deg, upright) => {
    expect(isUpright(deg)).toBe(upright);
  });

  it.each([
    ["owl", 3, "owl - tile A1 (1 of 3)"],
    ["  Banner  ", 12, "Banner - tile A1 (1 of 12)"],
    ["   ", 2, "Design - tile A1 (1 of 2)"],
    ["owl", 0, "owl - tile A1 (1 of N)"],
  ])("the first tile of %j with %i tiles", (name, n, text) => {
    expect(firstTileName(name, n)).toBe(text);
  });

  it.each([
    ["owl.jpg", "owl"],
    ["banner.final.png", "banner.final"],
    [".hidden", ".hidden"],
    ["plain", "plain"],
    [null, "Design"],
  ])("starts the name of %j as %j", (file, name) => {
    expect(startingName(file)).toBe(name);
  });

  it("says how many tiles the button queues", () => {
    expect([queueLabel(1), queueLabel(3)]).toEqual(["Queue 1 tile", "Queue 3 tiles"]);
  });
});
