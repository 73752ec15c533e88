// The design canvas's side panel and saved designs against a real quorvex-web: the layer tree after
// adding layers, grouping, locking and renaming through its rows, going back two steps from the
// history, "Save design" twice keeping one saved design whose stored form is the canvas's, and
// "Open…" with a row that cannot be read and the question before an unsaved design is replaced.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import { cleanupInReverse, openPage, requirePrerequisites, startServer, stopServer } from "./harness";

type LayerData = { id: string; name: string; locked: boolean; groupId?: string };
type DesignData = {
  doc: { objects: LayerData[]; groups?: { id: string; name: string }[] };
  past: unknown[];
  future: unknown[];
};
type Win = {
  __quorvexStore: { getState(): Record<string, unknown> & { [k: string]: (...args: unknown[]) => unknown } };
  __quorvexClient: { invoke(c: string, a: unknown): Promise<unknown> };
};

const notices = (page: Page) => page.getByRole("region", { name: "Notices" });
const toolbar = (page: Page) => page.getByRole("toolbar", { name: "Design tools" });
const panel = (page: Page) => page.getByRole("complementary", { name: "Layers and properties" });
const designOf = (page: Page) =>
  page.evaluate(
    () => (window as unknown as Win).__quorvexStore.getState().designCanvas as unknown as DesignData,
  );
const row = (page: Page, name: string) =>
  panel(page).locator("li", { has: page.getByRole("button", { name, exact: true }) });

async function addShape(page: Page, kind: string) {
  await toolbar(page).getByRole("button", { name: "Shapes…" }).click();
  const dialog = page.getByRole("dialog", { name: "Add a shape" });
  await dialog.getByRole("radio", { name: kind, exact: true }).check();
  await dialog.getByRole("button", { name: `Add ${kind.toLowerCase()}` }).click();
  await dialog.waitFor({ state: "detached" });
}

test(
  "the side panel edits the layer tree and history; designs are saved and opened by their layers",
  { timeout: 240_000 },
  async (t) => {
    requirePrerequisites();
    const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-panels-"));
    const defer = cleanupInReverse(t);
    defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
    const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"));
    defer(() => stopServer(server));
    const { page, pageErrors } = await openPage(server, scratch, defer);
    await page.setViewportSize({ width: 1400, height: 900 });
    await page.goto(server.pageUrl);
    await page.locator("#boot-splash").waitFor({ state: "detached", timeout: 60_000 });
    await page.evaluate(async () => {
      const w = window as unknown as Win;
      const platen = (await w.__quorvexClient.invoke("save_platen", {
        platen: {
          id: "",
          name: "Panel platen",
          category: "Test",
          widthMm: 160,
          heightMm: 120,
          marginLeftMm: 0,
          marginTopMm: 0,
          marginRightMm: 0,
          marginBottomMm: 0,
          originXMm: 0,
          originYMm: 0,
          notes: "",
          builtin: false,
        },
      })) as { id: string };
      const s = w.__quorvexStore.getState();
      await s.refreshPlatens!();
      s.setActivePlaten!(platen.id);
      s.requestCreateMode!("DESIGN");
      s.setArea!("CREATE");
    });
    await page.locator("svg.design-stage").waitFor();

    await t.test(
      "the tree lists new layers front-most first; grouping, locking and renaming go through its rows",
      async () => {
        await toolbar(page).getByRole("button", { name: "Layers" }).click();
        await panel(page)
          .getByText(/^Nothing here yet\./)
          .waitFor();
        await addShape(page, "Rectangle");
        await addShape(page, "Circle");
        await toolbar(page).getByRole("button", { name: "Add text" }).click();
        const names = await panel(page).locator(".design-tree__name").allTextContents();
        assert.deepEqual(names, ["Your text", "Circle", "Rectangle"]);

        await row(page, "Circle").getByRole("button", { name: "Circle" }).click();
        await row(page, "Rectangle")
          .getByRole("button", { name: "Rectangle" })
          .click({ modifiers: ["Shift"] });
        await panel(page).getByRole("button", { name: "Group", exact: true }).click();
        await panel(page).getByRole("button", { name: "Group 1", exact: true }).waitFor();
        let d = await designOf(page);
        assert.equal(d.doc.groups?.[0]?.name, "Group 1");
        assert.ok(d.doc.objects.filter((o) => o.groupId).length === 2);

        await row(page, "Your text")
          .getByRole("button", { name: "Lock this layer's position and size" })
          .click();
        await row(page, "Your text").getByRole("button", { name: "Your text" }).dblclick();
        const field = panel(page).getByRole("textbox", { name: "New name" });
        await field.fill("Caption");
        await field.press("Enter");
        await row(page, "Caption").waitFor();
        d = await designOf(page);
        const caption = d.doc.objects.find((o) => o.name === "Caption")!;
        assert.equal(caption.locked, true);
        // An empty name is refused with its message and the layer keeps its name.
        await row(page, "Caption").getByRole("button", { name: "Caption" }).dblclick();
        await panel(page).getByRole("textbox", { name: "New name" }).fill("");
        await panel(page).getByRole("textbox", { name: "New name" }).press("Enter");
        await row(page, "Caption").waitFor();
      },
    );

    await t.test("the history labels each step and goes back two", async () => {
      const history = panel(page).locator(".design-history li");
      const labels = await history.locator("span").allTextContents();
      assert.deepEqual(labels.slice(0, 3), ["Renamed Your text", "Locked Your text", "Grouped layers"]);
      await history.nth(1).getByRole("button", { name: "Go back 2" }).click();
      await panel(page)
        .locator(".design-history li")
        .first()
        .getByRole("button", { name: "Restore 2" })
        .waitFor();
      const d = await designOf(page);
      assert.equal(d.future.length, 2);
      assert.deepEqual(d.doc.objects.find((o) => o.name === "Your text")?.locked, false);
    });

    await t.test("Save design twice keeps one saved design in the stored form of the canvas", async () => {
      for (let i = 0; i < 2; i++) {
        const stored = page.waitForResponse((r) => r.url().includes("/ipc/save_design"));
        await toolbar(page).getByRole("button", { name: "Save design" }).click();
        assert.equal((await stored).ok(), true);
        await toolbar(page).getByRole("button", { name: "Save design" }).waitFor();
      }
      await notices(page)
        .getByText(/^Saved as “Design \d{4}-\d\d-\d\d \d\d:\d\d”\./)
        .first()
        .waitFor();
      const listed = (await page.evaluate(() =>
        (window as unknown as Win).__quorvexClient.invoke("list_designs", {}),
      )) as { id: string; docJson: string }[];
      assert.equal(listed.length, 1);
      const stored = JSON.parse(listed[0]!.docJson) as { objects: { name: string }[] };
      assert.deepEqual(
        stored.objects.map((o) => o.name),
        (await designOf(page)).doc.objects.map((o) => o.name),
      );
    });

    await t.test("Open… shows what cannot be read and asks before replacing unsaved work", async () => {
      await page.evaluate(() =>
        (window as unknown as Win).__quorvexClient.invoke("save_design", {
          design: {
            id: "broken",
            name: "Broken",
            docJson: "{not json",
            createdAt: "2026-12-01T10:00:00Z",
            updatedAt: "2026-12-01T10:00:00Z",
          },
        }),
      );
      await addShape(page, "Heart");
      await toolbar(page).getByRole("button", { name: "Open…" }).click();
      const saved = page.getByRole("complementary", { name: "Saved designs" });
      await saved.getByText("Cannot be read · 2026-12-01 10:00").waitFor();
      await saved.getByRole("button", { name: /^Broken/ }).click();
      await notices(page)
        .getByText(/^This saved design could not be read — the stored text is not valid JSON\./)
        .waitFor();

      // The heart is not saved: the question comes, and "Keep editing" leaves the canvas as it is.
      const before = await designOf(page);
      const asked = new Promise<string>((resolve) =>
        page.once("dialog", (dialog) => {
          resolve(dialog.message());
          void dialog.dismiss();
        }),
      );
      await saved.getByRole("button", { name: /^Design / }).click();
      assert.match(
        await asked,
        /Open “Design .+”\? The design on the canvas has changes that are not saved; they will be lost\./,
      );
      assert.deepEqual(
        (await designOf(page)).doc.objects.map((o) => o.name),
        before.doc.objects.map((o) => o.name),
      );

      page.once("dialog", (dialog) => void dialog.accept());
      await saved.getByRole("button", { name: /^Design / }).click();
      await notices(page)
        .getByText(/^Opened “Design .+”\.$/)
        .waitFor();
      const opened = await designOf(page);
      assert.ok(!opened.doc.objects.some((o) => o.name === "Heart"));
      assert.equal(opened.past.length, 0);
      assert.equal(await toolbar(page).getByRole("button", { name: "↶ Undo" }).isDisabled(), true);
    });

    assert.deepEqual(pageErrors, []);
  },
);
