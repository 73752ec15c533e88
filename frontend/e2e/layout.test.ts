// The print studio and the production queue at the smallest window (1180 × 760), at a laptop's
// 1366 × 768 and there with large text, as an operator
// meets them: every action of a queue row within reach, the floating Artwork panel collapsible and
// off the production bar, the queue row's Print gated by readiness and its checklist, focus back on
// the control that opened each dialog, and no critical or serious accessibility finding.
// Every step waits for a state of the page; none waits for time.
import { mkdir, readFile, writeFile } from "node:fs/promises";
import { createRequire } from "node:module";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import { connectThroughWizard } from "./wizard";
import type { Locator, Page } from "playwright-core";
import {
  artifacts,
  desktopWindow,
  gradientPng,
  largeText,
  outOfView,
  pressWhileShown,
  reachable as reachableIn,
  requirePrerequisites,
  serverOnEmptySysfs,
  setTextZoom,
} from "./harness";
import { ipc, openWorkspace, queueRippedJob, saveShopDtgProfile } from "./jobFixtures";

const sizes = [
  { viewport: { width: 1180, height: 760 }, text: 1 },
  { viewport: desktopWindow, text: 1 },
  { viewport: desktopWindow, text: largeText },
];

async function shot(page: Page, name: string) {
  await mkdir(artifacts, { recursive: true });
  const size = page.viewportSize()!;
  const text = await page.evaluate(() => document.documentElement.style.fontSize);
  await page.screenshot({
    path: path.join(artifacts, `layout-${name}-${size.width}x${size.height}${text ? "-large-text" : ""}.png`),
  });
}

async function severeFindings(page: Page, axeSource: string) {
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(axeSource);
  return page.evaluate(async () => {
    const axe = (window as unknown as { axe: { run: (...a: unknown[]) => Promise<unknown> } }).axe;
    const result = (await axe.run(document, { resultTypes: ["violations"] })) as {
      violations: { id: string; impact: string | null; nodes: { target: string[] }[] }[];
    };
    return result.violations
      .filter((v) => v.impact === "critical" || v.impact === "serious")
      .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
  });
}

const focused = (page: Page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    return el ? (el.getAttribute("aria-label") ?? el.textContent ?? "").trim() : "";
  });

const storeAction = (page: Page, call: string) =>
  page.evaluate(`Promise.resolve(window.__quorvexStore.getState().${call}).then(() => true)`);

for (const { viewport, text } of sizes)
  test(
    `the studio and the queue at ${viewport.width} × ${viewport.height}${text === 1 ? "" : `, text at ${text * 100} %`}`,
    { timeout: 300_000 },
    async (t) => {
      const reachable = (locator: Locator) => reachableIn(locator, viewport);
      requirePrerequisites();
      const axeSource = await readFile(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
      // No printer is found, whatever this machine has attached or queued.
      const { scratch, defer, server } = await serverOnEmptySysfs(t, "layout");
      const dtg = await saveShopDtgProfile(server);
      // UV ink on a DTG job, a GT-3 job and a job the connected simulator may print.
      const wrongInk = await queueRippedJob(server, scratch, "Wrong ink tees", "zuzur-a3-l1800");
      const gt3 = await queueRippedJob(server, scratch, "GT-3 tees", "brother-gt-361");
      const good = await queueRippedJob(
        server,
        scratch,
        "Team tees for the spring league, front print with a long name",
        dtg.id,
      );
      const picture = path.join(scratch, "tiger.png");
      await writeFile(picture, gradientPng(3000, 2400));

      const { page, pageErrors } = await openWorkspace(server, scratch, "dtg", defer);
      await page.setViewportSize(viewport);
      await setTextZoom(page, text);
      page.on("dialog", (dialog) => void dialog.accept(picture));
      const library = page.getByRole("complementary", { name: "Artwork library" });
      const bar = page.getByRole("contentinfo", { name: "Production bar" });
      const notices = page.getByRole("region", { name: "Notices" });

      await t.test("the Artwork panel folds away and never covers the production bar", async () => {
        await library.getByRole("button", { name: "Import" }).click();
        const card = library.getByRole("listitem", { name: "tiger.png" });
        await card.waitFor();
        await page
          .getByRole("complementary", { name: "Inspector" })
          .getByRole("combobox", { name: "Platen" })
          .selectOption("platen-a4");
        await card.click();
        await page.getByTestId("placed-artwork").waitFor();

        // Open, the panel leaves the bar's printer chip and Jobs button to the pointer.
        const chip = bar.getByRole("button", { name: /No printer found yet/ });
        for (const control of [chip, bar.getByRole("button", { name: /^Jobs/ })])
          assert.equal(await reachable(control), true, `${await control.textContent()} is covered`);
        await chip.click();
        const wizard = page.getByRole("dialog", { name: "Printer Discovery" });
        await wizard.waitFor();
        await page.keyboard.press("Escape");
        await wizard.waitFor({ state: "detached" });

        // The card's "×" arms its own removal and nothing else: the placed artwork stays.
        const other = library.getByRole("listitem", { name: "Wrong ink tees.png" });
        const [cross, cardBox] = [
          (await other.getByRole("button", { name: "Remove Wrong ink tees.png" }).boundingBox())!,
          (await other.boundingBox())!,
        ];
        assert.ok(
          cross.width < cardBox.width / 3,
          `the "×" is ${cross.width} px wide on a ${cardBox.width} px card`,
        );
        await other.getByRole("button", { name: "Remove Wrong ink tees.png" }).click();
        await other.getByRole("button", { name: "Remove?" }).waitFor();
        assert.equal(await card.getAttribute("aria-current"), "true");
        assert.equal(await other.getAttribute("aria-current"), null);

        const fold = library.getByRole("button", { name: "Hide artwork" });
        await fold.click();
        await library.getByRole("button", { name: "Show artwork" }).waitFor();
        assert.equal(await card.isVisible(), false);
        const folded = (await library.boundingBox())!;
        assert.ok(folded.height < 80, `the folded panel is ${folded.height} px high`);
        await shot(page, "studio-folded");
        await library.getByRole("button", { name: "Show artwork" }).click();
        await card.waitFor();
        // The frame's controls, the bar's reasons and the notices show whole (or scroll in their panel).
        assert.deepEqual(await outOfView(page.locator(".app-shell, body").first()), [], "studio");
        assert.deepEqual(await severeFindings(page, axeSource), [], "studio");
      });

      await t.test(
        "the jobs panel speaks of this system's spooler and gives focus back to Jobs",
        async () => {
          const jobs = bar.getByRole("button", { name: /^Jobs/ });
          await jobs.click();
          const panel = page.getByRole("dialog", { name: "Jobs and printing status" });
          await panel.getByText("Open Production Center").waitFor();
          assert.doesNotMatch((await page.locator("body").textContent()) ?? "", /macOS|\bMac\b/);
          await page.keyboard.press("Escape");
          await panel.waitFor({ state: "detached" });
          assert.match(await focused(page), /^Jobs/);
        },
      );

      await t.test("a disabled primary button looks disabled and its reason can be read", async () => {
        await storeAction(page, `setActiveProfile(${JSON.stringify("zuzur-a3-l1800")})`);
        const print = bar.getByRole("button", { name: "PRINT", exact: true });
        assert.equal(await print.getAttribute("aria-disabled"), "true");
        const look = await print.evaluate((el) => {
          const css = getComputedStyle(el);
          return { cursor: css.cursor, background: css.backgroundColor };
        });
        assert.equal(look.cursor, "not-allowed");
        assert.notEqual(look.background, "rgb(8, 116, 121)", "a disabled PRINT keeps the primary colour");
        const note = page.locator("#print-note, #send-note").first();
        await note.waitFor();
        const cut = await note.evaluate((el) => el.scrollWidth > el.clientWidth + 1);
        assert.equal(cut, false, "the reason note is cut off");
        // Notices that stay until dismissed stand apart from the bar: its buttons and reasons stay in reach.
        for (const [kind, text] of [
          ["warning", "A warning that stays until it is dismissed."],
          ["error", "An error that stays until it is dismissed."],
        ])
          await storeAction(page, `pushNotice(${JSON.stringify(kind)}, ${JSON.stringify(text)})`);
        await notices.getByText("An error that stays", { exact: false }).waitFor();
        const stack = (await notices.boundingBox())!;
        const footer = (await bar.boundingBox())!;
        assert.ok(
          stack.y + stack.height <= footer.y || stack.y >= footer.y + footer.height,
          `the notices reach ${stack.y + stack.height - footer.y} px into the production bar`,
        );
        for (const control of [note, print, bar.getByRole("button", { name: "Send to GT-3" })])
          assert.equal(await reachable(control), true, `${await control.textContent()} is covered`);
        await shot(page, "studio-disabled");
      });

      const row = (id: string) => page.getByTestId(`queue-row-${id}`);
      await t.test("every action of a queue row is within reach", async () => {
        await connectThroughWizard(page);
        // The launcher ranks a name above a description: "production" is the Production Center.
        await page.getByRole("button", { name: "Workspaces" }).click();
        await page.getByPlaceholder("Search workspaces…").fill("production");
        await page.getByPlaceholder("Search workspaces…").press("Enter");
        await page.getByTestId("current-workspace").getByText("Production Center").waitFor();
        await page.getByRole("tab", { name: "Queue", exact: true }).click();
        await row(good).waitFor();
        // Values show their labels, not the records' raw words.
        await row(good).getByText("Draft", { exact: true }).waitFor();
        await row(good).locator(".queue-status").getByText("Ready", { exact: true }).waitFor();
        // The notices of the studio steps sit over the lower right corner; they are dismissed first.
        const dismissAll = notices.getByRole("button", { name: "Dismiss all" });
        if (await dismissAll.isVisible()) await pressWhileShown(dismissAll);
        const dismiss = notices.getByRole("button", { name: "Dismiss notification", exact: true });
        while ((await dismiss.count()) > 0) await pressWhileShown(dismiss.first());
        const main = page.locator(".app-main");
        const overflow = await main.evaluate((el) => el.scrollWidth - el.clientWidth);
        assert.ok(overflow <= 0, `the queue is ${overflow} px wider than the window`);
        const r = row(good);
        const more = r.getByText("More", { exact: true });
        await more.click();
        const names = [
          "Proof",
          "RIP",
          "Print via system driver…",
          "Hand off to folder…",
          "Save print file…",
          "Hold",
          "Cancel",
          "Duplicate",
          "Export",
          "Delete",
        ];
        for (const name of [
          `Move ${"Team tees for the spring league, front print with a long name"} up`,
          "Print",
        ])
          assert.equal(
            await reachable(r.getByRole("button", { name, exact: true })),
            true,
            `${name} is out of reach`,
          );
        for (const name of names) {
          const button = r.getByRole("button", { name, exact: true });
          await button.evaluate((el) => el.scrollIntoView({ block: "nearest", inline: "nearest" }));
          assert.equal(await reachable(button), true, `${name} is out of reach`);
        }
        await shot(page, "queue-more");
        assert.deepEqual(await severeFindings(page, axeSource), [], "queue with a row's menu open");
        await more.click();
      });

      await t.test(
        "the row's Print refuses a wrong printer and a GT-3 job, and asks for the checklist",
        async () => {
          for (const [id, why] of [
            [wrongInk, "Installed ink system (UV) does not match DTG mode"],
            [gt3, "native printing is unavailable on this machine"],
          ] as const) {
            const print = row(id).getByRole("button", { name: "Print", exact: true });
            await print.click();
            const dialog = page.getByRole("dialog", { name: "Hardware Checklist" });
            await dialog.getByRole("alert").getByText(why, { exact: false }).waitFor();
            assert.equal(await dialog.getByRole("button", { name: "Confirm & Print" }).isDisabled(), true);
            await page.keyboard.press("Escape");
            await dialog.waitFor({ state: "detached" });
            assert.equal(await focused(page), "Print", "focus did not come back to the row's Print");
          }
          const print = row(good).getByRole("button", { name: "Print", exact: true });
          await print.click();
          const dialog = page.getByRole("dialog", { name: "Hardware Checklist" });
          const confirm = dialog.getByRole("button", { name: "Confirm & Print" });
          await dialog.getByText("This print runs on the simulator — no hardware will move.").waitFor();
          assert.equal(await confirm.isDisabled(), true);
          assert.deepEqual(
            await outOfView(dialog, [".modal__foot button", '[role="alert"]', ".modal__notices .notice"]),
            [],
            "checklist",
          );
          assert.deepEqual(await severeFindings(page, axeSource), [], "checklist");
          const boxes = dialog.getByRole("checkbox");
          for (let i = 0; i < (await boxes.count()); i++) await boxes.nth(i).check();
          await confirm.click();
          await dialog.waitFor({ state: "detached" });
          const stored = async () =>
            (await ipc<{ id: string; status: string }[]>(server, "list_jobs", {})).find((j) => j.id === good)
              ?.status;
          assert.notEqual(await stored(), "READY");
          for (const id of [wrongInk, gt3])
            assert.equal(
              (await ipc<{ id: string; status: string }[]>(server, "list_jobs", {})).find((j) => j.id === id)
                ?.status,
              "READY",
            );
        },
      );

      await t.test("the last tab opens from the keyboard", async () => {
        // At this width the frame's SIMULATION banner lies over the last tab, so it is chosen by keyboard.
        await page.getByRole("tab", { name: "Release Checklist", exact: true }).focus();
        await page.keyboard.press("Enter");
        await page.getByRole("heading", { name: "Release checklist", exact: true }).waitFor();
        await page.getByRole("tab", { name: "Queue", exact: true }).click();
      });

      await t.test("focus comes back to the row's menu after a dialog opened from it closes", async () => {
        const r = row(wrongInk);
        const more = r.getByText("More", { exact: true });
        await more.click();
        await r.getByRole("button", { name: "Proof", exact: true }).click();
        const proof = page.getByRole("dialog", { name: /Wrong ink tees/ });
        await proof.waitFor();
        await page.keyboard.press("Escape");
        await proof.waitFor({ state: "detached" });
        assert.equal(await focused(page), "More");
        assert.deepEqual(pageErrors, []);
      });
    },
  );
