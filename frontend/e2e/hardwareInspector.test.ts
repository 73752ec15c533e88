// The Inspector's Hardware Inspector against a real quorvex-web, the private CUPS scheduler and a
// fake sysfs tree: an Epson engine with its printer interface, a CH340 serial adapter, and the
// scheduler's queues; the report exported through the typed-path stand-in for the folder dialog.
import { existsSync, mkdirSync, readFileSync, symlinkSync, writeFileSync } from "node:fs";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import { missingCupsd, startCupsd } from "./cupsd";
import {
  addUsbDevice,
  cleanupInReverse,
  requirePrerequisites,
  severeAccessibilityFindings,
  startServer,
  stopServer,
} from "./harness";
import { openWorkspace } from "./jobFixtures";

/** class/tty/<name> leading to the tty under `device`, whose driver is the usb-serial `driver`. */
function addTty(root: string, name: string, device: string, driver: string): void {
  const dev = path.join(root, "devices", device);
  const tty = path.join(dev, "tty", name);
  mkdirSync(tty, { recursive: true });
  mkdirSync(path.join(root, "class/tty"), { recursive: true });
  symlinkSync(path.relative(path.join(root, "class/tty"), tty), path.join(root, "class/tty", name));
  symlinkSync(path.relative(tty, dev), path.join(tty, "device"));
  const drv = path.join(root, "bus/usb-serial/drivers", driver);
  mkdirSync(drv, { recursive: true });
  symlinkSync(path.relative(dev, drv), path.join(dev, "driver"));
}

test("the Hardware Inspector", { timeout: 180_000 }, async (t) => {
  requirePrerequisites();
  const missing = missingCupsd();
  if (missing) return t.skip(missing);
  const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-hardware-inspector-"));
  const defer = cleanupInReverse(t);
  defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
  const sysfs = path.join(scratch, "sys");
  addUsbDevice(sysfs, "usb1", { idVendor: "1d6b", idProduct: "0002", bDeviceClass: "09" });
  addUsbDevice(sysfs, "1-1", { idVendor: "04b8", idProduct: "1129", product: "EPSON L1800\u0007" });
  addUsbDevice(sysfs, "1-1:1.0", { bInterfaceNumber: "00", bInterfaceClass: "07" });
  addUsbDevice(sysfs, "1-2", { idVendor: "1a86", idProduct: "7523", product: "USB Serial" });
  addUsbDevice(sysfs, "1-2:1.0", { bInterfaceNumber: "00", bInterfaceClass: "ff" });
  addTty(sysfs, "ttyUSB0", "pci0000:00/0000:00:14.0/1-2/1-2:1.0/ttyUSB0", "ch341-uart");
  // A device whose name is far wider than the card, without a blank to break it at.
  const longName = `Label${"W".repeat(300)}`;
  addUsbDevice(sysfs, "1-3", { idVendor: "0fe6", idProduct: "811e", product: longName });
  const cups = await startCupsd(path.join(scratch, "cups"));
  defer(() => cups.stop());
  cups.addQueue("EPSON_L1800", "usb://EPSON/L1800?serial=X5N1", { description: "EPSON L1800" });
  cups.addQueue("Office", "ipp://10.0.0.9/ipp/print");
  // A driver with 120 options that lpoptions -l lists, one line each (PageRegion, an option of
  // the GT-3 driver it builds on, is not listed).
  const gt3Ppd = readFileSync(
    path.join(import.meta.dirname, "..", "..", "tests", "fixtures", "cups", "brother-gt3.ppd"),
    "latin1",
  );
  const extra = Array.from(
    { length: 121 - (gt3Ppd.match(/^\*OpenUI /gm) ?? []).length },
    (_, i) =>
      `*OpenUI *Opt${i}/Option ${i}: PickOne\n*DefaultOpt${i}: A\n*Opt${i} A/A: ""\n*Opt${i} B/B: ""\n*CloseUI: *Opt${i}\n`,
  ).join("");
  const widePpd = path.join(scratch, "wide.ppd");
  writeFileSync(widePpd, gt3Ppd + extra, "latin1");
  cups.addPpdQueue("Wide", "ipp://10.0.0.10/ipp/print", widePpd);
  const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"), {
    ...cups.env,
    QUORVEX_SYSFS_ROOT: sysfs,
  });
  defer(() => stopServer(server));
  const { page, pageErrors } = await openWorkspace(server, scratch, "operate", defer);
  await page.getByRole("tab", { name: "Inspector", exact: true }).click();
  const card = page.getByRole("region", { name: "Hardware Inspector" });

  await t.test("before a run it says what a run collects, and cannot export", async () => {
    await card.getByText(/exactly what this computer exposes:$/).waitFor();
    await card.getByText("OS version, kernel release, CPU architecture and model identifier").waitFor();
    assert.equal(await card.getByRole("button", { name: "Export report…" }).isDisabled(), true);
  });

  await t.test("a run shows the devices, the port, the queues and the conclusion", async () => {
    const ran = page.waitForResponse((r) => r.url().endsWith("/ipc/run_hardware_inspection"));
    await card.getByRole("button", { name: "Run inspection" }).click();
    assert.equal((await ran).ok(), true);
    await card.getByRole("heading", { name: "USB devices (4)" }).waitFor();
    await card.getByRole("heading", { name: "Serial ports (1)" }).waitFor();
    await card.getByRole("heading", { name: /^Printer queues \(3\) EPSON QUEUE DETECTED$/ }).waitFor();
    const epson = card.getByRole("listitem", { name: "EPSON L1800\u0007" });
    await epson.getByText("EPSON VID", { exact: true }).waitFor();
    assert.equal(await card.getByText("EPSON VID", { exact: true }).count(), 1);
    await card
      .getByRole("list", { name: "Serial ports" })
      .getByText(/ — CH340$/)
      .waitFor();
    const conclusion = await card.getByLabel("Conclusion").innerText();
    assert.ok(conclusion.trim().length > 0);
    await card
      .getByRole("table", { name: "Architecture evidence" })
      .getByRole("cell", { name: "PLAUSIBLE" })
      .first()
      .waitFor();
    await card.getByRole("button", { name: "Re-run inspection" }).waitFor();
    assert.deepEqual(await severeAccessibilityFindings(page), []);
  });

  await t.test("a queue with 120 option lines shows 50; a long name stays inside the card", async () => {
    await card.getByText(/^Wide — ipp:\/\/10\.0\.0\.10\/ipp\/print/).click();
    const lines = await card.getByLabel("Capability lines of Wide").innerText();
    assert.equal(lines.split("\n").length, 50);
    await card.getByText("+70 more lines — the full list is included in the exported report.").waitFor();
    await card.getByRole("listitem", { name: longName }).waitFor();
    assert.equal(
      await page.evaluate(() => document.documentElement.scrollWidth <= document.documentElement.clientWidth),
      true,
    );
  });

  await t.test("the export writes both report files into the chosen folder", async () => {
    const dir = path.join(scratch, "reports");
    page.once("dialog", (dialog) => void dialog.accept(dir));
    await card.getByRole("button", { name: "Export report…" }).click();
    const json = path.join(dir, "ZUZUR-Hardware-Report.json");
    const text = path.join(dir, "ZUZUR-Hardware-Report.txt");
    await page
      .getByRole("region", { name: "Notices" })
      .getByText(`Hardware report exported: ${json}, ${text}`)
      .first()
      .waitFor();
    assert.ok(existsSync(text));
    assert.equal((JSON.parse(readFileSync(json, "utf8")) as { usbDevices: unknown[] }).usbDevices.length, 4);
  });
  assert.deepEqual(pageErrors, []);
});

test(
  "an inspection whose own scans failed says so first, not that the printer is missing",
  { timeout: 120_000 },
  async (t) => {
    requirePrerequisites();
    const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-hardware-inspector-failed-"));
    const defer = cleanupInReverse(t);
    defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
    // No sysfs tree to read, and a CUPS scheduler socket nobody listens on.
    const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"), {
      QUORVEX_SYSFS_ROOT: path.join(scratch, "no-sys"),
      CUPS_SERVER: path.join(scratch, "no-cups.sock"),
      CUPS_SERVERROOT: path.join(scratch, "no-cups"),
    });
    defer(() => stopServer(server));
    const { page, pageErrors } = await openWorkspace(server, scratch, "operate", defer);
    await page.getByRole("tab", { name: "Inspector", exact: true }).click();
    const card = page.getByRole("region", { name: "Hardware Inspector" });
    await card.getByRole("button", { name: "Run inspection" }).click();
    const failed = card.getByRole("alert");
    await failed.getByText("The inspection's own scan did not complete", { exact: false }).waitFor();
    const lines = await failed.getByRole("listitem").allTextContents();
    assert.equal(lines.length, 2, lines.join(" | "));
    assert.match(lines[0]!, /^USB device scan unavailable: /);
    assert.match(lines[1]!, /^CUPS scan unavailable: /);
    // The alert comes before the lists, and the lists do not send the operator to the printer.
    assert.equal(
      await card.evaluate((c) => {
        const alert = c.querySelector("[role=alert]");
        const usb = Array.from(c.querySelectorAll("h4")).find((h) =>
          h.textContent?.startsWith("USB devices"),
        );
        return (
          !!alert && !!usb && (alert.compareDocumentPosition(usb) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0
        );
      }),
      true,
    );
    await card.getByText("because the USB device scan failed (above)", { exact: false }).waitFor();
    await card.getByText("because the CUPS scan failed (above)", { exact: false }).waitFor();
    assert.equal(await card.getByText("Connect the printer", { exact: false }).count(), 0);
    assert.deepEqual(pageErrors, []);
  },
);
