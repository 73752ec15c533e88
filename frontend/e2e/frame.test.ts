// The frame on the real back end: splash and start-up reads, launcher, palette, the native menu's
// events, a failed read shown as such, and the quit flow. Screenshots go to e2e/artifacts/.
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import {
  artifacts,
  emitEvent,
  ensureFrontEnd,
  launchBrowser,
  missingPrerequisite,
  startServer,
  stopServer,
} from "./harness";
import type { Server } from "./harness";

const heldRead = "list_presets";
const holdMs = 2_500;

async function shot(page: Page, name: string) {
  await mkdir(artifacts, { recursive: true });
  await page.screenshot({ path: path.join(artifacts, `frame-${name}.png`) });
}

const currentWorkspace = (page: Page) =>
  page.getByTestId("current-workspace").locator(".current-workspace__label");

/** Sends a menu item id until the page's event stream is there to take it. */
async function sendMenu(server: Server, id: string): Promise<boolean> {
  for (let i = 0; i < 20; i++) {
    const sent = await emitEvent(server, "menu", id);
    if (sent) return true;
    await new Promise((r) => setTimeout(r, 250));
  }
  throw new Error(`no event stream took the menu item ${id}`);
}

test(
  "the frame starts on the real back end and its chrome switches workspaces",
  { timeout: 120_000 },
  async (t) => {
    const missing = missingPrerequisite();
    if (missing) return t.skip(missing);

    const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-frame-"));
    t.after(() => rm(scratch, { recursive: true, force: true }));
    const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"), {
      QUORVEX_WEB_TEST_HOOKS: "1",
    });
    t.after(() => stopServer(server));
    const context = await launchBrowser(path.join(scratch, "profile"));
    t.after(() => context.close());
    await ensureFrontEnd(context, server);

    // Hold one start-up read so the splash can be seen counting.
    await context.route(`${server.url}/ipc/${heldRead}`, async (route) => {
      const response = await route.fetch();
      await new Promise((r) => setTimeout(r, holdMs));
      await route.fulfill({ response });
    });

    const page = context.pages()[0] ?? (await context.newPage());
    const pageErrors: string[] = [];
    page.on("pageerror", (error) => pageErrors.push(error.message));
    // Every question is answered "no" (keep the app open); the texts are kept to check.
    const dialogs: string[] = [];
    page.on("dialog", (dialog) => {
      dialogs.push(dialog.message());
      void dialog.dismiss();
    });

    await page.goto(server.pageUrl);

    await t.test("the splash counts its start-up reads and releases", async () => {
      const bar = page.locator(".boot-splash-bar");
      await bar.and(page.locator(".is-determinate")).waitFor({ timeout: 10_000 });
      const fill = bar.locator("> span");
      await page.waitForFunction(
        () =>
          (document.querySelector<HTMLElement>(".boot-splash-bar > span")?.style.width ?? "").startsWith(
            "92.3",
          ),
        undefined,
        { timeout: 5_000 },
      );
      await shot(page, "splash");
      await page.waitForFunction(
        () => document.querySelector<HTMLElement>(".boot-splash-bar > span")?.style.width === "100%",
        undefined,
        { timeout: holdMs + 5_000 },
      );
      assert.equal(await fill.evaluate((el) => (el as HTMLElement).style.width), "100%");
      // The splash stays at least 6 s from load, then fades and goes.
      await page.locator("#boot-splash").waitFor({ state: "detached", timeout: 15_000 });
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

    await t.test("a menu event delivered through /events triggers its action", async (st) => {
      if (!(await emitEvent(server, "menu", "help.nothing").catch(() => false)) && !(await hasHook(server)))
        return st.skip("this quorvex-web has no test hook to send events (QUORVEX_WEB_TEST_HOOKS)");
      await sendMenu(server, "workspace.overview");
      await page.waitForFunction(
        () => document.querySelector(".current-workspace__label")?.textContent === "Shop Overview",
        undefined,
        { timeout: 5_000 },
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
      const direct = await page.evaluate(async () => {
        try {
          const list = await window.__quorvexClient!.invoke("list_customers", {});
          return { ok: true, count: Array.isArray(list) ? list.length : -1, error: "" };
        } catch (error) {
          return { ok: false, count: 0, error: (error as Error).message };
        }
      });
      const line = page.getByTestId("shop-lists").locator(".status-line").first();
      if (direct.ok) {
        assert.equal(
          await line.textContent(),
          direct.count === 0 ? "Customers: none yet" : `Customers: ${direct.count}`,
        );
      } else {
        assert.equal(await line.getAttribute("data-state"), "error");
        assert.equal(await line.textContent(), "Customers: could not be read");
      }
      await shot(page, "overview");
    });

    await t.test("a 3D-printer check that fails asks before quitting instead of closing", async (st) => {
      if (!(await hasHook(server))) return st.skip("this quorvex-web has no test hook to send events");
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
      await sendMenu(server, "app.quit");
      for (let i = 0; i < 40 && dialogs.length === 0; i++) await new Promise((r) => setTimeout(r, 100));
      assert.equal(dialogs.length, 1);
      assert.match(
        dialogs[0]!,
        /could not check whether a supervised 3D print is running \(the link did not answer\)/,
      );
      await new Promise((r) => setTimeout(r, 500));
      assert.equal(server.process.exitCode, null, "the application stayed open");
      await context.unroute(snapshot);
    });

    await t.test("choosing Quit in the menu ends the application", async (st) => {
      if (!(await hasHook(server))) return st.skip("this quorvex-web has no test hook to send events");
      assert.deepEqual(pageErrors, []);
      await sendMenu(server, "app.quit");
      const code = await Promise.race([
        server.exited,
        new Promise((r) => setTimeout(() => r("still running"), 8_000)),
      ]);
      const refused = page.getByText(/^Could not quit: Unsupported: exit_app is not available/);
      if (code === "still running" && (await refused.count()) > 0)
        return st.skip("this quorvex-web does not answer exit_app yet");
      assert.equal(code, 0);
    });
  },
);

async function hasHook(server: Server): Promise<boolean> {
  try {
    await emitEvent(server, "test", null);
    return true;
  } catch {
    return false;
  }
}
