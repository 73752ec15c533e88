// The printer card on a real port: marlin-pty-peer serves the Virtual Super Racer on a pty, the
// page's own command client connects it as a supervised test (the serial listing offers no pty),
// and the card shows the link and the local log. The stop bar over another workspace puts M112 on
// the wire (the peer reports every line it receives); once a second peer is killed mid-job, the
// card shows the lost state, and neither it nor the bar offers Stop on a link that is gone.
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import { openPage, requirePrerequisites, serverOnEmptySysfs } from "./harness";
import type { PtyPeer } from "./ptyPeer";
import { startPtyPeer } from "./ptyPeer";

/** Starts marlin-pty-peer reporting what it receives; killed at the end of the test. */
function startPeer(defer: (step: () => unknown) => void): Promise<PtyPeer> {
  const bin = path.join(path.dirname(process.env.QUORVEX_WEB_BIN!), "tests", "printer3d", "marlin-pty-peer");
  return startPtyPeer(defer, bin, ["--report-received"], { received: (line) => line.replace(/^RX /, "") });
}

async function switchWorkspace(page: Page, name: string): Promise<void> {
  await page.getByRole("button", { name: "Workspaces" }).click();
  const search = page.getByPlaceholder("Search workspaces…");
  await search.fill(name);
  await search.press("Enter");
}

/** Connects the port as a supervised test through the page's client, then opens the card. */
async function connectSupervised(page: Page, ptyPath: string): Promise<void> {
  await page.evaluate(
    (target) => window.__quorvexClient!.invoke("printer3d_control_connect", { target, supervised: true }),
    ptyPath,
  );
  // The card reads the link when it is shown.
  await switchWorkspace(page, "3D Workspace");
  await page
    .getByTestId("threed-link")
    .getByText(`Supervised test on ${ptyPath.replace(/^\/dev\//, "")}`)
    .waitFor();
}

async function startBenchyFromSd(page: Page): Promise<void> {
  const card = page.getByTestId("threed-link");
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
}

test(
  "a supervised test on a pty: its log, Stop from the bar and the lost state",
  { timeout: 240_000 },
  async (t) => {
    requirePrerequisites();
    const { scratch, defer, server } = await serverOnEmptySysfs(t, "link-pty", { QUORVEX_NO_HARDWARE: "" });
    const { page } = await openPage(server, scratch, defer);
    await page.goto(server.pageUrl);
    await page.locator("#boot-splash").waitFor({ state: "detached", timeout: 60_000 });
    const card = page.getByTestId("threed-link");
    const jobState = page.getByTestId("threed-job-state");
    const bar = page.getByRole("region", { name: "3D printer job" });
    const first = await startPeer(defer);
    await connectSupervised(page, first.ptyPath);

    await t.test("the card shows the supervised link and its local log", async () => {
      await card.getByText("SUPERVISED TEST · Experimental — not verified on hardware").waitFor();
      await card
        .getByText(/^Someone must stay at the printer\. Each action is recorded locally in \/.+\.$/)
        .waitFor();
      await card.getByText(/^Simulator reply: /).waitFor({ state: "detached" });
    });

    await t.test("Stop (M112) in the bar over another workspace puts M112 on the wire", async () => {
      await startBenchyFromSd(page);
      await switchWorkspace(page, "Print Lab");
      await bar.getByText("SUPERVISED TEST · Experimental — not verified on hardware").waitFor();
      await bar.getByText(/^3D print (starting|printing): BENCHY~1\.GCO$/).waitFor();
      // The note of a switch made while the bar shows passes over it: a press on Stop must still
      // reach Stop.
      const stop = bar.getByRole("button", { name: "Stop (M112)" });
      await switchWorkspace(page, "DTG Studio");
      await page.locator(".toast").getByText("Switched to DTG Studio").waitFor();
      const box = (await stop.boundingBox())!;
      const hit = await page.evaluate(
        ([x, y]) => document.elementFromPoint(x!, y!)?.closest("button")?.textContent ?? null,
        [box.x + box.width / 2, box.y + box.height / 2],
      );
      assert.equal(hit, "Stop (M112)");
      const m112 = first.nextReceived(/^(N\d+ )?M112\b/);
      const pressed = performance.now();
      await stop.click();
      const arrived = await m112;
      t.diagnostic(
        `Stop (M112) pressed in the bar to M112 at the peer: ${(arrived - pressed).toFixed(1)} ms`,
      );
      await bar
        .getByText("M112 sent. Reset or power-cycle the printer before using it again; it may still be hot.")
        .waitFor();
      await bar.getByRole("button", { name: "Stop (M112)" }).waitFor({ state: "detached" });
      await bar.getByRole("button", { name: "Open 3D Print" }).click();
      await card
        .getByTestId("threed-stop-text")
        .getByText(/^M112 sent\. Nothing more will be sent\./)
        .waitFor();
      await jobState.getByText("Emergency stop sent", { exact: true }).waitFor();
      await card.getByRole("button", { name: "Disconnect", exact: true }).click();
      await card.getByRole("button", { name: "Connect simulator" }).waitFor();
    });

    await t.test(
      "after the peer is killed mid-job the link is lost and Stop is no longer offered",
      async () => {
        const second = await startPeer(defer);
        // Away from the card while connecting, so it reads the new link when it is shown again.
        await switchWorkspace(page, "Print Lab");
        await connectSupervised(page, second.ptyPath);
        await startBenchyFromSd(page);
        await card.getByRole("button", { name: "Stop (M112)" }).waitFor();
        second.process.kill("SIGKILL");
        await card.getByText(/^Lost: /).waitFor({ timeout: 60_000 });
        await jobState.getByText("Interrupted: link lost", { exact: true }).waitFor();
        await card.getByText(/^The heaters may still be on at their targets/).waitFor();
        // The same render that shows the lost link: no Stop, no job controls, no stop text.
        assert.equal(await card.getByRole("button", { name: "Stop (M112)" }).count(), 0);
        assert.equal(await card.getByRole("button", { name: /^(Pause|Resume…|Abort)$/ }).count(), 0);
        assert.equal(await card.getByText(/^M112 /).count(), 0);
        assert.equal(await card.getByRole("button", { name: "Disconnect", exact: true }).isEnabled(), true);

        // The bar shows nothing for a job that is no longer running on a connected printer: wait for two
        // of its reads (the second is sent after the first was shown) and look.
        const reads = (n: number) => {
          let seen = 0;
          return page.waitForResponse(
            (r) => r.url().endsWith("/ipc/printer3d_control_snapshot") && ++seen === n,
          );
        };
        const twoReads = reads(2);
        await switchWorkspace(page, "Print Lab");
        await twoReads;
        assert.equal(await bar.count(), 0);

        await switchWorkspace(page, "3D Workspace");
        await card.getByRole("button", { name: "Disconnect", exact: true }).click();
        await card.getByRole("button", { name: "Connect simulator" }).waitFor();
      },
    );
  },
);
