// Quitting while a machine works, against a real quorvex-web: a GRBL controller on a pty that stays
// in Run until it is stopped, and the Virtual Super Racer served on a pty by marlin-pty-peer as a
// supervised test. Quitting asks first; "Keep the app open" leaves the job running; "Stop and close"
// puts the workspace's stop on the wire before the program ends; a quit that never asks (a signal)
// still stops the machine before it drops the port. Every step waits for a dialog, a line the peer
// received or the process's end; none waits for time.
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Dialog, Page } from "playwright-core";
import type { Server } from "./harness";
import { emitEvent, requirePrerequisites, serverOnEmptySysfs } from "./harness";
import { ipc, openWorkspace } from "./jobFixtures";
import type { PtyPeer } from "./ptyPeer";
import { startPtyPeer } from "./ptyPeer";

const machineId = "acmer-s2";
const program = ["G21", "G90", "M4 S0", "G1 X10 F600 S300", "G1 X20", "M5"];

type Snapshot = { job?: { state: string } | null; status?: { state: string } | null };

/** grbl_hold_peer.py: in Run from the first motion line until a soft reset; killed at the end. */
function startGrblPeer(defer: (step: () => unknown) => void): Promise<PtyPeer> {
  const script = path.join(import.meta.dirname, "..", "..", "tests", "tools", "grbl_hold_peer.py");
  return startPtyPeer(defer, "python3", [script], { stdin: "pipe" });
}

/** marlin-pty-peer reporting every line it receives; killed at the end. */
function startMarlinPeer(defer: (step: () => unknown) => void): Promise<PtyPeer> {
  const bin = path.join(path.dirname(process.env.QUORVEX_WEB_BIN!), "tests", "printer3d", "marlin-pty-peer");
  return startPtyPeer(defer, bin, ["--report-received"], { received: (line) => line.replace(/^RX /, "") });
}

/** Sends the native menu's Quit as the desktop shell would. */
async function chooseQuit(server: Server): Promise<void> {
  assert.equal(await emitEvent(server, "menu", "app.quit"), true, "no event stream took the Quit");
}

/** Each question the page asks is kept and answered by `answer` (true: the first button). */
function answerQuestions(page: Page): { asked: string[]; answer: { yes: boolean } } {
  const asked: string[] = [];
  const answer = { yes: false };
  page.on("dialog", (dialog: Dialog) => {
    asked.push(dialog.message());
    void (answer.yes ? dialog.accept() : dialog.dismiss());
  });
  return { asked, answer };
}

/** Resolves with the question once the page has asked it. */
const nextQuestion = (page: Page) => page.waitForEvent("dialog").then((d) => d.message());

test(
  "quitting while a laser job runs asks, and stops the machine the way STOP does",
  { timeout: 240_000 },
  async (t) => {
    requirePrerequisites();
    const { scratch, defer, server } = await serverOnEmptySysfs(t, "quit-laser", {
      QUORVEX_NO_HARDWARE: "",
      QUORVEX_WEB_TEST_HOOKS: "1",
    });
    const peer = await startGrblPeer(defer);
    const { page, pageErrors } = await openWorkspace(server, scratch, "dtg", defer);
    const { asked, answer } = answerQuestions(page);
    await ipc(server, "machine_connect", { machineId, portPath: peer.ptyPath, baud: 115200 });
    await ipc(server, "machine_query_info", { machineId });
    const running = peer.nextReceived(/^RX G1 X10/);
    await ipc(server, "machine_run_job", { machineId, gcode: program, record: null });
    await running;

    await t.test("Quit names the machine and what it does; Keep the app open leaves it running", async () => {
      answer.yes = false;
      const question = nextQuestion(page);
      await chooseQuit(server);
      const text = await question;
      assert.match(text, /^ACMER S2 is working\n\n/);
      assert.match(text, /Laser job (running|completed) on ACMER S2/);
      assert.match(text, /feed hold and a soft reset/);
      assert.match(text, /OK: Stop and close · Cancel: Keep the app open$/);
      // Once the page has handled the answer (this call is run after it), the controller still
      // runs: neither STOP nor a reset reached it, and the program is still there.
      const now = await page.evaluate(
        (id) => window.__quorvexClient!.invoke("machine_snapshot", { machineId: id }),
        machineId,
      );
      assert.equal((now as Snapshot).status?.state, "Run");
      assert.equal(server.process.exitCode, null, "the application stayed open");
      assert.deepEqual(asked, [text]);
    });

    await t.test(
      "Stop and close puts the feed hold and the reset on the wire, then the program ends",
      async () => {
        answer.yes = true;
        const hold = peer.nextReceived(/^RT !$/);
        const reset = peer.nextReceived(/^RT 0x18$/);
        await chooseQuit(server);
        await hold;
        await reset;
        assert.equal(await server.exited, 0);
        assert.equal(asked.length, 2);
        assert.deepEqual(pageErrors, []);
      },
    );
  },
);

test(
  "a quit that asks nothing still stops a laser job before the port is dropped",
  { timeout: 120_000 },
  async (t) => {
    requirePrerequisites();
    const { defer, server } = await serverOnEmptySysfs(t, "quit-signal", { QUORVEX_NO_HARDWARE: "" });
    const peer = await startGrblPeer(defer);
    await ipc(server, "machine_connect", { machineId, portPath: peer.ptyPath, baud: 115200 });
    await ipc(server, "machine_query_info", { machineId });
    const running = peer.nextReceived(/^RX G1 X10/);
    await ipc(server, "machine_run_job", { machineId, gcode: program, record: null });
    await running;
    const hold = peer.nextReceived(/^RT !$/);
    const reset = peer.nextReceived(/^RT 0x18$/);
    server.process.kill("SIGTERM");
    await hold;
    await reset;
    assert.equal(await server.exited, 0);
  },
);

test(
  "quitting during a supervised 3D print asks, and Stop and close sends M112 first",
  { timeout: 240_000 },
  async (t) => {
    requirePrerequisites();
    const { scratch, defer, server } = await serverOnEmptySysfs(t, "quit-3d", {
      QUORVEX_NO_HARDWARE: "",
      QUORVEX_WEB_TEST_HOOKS: "1",
    });
    const peer = await startMarlinPeer(defer);
    const { page, pageErrors } = await openWorkspace(server, scratch, "3d", defer);
    const { asked, answer } = answerQuestions(page);
    await page.evaluate(
      (target) => window.__quorvexClient!.invoke("printer3d_control_connect", { target, supervised: true }),
      peer.ptyPath,
    );
    // The card reads the link when it is shown: away and back.
    await page.getByRole("button", { name: "Workspaces" }).click();
    const search = page.getByPlaceholder("Search workspaces…");
    await search.fill("Print Lab");
    await search.press("Enter");
    await page.getByRole("button", { name: "Workspaces" }).click();
    await search.fill("3D Workspace");
    await search.press("Enter");
    const card = page.getByTestId("threed-link");
    await card.getByRole("button", { name: "List SD card" }).click();
    await card.locator("#threed-sd-file").selectOption("BENCHY~1.GCO");
    await card.getByRole("button", { name: "Print from SD…" }).click();
    await card.getByRole("button", { name: "Start SD print" }).click();
    await page
      .getByTestId("threed-job-state")
      .getByText(/^(Starting|Printing)$/)
      .waitFor();

    await t.test("Quit asks about the print; Keep the app open leaves it printing", async () => {
      answer.yes = false;
      const question = nextQuestion(page);
      await chooseQuit(server);
      const text = await question;
      assert.match(text, /^3D print running\n\n/);
      assert.match(text, /sends M112/);
      assert.match(text, /OK: Stop and close · Cancel: Keep the app open$/);
      const now = (await page.evaluate(() =>
        window.__quorvexClient!.invoke("printer3d_control_snapshot", {}),
      )) as {
        job?: { state: string } | null;
        emergencyStopped?: boolean;
      };
      assert.match(now.job?.state ?? "", /^(STARTING|RUNNING)$/);
      assert.equal(now.emergencyStopped, false);
      assert.equal(server.process.exitCode, null, "the application stayed open");
      assert.deepEqual(asked, [text]);
    });

    await t.test("Stop and close puts M112 on the wire, then the program ends", async () => {
      answer.yes = true;
      const m112 = peer.nextReceived(/^(N\d+ )?M112\b/);
      await chooseQuit(server);
      await m112;
      assert.equal(await server.exited, 0);
      assert.deepEqual(pageErrors, []);
    });
  },
);
