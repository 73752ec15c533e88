// The cut check on a large design, in Debian's headless Chromium: 5,000 path layers with 200,000
// curve segments. The anchor, in the same page and run, is one pass of the path reader over the same
// layers' data with their bounds. Targets: the whole check ≤ 3 × the anchor; after one layer moves,
// the next check ≤ 0.1 × the whole one (the other layers' analyses are kept). Exits 1 when a target
// is missed.
//   npm run bench:preflight
import { existsSync } from "node:fs";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { build } from "vite";
import { chromiumPath, launchBrowser } from "../e2e/harness";

const layers = 5000;
const segmentsPerLayer = 40;
const runs = 5;

/** A closed wobbly outline of cubic segments in a 20 mm source box. */
function outline(seed: number): string {
  const at = (i: number) => {
    const a = (i / segmentsPerLayer) * Math.PI * 2;
    const r = 7 + 2 * Math.sin(a * (2 + (seed % 5)) + seed);
    return { x: 10 + r * Math.cos(a), y: 10 + r * Math.sin(a), tx: -Math.sin(a), ty: Math.cos(a) };
  };
  const n = (v: number) => v.toFixed(3);
  const first = at(0);
  const parts = [`M${n(first.x)} ${n(first.y)}`];
  const h = ((2 * Math.PI) / segmentsPerLayer) * 2.5;
  for (let i = 1; i <= segmentsPerLayer; i++) {
    const p = at(i - 1);
    const q = at(i % segmentsPerLayer);
    parts.push(
      `C${n(p.x + p.tx * h)} ${n(p.y + p.ty * h)} ${n(q.x - q.tx * h)} ${n(q.y - q.ty * h)} ${n(q.x)} ${n(q.y)}`,
    );
  }
  return `${parts.join(" ")} Z`;
}

if (!existsSync(chromiumPath)) {
  console.log(`skipped: ${chromiumPath} is missing: install Debian's chromium package`);
  process.exit(0);
}
const bundle = await build({
  configFile: false,
  logLevel: "silent",
  build: {
    write: false,
    minify: false,
    lib: {
      entry: path.join(import.meta.dirname, "cutPreflightEntry.ts"),
      formats: ["iife"],
      name: "__cutCheck",
    },
  },
});
const code = (Array.isArray(bundle) ? bundle[0]! : (bundle as { output: { code?: string }[] })).output[0]!
  .code!;

const objects = Array.from({ length: layers }, (_, i) => ({
  kind: "path",
  id: `p${i}`,
  name: `Shape ${i}`,
  visible: true,
  locked: false,
  opacity: 1,
  placement: {
    xMm: (i % 70) * 8,
    yMm: Math.floor(i / 70) * 8,
    widthMm: 7,
    heightMm: 7,
    rotationDeg: (i * 13) % 360,
    mirrored: i % 3 === 0,
  },
  pathData: outline(i),
  sourceWidthMm: 20,
  sourceHeightMm: 20,
  fillHex: null,
  fillRule: "nonzero",
  stroke: null,
  operation: "basic-cut",
}));

const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-bench-preflight-"));
const context = await launchBrowser(path.join(scratch, "profile"));
let failed = false;
try {
  const page = context.pages()[0] ?? (await context.newPage());
  await page.addScriptTag({ content: code });
  await page.evaluate((list) => {
    (window as unknown as { __benchObjects: unknown }).__benchObjects = list;
  }, objects);
  // Written as text: the page must not see the helpers the TypeScript loader adds to functions.
  const result = (await page.evaluate(`(() => {
    const api = window.__cutCheck;
    const objects = window.__benchObjects;
    const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    const input = (list) => ({
      project: {
        doc: { objects: list, selectedIds: [], garment: { style: "tee", colorHex: "#ffffff", visible: true } },
        artboard: { widthMm: 600, heightMm: 600 },
        kind: "VINYL_DECAL",
        machineProfileId: null,
        materialId: null,
        mirrorOverride: null,
      },
      profile: null,
      material: null,
      thresholds: api.thresholdsById("standard-vinyl"),
    });
    const anchors = [];
    const fulls = [];
    const moves = [];
    let findings = 0;
    let sink = 0;
    for (let run = 0; run < ${runs}; run++) {
      let t = performance.now();
      for (const o of objects) if (api.pathBounds(api.readPathData(o.pathData).path)) sink++;
      anchors.push(performance.now() - t);
      // Fresh layer objects: nothing of an earlier run is kept.
      const fresh = objects.map((o) => ({ ...o }));
      t = performance.now();
      findings = api.runPreflight(input(fresh)).findings.length;
      fulls.push(performance.now() - t);
      const moved = fresh.slice();
      const one = moved[run];
      moved[run] = { ...one, placement: { ...one.placement, xMm: one.placement.xMm + 1 } };
      t = performance.now();
      api.runPreflight(input(moved));
      moves.push(performance.now() - t);
    }
    return { anchor: median(anchors), full: median(fulls), move: median(moves), findings, sink };
  })()`)) as { anchor: number; full: number; move: number; findings: number };

  const fullOk = result.full <= result.anchor * 3;
  const moveOk = result.move <= result.full * 0.1;
  failed = !fullOk || !moveOk;
  console.log(
    `${layers} path layers, ${layers * segmentsPerLayer} curve segments, ${result.findings} findings`,
  );
  console.log(
    `whole check vs path reading with bounds: ${result.full.toFixed(0)} ms against ${result.anchor.toFixed(0)} ms (${(result.full / result.anchor).toFixed(2)} ×, target ≤ 3 ×) ${fullOk ? "met" : "MISSED"}`,
  );
  console.log(
    `check after moving one layer vs the whole check: ${result.move.toFixed(1)} ms against ${result.full.toFixed(0)} ms (${(result.move / result.full).toFixed(3)} ×, target ≤ 0.1 ×) ${moveOk ? "met" : "MISSED"}`,
  );
} finally {
  await context.close();
  await rm(scratch, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
