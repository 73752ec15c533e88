// The Business workspace against the real back end: a customer, an order whose lines link a queued
// job and a substrate, the order moved through its statuses with today's revenue following it, the
// costing rates changing a job's estimate, and a copy saved from a built-in substrate.
// Every step waits for a state of the page; none waits for time.
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import { ipc, openWorkspace, queueRippedJob } from "./jobFixtures";
import { artifacts, cleanupInReverse, requirePrerequisites, startServer, stopServer } from "./harness";

const tab = (page: Page, name: string) => page.getByRole("tab", { name, exact: true });
const figure = (page: Page, id: string) => page.getByTestId(id).locator(".biz-metric__value");

test("orders, today's figures and costing in the Business workspace", { timeout: 180_000 }, async (t) => {
  requirePrerequisites();

  const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-business-"));
  const defer = cleanupInReverse(t);
  defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
  const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"));
  defer(() => stopServer(server));
  const jobId = await queueRippedJob(server, scratch);
  const substrates = await ipc<{ id: string; name: string; builtin: boolean }[]>(
    server,
    "list_substrates",
    {},
  );
  const builtin = substrates.find((s) => s.builtin)!;

  const { page, pageErrors } = await openWorkspace(server, scratch, "overview", defer);

  await t.test("today's revenue starts at nothing delivered", async () => {
    await page.getByTestId("today-figures").waitFor();
    await page.waitForFunction(
      () =>
        document.querySelector('[data-testid="today-revenue"] .biz-metric__value')?.textContent ===
        "0.00 (no currency set)",
    );
    assert.equal(
      await page.getByTestId("today-revenue").locator(".biz-metric__hint").textContent(),
      "this app's records",
    );
  });

  await t.test("a customer comes before any order", async () => {
    await tab(page, "Orders").click();
    const newOrder = page.getByRole("button", { name: "New order" });
    await page.getByText("Add a customer first", { exact: true }).waitFor();
    assert.equal(await newOrder.isDisabled(), true);
    await page.getByRole("button", { name: "New customer" }).click();
    await page.getByRole("button", { name: "Save", exact: true }).click();
    await page.getByText("Customer name must not be empty.").waitFor();
    await page.getByLabel("Name", { exact: true }).fill("Ada Lovelace");
    await page.getByLabel("Contact (optional)").fill("ada@example.org");
    await page.getByRole("button", { name: "Save", exact: true }).click();
    await page
      .getByRole("table", { name: "Customer list" })
      .getByRole("cell", { name: "Ada Lovelace", exact: true })
      .waitFor();
    await page.waitForFunction(
      () => !document.querySelector<HTMLButtonElement>("button.button--primary:disabled"),
    );
    assert.equal(await figure(page, "metric-customers").textContent(), "1");
  });

  await t.test("an order's lines link a queued job and a substrate and total the priced ones", async () => {
    await page.getByRole("button", { name: "New order" }).click();
    await page.getByRole("button", { name: "Create order" }).click();
    const detail = page.getByTestId("order-detail");
    await detail.getByRole("heading", { name: "Ada Lovelace" }).waitFor();
    await detail.getByText("No items on this order yet. Add one to record what was ordered.").waitFor();

    await detail.getByRole("button", { name: "Add item" }).click();
    await page.getByLabel("Description").fill("Team tees");
    await page.getByLabel("Quantity").fill("0");
    await page.getByRole("button", { name: "Save item" }).click();
    await page.getByText("Item quantity must be a whole number of 1 or more.").waitFor();
    await page.getByLabel("Quantity").fill("2 pcs");
    await page.getByLabel("Unit price (optional)").fill("10,5");
    await page.getByLabel("Link a queue job (optional)").selectOption({ label: "Team tees (×3)" });
    await page.getByLabel("Link a substrate (optional)").selectOption({ label: builtin.name });
    await page.getByRole("button", { name: "Save item" }).click();
    const items = detail.getByRole("table", { name: "Order items" });
    await items.getByRole("cell", { name: "21.00" }).waitFor();
    await items.getByTitle('Queue job "Team tees"').waitFor();
    await items.getByText(builtin.name).waitFor();

    await detail.getByRole("button", { name: "Add item" }).click();
    await page.getByLabel("Description").fill("Sample");
    await page.getByRole("button", { name: "Save item" }).click();
    await items.getByRole("cell", { name: "Sample", exact: true }).waitFor();
    await detail.getByText("partial — unpriced lines excluded").waitFor();
    assert.match((await detail.getByTestId("order-total").textContent()) ?? "", /^Order total 21\.00/);
    const items_ = await ipc<{ jobId: string | null }[]>(server, "list_order_items", {
      orderId: (await ipc<{ order: { id: string } }[]>(server, "list_orders", {}))[0]!.order.id,
    });
    assert.deepEqual(items_.map((i) => i.jobId).sort(), [jobId, null].sort());
  });

  await t.test(
    "the order only moves forward and, once delivered, counts towards today's revenue",
    async () => {
      const detail = page.getByTestId("order-detail");
      for (const [button, label] of [
        ["Mark in progress", "In progress"],
        ["Mark ready", "Ready"],
        ["Mark delivered", "Delivered"],
      ] as const) {
        await detail.getByRole("button", { name: button }).click();
        await detail.locator(".biz-badge", { hasText: label }).waitFor();
      }
      await detail.getByText("Delivered — this order is closed and cannot be reopened.").waitFor();
      assert.equal(await detail.getByRole("button", { name: /^Mark |^Cancel order$/ }).count(), 0);
      await page.getByTestId("orders-footer").getByText("Still open 0").waitFor();

      await tab(page, "Overview").click();
      await page.waitForFunction(
        () =>
          document.querySelector('[data-testid="today-revenue"] .biz-metric__value')?.textContent ===
          "21.00 (no currency set)",
      );
      assert.equal(
        await page.getByTestId("today-revenue").locator(".biz-metric__hint").textContent(),
        "calculated",
      );
    },
  );

  await t.test("a changed rate changes the job's estimate and is stored", async () => {
    await tab(page, "Costing").click();
    const row = page.getByTestId(`estimate-${jobId}`);
    await row.waitFor();
    const before = await row.getByTestId("total-cost").textContent();
    const labor = page.getByLabel("Labor rate");
    await labor.fill("80");
    await labor.press("Enter");
    await page.waitForFunction(
      ([id, old]) =>
        document.querySelector(`[data-testid="estimate-${id}"] [data-testid="total-cost"]`)?.textContent !==
        old,
      [jobId, before] as const,
    );
    // Three pieces at 6 minutes each: 60 more per hour adds 18 to direct cost, 20 % on top of it.
    const after = Number(await row.getByTestId("total-cost").textContent());
    assert.ok(Math.abs(after - Number(before) - 18 * 1.2) < 0.011, `${before} → ${after}`);

    const margin = page.getByLabel("Target margin");
    await margin.fill("150");
    await margin.press("Enter");
    await page.getByTestId("costing-tab").getByText("99%", { exact: true }).waitFor();
    const stored = JSON.parse(await ipc<string>(server, "get_setting", { key: "cost_profile" })) as Record<
      string,
      unknown
    >;
    assert.equal(stored.laborRatePerHour, 80);
    assert.equal(stored.targetMarginPct, 99);

    // The shop's currency goes with today's revenue.
    const currency = page.getByLabel("Shop currency");
    await currency.fill(" EUR ");
    await currency.press("Enter");
    await page.waitForFunction(
      async () =>
        JSON.parse(
          ((await window.__quorvexClient!.invoke("get_setting", { key: "cost_profile" })) as string | null) ??
            "{}",
        ).currency === "EUR",
    );
    await tab(page, "Overview").click();
    await page.waitForFunction(
      () =>
        document.querySelector('[data-testid="today-revenue"] .biz-metric__value')?.textContent ===
        "21.00 EUR",
    );
    await tab(page, "Costing").click();
  });

  await t.test("editing a built-in substrate saves a copy and leaves the original", async () => {
    const library = page.getByRole("table", { name: "Substrates" });
    await library.getByRole("button", { name: `Edit copy ${builtin.name}`, exact: true }).click();
    await page.getByRole("heading", { name: `Copy of "${builtin.name}"` }).waitFor();
    await page.getByLabel("Name", { exact: true }).fill("House tee");
    await page.getByLabel("Max thickness (mm, optional)").fill("0");
    await page.getByRole("button", { name: "Save copy" }).click();
    await page.getByText("Max thickness must be a positive number of mm, or empty.").waitFor();
    await page.getByLabel("Max thickness (mm, optional)").fill("");
    await page.getByLabel("Cost (optional)").fill("1,5");
    await page.getByRole("button", { name: "Save copy" }).click();
    await page.getByText('Built-in substrates are never modified — saved as "House tee (custom)".').waitFor();
    await library
      .getByRole("row", { name: /House tee/ })
      .getByText("1.50 per item")
      .waitFor();
    const after = await ipc<{ id: string; name: string; builtin: boolean }[]>(server, "list_substrates", {});
    assert.equal(after.find((s) => s.id === builtin.id)?.name, builtin.name);
    assert.equal(after.find((s) => s.name === "House tee (custom)")?.builtin, false);
  });

  await mkdir(artifacts, { recursive: true });
  await page.screenshot({ path: path.join(artifacts, "business.png"), fullPage: true });
  assert.deepEqual(pageErrors, []);
});
