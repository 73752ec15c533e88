// The laser's STOP bar and the workspace's ABORT after a job's last line was acknowledged, against a
// real quorvex-web: GRBL acknowledges a line as it enters the planner, so a job is complete while
// its last moves still run. Against the Virtual ACMER (its moves take their real time, minutes
// here) and against a GRBL controller on a pty that stays in Run until the test releases it, the
// bar over another workspace and ABORT in the Laser workspace stay while the controller reports
// Run, and put the stop on the wire. Every step waits for a state of the page or the peer.
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import type { Server } from "./harness";
import { requirePrerequisites, serverOnEmptySysfs } from "./harness";
import { ipc, openWorkspace } from "./jobFixtures";
import { startPtyPeer } from "./ptyPeer";

const machineId = "acmer-s2";

type Snapshot = { job?: { state: string } | null; status?: { state: string } | null };

type Peer = {
  ptyPath: string;
  /** Resolves once a line the peer prints (what it received) matches. */
  nextReceived(match: RegExp): Promise<void>;
  /** Ends the peer's moves: its next status report is Idle. */
  release(): void;
};

/** Starts grbl_hold_peer.py; killed at the end of the test. */
async function startPeer(defer: (step: () => unknown) => void): Promise<Peer> {
  const script = path.join(import.meta.dirname, "..", "..", "tests", "tools", "grbl_hold_peer.py");
  const peer = await startPtyPeer(defer, "python3", [script], { stdin: "pipe" });
  return {
    ptyPath: peer.ptyPath,
    nextReceived: async (match) => void (await peer.nextReceived(match)),
    release: () => peer.process.stdin!.write("release\n"),
  };
}

async function goTo(page: Page, destination: string): Promise<void> {
  await page.getByRole("button", { name: "Workspaces" }).click();
  const launcher = page.getByRole("dialog", { name: "Choose where you want to work" });
  await launcher.locator(`[data-destination="${destination}"]`).first().click();
  await launcher.waitFor({ state: "detached" });
}

async function openLaserControl(page: Page): Promise<void> {
  await goTo(page, "laser");
  await page.getByRole("tab", { name: "Control" }).click();
  await page.getByRole("heading", { name: "Controller status" }).waitFor();
}

const runJob = (server: Server, gcode: string[]) =>
  ipc<Snapshot>(server, "machine_run_job", { machineId, gcode, record: null });

/** Waits until the page has read the machine `n` more times (each read is sent after the last one). */
function reads(page: Page, n: number) {
  let seen = 0;
  return page.waitForResponse((r) => r.url().endsWith("/ipc/machine_snapshot") && ++seen === n);
}

const completedWhileRunning = (lines: number) =>
  `Laser job completed on ACMER S2: ${lines} / ${lines} lines acknowledged; the controller reports Run, so the machine may still be moving.`;

test(
  "the Virtual ACMER's last moves keep STOP and ABORT after the job completes",
  { timeout: 300_000 },
  async (t) => {
    requirePrerequisites();
    // The simulator at its real pace: a 200 mm line at 10 mm/min runs for twenty minutes, longer
    // than the test, so its moves are still running whenever the test looks.
    const { scratch, defer, server } = await serverOnEmptySysfs(t, "laser-stopbar-sim");
    const { page, pageErrors } = await openWorkspace(server, scratch, "dtg", defer);
    const bar = page.getByRole("region", { name: "Laser job" });
    const program = ["G21", "G90", "M4 S0", "G1 X200 F10 S100", "G1 Y200", "G1 X0", "M5"];
    await ipc(server, "machine_connect", { machineId, portPath: null, baud: null });
    await ipc(server, "machine_query_info", { machineId });

    await t.test("the bar stays over another workspace once every line is acknowledged", async () => {
      await runJob(server, program);
      await bar.getByText(completedWhileRunning(program.length), { exact: true }).waitFor();
      await bar.getByText("SIMULATION", { exact: true }).waitFor();
      const now = await ipc<Snapshot>(server, "machine_snapshot", { machineId });
      assert.deepEqual([now.job?.state, now.status?.state], ["COMPLETED", "Run"]);
    });

    await t.test("ABORT stays in the Laser workspace and stops the moves", async () => {
      await openLaserControl(page);
      await page.getByTestId("laser-job-state").getByText("Completed", { exact: true }).waitFor();
      const abort = page.getByRole("button", { name: "ABORT" });
      const answered = page.waitForResponse((r) => r.url().endsWith("/ipc/machine_abort_job"));
      await abort.click();
      assert.equal((await answered).ok(), true);
      await page.getByTestId("laser-state").getByText("IDLE").waitFor();
      assert.equal(await abort.count(), 0);
      const after = await ipc<Snapshot>(server, "machine_snapshot", { machineId });
      // The job keeps its state: it had completed before the abort.
      assert.deepEqual([after.job?.state, after.status?.state], ["COMPLETED", "Idle"]);
    });

    await t.test("STOP in the bar stops a completed job's last moves", async () => {
      await goTo(page, "dtg");
      await runJob(server, program);
      await bar.getByText(completedWhileRunning(program.length), { exact: true }).waitFor();
      const stopped = page.waitForResponse((r) => r.url().endsWith("/ipc/machine_stop"));
      await bar.getByRole("button", { name: /^STOP/ }).click();
      assert.equal((await stopped).ok(), true);
      await bar.waitFor({ state: "detached" });
      const after = await ipc<Snapshot>(server, "machine_snapshot", { machineId });
      assert.deepEqual([after.job?.state, after.status?.state], ["COMPLETED", "Idle"]);
      assert.deepEqual(pageErrors, []);
    });
  },
);

test(
  "a GRBL controller that still reports Run keeps STOP and ABORT until it reports Idle",
  { timeout: 240_000 },
  async (t) => {
    requirePrerequisites();
    const { scratch, defer, server } = await serverOnEmptySysfs(t, "laser-stopbar-pty", {
      QUORVEX_NO_HARDWARE: "",
    });
    const peer = await startPeer(defer);
    const { page, pageErrors } = await openWorkspace(server, scratch, "dtg", defer);
    const bar = page.getByRole("region", { name: "Laser job" });
    const program = ["G21", "G90", "M4 S0", "G1 X10 F600 S300", "G1 X20", "M5"];
    await ipc(server, "machine_connect", { machineId, portPath: peer.ptyPath, baud: 115200 });
    await ipc(server, "machine_query_info", { machineId });

    await t.test("the bar and ABORT stay while the controller reports Run", async () => {
      await runJob(server, program);
      await bar.getByText(completedWhileRunning(program.length), { exact: true }).waitFor();
      assert.equal(await bar.getByText("SIMULATION", { exact: true }).count(), 0);
      await openLaserControl(page);
      await page.getByTestId("laser-job-state").getByText("Completed", { exact: true }).waitFor();
      await page.getByTestId("laser-state").getByText("RUN").waitFor();
      await page.getByRole("button", { name: "ABORT" }).waitFor();
    });

    await t.test("once the controller reports Idle, the bar and ABORT go", async () => {
      await goTo(page, "dtg");
      await bar.getByText(completedWhileRunning(program.length), { exact: true }).waitFor();
      peer.release();
      await bar.waitFor({ state: "detached" });
      // It stays away: two more reads (the second sent after the first was shown), and a look.
      await reads(page, 2);
      assert.equal(await bar.count(), 0);
      await openLaserControl(page);
      await page.getByTestId("laser-state").getByText("IDLE").waitFor();
      await page.getByTestId("laser-job-state").getByText("Completed", { exact: true }).waitFor();
      assert.equal(await page.getByRole("button", { name: "ABORT" }).count(), 0);
    });

    await t.test("STOP in the bar puts the feed hold and the reset on the wire", async () => {
      await goTo(page, "dtg");
      await runJob(server, program);
      await bar.getByText(completedWhileRunning(program.length), { exact: true }).waitFor();
      const hold = peer.nextReceived(/^RT !$/);
      const reset = peer.nextReceived(/^RT 0x18$/);
      await bar.getByRole("button", { name: /^STOP/ }).click();
      await hold;
      await reset;
      await bar.waitFor({ state: "detached" });
      const after = await ipc<Snapshot>(server, "machine_snapshot", { machineId });
      assert.deepEqual([after.job?.state, after.status?.state], ["COMPLETED", "Alarm"]);
      assert.deepEqual(pageErrors, []);
    });
  },
);
