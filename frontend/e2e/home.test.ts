// The home dashboard against a real quorvex-web: what a fresh data folder honestly does not know,
// jobs that are held or failed with their details drawer, and the cards' ways out, at the smallest
// window and a large one.
import { execFileSync } from "node:child_process";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import {
  cleanupInReverse,
  reachable,
  requirePrerequisites,
  severeAccessibilityFindings,
  startServer,
  stopServer,
} from "./harness";
import { missingCupsd, startCupsd } from "./cupsd";
import { ipc, openWorkspace, queueRippedJob } from "./jobFixtures";
import { connectThroughWizard } from "./wizard";

type Job = Record<string, unknown> & { id: string; status: string };

/** Marks a job failed with the error text, straight in the app's SQLite file. */
function failJob(dataHome: string, id: string, error: string): void {
  const db = path.join(dataHome, "com.quorvex.redozuvizera", "quorvex.db");
  execFileSync("python3", [
    "-c",
    "import sqlite3, sys\n" +
      "c = sqlite3.connect(sys.argv[1], timeout=30)\n" +
      "c.execute(\"UPDATE jobs SET status = 'ERROR', error_message = ? WHERE id = ?\", (sys.argv[3], sys.argv[2]))\n" +
      "c.commit()\n",
    db,
    id,
    error,
  ]);
}

async function reloadHome(page: Page): Promise<void> {
  await page.reload();
  await page.locator("#boot-splash").waitFor({ state: "detached", timeout: 60_000 });
  await page
    .getByRole("navigation", { name: "Workspaces" })
    .getByRole("button", { name: "Business" })
    .click();
  await page.getByRole("heading", { name: "Your shop, at a glance" }).waitFor();
}

for (const viewport of [
  { width: 1180, height: 760 },
  { width: 1366, height: 768 },
  { width: 1920, height: 1080 },
]) {
  test(`the home dashboard at ${viewport.width} × ${viewport.height}`, { timeout: 240_000 }, async (t) => {
    requirePrerequisites();
    const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-home-"));
    const defer = cleanupInReverse(t);
    defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
    const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"));
    defer(() => stopServer(server));
    const { page, pageErrors } = await openWorkspace(server, scratch, "overview", defer);
    await page.setViewportSize(viewport);
    const home = page.getByRole("region", { name: "Your shop, at a glance" });
    const card = (title: string) => home.getByRole("region", { name: title, exact: true });

    await t.test("a fresh data folder shows only what is known", async () => {
      await home.getByRole("heading", { name: "Your shop, at a glance" }).waitFor();
      const attention = card("Needs attention");
      for (const text of [
        "The printer has not been asked for its state.",
        "No ICC profile is installed, so every job's colour goes through an uncalibrated fallback.",
        "No maintenance has ever been recorded in this app.",
      ])
        await attention.getByText(text, { exact: true }).waitFor();
      const queue = card("Current job queue");
      await queue.getByText("0 jobs", { exact: true }).waitFor();
      await queue.getByText("No jobs queued.", { exact: false }).waitFor();
      await card("Today’s production").getByText("No jobs recorded today.").waitFor();
      const materials = card("Materials & supplies");
      const ink = materials.getByRole("listitem").filter({ hasText: /^Ink/ });
      await ink.getByText("Not known").waitFor();
      await materials.getByText("None of them has a stock count yet.", { exact: false }).waitFor();
      await materials.getByRole("tab", { name: "Other supplies" }).click();
      assert.deepEqual(
        await materials.getByRole("listitem").locator(".home__supply-label").allTextContents(),
        [
          "DTF film",
          "DTF adhesive powder",
          "DTG pretreatment",
          "Blank garments",
          "3D filament",
          "3D resin",
          "Laser stock",
        ],
      );
      const stacked = await page.evaluate(() => {
        const found = document.querySelectorAll(".home__strip-group");
        const groups = [0, 1].map((i) => found.item(i)?.getBoundingClientRect());
        if (found.length !== 2 || !groups[0] || !groups[1]) return false;
        return groups[1].top >= groups[0].bottom;
      });
      assert.equal(stacked, viewport.width < 1366, "the strip groups stack below 1366 px only");
      assert.equal(await page.evaluate(() => document.scrollingElement!.scrollWidth - innerWidth <= 0), true);
      assert.deepEqual(await severeAccessibilityFindings(page), []);
      // Today's totals carry their caveat as the tooltip, not only where they come from.
      for (const label of ["Jobs sent", "Pieces"]) {
        const tile = home
          .locator(".home__tile")
          .filter({ has: page.locator(".home__tile-label", { hasText: new RegExp(`^${label}$`) }) });
        assert.match(
          (await tile.getAttribute("title")) ?? "",
          /^Counts two kinds of record: runs this app watched/,
        );
      }
    });

    if (viewport.width < 1366)
      await t.test(
        "at 900 px and narrower the cards stand in one column, the tiles two to a row",
        async () => {
          await page.setViewportSize({ width: 880, height: 760 });
          try {
            // Plain boxes out of the page; the layout is judged here (the page runs no helpers of ours).
            const seen = await page.evaluate(() => ({
              columns: Array.from(document.querySelectorAll(".home__column")).map((e) => {
                const b = e.getBoundingClientRect();
                return { left: b.left, top: b.top, bottom: b.bottom };
              }),
              tileTops: Array.from(document.querySelectorAll(".home__strip-group")).map((g) =>
                Array.from(g.querySelectorAll(".home__tile")).map((e) => e.getBoundingClientRect().top),
              ),
              // The dashboard's own width; the app's top bar is sized for the native window's 1180 px minimum.
              overflow: [".home", ".home__strip", ".home__columns"].map((selector) => {
                const e = document.querySelector(selector)!;
                return e.scrollWidth - e.clientWidth;
              }),
            }));
            const mostInARow = (tops: number[]) =>
              Math.max(...tops.map((top) => tops.filter((t) => Math.abs(t - top) < 1).length));
            const layout = {
              columns: seen.columns.length,
              oneColumn: seen.columns.every(
                (c, i) =>
                  i === 0 || (c.left === seen.columns[0]!.left && c.top >= seen.columns[i - 1]!.bottom),
              ),
              tilesPerRow: seen.tileTops.map(mostInARow),
              overflow: seen.overflow,
            };
            assert.deepEqual(layout, {
              columns: 2,
              oneColumn: true,
              tilesPerRow: [2, 2],
              overflow: [0, 0, 0],
            });
            for (const title of ["Machines", "Current job queue", "Materials & supplies", "Needs attention"])
              await card(title).waitFor();
          } finally {
            await page.setViewportSize(viewport);
          }
        },
      );

    await t.test("a held and a failed job need attention; the drawer explains", async () => {
      const ids = [
        await queueRippedJob(server, scratch, "First run"),
        await queueRippedJob(server, scratch, 'Held "tees"'),
        await queueRippedJob(server, scratch, "Long name"),
      ];
      await ipc(server, "queue_action", { id: ids[1], action: "HOLD" });
      const stored = `Head strike on pass 3.\nThe carriage stopped\u0007 at ${"y".repeat(4900)}`;
      // A job the RIP recorded as failed, as the database holds it.
      const jobs = await ipc<Job[]>(server, "list_jobs", {});
      const failed = jobs.find((j) => j.id === ids[2])!;
      await ipc(server, "update_job", { job: { ...failed, name: "x".repeat(300) } });
      failJob(path.join(scratch, "data"), ids[2]!, stored);
      await reloadHome(page);
      const attention = card("Needs attention");
      const failedItem = attention.getByRole("listitem").filter({ hasText: "is recorded as failed." });
      await failedItem.getByText(/^Failed · /).waitFor();
      await failedItem.getByText("Head strike on pass 3.", { exact: true }).waitFor();
      const heldItem = attention.getByRole("listitem").filter({ hasText: 'Job "Held "tees"" is held.' });
      await heldItem.getByText(/position 2/).waitFor();
      const queue = card("Current job queue");
      await queue.getByRole("row").filter({ hasText: 'Held "tees"' }).waitFor();
      // The column headings stand on one line each; the picture column's name is for screen readers.
      const headings = await queue.locator("thead th").evaluateAll((ths) =>
        ths.map((th) => {
          const range = document.createRange();
          range.selectNodeContents(th);
          const tops = new Set(Array.from(range.getClientRects()).map((r) => Math.round(r.top)));
          return { text: th.textContent, lines: tops.size };
        }),
      );
      for (const h of headings) assert.ok(h.lines <= 1, `"${h.text}" breaks over ${h.lines} lines`);
      assert.equal(
        await queue
          .getByRole("row")
          .filter({ hasText: "x".repeat(300) })
          .count(),
        0,
      );

      const details = failedItem.getByRole("button", { name: "Details" });
      await details.click();
      const drawer = page.getByRole("dialog", { name: "Alert details" });
      const impact = drawer.locator(".home-drawer__impact");
      await impact.waitFor();
      assert.ok((await impact.textContent())!.startsWith(stored), "the stored error is shown whole");
      assert.equal(await page.evaluate(() => document.activeElement?.textContent), "×");
      await page.keyboard.press("Tab");
      assert.equal(await page.evaluate(() => document.activeElement?.textContent), "×");
      await page.keyboard.press("Escape");
      await drawer.waitFor({ state: "detached" });
      assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Details");
      for (const button of await home.getByRole("button").all()) {
        await button.scrollIntoViewIfNeeded();
        assert.equal(
          await reachable(button, viewport),
          true,
          `${await button.textContent()} is out of reach`,
        );
      }
      assert.equal(await page.evaluate(() => document.scrollingElement!.scrollWidth - innerWidth <= 0), true);
    });

    await t.test(
      "the cards lead to the chooser, the discovery wizard and the Production Center",
      async () => {
        await card("Machines").getByRole("button", { name: "Manage devices" }).click();
        const chooser = page.getByRole("dialog", { name: "What are you working on?" });
        await chooser.waitFor();
        await page.keyboard.press("Escape");
        await chooser.waitFor({ state: "detached" });
        await home.getByRole("button", { name: "Add machine" }).first().click();
        const wizard = page.getByRole("dialog", { name: "Printer Discovery" });
        await wizard.waitFor();
        await page.keyboard.press("Escape");
        await wizard.waitFor({ state: "detached" });
        await card("Current job queue").getByRole("button", { name: "View all jobs" }).click();
        await page.getByRole("region", { name: "Production at a glance" }).waitFor();
      },
    );
    await t.test("a logged maintenance event and the simulator's readings", async () => {
      await ipc(server, "log_maintenance_event", {
        eventType: "HEAD_CLEAN",
        notes: "",
        operator: null,
        printerId: null,
      });
      await page
        .getByRole("navigation", { name: "Workspaces" })
        .getByRole("button", { name: "Business" })
        .click();
      await home.getByRole("button", { name: "Refresh" }).click();
      const attention = card("Needs attention");
      await attention.getByRole("button", { name: /^View all \d+$/ }).click();
      await attention.getByText(/^Last recorded "HEAD_CLEAN": \d+s ago\.$/).waitFor();
      await connectThroughWizard(page);
      await attention
        .getByText("These printer readings come from the simulator, not from a machine.", { exact: true })
        .waitFor();
      await card("Machines").getByText("Simulated", { exact: true }).first().waitFor();
      const materials = card("Materials & supplies");
      await materials.getByRole("tab", { name: "Ink" }).click();
      const inkRows = materials.getByRole("listitem");
      await inkRows.filter({ hasText: /^Ink/ }).getByText("Not known").waitFor();
      assert.equal(await inkRows.count(), 1);
      const tiles = await home.locator(".home__tile").allTextContents();
      assert.equal(
        tiles.some((text) => text.includes("%")),
        false,
        `a tile shows a percentage: ${tiles.join(" | ")}`,
      );
    });

    assert.deepEqual(pageErrors, []);
  });
}

test("a print queue is a route that carries no status back", { timeout: 180_000 }, async (t) => {
  requirePrerequisites();
  const missing = missingCupsd();
  if (missing) return t.skip(missing);
  const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-home-queue-"));
  const defer = cleanupInReverse(t);
  defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
  const cups = await startCupsd(path.join(scratch, "cups"));
  defer(() => cups.stop());
  cups.addQueue("Shop_Tees", "file:///dev/null");
  const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"), cups.env);
  defer(() => stopServer(server));
  const { page, pageErrors } = await openWorkspace(server, scratch, "overview", defer);
  await page.setViewportSize({ width: 1180, height: 760 });
  const home = page.getByRole("region", { name: "Your shop, at a glance" });
  await home
    .getByRole("region", { name: "Needs attention", exact: true })
    .getByText("No status reply has been received, so no machine's condition appears here.", { exact: true })
    .waitFor();
  const machines = home.getByRole("region", { name: "Machines", exact: true });
  await machines.getByText("Shop_Tees", { exact: false }).first().waitFor();
  // The fact's term, not the queue picture's own title.
  await machines
    .locator("dt", { hasText: /^Print queue$/ })
    .first()
    .waitFor();

  // A job handed to the queue: the queue says nothing back about how far it got.
  const id = await queueRippedJob(server, scratch, "Tees to the queue");
  await ipc(server, "system_print_job", { req: { jobId: id, queue: "Shop_Tees" } });
  await reloadHome(page);
  const queueCard = home.getByRole("region", { name: "Current job queue", exact: true });
  const row = queueCard.getByRole("row").filter({ hasText: "Tees to the queue" });
  await row.getByText("Sent to Shop_Tees · finish not reported", { exact: true }).waitFor();
  // The time since the hand-off in the app's age wording ("12s", "3 min"), never "0 min".
  const machine = machines.getByRole("listitem").filter({ hasText: "Shop_Tees" });
  await machine.getByText(/^Last job Tees to the queue · \d+ pieces? sent \d\d:\d\d$/).waitFor();
  await machine
    .locator(".home__bar--hatched")
    .getByText(/^Progress not reported · (\d+s|[1-9]\d* min|\d+ h) since sent$/)
    .waitFor();
  assert.equal(await machine.getByRole("progressbar").count(), 0);
  assert.deepEqual(pageErrors, []);
});
