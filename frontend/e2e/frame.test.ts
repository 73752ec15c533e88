// The frame on the real back end: splash and start-up reads, launcher, palette, the native menu's
// events, a failed read shown as such, and the quit flow. Screenshots go to e2e/artifacts/.
// Every step waits for a state or an event of the page or the server; none waits for time.
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Page, Request } from "playwright-core";
import {
  artifacts,
  cleanupInReverse,
  damageCustomerList,
  emitEvent,
  ensureFrontEnd,
  launchBrowser,
  requirePrerequisites,
  startAt,
  startServer,
  stopServer,
} from "./harness";
import type { Server } from "./harness";

const heldRead = "list_presets";

async function shot(page: Page, name: string) {
  await mkdir(artifacts, { recursive: true });
  await page.screenshot({ path: path.join(artifacts, `frame-${name}.png`) });
}

const currentWorkspace = (page: Page) =>
  page.getByTestId("current-workspace").locator(".current-workspace__label");

/** Sends a menu item id as the native menu would; the page's event stream must take it. */
async function sendMenu(server: Server, id: string): Promise<void> {
  assert.equal(await emitEvent(server, "menu", id), true, `no event stream took the menu item ${id}`);
}

/** A promise and the function that settles it, for a step the test itself releases. */
function gate(): { opened: Promise<void>; open: () => void } {
  let open = () => {};
  const opened = new Promise<void>((resolve) => (open = resolve));
  return { opened, open };
}

test(
  "the frame starts on the real back end and its chrome switches workspaces",
  { timeout: 120_000 },
  async (t) => {
    requirePrerequisites();

    const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-frame-"));
    const defer = cleanupInReverse(t);
    defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
    const dataHome = path.join(scratch, "data");
    const server = await startServer(process.env.QUORVEX_WEB_BIN!, dataHome, {
      QUORVEX_WEB_TEST_HOOKS: "1",
    });
    defer(() => stopServer(server));
    await startAt(server);
    damageCustomerList(dataHome);
    const context = await launchBrowser(path.join(scratch, "profile"));
    defer(() => context.close());
    await ensureFrontEnd(context, server);

    // One start-up read is held until the test lets it go, so the splash can be seen counting.
    const heldArrived = gate();
    const release = gate();
    await context.route(`${server.url}/ipc/${heldRead}`, async (route) => {
      heldArrived.open();
      await release.opened;
      await route.fulfill({ response: await route.fetch() });
    });
    defer(() => release.open());

    const page = context.pages()[0] ?? (await context.newPage());
    const pageErrors: string[] = [];
    page.on("pageerror", (error) => pageErrors.push(error.message));
    // Every question is answered "no" (keep the app open); the texts are kept to check.
    const dialogs: string[] = [];
    page.on("dialog", (dialog) => {
      dialogs.push(dialog.message());
      void dialog.dismiss();
    });
    const commandsSent: string[] = [];
    page.on("request", (request: Request) => {
      const url = new URL(request.url());
      if (url.pathname.startsWith("/ipc/")) commandsSent.push(url.pathname.slice("/ipc/".length));
    });
    // The event stream is open once its response has begun.
    const eventsOpen = page.waitForResponse((r) => new URL(r.url()).pathname === "/events", {
      timeout: 60_000,
    });

    await page.goto(server.pageUrl);

    await t.test("the splash counts its start-up reads and releases", async () => {
      await heldArrived.opened;
      // Every other read is answered; the held one keeps the bar at 12 of 13.
      await page.waitForFunction(() =>
        (document.querySelector<HTMLElement>(".boot-splash-bar > span")?.style.width ?? "").startsWith(
          "92.3",
        ),
      );
      assert.equal(await page.locator(".boot-splash-bar.is-determinate").count(), 1);
      await shot(page, "splash");
      release.open();
      await page.waitForFunction(
        () => document.querySelector<HTMLElement>(".boot-splash-bar > span")?.style.width === "100%",
      );
      // The splash stays at least 6 s from load, then fades and goes.
      await page.locator("#boot-splash").waitFor({ state: "detached", timeout: 60_000 });
      const elapsed = await page.evaluate(() => performance.now());
      assert.ok(elapsed >= 6_000, `splash released after ${elapsed} ms`);
      await page.getByRole("heading", { name: "Quorvex Redozu Vizera" }).waitFor();
      await page.getByText("Start-up reads: 13 of 13 done").first().waitFor();
      assert.equal(await currentWorkspace(page).textContent(), "DTG Studio");
      await shot(page, "dtg");
    });

    await t.test("the launcher opens a workspace", async () => {
      await page.getByRole("button", { name: "Workspaces" }).click();
      const launcher = page.getByRole("dialog", { name: "Choose where you want to work" });
      await launcher.waitFor();
      await shot(page, "launcher");
      await launcher.locator('[data-destination="laser"]').click();
      await launcher.waitFor({ state: "detached" });
      assert.equal(await currentWorkspace(page).textContent(), "Laser Studio");
      await page.getByRole("heading", { name: "Laser Studio", level: 2 }).waitFor();
      await page.getByText("Switched to Laser Studio").waitFor();

      // Searching: Enter opens the first match.
      await page.getByRole("button", { name: "Workspaces" }).click();
      await page.getByPlaceholder("Search workspaces…").fill("gang sheet");
      await page.getByText("1 workspace", { exact: true }).waitFor();
      await page.getByPlaceholder("Search workspaces…").press("Enter");
      assert.equal(await currentWorkspace(page).textContent(), "DTF Studio");
    });

    await t.test("the command palette switches workspaces and runs commands", async () => {
      await page.keyboard.press("Control+k");
      const palette = page.getByRole("dialog", { name: "Command palette" });
      await palette.waitFor();
      await page.keyboard.type("embroid");
      await shot(page, "palette");
      await page.keyboard.press("Enter");
      await palette.waitFor({ state: "detached" });
      assert.equal(await currentWorkspace(page).textContent(), "Embroidery");

      await page.keyboard.press("Control+k");
      await page.keyboard.type("measure in inches");
      await page.keyboard.press("Enter");
      assert.equal(await page.getByLabel("Unit").inputValue(), "in");
    });

    await t.test("the dock opens a workspace", async () => {
      await page
        .getByRole("navigation", { name: "Workspaces" })
        .getByRole("button", { name: "Production" })
        .click();
      assert.equal(await currentWorkspace(page).textContent(), "Production Center");
    });

    await t.test("a menu event delivered through /events triggers its action", async () => {
      await eventsOpen;
      await sendMenu(server, "workspace.overview");
      await page.waitForFunction(
        () => document.querySelector(".current-workspace__label")?.textContent === "Shop Overview",
      );
      await sendMenu(server, "unit.cm");
      await page.waitForFunction(
        () => document.querySelector<HTMLSelectElement>('select[aria-label="Unit"]')?.value === "cm",
      );
      await sendMenu(server, "project.save");
      await page
        .getByText(
          "There is no job to save — a .quorvex file holds one queued job with its settings and placement.",
          {
            exact: false,
          },
        )
        .waitFor();
    });

    await t.test("a read that fails shows its failure, not an empty list", async () => {
      if ((await currentWorkspace(page).textContent()) !== "Shop Overview") {
        await page
          .getByRole("navigation", { name: "Workspaces" })
          .getByRole("button", { name: "Business" })
          .click();
      }
      // The damaged row makes the real read fail; the list must not pass for an empty one.
      const line = page.getByTestId("shop-lists").locator(".status-line").first();
      await line.and(page.locator('[data-state="error"]')).waitFor();
      assert.equal(await line.textContent(), "Customers: could not be read");
      await shot(page, "overview");
    });

    await t.test("a 3D-printer check that fails asks before quitting instead of closing", async () => {
      // No real printer link can be made to fail here, so this one reply is replaced.
      const snapshot = `${server.url}/ipc/printer3d_control_snapshot`;
      await context.route(snapshot, (route) =>
        route.fulfill({
          status: 400,
          contentType: "application/json",
          body: JSON.stringify("the link did not answer"),
        }),
      );
      dialogs.length = 0;
      const asked = page.waitForEvent("dialog");
      await sendMenu(server, "app.quit");
      const dialog = await asked;
      assert.match(
        dialog.message(),
        /could not check whether a supervised 3D print is running \(the link did not answer\)/,
      );
      // Answered "no": once the page has handled that answer (it runs this call after it), no
      // exit was asked for and the back end still answers.
      const setting = await page.evaluate(() =>
        window.__quorvexClient!.invoke("get_setting", { key: "ui.sidebarWidthPx" }),
      );
      assert.equal(setting, null);
      assert.equal(commandsSent.includes("exit_app"), false, "the page asked to exit");
      assert.equal(server.process.exitCode, null, "the application stayed open");
      assert.deepEqual(dialogs, [dialog.message()]);
      await context.unroute(snapshot);
    });

    await t.test("choosing Quit in the menu ends the application", async () => {
      assert.deepEqual(pageErrors, []);
      await sendMenu(server, "app.quit");
      assert.equal(await server.exited, 0);
      assert.equal(commandsSent.filter((c) => c === "exit_app").length, 1);
    });
  },
);
