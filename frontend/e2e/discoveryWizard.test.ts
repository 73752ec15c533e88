// The printer discovery wizard against the real back end, a private CUPS scheduler and a fake sysfs
// tree: the scan lists the queues, a machine is recorded from a queue and by hand, and the live
// link connects the simulated printer. Every step waits for a state of the page or the back end.
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import { missingCupsd, startCupsd } from "./cupsd";
import {
  addUsbDevice,
  cleanupInReverse,
  gradientPng,
  openPage,
  requirePrerequisites,
  startServer,
  stopServer,
} from "./harness";
import { ipc } from "./jobFixtures";

type Profile = {
  id: string;
  name: string;
  connection: string;
  printerType: string;
  supportedModes: string[];
  bedWidthMm: number;
  notes: string;
};
type Adapter = { id: string; isSimulation: boolean };

test("the discovery wizard reaches the printers from the screen", { timeout: 240_000 }, async (t) => {
  requirePrerequisites();
  const missing = missingCupsd();
  if (missing) return t.skip(missing);

  const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-wizard-"));
  const defer = cleanupInReverse(t);
  defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
  const sysfs = path.join(scratch, "sys");
  addUsbDevice(sysfs, "1-1", { idVendor: "04b8", idProduct: "1129", serial: "X5N1" });
  const cups = await startCupsd(path.join(scratch, "cups"));
  defer(() => cups.stop());
  cups.setUsbPrinters([{ uri: "usb://EPSON/L800?serial=X5N1", deviceId: "MFG:EPSON;MDL:L800;" }]);
  cups.addQueue("EPSON_L800", "usb://EPSON/L800?serial=x5n1");
  cups.addQueue("Back_Room", "usb://EPSON/ET-8550?serial=GONE");
  const picture = path.join(scratch, "tiger print.png");
  await writeFile(picture, gradientPng(3000, 300));
  const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"), {
    ...cups.env,
    QUORVEX_SYSFS_ROOT: sysfs,
  });
  defer(() => stopServer(server));

  const { page, pageErrors } = await openPage(server, scratch, defer);
  page.on("dialog", (dialog) => void dialog.accept(picture));
  const profiles = () => ipc<Profile[]>(server, "list_printer_profiles", {});
  const wizard = page.getByRole("dialog", { name: "Printer Discovery" });
  const addPrinter = page.getByRole("button", { name: "Add Printer", exact: true });

  await page.goto(server.pageUrl);
  await page.locator("#boot-splash").waitFor({ state: "detached", timeout: 60_000 });

  await t.test("Add Printer opens the wizard and the scan lists the queues in connection order", async () => {
    await addPrinter.click();
    await wizard.waitFor();
    const list = wizard.getByRole("list", { name: "Your printers" });
    await list.waitFor();
    const rows = await list.getByRole("listitem").allTextContents();
    assert.equal(rows.length, 2);
    assert.match(rows[0]!, /^EPSON_L800.*Plugged in/);
    assert.match(rows[1]!, /^Back_Room.*Not plugged in/);
    await wizard.getByText("Technical details").click();
    await wizard.getByRole("cell", { name: "usb://EPSON/ET-8550?serial=GONE" }).waitFor();
    assert.doesNotMatch((await wizard.textContent()) ?? "", /macOS|\bMac\b/);
  });

  await t.test("Add this one records the queue's profile; the queue then reads Already added", async () => {
    await wizard.getByRole("button", { name: "Next" }).click();
    const queue = wizard.getByRole("listitem").filter({ hasText: "usb://EPSON/L800?serial=x5n1" });
    await queue.getByRole("button", { name: "Add this one" }).click();
    const form = wizard.getByRole("form", { name: "Machine details" });
    assert.equal(await form.getByPlaceholder("What you call it in the shop").inputValue(), "EPSON L800");
    await form.getByRole("button", { name: "Add machine" }).click();
    await page.getByText('Added "EPSON L800".', { exact: false }).waitFor();
    await queue.getByRole("button", { name: "Already added" }).waitFor();
    const saved = (await profiles()).find((p) => p.name === "EPSON L800")!;
    assert.equal(saved.id, "epson-l800");
    assert.equal(saved.connection, "usb://EPSON/L800?serial=x5n1");
    assert.equal(saved.printerType, "DTG_TEXTILE — declared by the operator");
    assert.deepEqual(saved.supportedModes, ["DTG"]);
    assert.match(
      saved.notes,
      /^\d{4}-\d\d-\d\d: added by the operator\. Discovered as the CUPS print queue "EPSON_L800"/,
    );
  });

  await t.test(
    "by hand: the name must be new and a mode chosen, then it becomes the active profile",
    async () => {
      await wizard.getByRole("button", { name: "Add a machine by hand" }).click();
      const form = wizard.getByRole("form", { name: "Machine details" });
      const add = form.getByRole("button", { name: "Add machine" });
      await form
        .getByText("Give the machine a name — it is the only thing the printer picker shows.")
        .waitFor();
      await form.getByPlaceholder("What you call it in the shop").fill("epson l800");
      await form.getByText('You already have a machine called "epson l800".', { exact: false }).waitFor();
      await form.getByPlaceholder("What you call it in the shop").fill("Garage DTG+");
      await form.getByRole("combobox").selectOption("CUSTOM");
      await form.getByText("Choose at least one print mode.", { exact: false }).waitFor();
      assert.equal(await add.isDisabled(), true);
      await form.getByRole("checkbox", { name: "Direct to garment" }).check();
      assert.equal(await add.isDisabled(), false);
      await form.getByRole("combobox").selectOption("DTG_TEXTILE");
      assert.equal(await form.getByRole("checkbox", { name: "Direct to garment" }).isChecked(), true);
      await add.click();
      await form.waitFor({ state: "detached" });
      const saved = (await profiles()).find((p) => p.name === "Garage DTG+")!;
      assert.equal(saved.id, "garage-dtg-plus");
      assert.equal(saved.connection, "Not connected through this app.");
      assert.equal(saved.bedWidthMm, 0);
      assert.deepEqual(saved.supportedModes, ["DTG"]);
      assert.match(saved.notes, /Added by hand; no print queue was involved\./);
      assert.equal(
        await page.evaluate(`window.__quorvexStore.getState().activeProfileId`),
        "garage-dtg-plus",
      );
    },
  );

  const adapters = await ipc<Adapter[]>(server, "list_adapters", {});
  const real = adapters.find((a) => !a.isSimulation);

  await t.test("a failing adapter shows its error under its card and the wizard stays open", async (st) => {
    if (!real) return st.skip("no hardware adapter is registered");
    const card = wizard.getByRole("article").nth(adapters.indexOf(real));
    await card.getByRole("button", { name: "Connect" }).click();
    await card
      .getByRole("alert")
      .filter({ hasText: /^Connect failed: / })
      .waitFor();
    assert.equal(await page.evaluate(`window.__quorvexStore.getState().connectedAdapterId`), null);
    assert.equal(await wizard.isVisible(), true);
  });

  await t.test("the live link connects the simulated printer and the wizard closes", async () => {
    const sim = adapters.findIndex((a) => a.id === "zuzur-simulator");
    await wizard.getByRole("article").nth(sim).getByRole("button", { name: "Connect" }).click();
    await wizard.waitFor({ state: "detached" });
    assert.equal(
      await page.evaluate(`window.__quorvexStore.getState().connectedAdapterId`),
      "zuzur-simulator",
    );
  });

  await t.test("the studio offers PRINT for DTG on the added machine", async () => {
    await page.getByRole("button", { name: "Workspaces" }).click();
    await page.getByPlaceholder("Search workspaces…").fill("DTG Studio");
    await page.getByPlaceholder("Search workspaces…").press("Enter");
    const library = page.getByRole("complementary", { name: "Artwork library" });
    await library.getByRole("button", { name: "Import" }).click();
    const card = library.getByRole("listitem", { name: "tiger print.png" });
    await card.waitFor();
    await page
      .getByRole("complementary", { name: "Inspector" })
      .getByRole("combobox")
      .first()
      .selectOption({ index: 1 });
    await card.click();
    await page.getByTestId("placed-artwork").waitFor();
    await page.waitForFunction(
      () =>
        document.querySelector('[aria-label="Production bar"] button[aria-disabled="false"]')?.textContent ===
        "PRINT",
    );
  });

  await t.test("Escape closes the wizard and focus returns to the opener", async () => {
    await addPrinter.click();
    await wizard.waitFor();
    await page.keyboard.press("Escape");
    await wizard.waitFor({ state: "detached" });
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Add Printer");
    assert.deepEqual(pageErrors, []);
  });
});
