import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { anyNumber, check, frozen, propertyTimeout } from "../../testing/fuzz";
import type { LaserLayer } from "./jobCompiler";
import { compileJob } from "./jobCompiler";
import { rasterBody } from "./raster";

// The compiler's input is the layer list: artwork outlines and the settings typed for each layer
// (the planning form keeps passes within 1 to 20; the edges past it are here too).
const coordinate = fc.oneof(
  { arbitrary: fc.double({ min: -50, max: 450, noNaN: true }), weight: 8 },
  { arbitrary: anyNumber, weight: 1 },
);
const polyline = fc.array(fc.record({ x: coordinate, y: coordinate }), { maxLength: 12 });
const setting = (usual: fc.Arbitrary<number>) =>
  fc.oneof(
    { arbitrary: usual, weight: 6 },
    { arbitrary: fc.constantFrom(NaN, Infinity, -1, 0, 1e308), weight: 1 },
  );
const layer: fc.Arbitrary<LaserLayer> = fc.record({
  id: fc.constantFrom("laser-layer-1", "laser-layer-2", "a\nb", ""),
  name: fc.oneof(fc.constantFrom("owl", ""), fc.string({ maxLength: 200 })),
  visible: fc.boolean(),
  operation: fc.constantFrom("ENGRAVE", "CUT", "SCORE", "LINE", "FILL", "OFF"),
  settings: fc.record({
    powerPercent: setting(fc.double({ min: 0, max: 100, noNaN: true })),
    speedMmMin: setting(fc.double({ min: 1, max: 6000, noNaN: true })),
    passes: fc.oneof(fc.integer({ min: 1, max: 20 }), fc.constantFrom(0, -1, 1.5, NaN, Infinity)),
    lineIntervalMm: setting(fc.constantFrom(0.1, 0.5, 1)),
    scanAngleDeg: setting(fc.constantFrom(0, 45, 90)),
    overscanMm: setting(fc.constantFrom(0, 2)),
    constantPower: fc.boolean(),
    airAssist: fc.constantFrom(true, false, null),
    sMax: fc.option(setting(fc.constantFrom(1000, 255)), { nil: undefined }),
  }),
  source: fc.oneof(
    {
      arbitrary: fc
        .array(polyline, { maxLength: 4 })
        .map((polylines) => ({ kind: "VECTOR" as const, polylines })),
      weight: 4,
    },
    {
      arbitrary: fc
        .tuple(fc.integer({ min: 0, max: 6 }), fc.integer({ min: 0, max: 6 }), coordinate, coordinate)
        .map(([w, h, x, y]) => ({
          kind: "RASTER" as const,
          widthPx: w,
          heightPx: h,
          gray: Uint8Array.from({ length: w * h }, (_, i) => (i * 97) % 256),
          originMm: { x, y },
          sizeMm: { widthMm: w, heightMm: h },
        })),
      weight: 1,
    },
  ),
  order: fc.oneof(fc.integer({ min: 0, max: 5 }), fc.constantFrom(NaN, Infinity)),
  artworkId: fc.constant("art"),
}) as fc.Arbitrary<LaserLayer>;

describe("compiling generated laser jobs", () => {
  it(
    "compiles or blocks every layer list in words, never throwing, in lines proportional to the outlines and passes",
    () =>
      check(
        fc.property(
          fc.array(layer, { maxLength: 4 }),
          fc.option(fc.record({ widthMm: setting(fc.constant(400)), heightMm: setting(fc.constant(300)) }), {
            nil: null,
          }),
          (layers, workAreaMm) => {
            const job = compileJob(frozen({ layers, workAreaMm, origin: "LOWER_LEFT" as const }), {
              rasterToGcode: rasterBody,
            });
            for (const text of [...job.blocking, ...job.warnings]) expect(text).toMatch(/\S/);
            // Every point of every pass is a line or two; a raster has a few lines per pixel on each
            // scan row, and no more rows than its sides over the finest line interval here (0.1 mm).
            const work = layers.reduce((n, l) => {
              const passes = Number.isFinite(l.settings.passes)
                ? Math.max(1, Math.floor(l.settings.passes))
                : 1;
              const s = l.source;
              const size =
                s.kind === "VECTOR"
                  ? s.polylines.reduce((k, p) => k + p.length + 1, 0)
                  : ((s.sizeMm.widthMm + s.sizeMm.heightMm + 4) / 0.1 + 2) * (s.widthPx + s.heightPx + 8);
              return n + passes * (size + 4) * 3;
            }, 0);
            expect(job.lineCount).toBeLessThanOrEqual(work + 64);
            if (job.blocking.length === 0) expect(job.moveCount).toBeGreaterThan(0);
          },
        ),
        150,
      ),
    propertyTimeout,
  );
});

describe("layer lists the property runs found", () => {
  // The raster body refused the coordinate while writing itself, outside the compile's guard: the
  // exception came out of compileJob instead of blocking the job.
  it("blocks a raster layer whose overscan is too large to write", () => {
    const job = compileJob(
      {
        layers: [
          {
            id: "l",
            name: "owl",
            visible: true,
            operation: "ENGRAVE",
            settings: {
              powerPercent: 5,
              speedMmMin: 600,
              passes: 1,
              lineIntervalMm: 0.1,
              scanAngleDeg: 0,
              overscanMm: 1e308,
              constantPower: false,
              airAssist: null,
            },
            source: {
              kind: "RASTER",
              widthPx: 1,
              heightPx: 1,
              gray: Uint8Array.from([0]),
              originMm: { x: 0, y: 0 },
              sizeMm: { widthMm: 1, heightMm: 1 },
            },
            order: 0,
            artworkId: "art",
          },
        ],
        workAreaMm: { widthMm: 400, heightMm: 300 },
        origin: "LOWER_LEFT",
      },
      { rasterToGcode: rasterBody },
    );
    expect(job.blocking[0]).toMatch(
      /^Layer "owl" \(id l\) could not be compiled: Refusing to emit a coordinate too large to write in millimetres/,
    );
    expect(job.estimateSeconds).toBeNull();
  });
});
