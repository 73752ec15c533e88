// The separation lab's full-size pass in Debian's headless Chromium: a 6000 × 4000 picture (a red disc with a soft edge on a black box) through the
// knockout, levels, gamma, HSL and halftone, in a worker as the lab runs it. Anchor, measured in the
// same worker in the same run: a loop that copies the same pixels unchanged. Figures: the pass
// against the anchor (target ≤ 15 ×), and the longest wait for a click on the page while the pass
// runs (target ≤ 100 ms). Exits 1 when a target is missed.
//   npm run bench:separation
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { transformWithEsbuild } from "vite";
import { existsSync } from "node:fs";
import { chromiumPath, launchBrowser } from "../e2e/harness";

if (!existsSync(chromiumPath)) {
  console.log(`skipped: ${chromiumPath} is missing: install Debian's chromium package`);
  process.exit(0);
}

// The lab's own pixel code (a file that imports nothing), made a script for the worker, with the
// measuring loop around it.
const file = path.join(import.meta.dirname, "..", "src", "features", "dtf", "separation.ts");
const lab = await transformWithEsbuild(await readFile(file, "utf8"), file, {
  format: "iife",
  globalName: "Sep",
});
const workerSource = `${lab.code}
self.onmessage = () => {
  const width = 6000, height = 4000, r = 1400;
  const src = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      const t = Math.min(1, Math.max(0, (r - Math.hypot(x - width / 2, y - height / 2)) / 12));
      const i = (y * width + x) * 4;
      src[i] = 220 * t; src[i + 1] = 30 * t; src[i + 2] = 40 * t; src[i + 3] = 255;
    }
  const out = new Uint8ClampedArray(src.length);
  let copyMs = Infinity, passMs = Infinity;
  for (let run = 0; run < 2; run++) {
    let t0 = performance.now();
    for (let i = 0; i < src.length; i += 4) { out[i] = src[i]; out[i + 1] = src[i + 1]; out[i + 2] = src[i + 2]; out[i + 3] = src[i + 3]; }
    copyMs = Math.min(copyMs, performance.now() - t0);
    const settings = { ...Sep.defaultSeparation, blackPoint: 10, whitePoint: 245, gamma: 1.2, hue: 10, saturation: 110, lightness: 5, halftone: true };
    t0 = performance.now();
    Sep.separate(src, out, width, settings, 300);
    passMs = Math.min(passMs, performance.now() - t0);
  }
  self.postMessage({ copyMs, passMs, transparentCorner: out[3] === 0 });
};`;

const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-bench-separation-"));
const closers: (() => Promise<unknown>)[] = [];
let failed = false;
try {
  const context = await launchBrowser(path.join(scratch, "profile"));
  closers.push(() => context.close());
  // A plain page of its own origin, so the measuring worker may start from a blob.
  await context.route("http://bench.invalid/**", (route) =>
    route.fulfill({ status: 200, contentType: "text/html", body: "<!doctype html><title>bench</title>" }),
  );
  const page = context.pages()[0] ?? (await context.newPage());
  await page.goto("http://bench.invalid/");
  await page.evaluate(() => {
    const button = document.createElement("button");
    button.id = "probe";
    button.textContent = "probe";
    document.body.prepend(button);
    const w = window as unknown as { longestClickMs: number; clicks: number };
    w.longestClickMs = 0;
    w.clicks = 0;
    button.addEventListener("click", (e) => {
      w.clicks++;
      w.longestClickMs = Math.max(w.longestClickMs, performance.now() - e.timeStamp);
    });
  });
  const result = page.evaluate((source) => {
    const worker = new Worker(URL.createObjectURL(new Blob([source], { type: "text/javascript" })));
    return new Promise<{ copyMs: number; passMs: number; transparentCorner: boolean }>((resolve, reject) => {
      worker.onmessage = (e) => {
        worker.terminate();
        resolve(e.data);
      };
      worker.onerror = (e) => {
        worker.terminate();
        reject(new Error(e.message || "the worker failed"));
      };
      worker.postMessage(null);
    });
  }, workerSource);
  let running = true;
  const stop = () => (running = false);
  result.then(stop, stop);
  while (running) await page.click("#probe", { timeout: 5_000 }).catch(() => undefined);
  const figures = await result;
  const clicks = await page.evaluate(() => {
    const w = window as unknown as { longestClickMs: number; clicks: number };
    return { longestClickMs: w.longestClickMs, clicks: w.clicks };
  });
  const ratio = figures.passMs / figures.copyMs;
  console.log(
    `separation pass 6000 × 4000: ${figures.passMs.toFixed(0)} ms; copy loop ${figures.copyMs.toFixed(0)} ms; ${ratio.toFixed(1)} × (target ≤ 15 ×)`,
  );
  console.log(
    `clicks answered while it ran: ${clicks.clicks}, longest wait ${clicks.longestClickMs.toFixed(1)} ms (target ≤ 100 ms)`,
  );
  if (!figures.transparentCorner) throw new Error("the pass did not knock the black corner out");
  if (ratio > 15 || clicks.longestClickMs > 100 || clicks.clicks === 0) failed = true;
} finally {
  for (const close of closers.reverse()) await close();
  await rm(scratch, { recursive: true, force: true, maxRetries: 5 });
}
console.log(failed ? "FAIL: a target was missed" : "PASS: every target met");
process.exit(failed ? 1 : 0);
