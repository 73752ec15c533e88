// Every workspace of the launcher on a fresh data folder, at a laptop's 1366 × 768, against a real
// quorvex-web: axe-core finds nothing critical or serious in any of them.
// Every step waits for a state of the page; none waits for time.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  cleanupInReverse,
  desktopWindow,
  requirePrerequisites,
  severeAccessibilityFindings,
  startServer,
  stopServer,
} from "./harness";
import { openWorkspace } from "./jobFixtures";

test("every workspace has no critical or serious accessibility finding", { timeout: 300_000 }, async (t) => {
  requirePrerequisites();
  const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-axe-"));
  const defer = cleanupInReverse(t);
  defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
  const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"));
  defer(() => stopServer(server));
  const { page, pageErrors } = await openWorkspace(server, scratch, "dtg", defer);
  await page.setViewportSize(desktopWindow);
  const launcher = page.getByRole("dialog", { name: "Choose where you want to work" });
  await page.getByRole("button", { name: "Workspaces" }).click();
  const destinations = [
    ...new Set(
      await launcher
        .locator("[data-destination]")
        .evaluateAll((cards) => cards.map((c) => c.getAttribute("data-destination")!)),
    ),
  ];
  await page.keyboard.press("Escape");
  await launcher.waitFor({ state: "detached" });
  assert.ok(destinations.length > 5, `the launcher offers ${destinations.join(", ")}`);
  const findings: string[] = [];
  for (const destination of destinations) {
    await page.getByRole("button", { name: "Workspaces" }).click();
    const card = launcher.locator(`[data-destination="${destination}"]`).first();
    await card.click();
    await launcher.waitFor({ state: "detached" });
    // The workspace's own code has arrived (a lazy workspace loads its part first) and is drawn.
    await page.waitForLoadState("networkidle");
    await page.locator(".app-main").waitFor();
    for (const finding of await severeAccessibilityFindings(page))
      findings.push(`${destination}: ${finding}`);
  }
  assert.deepEqual(findings, []);
  assert.deepEqual(pageErrors, []);
});
