// The printer card on a real port: marlin-pty-peer serves the Virtual Super Racer on a pty, the
// page's own command client connects it as a supervised test (the serial listing offers no pty),
// and the card shows the link, the local log and, once the peer is killed mid-job, the lost state.
import { spawn } from "node:child_process";
import { once } from "node:events";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { test } from "node:test";
import {
  cleanupInReverse,
  ensureFrontEnd,
  launchBrowser,
  requirePrerequisites,
  startServer,
  stopServer,
} from "./harness";

test("a supervised test on a pty shows its log and the lost state", { timeout: 180_000 }, async (t) => {
  requirePrerequisites();
  const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-link-pty-"));
  const defer = cleanupInReverse(t);
  defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
  const peerBin = path.join(
    path.dirname(process.env.QUORVEX_WEB_BIN!),
    "tests",
    "printer3d",
    "marlin-pty-peer",
  );
  const peer = spawn(peerBin, [], { stdio: ["ignore", "pipe", "inherit"] });
  const peerExited = once(peer, "exit");
  defer(() => {
    if (peer.exitCode === null) peer.kill("SIGKILL");
    return peerExited;
  });
  const [first] = (await once(createInterface({ input: peer.stdout }), "line")) as [string];
  const ptyPath = first.replace(/^PTY /, "");
  const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"), {
    QUORVEX_NO_HARDWARE: "",
  });
  defer(() => stopServer(server));
  const context = await launchBrowser(path.join(scratch, "profile"));
  defer(() => context.close());
  await ensureFrontEnd(context, server);
  const page = context.pages()[0] ?? (await context.newPage());
  await page.goto(server.pageUrl);
  await page.locator("#boot-splash").waitFor({ state: "detached", timeout: 60_000 });
  await page.evaluate(
    (target) => window.__quorvexClient!.invoke("printer3d_control_connect", { target, supervised: true }),
    ptyPath,
  );
  await page.getByRole("button", { name: "Workspaces" }).click();
  const search = page.getByPlaceholder("Search workspaces…");
  await search.fill("3D Workspace");
  await search.press("Enter");
  const card = page.getByTestId("threed-link");

  await t.test("the card shows the supervised link and its local log", async () => {
    await card.getByText(`Supervised test on ${ptyPath.replace(/^\/dev\//, "")}`).waitFor();
    await card.getByText("SUPERVISED TEST · Experimental — not verified on hardware").waitFor();
    await card
      .getByText(/^Someone must stay at the printer\. Each action is recorded locally in \/.+\.$/)
      .waitFor();
    await card.getByText(/^Simulator reply: /).waitFor({ state: "detached" });
  });

  await t.test(
    "killing the peer mid-job shows the lost link, the interrupted job and the caution",
    async () => {
      await card.getByRole("button", { name: "List SD card" }).click();
      await card.locator("#threed-sd-file").selectOption("BENCHY~1.GCO");
      await card.getByRole("button", { name: "Print from SD…" }).click();
      await card
        .getByText(
          "Supervised test: this printer model is not verified. Someone must stay at the printer. Stop sends M112.",
        )
        .waitFor();
      await card.getByRole("button", { name: "Start SD print" }).click();
      await page
        .getByTestId("threed-job-state")
        .getByText(/^(Starting|Printing)$/)
        .waitFor();
      peer.kill("SIGKILL");
      await card.getByText(/^Lost: /).waitFor({ timeout: 60_000 });
      await page
        .getByTestId("threed-job-state")
        .getByText("Interrupted: link lost", { exact: true })
        .waitFor();
      await card.getByText(/^The heaters may still be on at their targets/).waitFor();
    },
  );
});
