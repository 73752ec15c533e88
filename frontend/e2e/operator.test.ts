// The frame as an operator meets it at the smallest window (1180 × 760): notices never over a
// dialog, focus back on the control that opened a dialog or panel, every dock item reachable, the
// palette's highlight in view, no silent control, and no critical or serious accessibility finding
// in any of these states. Every step waits for a state of the page; none waits for time.
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Locator, Page, Request } from "playwright-core";
import {
  artifacts,
  cleanupInReverse,
  damageCustomerList,
  ensureFrontEnd,
  launchBrowser,
  requirePrerequisites,
  startAt,
  startServer,
  stopServer,
} from "./harness";

const viewport = { width: 1180, height: 760 };

async function shot(page: Page, name: string) {
  await mkdir(artifacts, { recursive: true });
  await page.screenshot({ path: path.join(artifacts, `operator-${name}.png`) });
}

type Finding = { id: string; impact: string | null; help: string; targets: string[] };

async function accessibilityFindings(page: Page, axeSource: string): Promise<Finding[]> {
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(axeSource);
  return page.evaluate(async () => {
    const axe = (window as unknown as { axe: { run: (...a: unknown[]) => Promise<unknown> } }).axe;
    const result = (await axe.run(document, { resultTypes: ["violations"] })) as {
      violations: { id: string; impact: string | null; help: string; nodes: { target: string[] }[] }[];
    };
    return result.violations.map((v) => ({
      id: v.id,
      impact: v.impact,
      help: v.help,
      targets: v.nodes.map((n) => n.target.join(" ")),
    }));
  });
}

async function assertAccessible(page: Page, axeSource: string, state: string) {
  const severe = (await accessibilityFindings(page, axeSource)).filter(
    (f) => f.impact === "critical" || f.impact === "serious",
  );
  assert.deepEqual(severe, [], `${state}: critical or serious accessibility findings`);
}

/** Whether the element's box lies wholly inside the window. */
async function insideWindow(locator: Locator): Promise<boolean> {
  const box = await locator.boundingBox();
  return (
    !!box &&
    box.y >= 0 &&
    box.x >= 0 &&
    box.y + box.height <= viewport.height &&
    box.x + box.width <= viewport.width
  );
}

/** What the page would hit at the centre of an element: true when that element (or its inside) is on top. */
const onTop = (locator: Locator) =>
  locator.evaluate((el) => {
    const r = el.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return !!hit && (hit === el || el.contains(hit));
  });

const focusedText = (page: Page) =>
  page.evaluate(
    () => document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.textContent ?? "",
  );

test("the frame at 1180 × 760, as an operator uses it", { timeout: 180_000 }, async (t) => {
  requirePrerequisites();
  const axeSource = await readFile(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

  const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-operator-"));
  const defer = cleanupInReverse(t);
  defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
  const dataHome = path.join(scratch, "data");
  const server = await startServer(process.env.QUORVEX_WEB_BIN!, dataHome);
  defer(() => stopServer(server));
  await startAt(server);
  damageCustomerList(dataHome);
  const context = await launchBrowser(path.join(scratch, "profile"));
  defer(() => context.close());
  await ensureFrontEnd(context, server);
  const page = context.pages()[0] ?? (await context.newPage());
  await page.setViewportSize(viewport);
  const pageErrors: string[] = [];
  page.on("pageerror", (error) => pageErrors.push(error.message));
  // The browser's own prompts: the path typed into one, when the test sets it, else dismissed.
  const prompts: string[] = [];
  let typedPath: string | null = null;
  page.on("dialog", (dialog) => {
    prompts.push(`${dialog.type()}: ${dialog.message()}`);
    void (typedPath === null ? dialog.dismiss() : dialog.accept(typedPath));
  });
  const commandsSent: string[] = [];
  page.on("request", (request: Request) => {
    const url = new URL(request.url());
    if (url.pathname.startsWith("/ipc/")) commandsSent.push(decodeURIComponent(url.pathname.slice(5)));
  });

  await page.goto(server.pageUrl);
  await page.locator("#boot-splash").waitFor({ state: "detached", timeout: 60_000 });
  const notices = page.getByRole("region", { name: "Notices" });
  const customersNotice = notices.getByText("Could not load customers:", { exact: false });
  await customersNotice.waitFor();
  const dock = page.getByRole("navigation", { name: "Workspaces" });
  const workspacesButton = page.getByRole("button", { name: "Workspaces" });

  await t.test("the frame with a notice passes the accessibility scan", async () => {
    await page
      .getByText(/Failed start-up reads: \d+: .*customers/)
      .first()
      .waitFor();
    await assertAccessible(page, axeSource, "frame");
  });

  await t.test("a notice never covers an open dialog, and focus returns to the opener", async () => {
    await workspacesButton.click();
    const launcher = page.getByRole("dialog", { name: "Choose where you want to work" });
    await launcher.waitFor();
    assert.equal(await onTop(customersNotice), false, "the notice is drawn over the launcher");
    const notSure = launcher.getByRole("button", { name: "Not sure? Start from what you are making…" });
    await notSure.scrollIntoViewIfNeeded();
    assert.equal(await onTop(notSure), true, "the launcher's footer link is covered");
    // Each card shows its workspace's support level; every workspace is built, so none says otherwise.
    await launcher.locator('[data-destination="dtg"]').getByText("Implemented").waitFor();
    assert.equal(await launcher.getByText("Not built yet").count(), 0);
    await assertAccessible(page, axeSource, "launcher");
    await shot(page, "launcher");
    await page.keyboard.press("Escape");
    await launcher.waitFor({ state: "detached" });
    assert.equal(await focusedText(page), await workspacesButton.textContent());

    await dock.getByRole("button", { name: "Support" }).click();
    await page.getByRole("button", { name: "Request support for a machine…" }).click();
    const support = page.getByRole("dialog", { name: "Request support for a machine" });
    await support.waitFor();
    const email = support.getByLabel("Your email for a reply (optional)");
    assert.equal(await onTop(email), true, "the support form's email field is covered");
    await email.fill("shop@example.com");
    await assertAccessible(page, axeSource, "support dialog");
    await page.keyboard.press("Escape");
    await support.waitFor({ state: "detached" });
    assert.equal(await focusedText(page), "Support");
  });

  await t.test("a control that cannot run yet says so instead of doing nothing", async () => {
    await page.getByRole("button", { name: "Add Printer", exact: true }).click();
    const wizard = page.getByRole("dialog", { name: "Printer Discovery" });
    await wizard.getByRole("button", { name: "Next" }).waitFor();
    await assertAccessible(page, axeSource, "discovery wizard");
    await page.keyboard.press("Escape");
    await wizard.waitFor({ state: "detached" });
    assert.equal(await focusedText(page), "Add Printer");
    // The device chooser over the frame, on the remembered device's category, which makes it
    // dismissable.
    const device = page.getByRole("button", { name: "Device…" });
    await device.click();
    const chooser = page.getByRole("dialog", { name: "What are you working on?" });
    await chooser.getByRole("radio", { name: /DTG garment printing/, checked: true }).waitFor();
    await chooser.getByRole("button", { name: "Keep current workspace" }).waitFor();
    await assertAccessible(page, axeSource, "device chooser");
    await shot(page, "chooser");
    await page.keyboard.press("Escape");
    await chooser.waitFor({ state: "detached" });
    assert.equal(await focusedText(page), await device.textContent());
    // The loopback shell has no native dialog: the browser's own prompt asks for the path, and
    // the back end's answer for a file that is not there shows as a notice.
    typedPath = path.join(scratch, "missing.quorvex");
    await page.getByRole("button", { name: "Open Project…" }).click();
    await notices.getByText("Could not open project:", { exact: false }).waitFor();
    typedPath = null;
    assert.deepEqual(prompts, ["prompt: Open project — path:"]);
    assert.ok(commandsSent.includes("load_project"));
    assert.equal(
      commandsSent.filter((c) => c.startsWith("plugin:")).length,
      0,
      "a shell-only call reached quorvex-web",
    );
  });

  await t.test(
    "the notice stack is capped, dismissed one by one with the keyboard, or all at once",
    async () => {
      const box = await notices.boundingBox();
      assert.ok(box && box.height <= viewport.height / 4 + 1, `the stack is ${box?.height} px high`);
      await notices.getByRole("button", { name: "Dismiss all" }).waitFor();
      // Short-lived notices leave by themselves; the errors stay.
      await page.waitForFunction(() => !document.querySelector('.notice[data-kind="info"]'));
      const closes = notices.getByRole("button", { name: "Dismiss notification", exact: true });
      const first = (await closes.first().boundingBox())!;
      assert.ok(
        first.width >= 24 && first.height >= 24,
        `dismiss button is ${first.width} × ${first.height}`,
      );
      const before = await closes.count();
      assert.ok(before >= 2, `${before} notices stay`);
      await closes.first().focus();
      await page.keyboard.press("Enter");
      await page.waitForFunction((n) => document.querySelectorAll(".notice").length === n - 1, before);
      // Focus moved on to the remaining notice's dismiss button, not to the page.
      assert.equal(
        await page.evaluate(() => document.activeElement === document.querySelector(".notice__close")),
        true,
      );
      await assertAccessible(page, axeSource, "notices");
      // A second notice: a project file that is not a project.
      typedPath = path.join(scratch, "broken.quorvex");
      await writeFile(typedPath, "not a project");
      await page.getByRole("button", { name: "Open Project…" }).click();
      const dismissAll = notices.getByRole("button", { name: "Dismiss all" });
      await dismissAll.waitFor();
      typedPath = null;
      await dismissAll.click();
      await notices.waitFor({ state: "hidden" });
    },
  );

  await t.test(
    "the collapsed dock shows labels as tooltips; with labels every item stays reachable",
    async () => {
      await dock.getByRole("button", { name: "Production" }).hover();
      await page.getByRole("tooltip").getByText("Production", { exact: true }).waitFor();
      await shot(page, "dock-tooltip");
      await dock.getByRole("button", { name: "Camera" }).focus();
      await page.getByRole("tooltip").getByText("Camera", { exact: true }).waitFor();

      await dock.getByRole("button", { name: "Show labels" }).click();
      const hide = dock.getByRole("button", { name: "Hide labels" });
      await hide.waitFor();
      // Arrow Up from the first item wraps to the last; the focused item scrolls into view.
      await dock.locator(".dock__item").first().focus();
      await page.keyboard.press("ArrowUp");
      assert.equal(await focusedText(page), "Hide labels");
      assert.ok(await insideWindow(hide), "Hide labels is below the window");
      for (const name of ["Settings", "Support"]) {
        const item = dock.getByRole("button", { name, exact: true });
        await item.focus();
        assert.ok(await insideWindow(item), `${name} is outside the window`);
      }
      await dock.getByRole("button", { name: "Settings", exact: true }).click();
      const quick = page.getByRole("dialog", { name: "Quick settings" });
      await quick.waitFor();
      await assertAccessible(page, axeSource, "dock with labels and quick settings");
      await shot(page, "dock-labels");
      await page.keyboard.press("Escape");
      await quick.waitFor({ state: "detached" });
      assert.equal(await focusedText(page), "Settings");
    },
  );

  await t.test(
    "the palette keeps its highlighted entry in view and names it to assistive technology",
    async () => {
      await page.keyboard.press("Control+k");
      const palette = page.getByRole("dialog", { name: "Command palette" });
      await palette.waitFor();
      const input = palette.getByRole("combobox");
      await page.keyboard.press("ArrowUp"); // wraps to the last entry, far below the fold
      const activeId = await input.getAttribute("aria-activedescendant");
      assert.ok(activeId);
      const active = palette.locator(`[id="${activeId}"]`);
      assert.equal(await active.getAttribute("aria-selected"), "true");
      assert.equal(
        await input.getAttribute("aria-controls"),
        await palette.getByRole("listbox").getAttribute("id"),
      );
      const list = (await palette.getByRole("listbox").boundingBox())!;
      const entry = (await active.boundingBox())!;
      assert.ok(
        entry.y >= list.y - 1 && entry.y + entry.height <= list.y + list.height + 1,
        "the active entry is out of view",
      );
      assert.equal(await onTop(input), true, "the search field scrolled away");
      await assertAccessible(page, axeSource, "palette");
      await page.keyboard.press("Escape");
      await palette.waitFor({ state: "detached" });
    },
  );

  await t.test(
    "Enter in the launcher's search opens the workspace and the launcher stays closed",
    async () => {
      await workspacesButton.click();
      const launcher = page.getByRole("dialog", { name: "Choose where you want to work" });
      await page.getByPlaceholder("Search workspaces…").fill("laser");
      await page.getByPlaceholder("Search workspaces…").press("Enter");
      await launcher.waitFor({ state: "detached" });
      await page.getByTestId("current-workspace").getByText("Laser Studio").waitFor();
      // The same key press must not reach the Workspaces button that focus went back to.
      assert.equal(await page.getByRole("dialog").count(), 0);
      assert.equal(await focusedText(page), await workspacesButton.textContent());
      assert.deepEqual(pageErrors, []);
      // The planning layout it opens on, then the Control tab with its console open.
      await page.getByRole("heading", { name: "Preflight" }).waitFor();
      await assertAccessible(page, axeSource, "laser planning");
      await page.getByRole("tab", { name: "Control" }).click();
      await page.getByRole("heading", { name: "Controller status" }).waitFor();
      await page.getByRole("button", { name: "Open advanced console" }).click();
      await assertAccessible(page, axeSource, "laser control");
    },
  );

  await t.test("the 3D workspace with a checked file passes the accessibility scan", async () => {
    const sliced = path.join(scratch, "cube.gcode");
    await writeFile(
      sliced,
      "; generated by PrusaSlicer 2.7.1\nM83\nG90\nG1 Z0.2\nG0 X10 Y10\n;TYPE:Perimeter\n" +
        "G1 X30 Y10 E1\nG1 X30 Y30 E1\nG1 X10 Y30 E1\nG1 X10 Y10 E1\n; filament used [mm] = 4\n",
    );
    await workspacesButton.click();
    await page.getByPlaceholder("Search workspaces…").fill("3D Workspace");
    await page.getByPlaceholder("Search workspaces…").press("Enter");
    await page.getByRole("heading", { name: "Printer & build plate" }).waitFor();
    typedPath = sliced;
    await page.getByRole("button", { name: "Check sliced G-code…" }).click();
    await page.getByTestId("threed-layer").getByText("Layer 1/1").waitFor();
    typedPath = null;
    await assertAccessible(page, axeSource, "3D workspace");
    await shot(page, "threed");
    assert.deepEqual(pageErrors, []);
  });
});
