// The keyboard in the discovery wizard, the notice strip and a reload at the smallest window
// (1180 × 760), at a laptop's 1366 × 768 and there with large text, against a real quorvex-web: focus never leaves an open dialog, the newest notice is
// always in view and no notice covers the workspace, a reload shows the printer the back end still
// holds, and the laser Control tab and Diagnostics have no serious accessibility finding.
// Every step waits for a state of the page; none waits for time.
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Locator, Page } from "playwright-core";
import {
  desktopWindow,
  largeText,
  outOfView,
  reachable as reachableIn,
  requirePrerequisites,
  setTextZoom,
  serverOnEmptySysfs,
  severeAccessibilityFindings,
} from "./harness";
import { openWorkspace } from "./jobFixtures";
import { connectThroughWizard } from "./wizard";

const sizes = [
  { viewport: { width: 1180, height: 760 }, text: 1 },
  { viewport: desktopWindow, text: 1 },
  { viewport: desktopWindow, text: largeText },
];

/** Where focus is: "dialog" inside the wizard on an enabled control, else what holds it. */
const focusPlace = (page: Page) =>
  page.evaluate(() => {
    const active = document.activeElement as HTMLElement | null;
    const dialog = document.querySelector('[role="dialog"][aria-label="Printer Discovery"]');
    if (!active || active === document.body) return "body";
    if (!dialog?.contains(active)) return `outside: ${active.outerHTML.slice(0, 120)}`;
    if (active.matches(":disabled")) return "a disabled control";
    return "dialog";
  });

const focusedText = (page: Page) => page.evaluate(() => (document.activeElement?.textContent ?? "").trim());

/** Presses Tab (or Shift+Tab) round the dialog more than once and checks focus after each press. */
async function cycle(page: Page, key: "Tab" | "Shift+Tab") {
  const count = await page
    .getByRole("dialog", { name: "Printer Discovery" })
    .evaluate((d) => d.querySelectorAll("button, input, select, summary, a[href]").length);
  for (let i = 0; i < count + 3; i++) {
    await page.keyboard.press(key);
    assert.equal(await focusPlace(page), "dialog", `after ${key} ×${i + 1}`);
  }
}

/** The boxes of two elements share some area. */
const overlap = async (a: Locator, b: Locator) => {
  const [p, q] = [await a.boundingBox(), await b.boundingBox()];
  if (!p || !q) return false;
  return p.x < q.x + q.width && q.x < p.x + p.width && p.y < q.y + q.height && q.y < p.y + p.height;
};

const push = (page: Page, kind: string, text: string) =>
  page.evaluate(
    ([k, t]) => {
      const store = (window as unknown as { __quorvexStore: { getState(): Record<string, unknown> } })
        .__quorvexStore;
      (store.getState().pushNotice as (kind: string, text: string) => void)(k!, t!);
    },
    [kind, text],
  );

for (const { viewport, text } of sizes)
  test(
    `dialogs, notices and a reload at ${viewport.width} × ${viewport.height}${text === 1 ? "" : `, text at ${text * 100} %`}`,
    { timeout: 300_000 },
    async (t) => {
      const reachable = (locator: Locator) => reachableIn(locator, viewport);
      requirePrerequisites();
      const { scratch, defer, server } = await serverOnEmptySysfs(t, "dialogs");
      const { page, pageErrors } = await openWorkspace(server, scratch, "dtg", defer);
      await page.setViewportSize(viewport);
      await setTextZoom(page, text);
      // The wizard's header, its step list, its buttons and the notices raised in it show whole.
      const wizardInView = async (where: string) =>
        assert.deepEqual(
          await outOfView(wizard, [
            ".discovery-wizard__head button",
            ".discovery-wizard__foot button",
            ".modal__notices .notice",
          ]),
          [],
          where,
        );
      const wizard = page.getByRole("dialog", { name: "Printer Discovery" });
      const openWizard = async () => {
        await page.getByRole("button", { name: "Add Printer", exact: true }).click();
        // The scan ends on the report step.
        await wizard.getByRole("heading", { name: "Your printers" }).waitFor();
        await wizardInView("the report step");
      };
      const step = () => wizard.locator('[aria-current="step"]').textContent();
      const openDestination = async (id: string) => {
        // The launcher is already open after a reload when the page opens on it; the button toggles it.
        const launcher = page.getByRole("dialog", { name: "Choose where you want to work" });
        if (!(await launcher.isVisible())) await page.getByRole("button", { name: "Workspaces" }).click();
        await launcher.locator(`[data-destination="${id}"]`).first().click();
        await launcher.waitFor({ state: "detached" });
      };

      await t.test("the step labels are apart and the first step opens at its top", async () => {
        await openWizard();
        const labels = await wizard
          .getByRole("list", { name: "Steps" })
          .getByRole("listitem")
          .allInnerTexts();
        assert.deepEqual(
          labels.map((l) => l.trim()),
          ["1. Detect", "2. Hardware Report", "3. Add a machine"],
        );
      });

      await t.test(
        "Back disabled under focus keeps focus in the dialog; Tab and Shift+Tab cycle",
        async () => {
          const back = wizard.getByRole("button", { name: "Back" });
          await back.focus();
          await page.keyboard.press("Enter");
          await page.waitForFunction(
            () => document.querySelector('[aria-current="step"]')?.textContent === "1. Detect",
          );
          assert.equal(await back.isDisabled(), true);
          assert.equal(await focusPlace(page), "dialog");
          await cycle(page, "Tab");
          await cycle(page, "Shift+Tab");
        },
      );

      await t.test("Escape closes the wizard from the first and the second step", async () => {
        await page.keyboard.press("Escape");
        await wizard.waitFor({ state: "detached" });
        await openWizard();
        assert.equal(await step(), "2. Hardware Report");
        await page.keyboard.press("Escape");
        await wizard.waitFor({ state: "detached" });
      });

      await t.test("one Enter on Next reaches the last step and a second one does not close it", async () => {
        await openWizard();
        await wizard.getByRole("button", { name: "Next" }).focus();
        await page.keyboard.press("Enter");
        await wizard.getByRole("heading", { name: "Add a machine" }).waitFor();
        await wizardInView("the last step");
        assert.equal(await focusPlace(page), "dialog");
        assert.notEqual(await focusedText(page), "Close");
        // The step opens at its top: its heading is in view.
        assert.equal(await reachable(wizard.getByRole("heading", { name: "Add a machine" })), true);
        await page.keyboard.press("Enter");
        assert.equal(await wizard.isVisible(), true);
      });

      await t.test(
        "a saved machine's form goes away under focus; focus and its notice stay in the dialog",
        async () => {
          const byHand = wizard.getByRole("button", { name: "Add a machine by hand" });
          if (await byHand.isVisible()) await byHand.click();
          const form = wizard.getByRole("form", { name: "Machine details" });
          await form.getByPlaceholder("What you call it in the shop").fill("Back room DTG");
          await form.getByRole("button", { name: "Add machine" }).focus();
          await page.keyboard.press("Enter");
          await form.waitFor({ state: "detached" });
          assert.equal(await focusPlace(page), "dialog");
          // The outcome is read inside the dialog, not behind its backdrop.
          const added = wizard.getByText('Added "Back room DTG".', { exact: false });
          await added.waitFor();
          assert.equal(await reachable(added), true);
          await cycle(page, "Tab");
          await page.keyboard.press("Escape");
          await wizard.waitFor({ state: "detached" });
        },
      );

      const notices = page.getByRole("region", { name: "Notices" });
      await t.test(
        "after a long error the newest error is whole in the window and nothing is covered",
        async () => {
          await push(
            page,
            "error",
            `Export failed: the folder could not be written. ${"More detail. ".repeat(120)}`,
          );
          await push(page, "error", "Export failed: the support package folder is read-only.");
          const newest = notices.getByRole("alert").filter({ hasText: "read-only" });
          await newest.waitFor();
          const box = (await newest.boundingBox())!;
          assert.ok(box.y >= 0 && box.y + box.height <= viewport.height, `the newest notice is at ${box.y}`);
          // The long one shows its first sentence and offers the rest.
          const long = notices.getByRole("alert").filter({ hasText: "could not be written" });
          await long.getByRole("button", { name: "Details" }).click();
          await long.getByRole("button", { name: "Hide details" }).waitFor();
          for (const covered of [
            page.locator('[aria-label="Production bar"]'),
            page.getByRole("group", { name: "Color" }),
            page.locator(".app-main"),
          ])
            if (await covered.isVisible()) {
              // With larger text a control may sit further down its scrolling panel: where it is shown.
              await covered.scrollIntoViewIfNeeded();
              assert.equal(await overlap(notices, covered), false, `the notices cover ${covered.toString()}`);
            }
          await notices.getByRole("button", { name: "Dismiss older" }).click();
          assert.equal(await notices.getByRole("alert").count(), 1);
          await notices.getByRole("button", { name: "Dismiss notification" }).click();
          await notices.waitFor({ state: "hidden" });
        },
      );

      await t.test("the studio's chips and the library header are not drawn over each other", async () => {
        const library = page.getByRole("complementary", { name: "Artwork library" });
        const count = library.locator(".panel__header .muted");
        assert.equal(await overlap(count, library.getByRole("button", { name: "Import" })), false);
        const front = page
          .getByRole("group", { name: "Garment side" })
          .getByRole("button", { name: "Front" });
        if (await front.isVisible()) assert.equal(await reachable(front), true);
      });

      await t.test("a reload while the simulator is connected shows it connected", async () => {
        await connectThroughWizard(page);
        const chip = page.getByTestId("printer-chip");
        await chip.getByText("SIMULATION").waitFor();
        await page.reload();
        await page.locator("#boot-splash").waitFor({ state: "detached", timeout: 60_000 });
        await openDestination("dtg");
        await chip.getByText("SIMULATION").waitFor();
        assert.equal(
          await page.evaluate(`window.__quorvexStore.getState().connectedAdapterId`),
          "zuzur-simulator",
        );
        assert.doesNotMatch((await chip.textContent()) ?? "", /No printer found yet/);
      });

      await t.test("the 3D workspace: no notice over it, and no printer simulator badge", async () => {
        await openDestination("3d");
        await push(page, "warning", "A warning that stays until it is dismissed.");
        await notices.getByRole("status").waitFor();
        assert.equal(await overlap(notices, page.locator(".app-main")), false);
        assert.equal(await page.locator(".simulation-banner").count(), 0);
        await notices.getByRole("button", { name: "Dismiss notification" }).click();
      });

      await t.test("Diagnostics and the release checklist at this size", async () => {
        await openDestination("operate");
        assert.equal(await reachable(page.getByRole("tab", { name: "Release Checklist" })), true);
        await page.getByRole("tab", { name: "Diagnostics", exact: true }).click();
        await page.getByRole("region", { name: "Live Probe" }).waitFor();
        assert.deepEqual(await severeAccessibilityFindings(page), [], "Diagnostics");
        // The transport log's rows scroll in a region the keyboard can reach.
        await page.getByRole("tab", { name: "Inspector", exact: true }).click();
        await page.getByRole("region", { name: "Transport log rows" }).waitFor();
        assert.deepEqual(await severeAccessibilityFindings(page), [], "Inspector");
        // The simulator is still connected: its marks are shown, and none is drawn over another.
        const marks = await page.evaluate(() =>
          Array.from(document.querySelectorAll("body *"))
            .filter((el) => el.children.length === 0 && el.textContent?.trim() === "SIMULATION")
            .map((el) => el.getBoundingClientRect())
            .filter((r) => r.width > 0 && r.height > 0)
            .map((r) => ({ left: r.left, right: r.right, top: r.top, bottom: r.bottom })),
        );
        assert.ok(marks.length > 0);
        for (const [i, a] of marks.entries())
          for (const b of marks.slice(i + 1))
            assert.ok(
              a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top,
              `SIMULATION marks overlap: ${JSON.stringify([a, b])}`,
            );
      });

      await t.test("the laser Control tab", async () => {
        await openDestination("laser");
        await page.getByRole("tab", { name: "Control" }).click();
        await page.getByTestId("laser-console").waitFor();
        // The printer simulator is still connected, but it is not the machine of this workspace.
        assert.equal(await page.locator(".simulation-banner").count(), 0);
        assert.deepEqual(await severeAccessibilityFindings(page), [], "laser Control tab");
        assert.deepEqual(pageErrors, []);
      });
    },
  );
