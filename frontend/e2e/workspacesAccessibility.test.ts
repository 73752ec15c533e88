// Every workspace of the launcher on a fresh data folder, at a laptop's 1366 × 768, against a real
// quorvex-web: axe-core finds nothing critical or serious in any of them, nor in a design canvas
// with a layer in a group and its Layers panel open.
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
  const designs: string[] = [];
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
    // A design canvas is scanned again with a layer in a group and its Layers panel open: the rows
    // of the layer list and the layer's editors are drawn only then.
    const design = page.getByRole("toolbar", { name: "Design tools" });
    if ((await design.count()) === 0) continue;
    designs.push(destination);
    await design.getByRole("button", { name: "Add text" }).click();
    const panel = page.getByRole("complementary", { name: "Layers and properties" });
    await panel.getByRole("button", { name: "Your text", exact: true }).waitFor();
    await panel.getByRole("button", { name: "Group", exact: true }).click();
    await panel
      .getByRole("button", { name: /^Group \d+$/ })
      .first()
      .waitFor();
    for (const finding of await severeAccessibilityFindings(page))
      findings.push(`${destination} with a layer and the Layers panel open: ${finding}`);
  }
  assert.ok(designs.length > 0, "a workspace shows the design canvas");
  assert.deepEqual(findings, []);
  assert.deepEqual(pageErrors, []);
});
