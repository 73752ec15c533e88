// Time to first paint of the production queue with 2,000 jobs and of the print history with
// 10,000 entries, in Debian's headless Chromium against a real quorvex-web whose two list reads
// answer that many generated records. Prints one line per measurement (median of the runs).
//   npm run build, rebuild quorvex-web (it embeds dist/), then
//   QUORVEX_WEB_BIN=$PWD/../build/quorvex-web npm run bench:panes
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import type { Page } from "playwright-core";
import {
  ensureFrontEnd,
  launchBrowser,
  missingPrerequisite,
  startAt,
  startServer,
  stopServer,
} from "../e2e/harness";
import { median } from "./median";

const jobCount = 2000;
const historyCount = 10_000;
const runs = 7;

const statuses = ["READY", "COMPLETE", "HELD", "ERROR", "RIP", "CANCELED"];
const job = (i: number) => ({
  id: `job-${String(i).padStart(5, "0")}`,
  name: `Order ${1000 + i} — tee front`,
  artworkId: `art-${i % 40}`,
  platenId: "platen-a4",
  printerProfileId: "zuzur-a3-l1800",
  placement: { xMm: 10, yMm: 10, widthMm: 100 + (i % 50), heightMm: 75, rotationDeg: 0, mirrored: false },
  settings: {
    mode: "DTG",
    quality: "PRODUCTION",
    underbase: { enabled: true, density: 100, chokeMm: 0.2 },
    inkDensity: 100,
  },
  status: statuses[i % statuses.length],
  quantity: 1 + (i % 12),
  completedQuantity: 0,
  queuePosition: i,
  errorMessage: i % statuses.length === 3 ? "Head strike" : null,
  createdAt: "2026-12-01T09:00:00Z",
  updatedAt: "2026-12-01T09:00:00Z",
});
const entry = (i: number) => ({
  id: `h-${i}`,
  job: { ...job(i % jobCount), status: "COMPLETE" },
  completedAt: new Date(Date.UTC(2026, 0, 1) + i * 600_000).toISOString(),
  settingsHash: i % 9 === 0 ? null : `${(i * 2654435761).toString(16).padStart(12, "0")}abcdef`,
  systemPrint: i % 4 === 0 ? { queue: "GT3_USB", spoolerJobId: `GT3_USB-${i}` } : null,
});

// The page-side code goes as text, so that the compiler adds no helpers the page lacks.
const whenDrawn = `(selector, start, resolve) => {
  const check = () => {
    if (document.querySelector(selector))
      // the frame after this one has painted the rows
      requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start)));
    else requestAnimationFrame(check);
  };
  check();
}`;

/** Milliseconds from pressing the tab until `count` rows are listed and a frame has been painted. */
function firstPaint(page: Page, tab: string, rowPrefix: string, count: number): Promise<number> {
  const selector = JSON.stringify(`[data-row-count="${count}"] [data-testid^="${rowPrefix}"]`);
  return page.evaluate(`new Promise((resolve) => {
    const button = Array.from(document.querySelectorAll('[role="tab"]')).find((b) => b.textContent === ${JSON.stringify(tab)});
    const start = performance.now();
    button.click();
    (${whenDrawn})(${selector}, start, resolve);
  })`) as Promise<number>;
}

/** Milliseconds from a jump to the list's middle until the rows there are drawn and painted. */
function scrollPaint(page: Page, count: number, rowTestId: string): Promise<number> {
  return page.evaluate(`new Promise((resolve) => {
    const table = document.querySelector('[data-row-count="${count}"]');
    // The nearest ancestor that scrolls: one whose content overflows it and that may scroll it (a
    // box whose content merely spills over, overflow visible, ignores scrollTop).
    const scrolls = (el) => el.scrollHeight > el.clientHeight + 1 && /^(auto|scroll)$/.test(getComputedStyle(el).overflowY);
    let box = table.parentElement;
    while (box && !scrolls(box)) box = box.parentElement;
    box = box || document.scrollingElement;
    const start = performance.now();
    box.scrollTop = box.scrollHeight / 2;
    (${whenDrawn})(${JSON.stringify(`[data-testid="${rowTestId}"]`)}, start, resolve);
  })`) as Promise<number>;
}

const missing = missingPrerequisite();
if (missing) {
  console.log(`skipped: ${missing}`);
  process.exit(0);
}
const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-bench-panes-"));
const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"));
await startAt(server); // past the device chooser, as the browser tests start
const context = await launchBrowser(path.join(scratch, "profile"));
try {
  await ensureFrontEnd(context, server);
  const jobs = JSON.stringify(Array.from({ length: jobCount }, (_, i) => job(i)));
  const history = JSON.stringify(Array.from({ length: historyCount }, (_, i) => entry(i)));
  const answer = (body: string) => ({ status: 200, contentType: "application/json", body });
  await context.route(`${server.url}/ipc/list_jobs`, (route) => route.fulfill(answer(jobs)));
  await context.route(`${server.url}/ipc/list_history_entries`, (route) => route.fulfill(answer(history)));

  const page = context.pages()[0] ?? (await context.newPage());
  await page.goto(server.pageUrl);
  await page.locator("#boot-splash").waitFor({ state: "detached", timeout: 60_000 });
  await page.getByRole("button", { name: "Workspaces" }).click();
  const launcher = page.getByRole("dialog", { name: "Choose where you want to work" });
  await launcher.locator('[data-destination="operate"]').click();
  await launcher.waitFor({ state: "detached" });

  const figures: Record<string, number[]> = {};
  const add = (name: string, ms: number) => (figures[name] ??= []).push(ms);
  for (let run = 0; run < runs; run++) {
    add(`queue first paint, ${jobCount} jobs`, await firstPaint(page, "Queue", "queue-row-", jobCount));
    add(
      `queue scroll to the middle, ${jobCount} jobs`,
      await scrollPaint(page, jobCount, `queue-row-${job(jobCount / 2).id}`),
    );
    add(
      `history first paint, ${historyCount} entries`,
      await firstPaint(page, "History", "history-row-", historyCount),
    );
    add(
      `history scroll to the middle, ${historyCount} entries`,
      // newest first: the middle row of the sorted list
      await scrollPaint(page, historyCount, `history-row-h-${historyCount / 2 - 1}`),
    );
    await page.getByRole("tab", { name: "Overview", exact: true }).click();
  }
  const drawn = await page.evaluate(() => document.querySelectorAll("tr").length);
  // The first opening also reads the list and fetches every job's RIP result; later ones show
  // what is in the store.
  for (const [name, xs] of Object.entries(figures))
    console.log(
      `${name}: first ${xs[0]!.toFixed(0)} ms, then median ${median(xs.slice(1)).toFixed(0)} ms (min ${Math.min(...xs.slice(1)).toFixed(0)}, max ${Math.max(...xs.slice(1)).toFixed(0)}, ${xs.length - 1} runs)`,
    );
  console.log(`table rows in the page on the overview afterwards: ${drawn}`);
} finally {
  await context.close();
  await stopServer(server);
  await rm(scratch, { recursive: true, force: true });
}
