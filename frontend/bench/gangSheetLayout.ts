// The gang sheet builder's re-layout, in Debian's headless Chromium against a real quorvex-web:
// 40 designs of the library at 50 copies each (2,000 copies, the largest layout laid out
// automatically) on the film form. Figures: from a change of one design's copies to the previews
// painted with every copy, less the 150 ms the builder waits after the last change; and, measured
// in the same run, the builder's first paint with an empty layout. Target: the change at most
// 2 × the first paint. Exits 1 when the target is missed.
//   npm run build, rebuild quorvex-web (it embeds dist/), then
//   QUORVEX_WEB_BIN=$PWD/../build/quorvex-web npm run bench:gangsheet
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { gradientPng, missingPrerequisite, startServer, stopServer } from "../e2e/harness";
import { ipc, openWorkspace } from "../e2e/jobFixtures";

const designs = 40;
const copiesEach = 50;
const relayoutDelayMs = 150;
const changes = 4;

// Page-side text, so the compiler adds no helpers the page lacks. Each resolves with the time from
// its action to the second animation frame after the awaited state (the frame that shows it).
const firstPaintScript = `new Promise((resolve) => {
  const button = Array.from(document.querySelectorAll("button")).find((b) => b.textContent === "Build Gang Sheet");
  const t0 = performance.now();
  const shown = () => document.querySelector('[role="dialog"] section[aria-label="Sheets"]');
  const watcher = new MutationObserver(() => {
    if (!shown()) return;
    watcher.disconnect();
    requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - t0)));
  });
  watcher.observe(document.body, { subtree: true, childList: true });
  button.click();
})`;

const changeScript = (design: string, copies: number, placed: number) => `new Promise((resolve) => {
  const input = document.querySelector('input[aria-label="Copies of ${design}"]');
  const previews = document.querySelector('section[aria-label="Sheets"]');
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
  const t0 = performance.now();
  const watcher = new MutationObserver(() => {
    if (previews.querySelectorAll("g[data-copy]").length !== ${placed}) return;
    watcher.disconnect();
    requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - t0)));
  });
  watcher.observe(previews, { subtree: true, childList: true });
  setValue.call(input, "${copies}");
  input.dispatchEvent(new Event("input", { bubbles: true }));
})`;

const missing = missingPrerequisite();
if (missing) {
  console.log(`skipped: ${missing}`);
  process.exit(0);
}
const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-bench-gang-sheet-"));
const closers: (() => Promise<unknown>)[] = [];
let failed = false;
try {
  const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"));
  closers.push(() => stopServer(server));
  // Distinct designs about 10 mm a side at 300 dpi.
  for (let i = 0; i < designs; i++) {
    const file = path.join(scratch, `d${i}.png`);
    await writeFile(file, gradientPng(100 + i, 120 - i, 300));
    await ipc(server, "import_artwork", { path: file });
  }
  const { page } = await openWorkspace(server, scratch, "dtf", (close) => closers.push(close));
  await page.evaluate(`window.__quorvexStore.getState().setActiveProfile("zuzur-a3-l1800")`);
  const firstPaintMs = await page.evaluate<number>(firstPaintScript);
  const builder = page.getByRole("dialog", { name: "Gang Sheet Builder" });
  for (let i = 0; i < designs - 1; i++)
    await builder.getByRole("spinbutton", { name: `Copies of d${i}.png` }).fill(String(copiesEach));
  await page.waitForFunction(
    (n) => document.querySelectorAll('section[aria-label="Sheets"] g[data-copy]').length === n,
    (designs - 1) * copiesEach,
  );

  const last = `d${designs - 1}.png`;
  const runs: number[] = [];
  // The last design between 50 and 49 copies: 2,000 and 1,999 copies in all.
  for (let k = 0; k < changes; k++) {
    const copies = k % 2 === 0 ? copiesEach : copiesEach - 1;
    const placed = (designs - 1) * copiesEach + copies;
    runs.push((await page.evaluate<number>(changeScript(last, copies, placed))) - relayoutDelayMs);
  }
  const median = [...runs].sort((a, b) => a - b)[Math.floor(runs.length / 2)]!;
  const ratio = median / firstPaintMs;
  const sheets = await builder.locator("footer dt:text-is('Sheets') + dd").textContent();
  console.log(`layout: ${designs} designs, ${designs * copiesEach} copies on ${sheets} sheets`);
  console.log(`first paint of the builder, empty layout: ${firstPaintMs.toFixed(0)} ms`);
  console.log(
    `change of copies to the previews painted (less the ${relayoutDelayMs} ms wait): ${median.toFixed(0)} ms (${ratio.toFixed(2)} × the first paint, target ≤ 2 ×)`,
  );
  if (ratio > 2) failed = true;
} finally {
  for (const close of closers.reverse()) await close().catch(() => undefined);
  await rm(scratch, { recursive: true, force: true, maxRetries: 5 });
}
process.exit(failed ? 1 : 0);
