// Hardware discovery against the real back end, a private CUPS scheduler and a fake sysfs tree: the
// start-up splash names the printer plugged in on a queue's serial, and the production bar's
// printer chip reads the queues of the real report.
// Every step waits for a state of the page or the back end; none waits for time.
import { mkdtemp, rm } from "node:fs/promises";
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
  startServer,
  stopServer,
} from "./harness";
import { ipc } from "./jobFixtures";

test("discovery names the plugged-in printer and the queues", { timeout: 180_000 }, async (t) => {
  requirePrerequisites();
  const missing = missingCupsd();
  if (missing) return t.skip(missing);

  const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-discovery-"));
  const defer = cleanupInReverse(t);
  defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
  const sysfs = path.join(scratch, "sys");
  addUsbDevice(sysfs, "usb1", { idVendor: "1d6b", idProduct: "0002", bDeviceClass: "09" });
  addUsbDevice(sysfs, "1-1", { idVendor: "04b8", idProduct: "1129", serial: "X5N1" });
  const cups = await startCupsd(path.join(scratch, "cups"));
  defer(() => cups.stop());
  cups.setUsbPrinters([{ uri: "usb://EPSON/L800?serial=X5N1", deviceId: "MFG:EPSON;MDL:L800;" }]);
  cups.addQueue("EPSON_L800", "usb://EPSON/L800?serial=x5n1");
  cups.addQueue("Office", "ipp://10.0.0.9/ipp/print");
  cups.addQueue("Lobby", "dnssd://Lobby._ipp._tcp.local/", { stopped: true });
  const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"), {
    ...cups.env,
    QUORVEX_SYSFS_ROOT: sysfs,
  });
  defer(() => stopServer(server));

  const { page, pageErrors } = await openPage(server, scratch, defer);

  await t.test("the splash names the printer plugged in on its queue's serial", async () => {
    // A start-up slower than the splash's minimum releases it in the tick that writes the scan's
    // caption, so the customers read is held until the caption has been seen.
    let captionSeen!: () => void;
    const seen = new Promise<void>((resolve) => (captionSeen = resolve));
    await page.route(
      "**/ipc/list_customers",
      async (route) => {
        await seen;
        await route.continue();
      },
      { times: 1 },
    );
    await page.goto(server.pageUrl);
    await page.locator("#boot-splash-caption", { hasText: "Printer plugged in: EPSON_L800." }).waitFor();
    captionSeen();
    await page.locator("#boot-splash").waitFor({ state: "detached", timeout: 60_000 });
  });

  await t.test("the printer chip reads the queues of the stored report", async () => {
    await page.getByRole("button", { name: "Workspaces" }).click();
    await page.getByPlaceholder("Search workspaces…").fill("DTG Studio");
    await page.getByPlaceholder("Search workspaces…").press("Enter");
    const bar = page.getByRole("contentinfo", { name: "Production bar" });
    // Two queues run; the stopped one is not counted.
    await bar.locator(".printer-chip", { hasText: "Via system driver — 2 queues" }).waitFor();

    const stored = JSON.parse(
      (await ipc<string | null>(server, "get_setting", { key: "last_hardware_report" }))!,
    );
    const entries = (stored.printers as { name: string; connection: string }[]).map((p) => [
      p.name,
      p.connection,
    ]);
    assert.deepEqual(entries.sort(), [
      ["EPSON_L800", "plugged-in"],
      ["Lobby", "network"],
      ["Office", "network"],
    ]);
    assert.deepEqual(pageErrors, []);
  });
});
