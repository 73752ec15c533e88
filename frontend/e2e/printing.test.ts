// Printing from the DTG studio against a real quorvex-web and a private cupsd: PRINT on the
// simulated printer through the hardware checklist, a system-driver print with white layers to a
// file queue, and presets saved, applied, exported and imported through the path prompt that
// stands in for the native file dialogs. Every step waits for a state of the page or the back end.
import { existsSync } from "node:fs";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import { missingCupsd, startCupsd } from "./cupsd";
import {
  artifacts,
  cleanupInReverse,
  gradientPng,
  openPage,
  requirePrerequisites,
  startServer,
  stopServer,
} from "./harness";
import { ipc, saveShopDtgProfile } from "./jobFixtures";

type Job = { id: string; status: string };

/** Runs one store action in the page (a string, so the test's compiler adds no helpers the page lacks). */
const storeAction = (page: Page, call: string) =>
  page.evaluate(`Promise.resolve(window.__quorvexStore.getState().${call}).then(() => true)`);

test("printing paths of the DTG studio", { timeout: 300_000 }, async (t) => {
  requirePrerequisites();
  const missing = missingCupsd();
  if (missing) return t.skip(missing);

  const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-printing-"));
  const defer = cleanupInReverse(t);
  defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
  const cups = await startCupsd(path.join(scratch, "cups"));
  defer(() => cups.stop());
  const spooled = path.join(scratch, "spooled");
  await mkdir(spooled);
  cups.addGt3FileQueue("Shop", path.join(spooled, "shop.out"));

  const picture = path.join(scratch, "tiger print.png");
  // 3000 px over the 10 in centre-chest width is 300 dpi: no smoother copy, no resolution prompt.
  await writeFile(picture, gradientPng(3000, 300));
  const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"), cups.env);
  defer(() => stopServer(server));
  const profile = await saveShopDtgProfile(server);

  const { page, pageErrors } = await openPage(server, scratch, defer);
  // The loopback shell has no file dialogs: the browser's prompt asks for the path instead.
  let typedPath = picture;
  const prompts: string[] = [];
  page.on("dialog", (dialog) => {
    prompts.push(dialog.message());
    void dialog.accept(typedPath);
  });

  await page.goto(server.pageUrl);
  await page.locator("#boot-splash").waitFor({ state: "detached", timeout: 60_000 });
  await page.getByRole("button", { name: "Workspaces" }).click();
  await page.getByPlaceholder("Search workspaces…").fill("DTG Studio");
  await page.getByPlaceholder("Search workspaces…").press("Enter");
  const library = page.getByRole("complementary", { name: "Artwork library" });
  await library.getByRole("button", { name: "Import" }).click();
  const card = library.getByRole("listitem", { name: "tiger print.png" });
  await card.waitFor();
  const inspector = page.getByRole("complementary", { name: "Inspector" });
  const platenSelect = inspector.getByRole("combobox").first();
  await platenSelect.selectOption({ index: 1 });
  await card.click();
  await page.getByTestId("placed-artwork").waitFor();
  await storeAction(page, `setActiveProfile(${JSON.stringify(profile.id)})`);

  const bar = page.getByRole("contentinfo", { name: "Production bar" });
  const printButton = bar.getByRole("button", { name: "PRINT", exact: true });
  await mkdir(artifacts, { recursive: true });

  await t.test("PRINT runs on the simulated printer after every check is confirmed", async () => {
    assert.equal(await printButton.getAttribute("aria-disabled"), "true");
    assert.equal(await printButton.getAttribute("title"), "No printer connected");
    // Connected from the screen: Add Printer, the report, then the simulator's card.
    await page.getByRole("button", { name: "Add Printer", exact: true }).click();
    const wizard = page.getByRole("dialog", { name: "Printer Discovery" });
    await wizard.getByRole("heading", { name: "Your printers" }).waitFor();
    await wizard.getByRole("button", { name: "Next" }).click();
    await wizard
      .getByRole("article")
      .filter({ hasText: "SIMULATION" })
      .getByRole("button", { name: "Connect" })
      .click();
    await wizard.waitFor({ state: "detached" });
    await bar.getByTestId("printer-chip").getByText("SIMULATION").waitFor();
    await page.waitForFunction(
      () =>
        document.querySelector('[aria-label="Production bar"] button[aria-disabled="false"]')?.textContent ===
        "PRINT",
    );
    await printButton.click();
    const checklist = page.getByRole("dialog", { name: "Hardware Checklist" });
    await checklist.getByText("This print runs on the simulator — no hardware will move.").waitFor();
    const confirm = checklist.getByRole("button", { name: "Confirm & Print" });
    assert.equal(await confirm.isDisabled(), true);
    // The bulk button ticks what the app computed; what lies on the platen is left to the operator.
    const byHand = [
      "Platen is clear of tools and obstructions",
      "Correct garment loaded and pressed flat",
      "Machine origin is correct for this platen",
    ];
    await checklist.getByRole("button", { name: "Confirm the 4 items the app checked itself" }).click();
    await checklist.getByRole("button", { name: "4 app-checked items confirmed" }).waitFor();
    await checklist.getByText("3 checks left to confirm").waitFor();
    for (const name of byHand)
      assert.equal(await checklist.getByRole("checkbox", { name }).isChecked(), false);
    assert.equal(await confirm.isDisabled(), true);
    for (const name of byHand) await checklist.getByRole("checkbox", { name }).check();
    assert.equal(await confirm.isDisabled(), false);
    await checklist.getByRole("checkbox", { name: byHand[0] }).uncheck();
    await checklist.getByText("1 check left to confirm").waitFor();
    assert.equal(await confirm.isDisabled(), true);
    await checklist.getByRole("checkbox", { name: byHand[0] }).check();
    await page.screenshot({ path: path.join(artifacts, "printing-checklist.png") });
    await confirm.click();
    await checklist.waitFor({ state: "detached" });
    // The window's own status poll advances the simulated print until the job completes.
    await bar.getByText("1 Complete").waitFor({ timeout: 120_000 });
    const jobs = await ipc<Job[]>(server, "list_jobs", {});
    assert.deepEqual(
      jobs.map((j) => j.status),
      ["COMPLETE"],
    );
  });

  await t.test(
    "a system-driver print lays the white layers, then the colour pass, on the file queue",
    async () => {
      await storeAction(page, "setWhiteOnlyPasses(2)");
      await bar.getByText("2 white layers first").waitFor();
      await bar.getByRole("button", { name: "Print via system driver" }).click();
      const dialog = page.getByRole("dialog", { name: "Print via system driver" });
      await dialog.getByRole("combobox").waitFor();
      assert.equal(await dialog.getByRole("combobox").inputValue(), "Shop");
      const submit = dialog.getByRole("button", { name: "Submit to OS queue" });
      assert.equal(await submit.isDisabled(), true);
      await dialog.getByRole("button", { name: /^Confirm the \d+ items the app checked itself$/ }).click();
      for (const box of await dialog.getByRole("checkbox").all()) await box.check();
      await dialog.getByText("This send lays 2 white layers before the print", { exact: false }).waitFor();
      await submit.click();
      const result = dialog.getByRole("region", { name: "Submission result" });
      // The result panel, or the error notice that says why there is none.
      const refusal = page.locator(".notice--error .notice__text");
      await result.or(refusal).first().waitFor({ timeout: 60_000 });
      assert.equal(await refusal.count(), 0, await refusal.allInnerTexts().then((t) => t.join("\n")));
      await result.getByRole("heading", { name: "Submitted to the OS print queue" }).waitFor();
      await result.getByText("2 of 2 sent accepted").waitFor();
      await result.getByText(/^White layer 1 — accepted as Shop-\d+$/).waitFor();
      await result.getByText(/^White layer 2 — accepted as Shop-\d+$/).waitFor();
      await result.getByRole("heading", { name: "Colour pass" }).waitFor();
      await page
        .getByText(/^2 white layers, then the colour pass submitted to "Shop" as spooler job Shop-\d+\./)
        .waitFor();
      assert.equal(await dialog.getByRole("button", { name: "Submit to OS queue" }).isDisabled(), true);
      await page.screenshot({ path: path.join(artifacts, "printing-system-driver.png") });
      // Three spooler jobs reached the private scheduler, and the stack was cleared for the next send.
      assert.equal(cups.jobs("Shop").length, 3);
      await bar.getByText("2 white layers first").waitFor({ state: "detached" });
      await dialog.getByRole("button", { name: "Close" }).click();
      await dialog.waitFor({ state: "detached" });
    },
  );

  const presets = inspector.getByRole("list", { name: "Presets" });
  const readout = page.locator(".placement-readout");

  await t.test("a saved preset puts the whole setup back", async () => {
    const saved = (await readout.textContent()) ?? "";
    await bar.getByRole("button", { name: "Save print" }).click();
    const form = bar.getByRole("form", { name: "Save preset" });
    assert.equal(await form.getByLabel("Preset name").inputValue(), "tiger print");
    await form.getByLabel("Preset name").fill("Front tee");
    await form.getByRole("button", { name: "Save" }).click();
    await page.getByText('Preset "Front tee" saved').waitFor();
    await inspector.getByRole("button", { name: "Presets", exact: true }).click();
    const row = presets.getByRole("listitem", { name: "Front tee" });
    await row.getByText(/^tiger print\.png · DTG · .+ · Shop DTG$/).waitFor();

    await inspector.getByLabel("W", { exact: true }).fill("120");
    await inspector.getByLabel("W", { exact: true }).press("Enter");
    await page.waitForFunction(
      (sel) => document.querySelector(sel)?.textContent?.startsWith("120.0 ×") ?? false,
      ".placement-readout",
    );
    await row.getByRole("button", { name: "Apply" }).click();
    await page.getByText('Preset "Front tee" applied with "tiger print.png"').waitFor();
    assert.equal(await readout.textContent(), saved);
  });

  await t.test("a preset travels as a .vraxpreset file", async () => {
    const file = path.join(scratch, "front.vraxpreset");
    typedPath = file;
    const row = presets.getByRole("listitem", { name: "Front tee" });
    await row.getByRole("button", { name: "Export" }).click();
    await page.getByText(`Preset exported to ${file}`).waitFor();
    assert.ok(existsSync(file));
    assert.equal(prompts.at(-1), "Save as — path:");

    await row.getByRole("button", { name: "Delete", exact: true }).click();
    await row.getByRole("button", { name: "Delete?" }).click();
    await inspector.getByText("None saved").waitFor();
    await inspector.getByRole("button", { name: "Import…" }).click();
    await page.getByText('Preset "Front tee" imported').waitFor();
    await presets.getByRole("listitem", { name: "Front tee" }).waitFor();
    assert.match(prompts.at(-1)!, /^Import preset — path/);
    await page.screenshot({ path: path.join(artifacts, "printing-presets.png") });
  });

  assert.deepEqual(pageErrors, []);
});
