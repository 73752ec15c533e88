// The Diagnostics tab against a real quorvex-web: the live probe with the hardware switch on (every
// exchange fails before the bus, and says so), its dry run, a head-clean candidate stream written
// through the typed-path stand-in for the save dialog, and the live probe over a replayed board.
import { createHash } from "node:crypto";
import { existsSync, readFileSync } from "node:fs";
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Locator, Page } from "playwright-core";
import {
  cleanupInReverse,
  requirePrerequisites,
  severeAccessibilityFindings,
  startServer,
  stopServer,
} from "./harness";
import { ipc, openWorkspace } from "./jobFixtures";

/** Presses a two-step button and its armed face; resolves once `command` has answered. */
async function twoStep(page: Page, scope: Locator, face: string, armed: string, command: string) {
  await scope.getByRole("button", { name: face, exact: true }).click();
  const reply = page.waitForResponse((r) => r.url().endsWith(`/ipc/${command}`));
  await scope.getByRole("button", { name: armed, exact: true }).click();
  await reply;
}

test("the Diagnostics tab with the hardware switch on", { timeout: 180_000 }, async (t) => {
  requirePrerequisites();
  const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-diagnostics-"));
  const defer = cleanupInReverse(t);
  defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
  // A home of its own: the lab offers its files in the Documents folder there.
  const home = path.join(scratch, "home");
  await mkdir(home);
  const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"), { HOME: home });
  defer(() => stopServer(server));
  const { page, pageErrors } = await openWorkspace(server, scratch, "operate", defer);
  await page.getByRole("tab", { name: "Diagnostics", exact: true }).click();
  const probe = page.getByRole("region", { name: "Live Probe" });

  await t.test("Read device ID (USB) fails before the bus and says so", async () => {
    await probe.getByText("Not run yet — nothing has been sent.").first().waitFor();
    await twoStep(page, probe, "Read device ID (USB)", "Send GET_DEVICE_ID?", "read_usb_device_id");
    const result = probe.getByLabel("Device identity result");
    await result
      .getByText("No device with the recorded VID/PID was found on the bus · interface claim not attempted", {
        exact: true,
      })
      .waitFor();
    const failure = await result.getByRole("alert").innerText();
    assert.ok(failure.trim().length > 0, "the failure is shown in place");
  });

  await t.test("the dry run lists every frame the probe would send", async () => {
    await probe.getByRole("button", { name: "Preview exact bytes (dry run)" }).click();
    const dry = probe.getByLabel("Dry run");
    await dry.getByText(/^168 bytes total across 10 frames — this is the complete TX sequence/).waitFor();
    assert.equal(await dry.getByText(/^→ TX /).count(), 10);
  });

  await t.test("the status probe fails, and the ink panel shows the stored runs", async () => {
    await twoStep(page, probe, "Run read-only probe", "Run read-only probe?", "run_status_probe");
    await probe
      .getByLabel("Status probe result")
      .getByText(/^No device with the recorded VID\/PID was found on the bus/)
      .waitFor();
    await page.getByRole("tab", { name: "Maintenance", exact: true }).click();
    await page
      .getByRole("region", { name: "Ink (as reported by the printer)" })
      .getByText(/^No ink telemetry: none of the last \d+ recorded probe\(s\) received a status reply/)
      .waitFor();
    await page.getByRole("tab", { name: "Diagnostics", exact: true }).click();
  });

  await t.test("Protocol Lab builds the head clean into a file and sends nothing", async () => {
    const lab = page.getByRole("region", { name: "Protocol Lab" });
    const target = path.join(home, "Documents", "candidate-head-clean.prn");
    let offered = "";
    page.once("dialog", (dialog) => {
      offered = dialog.defaultValue();
      void dialog.accept(offered);
    });
    const row = lab
      .getByRole("listitem")
      .filter({ hasText: /head clean/i })
      .first();
    await twoStep(page, row, "Build .prn…", "Confirm build?", "build_candidate_stream");
    assert.equal(offered, target, "a full path the back end takes as it is");
    const written = row.getByRole("status");
    await written.getByText(/— BUILT, NOT SENT$/).waitFor();
    const bytes = readFileSync(target);
    const digest = createHash("sha256").update(bytes).digest("hex");
    assert.equal(bytes.length, 80);
    assert.equal(
      await written.innerText(),
      `Written: ${target} · 80 B (80 bytes) · sha256 ${digest.slice(0, 12)}… — BUILT, NOT SENT`,
    );
    // The Inspector's Transport Log reads the log when it opens.
    await page.getByRole("tab", { name: "Inspector", exact: true }).click();
    await page
      .getByRole("region", { name: "Transport Log" })
      .getByRole("table", { name: "Transport log" })
      .getByRole("cell", { name: /^BUILT_NOT_SENT: 80 bytes written to disk/ })
      .waitFor();
    // A build made meanwhile appears with the card's next timed read, without leaving the tab.
    const built = page
      .getByRole("region", { name: "Transport Log" })
      .getByRole("cell", { name: /^BUILT_NOT_SENT: / });
    await ipc(server, "build_candidate_stream", {
      kind: { kind: "NOZZLE_CHECK" },
      targetPath: path.join(scratch, "nozzle-check.prn"),
    });
    await built.nth(1).waitFor();
  });

  await t.test("Brother Job Inspector opens a composed registration target", async () => {
    const card = page.getByRole("region", { name: "Brother Job Inspector" });
    await card.getByRole("button", { name: "Compose registration target…" }).click();
    const wrote = card.getByRole("status", { name: "Registration target" });
    const line = await wrote.getByText(/^Wrote .* — \d+ bytes, \d+×\d+ px\.$/).innerText();
    const written = /^Wrote (.*) — \d+ bytes/.exec(line)![1]!;
    assert.ok(existsSync(written), "the target was written");
    page.once("dialog", (dialog) => void dialog.accept(written));
    await card.getByRole("button", { name: "Open a GT-3 job file…" }).click();
    const report = card.getByLabel("Job report");
    await report.getByText(/^Self-check passed\./).waitFor();
    await report
      .getByText(`${path.basename(written)} — `, { exact: false })
      .first()
      .waitFor();
    await report.getByRole("img", { name: /^Coverage preview, channels / }).waitFor();
    await card.getByRole("button", { name: "Open another job…" }).waitFor();
    assert.deepEqual(await severeAccessibilityFindings(page), []);
  });

  await t.test("the Compatibility Report refreshes and exports its text", async () => {
    const card = page.getByRole("region", { name: "Compatibility Report" });
    // Built when the tab opened: the simulated flatbed is registered, nothing else is proven.
    const emulated = card.getByRole("group", { name: "EMULATED" });
    await emulated.getByText("4 functions").waitFor();
    await emulated.getByText("Simulated end-to-end workflow").waitFor();
    await card.getByRole("group", { name: "UNVERIFIED" }).getByText("10 functions").waitFor();
    await card
      .getByRole("list", { name: "Evidence needed from you" })
      .getByRole("listitem")
      .first()
      .waitFor();
    const rebuilt = page.waitForResponse((r) => r.url().endsWith("/ipc/get_compatibility_report"));
    await card.getByRole("button", { name: "Refresh" }).click();
    assert.equal((await rebuilt).ok(), true);

    const target = path.join(scratch, "compatibility.txt");
    let offered = "";
    page.once("dialog", (dialog) => {
      offered = dialog.defaultValue();
      void dialog.accept(target);
    });
    await card.getByRole("button", { name: "Export…" }).click();
    await page
      .getByRole("region", { name: "Notices" })
      .getByText(`Compatibility report exported to ${target}`)
      .first()
      .waitFor();
    assert.equal(offered, "ZUZUR-Compatibility-Report.txt");
    const text = readFileSync(target, "utf8");
    assert.ok(text.startsWith("ZUZUR A3 UV19-L1800 COMPATIBILITY REPORT\n"), text.slice(0, 80));
    assert.match(text, /\nEMULATED\n--------\n\* Ink level telemetry\n/);
  });

  await t.test("the Transport Log exports as JSON Lines with identifiers redacted", async () => {
    const card = page.getByRole("region", { name: "Transport Log" });
    const target = path.join(scratch, "support-log.jsonl");
    let offered = "";
    page.once("dialog", (dialog) => {
      offered = dialog.defaultValue();
      void dialog.accept(target);
    });
    await card.getByRole("button", { name: /^Export/ }).click();
    await page
      .getByRole("region", { name: "Notices" })
      .getByText(`Transport log exported (identifiers redacted) to ${target}`)
      .first()
      .waitFor();
    assert.equal(offered, "ZUZUR-Transport-Log.jsonl");
    const text = readFileSync(target, "utf8");
    assert.ok(text.endsWith("\n"));
    const lines = text.slice(0, -1).split("\n");
    const entries = await ipc<{ operation: string }[]>(server, "list_transport_log", {});
    assert.ok(lines.length > 0 && lines.length <= entries.length);
    for (const line of lines) {
      const entry = JSON.parse(line) as Record<string, unknown>;
      assert.deepEqual(Object.keys(entry), [
        "timestamp",
        "operation",
        "interface",
        "direction",
        "length",
        "result",
        "printerState",
        "commandClass",
      ]);
      // The built streams' digests are runs of 64 hex digits: redaction replaces them.
      assert.doesNotMatch(String(entry.result), /[0-9a-f]{64}/);
    }
    const built = lines
      .map((l) => JSON.parse(l) as { result: string })
      .filter((e) => e.result.startsWith("BUILT_NOT_SENT"));
    assert.ok(built.length >= 2);
    for (const e of built) {
      assert.match(
        e.result,
        /^BUILT_NOT_SENT: \d+ bytes written to disk, sha256 \[REDACTED\]; nothing was sent/,
      );
    }
  });
  assert.deepEqual(pageErrors, []);
});

test("the live probe over a replayed board", { timeout: 180_000 }, async (t) => {
  requirePrerequisites();
  const testbed = path.join(path.dirname(process.env.QUORVEX_WEB_BIN!), "quorvex-web-testbed");
  if (!existsSync(testbed)) throw new Error(`${testbed} is missing: build the quorvex-web-testbed target`);
  const fixture = path.join(
    import.meta.dirname,
    "..",
    "..",
    "tests",
    "fixtures",
    "usb",
    "board_and_garment.jsonl",
  );
  const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-diagnostics-"));
  const defer = cleanupInReverse(t);
  defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
  const server = await startServer(testbed, path.join(scratch, "data"), { QUORVEX_TESTBED_FIXTURE: fixture });
  defer(() => stopServer(server));
  const { page, pageErrors } = await openWorkspace(server, scratch, "operate", defer);
  await page.getByRole("tab", { name: "Diagnostics", exact: true }).click();
  const probe = page.getByRole("region", { name: "Live Probe" });

  await twoStep(page, probe, "Read device ID (USB)", "Send GET_DEVICE_ID?", "read_usb_device_id");
  const identity = probe.getByLabel("Device identity result");
  await identity.getByText("MATCHES RECORDED IDENTITY", { exact: true }).waitFor();
  await identity
    .getByText(/^Device with the recorded VID\/PID found on the bus · printer interface claimed/)
    .waitFor();

  await twoStep(page, probe, "Run read-only probe", "Run read-only probe?", "run_status_probe");
  const session = probe.getByLabel("Status probe result");
  await session.getByText("SESSION COMPLETED", { exact: true }).waitFor();
  const st2 = session.getByLabel("Parsed ST2 status");
  await st2.getByText(/^Printer state: IDLE \(raw 0x[0-9A-F]{2}\)/).waitFor();
  const slots = st2.getByRole("listitem", { name: /^Ink slot 0x/ });
  assert.equal(await slots.count(), 6);
  await slots.first().getByText("VERIFIED (THIS BOARD)").waitFor();
  assert.deepEqual(await severeAccessibilityFindings(page), []);
  assert.deepEqual(pageErrors, []);
});
