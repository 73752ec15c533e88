// Queue routing and hand-off against the real back end and a private CUPS scheduler: a rule that skips
// a stopped queue, a route chosen by hand, a job handed off to a temporary folder through the
// dialog, and the delivery in the history's ledger.
// Every step waits for a state of the page or the back end; none waits for time. The page learns
// the queues from the back end's own hardware discovery.
import { mkdir, mkdtemp, readdir, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import { missingCupsd, startCupsd } from "./cupsd";
import { artifacts, cleanupInReverse, requirePrerequisites, startServer, stopServer } from "./harness";
import { ipc, openWorkspace, queueRippedJob } from "./jobFixtures";

type Routing = { rules: { destinations: unknown[] }[]; overrides: Record<string, unknown> };

const row = (page: Page, id: string) => page.getByTestId(`queue-row-${id}`);
const routeText = (page: Page, id: string) => row(page, id).locator(".route-cell .muted");

/** Resolves once the page has stored a setting (one whose request holds `holding`, if given). */
const savedSetting = (page: Page, holding = "") =>
  page.waitForResponse(
    (r) => r.url().endsWith("/ipc/set_setting") && r.ok() && (r.request().postData() ?? "").includes(holding),
  );

async function storedRouting(server: Parameters<typeof ipc>[0]): Promise<Routing> {
  return JSON.parse((await ipc<string | null>(server, "get_setting", { key: "queue_routing_v1" })) ?? "{}");
}

test("routing, hand-off and the deliveries ledger", { timeout: 180_000 }, async (t) => {
  requirePrerequisites();
  const missing = missingCupsd();
  if (missing) return t.skip(missing);

  const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-routing-"));
  const defer = cleanupInReverse(t);
  defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
  const cups = await startCupsd(path.join(scratch, "cups"));
  defer(() => cups.stop());
  cups.addQueue("Plain", "file:///dev/null");
  cups.addQueue("Described", "file:///dev/null", { description: "Front desk printer" });
  cups.addQueue("Stopped", "file:///dev/null", { stopped: true });
  const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"), cups.env);
  defer(() => stopServer(server));
  const inbox = path.join(scratch, "rip inbox");
  await mkdir(inbox);

  const a = await queueRippedJob(server, scratch, "Tee A", "brother-gt-361");
  const b = await queueRippedJob(server, scratch, "Tee B", "brother-gt-361");
  // A DTG job on the UV flatbed's profile, whose ink does not suit DTG.
  const uv = await queueRippedJob(server, scratch, "Tee on UV");
  const queues = await ipc<{ name: string; state?: string }[]>(server, "list_system_print_queues", {});
  assert.deepEqual(queues.map((q) => [q.name, q.state]).sort(), [
    ["Described", "idle"],
    ["Plain", "idle"],
    ["Stopped", "disabled"],
  ]);
  const { page, pageErrors } = await openWorkspace(server, scratch, "operate", defer);
  await page.getByRole("tab", { name: "Queue", exact: true }).click();
  await row(page, uv).waitFor();

  await t.test("a rule routes jobs past a stopped queue to the next one", async () => {
    await routeText(page, a).getByText("Not routed. Choose in Print or Hand off.").waitFor();
    await routeText(page, uv)
      .getByText(/^Wrong printer Installed ink system \(UV\) does not match DTG/)
      .waitFor();

    await page.getByText("Routing rules (0)").click();
    await page.getByRole("button", { name: "Add rule" }).click();
    await page.getByText("Routing rules (1)").waitFor();
    const add = page.getByLabel("Add destination to rule 1");
    await add.selectOption({ label: "Queue Stopped (stopped)" });
    // The write that adds Plain; the one before it (Stopped alone) may answer after this watch starts.
    const saved = savedSetting(page, "Plain");
    await add.selectOption({ label: "Queue Plain" });
    await saved;
    await routeText(page, a)
      .getByText("Default for DTG. 'Stopped' is stopped, using the next one.")
      .waitFor();
    assert.equal(
      await page.getByLabel('Route for "Tee A"').locator("option").first().textContent(),
      "Auto: Queue Plain",
    );
    // A rule's job still has to suit the printer's ink.
    await routeText(page, uv)
      .getByText(/^Wrong printer/)
      .waitFor();

    const stored = await storedRouting(server);
    assert.deepEqual(stored.rules[0]!.destinations, [
      { kind: "QUEUE", queue: "Stopped" },
      { kind: "QUEUE", queue: "Plain" },
    ]);

    // A second rule for the same printer, mode and media can never be reached.
    await page.getByRole("button", { name: "Add rule" }).click();
    await page
      .getByText("Never used: the rule above already covers DTG (any media) on any printer.")
      .waitFor();
    await page
      .getByTestId(/^routing-rule-/)
      .nth(1)
      .getByRole("button", { name: "Delete rule" })
      .click();
    await page.getByRole("button", { name: "Delete rule?" }).click();
    await page.getByText("Routing rules (1)").waitFor();
  });

  await t.test("a route chosen by hand wins over the rules and is stored", async () => {
    const saved = savedSetting(page, "Described");
    await page.getByLabel('Route for "Tee B"').selectOption({ label: "Queue Described" });
    await routeText(page, b).getByText("Set by hand", { exact: true }).waitFor();
    await saved;
    const stored = await storedRouting(server);
    assert.deepEqual(stored.overrides[b], { kind: "QUEUE", queue: "Described" });
  });

  await t.test("a job handed off to a folder lands there and in the ledger", async () => {
    await row(page, a).getByText("More", { exact: true }).click();
    await row(page, a).getByRole("button", { name: "Hand off to folder…" }).click();
    const dialog = page.getByRole("dialog", { name: "Hand off “Tee A”" });
    await dialog.getByText("No handoff folders are set up yet.", { exact: false }).waitFor();
    assert.equal(await dialog.getByRole("button", { name: "Deliver files" }).isDisabled(), true);

    // The loopback shell has no native folder picker: the page asks for the path instead.
    page.once("dialog", (d) => void d.accept(inbox));
    await dialog.getByRole("button", { name: "Add watched folder…" }).click();
    const choice = dialog.getByRole("radio", { name: /rip inbox/ });
    await choice.waitFor();
    assert.equal(await choice.isChecked(), true);
    await dialog.getByRole("button", { name: "Deliver files" }).click();
    const result = dialog.getByTestId("handoff-result");
    await result.getByText(/^Tee A — \d+ files \([\d.]+ (B|kB|MB)\) delivered to /).waitFor();
    const delivered = await readdir(inbox, { recursive: true });
    assert.ok(delivered.length >= 2, `the folder holds ${delivered.join(", ")}`);
    await page.screenshot({ path: path.join(artifacts, "routing-handoff.png") });
    await dialog.getByRole("button", { name: "Close" }).click();
    await dialog.waitFor({ state: "detached" });

    await page.getByRole("tab", { name: "History", exact: true }).click();
    const ledger = page.getByRole("region", { name: "Handoff deliveries" });
    await ledger.getByRole("heading", { name: "Today" }).waitFor();
    await ledger.getByText(`Tee A — `, { exact: false }).waitFor();
    assert.ok(
      ((await ledger.locator("li").first().textContent()) ?? "").includes(`delivered to ${inbox} — `),
    );
  });

  await t.test("a job routed to the folder offers the hand-off first, with that folder chosen", async () => {
    await page.getByRole("tab", { name: "Queue", exact: true }).click();
    await page.getByLabel('Route for "Tee B"').selectOption({ label: "Folder rip inbox" });
    await routeText(page, b).getByText("Set by hand", { exact: true }).waitFor();
    // The primary action sits outside the "More" menu.
    await row(page, b)
      .locator(":scope > td > .queue-actions__row > button", { hasText: "Hand off to folder…" })
      .click();
    const dialog = page.getByRole("dialog", { name: "Hand off “Tee B”" });
    const choice = dialog.getByRole("radio", { name: /rip inbox/ });
    await choice.waitFor();
    assert.equal(await choice.isChecked(), true);
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
  });

  assert.deepEqual(pageErrors, []);
});
