// Identification from the discovery wizard against the real back end, a private CUPS scheduler and
// a fake sysfs tree with the GT-3's USB device behind its queue: the result card, the owner's draft
// in the add-printer form, the printer report previewed, kept and saved through the save dialog's
// stand-in, the saved lists, and identifying again from the draft.
import { mkdtemp, readFile, readdir, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import { missingCupsd, startCupsd } from "./cupsd";
import {
  addUsbDevice,
  cleanupInReverse,
  openPage,
  requirePrerequisites,
  severeAccessibilityFindings,
  startServer,
  stopServer,
} from "./harness";
import type { Server } from "./harness";
import { ipc } from "./jobFixtures";

type Fact = { value: unknown; source: string; note: string };
type DraftListing = {
  drafts: {
    deviceKey: string;
    profile: { displayName: string; facts: Record<string, Fact>; control: string };
  }[];
};
type SavedDevices = { devices: { deviceKey: string; history: unknown[] }[] };

/** The report as the page previews it: the payload's four members in order, indented by two. */
const reportText = (payload: Record<string, unknown>) =>
  JSON.stringify(
    Object.fromEntries(
      ["schema", "appVersion", "fingerprint", "draft"]
        .filter((k) => k in payload)
        .map((k) => [k, payload[k]]),
    ),
    null,
    2,
  );

async function answerSaveDialog(server: Server, answer: unknown): Promise<void> {
  const response = await fetch(`${server.url}/test/save-dialog`, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Quorvex-Key": server.key },
    body: JSON.stringify(answer),
  });
  if (!response.ok)
    throw new Error(`/test/save-dialog answered ${response.status}: ${await response.text()}`);
}

test("a print queue is identified, drafted and reported from the wizard", { timeout: 240_000 }, async (t) => {
  requirePrerequisites();
  const missing = missingCupsd();
  if (missing) return t.skip(missing);

  const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-identify-"));
  const defer = cleanupInReverse(t);
  defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
  const sysfs = path.join(scratch, "sys");
  addUsbDevice(sysfs, "1-1", { idVendor: "04f9", idProduct: "5002", serial: "GT3A", product: "GT-3" });
  const cups = await startCupsd(path.join(scratch, "cups"));
  defer(() => cups.stop());
  cups.setUsbPrinters([{ uri: "usb://Brother/GT-3?serial=GT3A", deviceId: "MFG:Brother;MDL:GT-3;" }]);
  cups.addQueue("Garment", "usb://Brother/GT-3?serial=GT3A");
  const dataHome = path.join(scratch, "data");
  const server = await startServer(process.env.QUORVEX_WEB_BIN!, dataHome, {
    ...cups.env,
    QUORVEX_SYSFS_ROOT: sysfs,
    QUORVEX_WEB_TEST_HOOKS: "1",
  });
  defer(() => stopServer(server));
  const appFolder = path.join(dataHome, "com.quorvex.redozuvizera");

  const { page, pageErrors } = await openPage(server, scratch, defer);
  const wizard = page.getByRole("dialog", { name: "Printer Discovery" });
  await page.goto(server.pageUrl);
  await page.locator("#boot-splash").waitFor({ state: "detached", timeout: 60_000 });
  await page.getByRole("button", { name: "Add Printer", exact: true }).click();
  const queueRow = wizard
    .getByRole("list", { name: "Your printers" })
    .getByRole("listitem")
    .filter({ hasText: "Garment" });
  await queueRow.waitFor();
  const card = queueRow.getByRole("article");
  let deviceKey = "";

  await t.test("Identify reads the queue and shows what it is, on what evidence", async () => {
    await queueRow.getByRole("button", { name: "Identify", exact: true }).click();
    await card.waitFor();
    const saved = await ipc<SavedDevices>(server, "list_device_fingerprints", {});
    assert.equal(saved.devices.length, 1);
    deviceKey = saved.devices[0]!.deviceKey;
    assert.equal(await card.getAttribute("aria-label"), `Identification of ${deviceKey}`);
    const text = (await card.textContent()) ?? "";
    assert.match(await card.getByRole("heading").innerText(), /^Matched /);
    assert.match(text, /FamilyCUPS print queue/);
    assert.match(text, /ControlRead status/);
    assert.match(text, /Quorvex canRead this print queue's state and jobs from CUPS\./);
    assert.match(text, /Matched byUSB id 04f9:5002/);
    assert.ok((await card.getByRole("list", { name: "What is known" }).getByRole("listitem").count()) > 0);
    const read = card.getByText(/^What was read \(.*, saved on this computer only\)$/);
    await read.click();
    const lines = await card.locator(".idn-read pre").innerText();
    assert.match(lines, /^> CUPS queue attributes/m);
    assert.match(lines, /^< printer-make-and-model: /m);
    assert.doesNotMatch((await wizard.textContent()) ?? "", /\bMac\b/);
  });

  const form = card.getByRole("region", { name: "Add this printer" });
  const draftForm = card.getByRole("region", { name: "Your draft for this machine" });

  await t.test("the form proposes the name, refuses an empty fact and saves a confirmed one", async () => {
    await card.getByRole("button", { name: "Not this machine? Correct it" }).click();
    await form.waitFor();
    await form
      .getByText(/^Quorvex matched this to .+\. Your draft replaces that match on this computer\.$/)
      .waitFor();
    const name = form.getByLabel("Machine name");
    assert.notEqual(await name.inputValue(), "");
    await name.fill("Shop GT-3");
    await form.getByLabel("Add a fact you know…").selectOption({ label: "Bed shape" });
    await form.getByRole("button", { name: "Add", exact: true }).click();
    await form.getByRole("button", { name: "Save draft" }).click();
    await form
      .getByRole("alert")
      .filter({ hasText: "Bed shape is empty: fill it in or remove it." })
      .waitFor();
    assert.equal((await ipc<DraftListing>(server, "list_printer_drafts", {})).drafts.length, 0);
    await form.getByRole("textbox", { name: "Bed shape" }).fill("rectangular platen");
    await form.getByRole("button", { name: "Save draft" }).click();
    await draftForm
      .getByRole("status")
      .filter({ hasText: /^Saved .+\. Identify the machine again to use it\.$/ })
      .waitFor();
    const [draft] = (await ipc<DraftListing>(server, "list_printer_drafts", {})).drafts;
    assert.equal(draft!.deviceKey, deviceKey);
    assert.equal(draft!.profile.displayName, "Shop GT-3");
    assert.deepEqual(
      { value: draft!.profile.facts.bedShape!.value, source: draft!.profile.facts.bedShape!.source },
      { value: "rectangular platen", source: "OWNER_CONFIRMED" },
    );
    assert.equal(draft!.profile.control, "READ_STATUS");
  });

  const report = draftForm.getByRole("region", { name: "Send to Quorvex (optional)" });
  let preview = "";

  await t.test(
    "the preview is the payload, and Send without a service keeps it in the data folder",
    async () => {
      await report.getByRole("button", { name: "Preview report" }).click();
      const block = report.getByLabel("Exactly what will be sent");
      await block.waitFor();
      preview = await block.innerText();
      const payload = await ipc<Record<string, unknown>>(server, "printer_report_payload", { deviceKey });
      assert.equal(preview, reportText(payload));
      assert.doesNotMatch(preview, /Garment|serial=GT3A/);
      await report.getByRole("button", { name: "Send to Quorvex" }).click();
      const alert = report.getByRole("alert");
      await alert.waitFor();
      const said = await alert.innerText();
      const kept =
        /^No report service is configured in this build, so nothing was sent\. The report was kept on this computer: (\S+\.json) /.exec(
          said,
        );
      assert.ok(kept, said);
      assert.equal(path.dirname(kept[1]!), path.join(appFolder, "printer-reports"));
      assert.equal(await readFile(kept[1]!, "utf8"), preview);
    },
  );

  await t.test("Save report file… writes where the save dialog's stand-in chose", async () => {
    const chosen = path.join(scratch, "gt3 report.json");
    await answerSaveDialog(server, { path: chosen });
    await report.getByRole("button", { name: "Save report file…" }).click();
    await report
      .getByRole("status")
      .filter({ hasText: `Saved: ${chosen}` })
      .waitFor();
    assert.equal(await readFile(chosen, "utf8"), preview);
    await answerSaveDialog(server, { cancel: true });
    await report.getByRole("button", { name: "Save report file…" }).click();
    await report.getByRole("button", { name: "Save report file…" }).and(page.locator(":enabled")).waitFor();
    assert.equal(await report.getByRole("status").count(), 0);
    assert.deepEqual(
      (await readdir(scratch)).filter((n) => n.endsWith(".json")),
      ["gt3 report.json"],
    );
  });

  await t.test("the saved identifications and drafts list what is kept", async () => {
    await wizard.getByText("Saved identifications (on this computer only)").click();
    const saved = wizard.getByRole("list", { name: "Saved identifications" }).getByRole("listitem");
    await saved
      .filter({ hasText: deviceKey })
      .filter({ hasText: /1 saved, latest / })
      .waitFor();
    await wizard.getByText("Your printer drafts (on this computer only)").click();
    const drafts = wizard.getByRole("list", { name: "Your printer drafts" }).getByRole("listitem");
    await drafts.filter({ hasText: "Shop GT-3" }).filter({ hasText: "Read status at most" }).waitFor();
  });

  await t.test("identifying again names the owner's draft", async () => {
    await queueRow.getByRole("button", { name: "Identify", exact: true }).click();
    await card.getByRole("heading", { name: "Your draft: Shop GT-3 (not verified by Quorvex)" }).waitFor();
    await card.getByRole("button", { name: "Edit your draft" }).waitFor();
    await wizard
      .getByRole("list", { name: "Saved identifications" })
      .getByRole("listitem")
      .filter({ hasText: /2 saved, latest / })
      .waitFor();
    assert.deepEqual(await severeAccessibilityFindings(page), []);
    assert.deepEqual(pageErrors, []);
  });
});
