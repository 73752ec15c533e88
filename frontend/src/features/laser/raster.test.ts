import { createHash } from "node:crypto";
import { describe, expect, it } from "vitest";
import { compileJob } from "./jobCompiler";
import { ProgramWriter } from "./programWriter";
import {
  defaultPlacement,
  dpiAssumedNote,
  fitSize,
  rasterBody,
  rasterRuns,
  rasterSourceFrom,
  rasterToGcode,
  rgbaToGray,
  sampleGrid,
  scanGeometry,
} from "./raster";
import type { ArtworkFacts, Placement, RasterSettings, RasterSource } from "./raster";

const source = (w: number, h: number, gray: number[], mm = { widthMm: w, heightMm: h }): RasterSource => ({
  kind: "RASTER",
  widthPx: w,
  heightPx: h,
  gray: Uint8Array.from(gray),
  originMm: { x: 0, y: 0 },
  sizeMm: mm,
});
const settings = (over: Partial<RasterSettings> = {}): RasterSettings => ({
  operation: "IMAGE",
  powerPercent: 100,
  speedMmMin: 3000,
  passes: 1,
  lineIntervalMm: 1,
  scanAngleDeg: 0,
  overscanMm: 0,
  ...over,
});
const artwork = (over: Partial<ArtworkFacts> = {}): ArtworkFacts => ({
  fileName: "owl.jpg",
  widthPx: 300,
  heightPx: 150,
  dpiX: 300,
  dpiY: 150,
  dpiAssumed: false,
  ...over,
});
const placement = (over: Partial<Placement> = {}): Placement => ({
  xMm: 0,
  yMm: 0,
  widthMm: 3,
  heightMm: 2,
  rotationDeg: 0,
  mirrored: false,
  ...over,
});

describe("grey conversion and fit", () => {
  it("weights the channels and composites transparency against the background", () => {
    const rgba = [255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0, 0, 0, 128];
    expect(Array.from(rgbaToGray(rgba))).toEqual([54, 182, 255, 127]);
    expect(Array.from(rgbaToGray([0, 0, 0, 0], 0))).toEqual([0]);
  });

  it.each([
    [() => rgbaToGray([1, 2, 3]), "RGBA buffer has 3 bytes"],
    [() => rgbaToGray([], 256), "Invalid background grey (256)"],
    [
      () => fitSize(10, 10, 0, 10),
      "Invalid box width (0); expected a whole number of pixels of one or more.",
    ],
    [
      () => fitSize(1.5, 10, 10, 10),
      "Invalid source width (1.5); expected a whole number of pixels of zero or more.",
    ],
    [() => fitSize(10, 10, 10, 10, "STRETCH"), "Unknown fit mode (STRETCH); expected one of CONTAIN, COVER."],
  ])("refuses bad input (%#)", (f, text) => {
    expect(f).toThrow(text);
  });

  it.each([
    [400, 200, 100, 100, "CONTAIN", { widthPx: 100, heightPx: 50 }],
    [400, 200, 100, 100, "COVER", { widthPx: 200, heightPx: 100 }],
    [1000, 1, 10, 10, "CONTAIN", { widthPx: 10, heightPx: 1 }],
    [0, 5, 10, 10, "CONTAIN", { widthPx: 0, heightPx: 0 }],
  ])("%s×%s into %s×%s (%s)", (sw, sh, bw, bh, mode, want) => {
    expect(fitSize(sw, sh, bw, bh, mode)).toEqual(want);
  });
});

describe("placement and sample limit", () => {
  it("sizes the artwork from its resolution and notes an assumed one", () => {
    expect(defaultPlacement(artwork())).toEqual(placement({ widthMm: 25.4, heightMm: 25.4 }));
    expect(dpiAssumedNote(artwork())).toBeNull();
    expect(dpiAssumedNote(artwork({ dpiAssumed: true }))).toMatch(
      /^"owl.jpg" carries no resolution .* 300×150 dpi/,
    );
  });

  it.each([
    [artwork({ dpiX: 0 }), 'Artwork "owl.jpg" reports 0×150 dpi, so its physical size cannot be worked out'],
    [artwork({ widthPx: 0 }), 'Artwork "owl.jpg" reports 0×150 px, so it has no pixels to place on the bed.'],
  ])("refuses a placement it cannot work out (%#)", (a, text) => {
    expect(() => defaultPlacement(a)).toThrow(text);
  });

  it("reduces a grid above the sample limit and keeps one at it", () => {
    const big = sampleGrid(artwork({ widthPx: 20000, heightPx: 3000 }));
    expect([big.widthPx, big.heightPx]).toEqual([16329, 2449]);
    expect(big.note).toBe(
      '"owl.jpg" is 20000×3000 px (60000000 samples), more than this app will hold in memory at once, so it will be engraved from a reduced 16329×2449 px grid. The engraving will carry less detail than the file does.',
    );
    expect(sampleGrid(artwork({ widthPx: 8000, heightPx: 5000 }))).toEqual({
      widthPx: 8000,
      heightPx: 5000,
      note: null,
    });
    expect(() => sampleGrid(artwork({ widthPx: 2.5 }))).toThrow("which is not a grid of samples");
  });
});

describe("raster source orientation", () => {
  // 3×2 picture: top row 1 2 3, bottom row 4 5 6.
  const grid = { widthPx: 3, heightPx: 2, gray: Uint8Array.from([1, 2, 3, 4, 5, 6]) };
  it.each([
    ["as placed", placement(), [1, 2, 3, 4, 5, 6]],
    ["mirrored", placement({ mirrored: true }), [3, 2, 1, 6, 5, 4]],
    ["a half turn", placement({ rotationDeg: 180 }), [6, 5, 4, 3, 2, 1]],
    ["540° (a half turn)", placement({ rotationDeg: 540 }), [6, 5, 4, 3, 2, 1]],
    ["mirrored with a half turn", placement({ rotationDeg: -180, mirrored: true }), [4, 5, 6, 1, 2, 3]],
    ["360°", placement({ rotationDeg: 360 }), [1, 2, 3, 4, 5, 6]],
  ])("%s", (_name, p, want) => {
    expect(Array.from(rasterSourceFrom(artwork(), p, grid, null).gray)).toEqual(want);
  });

  it.each([
    [placement({ rotationDeg: 90 }), "Placement rotation 90° (90° once wrapped) is NOT APPLIED"],
    [placement({ rotationDeg: NaN }), "Placement rotation is NaN, which is not an angle."],
    [placement({ widthMm: 0 }), "Placement width is 0 mm."],
    [placement({ yMm: Infinity }), "Placement Y is Infinity, which is not a finite millimetre value."],
  ])("refuses a bad placement (%#)", (p, text) => {
    expect(() => rasterSourceFrom(artwork(), p, grid, null)).toThrow(text);
  });

  it("refuses a buffer that does not match its size or its declared rate", () => {
    expect(() => rasterSourceFrom(artwork(), placement(), { ...grid, widthPx: 4 }, null)).toThrow(
      "Grey buffer has 6 samples but 4×2 px needs 8.",
    );
    const p = placement({ widthMm: 25.4, heightMm: 25.4 });
    expect(() => rasterSourceFrom(artwork(), p, grid, 3)).not.toThrow();
    expect(() => rasterSourceFrom(artwork(), p, grid, 10)).toThrow(
      'Artwork "owl.jpg" was declared as sampled at 10 dpi, which over 25.4×25.4 mm would be 10×10 px — but the buffer is 3×2 px, i.e. 3.0×2.0 dpi.',
    );
  });
});

describe("scan geometry and runs", () => {
  it("centres the lines in the stack extent", () => {
    const geo = scanGeometry(source(1, 1, [0], { widthMm: 4, heightMm: 10 }), 3, 0);
    expect([0, 1, 2].map(geo.lineAt)).toEqual([2, 5, 8]);
    expect(geo.lineCount).toBe(3);
    for (const [extent, pitch, count] of [
      [25.4, 0.1, 254],
      [1.2, 0.1, 12],
      [0.7, 0.1, 7],
      [10, 0.3, 33],
    ])
      expect(scanGeometry(source(1, 1, [0], { widthMm: 4, heightMm: extent! }), pitch!, 0).lineCount).toBe(
        count,
      );
    expect(() => scanGeometry(source(1, 1, [0], { widthMm: 4, heightMm: 10000 }), 0.0625, 0)).toThrow(
      "A 0.0625 mm pitch across 10000 mm needs 160000 scan lines, more than the 100000",
    );
  });

  it("reads the top row at the highest Y, and columns bottom-up at 90°", () => {
    // 2×2: top row black|white, bottom row white|black.
    const src = source(2, 2, [0, 255, 255, 0]);
    const burns = (runs: ReturnType<typeof rasterRuns>) =>
      runs.filter((r) => r.kind === "BURN").map((r) => [r.startMm, r.endMm]);
    expect(burns(rasterRuns(src, settings({ bidirectional: false })))).toEqual([
      [
        { x: 1, y: 0.5 },
        { x: 2, y: 0.5 },
      ],
      [
        { x: 0, y: 1.5 },
        { x: 1, y: 1.5 },
      ],
    ]);
    expect(burns(rasterRuns(src, settings({ scanAngleDeg: 90, bidirectional: false })))).toEqual([
      [
        { x: 0.5, y: 1 },
        { x: 0.5, y: 2 },
      ],
      [
        { x: 1.5, y: 0 },
        { x: 1.5, y: 1 },
      ],
    ]);
  });

  it("alternates direction over engraved lines only, blank lines in between", () => {
    // Four rows of two cells; the second row from the bottom is blank.
    const src = source(2, 4, [0, 0, 0, 0, 255, 255, 0, 0]);
    const runs = rasterRuns(src, settings());
    const burns = runs.filter((r) => r.kind === "BURN");
    expect(burns.map((r) => [r.lineIndex, r.startMm.x, r.endMm.x])).toEqual([
      [0, 0, 2],
      [2, 2, 0],
      [3, 0, 2],
    ]);
    expect(runs.filter((r) => r.kind === "TRAVEL").map((r) => r.lineIndex)).toEqual([2, 3]);
  });

  it("runs up to the burn over the overscan and merges equal cells", () => {
    const runs = rasterRuns(source(4, 1, [0, 0, 255, 128]), settings({ overscanMm: 0.5, powerPercent: 50 }));
    expect(runs.map((r) => [r.kind, r.startMm.x, r.endMm.x, r.sWord])).toEqual([
      ["OVERSCAN", -0.5, 0, 0],
      ["BURN", 0, 2, 500],
      ["TRAVEL", 2, 3, 0],
      ["BURN", 3, 4, 249],
      ["OVERSCAN", 4, 4.5, 0],
    ]);
  });

  it.each([
    [settings({ lineIntervalMm: 0 }), "Invalid line interval (0 mm)"],
    [settings({ overscanMm: -1 }), "Invalid overscan (-1 mm)"],
    [settings({ scanAngleDeg: 45 }), "Unsupported scan angle (45°)"],
  ])("refuses bad settings (%#)", (s, text) => {
    expect(() => rasterRuns(source(1, 1, [0]), s)).toThrow(text);
  });

  it("refuses a sample outside 0..255 from a plain array", () => {
    expect(() => rasterRuns({ ...source(1, 1, [0]), gray: [300] }, settings())).toThrow(
      "Invalid grey sample (300)",
    );
  });
});

describe("rasterToGcode", () => {
  const white = source(2, 2, [255, 255, 255, 255]);
  it("engraves nothing from an all-white picture, and everything when inverted", () => {
    const blank = rasterToGcode(white, settings({ powerPercent: 80 }));
    expect(blank).toContain("; nothing to engrave — the image is empty or contains no ink at this power");
    expect(blank.filter((l) => l.startsWith("G1 "))).toEqual([]);
    const inverted = rasterToGcode(white, settings({ powerPercent: 80, invert: true }));
    expect(inverted.filter((l) => l.startsWith("G1 "))).toEqual([
      "G1 X2.000 F3000 S800",
      "G1 X0.000 F3000 S800",
    ]);
    expect(inverted).toContain(
      "; scan pitch 1 mm at 0°, overscan 0 mm, bidirectional, INVERTED (white burns)",
    );
  });

  it("arms once, steps between lines with the laser off and ends off", () => {
    const out = rasterToGcode(source(2, 2, [0, 255, 255, 0]), settings({ passes: 2, bidirectional: false }));
    const pass = out.slice(out.indexOf("; pass 1 of 2") + 1, out.indexOf("; pass 2 of 2"));
    expect(pass).toEqual([
      "G0 X1.000 Y0.500 ; move to the start of the raster",
      "M4 S0 ; laser armed at zero power; every burn below carries its own S",
      "G1 X2.000 F3000 S1000",
      "M5 ; laser off for a rapid — the beam is never lit during a travel",
      "G0 X0.000 Y1.500 ; step to scan line 1",
      "M4 S0 ; laser armed at zero power; every burn below carries its own S",
      "G1 X1.000 F3000 S1000",
      "M5 ; laser off at the end of the raster",
    ]);
    expect(out).toContain(
      "; 2 scan line(s), 2 burn run(s); burn 2.0 mm, travel 2.2 mm, overscan 0.0 mm — per pass",
    );
  });

  it.each([
    ["CUT", undefined, "M3"],
    ["IMAGE", true, "M3"],
    ["CUT", false, "M4"],
  ] as const)("%s with constant power %s arms with %s", (operation, constantPower, word) => {
    const out = rasterToGcode(source(1, 1, [0]), settings({ operation, constantPower }));
    expect(out.filter((l) => /^M[34] /.test(l))).toEqual([
      `${word} S0 ; laser armed at zero power; every burn below carries its own S`,
    ]);
  });

  it("never fires for OFF", () => {
    const out = rasterToGcode(source(1, 1, [0]), settings({ operation: "OFF" }));
    expect(out.filter((l) => /^M[34]|\bS\d/.test(l))).toEqual([]);
    expect(out).toContain("; operation OFF — the laser NEVER fires here: no M3/M4 and no S word is emitted");
  });
});

describe("raster programs as compiled", () => {
  // 53 × 37 px: a white frame (blank first and last lines, white at both ends of every line), bands
  // of one grey, a white gap inside the rows, noise in the lower half and one row of a single dark
  // cell. The digest pins every byte sent, every line shown and every figure of the job: a faster
  // scan or writer must compile the same program.
  const w = 53;
  const h = 37;
  let seed = 12345;
  const noise = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % 256;
  };
  const cells: number[] = [];
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const frame = x < 2 || x >= w - 3 || y < 2 || y >= h - 2;
      const gap = x >= 20 && x < 24;
      cells.push(
        frame || gap
          ? 255
          : y === 9
            ? x === 30
              ? 0
              : 255
            : y < 18
              ? (Math.floor(x / 4) * 41) % 256
              : noise(),
      );
    }
  const photo: RasterSource = {
    kind: "RASTER",
    widthPx: w,
    heightPx: h,
    gray: Uint8Array.from(cells),
    originMm: { x: 12.5, y: 4.0625 },
    sizeMm: { widthMm: 26.5, heightMm: 18.5 },
  };
  const plain: RasterSource = { ...photo, gray: cells };
  const compiled = (source: RasterSource, over: Partial<RasterSettings>) => {
    const s = settings({ lineIntervalMm: 0.3, powerPercent: 70, ...over });
    const job = compileJob(
      {
        layers: [
          {
            id: "r",
            name: "photo",
            visible: true,
            operation: s.operation,
            settings: { ...s, constantPower: s.constantPower ?? false, airAssist: null },
            source,
            order: 0,
            artworkId: "a",
          },
        ],
        workAreaMm: { widthMm: 400, heightMm: 400 },
        origin: "LOWER_LEFT",
      },
      { rasterToGcode: rasterBody, rapidRateMmMin: 5000 },
    );
    const { sendBytes, ...rest } = job;
    return {
      lines: job.lineCount,
      json: JSON.stringify({ ...rest, sent: new TextDecoder().decode(sendBytes) }),
    };
  };
  const digest = (text: string) => createHash("sha256").update(text).digest("hex").slice(0, 16);
  it.each([
    ["rows both ways", photo, {}, 1172, "48557bb3058c8612"],
    [
      "rows one way with overscan, twice",
      photo,
      { bidirectional: false, overscanMm: 0.8, passes: 2 },
      2550,
      "5b4869a37e3ff341",
    ],
    [
      "columns, inverted, at constant power",
      photo,
      { scanAngleDeg: 90, invert: true, constantPower: true },
      1660,
      "400582611d9a2a0b",
    ],
    [
      "columns both ways with overscan",
      photo,
      { scanAngleDeg: 90, overscanMm: 1.2, lineIntervalMm: 0.4 },
      927,
      "813a923fb2eb794b",
    ],
    ["a plain array, rows with overscan", plain, { overscanMm: 0.5 }, 1282, "5ccf8b6787bc141e"],
    [
      "lines finer than the rows at full power",
      photo,
      { lineIntervalMm: 0.1, powerPercent: 100, sMax: 255 },
      3446,
      "2144970e548ddfed",
    ],
    ["S words of six digits", photo, { sMax: 250_000, bidirectional: false }, 1172, "328ae71909e29998"],
    [
      "coordinates of eleven digits",
      { ...photo, originMm: { x: 1234567.25, y: 4 } },
      {},
      1172,
      "c3106cbffe25d852",
    ],
    [
      "a picture one cell wide, in columns",
      {
        ...photo,
        widthPx: 1,
        gray: Uint8Array.from(cells.filter((_, k) => k % w === 30)),
        sizeMm: { widthMm: 0.5, heightMm: 18.5 },
      },
      { scanAngleDeg: 90, lineIntervalMm: 0.1 },
      71,
      "7f454d7a1e8b03c2",
    ],
    ["no power", photo, { powerPercent: 0 }, 17, "878cdacae1c6b8dc"],
  ] as const)("%s", (_, source, over, lines, want) => {
    const got = compiled(source, over);
    expect([got.lines, digest(got.json)]).toEqual([lines, want]);
  });

  it("compiles a picture alike whatever was compiled before it", () => {
    const first = compiled(photo, { overscanMm: 0.5 });
    const moved = {
      ...photo,
      originMm: { x: 12.4995, y: 4.0625 },
      sizeMm: { widthMm: 26.501, heightMm: 18.5 },
    };
    compiled(moved, { overscanMm: 0.5 });
    compiled(photo, { scanAngleDeg: 90 });
    expect(compiled(photo, { overscanMm: 0.5 })).toEqual(first);
  });

  it("writes a raster body alike when it is written again, or after another was written", () => {
    const sent = (body: ReturnType<typeof rasterBody>) => {
      const out = new ProgramWriter();
      body.write(out);
      return [out.shown, new TextDecoder().decode(out.sendBytes())];
    };
    const rows = settings({ lineIntervalMm: 0.3, powerPercent: 70, overscanMm: 0.5 });
    const first = rasterBody(photo, rows);
    const other = rasterBody(photo, { ...rows, scanAngleDeg: 90 });
    const fresh = sent(rasterBody(photo, rows));
    expect(sent(other)).not.toEqual(fresh);
    expect(sent(first)).toEqual(fresh);
    expect(sent(first)).toEqual(fresh);
  });

  it("traces a picture without firing when its operation is OFF", () => {
    const text = rasterToGcode(photo, settings({ operation: "OFF", lineIntervalMm: 0.3, invert: true }));
    expect([text.length, digest(text.join("\n"))]).toEqual([1075, "961c6e9b2c788e1d"]);
  });
});
