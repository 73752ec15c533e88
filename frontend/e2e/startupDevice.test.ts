// The remembered start-up device against a real quorvex-web: reopened without asking when the owner
// asked not to be asked, the chooser state otherwise; and the Release Checklist tab.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import { cleanupInReverse, requirePrerequisites, startServer, stopServer } from "./harness";
import type { Server } from "./harness";
import { ipc, openWorkspace } from "./jobFixtures";

type Store = { getState(): Record<string, unknown> & { startupReady: boolean } };

type Seen = {
  area: string;
  printMode: string;
  activeProfileId: string | null;
  chooserOpen: boolean;
  applied: boolean;
};

async function relaunch(page: Page, server: Server, lastDeviceId: string, skip: string): Promise<Seen> {
  await ipc(server, "set_setting", { key: "startup.lastDeviceId", value: lastDeviceId });
  await ipc(server, "set_setting", { key: "startup.skipChooser", value: skip });
  await page.reload();
  await page.locator("#boot-splash").waitFor({ state: "detached", timeout: 60_000 });
  await page.waitForFunction(
    () => (window as unknown as { __quorvexStore?: Store }).__quorvexStore?.getState().startupReady === true,
  );
  return page.evaluate(() => {
    const s = (window as unknown as { __quorvexStore: Store }).__quorvexStore.getState();
    return {
      area: s.area as string,
      printMode: s.printMode as string,
      activeProfileId: s.activeProfileId as string | null,
      chooserOpen: s.chooserOpen as boolean,
      applied: s.startupApplied as boolean,
    };
  });
}

test("the start-up device and the release checklist", { timeout: 180_000 }, async (t) => {
  requirePrerequisites();
  const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-startup-"));
  const defer = cleanupInReverse(t);
  defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
  const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"));
  defer(() => stopServer(server));
  const { page, pageErrors } = await openWorkspace(server, scratch, "operate", defer);

  await t.test("the shop floor reopens OPERATE without the chooser", async () => {
    const seen = await relaunch(page, server, "shop-floor", "true");
    assert.deepEqual([seen.area, seen.chooserOpen, seen.applied], ["OPERATE", false, true]);
    await page.getByRole("region", { name: "Production at a glance" }).waitFor();
  });

  await t.test("the ZUZUR UV entry reopens printing in UV mode on its own profile", async () => {
    const seen = await relaunch(page, server, "zuzur-uv-flatbed", "true");
    assert.deepEqual(seen, {
      area: "PRINT",
      printMode: "UV_FLATBED",
      activeProfileId: "zuzur-a3-l1800",
      chooserOpen: false,
      applied: true,
    });
  });

  await t.test("asking, or an unknown device, opens the chooser and applies nothing", async () => {
    for (const [id, skip] of [
      ["shop-floor", "false"],
      ["a-device-this-build-never-had", "true"],
    ]) {
      const seen = await relaunch(page, server, id!, skip!);
      assert.deepEqual([seen.area, seen.chooserOpen, seen.applied], ["PRINT", true, false], `${id} ${skip}`);
    }
  });

  await t.test("the Release Checklist tab", async () => {
    await relaunch(page, server, "shop-floor", "true");
    await page.getByRole("tab", { name: "Release Checklist" }).click();
    const list = page.getByRole("region", { name: "Release checklist" });
    await list
      .getByText("This is build 0.1.38. The checklist has not been re-written for it since build 0.1.1.")
      .waitFor();
    const figure = async (label: string) =>
      (
        await list
          .locator(".biz-metric", { has: page.getByText(label, { exact: true }) })
          .locator(".biz-metric__value")
          .textContent()
      )?.trim();
    assert.deepEqual(
      [await figure("Pass"), await figure("Partial"), await figure("Blocked")],
      ["0", "9", "3"],
    );
    await list
      .getByText(
        "Production readiness requires zero blockers. Hardware claims cannot pass from software tests alone.",
      )
      .waitFor();
    await list
      .getByRole("listitem", { name: "Laser" })
      .getByText("Machine catalogue says: Direct control · Unverified.")
      .waitFor();
  });

  await t.test("the shop overview lists the machine groups not set up, and adds one", async () => {
    // Nothing remembered is applied, so no built-in profile counts as one of the shop's machines.
    await relaunch(page, server, "shop-floor", "false");
    const chooser = page.getByRole("dialog", { name: "What are you working on?" });
    // The remembered device opens its own category, whose footer offers to keep the workspace.
    await chooser.getByRole("radio", { name: /Shop floor/, checked: true }).waitFor();
    await chooser.getByRole("button", { name: "Keep current workspace" }).click();
    await chooser.waitFor({ state: "detached" });
    await page
      .getByRole("navigation", { name: "Workspaces" })
      .getByRole("button", { name: "Business" })
      .click();
    const list = page.getByRole("region", { name: "Not set up" });
    await list.getByText("Not counted as machines").waitFor();
    assert.deepEqual(await list.locator(".jobs-row__main > div:first-child").allTextContents(), [
      "DTG garment printers",
      "DTF film printers",
      "UV flatbed printers",
    ]);
    await list
      .getByRole("listitem")
      .filter({ hasText: "UV flatbed printers" })
      .getByRole("button", { name: "Add machine" })
      .click();
    const wizard = page.getByRole("dialog", { name: "Printer Discovery" });
    await wizard.waitFor();
    await page.keyboard.press("Escape");
    await wizard.waitFor({ state: "detached" });
  });
  assert.deepEqual(pageErrors, []);
});
