// "Use this design" on a 90 × 90 mm printable area at 720 dpi, in Debian's headless Chromium against
// a real quorvex-web: 300 path layers (brush outlines of 500 points), 20 text layers and 5 photos.
// The flatten's own time (plan, draw, PNG) is measured by the page; the anchor, in the same page,
// fills the same outlines with plain fill() into a canvas of the same size and encodes it.
// Target: ≤ 1.5 × the anchor. Also prints the largest canvas drawn besides the output (a
// semi-transparent path's or a filtered layer's own canvas). Exits 1 when the target is missed.
//   npm run build, rebuild quorvex-web (it embeds dist/), then
//   QUORVEX_WEB_BIN=$PWD/../build/quorvex-web npm run bench:flatten
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import {
  ensureFrontEnd,
  gradientPng,
  launchBrowser,
  missingPrerequisite,
  startServer,
  stopServer,
} from "../e2e/harness";
import { brushOutline } from "./designFixtures";
import { median } from "./median";

const sideMm = 90;
const paths = 300;
const pointsPerOutline = 500;
const texts = 20;
const photos = 5;
const runs = 3;

const outline = (seed: number) => brushOutline(seed, pointsPerOutline);

const base = { visible: true, locked: false, opacity: 1 };
const at = (i: number, n: number, size: number) => ({
  xMm: ((i * 37) % n) * ((sideMm - size) / n),
  yMm: ((i * 53) % n) * ((sideMm - size) / n),
  widthMm: size,
  heightMm: size,
  rotationDeg: (i * 7) % 360,
  mirrored: false,
});

// With QUORVEX_BENCH_STAGES=1 each flatten also prints its time by stage: loading the artworks and
// fonts, the canvases, each kind of layer, the PNG. Every stage then waits for its own drawing, so
// these runs take a little longer than the figures without it.
const stages = process.env.QUORVEX_BENCH_STAGES === "1";

const missing = missingPrerequisite();
if (missing) {
  console.log(`skipped: ${missing}`);
  process.exit(0);
}
const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-bench-flatten-"));
const photoFiles: string[] = [];
for (let i = 0; i < photos; i++) {
  const file = path.join(scratch, `photo-${i}.png`);
  await writeFile(file, gradientPng(600 + i, 600));
  photoFiles.push(file);
}
const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"));
const context = await launchBrowser(path.join(scratch, "profile"));
let failed = false;
try {
  await ensureFrontEnd(context, server);
  const page = context.pages()[0] ?? (await context.newPage());
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(server.pageUrl);
  await page.locator("#boot-splash").waitFor({ state: "detached", timeout: 60_000 });

  const outlines = Array.from({ length: paths }, (_, i) => outline(i));
  const objects: object[] = outlines.map((pathData, i) => ({
    ...base,
    kind: "path",
    id: `p${i}`,
    name: `Brush ${i}`,
    placement: at(i, 17, 20),
    pathData,
    sourceWidthMm: 20,
    sourceHeightMm: 20,
    fillHex: `#${((i * 2654435761) >>> 8).toString(16).padStart(6, "0").slice(0, 6)}`,
    fillRule: "nonzero",
    stroke: null,
    // Every tenth stroke is semi-transparent with a rim, so it is composited on a canvas of its own.
    ...(i % 10 === 0 ? { opacity: 0.6, stroke: { colorHex: "#000000", widthMm: 0.4 } } : {}),
  }));
  const ids = (await page.evaluate(
    `(async () => {
      const client = window.__quorvexClient;
      const platen = await client.invoke("save_platen", { platen: { id: "", name: "Bench", category: "Bench",
        widthMm: ${sideMm}, heightMm: ${sideMm}, marginLeftMm: 0, marginTopMm: 0, marginRightMm: 0, marginBottomMm: 0,
        originXMm: 0, originYMm: 0, notes: "", builtin: false } });
      const ids = [];
      for (const path of ${JSON.stringify(photoFiles)}) ids.push((await client.invoke("import_artwork", { path })).id);
      const s = window.__quorvexStore.getState();
      await s.refreshPlatens();
      await s.refreshArtwork();
      s.setActivePlaten(platen.id);
      return ids;
    })()`,
  )) as string[];
  ids.forEach((artworkId, i) =>
    objects.push({
      ...base,
      kind: "image",
      id: `i${i}`,
      name: `Photo ${i}`,
      placement: at(i, 5, 30),
      artworkId,
    }),
  );
  for (let i = 0; i < texts; i++)
    objects.push({
      ...base,
      kind: "text",
      id: `t${i}`,
      name: `Text ${i}`,
      placement: at(i, 19, 25),
      text: `Quorvex ${i}\nprint shop`,
      style: {
        fontFamily: i % 2 ? "Bebas Neue" : "Helvetica",
        fontSizeMm: 4,
        weight: 400,
        italic: false,
        align: "center",
        colorHex: "#202020",
        lineHeight: 1.2,
        letterSpacingMm: 0.2,
      },
    });
  const doc = { objects, selectedIds: [], garment: { style: "tee", colorHex: "#ffffff", visible: true } };
  await page.evaluate(
    `window.__quorvexStore.getState().setDesignCanvas(${JSON.stringify({ doc, past: [], future: [], gestureBase: null })})`,
  );

  const flattens: number[] = [];
  let extra = 0;
  let size = [0, 0];
  for (let run = 0; run < runs; run++) {
    await page.evaluate(
      `window.__quorvexFlattenTimings = {}; window.__quorvexFlattenStages = ${stages ? "{}" : "undefined"}`,
    );
    await page.keyboard.press("Control+k");
    await page.getByRole("dialog", { name: "Command palette" }).waitFor();
    await page.keyboard.type("Use this design");
    await page.keyboard.press("Enter");
    await page.waitForFunction(
      () =>
        (window as unknown as { __quorvexFlattenTimings: { renderMs?: number } }).__quorvexFlattenTimings
          .renderMs !== undefined,
      undefined,
      {
        timeout: 300_000,
      },
    );
    const t = (await page.evaluate("window.__quorvexFlattenTimings")) as Record<string, number>;
    flattens.push(t.planMs! + t.renderMs!);
    extra = t.largestExtraCanvasPx!;
    size = [t.widthPx!, t.heightPx!];
    console.log(`flatten: plan ${t.planMs!.toFixed(0)} ms, draw and PNG ${t.renderMs!.toFixed(0)} ms`);
    if (stages) {
      const byStage = (await page.evaluate("window.__quorvexFlattenStages")) as Record<string, number>;
      console.log(
        `  stages: ${Object.entries(byStage)
          .map(([name, ms]) => `${name} ${ms.toFixed(0)}`)
          .join(", ")} ms`,
      );
    }
    // The import finishes before the next run starts.
    await page.waitForFunction(
      () =>
        (window as unknown as { __quorvexStore: { getState(): { area: string } } }).__quorvexStore.getState()
          .area === "PRINT",
    );
    await page.evaluate("window.__quorvexStore.getState().setArea('CREATE')");
  }

  const anchor = (await page.evaluate(
    `(async () => {
      const outlines = ${JSON.stringify(outlines)};
      const [w, h] = ${JSON.stringify(size)};
      const times = [];
      for (let run = 0; run < ${runs}; run++) {
        const t = performance.now();
        const canvas = new OffscreenCanvas(w, h);
        const ctx = canvas.getContext("2d");
        const scale = ${(720 / 25.4).toFixed(6)};
        outlines.forEach((d, i) => {
          ctx.setTransform(scale, 0, 0, scale, (i % 17) * scale * 4, (i % 13) * scale * 5);
          ctx.fillStyle = "#336699";
          ctx.fill(new Path2D(d));
        });
        if (${stages}) ctx.getImageData(0, 0, 1, 1);
        const drawn = performance.now();
        const blob = await canvas.convertToBlob({ type: "image/png" });
        if (blob.size === 0) throw new Error("no PNG");
        times.push(performance.now() - t);
        window.__anchorStages = { fills: drawn - t, PNG: performance.now() - drawn, bytes: blob.size };
      }
      return times.sort((a, b) => a - b)[Math.floor(times.length / 2)];
    })()`,
  )) as number;

  if (stages) {
    const a = (await page.evaluate("window.__anchorStages")) as Record<string, number>;
    console.log(
      `anchor, last run: fills ${a.fills!.toFixed(0)}, PNG ${a.PNG!.toFixed(0)} ms (${a.bytes} bytes)`,
    );
  }
  const value = median(flattens);
  const ok = value <= anchor * 1.5;
  failed = !ok;
  console.log(
    `canvas ${size.join(" × ")} px; largest extra canvas ${extra} px (${((100 * extra) / (size[0]! * size[1]!)).toFixed(2)} % of the output)`,
  );
  console.log(
    `flatten (median) vs plain fill and PNG: ${value.toFixed(0)} ms against ${anchor.toFixed(0)} ms (${(value / anchor).toFixed(2)} ×, target ≤ 1.5 ×) ${ok ? "met" : "MISSED"}`,
  );
} finally {
  await context.close();
  await stopServer(server);
  await rm(scratch, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
