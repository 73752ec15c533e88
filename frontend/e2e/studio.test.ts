// The DTG studio against a real quorvex-web: import a picture by typed path, put it on a platen,
// check the canvas draws its box where the placement numbers say and the garment around it, nudge
// it, then delete it.
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  artifacts,
  cleanupInReverse,
  gradientPng,
  openPage,
  placementNumbers,
  requirePrerequisites,
  startServer,
  stopServer,
} from "./harness";

test(
  "artwork goes from a file onto the platen at true scale and off again",
  { timeout: 120_000 },
  async (t) => {
    requirePrerequisites();
    const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-studio-"));
    const defer = cleanupInReverse(t);
    defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
    const picture = path.join(scratch, "tiger print.png");
    // 3000 px at the assumed 300 dpi is the 10 in centre-chest width, so no smoother copy is made.
    await writeFile(picture, gradientPng(3000, 300));
    const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"));
    defer(() => stopServer(server));
    const { page, pageErrors } = await openPage(server, scratch, defer);
    await page.setViewportSize({ width: 1400, height: 900 });
    page.on("dialog", (dialog) => void dialog.accept(picture));

    await page.goto(server.pageUrl);
    await page.locator("#boot-splash").waitFor({ state: "detached", timeout: 60_000 });
    await page.getByRole("button", { name: "Workspaces" }).click();
    await page.getByPlaceholder("Search workspaces…").fill("DTG Studio");
    await page.getByPlaceholder("Search workspaces…").press("Enter");
    const library = page.getByRole("complementary", { name: "Artwork library" });
    await library.getByText("No artwork yet. Import, or drop files anywhere.").waitFor();

    // The loopback shell has no file dialog: the path is typed into the browser's prompt.
    await library.getByRole("button", { name: "Import" }).click();
    const card = library.getByRole("listitem", { name: "tiger print.png" });
    await card.waitFor();
    await card.getByText("3000 × 300 px").waitFor();
    assert.equal(await card.getAttribute("title"), "254.0 × 25.4 mm @ 300 DPI");
    await card.getByText("DPI assumed").waitFor();
    // The thumbnail comes from the data folder through the server's asset route.
    const thumb = card.locator(".artwork-card__thumb img");
    await page.waitForFunction(
      (img) => img instanceof HTMLImageElement && img.complete && img.naturalWidth > 0,
      await thumb.elementHandle(),
    );

    const canvas = page.getByLabel("Print canvas");
    const platenSelect = page
      .getByRole("complementary", { name: "Inspector" })
      .getByRole("combobox", { name: "Platen" });
    const firstPlaten = await platenSelect.locator("option").nth(1).getAttribute("value");
    assert.ok(firstPlaten, "a fresh data folder offers built-in platens");
    await platenSelect.selectOption(firstPlaten);
    await card.click();

    const artBox = page.getByTestId("placed-artwork");
    await artBox.waitFor();
    const numbers = () => placementNumbers(page);
    const scale = Number(await canvas.getAttribute("data-scale"));
    assert.ok(scale > 0);
    const area = (await page.getByTestId("printable-area").boundingBox())!;
    const drawn = (await artBox.boundingBox())!;
    const [w, h, x, y] = await numbers();
    // The artwork's box lands where the numbers say, within a pixel.
    for (const [got, want, what] of [
      [drawn.x - area.x, x * scale, "left"],
      [drawn.y - area.y, y * scale, "top"],
      [drawn.width, w * scale, "width"],
      [drawn.height, h * scale, "height"],
    ] as const)
      assert.ok(Math.abs(got - want) <= 1, `${what}: drawn ${got} px, placement says ${want} px`);
    await mkdir(artifacts, { recursive: true });
    await page.screenshot({ path: path.join(artifacts, "studio-canvas.png") });

    // Garment printing draws the garment around the platen; the page chip turns it to its back.
    await canvas.getByTestId("garment-outline").waitFor();
    assert.equal(await canvas.getByTestId("collar-label").textContent(), "collar");
    await canvas.getByRole("group", { name: "Garment side" }).getByRole("button", { name: "Back" }).click();
    await page.waitForFunction(
      () => document.querySelector('[data-testid="collar-label"]')?.textContent === "back collar",
    );

    // Shift+Arrow nudges by 10 mm.
    await canvas.focus();
    await page.keyboard.press("Shift+ArrowRight");
    await page.waitForFunction(
      (want) =>
        (document.querySelector(".placement-readout")?.textContent?.includes(`X ${want}`) ||
          document.querySelector('[data-testid="dimension-x"]')?.textContent === `${want} mm`) ??
        false,
      (x + 10).toFixed(1),
    );

    // The dock's zoom menu picks a fixed step; the guides menu turns the safe area on and off.
    const dock = canvas.getByRole("toolbar", { name: "Canvas tools" });
    await dock.getByRole("button", { name: /^Zoom \d+%$/ }).click();
    const zoomMenu = page.getByRole("menu", { name: "Zoom" });
    await zoomMenu.getByRole("menuitemradio", { name: "200%" }).click();
    await zoomMenu.waitFor({ state: "detached" });
    assert.equal(await dock.getByRole("button", { name: /^Zoom \d+%$/ }).textContent(), "200%");
    assert.ok(Math.abs(Number(await canvas.getAttribute("data-scale")) - 2 * scale) < 1e-6);
    const safe = () =>
      page
        .getByRole("menu", { name: "Guides" })
        .getByRole("menuitemcheckbox", { name: "Safe area (5 mm inset)" });
    for (let turn = 0; turn < 2; turn++) {
      await dock.getByRole("button", { name: "Guide options" }).click();
      const before = await safe().getAttribute("aria-checked");
      await safe().click();
      await dock.getByRole("button", { name: "Guide options" }).click();
      assert.equal(await safe().getAttribute("aria-checked"), before === "true" ? "false" : "true");
      await page.keyboard.press("Escape");
      await page.getByRole("menu", { name: "Guides" }).waitFor({ state: "detached" });
    }
    await dock.getByRole("button", { name: "Fit" }).click();

    // The picture has no transparency; its note, once closed, stays closed when it is placed again.
    const note = canvas.getByRole("note");
    await note.getByText(/^This image has no transparent pixels\./).waitFor();
    await note.getByRole("button", { name: "Hide this note for this image" }).click();
    await note.waitFor({ state: "detached" });
    await canvas.click({ button: "right" });
    await page
      .getByRole("menu", { name: "Artwork on the platen" })
      .getByRole("menuitem", { name: "Take off the platen" })
      .click();
    await artBox.waitFor({ state: "detached" });
    await card.click();
    await artBox.waitFor();
    assert.equal(await note.count(), 0);

    // A new width in the inspector carries the height with it, in the picture's proportions.
    const inspector = page.getByRole("complementary", { name: "Inspector" });
    await inspector.getByLabel("W", { exact: true }).fill("200");
    await inspector.getByLabel("W", { exact: true }).press("Enter");
    await page.waitForFunction(
      (sel) => document.querySelector(sel)?.textContent?.startsWith("200.0 × 20.0 mm") ?? false,
      ".placement-readout",
    );

    // The card's menu deletes only on the second press.
    await card.click({ button: "right" });
    const menu = page.getByRole("menu", { name: "Artwork" });
    const put = menu.getByRole("menuitem", { name: "Put on the platen" });
    assert.equal(await put.getAttribute("title"), "It is already on the platen.");
    const del = menu.getByRole("menuitem", { name: /Delete from library/ });
    await del.click();
    await menu.getByRole("menuitem", { name: "Delete from library — press again" }).click();
    await menu.waitFor({ state: "detached" });
    await library.getByText("No artwork yet. Import, or drop files anywhere.").waitFor();
    await canvas.getByText("Drop artwork here or import from the library").waitFor();
    const left = await page.evaluate(() => window.__quorvexClient!.invoke("list_artwork", {}));
    assert.deepEqual(left, []);
    assert.deepEqual(pageErrors, []);
  },
);
