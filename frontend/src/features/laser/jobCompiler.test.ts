import { describe, expect, it } from "vitest";
import type { MachineSnapshot } from "../../api/records.gen";
import {
  addLayer,
  compileJob,
  defaultFabric,
  frameRefusals,
  garmentLabel,
  garmentWarnings,
  jobRecord,
  measureProgram,
  moveLayer,
  nextLayerId,
  readFabric,
  removeLayer,
  selectLayer,
  setLayerOperation,
  startRefusals,
  updateLayerSettings,
} from "./jobCompiler";
import type { GarmentFabric, LaserLayer, LayerListState, VectorSource } from "./jobCompiler";
import { linesForSending } from "./gcodeWriter";
import { sentLines } from "./programWriter";
import { rasterBody, rasterToGcode } from "./raster";
import type { RasterSource } from "./raster";

const bed = { widthMm: 400, heightMm: 400 };
const vector = (x0: number, x1: number): VectorSource => ({
  kind: "VECTOR",
  polylines: [
    [
      { x: x0, y: 10 },
      { x: x1, y: 10 },
      { x: x1, y: 20 },
    ],
  ],
});
const raster: RasterSource = {
  kind: "RASTER",
  widthPx: 2,
  heightPx: 2,
  gray: Uint8Array.from([0, 255, 255, 0]),
  originMm: { x: 5, y: 5 },
  sizeMm: { widthMm: 10, heightMm: 10 },
};
const layer = (
  over: Partial<LaserLayer> = {},
  settings: Partial<LaserLayer["settings"]> = {},
): LaserLayer => ({
  id: "laser-layer-1",
  name: "owl",
  visible: true,
  operation: "ENGRAVE",
  settings: {
    powerPercent: 40,
    speedMmMin: 600,
    passes: 1,
    lineIntervalMm: 1,
    scanAngleDeg: 0,
    overscanMm: 0,
    constantPower: false,
    airAssist: null,
    ...settings,
  },
  source: vector(10, 50),
  order: 0,
  artworkId: "a1",
  ...over,
});
const compile = (layers: LaserLayer[], area: typeof bed | null = bed) =>
  compileJob({ layers, workAreaMm: area, origin: "LOWER_LEFT" }, { rasterToGcode });

describe("layer list", () => {
  const empty: LayerListState = { layers: [], selectedLayerId: null };
  const two = addLayer(addLayer(empty, "a1", " owl.jpg ", raster), "a2", "  ", raster);

  it("adds layers that cannot fire, named from the file, the artwork or the id", () => {
    expect(two.layers.map((l) => [l.id, l.name, l.order, l.operation, l.settings.powerPercent])).toEqual([
      ["laser-layer-1", "owl.jpg", 0, "OFF", 0],
      ["laser-layer-2", "a2", 1, "OFF", 0],
    ]);
    expect(two.selectedLayerId).toBe("laser-layer-2");
    expect(empty.layers).toEqual([]);
  });

  it.each([
    [["laser-layer-7", "other"], () => 0, "laser-layer-8"],
    [["laser-layer-x", "laser-layer-1"], () => 0, "laser-layer-2"],
  ])("makes a fresh id after %j", (ids, draw, want) => {
    expect(
      nextLayerId(
        ids.map((id) => ({ id })),
        draw,
      ),
    ).toBe(want);
  });

  it("takes only finite numbers and positive sMax, and follows the operation's power mode", () => {
    let s = updateLayerSettings(two, "laser-layer-1", { powerPercent: NaN, speedMmMin: 900, sMax: -1 });
    expect(s.layers[0]!.settings).toMatchObject({ powerPercent: 0, speedMmMin: 900 });
    expect(s.layers[0]!.settings.sMax).toBeUndefined();
    const modes = (["CUT", "ENGRAVE", "SCORE", "OFF"] as const).map((op) => {
      s = setLayerOperation(s, "laser-layer-1", op);
      return s.layers[0]!.settings.constantPower;
    });
    expect(modes).toEqual([true, false, true, false]);
  });

  it("moves, removes and renumbers, keeping the selection only while its layer exists", () => {
    const moved = moveLayer(two, "laser-layer-2", "UP");
    expect(moved.layers.map((l) => [l.id, l.order])).toEqual([
      ["laser-layer-2", 0],
      ["laser-layer-1", 1],
    ]);
    expect(moveLayer(moved, "laser-layer-2", "UP")).toBe(moved);
    const removed = removeLayer(moved, "laser-layer-2");
    expect(removed.layers.map((l) => [l.id, l.order])).toEqual([["laser-layer-1", 0]]);
    expect(removed.selectedLayerId).toBeNull();
    expect(selectLayer(two, "nope").selectedLayerId).toBeNull();
  });
});

describe("compileJob", () => {
  it("splices layers between one header and one footer and measures them", () => {
    const job = compile([
      layer(),
      layer({ id: "laser-layer-2", order: 1, source: raster, operation: "IMAGE" }),
    ]);
    expect(job.blocking).toEqual([]);
    expect(job.gcode.filter((l) => l.startsWith("G21"))).toHaveLength(1);
    expect(job.gcode.filter((l) => l.startsWith("; end of program"))).toHaveLength(1);
    expect(job.gcode).toContain(
      '; ---- layer laser-layer-1 "owl" — ENGRAVE, 40% power, 600 mm/min, 1 pass(es)',
    );
    expect(job.boundsMm).toEqual({ minX: 5, minY: 5.5, maxX: 50, maxY: 20 });
    expect(job.perLayer.map((p) => p.boundsMm)).toEqual([
      { minX: 10, minY: 10, maxX: 50, maxY: 20 },
      { minX: 5, minY: 5.5, maxX: 15, maxY: 14.5 },
    ]);
    expect(job.perLayer.reduce((n, p) => n + p.lines, 0) + 8 + 3).toBe(job.lineCount);
    expect(job.burnMm).toBeCloseTo(40 + 10 + 10 * 5, 6);
    expect(job.estimateSeconds).toBeGreaterThan((60 / 600) * 50);
    expect(job.warnings.filter((w) => w.startsWith("The machine's rapid rate is unknown"))).toHaveLength(1);
  });

  it.each<[string, LaserLayer[], typeof bed | null, string[], string[]]>([
    [
      "hidden and OFF layers only",
      [layer({ visible: false }), layer({ id: "b", operation: "OFF" })],
      bed,
      ["The program is empty — no visible layer produced any motion"],
      [
        'Layer "owl" (id laser-layer-1) was skipped: it is hidden.',
        'Layer "owl" (id b) was skipped: its operation is OFF.',
      ],
    ],
    [
      "X 401 on a 400 mm bed",
      [layer({ source: vector(10, 401) })],
      bed,
      [
        "Job geometry leaves the work area across the right edge by 1.000 mm: it reaches X 401.000 mm against a limit of 400.000 mm.",
      ],
      [],
    ],
    [
      "an unknown bed",
      [layer()],
      null,
      ["The machine's work area is unknown, so bounds cannot be verified."],
      [],
    ],
    [
      "an unusable bed",
      [layer()],
      { widthMm: -1, heightMm: 400 },
      [
        "The work area (-1×400 mm) is not usable, so bounds cannot be verified: Invalid work area (-1×400 mm)",
      ],
      [],
    ],
    [
      "bad speed, passes, power and sMax",
      [layer({}, { speedMmMin: 0, passes: 0, powerPercent: 101, sMax: 0 })],
      bed,
      [
        "has a non-positive or non-finite speed (0 mm/min)",
        "is set to 0 passes; a job must run at least 1 whole pass.",
        "has power 101%, outside the valid 0–100% range.",
        "has an invalid laser maximum (sMax 0).",
      ],
      [],
    ],
    [
      "0% ENGRAVE, fractional passes, a fast CUT",
      [
        layer({}, { powerPercent: 0, passes: 2.5 }),
        layer({ id: "c", operation: "CUT", order: 1 }, { speedMmMin: 2500 }),
      ],
      bed,
      [],
      [
        "runs at 0% power — the head will trace the whole path and mark nothing.",
        "is set to 2.5 passes; only whole passes can run, so it will run 2.",
        "is a CUT at 2500 mm/min, far above the 2000 mm/min sanity threshold",
      ],
    ],
    [
      "a raster layer without a line interval",
      [layer({ source: raster, operation: "ENGRAVE" }, { lineIntervalMm: 0 })],
      bed,
      ['Layer "owl" (id laser-layer-1) could not be compiled: Invalid line interval (0 mm)'],
      [],
    ],
    [
      "two layers sharing an id",
      [layer(), layer({ order: 1 })],
      bed,
      [],
      ['Two layers share the id "laser-layer-1"; per-layer results and run progress cannot be told apart.'],
    ],
    [
      "a layer with no drawable geometry",
      [layer({ source: { kind: "VECTOR", polylines: [[{ x: 1, y: 1 }]] } }), layer({ id: "d", order: 1 })],
      bed,
      [],
      ['Layer "owl" (id laser-layer-1) produced no motion'],
    ],
  ])("%s", (_name, layers, area, blocking, warnings) => {
    const job = compile(layers, area);
    for (const text of blocking) expect(job.blocking.some((b) => b.includes(text))).toBe(true);
    if (blocking.length === 0) expect(job.blocking).toEqual([]);
    for (const text of warnings) expect(job.warnings.some((w) => w.includes(text))).toBe(true);
  });

  it.each([
    [undefined, 4 * 0.002 + 50 / 10, 1],
    [6000, 4 * 0.002 + 50 / 10 + Math.hypot(50, 20) / 100, 0],
  ])("estimates with rapid rate %s", (rapidRateMmMin, seconds, warned) => {
    const job = compileJob({ layers: [layer()], workAreaMm: bed, origin: "LOWER_LEFT" }, { rapidRateMmMin });
    expect(job.estimateSeconds).toBeCloseTo(seconds, 9);
    expect(job.warnings.filter((w) => w.startsWith("The machine's rapid rate is unknown"))).toHaveLength(
      warned,
    );
  });

  it("a 0% ENGRAVE layer still moves and is estimated", () => {
    const job = compile([layer({}, { powerPercent: 0 })]);
    expect(job.blocking).toEqual([]);
    expect(job.burnMm).toBeCloseTo(50, 6);
    expect(job.estimateSeconds).not.toBeNull();
  });

  it("refuses a raster layer without a raster compiler", () => {
    const job = compileJob({ layers: [layer({ source: raster })], workAreaMm: bed, origin: "LOWER_LEFT" });
    expect(job.blocking[0]).toContain("it is a raster layer but no raster compiler was supplied");
  });

  it.each([
    [() => ["G21", "X1 Y1"], "Program line 2 commands motion with no G0/G1 in effect"],
    [() => ["G20"], "Program line 1 switches to inches (G20)."],
    [() => ["X5"], "Program line 1 commands motion with no G0/G1 in effect"],
    [() => ["G0 X0 Y0", "G1 X5"], "Program line 2 is a cutting move with no usable feed rate in effect (F—)"],
    [() => ["G0 X0 Y0", "G2 X5 Y5 I1"], "Program line 2 uses an arc move (G2)."],
  ])("measurement finds the problem (%#)", (program, text) => {
    const { problems } = measureProgram(program());
    expect(problems).toHaveLength(1);
    expect(problems[0]).toContain(text);
  });

  it("measures relative moves from the last position and skips comments", () => {
    const { moves } = measureProgram(["G0 X1 Y1 ; start", "G91", "G1 X3 Y4 F100 (diagonal)", "G1 X-3"]);
    expect(moves.map((m) => [m.kind, m.to, m.lengthMm])).toEqual([
      ["RAPID", { x: 1, y: 1 }, null],
      ["FEED", { x: 4, y: 5 }, 5],
      ["FEED", { x: 1, y: 5 }, 3],
    ]);
  });

  it("reads spaced, signed and leading-point words and ignores comments", () => {
    const { moves, problems } = measureProgram([
      "g0 X 5 (X7) Y-.5 ; X9",
      "G1 X6. F100",
      "G1 X(no number) Y2",
    ]);
    expect(problems).toEqual([]);
    expect(moves.map((m) => m.to)).toEqual([
      { x: 5, y: -0.5 },
      { x: 6, y: -0.5 },
      { x: 6, y: 2 },
    ]);
  });

  it("sends a compiled raster job as one ASCII line per program line", () => {
    const job = compile([layer({ source: raster, operation: "IMAGE" })]);
    const sent = linesForSending(job.gcode);
    expect(sent).toHaveLength(job.gcode.length);
    expect(sent.every((l) => /^[\x20-\x7e]*$/.test(l))).toBe(true);
  });
});

describe("start and frame refusals", () => {
  const ready: Pick<MachineSnapshot, "connState" | "status" | "job" | "lastError"> = {
    connState: "CONNECTED",
    status: { state: "IDLE", raw: "<Idle>" },
  };
  const cut = [layer({ operation: "CUT" })];
  const refuse = (over: Partial<Parameters<typeof startRefusals>[0]>) =>
    startRefusals({
      snapshot: ready,
      compiled: compile(cut),
      onGarment: false,
      fabric: defaultFabric,
      layers: cut,
      ...over,
    });
  const fabric = (f: Partial<GarmentFabric>): GarmentFabric => ({ ...defaultFabric, ...f });

  it.each<[string, Partial<Parameters<typeof startRefusals>[0]>, string[]]>([
    ["a ready bed job", {}, []],
    [
      "not connected",
      { snapshot: { connState: "DISCONNECTED" } },
      ["Not connected — connect the machine before starting a job."],
    ],
    [
      "in hold",
      { snapshot: { ...ready, status: { state: "HOLD", raw: "" } } },
      ["Controller is in feed hold"],
    ],
    [
      "busy",
      { snapshot: { ...ready, status: { state: "RUN", raw: "" } } },
      ["Controller is busy (RUN) — wait until it reports IDLE."],
    ],
    [
      "a paused job",
      { snapshot: { ...ready, job: { state: "PAUSED", ackedLines: 1, sentLines: 2, totalLines: 3 } } },
      ["A job is paused — resume it or abort it before starting another."],
    ],
    ["nothing compiled", { compiled: null }, ["Nothing has been compiled yet"]],
    [
      "COTTON with a CUT layer",
      { onGarment: true, fabric: fabric({ fibre: "COTTON" }) },
      ["A CUT layer is set, and this job is on a garment."],
    ],
    [
      "fabric not stated",
      { onGarment: true, fabric: fabric({ hasAppliedPrint: true }), layers: [] },
      ["The area under the beam has a heat-pressed", "The garment's fabric has not been stated"],
    ],
    [
      "polyester",
      { onGarment: true, fabric: fabric({ fibre: "POLYESTER" }), layers: [] },
      ["Polyester is thermoplastic"],
    ],
    [
      "vinyl",
      { onGarment: true, fabric: fabric({ fibre: "PVC_OR_VINYL" }), layers: [] },
      ["PVC and vinyl release hydrogen chloride"],
    ],
    [
      "a blend of unknown content",
      { onGarment: true, fabric: fabric({ fibre: "BLEND" }), layers: [] },
      ["The blend's synthetic content has not been stated."],
    ],
    [
      "a blend over 100%",
      { onGarment: true, fabric: fabric({ fibre: "BLEND", syntheticPercent: 120 }), layers: [] },
      ["Synthetic content must be between 0% and 100%."],
    ],
  ])("%s", (_name, over, texts) => {
    const got = refuse(over);
    expect(got).toHaveLength(texts.length);
    texts.forEach((t, i) => expect(got[i]).toContain(t));
  });

  it("frame adds the no-bounds reason once to the start reasons", () => {
    const empty = compile([layer({ visible: false })]);
    const got = frameRefusals({
      snapshot: ready,
      compiled: empty,
      onGarment: false,
      fabric: defaultFabric,
      layers: [],
    });
    expect(got.at(-1)).toBe("The compiled job has no bounds, so there is nothing to frame.");
    expect(new Set(got).size).toBe(got.length);
  });

  it.each([
    [
      fabric({ fibre: "COTTON" }),
      ["There is nothing under a garment but the other side of it."],
      "Cotton garment",
    ],
    [
      fabric({ fibre: "BLEND", syntheticPercent: 35.25 }),
      ["This garment is 35.3% synthetic."],
      "Blend garment (35.3% synthetic)",
    ],
    [fabric({ fibre: "NYLON" }), [], "Nylon garment"],
    [fabric({}), [], null],
  ])("garment warnings and label for %j", (f, warnings, label) => {
    const got = garmentWarnings(f);
    expect(got).toHaveLength(warnings.length);
    warnings.forEach((w, i) => expect(got[i]).toContain(w));
    expect(garmentLabel(true, f)).toBe(label);
    expect(garmentLabel(false, f)).toBeNull();
  });

  it("records what was stated and reads back only a valid fabric", () => {
    const record = jobRecord(cut, true, fabric({ fibre: "LINEN" }));
    expect(readFabric(record.garmentFabricJson)).toEqual(fabric({ fibre: "LINEN" }));
    expect(JSON.parse(record.layersJson)).toEqual([
      { name: "owl", visible: true, operation: "CUT", settings: cut[0]!.settings },
    ]);
    expect(jobRecord(cut, false, fabric({ fibre: "LINEN" })).garmentFabricJson).toBeNull();
    for (const bad of ["{", '{"fibre":"SILK"}', '{"fibre":"constructor"}', "null"])
      expect(readFabric(bad)).toEqual(defaultFabric);
  });
});

describe("a raster written straight into the job", () => {
  // 12 × 5 px: grey steps, a white gap inside each row, one white row, a dark last column.
  const gray = Uint8Array.from({ length: 60 }, (_, i) =>
    i >= 24 && i < 36 ? 255 : i % 12 === 5 || i % 12 === 6 ? 255 : i % 12 === 11 ? 0 : (i * 37) % 250,
  );
  const picture: RasterSource = {
    kind: "RASTER",
    widthPx: 12,
    heightPx: 5,
    gray,
    originMm: { x: 3.0005, y: 7.25 },
    sizeMm: { widthMm: 12.7, heightMm: 5.3 },
  };
  // Cells a quarter of a thousandth wide: neighbouring edges print alike.
  const fine: RasterSource = {
    ...picture,
    originMm: { x: 1, y: 1 },
    sizeMm: { widthMm: 0.003, heightMm: 2 },
  };
  it.each([
    ["rows", picture, {}],
    ["rows one way, with overscan, twice", picture, { bidirectional: false, overscanMm: 0.75, passes: 2 }],
    [
      "columns, inverted, at constant power",
      picture,
      { scanAngleDeg: 90, invert: true, constantPower: true },
    ],
    ["columns with overscan", picture, { scanAngleDeg: 90, overscanMm: 1.5, lineIntervalMm: 0.35 }],
    ["cells narrower than the printed digits", fine, { lineIntervalMm: 0.5 }],
    ["no power", picture, { powerPercent: 0 }],
  ] as const)("compiles as its text: %s", (_, source, settings) => {
    const layers = [
      layer({ id: "v", source: vector(1, 60), order: 1 }),
      layer({ id: "r", source, operation: "IMAGE" }, { lineIntervalMm: 0.5, powerPercent: 70, ...settings }),
    ];
    const input = { layers, workAreaMm: bed, origin: "LOWER_LEFT" } as const;
    const written = compileJob(input, { rasterToGcode: rasterBody, rapidRateMmMin: 3000 });
    const text = compileJob(input, { rasterToGcode, rapidRateMmMin: 3000 });
    expect(written).toEqual(text);
    expect(sentLines(written.sendBytes)).toEqual(linesForSending(written.gcode));
    expect(written.perLayer).toHaveLength(2);
    // No motion line goes where the head already is, as printed.
    const at = { X: "", Y: "" };
    for (const line of sentLines(written.sendBytes).filter((l) => /^G[01] /.test(l))) {
      const words = Object.fromEntries(line.split(" ").map((w) => [w[0], w.slice(1)]));
      const moves =
        (words.X !== undefined && words.X !== at.X) || (words.Y !== undefined && words.Y !== at.Y);
      expect(moves, line).toBe(true);
      at.X = words.X ?? at.X;
      at.Y = words.Y ?? at.Y;
    }
  });
});
