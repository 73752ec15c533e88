// The laser job compile in its worker, in Debian's headless Chromium against a real quorvex-web:
// a 3000 × 2000 px picture (300 dpi, 254 × 169 mm) engraved as IMAGE at a 0.1 mm pitch, about
// 1,700 scan lines of 200 grey bands, several hundred thousand "G1 … S…" lines. Anchor, measured in
// the same page: a bare loop over the same samples that only computes each cell's S word.
// Figures: the worker's compile time against the anchor (target ≤ 5 ×), the time from a settings
// change to a usable Start, and the longest main-thread task while a compile runs (target ≤ 50 ms).
// Exits 1 when a target is missed.
//   npm run build, rebuild quorvex-web (it embeds dist/), then
//   QUORVEX_WEB_BIN=$PWD/../build/quorvex-web npm run bench:laser
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { deflateSync } from "node:zlib";
import { missingPrerequisite, startServer, stopServer } from "../e2e/harness";
import { ipc, openWorkspace } from "../e2e/jobFixtures";

const width = 3000;
const height = 2000;
const bandPx = 15;
const changes = 4;
const anchorRuns = 3;

/** The grey of a pixel: 200 bands across, their order shifting down the picture. */
const greyAt = (x: number, y: number) => (Math.floor(x / bandPx) * 37 + Math.floor(y / 50) * 11) % 256;

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(data: Buffer): number {
  let c = 0xffffffff;
  for (const b of data) c = crcTable[(c ^ b) & 0xff]! ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type: string, data: Buffer): Buffer {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "ascii");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}
/** An 8-bit grey PNG with its resolution stated (300 dpi = 11811 px per metre). */
function greyPng(): Buffer {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.writeUInt8(8, 8);
  ihdr.writeUInt8(0, 9);
  const phys = Buffer.alloc(9);
  phys.writeUInt32BE(11811, 0);
  phys.writeUInt32BE(11811, 4);
  phys.writeUInt8(1, 8);
  const raw = Buffer.alloc((width + 1) * height);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) raw[y * (width + 1) + 1 + x] = greyAt(x, y);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", ihdr),
    chunk("pHYs", phys),
    chunk("IDAT", deflateSync(raw)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// Page-side text, so the compiler adds no helpers the page lacks.
// One settings change, timed in the page: from the input event to Start usable again, with the
// longest gap between timer ticks and the longest reported task on the main thread meanwhile.
const changeScript = (power: string) => `new Promise((resolve) => {
  const startButton = () => Array.from(document.querySelectorAll("button")).find((b) => b.textContent === "Start");
  const input = Array.from(document.querySelectorAll("label")).find((l) => l.textContent.startsWith("Power")).querySelector("input");
  let longestTaskMs = 0;
  const tasks = new PerformanceObserver((list) => { for (const e of list.getEntries()) longestTaskMs = Math.max(longestTaskMs, e.duration); });
  tasks.observe({ type: "longtask" });
  let longestTickGapMs = 0, lastTick = performance.now(), ticking = true;
  const tick = () => { const now = performance.now(); longestTickGapMs = Math.max(longestTickGapMs, now - lastTick); lastTick = now; if (ticking) setTimeout(tick, 0); };
  setTimeout(tick, 0);
  let sawDisabled = false;
  const t0 = performance.now();
  const observer = new MutationObserver(() => {
    const button = startButton();
    if (button.disabled) sawDisabled = true;
    else if (sawDisabled) {
      const usableMs = performance.now() - t0;
      observer.disconnect();
      ticking = false;
      setTimeout(() => {
        tasks.disconnect();
        const cell = document.querySelector("[data-testid=laser-job-lines]");
        resolve({ usableMs, compileMs: Number(cell.getAttribute("data-compile-ms")), longestTickGapMs, longestTaskMs });
      }, 50);
    }
  });
  observer.observe(document.body, { subtree: true, attributes: true, childList: true });
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, ${JSON.stringify(power)});
  input.dispatchEvent(new Event("input", { bubbles: true }));
})`;

// The anchor: the same samples and scan lines, each cell's S word and nothing else.
const anchorScript = `(() => {
  const width = ${width}, height = ${height};
  const grey = new Uint8Array(width * height);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) grey[y * width + x] = (Math.floor(x / ${bandPx}) * 37 + Math.floor(y / 50) * 11) % 256;
  const heightMm = (height * 25.4) / 300;
  const lines = Math.floor(heightMm / 0.1);
  let best = Infinity, sink = 0;
  for (let r = 0; r < ${anchorRuns}; r++) {
    const t0 = performance.now();
    for (let i = 0; i < lines; i++) {
      const row = Math.min(height - 1, Math.floor(((heightMm - (i + 0.5) * 0.1) / heightMm) * height)) * width;
      for (let c = 0; c < width; c++) sink += Math.floor((((255 - grey[row + c]) / 255) * 50 * 1000) / 100 + 0.5);
    }
    best = Math.min(best, performance.now() - t0);
  }
  return sink >= 0 ? best : -1;
})()`;

const missing = missingPrerequisite();
if (missing) {
  console.log(`skipped: ${missing}`);
  process.exit(0);
}
const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-bench-laser-"));
const closers: (() => Promise<unknown>)[] = [];
let failed = false;
try {
  const sysfs = path.join(scratch, "sys");
  await mkdir(sysfs);
  const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"), {
    QUORVEX_SYSFS_ROOT: sysfs,
  });
  closers.push(() => stopServer(server));
  const file = path.join(scratch, "bands.png");
  await writeFile(file, greyPng());
  const record = await ipc<{ previewPath?: string | null }>(server, "import_artwork", { path: file });
  // The Control tab reads a picture from its preview, which the library keeps at most 2048 px on a
  // side; scaled back up to 3000 × 2000, its smoothed band edges would multiply the runs several
  // times over. The figure asked for is the compile of the 3000 × 2000 picture itself, so its
  // preview is made the full-size picture (as it is for a PNG that needs no smaller preview).
  if (record.previewPath) await writeFile(record.previewPath, greyPng());
  const { page } = await openWorkspace(server, scratch, "laser", (close) => closers.push(close));
  await page.getByRole("tab", { name: "Control" }).click();

  await page.getByRole("button", { name: "Connect", exact: true }).click();
  await page.getByTestId("laser-chip").getByText("Connected to simulator").waitFor();
  await page.getByRole("button", { name: "Query controller" }).click();
  await page.getByTestId("laser-area").getByText("300 × 300 mm").waitFor();
  await page.getByRole("button", { name: "Add to bed: bands.png" }).click();
  const layer = page.getByRole("article", { name: "Layer bands.png" });
  await layer.waitFor();
  await layer.getByLabel("Operation").selectOption("IMAGE");
  await layer.getByLabel(/^Speed/).fill("3000");
  await layer.getByLabel(/^Line interval/).fill("0.1");
  await layer.getByLabel(/^Power/).fill("50");
  const start = page.getByRole("button", { name: "Start", exact: true });
  await start.and(page.locator(":enabled")).waitFor({ timeout: 120_000 });
  const lines = await page.getByTestId("laser-job-lines").textContent();

  // One settings change, timed in the page: from the input event to Start usable again, with the
  // longest gap between timer ticks and the longest reported task on the main thread meanwhile.
  type Run = { usableMs: number; compileMs: number; longestTickGapMs: number; longestTaskMs: number };
  const change = (power: string) => page.evaluate<Run>(changeScript(power));
  const runs: Run[] = [];
  for (let i = 0; i < changes; i++) runs.push(await change(String(51 + i)));
  const anchorMs = await page.evaluate<number>(anchorScript);

  const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
  const compileMs = median(runs.map((r) => r.compileMs));
  const usableMs = median(runs.map((r) => r.usableMs));
  const longestTask = Math.max(...runs.map((r) => r.longestTaskMs));
  const longestGap = Math.max(...runs.map((r) => r.longestTickGapMs));
  const ratio = compileMs / anchorMs;
  console.log(`program: ${lines}`);
  console.log(`anchor (S word of every cell): ${anchorMs.toFixed(0)} ms`);
  console.log(
    `compile in the worker: ${compileMs.toFixed(0)} ms (${ratio.toFixed(1)} × the anchor, target ≤ 5 ×)`,
  );
  console.log(`settings change to a usable Start: ${usableMs.toFixed(0)} ms`);
  console.log(
    `longest main-thread task while compiling: ${longestTask > 0 ? `${longestTask.toFixed(0)} ms` : "none over 50 ms"}; longest gap between timer ticks: ${longestGap.toFixed(0)} ms (target ≤ 50 ms)`,
  );
  if (ratio > 5) failed = true;
  if (Math.max(longestTask, longestGap) > 50) failed = true;
} finally {
  for (const close of closers.reverse()) await close().catch(() => undefined);
  await rm(scratch, { recursive: true, force: true, maxRetries: 5 });
}
process.exit(failed ? 1 : 0);
