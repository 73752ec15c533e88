// The settings window against a real quorvex-web: opened with Ctrl+comma, searched, and the
// start-up chooser box written to the settings table.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  cleanupInReverse,
  requirePrerequisites,
  severeAccessibilityFindings,
  startServer,
  stopServer,
} from "./harness";
import { ipc, openWorkspace } from "./jobFixtures";

test("the settings window", { timeout: 120_000 }, async (t) => {
  requirePrerequisites();
  const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-settings-"));
  const defer = cleanupInReverse(t);
  defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
  const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"));
  defer(() => stopServer(server));
  const { page, pageErrors } = await openWorkspace(server, scratch, "operate", defer);

  await page.keyboard.press("Control+Comma");
  const settings = page.getByRole("dialog", { name: "Quorvex settings" });
  await settings.waitFor();

  await t.test("search finds colour management and says when nothing matches", async () => {
    const search = settings.getByRole("searchbox", { name: "Search settings" });
    await search.fill("icc");
    await settings.getByRole("heading", { name: "Results for “icc”" }).waitFor();
    await settings
      .getByRole("button", { name: "Color management → ICC profiles, rendering intent, ink limits" })
      .click();
    await settings.getByRole("region", { name: "Color management" }).waitFor();
    await search.fill("qqqzzz");
    await settings.getByText("No setting matches. Try a machine, material or feature name.").waitFor();
    await search.fill("");
  });

  await t.test("unticking the start-up question writes startup.skipChooser", async () => {
    // An owner who is asked at every start (the browser tests start past the question).
    await ipc(server, "set_setting", { key: "startup.skipChooser", value: "false" });
    await settings.getByRole("button", { name: "General", exact: true }).click();
    const box = settings.getByRole("checkbox", { name: "Ask which device and workspace at startup" });
    await box.and(page.locator(":enabled")).waitFor();
    assert.equal(await box.isChecked(), true);
    const written = page.waitForResponse(
      (r) =>
        r.url().endsWith("/ipc/set_setting") &&
        (r.request().postData() ?? "").includes("startup.skipChooser"),
    );
    await box.uncheck();
    assert.equal((await written).ok(), true);
    assert.equal(await ipc<string | null>(server, "get_setting", { key: "startup.skipChooser" }), "true");
    assert.deepEqual(await severeAccessibilityFindings(page), []);
  });

  await t.test("the devices section shows the catalogue in force and the run's check", async () => {
    await settings.getByRole("button", { name: "Devices & machines", exact: true }).click();
    const profiles = settings.getByRole("group", { name: "Printer profiles" });
    await profiles.getByText("Built into this version").waitFor();
    await settings.getByRole("group", { name: "Catalog" }).getByText("version 3 · 19 profiles").waitFor();
    // A development build has no update-signing key: its one check cannot verify anything. The
    // rows read the catalogue again later, so they show the check even when it ends after they opened.
    const check = settings.getByRole("group", { name: "Last update check" });
    await check.getByText(/^Not updated · /).waitFor({ timeout: 30_000 });
    await check.getByText(/no update-signing key built in/).waitFor();
    assert.equal(await settings.getByText("Not in Quorvex yet").count(), 0);
  });

  await t.test("Escape closes it", async () => {
    await page.keyboard.press("Escape");
    await settings.waitFor({ state: "detached" });
  });
  assert.deepEqual(pageErrors, []);
});
