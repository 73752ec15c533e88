// The support package page against a real quorvex-web: the collected facts before and after a
// hardware discovery, and the export through the typed-path stand-in for the save dialog.
import { readFileSync } from "node:fs";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import { cleanupInReverse, requirePrerequisites, startServer, stopServer } from "./harness";
import { ipc, openWorkspace } from "./jobFixtures";

test("the support package page", { timeout: 180_000 }, async (t) => {
  requirePrerequisites();
  const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-support-"));
  const defer = cleanupInReverse(t);
  defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
  const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"), {
    QUORVEX_SYSFS_ROOT: path.join(scratch, "sys"),
  });
  defer(() => stopServer(server));
  const { page, pageErrors } = await openWorkspace(server, scratch, "operate", defer);
  await page.getByRole("tab", { name: "Diagnostics", exact: true }).click();
  const support = page.getByLabel("Support package");

  await t.test("Run diagnostics shows the environment and the simulator", async () => {
    await support
      .getByText("Press Run diagnostics to collect app, adapter and hardware information.")
      .waitFor();
    await support.getByRole("button", { name: "Run diagnostics", exact: true }).click();
    const env = support.getByRole("region", { name: "Environment" });
    await env.getByText("0.1.38", { exact: true }).waitFor();
    assert.ok((await env.getByText("OS version", { exact: true }).count()) === 1);
    const adapters = support.getByRole("region", { name: "Printer adapters" });
    await adapters.getByText("Simulated", { exact: true }).first().waitFor();
  });

  await t.test("after a discovery, Refresh shows the seven capabilities", async () => {
    await ipc(server, "discover_hardware", {});
    await support.getByRole("button", { name: "Refresh", exact: true }).click();
    const caps = support.getByRole("region", { name: "Hardware capabilities" });
    await caps.getByRole("listitem").nth(6).waitFor();
    assert.equal(await caps.getByRole("listitem").count(), 7);
  });

  await t.test("Export support package… writes the file", async () => {
    const target = path.join(scratch, "support.json");
    let offered = "";
    page.once("dialog", (dialog) => {
      offered = dialog.defaultValue();
      void dialog.accept(target);
    });
    await support.getByRole("button", { name: "Export support package…" }).click();
    await page.getByText(`Support package exported to ${target}`).waitFor();
    assert.equal(offered, "quorvex-diagnostics.json");
    const written = JSON.parse(readFileSync(target, "utf8")) as {
      includesArtwork: boolean;
      appVersion: string;
    };
    assert.equal(written.appVersion, "0.1.38");
    assert.equal(written.includesArtwork, false);
  });
  assert.deepEqual(pageErrors, []);
});
