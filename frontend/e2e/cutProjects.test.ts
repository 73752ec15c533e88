// Cut Studio projects against a real quorvex-web on a fresh data folder, as a new user meets them:
// the first visit's decal, Save and what is stored, a change autosaved as a second version, Versions
// and Restore, a second client's save that autosave must not overwrite, stored projects that do not
// open or open with a warning, deleting the open project, the wizard, Save As, unsaved work brought
// back after a reload, and the accessibility scans of the three screens.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import {
  cleanupInReverse,
  openPage,
  requirePrerequisites,
  severeAccessibilityFindings,
  ownApplications,
  startServer,
  stopServer,
} from "./harness";
import type { Server } from "./harness";
import { ipc } from "./jobFixtures";

type Stored = {
  id: string;
  name: string;
  kind: string;
  docJson: string;
  metaJson: string;
  createdAt: string;
  updatedAt: string;
};
type Summary = { id: string; name: string; updatedAt: string };

const projects = (server: Server) => ipc<Summary[]>(server, "list_craft_projects", {});
const project = (server: Server, id: string) => ipc<Stored>(server, "get_craft_project", { id });
const versions = (server: Server, projectId: string) =>
  ipc<{ versionId: number }[]>(server, "list_craft_project_versions", { projectId });
const save = (server: Server, p: Partial<Stored>) =>
  ipc<Stored>(server, "save_craft_project", { project: p });

const blankDoc = JSON.stringify({
  schemaVersion: 1,
  objects: [],
  garment: { style: "none", colorHex: "#ffffff", visible: false },
});
const starDoc = JSON.stringify({
  schemaVersion: 2,
  objects: [
    {
      id: "obj-1",
      name: "Star",
      visible: true,
      locked: false,
      opacity: 1,
      placement: { xMm: 10, yMm: 10, widthMm: 40, heightMm: 40, rotationDeg: 0, mirrored: false },
      kind: "path",
      pathData: "M0 0 L10 0 L10 10 Z",
      sourceWidthMm: 10,
      sourceHeightMm: 10,
      fillHex: "#000000",
      fillRule: "nonzero",
      stroke: null,
    },
  ],
  garment: { style: "none", colorHex: "#ffffff", visible: false },
});
const meta = (patch: Record<string, unknown> = {}) =>
  JSON.stringify({
    schemaVersion: 1,
    artboard: { widthMm: 304.8, heightMm: 304.8 },
    machineProfileId: null,
    materialId: null,
    mirrorOverride: null,
    notes: "",
    exportHistory: [],
    ...patch,
  });

const state = (page: Page, text: string) => page.locator(".cut-editor__state", { hasText: text }).waitFor();
const notice = (page: Page, text: string | RegExp) => page.getByText(text).first().waitFor();

test("Cut Studio projects", { timeout: 300_000 }, async (t) => {
  requirePrerequisites();
  const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-cut-projects-"));
  const defer = cleanupInReverse(t);
  defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
  // Design Space is not found, whatever this machine has installed.
  const server = await startServer(
    process.env.QUORVEX_WEB_BIN!,
    path.join(scratch, "data"),
    ownApplications(path.join(scratch, "apps")),
  );
  defer(() => stopServer(server));
  const vinylRecord = {
    id: "",
    name: "Oracal 651",
    category: "PERMANENT_VINYL",
    manufacturer: "",
    productLine: "",
    colorHex: "#000000",
    colorName: "Black",
    finish: "",
    widthMm: 304.8,
    remainingLengthMm: null,
    sheetLengthMm: null,
    thicknessMm: null,
    notes: "",
    settingsNotes: "",
    toolIds: [],
  };
  const vinyl = await ipc<{ id: string }>(server, "save_craft_material", { material: vinylRecord });
  // A material with no colour recorded, and the shop's default machine, both there before the first visit.
  await ipc(server, "save_craft_material", {
    material: { ...vinylRecord, name: "Black permanent vinyl", colorName: "" },
  });
  const maker = await ipc<{ id: string }>(server, "save_owned_machine", {
    machine: {
      id: "",
      profileId: "cricut-maker",
      nickname: "Shop Maker",
      isDefault: true,
      notes: "",
      favoriteMaterialIds: [],
    },
  });
  const { page, pageErrors } = await openPage(server, scratch, defer, { deviceId: "vinyl-cutter" });
  await page.setViewportSize({ width: 1180, height: 760 });
  // A leave-page question is answered "leave" and remembered.
  const questions: string[] = [];
  page.on("dialog", (dialog) => {
    questions.push(dialog.type());
    void dialog.accept();
  });
  await page.goto(server.pageUrl);
  await page.locator("#boot-splash").waitFor({ state: "detached", timeout: 60_000 });
  const materialSelect = page.getByRole("tabpanel").getByLabel("Material", { exact: true });
  let id = "";

  await t.test("the first visit's vinyl decal has the default machine; Save stores it blank", async () => {
    await page.getByRole("heading", { name: "New vinyl decal" }).waitFor();
    await state(page, "Not saved yet — Save once to turn on autosave");
    await page.getByRole("button", { name: "Versions" }).and(page.locator("[disabled]")).waitFor();
    assert.deepEqual(await severeAccessibilityFindings(page), []);
    await page.getByRole("button", { name: "Save", exact: true }).click();
    await notice(
      page,
      "Saved “New vinyl decal”. Each save keeps a version you can restore; changes now autosave.",
    );
    await state(page, "All changes saved");
    const [row] = await projects(server);
    id = row!.id;
    const stored = await project(server, id);
    assert.equal(stored.kind, "VINYL_DECAL");
    assert.deepEqual(JSON.parse(stored.metaJson), JSON.parse(meta({ machineProfileId: maker.id })));
    assert.deepEqual(JSON.parse(stored.docJson).objects, []);
  });

  await t.test("a material change is autosaved as a second version", async () => {
    await page.getByRole("tab", { name: "Material" }).click();
    // A material without a colour is named alone, with no dash left hanging.
    assert.deepEqual(await materialSelect.locator("option").allTextContents(), [
      "Not chosen",
      "Black permanent vinyl",
      "Oracal 651 — Black",
    ]);
    await materialSelect.selectOption(vinyl.id);
    await state(page, "Unsaved changes — autosaves 5 s after you stop");
    await state(page, "All changes saved");
    assert.equal(JSON.parse((await project(server, id)).metaJson).materialId, vinyl.id);
    assert.equal((await versions(server, id)).length, 2);
  });

  await t.test("Restore brings back the first version's settings and adds a version", async () => {
    // A dialog of its own: Escape closes it and gives focus back to its button; Tab stays inside.
    const opener = page.getByRole("button", { name: "Versions" });
    await opener.click();
    const dialog = page.getByRole("dialog", { name: "Version history" });
    await dialog.getByText(/· latest save/).waitFor();
    for (let i = 0; i < 6; i++) {
      await page.keyboard.press("Tab");
      assert.equal(await dialog.evaluate((d) => d.contains(document.activeElement)), true);
    }
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    assert.equal(await opener.evaluate((b) => b === document.activeElement), true);
    await opener.click();
    await dialog.getByText(/· latest save/).waitFor();
    await dialog.getByRole("button", { name: "Restore" }).nth(1).click();
    await notice(page, /^Restored the version saved .*restored from that version too\.$/);
    assert.equal(await materialSelect.inputValue(), "");
    await state(page, "All changes saved");
    assert.equal((await versions(server, id)).length, 3);
    assert.equal(JSON.parse((await project(server, id)).metaJson).materialId, null);
  });

  await t.test("a second client's save stops autosave; Retry save writes this one", async () => {
    const theirs = await project(server, id);
    await save(server, { ...theirs, metaJson: meta({ notes: "from the other window" }) });
    await materialSelect.selectOption(vinyl.id);
    await notice(
      page,
      /^Autosave of “New vinyl decal” failed: it was saved elsewhere after it was opened here \(.*\); autosave stopped/,
    );
    await state(page, "Save failed — these changes are NOT saved");
    assert.equal(JSON.parse((await project(server, id)).metaJson).notes, "from the other window");
    await page.getByRole("button", { name: "Retry save" }).click();
    await state(page, "All changes saved");
    const mine = JSON.parse((await project(server, id)).metaJson);
    assert.equal(mine.materialId, vinyl.id);
    assert.equal(mine.notes, "");
  });

  await t.test("stored projects that do not open, and one that opens with a warning", async () => {
    await save(server, {
      name: "Future",
      kind: "SIGN",
      docJson: blankDoc,
      metaJson: meta({ schemaVersion: 2 }),
    });
    await save(server, {
      name: "History",
      kind: "CARD",
      docJson: starDoc,
      metaJson: meta({ exportHistory: [{ at: "2026-01-01", format: "GIF" }] }),
    });
    await page.getByRole("button", { name: "← Dashboard" }).click();
    await page.getByRole("heading", { name: "Cut design workspace" }).waitFor();
    await page.getByRole("button", { name: "Refresh" }).click();
    await page.getByRole("button", { name: "Open Future" }).click();
    await notice(
      page,
      "“Future” was saved with project settings version 2, which this version cannot read. Nothing was opened.",
    );
    await page.getByRole("heading", { name: "Cut design workspace" }).waitFor();
    await page.getByRole("button", { name: "Open History" }).click();
    await notice(page, "1 export history entry was unreadable and left out.");
    await page.getByRole("heading", { name: "History" }).waitFor();
  });

  await t.test("deleting the open project leaves it unsaved, and the discard guard asks", async () => {
    await page.getByRole("button", { name: "← Dashboard" }).click();
    await page.getByRole("button", { name: "Delete History" }).click();
    await page.getByRole("button", { name: "Delete for good" }).click();
    await notice(page, "Deleted “History” and its saved versions.");
    await page.getByText("· unsaved changes").waitFor();
    assert.equal(
      (await projects(server)).some((p) => p.name === "History"),
      false,
    );
    const bar = page.getByRole("alert").filter({ hasText: "To start a new cut design" });
    await page.getByRole("button", { name: /Create Cut Design/ }).click();
    await bar
      .getByText(
        "“History” has changes that are not saved. To start a new cut design, they will be discarded.",
      )
      .waitFor();
    await bar.getByRole("button", { name: "Keep editing" }).click();
    await bar.waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Continue editing" }).click();
    await state(page, "Not saved yet — Save once to turn on autosave");
    await page.getByRole("button", { name: "← Dashboard" }).click();
    await page.getByRole("button", { name: /Create Cut Design/ }).click();
    await bar.getByRole("button", { name: "Discard changes and continue" }).click();
    await page.getByRole("heading", { name: "New vinyl decal" }).waitFor();
  });

  await t.test("the wizard makes a custom 12 × 10 in sign, switched to millimetres", async () => {
    await page.getByRole("button", { name: "← Dashboard" }).click();
    // Design Space has no Linux version: the hand-off says so rather than offering a download.
    await page.getByRole("status").filter({ hasText: "Design Space not found" }).waitFor();
    await page
      .getByText(/^Cricut Design Space does not run on Linux, so there is nothing to install here\./)
      .waitFor();
    assert.equal(await page.getByRole("button", { name: "Get Design Space" }).count(), 0);
    assert.deepEqual(await severeAccessibilityFindings(page), []);
    await page.getByRole("button", { name: /New Cricut Project/ }).click();
    await page.getByText("Choose what you are making.").waitFor();
    await page.getByRole("radio", { name: /^Sign/ }).check();
    await page.getByRole("button", { name: "Next" }).click();
    await page.getByRole("radio", { name: /^Decide later/ }).check();
    await page.getByRole("button", { name: "Next" }).click();
    await page.getByRole("radio", { name: /^Decide later/ }).check();
    await page.getByRole("button", { name: "Next" }).click();
    await page.getByRole("radio", { name: /^Custom size/ }).check();
    await page.getByRole("textbox", { name: "Width" }).fill("12");
    await page.getByRole("textbox", { name: "Height" }).fill("abc");
    await page.getByText("Height “abc” is not a number of inches.").waitFor();
    await page.getByRole("textbox", { name: "Height" }).fill("10");
    await page.getByRole("radiogroup", { name: "Size unit" }).getByRole("radio", { name: "mm" }).click();
    assert.equal(await page.getByRole("textbox", { name: "Width" }).inputValue(), "304.8");
    assert.equal(await page.getByRole("textbox", { name: "Height" }).inputValue(), "254");
    assert.deepEqual(await severeAccessibilityFindings(page), []);
    await page.getByRole("button", { name: "Create project" }).click();
    await page.getByRole("heading", { name: "New sign" }).waitFor();
    await page.locator(".cut-editor__bar").getByText("12 × 10 in (304.8 × 254 mm)").waitFor();
  });

  await t.test("Prepare for Cricut says only what holds on Linux, without a machine", async () => {
    await page.getByRole("button", { name: "Prepare for Cricut" }).click();
    const dialog = page.getByRole("dialog", { name: "Prepare for Cricut" });
    await dialog
      .getByText("Design Space does not run on Linux, so nothing is launched after export.")
      .waitFor();
    await dialog
      .getByText(/^Cricut Design Space does not run on Linux, so there is nothing to install here\./)
      .waitFor();
    assert.equal(await dialog.getByText("Install Design Space", { exact: false }).count(), 0);
    assert.equal(
      await dialog.getByRole("checkbox", { name: "Launch Design Space after export" }).isDisabled(),
      true,
    );
    // Print Then Cut waits for a machine documented for it, and says so beside the option.
    const option = dialog.getByRole("radio", { name: /^Print Then Cut/ });
    assert.equal(await option.isDisabled(), true);
    const described = await option.getAttribute("aria-describedby");
    assert.equal(
      await dialog.locator(`[id="${described}"]`).textContent(),
      "Choose a Cricut model before preparing Print Then Cut assets.",
    );
    assert.deepEqual(await severeAccessibilityFindings(page), []);
    await dialog.getByRole("button", { name: "Close" }).click();
    await dialog.waitFor({ state: "detached" });
  });

  await t.test("Save As keeps the original and opens the copy", async () => {
    await page.getByRole("button", { name: "Save", exact: true }).click();
    await state(page, "All changes saved");
    await page.getByRole("button", { name: "Save As…" }).click();
    const dialog = page.getByRole("dialog", { name: "Save as a new project" });
    await dialog
      .getByText("The copy becomes the open project. The original stays saved as it was at its last save.")
      .waitFor();
    await dialog.getByLabel("Name").fill("   ");
    await dialog.getByRole("button", { name: "Save" }).and(page.locator("[disabled]")).waitFor();
    await dialog.getByLabel("Name").fill("Shop sign");
    await dialog.getByRole("button", { name: "Save" }).click();
    await page.getByRole("heading", { name: "Shop sign" }).waitFor();
    await state(page, "All changes saved");
    const names = (await projects(server)).map((p) => p.name).sort();
    assert.deepEqual(names, ["Future", "New sign", "New vinyl decal", "Shop sign"]);
  });

  await t.test("unsaved work comes back after a reload, which asks first, and Save stores it", async () => {
    assert.deepEqual(questions, []);
    // A change to the saved project, then a reload at once: within both the copy's wait and autosave's.
    const loaded = page.waitForEvent("load");
    await page.evaluate(
      (layer) => {
        type Canvas = { doc: { objects: unknown[] }; past: unknown[] };
        type Store = {
          getState(): {
            cut: { session: { key: string; canvas: Canvas } };
            cutActions: { setCanvas(key: string, canvas: Canvas): void };
          };
        };
        const s = (window as unknown as { __quorvexStore: Store }).__quorvexStore.getState();
        const { key, canvas } = s.cut.session;
        s.cutActions.setCanvas(key, {
          ...canvas,
          doc: { ...canvas.doc, objects: [layer] },
          past: [...canvas.past, canvas.doc],
        });
        setTimeout(() => location.reload(), 0);
      },
      JSON.parse(starDoc).objects[0] as unknown,
    );
    await loaded;
    await page.locator("#boot-splash").waitFor({ state: "detached", timeout: 60_000 });
    assert.deepEqual(questions, ["beforeunload"]);
    await notice(
      page,
      /^Recovered unsaved work on the Cricut project “Shop sign” from .+\. Save updates the saved project it came from\.$/,
    );
    await page.getByRole("heading", { name: "Shop sign" }).waitFor();
    await state(page, "Not saved yet — Save once to turn on autosave");
    await page.getByRole("button", { name: "Save", exact: true }).click();
    await state(page, "All changes saved");
    const row = (await projects(server)).find((p) => p.name === "Shop sign")!;
    assert.deepEqual(
      JSON.parse((await project(server, row.id)).docJson).objects.map((o: { name: string }) => o.name),
      ["Star"],
    );
    // Saved, the copy goes, and leaving no longer asks.
    await page.waitForFunction(() => localStorage.getItem("quorvex.cut.recovery.v1") === null);
    await page.close({ runBeforeUnload: true });
    assert.deepEqual(questions, ["beforeunload"]);
  });

  assert.deepEqual(pageErrors, []);
});
