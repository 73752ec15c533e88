import { describe, expect, it } from "vitest";
import { defaultJobSettings } from "./jobSettings";
import {
  cylinderCheck,
  freshMedia,
  inkOutputFiles,
  mediaFor,
  outputSummary,
  renderLimitMm,
  rollLayout,
  rollProblem,
  sheetLengthMm,
  totalRollLengthMm,
  unwrappedSize,
} from "./media";

const roll = (patch = {}) => ({ ...freshMedia("ROLL_FILM"), ...patch });

describe("media of a job", () => {
  it.each([
    ["DTF without media reads as sheet film", "DTF", undefined, "SHEET_FILM"],
    ["UV without media reads as flat objects", "UV_FLATBED", undefined, "FLAT_OBJECT"],
    ["DTF with roll film keeps it", "DTF", roll(), "ROLL_FILM"],
    ["UV with film falls back to flat objects", "UV_FLATBED", roll(), "FLAT_OBJECT"],
    ["DTG has none", "DTG", roll(), null],
  ] as const)("%s", (_name, mode, media, kind) => {
    expect(mediaFor({ media }, mode)?.kind ?? null).toBe(kind);
  });

  it("gives a DTG job no media row", () => {
    const rows = outputSummary({
      settings: defaultJobSettings("DTG"),
      mode: "DTG",
      profileHasWhite: true,
      placement: null,
      printerWidthMm: 0,
      printerFixedLengthMm: 0,
    });
    expect(rows.map((r) => r.label)).toEqual(["Ink output: White + colour together"]);
  });
});

describe("cylinders", () => {
  it("finds a 230 mm print overlapping itself on a 70 mm cylinder", () => {
    const check = cylinderCheck(
      { ...freshMedia("CYLINDER"), diameterMm: 70, printableHeightMm: 100 },
      { widthMm: 230, heightMm: 90 },
    );
    expect(check.circumferenceMm).toBeCloseTo(219.9, 1);
    expect(check.problems).toEqual([
      "Artwork is 230.0 mm wide but the circumference is 219.9 mm — it would wrap past the seam and overlap itself by 10.1 mm.",
    ]);
  });

  it("asks for the diameter and height first", () => {
    expect(cylinderCheck(freshMedia("CYLINDER"), { widthMm: 10, heightMm: 10 }).problems).toEqual([
      "Enter the object diameter: the printable length around it is π × diameter.",
      "Enter the printable height of the object.",
    ]);
  });

  it("unwraps to the circumference, limited by the printable height", () => {
    const media = { ...freshMedia("CYLINDER"), diameterMm: 100, printableHeightMm: 50 };
    const size = unwrappedSize(media, 2)!;
    expect(size.heightMm).toBe(50);
    expect(size.widthMm).toBe(100);
    expect(unwrappedSize(media, 0)).toBeNull();
  });
});

describe("rolls and sheets", () => {
  it.each([
    [
      "a fixed media length means sheet-fed, before the width is asked",
      roll(),
      330,
      null,
      483,
      "This printer's profile records a fixed media size (330.0 × 483.0 mm), so it is treated as sheet-fed — use sheet film, or, if this printer has a roll feed, record its width only (length 0).",
    ],
    ["no width", roll(), 330, null, 0, "Enter the roll width"],
    [
      "a roll wider than the printer, even for narrow art",
      roll({ rollWidthMm: 610 }),
      330,
      100,
      0,
      "The roll is 610.0 mm wide but the printer takes media up to 330.0 mm wide.",
    ],
    [
      "artwork wider than the roll",
      roll({ rollWidthMm: 300 }),
      330,
      310,
      0,
      "Artwork is 310.0 mm wide but the roll is 300.0 mm wide.",
    ],
    ["within 0.05 mm is fine", roll({ rollWidthMm: 300 }), 330, 300.04, 0, null],
  ])("%s", (_name, media, printer, art, fixed, expected) => {
    expect(rollProblem(media, printer, art, fixed)).toBe(expected);
  });

  it.each([
    [roll(), 12.2, 50],
    [roll(), 812.2, 813],
    [roll(), 20000, 10000],
    [roll({ rollLengthMm: 1200 }), 10, 1200],
  ])("sheet for %o holding %s mm is %s mm", (media, content, length) => {
    expect(sheetLengthMm(media, content)).toBe(length);
  });

  it("knows what one page render holds", () => {
    expect(renderLimitMm(300)).toBe(1016);
    expect(renderLimitMm(720)).toBe(423);
  });
});

describe("roll layout", () => {
  const items = [
    { yMm: 0, heightMm: 300 },
    { yMm: 0, heightMm: 200 },
    { yMm: 400, heightMm: 300 },
  ];

  it("splits a 1500 mm layout at 720 dpi into two segments", () => {
    const layout = rollLayout(roll(), items, 1500, 720, 0)!;
    expect(layout.map((s) => [s.startMm, s.lengthMm, s.items.length])).toEqual([
      [0, 300, 2],
      [400, 300, 1],
    ]);
    expect(totalRollLengthMm(layout)).toBe(600);
  });

  it("adds margins on both sides of each segment", () => {
    const layout = rollLayout(roll(), items, 1500, 720, 10)!;
    expect(layout.map((s) => [s.startMm, s.lengthMm])).toEqual([
      [-10, 320],
      [390, 320],
    ]);
  });

  it("keeps a short layout in one segment", () => {
    expect(rollLayout(roll(), items, 700, 300, 5)).toEqual([{ startMm: 0, lengthMm: 700, items }]);
  });

  it("cannot lay out an item taller than a segment", () => {
    expect(rollLayout(roll(), [{ yMm: 0, heightMm: 500 }], 1500, 720, 0)).toBeNull();
    expect(totalRollLengthMm(null)).toBeNull();
  });
});

describe("ink output", () => {
  it.each([
    ["COLOR_ONLY", true, true, ["colour file"], null],
    ["WHITE_ONLY", false, true, [], "White only needs a white layer, but the white underbase is off."],
    [
      "WHITE_ONLY",
      true,
      false,
      [],
      "White only needs a white layer, but the printer profile has no white channel.",
    ],
    ["WHITE_AND_COLOR", true, true, ["colour file", "white file"], null],
    ["WHITE_AND_COLOR", false, true, ["colour file"], null],
  ] as const)("%s with underbase %s and white %s", (output, on, white, files, problem) => {
    const r = inkOutputFiles(output, on, white);
    expect(r.files).toEqual(files);
    expect(r.problem).toBe(problem);
  });

  it("writes the summary rows of a roll-film job", () => {
    const rows = outputSummary({
      settings: { ...defaultJobSettings("DTF"), media: roll({ rollWidthMm: 300 }) },
      mode: "DTF",
      profileHasWhite: true,
      placement: { widthMm: 200, heightMm: 100 },
      printerWidthMm: 330,
      printerFixedLengthMm: 0,
    });
    expect(rows).toEqual([
      {
        ok: true,
        label: "Ink output: White + colour together",
        detail:
          "RIP writes colour file + white file · Laying white and colour in one pass depends on your printer/RIP — not verified by Quorvex.",
      },
      { ok: true, label: "Media: Roll film", detail: "300 mm wide · length grows with content" },
    ]);
  });
});
