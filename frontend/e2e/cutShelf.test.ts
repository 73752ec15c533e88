// The Cut Studio's material library and My Machines against a real quorvex-web on a fresh data folder,
// as a new user meets them: empty screens, records saved and read back in both units, the refusals
// a form must list, and the unit remembered across a reload.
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
  startServer,
  stopServer,
} from "./harness";
import type { Server } from "./harness";
import { ipc } from "./jobFixtures";

type Material = {
  id: string;
  name: string;
  widthMm: number | null;
  remainingLengthMm: number | null;
} & Record<string, unknown>;
type Machine = { id: string; nickname: string; isDefault: boolean; profileId: string };

const materials = (server: Server) => ipc<Material[]>(server, "list_craft_materials", {});
const machinesOf = (server: Server) => ipc<Machine[]>(server, "list_owned_machines", {});

/** Every page load of the Cut Studio lands in a new decal's editor; the shelf is on the dashboard. */
async function toDashboard(page: Page): Promise<void> {
  await page.getByRole("button", { name: "← Dashboard" }).click();
  await page.getByRole("heading", { name: "Cut design workspace" }).waitFor();
}

async function openCut(server: Server, page: Page): Promise<void> {
  await page.goto(server.pageUrl);
  await page.locator("#boot-splash").waitFor({ state: "detached", timeout: 60_000 });
  await toDashboard(page);
}

const unitSwitch = (page: Page) => page.getByRole("radiogroup", { name: "Length unit" });

test("the material library and My Machines", { timeout: 300_000 }, async (t) => {
  requirePrerequisites();
  const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-cut-shelf-"));
  const defer = cleanupInReverse(t);
  defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
  const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"));
  defer(() => stopServer(server));
  const { page, pageErrors } = await openPage(server, scratch, defer, { deviceId: "vinyl-cutter" });
  await page.setViewportSize({ width: 1180, height: 760 });
  await openCut(server, page);
  const form = page.getByRole("form", { name: "Material" });
  const errors = form.getByRole("alert");

  await t.test("an empty library says what it is for", async () => {
    await page.getByText("0 materials").waitFor();
    await page.getByRole("button", { name: /Material Library/ }).click();
    await page.getByText("No materials yet. Add the vinyl, HTV, card and paper you actually use.").waitFor();
    await page.getByText("Choose a material to edit it, or add a new one.").waitFor();
    assert.deepEqual(await severeAccessibilityFindings(page), []);
  });

  await t.test(
    "a glitter HTV roll: a negative length refused, zero kept, 12 in stored as 304.8 mm",
    async () => {
      await page.getByRole("button", { name: "Add material" }).click();
      await form.getByRole("heading", { name: "New material" }).waitFor();
      await form.getByLabel("Name", { exact: true }).fill("Glitter gold");
      await form.getByLabel("Type").selectOption("GLITTER_HTV");
      await form.getByText("Cut mirrored — Mirror ON in Design Space").waitFor();
      await form.getByLabel("Width (in)").fill("12");
      await form.getByLabel("Remaining length (in)").fill("-1");
      await form.getByRole("button", { name: "Save material" }).click();
      await errors.getByText("Remaining length cannot be negative.").waitFor();
      assert.deepEqual(await materials(server), []);

      await form.getByLabel("Remaining length (in)").fill("0");
      await form.getByLabel("Record a swatch").check();
      await form.getByLabel("Swatch colour", { exact: true }).fill("#d4af37");
      await form.getByRole("checkbox", { name: "Scoring Stylus" }).check();
      await form.getByRole("button", { name: "Save material" }).click();
      await page.getByText("Saved “Glitter gold” to your material library.").waitFor();
      const [stored] = await materials(server);
      assert.equal(stored?.widthMm, 304.8);
      assert.equal(stored?.remainingLengthMm, 0);
      assert.equal(stored?.colorHex, "#d4af37");
      assert.deepEqual(stored?.toolIds, ["cricut-scoring-stylus"]);
      await page
        .getByRole("list", { name: "Materials" })
        .getByRole("listitem")
        .getByText("Glitter HTV · 12 in wide · 0 in left")
        .waitFor();
    },
  );

  await t.test("a material stored at 300 mm shows 11.811 and is saved untouched as 300", async () => {
    await ipc(server, "save_craft_material", {
      material: {
        id: "",
        name: "Card stock",
        category: "CARDSTOCK",
        manufacturer: "",
        productLine: "",
        colorHex: null,
        colorName: "",
        finish: "",
        widthMm: 300,
        remainingLengthMm: null,
        sheetLengthMm: null,
        thicknessMm: null,
        notes: "",
        settingsNotes: "",
        toolIds: ["retired-tool"],
      },
    });
    await page.reload();
    await toDashboard(page);
    await page.getByRole("button", { name: /Material Library/ }).click();
    await page.getByRole("button", { name: /Card stock/ }).click();
    assert.equal(await form.getByLabel("Width (in)").inputValue(), "11.811");
    await form.getByRole("button", { name: "Save material" }).click();
    await page.getByText("Saved “Card stock” to your material library.").waitFor();
    const card = (await materials(server)).find((m) => m.name === "Card stock");
    assert.equal(card?.widthMm, 300);
    assert.deepEqual(card?.toolIds, ["retired-tool"]);
  });

  await t.test("the unit switch converts an open form and is remembered", async () => {
    await unitSwitch(page).getByRole("radio", { name: "mm" }).click();
    assert.equal(await form.getByLabel("Width (mm)").inputValue(), "300");
    await page.reload();
    await toDashboard(page);
    await unitSwitch(page).getByRole("radio", { name: "mm", checked: true }).waitFor();
  });

  await t.test("a unit switch while a save runs shows the stored record in the new unit", async () => {
    // The save's reply is held until the unit has been switched on the open form.
    let arrived = () => {};
    const saveArrived = new Promise<void>((resolve) => (arrived = resolve));
    let release = () => {};
    const released = new Promise<void>((resolve) => (release = resolve));
    await page.route(
      "**/ipc/save_craft_material",
      async (route) => {
        arrived();
        await released;
        await route.continue();
      },
      { times: 1 },
    );
    await page.getByRole("button", { name: /Material Library/ }).click();
    await page.getByRole("button", { name: /Card stock/ }).click();
    assert.equal(await form.getByLabel("Width (mm)").inputValue(), "300");
    await form.getByRole("button", { name: "Save material" }).click();
    await saveArrived;
    await unitSwitch(page).getByRole("radio", { name: "in" }).click();
    assert.equal(await form.getByLabel("Width (in)").inputValue(), "11.811");
    release();
    await page.getByText("Saved “Card stock” to your material library.").waitFor();
    assert.equal(await form.getByLabel("Width (in)").inputValue(), "11.811");
    await unitSwitch(page).getByRole("radio", { name: "mm" }).click();
    assert.equal(await form.getByLabel("Width (mm)").inputValue(), "300");
    const saved = page.waitForResponse((r) => r.url().endsWith("/ipc/save_craft_material"));
    await form.getByRole("button", { name: "Save material" }).click();
    await saved;
    assert.equal((await materials(server)).find((m) => m.name === "Card stock")?.widthMm, 300);
    await page.getByRole("button", { name: "Back" }).click();
  });

  await t.test("delete asks again", async () => {
    await page.getByRole("button", { name: /Material Library/ }).click();
    await page.getByRole("button", { name: /Card stock/ }).click();
    await form.getByRole("button", { name: "Delete" }).click();
    await form.getByRole("button", { name: "Keep" }).click();
    await form.getByRole("button", { name: "Delete" }).click();
    await form.getByRole("button", { name: "Delete for good" }).click();
    await page
      .getByText("Deleted “Card stock”. Projects that used it will say the material is missing.")
      .waitFor();
    assert.deepEqual(
      (await materials(server)).map((m) => m.name),
      ["Glitter gold"],
    );
    await page.getByRole("button", { name: "Back" }).click();
  });

  await t.test("My Machines: facts in both units, a first default machine, one default only", async () => {
    await page.getByRole("button", { name: /My Machines/ }).click();
    await page.getByText("None yet. Pick a model below, then Add machine.").waitFor();
    await page
      .getByRole("list", { name: "Cricut models" })
      .getByRole("button", { name: /Cricut Maker 3/ })
      .click();
    const facts = page.getByRole("list", { name: "What Cricut documents for the Maker 3" });
    await facts.getByText("292.1 × 596.9 mm (11.5 × 23.5 in)").waitFor();
    await facts
      .getByText(/· read 2026-09-28/)
      .first()
      .waitFor();
    await unitSwitch(page).getByRole("radio", { name: "in" }).click();
    await facts.getByText("11.5 × 23.5 in (292.1 × 596.9 mm)").waitFor();
    await page
      .getByRole("list", { name: "Cricut models" })
      .getByRole("button", { name: /Cricut Explore 3/ })
      .click();
    await page
      .getByRole("list", { name: "What Cricut documents for the Explore 3" })
      .getByText(/A mat's size is not its cut area/)
      .waitFor();
    assert.deepEqual(await severeAccessibilityFindings(page), []);

    await page
      .getByRole("list", { name: "Cricut models" })
      .getByRole("button", { name: /Cricut Maker 3/ })
      .click();
    const machineForm = page.getByRole("form", { name: "Machine" });
    await page.getByRole("button", { name: "Add machine" }).click();
    assert.equal(await machineForm.getByLabel("Nickname").inputValue(), "My Maker 3");
    assert.equal(await machineForm.getByLabel("Default machine for new projects").isChecked(), true);
    await machineForm.getByRole("button", { name: "Save machine" }).click();
    await page.getByText("Saved “My Maker 3” to your machines.").waitFor();

    await page
      .getByRole("list", { name: "Cricut models" })
      .getByRole("button", { name: /^Cricut Joy Joy series/ })
      .click();
    await page.getByRole("button", { name: "Add machine" }).click();
    await machineForm.getByLabel("Default machine for new projects").check();
    await machineForm.getByRole("button", { name: "Save machine" }).click();
    await page.getByText("Saved “My Joy” to your machines.").waitFor();
    const owned = page.getByRole("list", { name: "Your machines" }).getByRole("listitem");
    await owned.filter({ hasText: "My Joy" }).getByText("Default").waitFor();
    await owned.filter({ hasText: "My Maker 3" }).getByText("Default").waitFor({ state: "detached" });
    assert.deepEqual(
      (await machinesOf(server)).filter((m) => m.isDefault).map((m) => m.nickname),
      ["My Joy"],
    );
  });

  await t.test(
    "a machine whose model left the catalogue is refused until a model is chosen, and removed",
    async () => {
      await ipc(server, "save_owned_machine", {
        machine: {
          id: "",
          profileId: "cricut-explore-2",
          nickname: "Old cutter",
          isDefault: false,
          notes: "",
          favoriteMaterialIds: [],
        },
      });
      await page.reload();
      await toDashboard(page);
      await page.getByRole("button", { name: /My Machines/ }).click();
      const row = page
        .getByRole("list", { name: "Your machines" })
        .getByRole("listitem")
        .filter({ hasText: "Old cutter" });
      await row.getByText("Model not in the catalogue").waitFor();
      await row.getByRole("button").click();
      const machineForm = page.getByRole("form", { name: "Machine" });
      await machineForm.getByRole("button", { name: "Save machine" }).click();
      await machineForm.getByRole("alert").getByText("Choose the machine model from the list.").waitFor();
      await machineForm.getByRole("button", { name: "Remove" }).click();
      await machineForm.getByRole("button", { name: "Remove for good" }).click();
      await page
        .getByText(
          "Removed “Old cutter” from your machines. Projects that used it will ask you to choose again.",
        )
        .waitFor();
      assert.deepEqual((await machinesOf(server)).map((m) => m.nickname).sort(), ["My Joy", "My Maker 3"]);
    },
  );

  assert.deepEqual(pageErrors, []);
});
