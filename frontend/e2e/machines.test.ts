// The Machines tab and the overview's machine rows against a real quorvex-web, a private cupsd and a
// fake sysfs tree: the cards read the real hardware report of the start-up discovery, a saved profile
// that pairs with no model is counted for review, and the simulator is always labelled.
// Every step waits for a state of the page or the back end; none waits for time.
import { chmod, mkdir, mkdtemp, rm } from "node:fs/promises";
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
import { ipc, openWorkspace } from "./jobFixtures";
import { connectThroughWizard } from "./wizard";

const unpairedNote =
  "No catalogue entry matches this profile unambiguously. That is normal for a converted or OEM machine — its capabilities are whatever this profile says, not another model's.";

test("the Machines tab and the overview's machine rows", { timeout: 240_000 }, async (t) => {
  requirePrerequisites();
  const missing = missingCupsd();
  if (missing) throw new Error(missing);

  const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-machines-"));
  await chmod(scratch, 0o755);
  const defer = cleanupInReverse(t);
  defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
  const sysfs = path.join(scratch, "sys");
  addUsbDevice(sysfs, "usb1", { idVendor: "1d6b", idProduct: "0002", bDeviceClass: "09" });
  addUsbDevice(sysfs, "1-1", { idVendor: "04b8", idProduct: "1129", serial: "X5N1" });
  const cups = await startCupsd(path.join(scratch, "cups"));
  defer(() => cups.stop());
  const devices = path.join(scratch, "devices");
  await mkdir(devices);
  cups.setUsbPrinters([{ uri: "usb://EPSON/L800?serial=X5N1", deviceId: "MFG:EPSON;MDL:L800;" }]);
  cups.addGt3FileQueue("Brother_GT_361", path.join(devices, "gt3.out"));
  cups.addQueue("EPSON_L800", "usb://EPSON/L800?serial=x5n1");
  cups.addQueue("Office", "ipp://10.0.0.9/ipp/print", { description: "Office printer" });

  const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"), {
    ...cups.env,
    QUORVEX_SYSFS_ROOT: sysfs,
  });
  defer(() => stopServer(server));
  const ownProfile = await ipc<{ id: string }>(server, "save_printer_profile", {
    profile: {
      id: "",
      name: "Brother GT-3 garment",
      printerType: "DTG printer",
      baseEngine: "",
      connection: "USB",
      bedWidthMm: 0,
      bedHeightMm: 0,
      inkSystem: "DTG_TEXTILE",
      channels: [],
      supportedModes: ["DTG"],
      notes: "",
      builtin: false,
    },
  });

  const { page, pageErrors } = await openWorkspace(server, scratch, "operate", defer);
  const tabs = page.getByRole("tablist", { name: "Production center" });
  const machines = page.getByRole("region", { name: "Machines" });

  await t.test("after the start-up discovery, one card per shop profile", async () => {
    // The built-in profiles count once the stored report names their queues.
    await page.waitForFunction(() => {
      const s = (window as unknown as { __quorvexStore: { getState(): { hardwareReport: unknown } } })
        .__quorvexStore;
      return s.getState().hardwareReport !== null;
    });
    await tabs.getByRole("tab", { name: "Machines" }).click();
    await machines.getByRole("heading", { name: "Machines" }).waitFor();
    await machines
      .getByText(
        "Each card is a profile this shop owns and what Quorvex knows about that model, not proof it is plugged in right now.",
      )
      .waitFor();
    const figure = (label: string) => machines.locator(".biz-metric", { hasText: label });
    await figure("Machine profiles").locator(".biz-metric__value", { hasText: /^3$/ }).waitFor();
    assert.equal(
      await figure("Machine profiles").locator(".biz-metric__hint").textContent(),
      "Configured in this shop",
    );
    assert.equal(await figure("Paired definitions").locator(".biz-metric__value").textContent(), "2");
    assert.equal(await figure("Needs review").locator(".biz-metric__value").textContent(), "1");
    assert.match((await figure("Needs review").getAttribute("class")) ?? "", /biz-metric--warning/);
    const cards = machines.locator("article.machine-card");
    assert.equal(await cards.count(), 3);

    const gt3 = machines.getByRole("article", { name: /^Brother GT-3xx \(set up as GT-361\)/ });
    await gt3.getByText("Brother GT-361", { exact: true }).waitFor();
    await gt3.getByText("Physically verified", { exact: true }).waitFor();
    await gt3.getByText("Partly verified", { exact: true }).waitFor();
    await gt3.getByText("MDL:GT-3xx", { exact: true }).waitFor();
    await gt3
      .getByText(
        "The device reports a broader family string than the name chosen here. That is consistent with this model and does not confirm it.",
      )
      .waitFor();
    await gt3.getByText("not measured", { exact: false }).waitFor();
    await gt3
      .getByText(/this machine's bed has never been measured and no source this project holds states it/)
      .waitFor();
    await gt3.getByText("State not known", { exact: true }).waitFor();
    assert.equal(await gt3.locator('svg[data-kind="garment"]').count(), 1);

    const zuzur = machines.getByRole("article", { name: "ZUZUR A3 UV19-L1800" });
    await zuzur.getByText("ZUZUR A3 UV19-L1800", { exact: true }).first().waitFor();
    await zuzur.getByText("267 × 420 mm", { exact: true }).waitFor();
    await zuzur.getByText("Driver", { exact: true }).waitFor();
  });

  await t.test("a saved profile that pairs with nothing is counted for review", async () => {
    const note = machines.getByRole("note");
    assert.equal(await note.textContent(), `${unpairedNote} Applies to Brother GT-3 garment.`);
    const own = machines.getByRole("article", { name: "Brother GT-3 garment" });
    await own.getByText("DTG printer · no catalogue match", { exact: true }).waitFor();
    await own.getByText("Not matched (see the note above)", { exact: true }).waitFor();
    assert.equal(await own.locator("svg").count(), 0);
    await own.getByText("Evidence", { exact: true }).click();
    await own.getByText("No catalogue entry, so no evidence.").waitFor();
    assert.deepEqual(await severeAccessibilityFindings(page), []);
  });

  await t.test("the simulator's card carries the Simulated pill and no percentage", async () => {
    await page.evaluate(`window.__quorvexStore.getState().setActiveProfile("zuzur-a3-l1800")`);
    await connectThroughWizard(page);
    const zuzur = machines.getByRole("article", { name: "ZUZUR A3 UV19-L1800" });
    await zuzur.getByText("Simulated", { exact: true }).waitFor();
    await zuzur.locator("dd", { hasText: "· simulated" }).waitFor();
  });

  await t.test(
    "a second profile made active while the simulator is connected shows no simulator",
    async () => {
      await page.evaluate(
        `window.__quorvexStore.getState().setActiveProfile(${JSON.stringify(ownProfile.id)})`,
      );
      await page.waitForFunction(
        (id) =>
          (
            window as unknown as { __quorvexStore: { getState(): { activeProfileId: string } } }
          ).__quorvexStore.getState().activeProfileId === id,
        ownProfile.id,
      );
      // The simulator stays on the flatbed it simulates, whichever profile is chosen.
      const zuzur = machines.getByRole("article", { name: "ZUZUR A3 UV19-L1800" });
      await zuzur.getByText("Simulated", { exact: true }).waitFor();
      const own = machines.getByRole("article", { name: "Brother GT-3 garment" });
      await own.getByText("State not known", { exact: true }).waitFor();
      const text = (await own.textContent()) ?? "";
      assert.doesNotMatch(text, /Simulated|simulated|native link|Ready/);
    },
  );

  await t.test("the overview's rows show each machine's picture and open Machines", async () => {
    await tabs.getByRole("tab", { name: "Overview" }).click();
    const status = page.getByRole("region", { name: "Machine status" });
    const rows = status.locator("li.jobs-row");
    // The three profiles and the office queue no profile claims.
    await rows.nth(3).waitFor();
    assert.equal(await rows.count(), 4);
    for (let i = 0; i < 4; i++) assert.equal(await rows.nth(i).locator("svg.device-art").count(), 1);
    await status
      .locator("li.jobs-row", { hasText: "Office printer" })
      .locator('svg[data-kind="queue"]')
      .waitFor();
    const sim = status.locator("li.jobs-row", { hasText: "ZUZUR A3 UV19-L1800" });
    await sim.getByText("Simulated", { exact: true }).waitFor();
    assert.doesNotMatch((await status.textContent()) ?? "", /\d\s*%/);
    await status.getByRole("button", { name: "View all machines" }).click();
    await machines.getByRole("heading", { name: "Machines" }).waitFor();
    assert.deepEqual(pageErrors, []);
  });
});
