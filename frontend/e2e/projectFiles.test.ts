// A job carried between two installations as a .quorvex project file: "Export" from the queue of
// one quorvex-web, "Open Project…" in a second one with its own data folder, through the path
// prompt that stands in for the native file dialogs. Every step waits for a state of the page or
// the back end; none waits for time.
import { mkdir, mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import { artifacts, cleanupInReverse, requirePrerequisites, startServer, stopServer } from "./harness";
import { ipc, openWorkspace, queueRippedJob } from "./jobFixtures";

type Job = { id: string; name: string; status: string; queuePosition: number; artworkId: string };
type Artwork = { id: string; sha256: string };

const rowIds = (page: Page) =>
  page
    .locator('[data-testid^="queue-row-"]')
    .evaluateAll((rows) => rows.map((r) => r.getAttribute("data-testid")!.slice("queue-row-".length)));

/** The queue of the production center, reached through its overview. */
async function showQueue(page: Page) {
  await page
    .getByRole("region", { name: "Production at a glance" })
    .getByRole("button", { name: "View queue" })
    .click();
  await page.getByRole("region", { name: "Production Queue" }).waitFor();
}

test("a queued job travels to another installation as a project file", { timeout: 240_000 }, async (t) => {
  requirePrerequisites();
  const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-project-files-"));
  const defer = cleanupInReverse(t);
  defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
  const [scratchA, scratchB] = [path.join(scratch, "a"), path.join(scratch, "b")];
  await Promise.all([mkdir(scratchA), mkdir(scratchB)]);
  const a = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratchA, "data"));
  defer(() => stopServer(a));
  const b = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratchB, "data"));
  defer(() => stopServer(b));

  const travelling = await queueRippedJob(a, scratchA, "Team tees");
  // The second installation already has a job of its own: the opened one goes after it.
  const resident = await queueRippedJob(b, scratchB, "Local order");
  const file = path.join(scratch, "team tees.quorvex");

  let typedPath: string | null = null;
  const answerPrompts = (page: Page) =>
    page.on("dialog", (dialog) => {
      if (typedPath === null) void dialog.dismiss();
      else void dialog.accept(typedPath);
    });

  await t.test("Export saves the job from the queue", async () => {
    const { page, pageErrors } = await openWorkspace(a, scratchA, "operate", defer);
    answerPrompts(page);
    await showQueue(page);
    const row = page.getByTestId(`queue-row-${travelling}`);
    await row.waitFor();
    typedPath = file;
    await row.getByText("More", { exact: true }).click();
    await row.getByRole("button", { name: "Export", exact: true }).click();
    await page.getByText(`Saved project to ${file}`).waitFor();
    typedPath = null;
    const document = JSON.parse(await readFile(file, "utf8")) as {
      name: string;
      artwork: { sha256: string };
    };
    assert.equal(document.name, "Team tees");
    const [art] = await ipc<Artwork[]>(a, "list_artwork", {});
    assert.equal(document.artwork.sha256, art!.sha256);
    assert.deepEqual(pageErrors, []);
  });

  await t.test("Open Project… restores it at the end of the other queue", async () => {
    const { page, pageErrors } = await openWorkspace(b, scratchB, "operate", defer);
    answerPrompts(page);
    await showQueue(page);
    await page.getByTestId(`queue-row-${resident}`).waitFor();
    typedPath = file;
    await page.getByRole("button", { name: "Open Project…" }).click();
    await page.getByText("Restored “Team tees” as a new job at the end of the queue.").waitFor();
    typedPath = null;

    const jobs = await ipc<Job[]>(b, "list_jobs", {});
    const opened = jobs.find((j) => j.id !== resident)!;
    assert.equal(opened.name, "Team tees");
    assert.equal(opened.status, "READY");
    assert.equal(opened.queuePosition, jobs.find((j) => j.id === resident)!.queuePosition + 1);
    const row = page.getByTestId(`queue-row-${opened.id}`);
    await row.getByText("Team tees", { exact: true }).waitFor();
    assert.deepEqual(await rowIds(page), [resident, opened.id]);
    // Its artwork came inside the file: the thumbnail is there.
    await page.waitForFunction(
      (img) => img instanceof HTMLImageElement && img.complete && img.naturalWidth > 0,
      await row.locator(".queue-thumb img").elementHandle(),
    );
    const artworks = await ipc<Artwork[]>(b, "list_artwork", {});
    const restored = artworks.find((x) => x.id === opened.artworkId)!;
    const [original] = await ipc<Artwork[]>(a, "list_artwork", {});
    assert.equal(restored.sha256, original!.sha256);
    await page.screenshot({ path: path.join(artifacts, "project-opened.png") });
    assert.deepEqual(pageErrors, []);
  });
});
