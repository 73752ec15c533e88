// The production center against the real back end: jobs reordered and acted on in the queue, the
// RIP proof of a ripped job, a simulated print finishing into the history, an exact reprint from
// there, and clearing finished jobs in bulk.
// Every step waits for a state of the page or the back end; none waits for time.
import { mkdtemp, rm, stat } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import { artifacts, cleanupInReverse, requirePrerequisites, startServer, stopServer } from "./harness";
import { ipc, openWorkspace, queueRippedJob } from "./jobFixtures";

type Job = { id: string; name: string; status: string; queuePosition: number };

const rowIds = (page: Page) =>
  page
    .locator('[data-testid^="queue-row-"]')
    .evaluateAll((rows) => rows.map((r) => r.getAttribute("data-testid")!.slice("queue-row-".length)));

const status = (page: Page, id: string) => page.getByTestId(`queue-row-${id}`).locator(".biz-badge");

/** Opens the row's "More" menu and presses one of its buttons. */
async function more(page: Page, id: string, name: string) {
  const row = page.getByTestId(`queue-row-${id}`);
  await row.getByText("More", { exact: true }).click();
  await row.getByRole("button", { name, exact: true }).click();
}

test("queue, history and reprint in the production center", { timeout: 180_000 }, async (t) => {
  requirePrerequisites();

  const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-production-"));
  const defer = cleanupInReverse(t);
  defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
  const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"));
  defer(() => stopServer(server));
  const [a, b, c] = [
    await queueRippedJob(server, scratch, "Tee A"),
    await queueRippedJob(server, scratch, "Tee B"),
    await queueRippedJob(server, scratch, "Tee C"),
  ] as [string, string, string];

  const { page, pageErrors } = await openWorkspace(server, scratch, "operate", defer);
  await t.test("the overview lists the queue and says what nobody has asked", async () => {
    const overview = page.getByRole("region", { name: "Production at a glance" });
    const queueCard = overview.getByRole("region", { name: "Job queue" });
    for (const name of ["Tee A", "Tee B", "Tee C"])
      await queueCard.getByRole("cell", { name, exact: true }).waitFor();
    const readiness = overview.locator(".biz-metric", { hasText: "Machine readiness" });
    assert.equal(await readiness.locator(".biz-metric__value").textContent(), "Not known");
    await overview.getByText("No live machine connection").waitFor();
    await overview.getByRole("button", { name: "View queue" }).click();
    await page.getByRole("region", { name: "Production Queue" }).waitFor();
  });

  await t.test("a job moved up is stored in its new place", async () => {
    await page.getByTestId(`queue-row-${c}`).waitFor();
    assert.deepEqual(await rowIds(page), [a, b, c]);
    assert.equal(await page.getByRole("button", { name: "Move Tee A up" }).isDisabled(), true);
    assert.equal(await page.getByRole("button", { name: "Move Tee C down" }).isDisabled(), true);
    await page.getByRole("button", { name: "Move Tee C up" }).click();
    await page.waitForFunction(
      (want) =>
        Array.from(document.querySelectorAll('[data-testid^="queue-row-"]'))
          .map((r) => r.getAttribute("data-testid"))
          .join() === want.map((id) => `queue-row-${id}`).join(),
      [a, c, b],
    );
    const stored = await ipc<Job[]>(server, "list_jobs", {});
    const byPosition = [...stored].sort((x, y) => x.queuePosition - y.queuePosition).map((j) => j.id);
    assert.deepEqual(byPosition, [a, c, b]);
  });

  await t.test("a RIPped job shows its ink estimate and opens its RIP proof", async () => {
    const row = page.getByTestId(`queue-row-${a}`);
    await row
      .getByTestId("est-ink")
      .getByText(/^\d+\.\d mL\/print$/)
      .waitFor();
    await row
      .getByTestId("est-ink")
      .getByText(/^ink ~\d+\.\d\d \/ job \(estimate\)$/)
      .waitFor();
    await page
      .getByTestId("queue-ink-total")
      .getByText(/across 3 RIPped job\(s\) — ESTIMATE/)
      .waitFor();
    await page.waitForFunction(
      (img) => img instanceof HTMLImageElement && img.complete && img.naturalWidth > 0,
      await row.locator(".queue-thumb img").elementHandle(),
    );

    const result = await ipc<{
      dpi: number;
      widthPx: number;
      heightPx: number;
      previewComposite: string;
      previewWhite: string;
    }>(server, "get_rip_info", { id: a });
    await more(page, a, "Proof");
    const proof = page.getByRole("dialog", { name: "RIP proof — Tee A" });
    await proof
      .getByText(`From the ${result.dpi} dpi raster — ${result.widthPx} × ${result.heightPx} px`)
      .waitFor();
    await proof
      .getByText(/^Ripped at \d{4}-\d\d-\d\d \d\d:\d\d, and the job's settings have not changed since\.$/)
      .waitFor();
    // The plane comes from the RIP's own file through the loopback shell's data-folder route.
    const composite = proof.getByRole("img", { name: "Composite of Tee A" });
    assert.equal(
      decodeURIComponent(new URL((await composite.getAttribute("src"))!, server.url).pathname),
      `/asset${result.previewComposite}`,
    );
    await page.waitForFunction(
      (img) => img instanceof HTMLImageElement && img.complete && img.naturalWidth > 0,
      await composite.elementHandle(),
    );
    // The job asks for white, so the RIP measured a white channel among the colour ones.
    await proof.getByRole("meter", { name: "White coverage" }).waitFor();
    await proof.getByRole("meter", { name: "Cyan coverage" }).waitFor();
    await proof.getByRole("tab", { name: "White plane" }).click();
    if (result.previewWhite) await proof.getByRole("img", { name: "White plane of Tee A" }).waitFor();
    await proof.getByText("The white underbase as greyscale", { exact: false }).waitFor();
    await proof.getByRole("tab", { name: "Artwork" }).click();
    await proof.getByText("The file as imported, untouched.").waitFor();
    await page.screenshot({ path: path.join(artifacts, "production-rip-proof.png") });
    await page.keyboard.press("Escape");
    await proof.waitFor({ state: "detached" });
  });

  await t.test("the print file of a job is saved where the operator chose", async () => {
    const file = path.join(scratch, "tee-b page.png");
    await more(page, b, "Save print file…");
    const dialog = page.getByRole("dialog", { name: "Save print file — Tee B" });
    // Outside the desktop shell the save dialog asks for the path in the page's own prompt.
    page.once("dialog", (prompt) => {
      assert.equal(prompt.defaultValue(), "Tee B — print page.png");
      void prompt.accept(file);
    });
    await dialog.getByRole("button", { name: "Choose where to save…" }).click();
    const result = dialog.getByTestId("print-file-result");
    await result.getByText(file, { exact: true }).waitFor();
    await result.getByText(/^\d+ × \d+ px at \d+ dpi — [\d.]+ × [\d.]+ mm\.$/).waitFor();
    await result.getByRole("heading", { name: "Set these in the Brother print dialog" }).waitFor();
    assert.ok((await stat(file)).size > 0);
    await dialog.getByRole("button", { name: "Close" }).click();
    await dialog.waitFor({ state: "detached" });
  });

  await t.test("hold, release, duplicate, cancel and delete follow the job's status", async () => {
    await more(page, a, "Hold");
    await status(page, a).getByText("Held", { exact: true }).waitFor();
    await more(page, a, "Release");
    await status(page, a).getByText("Ready", { exact: true }).waitFor();

    await more(page, b, "Duplicate");
    await page.locator('[data-testid^="queue-row-"]').nth(3).waitFor();

    await more(page, c, "Cancel");
    await status(page, c).getByText("Canceled", { exact: true }).waitFor();
    const row = page.getByTestId(`queue-row-${c}`);
    await row.getByText("More", { exact: true }).click();
    assert.equal(await row.getByRole("button", { name: "Cancel", exact: true }).isDisabled(), true);
    await row.getByRole("button", { name: "Delete", exact: true }).click();
    await row.getByRole("button", { name: "Delete?" }).click();
    await row.waitFor({ state: "detached" });
    const stored = await ipc<Job[]>(server, "list_jobs", {});
    assert.equal(stored.length, 3);
    assert.ok(!stored.some((j) => j.id === c));
    await page.screenshot({ path: path.join(artifacts, "production-queue.png") });
  });

  await t.test("a finished print is in the history and reprints at the end of the queue", async () => {
    await ipc(server, "connect_printer", { adapterId: "zuzur-simulator" });
    await ipc(server, "queue_action", { id: a, action: "PRINT" });
    // The simulated print advances as its status is read, as the window's poll does; the page's own
    // client reads it until the print is recorded.
    // (a string, so the test's compiler adds no helpers the page lacks)
    const recorded = page.evaluate(`new Promise((resolve) => {
      const ask = () => window.__quorvexClient.invoke("get_printer_status", {})
        .then(() => window.__quorvexClient.invoke("list_history_entries", {})).then((entries) => {
        if (entries.length > 0) resolve(true);
        else requestAnimationFrame(ask);
      });
      ask();
    })`);
    await recorded;
    await page.getByRole("tab", { name: "History", exact: true }).click();
    const history = page.getByRole("region", { name: "Print History" });
    await history.getByRole("cell", { name: /^Tee A/ }).waitFor();
    await history.getByRole("button", { name: "Reprint exact job" }).click();
    await page.getByText('"Tee A (reprint)" recreated at the end of the queue — RIPping…').waitFor();
    await history.getByRole("button", { name: "Reprint exact job" }).and(page.locator(":enabled")).waitFor();

    await page.getByRole("tab", { name: "Queue", exact: true }).click();
    await page.getByRole("cell", { name: /^Tee A \(reprint\)/ }).waitFor();
    const ids = await rowIds(page);
    const stored = await ipc<Job[]>(server, "list_jobs", {});
    assert.equal(stored.find((j) => j.id === ids.at(-1))?.name, "Tee A (reprint)");
    await page.screenshot({ path: path.join(artifacts, "production-history.png") });
  });

  await t.test("clearing one status in bulk deletes only those jobs", async () => {
    const before = await ipc<Job[]>(server, "list_jobs", {});
    const complete = before.filter((j) => j.status === "COMPLETE");
    assert.ok(complete.length > 0);
    const bulk = page.getByRole("group", { name: "Clear in bulk" });
    const question = new Promise<string>((resolve) =>
      page.once("dialog", (dialog) => {
        resolve(dialog.message());
        void dialog.accept();
      }),
    );
    await bulk.getByRole("button", { name: `Clear ${complete.length} complete` }).click();
    assert.match(
      await question,
      new RegExp(`Delete ${complete.length} complete jobs?\\? This removes the queue rows`),
    );
    await page.getByText(`Cleared ${complete.length} complete job(s).`).waitFor();
    for (const j of complete) await page.getByTestId(`queue-row-${j.id}`).waitFor({ state: "detached" });
    const after = await ipc<Job[]>(server, "list_jobs", {});
    assert.deepEqual(
      after.map((j) => j.id).sort(),
      before
        .filter((j) => j.status !== "COMPLETE")
        .map((j) => j.id)
        .sort(),
    );
  });

  await t.test("the production bar's jobs panel lists the open jobs and leads back here", async () => {
    await page.getByRole("button", { name: "Workspaces" }).click();
    await page.getByPlaceholder("Search workspaces…").fill("DTG Studio");
    await page.getByPlaceholder("Search workspaces…").press("Enter");
    const bar = page.getByRole("contentinfo", { name: "Production bar" });
    const jobsButton = bar.getByRole("button", { name: /^Jobs/ });
    await jobsButton.click();
    const panel = page.getByRole("dialog", { name: "Jobs and printing status" });
    const open = await ipc<Job[]>(server, "list_jobs", {});
    const inQueue = panel.getByRole("region", { name: "In Quorvex's queue" });
    for (const j of open.filter((x) => !["COMPLETE", "CANCELED"].includes(x.status)))
      await inQueue.getByText(j.name, { exact: true }).waitFor();
    await panel.getByText(/^Checked \d\d:\d\d$/).waitFor();
    await page.keyboard.press("Escape");
    await panel.waitFor({ state: "detached" });
    await jobsButton.click();
    await panel.getByRole("button", { name: "Open Production Center" }).click();
    await panel.waitFor({ state: "detached" });
    await page.getByRole("tablist", { name: "Production center" }).waitFor();
  });

  assert.deepEqual(pageErrors, []);
});
