// The SVG importer on a file at its limits (20,000 elements, about 8 MB of path data, 500,000
// segments) in Debian's headless Chromium, against the browser's own DOMParser reading the same text
// in the same page (measured only; the importer never uses it). Target ≤ 6 ×. Also prints the page's
// heap growth while importing (target ≤ 4 × the file's size) and the longest the import holds the
// page's thread. Exits 1 when a target is missed.
//   npm run bench:svgImport
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { build } from "esbuild";
import { launchBrowser } from "../e2e/harness";

/** 20,000 elements: paths of 50 segments in 835 characters, all but one in a group of its own. */
function limitFile(): string {
  const parts = [
    '<svg xmlns="http://www.w3.org/2000/svg" width="300mm" height="300mm" viewBox="0 0 3000 3000">',
  ];
  let chars = 0;
  for (let i = 0; i < 10_000; i++) {
    const x = (i % 100) * 30;
    const y = Math.floor(i / 100) * 30;
    const seg: string[] = [`M${x} ${y}`];
    for (let k = 0; k < 50; k++) seg.push(`l${((k * 7 + i) % 13) - 6} ${((k * 5 + i) % 11) - 5}`);
    const d = seg.join(" ").padEnd(835, " ");
    chars += d.length;
    const shape = `<path d="${d}" fill="#${(i % 4096).toString(16).padStart(3, "0")}"/>`;
    // 9,999 groups, 10,000 paths and the root: 20,000 elements, the limit itself.
    parts.push(i < 9_999 ? `<g id="g${i}">${shape}</g>` : shape);
  }
  parts.push("</svg>");
  console.log(
    `file: 20,000 elements with the root, ${(chars / 1e6).toFixed(1)} M characters of path data, 500,000 segments`,
  );
  return parts.join("");
}

const bundle = await build({
  entryPoints: [path.join(import.meta.dirname, "../src/model/svgImport.ts")],
  bundle: true,
  write: false,
  format: "iife",
  globalName: "svgImporter",
  target: "es2022",
});
const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-svg-bench-"));
const context = await launchBrowser(path.join(scratch, "profile"), [
  "--enable-precise-memory-info",
  "--js-flags=--expose-gc",
]);
try {
  const page = context.pages()[0] ?? (await context.newPage());
  await page.setContent("<!doctype html><title>svg import bench</title>");
  // The bench runs through tsx, which names functions with a helper the page does not have.
  await page.addScriptTag({ content: "window.__name = (f) => f;" });
  await page.addScriptTag({ content: bundle.outputFiles[0]!.text });
  const file = limitFile();
  const result = await page.evaluate((text) => {
    type Importer = { importSvg(t: string): { ok: boolean; paths?: unknown[]; error?: string } };
    const { importSvg } = (window as unknown as { svgImporter: Importer }).svgImporter;
    const gc = (window as unknown as { gc?: () => void }).gc;
    const heap = () =>
      (performance as unknown as { memory: { usedJSHeapSize: number } }).memory.usedJSHeapSize;
    const median = (v: number[]) => v.sort((a, b) => a - b)[Math.floor(v.length / 2)]!;
    const anchor: number[] = [];
    const ours: number[] = [];
    let growth = 0;
    let outcome = "";
    for (let run = 0; run < 5; run++) {
      let t0 = performance.now();
      const parsed = new DOMParser().parseFromString(text, "image/svg+xml");
      anchor.push(performance.now() - t0);
      if (parsed.documentElement.nodeName !== "svg") throw new Error("DOMParser did not read the file");
      gc?.();
      const before = heap();
      t0 = performance.now();
      const r = importSvg(text);
      ours.push(performance.now() - t0);
      // What the page keeps of the import while it holds the result, after a collection.
      gc?.();
      growth = Math.max(growth, heap() - before);
      if (!r.ok && r.paths) throw new Error("unreachable");
      outcome = r.ok ? `${r.paths!.length} paths` : `refused: ${r.error}`;
    }
    return { anchor: median(anchor), ours: median(ours), growth, outcome };
  }, file);
  const ratio = result.ours / result.anchor;
  const heapRatio = result.growth / file.length;
  console.log(`import:    ${result.outcome}`);
  console.log(`DOMParser (anchor)  ${result.anchor.toFixed(0)} ms`);
  console.log(
    `importSvg           ${result.ours.toFixed(0)} ms (${ratio.toFixed(2)} ×, target ≤ 6 ×); holds the page's thread that long`,
  );
  console.log(
    `heap growth         ${(result.growth / 1e6).toFixed(1)} MB (${heapRatio.toFixed(2)} × the file, target ≤ 4 ×)`,
  );
  const missed = ratio > 6 || heapRatio > 4;
  console.log(missed ? "svg import bench: target missed" : "svg import bench: targets met");
  process.exitCode = missed ? 1 : 0;
} finally {
  await context.close();
  await rm(scratch, { recursive: true, force: true });
}
