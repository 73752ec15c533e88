// The contour trace on a 12 × 24 in artboard of dense art at 150 dpi (1800 × 3600 px) in Debian's
// headless Chromium, against a running-sum box filter of the same alpha along rows then columns in
// the same page. Target ≤ 12 ×. Also prints what encoding the same artboard at 300 dpi
// (3600 × 7200 px) as a PNG takes in the page, the Print Then Cut picture's last step. Exits 1
// when the target is missed.
//   npm run bench:contour
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { build } from "esbuild";
import { launchBrowser } from "../e2e/harness";

const bundle = await build({
  entryPoints: [path.join(import.meta.dirname, "../src/model/contourTrace.ts")],
  bundle: true,
  write: false,
  format: "iife",
  globalName: "contour",
  target: "es2022",
});
const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-contour-bench-"));
const context = await launchBrowser(path.join(scratch, "profile"), []);
try {
  const page = context.pages()[0] ?? (await context.newPage());
  await page.setContent("<!doctype html><title>contour bench</title>");
  await page.addScriptTag({ content: "window.__name = (f) => f;" });
  await page.addScriptTag({ content: bundle.outputFiles[0]!.text });
  const result = await page.evaluate(async () => {
    type Contour = {
      traceContour(
        a: Uint8Array,
        w: number,
        h: number,
        dpi: number,
        o: unknown,
      ): { ok: boolean; result?: { outerCount: number; holeCount: number } };
      defaultContourOptions: unknown;
    };
    const { traceContour, defaultContourOptions } = (window as unknown as { contour: Contour }).contour;
    const w = 1800;
    const h = 3600;
    // Dense art: 600 overlapping discs and rings of many sizes, drawn by a seeded generator.
    const canvas = new OffscreenCanvas(w, h);
    const ctx = canvas.getContext("2d")!;
    let seed = 7;
    const rnd = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
    for (let i = 0; i < 600; i++) {
      ctx.beginPath();
      ctx.arc(rnd() * w, rnd() * h, 5 + rnd() * 80, 0, Math.PI * 2);
      if (i % 3 === 0) {
        ctx.lineWidth = 4 + rnd() * 10;
        ctx.stroke();
      } else ctx.fill();
    }
    const rgba = ctx.getImageData(0, 0, w, h).data;
    const alpha = new Uint8Array(w * h);
    for (let i = 0; i < alpha.length; i++) alpha[i] = rgba[i * 4 + 3]!;
    const median = (v: number[]) => v.sort((a, b) => a - b)[Math.floor(v.length / 2)]!;
    const box = (r: number) => {
      const tmp = new Uint32Array(w * h);
      const out = new Uint32Array(w * h);
      for (let y = 0; y < h; y++) {
        let sum = 0;
        const row = y * w;
        for (let x = 0; x < w + r; x++) {
          if (x < w) sum += alpha[row + x]!;
          if (x - 2 * r - 1 >= 0) sum -= alpha[row + x - 2 * r - 1]!;
          if (x - r >= 0 && x - r < w) tmp[row + x - r] = sum;
        }
      }
      for (let x = 0; x < w; x++) {
        let sum = 0;
        for (let y = 0; y < h + r; y++) {
          if (y < h) sum += tmp[y * w + x]!;
          if (y - 2 * r - 1 >= 0) sum -= tmp[(y - 2 * r - 1) * w + x]!;
          if (y - r >= 0 && y - r < h) out[(y - r) * w + x] = sum;
        }
      }
      return out[(h >> 1) * w + (w >> 1)];
    };
    const anchor: number[] = [];
    const ours: number[] = [];
    let outcome = "";
    for (let run = 0; run < 5; run++) {
      let t0 = performance.now();
      box(12);
      anchor.push(performance.now() - t0);
      t0 = performance.now();
      const r = traceContour(alpha, w, h, 150, defaultContourOptions);
      ours.push(performance.now() - t0);
      outcome = r.ok ? `${r.result!.outerCount} outlines, ${r.result!.holeCount} holes` : "refused";
    }
    // The Print Then Cut picture of the same artboard at 300 dpi, encoded as a PNG.
    const big = new OffscreenCanvas(w * 2, h * 2);
    const bctx = big.getContext("2d")!;
    bctx.drawImage(canvas, 0, 0, w * 2, h * 2);
    const t0 = performance.now();
    const blob = await big.convertToBlob({ type: "image/png" });
    const encode = performance.now() - t0;
    return { anchor: median(anchor), ours: median(ours), outcome, encode, pngBytes: blob.size };
  });
  const ratio = result.ours / result.anchor;
  console.log(`trace:    ${result.outcome}`);
  console.log(`box filter (anchor)  ${result.anchor.toFixed(0)} ms`);
  console.log(
    `traceContour         ${result.ours.toFixed(0)} ms (${ratio.toFixed(2)} ×, target ≤ 12 ×); runs in a worker`,
  );
  console.log(
    `300 dpi PNG encode   ${result.encode.toFixed(0)} ms for 3600 × 7200 px (${(result.pngBytes / 1e6).toFixed(1)} MB)`,
  );
  const missed = ratio > 12;
  console.log(missed ? "contour bench: target missed" : "contour bench: target met");
  process.exitCode = missed ? 1 : 0;
} finally {
  await context.close();
  await rm(scratch, { recursive: true, force: true });
}
