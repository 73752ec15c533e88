// "What are you working on?" against a real quorvex-web: asked at the first start and unavoidable
// then, the categories and their cards by mouse and keyboard, a choice kept through the back end's
// settings and reopened without asking, the shop's own machines offered from its jobs and its print
// queues, the researched list and the support request, and the dialog at the smallest window.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Locator, Page } from "playwright-core";
import {
  cleanupInReverse,
  openPage,
  reachable,
  requirePrerequisites,
  severeAccessibilityFindings,
  startAt,
  startServer,
  stopServer,
} from "./harness";
import type { Server } from "./harness";
import { missingCupsd, startCupsd } from "./cupsd";
import { ipc, queueRippedJob } from "./jobFixtures";

const viewport = { width: 1180, height: 760 };
const heading = "What are you working on?";

/** Loads the page afresh and waits until start-up has finished and its decision is made. */
async function load(page: Page, url?: string): Promise<void> {
  if (url) await page.goto(url);
  else await page.reload();
  await page.locator("#boot-splash").waitFor({ state: "detached", timeout: 60_000 });
  await page.waitForFunction(
    () =>
      (
        window as unknown as { __quorvexStore?: { getState(): { startupReady: boolean } } }
      ).__quorvexStore?.getState().startupReady === true,
  );
}

const chooserOpenInStore = (page: Page) =>
  page.evaluate(
    () =>
      (
        window as unknown as { __quorvexStore: { getState(): { chooserOpen: boolean } } }
      ).__quorvexStore.getState().chooserOpen,
  );

const setting = (server: Server, key: string) => ipc<string | null>(server, "get_setting", { key });

/** The element scrolls into a window of `viewport` and is then drawn on top there. */
async function inReach(locator: Locator): Promise<void> {
  await locator.scrollIntoViewIfNeeded();
  assert.equal(await reachable(locator, viewport), true, `${await locator.textContent()} is out of reach`);
}

test("the device and workflow chooser", { timeout: 300_000 }, async (t) => {
  requirePrerequisites();
  const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-chooser-"));
  const defer = cleanupInReverse(t);
  defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
  const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"));
  defer(() => stopServer(server));
  const { page, pageErrors } = await openPage(server, scratch, defer, { chooser: true });
  await page.setViewportSize(viewport);
  const chooser = page.getByRole("dialog", { name: heading });
  const keep = chooser.getByRole("button", { name: "Keep current workspace" });
  const continueButton = chooser.getByRole("button", { name: "Continue" });
  const category = (name: string) => chooser.locator(".chooser__category", { hasText: name });

  await t.test("a fresh data folder asks, and the question cannot be put aside", async () => {
    await load(page, server.pageUrl);
    await chooser.getByRole("heading", { name: heading }).waitFor();
    await chooser
      .getByText(
        "Pick the kind of work you do, then your machine. Nothing is connected yet, and this list does not check what is plugged in — the machine is only contacted later, when you print.",
      )
      .waitFor();
    assert.equal(await chooser.getByText("Your machines").count(), 0);
    await page.keyboard.press("Escape");
    await page.mouse.click(4, viewport.height - 4);
    await category("Lasers").click();
    await chooser.getByRole("radio").first().waitFor();
    assert.equal(await keep.count(), 0);
    assert.equal(await chooserOpenInStore(page), true);
  });

  await t.test("a category with one workflow opens with it selected", async () => {
    await chooser
      .getByRole("radio", { name: /^Lasers: Laser engraving and cutting — /, checked: true })
      .waitFor();
    assert.equal(await continueButton.isEnabled(), true);
    await chooser.getByRole("button", { name: "← All categories" }).click();
    await category("DTG garment printers").waitFor();
  });

  await t.test("at 1180 × 760 every card and the footer are in reach and the scan is clean", async () => {
    for (const card of await chooser.locator(".chooser__category").all()) await inReach(card);
    assert.deepEqual(await severeAccessibilityFindings(page), []);
    await category("No machine yet").click();
    for (const radio of await chooser.getByRole("radio").all()) await inReach(radio);
    await inReach(continueButton);
    await inReach(chooser.getByText("Start here next time — don't ask again"));
    const overflow = await page.evaluate(() =>
      [document.scrollingElement!, document.querySelector(".chooser__body")!].map(
        (el) => el.scrollWidth - el.clientWidth,
      ),
    );
    assert.deepEqual(overflow, [0, 0], "something scrolls sideways");
    assert.deepEqual(await severeAccessibilityFindings(page), []);
  });

  await t.test("the cards answer the arrow keys, Home and End, and a double-click confirms", async () => {
    const radios = chooser.getByRole("radio");
    const focusedAndTabbable = () =>
      radios.evaluateAll((els) =>
        els.map((el) => `${el === document.activeElement ? "focused" : "-"} ${el.getAttribute("tabindex")}`),
      );
    assert.equal(await continueButton.isEnabled(), false);
    await chooser.getByText("Choose a workflow to continue.").waitFor();
    await radios.first().focus();
    assert.deepEqual(await focusedAndTabbable(), ["focused 0", "- -1"]);
    for (const [key, want] of [
      ["ArrowRight", ["- -1", "focused 0"]],
      ["ArrowDown", ["focused 0", "- -1"]],
      ["ArrowUp", ["- -1", "focused 0"]],
      ["Home", ["focused 0", "- -1"]],
      ["End", ["- -1", "focused 0"]],
      ["ArrowLeft", ["focused 0", "- -1"]],
    ] as const) {
      await page.keyboard.press(key);
      assert.deepEqual(await focusedAndTabbable(), want, key);
    }
    await chooser.getByRole("radio", { name: /Shop floor/ }).dblclick();
    await chooser.waitFor({ state: "detached" });
    await page.getByRole("region", { name: "Production at a glance" }).waitFor();
    assert.deepEqual(
      [await setting(server, "startup.lastDeviceId"), await setting(server, "startup.skipChooser")],
      ["shop-floor", "false"],
    );
  });

  await t.test("reopened from the top bar it can be kept as it is", async () => {
    const device = page.getByRole("button", { name: "Device…" });
    await device.click();
    await chooser.getByRole("radio", { name: /Shop floor/, checked: true }).waitFor();
    await keep.waitFor();
    await page.keyboard.press("Escape");
    await chooser.waitFor({ state: "detached" });
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), await device.textContent());
  });

  await t.test("the researched machines: paging, search and a support request", async () => {
    await page.getByRole("button", { name: "Device…" }).click();
    await chooser.getByRole("button", { name: "← All categories" }).click();
    const research = chooser.locator("details.research");
    await research.getByText("All 219 researched machines").click();
    const rows = research.locator(".research__row");
    await research.getByRole("status").getByText("219 machines").waitFor();
    assert.equal(await rows.count(), 30);
    await research.getByRole("button", { name: "Show 30 more" }).click();
    await rows.nth(59).waitFor();
    assert.equal(await rows.count(), 60);
    for (const [query, count] of [
      ["--", "219 machines"],
      ["x".repeat(200), "0 machines"],
      ["GT-341", "1 machine"],
    ]) {
      await research.getByLabel("Search").fill(query!);
      await research.getByRole("status").getByText(count!, { exact: true }).waitFor();
    }
    const row = research.getByRole("listitem", { name: "Brother GT-341" });
    await row.getByText("Design export available").waitFor();
    assert.equal(await row.getByRole("button", { name: "Source" }).count(), 0);
    await row.getByRole("button", { name: "Request support" }).click();
    const form = chooser.locator("details.chooser__support");
    await form.getByLabel("Manufacturer").waitFor();
    assert.deepEqual(
      [
        await form.getByLabel("Manufacturer").inputValue(),
        await form.getByLabel("Model").inputValue(),
        await form.getByLabel("Type of machine").inputValue(),
      ],
      ["Brother", "GT-341", "DTG"],
    );
    await category("UV flatbed printers").click();
    await chooser.getByRole("button", { name: "Add a printer" }).click();
    await chooser.waitFor({ state: "detached" });
    const wizard = page.getByRole("dialog", { name: "Printer Discovery" });
    await wizard.waitFor();
    await page.keyboard.press("Escape");
    await wizard.waitFor({ state: "detached" });
  });

  await t.test("a choice kept for next time opens its workspace without asking", async () => {
    await startAt(server, { chooser: true });
    await load(page);
    await category("UV flatbed printers").click();
    await chooser.getByRole("radio", { name: /UV flatbed printing/, checked: true }).waitFor();
    await chooser.getByLabel("Start here next time — don't ask again").check();
    await continueButton.click();
    await chooser.waitFor({ state: "detached" });
    await page.getByRole("heading", { name: "UV Studio" }).waitFor();
    assert.deepEqual(
      [await setting(server, "startup.lastDeviceId"), await setting(server, "startup.skipChooser")],
      ["uv-printer", "true"],
    );
    await load(page);
    await page.getByRole("heading", { name: "UV Studio" }).waitFor();
    assert.equal(await chooserOpenInStore(page), false);
    assert.equal(await chooser.count(), 0);
  });

  await t.test("a job on the ZUZUR profile offers the three ZUZUR machines", async () => {
    await queueRippedJob(server, scratch);
    await ipc(server, "set_setting", { key: "startup.skipChooser", value: "false" });
    await load(page);
    // The device chosen last time opens its own category; the shop's machines are a level up.
    await chooser.getByRole("radio", { name: /UV flatbed printing/, checked: true }).waitFor();
    await chooser.getByRole("button", { name: "← All categories" }).click();
    const quick = chooser.locator(".chooser__quick");
    await chooser.getByText("Your machines").waitFor();
    assert.deepEqual(await quick.locator("strong").allTextContents(), [
      "ZUZUR A3 — UV printing",
      "ZUZUR A3 — DTF film",
      "ZUZUR A3 — garment printing",
    ]);
    await quick.filter({ hasText: "ZUZUR A3 — DTF film" }).click();
    await chooser
      .getByRole("radio", { name: /^DTF film printers: ZUZUR A3 — DTF film — /, checked: true })
      .waitFor();
    await chooser.getByText("Technical details — ZUZUR A3 — DTF film").waitFor();

    // A search that finds nothing, then the request block opened by hand: the search is the model.
    await chooser.getByLabel("Search workspaces and machines…").fill("Mystery X9");
    await chooser.getByText("No workspace in this category matches the search.").waitFor();
    const form = chooser.locator("details.chooser__support");
    await form.getByText("Don't see your machine? Request support for it").click();
    // The form is built anew once the block has opened (the input keeps its value attribute in step).
    await form.locator('input[value="Mystery X9"]').waitFor();
    assert.equal(await form.getByLabel("Model").inputValue(), "Mystery X9");
  });

  await t.test("stored settings that make no sense still ask, with a warning where one is due", async () => {
    const longId = `a${"b".repeat(9_999)}`;
    for (const [id, skip, warning] of [
      [
        longId,
        " TRUE ",
        `The remembered device "${longId.slice(0, 40)}…" is not in this build's device list`,
      ],
      ["uv printer", "true", `The remembered device "uv printer" is not in this build's device list`],
      ["no-such-device", "yes", null],
      ["uv-printer", "1", null],
    ] as const) {
      await ipc(server, "set_setting", { key: "startup.lastDeviceId", value: id });
      await ipc(server, "set_setting", { key: "startup.skipChooser", value: skip });
      await load(page);
      await chooser.getByRole("heading", { name: heading }).waitFor();
      const notices = page.getByRole("region", { name: "Notices" });
      if (warning) await notices.getByText(warning, { exact: false }).waitFor();
      else assert.equal(await notices.getByText("The remembered device", { exact: false }).count(), 0);
      // The dialog still works: a category opens (a usable remembered device has its own open).
      const back = chooser.getByRole("button", { name: "← All categories" });
      if (await back.count()) await back.click();
      await category("Lasers").click();
      await continueButton.waitFor();
    }
  });
  assert.deepEqual(pageErrors, []);
});

test("a print queue named like a Brother GT-3 offers the GT-3 machine", { timeout: 180_000 }, async (t) => {
  requirePrerequisites();
  const missing = missingCupsd();
  if (missing) return t.skip(missing);
  const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-chooser-gt3-"));
  const defer = cleanupInReverse(t);
  defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
  const cups = await startCupsd(path.join(scratch, "cups"));
  defer(() => cups.stop());
  cups.addQueue("Brother_GT-361", "file:///dev/null");
  const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"), cups.env);
  defer(() => stopServer(server));
  const { page, pageErrors } = await openPage(server, scratch, defer, { chooser: true });
  await load(page, server.pageUrl);
  const chooser = page.getByRole("dialog", { name: heading });
  await chooser.getByText("Your machines").waitFor();
  await chooser.locator(".chooser__quick", { hasText: "Brother GT-3 garment printer" }).click();
  await chooser
    .getByRole("radio", { name: /^DTG garment printers: Brother GT-3 garment printer — /, checked: true })
    .waitFor();
  assert.equal(await chooser.getByRole("button", { name: "Continue" }).isEnabled(), true);
  assert.deepEqual(pageErrors, []);
});

test("the first-start chooser completed with the keyboard alone", { timeout: 180_000 }, async (t) => {
  requirePrerequisites();
  const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-chooser-keys-"));
  const defer = cleanupInReverse(t);
  defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
  const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"));
  defer(() => stopServer(server));
  const { page, pageErrors } = await openPage(server, scratch, defer, { chooser: true });
  await page.setViewportSize(viewport);
  await load(page, server.pageUrl);
  const chooser = page.getByRole("dialog", { name: heading });
  await chooser.getByRole("heading", { name: heading }).waitFor();
  /** What holds focus: the first line of its text (or its label), or where it is when not in the dialog. */
  const focused = () =>
    page.evaluate(() => {
      const el = document.activeElement as HTMLElement | null;
      const dialog = document.querySelector('[role="dialog"][aria-label="What are you working on?"]');
      if (!el || !dialog?.contains(el) || el === dialog) return `outside: ${el?.outerHTML.slice(0, 80)}`;
      return (el.getAttribute("aria-label") ?? el.innerText ?? "").split("\n")[0]!.trim();
    });
  const pressUntil = async (key: string, want: RegExp) => {
    const seen: string[] = [];
    for (let i = 0; i < 40 && !want.test(seen.at(-1) ?? ""); i++) {
      await page.keyboard.press(key);
      seen.push(await focused());
      assert.doesNotMatch(seen.at(-1)!, /^outside/, seen.join(" → "));
    }
    assert.match(seen.at(-1) ?? (await focused()), want, seen.join(" → "));
  };

  // Focus starts on the first category card; Tab walks the cards, Enter opens one.
  assert.match(await focused(), /^DTG garment printers/);
  await pressUntil("Tab", /^No machine yet/);
  await page.keyboard.press("Enter");
  // The category's first card takes focus; the arrows move along the cards, Space chooses one.
  await chooser.getByRole("radio").first().waitFor();
  assert.match(await focused(), /^No machine yet: /);
  await pressUntil("ArrowRight", /Shop floor/);
  await page.keyboard.press("Space");
  await chooser.getByRole("radio", { name: /Shop floor/, checked: true }).waitFor();
  // Tab goes on past the closed blocks to Continue, and Shift+Tab comes back to the chosen card.
  await pressUntil("Tab", /^Continue$/);
  await pressUntil("Shift+Tab", /Shop floor/);
  await pressUntil("Tab", /^Continue$/);
  await page.keyboard.press("Enter");
  await chooser.waitFor({ state: "detached" });
  await page.getByRole("region", { name: "Production at a glance" }).waitFor();
  assert.equal(await setting(server, "startup.lastDeviceId"), "shop-floor");
  assert.deepEqual(pageErrors, []);
});
