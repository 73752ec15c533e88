import { describe, expect, it } from "vitest";
import type { StitchExtents, StitchFileReport, StitchPoint } from "../../api/records.gen";
import {
  colourBlocks,
  defaultRates,
  designSize,
  fitHeadline,
  hoopFit,
  hoops,
  quoteText,
  runMinutes,
  runTimeNote,
  stitchIndex,
  stitchPaths,
} from "./stitchModel";

const extents = (w: number, h: number): StitchExtents => ({
  widthMm: w,
  heightMm: h,
  plusXMm: w / 2,
  minusXMm: w / 2,
  plusYMm: h / 2,
  minusYMm: h / 2,
});

function report(over: {
  claimed?: StitchExtents | null;
  measured?: StitchExtents | null;
  stitches?: number;
  claimedChanges?: number | null;
  measuredChanges?: number;
}): StitchFileReport {
  return {
    filePath: "/tmp/a.dst",
    fileName: "a.dst",
    fileBytes: 512,
    format: "DST",
    label: "a",
    claimedStitches: over.stitches ?? 6000,
    claimedColourChanges: over.claimedChanges ?? null,
    colourNote: "",
    claimedSize: over.claimed ?? null,
    decoded: {
      points: [],
      measuredStitches: 0,
      jumps: 0,
      longJumps: 0,
      measuredColourChanges: over.measuredChanges ?? 0,
      invalidRecords: 0,
      hasEndCommand: true,
      measuredSize: over.measured ?? null,
      previewSampleEvery: 1,
      blockStitchCounts: [],
      sewnPathMm: 0,
      jumpPathMm: 0,
      longestStitchMm: 0,
      trimCandidates: 0,
    },
    caveats: [],
  };
}

const hoop = (id: string) => hoops.find((h) => h.id === id)!;

describe("hoop fit", () => {
  it.each([
    ["150 × 120 in 5x7 fits only turned", 150, 120, "5x7", "FITS_TURNED"],
    ["120 × 150 in 5x7 fits as it is", 120, 150, "5x7", "FITS"],
    ["exactly the field fits", 130, 180, "5x7", "FITS"],
    ["too wide either way", 210, 90, "8x8", "EXCEEDS"],
    ["110 × 110 in 4x4", 110, 110, "4x4", "EXCEEDS"],
    ["no width", Number.NaN, 50, "5x7", "CANNOT_BE_VERIFIED"],
    ["negative height", 50, -1, "5x7", "CANNOT_BE_VERIFIED"],
    ["infinite width", Number.POSITIVE_INFINITY, 50, "5x7", "CANNOT_BE_VERIFIED"],
  ] as const)("%s", (_, w, h, id, verdict) => {
    expect(hoopFit(w, h, hoop(id))).toBe(verdict);
  });

  it("refuses a hoop without width", () => {
    expect(hoopFit(10, 10, { id: "x", name: "x", widthMm: 0, heightMm: 100 })).toBe("CANNOT_BE_VERIFIED");
  });

  it.each([
    [
      "measured path wins",
      report({ measured: extents(150, 120), claimed: extents(10, 10) }),
      "MEASURED",
      150,
    ],
    ["header size when nothing was measured", report({ claimed: extents(90, 80) }), "HEADER", 90],
  ] as const)("design size: %s", (_, r, source, width) => {
    expect(designSize(r)).toMatchObject({ source, size: { widthMm: width } });
  });

  it.each([
    [report({ measured: extents(150, 120) }), "Design fits selected hoop"],
    [report({ claimed: extents(150, 120) }), "Header size fits selected hoop"],
    [report({ measured: extents(300, 300) }), "Design exceeds this hoop"],
    [report({}), "Open a file to check fit"],
  ])("headline %#: %s", (r, text) => {
    const sized = designSize(r);
    expect(
      fitHeadline(hoopFit(sized?.size.widthMm, sized?.size.heightMm, hoop("5x7")), sized?.source ?? null),
    ).toBe(text);
  });
});

describe("quote and run time", () => {
  it.each([
    ["6000 stitches, 2 garments: 12 + 10", 6000, { garments: "2" }, "$22.00"],
    ["one garment is raised to the minimum", 6000, {}, "$20.00"],
    ["garments below 1 count as 1", 6000, { garments: "0" }, "$20.00"],
    ["negative garments count as 1", 6000, { garments: "-5" }, "$20.00"],
    ["fractional garments are whole", 6000, { garments: "2.7" }, "$22.00"],
    ["empty rate counts as 0", 6000, { perThousand: "", garments: "2", minimumCharge: "0" }, "$10.00"],
    [
      "text rate counts as 0",
      6000,
      { perThousand: "abc", setupPerGarment: "x", minimumCharge: "-5" },
      "$0.00",
    ],
    ["a huge garment count", 1000, { garments: "1e9", setupPerGarment: "0" }, "$1000000000.00"],
    ["rounded to cents", 1234, { perThousand: "1.005", setupPerGarment: "0", minimumCharge: "0" }, "$1.24"],
  ] as const)("%s", (_, stitches, over, text) => {
    expect(quoteText(report({ stitches }), { ...defaultRates, ...over })).toBe(text);
  });

  it("has no price without a file", () => {
    expect(quoteText(null, defaultRates)).toBe("No file open");
  });

  it.each([
    ["6000", 6000, 1],
    ["800", 6000, 7.5],
    ["", 6000, null],
    ["0", 6000, null],
    ["-5", 6000, null],
    ["abc", 6000, null],
  ] as const)("speed %j", (speed, stitches, minutes) => {
    expect(runMinutes(stitches, speed)).toBe(minutes);
  });

  it("words the estimate", () => {
    expect(runTimeNote(7.5)).toBe("About 8 min at your entered speed");
    expect(runTimeNote(null)).toBe("Enter a machine speed for a run-time estimate.");
  });
});

describe("colour blocks", () => {
  it.each([
    ["measured changes first", { measuredChanges: 3, claimedChanges: 9 }, 4],
    ["none measured: the decoder's zero still counts", { claimedChanges: 9 }, 1],
    ["40 changes are kept to 32 blocks", { measuredChanges: 40 }, 32],
  ] as const)("%s", (_, over, blocks) => {
    expect(colourBlocks(report(over))).toBe(blocks);
  });
});

describe("stitch path", () => {
  const p = (
    xMm: number,
    yMm: number,
    command: StitchPoint["command"],
    colourBlock: number,
  ): StitchPoint => ({
    xMm,
    yMm,
    command,
    colourBlock,
  });
  const points = [
    p(0, 0, "STITCH", 0),
    p(1.04, 2.06, "STITCH", 0),
    p(10, -5, "JUMP", 0),
    p(11.25, -5, "STITCH", 0),
    p(20, 0, "COLOUR_CHANGE", 1),
    p(21, 0.04, "STITCH", 1),
  ];

  it.each([
    [
      100,
      [
        { block: 0, d: "M0.0 0.0 L1.0 -2.1 M10.0 5.0 L11.3 5.0" },
        { block: 1, d: "M20.0 0.0 L21.0 0.0" },
      ],
    ],
    [50, [{ block: 0, d: "M0.0 0.0 L1.0 -2.1 M10.0 5.0" }]],
    [0, []],
  ] as const)("at %i %% draws the reached stitches per block", (position, paths) => {
    expect(stitchPaths(points, position)).toEqual(paths);
  });

  it("starts a block's first point even when it is a stitch", () => {
    expect(stitchPaths([p(0, 0, "STITCH", 0), p(5, 5, "STITCH", 1)], 100).map((x) => x.d)).toEqual([
      "M0.0 0.0",
      "M5.0 -5.0",
    ]);
  });

  it.each([
    [6000, 100, 6000],
    [6000, 0, 0],
    [6000, 2, 120],
    [7, 50, 4],
    [0, 50, 0],
  ])("stitch index of %i at %i %% is %i", (total, position, k) => {
    expect(stitchIndex(total, position)).toBe(k);
  });
});
