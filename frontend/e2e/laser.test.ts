// The Laser workspace's Control tab against a real quorvex-web and its Virtual ACMER: connect,
// query, jog, home, the raw console and its gate, STOP while another command is out, a failing
// command, and a status poll that keeps failing. Every step waits for a state of the page.
import { test } from "node:test";
import assert from "node:assert/strict";
import { requirePrerequisites, serverOnEmptySysfs } from "./harness";
import { openWorkspace } from "./jobFixtures";

/** A promise that opens when the test says so. */
function gate(): { opened: Promise<void>; open: () => void } {
  let open = () => {};
  const opened = new Promise<void>((resolve) => (open = resolve));
  return { opened, open };
}

test("the Laser Control tab drives the Virtual ACMER", { timeout: 180_000 }, async (t) => {
  requirePrerequisites();
  const { scratch, defer, server } = await serverOnEmptySysfs(t, "laser");
  const { page, pageErrors } = await openWorkspace(server, scratch, "laser", defer);
  // The workspace opens on its planning layout; the machine is driven from the Control tab.
  await page.getByRole("tab", { name: "Control" }).click();
  const context = page.context();
  const consoleLog = page.getByTestId("laser-console");
  const sentLines = () => consoleLog.locator("li.laser-console__sent").allTextContents();

  await t.test("with no serial devices only the simulator is offered", async () => {
    await page.getByTestId("laser-no-ports").waitFor();
    const targets = page.getByRole("radio");
    assert.equal(await targets.count(), 1);
    assert.equal(await page.getByRole("radio", { name: /Virtual ACMER S2/ }).isChecked(), true);
    assert.equal(await page.getByTestId("laser-chip").textContent(), "Simulator not started");
  });

  await t.test("connect and query the controller", async () => {
    await page.getByRole("button", { name: "Connect", exact: true }).click();
    await page.getByTestId("laser-chip").getByText("Connected to simulator").waitFor();
    await page.locator(".laser__bar").getByText("SIMULATION", { exact: true }).waitFor();
    await consoleLog.getByText("Connected to SIMULATOR.").waitFor();
    assert.equal(await page.getByTestId("laser-firmware").textContent(), "not queried");
    await page.getByRole("button", { name: "Query controller" }).click();
    await page.getByTestId("laser-area").getByText("300 × 300 mm").waitFor();
    assert.notEqual(await page.getByTestId("laser-firmware").textContent(), "not queried");
  });

  await t.test("jog X+ by 10 mm, then home", async () => {
    await page.getByTestId("laser-state").getByText("IDLE").waitFor();
    await page.getByLabel("Step").selectOption("10");
    await page.getByRole("button", { name: "X+" }).click();
    await page.getByTestId("laser-mpos").getByText("X 10.000  Y 0.000  Z 0.000", { exact: true }).waitFor();
    assert.ok((await sentLines()).some((l) => l.includes("jog X+10 @1000")));
    await page.getByTestId("laser-state").getByText("IDLE").waitFor();
    await page.getByRole("button", { name: "HOME" }).click();
    await page.waitForFunction(() =>
      Array.from(document.querySelectorAll("[data-testid=laser-console] li.laser-console__sent")).some((li) =>
        li.textContent?.endsWith("$H"),
      ),
    );
    await page.getByRole("button", { name: "HOME" }).and(page.locator(":enabled")).waitFor();
  });

  await t.test("the console refuses a motion line until Allow motion is ticked", async () => {
    await page.getByRole("button", { name: "Open advanced console" }).click();
    const line = page.getByLabel("Console line");
    const send = page.getByRole("button", { name: "Send" });
    await line.fill("$H");
    await page
      .getByTestId("laser-console-warning")
      .getByText(/^\$H homes the machine/)
      .waitFor();
    assert.equal(await send.isDisabled(), true);
    await page.getByLabel("Allow motion").check();
    await page.getByText("Allow motion is ON").waitFor();
    await page.getByTestId("laser-state").getByText("IDLE").waitFor();
    const before = (await sentLines()).length;
    await send.click();
    await page.waitForFunction(
      (n) => document.querySelectorAll("[data-testid=laser-console] li.laser-console__sent").length > n,
      before,
    );
    await line.and(page.locator("[value='']")).waitFor();
    assert.equal(await page.getByRole("dialog", { name: "Confirm before the laser fires" }).count(), 0);
  });

  await t.test(
    "a laser-on line asks for the fire confirmation; unticking Allow motion clears it",
    async () => {
      await page.getByLabel("Console line").fill("M3 S500");
      await page.getByRole("button", { name: "Send" }).click();
      const dialog = page.getByRole("dialog", { name: "Confirm before the laser fires" });
      await dialog.getByText(/^Fire the laser on ACMER S2 \(console line "M3 S500"\)\?/).waitFor();
      await dialog.getByText(/Simulation: nothing physical happens\.$/).waitFor();
      await dialog.getByRole("button", { name: "Fire laser" }).waitFor();
      await page.getByLabel("Allow motion").uncheck();
      await dialog.waitFor({ state: "detached" });
      assert.equal((await sentLines()).includes("› M3 S500"), false);
    },
  );

  await t.test("Escape cancels the fire confirmation and gives focus back to Send", async () => {
    await page.getByLabel("Allow motion").check();
    await page.getByLabel("Console line").fill("M3 S500");
    const send = page.getByRole("button", { name: "Send" });
    await send.click();
    const dialog = page.getByRole("dialog", { name: "Confirm before the laser fires" });
    await dialog.getByRole("button", { name: "Cancel" }).and(page.locator(":focus")).waitFor();
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await send.and(page.locator(":focus")).waitFor();
    assert.equal((await sentLines()).includes("› M3 S500"), false);
    await page.getByLabel("Allow motion").uncheck();
  });

  await t.test("STOP goes out while another command is still busy", async () => {
    const held = gate();
    const arrived = gate();
    await context.route(`${server.url}/ipc/machine_query_info`, async (route) => {
      arrived.open();
      await held.opened;
      await route.fulfill({ response: await route.fetch() });
    });
    defer(() => held.open());
    await page.getByRole("button", { name: "Query controller" }).click();
    await arrived.opened;
    assert.equal(await page.getByRole("button", { name: "HOME" }).isDisabled(), true);
    const stopped = page.waitForResponse((r) => r.url().endsWith("/ipc/machine_stop"));
    await page.getByRole("button", { name: /^STOP/ }).click();
    assert.equal((await stopped).ok(), true);
    await consoleLog.getByText("! (feed hold) + soft reset").waitFor();
    held.open();
    await page.getByRole("button", { name: "Query controller" }).and(page.locator(":enabled")).waitFor();
    await context.unroute(`${server.url}/ipc/machine_query_info`);
  });

  await t.test("a failing command shows in the console and as a notice", async () => {
    const query = `${server.url}/ipc/machine_query_info`;
    await context.route(query, (route) =>
      route.fulfill({
        status: 400,
        contentType: "application/json",
        body: JSON.stringify("the controller did not answer"),
      }),
    );
    await page.getByRole("button", { name: "Query controller" }).click();
    await consoleLog.getByText("Query controller: the controller did not answer").waitFor();
    await page.getByRole("alert").getByText("the controller did not answer").first().waitFor();
    await context.unroute(query);
  });

  await t.test("three failed polls in a row mark the status as stale until one answers", async () => {
    const poll = `${server.url}/ipc/machine_snapshot`;
    await context.route(poll, (route) =>
      route.fulfill({
        status: 400,
        contentType: "application/json",
        body: JSON.stringify("no reply from the link"),
      }),
    );
    await page.getByText("Status poll failing: no reply from the link").waitFor();
    await page.getByTestId("laser-mpos").getByText("(not current)").waitFor();
    await context.unroute(poll);
    await page.getByText("Status poll failing:").waitFor({ state: "detached" });
    assert.deepEqual(pageErrors, []);
  });
});
