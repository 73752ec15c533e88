// The design canvas's side panel and saved designs against a real quorvex-web: the layer tree after
// adding layers, grouping, locking and renaming through its rows, going back two steps from the
// history, "Save design" twice keeping one saved design whose stored form is the canvas's, "Open…"
// with a row that cannot be read, a newer format, a missing artwork and the question before an
// unsaved design is replaced; the properties (a slider drag as one step, strict number fields,
// presets and the batch editor), the text editor, the path editor with a brand colour, relinking a
// missing picture and a layer's background clean-up through the dialog; a long layer list drawing
// only the rows in view.
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import {
  cleanupInReverse,
  openPage,
  requirePrerequisites,
  rgbaPng,
  startServer,
  stopServer,
} from "./harness";

type LayerData = { id: string; name: string; locked: boolean; groupId?: string };
type DesignData = {
  doc: { objects: LayerData[]; groups?: { id: string; name: string }[]; selectedIds: string[] };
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

    await t.test(
      "the properties: a slider drag is one step, number fields refuse what is no plain number, presets apply",
      async () => {
        type Props = { name: string; opacity: number; adjustments?: { saturation: number } };
        const layerNamed = async (name: string) =>
          (await designOf(page)).doc.objects.find((o) => o.name === name) as unknown as Props;
        await row(page, "Circle").getByRole("button", { name: "Circle", exact: true }).click();
        const props = panel(page).locator("section.design-props");
        const slider = props.getByRole("slider", { name: "Opacity" });
        const pastBefore = (await designOf(page)).past.length;
        const box = (await slider.boundingBox())!;
        const y = box.y + box.height / 2;
        await page.mouse.move(box.x + box.width - 2, y);
        await page.mouse.down();
        for (const f of [0.8, 0.6, 0.4, 0.3]) await page.mouse.move(box.x + box.width * f, y);
        await page.mouse.up();
        // The drag is over once the history holds it; every value it passed through is in one step.
        await page.waitForFunction(
          () =>
            (
              (window as unknown as Win).__quorvexStore.getState().designCanvas as unknown as {
                gestureBase: unknown;
              }
            ).gestureBase === null,
        );
        assert.equal((await designOf(page)).past.length, pastBefore + 1);
        const dragged = await layerNamed("Circle");
        assert.ok(dragged.opacity < 0.5, `opacity ${dragged.opacity} after the drag`);
        await panel(page)
          .locator(".design-history li")
          .first()
          .getByText("Changed appearance of Circle")
          .waitFor();

        const field = props.getByRole("textbox", { name: "Opacity (%)" });
        for (const typed of ["1e3", "1,5", "   "]) {
          await field.fill(typed);
          await field.press("Enter");
          assert.equal(await field.inputValue(), String(Math.round(dragged.opacity * 100)));
        }
        assert.equal((await layerNamed("Circle")).opacity, dragged.opacity);
        await field.fill("40");
        await field.press("Enter");
        await field.press("ArrowUp");
        await page.waitForFunction(() =>
          (
            (window as unknown as Win).__quorvexStore.getState().designCanvas as unknown as DesignData
          ).doc.objects.some((o) => o.name === "Circle" && (o as unknown as Props).opacity === 0.41),
        );

        await props.getByRole("button", { name: "Add tonal adjustments" }).click();
        await props.getByRole("button", { name: "Monochrome" }).click();
        await props.getByRole("button", { name: "Monochrome", pressed: true }).waitFor();
        assert.equal((await layerNamed("Circle")).adjustments?.saturation, 0);

        // Two layers: the batch editor applies one preset to both in one step.
        await row(page, "Rectangle")
          .getByRole("button", { name: "Rectangle", exact: true })
          .click({ modifiers: ["Shift"] });
        await panel(page).getByRole("heading", { name: "2 layers selected" }).waitFor();
        const steps = (await designOf(page)).past.length;
        await panel(page).getByRole("button", { name: "Soft vintage" }).click();
        await panel(page).getByRole("button", { name: "Soft vintage", pressed: true }).waitFor();
        assert.equal((await designOf(page)).past.length, steps + 1);
        assert.equal((await layerNamed("Rectangle")).adjustments?.saturation, 0.78);
        await panel(page).locator(".design-history li").first().getByText("Adjusted 2 layers").waitFor();
      },
    );

    await t.test(
      "the text editor: typing is one step, fonts by name, Fit to box, and the canvas's ways to its field",
      async () => {
        type TextData = LayerData & { text: string; style: { fontFamily: string; fontSizeMm: number } };
        await toolbar(page).getByRole("button", { name: "Add text" }).click();
        const id = (await designOf(page)).doc.objects.at(-1)!.id;
        const textOf = async () =>
          (await designOf(page)).doc.objects.find((o) => o.id === id) as unknown as TextData;
        const editor = panel(page).locator("section", { has: page.getByRole("heading", { name: "Text" }) });
        const content = editor.getByRole("textbox", { name: "Content" });
        const steps = (await designOf(page)).past.length;
        await content.click();
        await page.keyboard.press("Control+a");
        await page.keyboard.type("Summer sale at the shop, all week long!");
        await content.blur();
        assert.equal((await textOf()).text, "Summer sale at the shop, all week long!");
        assert.equal((await designOf(page)).past.length, steps + 1);

        const font = editor.getByRole("combobox", { name: "Font" });
        const builtIn = (await font
          .locator("optgroup")
          .first()
          .locator("option")
          .first()
          .getAttribute("value"))!;
        await font.selectOption(builtIn);
        assert.equal((await textOf()).style.fontFamily, builtIn);
        await font.selectOption({ label: "DejaVu Sans" });
        assert.equal((await textOf()).style.fontFamily, "DejaVu Sans");
        await font.selectOption({ label: "Other font installed on this computer…" });
        const name = editor.getByRole("textbox", { name: "Font name" });
        assert.equal(await name.getAttribute("placeholder"), "Font name, as fc-list shows it");
        await name.fill("Quorvex Missing Face");
        await name.press("Enter");
        await editor
          .getByRole("alert")
          .getByText(
            "“Quorvex Missing Face” is not installed on this computer. Install it (its Debian package, or the font file in ~/.local/share/fonts), then try again.",
          )
          .waitFor();
        assert.equal((await textOf()).style.fontFamily, "DejaVu Sans");
        await editor.getByRole("button", { name: "Cancel" }).click();

        const size = editor.getByRole("textbox", { name: "Size" });
        await size.fill("200");
        await size.press("Enter");
        const overflow = editor.getByText(
          "Text is larger than its box. Fit to box, or resize the box on the canvas.",
        );
        await overflow.waitFor();
        await editor.getByRole("button", { name: "Fit to box" }).click();
        await overflow.waitFor({ state: "detached" });
        assert.ok((await textOf()).style.fontSizeMm < 200);
        assert.match(
          (await editor.locator(".design-text__metrics").textContent())!,
          /^\d+ lines? · \d+\.\d × \d+\.\d mm in a \d+\.\d × \d+\.\d mm box$/,
        );

        // A click on the selected text layer, and the menu's "Edit text", go to its text field.
        const focused = () => page.waitForFunction(() => document.activeElement?.tagName === "TEXTAREA");
        // The stage fits the design again when the panel's changes above move its edges (the
        // view's scale and offset change a frame or more later under load): the layer's middle is
        // read once the view has held still for five frames, right before each click.
        const middle = async () => {
          // Frames are counted afresh for each click: the view seen before the last one may be
          // about to change.
          await page.evaluate(() => delete (window as unknown as { viewSeen?: unknown }).viewSeen);
          await page.waitForFunction(
            () => {
              const svg = document.querySelector<SVGSVGElement>("svg.design-stage")!;
              const view = [svg.dataset.scale, svg.dataset.offsetX, svg.dataset.offsetY].join();
              const w = window as unknown as { viewSeen?: { view: string; frames: number } };
              w.viewSeen =
                w.viewSeen?.view === view ? { view, frames: w.viewSeen.frames + 1 } : { view, frames: 0 };
              return w.viewSeen.frames >= 5;
            },
            undefined,
            { polling: "raf" },
          );
          const box = (await page.locator(`[data-layer-id="${id}"]`).boundingBox())!;
          return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
        };
        let p = await middle();
        await page.mouse.click(p.x, p.y);
        await focused();
        await content.blur();
        p = await middle();
        await page.mouse.click(p.x, p.y, { button: "right" });
        await page.getByRole("menu").getByRole("menuitem", { name: "Edit text" }).click();
        await focused();
      },
    );

    await t.test(
      "the path editor: fill, rule and outline with its width rules; a brand colour saved and reused",
      async () => {
        type PathData = LayerData & {
          fillHex: string | null;
          fillRule: string;
          stroke: { colorHex: string; widthMm: number } | null;
        };
        await addShape(page, "Star");
        const id = (await designOf(page)).doc.selectedIds[0]!;
        const pathOf = async () =>
          (await designOf(page)).doc.objects.find((o) => o.id === id) as unknown as PathData;
        const editor = panel(page).locator("section", { has: page.getByRole("heading", { name: "Path" }) });
        if ((await pathOf()).stroke)
          await editor.getByRole("button", { name: "Remove", exact: true }).click();

        // A colour well's pick is one step; the fill comes back in that colour after turning it off.
        const steps = (await designOf(page)).past.length;
        await editor.getByLabel("Fill colour").fill("#1f2a44");
        await page.waitForFunction(
          () =>
            (
              (window as unknown as Win).__quorvexStore.getState().designCanvas as unknown as {
                gestureBase: unknown;
              }
            ).gestureBase === null,
        );
        assert.equal((await pathOf()).fillHex, "#1f2a44");
        assert.equal((await designOf(page)).past.length, steps + 1);
        const fill = editor.getByRole("checkbox", { name: "Fill" });
        await fill.uncheck();
        await editor.getByText("No fill", { exact: true }).waitFor();
        await editor.getByText(/^This path has no fill and no outline, so it leaves no ink/).waitFor();
        await fill.check();
        assert.equal((await pathOf()).fillHex, "#1f2a44");

        await editor
          .getByRole("combobox", { name: "Fill rule" })
          .selectOption({ label: "Even-odd — overlaps become holes" });
        assert.equal((await pathOf()).fillRule, "evenodd");

        const width = editor.getByRole("textbox", { name: "Outline width" });
        const add = editor.getByRole("button", { name: "Add", exact: true });
        for (const [typed, message] of [
          ["", "Type an outline width in millimetres"],
          ["abc", "The outline width is not a number"],
          ["1e2", "The outline width is not a number"],
          ["0", "The outline width must be more than 0 mm"],
          ["50.5", "The outline width must be at most 50 mm"],
        ] as const) {
          await width.fill(typed);
          await editor.getByRole("alert").getByText(message, { exact: true }).waitFor();
          assert.equal(await add.isDisabled(), true);
          assert.equal(await add.getAttribute("title"), message);
        }
        await width.fill("2");
        await add.click();
        assert.deepEqual((await pathOf()).stroke, { colorHex: "#000000", widthMm: 2 });
        await width.fill("3");
        await width.press("Enter");
        assert.equal((await pathOf()).stroke?.widthMm, 3);
        await width.fill("7");
        await width.press("Escape");
        assert.equal(await width.inputValue(), "3");
        assert.equal((await pathOf()).stroke?.widthMm, 3);

        // The fill saved as a brand colour, then used again after the fill changed.
        await editor.getByRole("button", { name: "Use brand fill" }).click();
        const library = page.getByRole("dialog", { name: "Brand color library" });
        await library.getByRole("textbox", { name: "Brand color name" }).fill("Navy");
        await library.getByRole("button", { name: "Save current" }).click();
        await library.getByRole("button", { name: /^Navy #1f2a44/ }).waitFor();
        await library.getByRole("button", { name: "Close" }).click();
        await editor.getByLabel("Fill colour").fill("#ff0000");
        await editor.getByRole("button", { name: /^Use brand fill/ }).click();
        await page
          .getByRole("dialog", { name: "Brand color library" })
          .getByRole("button", { name: /^Navy/ })
          .click();
        assert.equal((await pathOf()).fillHex, "#1f2a44");
      },
    );

    await t.test(
      "a missing file is relinked to a library file; Remove background… switches the layer to the copy",
      async () => {
        // A square picture: a dark block on white, so the clean-up has a background to remove, with
        // pixels enough that the print side keeps it as it is.
        const square = path.join(scratch, "square.png");
        await writeFile(
          square,
          rgbaPng(
            1200,
            1200,
            (x, y) => (x > 360 && x < 840 && y > 360 && y < 840 ? [20, 30, 90, 255] : [255, 255, 255, 255]),
            300,
          ),
        );
        const squareId = await page.evaluate(
          async ({ file }) => {
            const w = window as unknown as Win;
            const art = (await w.__quorvexClient.invoke("import_artwork", { path: file })) as { id: string };
            const s = w.__quorvexStore.getState();
            await s.refreshArtwork!();
            const d = s.designCanvas as unknown as DesignData & { doc: Record<string, unknown> };
            s.setDesignCanvas!({
              ...d,
              doc: {
                ...d.doc,
                groups: [],
                selectedIds: ["old"],
                objects: [
                  {
                    id: "old",
                    name: "old logo.png",
                    kind: "image",
                    artworkId: "no-longer-in-the-library",
                    visible: true,
                    locked: false,
                    opacity: 1,
                    placement: {
                      xMm: 10,
                      yMm: 10,
                      widthMm: 100,
                      heightMm: 50,
                      rotationDeg: 0,
                      mirrored: false,
                    },
                  },
                ],
              },
              past: [],
              future: [],
            });
            return art.id;
          },
          { file: square },
        );
        // Long notices show only their opening on the page; the whole text is in the store.
        const noticed = (kind: string, text: RegExp) =>
          page.waitForFunction(
            ({ kind, source }) =>
              (
                (window as unknown as Win).__quorvexStore.getState().notices as unknown as {
                  kind: string;
                  text: string;
                }[]
              ).some((n) => n.kind === kind && new RegExp(source).test(n.text)),
            { kind, source: text.source },
          );
        type ImageData = LayerData & { artworkId: string; placement: { widthMm: number; heightMm: number } };
        const imageOf = async () => (await designOf(page)).doc.objects[0] as unknown as ImageData;
        const missing = panel(page).locator("section", {
          has: page.getByRole("heading", { name: "Missing artwork" }),
        });
        await missing
          .getByText("“old logo.png” has kept its size and position, but its original library file is gone.")
          .waitFor();
        await missing
          .getByText("Import the replacement, then select it in the Artwork sidebar to relink this layer.")
          .waitFor();
        await page.evaluate(
          (id) => (window as unknown as Win).__quorvexStore.getState().selectArtwork!(id),
          squareId,
        );
        await missing.getByRole("button", { name: "Relink to “square.png”" }).click();
        await noticed(
          "success",
          /^Relinked “old logo\.png” to “square\.png”\. Its width \(100 mm\), position and stacking were kept; its height changed from 50 to 100 mm to match the new file's proportions, so it is not stretched\.$/,
        );
        let layer = await imageOf();
        assert.deepEqual(
          [layer.artworkId, layer.name, layer.placement.widthMm, layer.placement.heightMm],
          [squareId, "square.png", 100, 100],
        );
        assert.equal((await designOf(page)).past.length, 1);
        await missing.waitFor({ state: "detached" });

        await panel(page).getByRole("button", { name: "Remove background…" }).click();
        const dialog = page.getByRole("dialog", { name: "Remove background" });
        await dialog.getByRole("radio", { name: /Specific colour/ }).check();
        await dialog.getByLabel("Colour to remove (#rrggbb)").fill("#ffffff");
        await dialog.getByRole("button", { name: "Apply — original kept" }).click();
        await dialog.waitFor({ state: "detached", timeout: 60_000 });
        await noticed(
          "success",
          /^“square\.png” now uses “.+”, with its background removed\. The rest of the picture is exactly where it was\.$/,
        );
        layer = await imageOf();
        assert.notEqual(layer.artworkId, squareId);
        const library = (await page.evaluate(() =>
          (window as unknown as Win).__quorvexClient.invoke("list_artwork", {}),
        )) as { id: string }[];
        assert.ok(library.some((a) => a.id === layer.artworkId));
        assert.equal((await designOf(page)).past.length, 2);
      },
    );

    await t.test("Open… refuses a newer format and warns of a design's missing artwork", async () => {
      // Two saved designs made from the stored form of one saved before: one of a newer format, one
      // whose image is no longer in the library.
      await page.evaluate(async () => {
        const client = (window as unknown as Win).__quorvexClient;
        const rows = (await client.invoke("list_designs", {})) as { docJson: string }[];
        const base = JSON.parse(rows.find((r) => r.docJson.startsWith('{"'))!.docJson) as Record<
          string,
          unknown
        >;
        const docs: [string, string, unknown][] = [
          ["newer", "Newer", { ...base, schemaVersion: 99 }],
          [
            "ghost",
            "Ghost",
            {
              ...base,
              groups: [],
              selectedIds: [],
              objects: [
                {
                  id: "g",
                  name: "ghost.png",
                  kind: "image",
                  artworkId: "not-in-the-library",
                  visible: true,
                  locked: false,
                  opacity: 1,
                  placement: { xMm: 5, yMm: 5, widthMm: 40, heightMm: 40, rotationDeg: 0, mirrored: false },
                },
              ],
            },
          ],
        ];
        for (const [id, name, doc] of docs)
          await client.invoke("save_design", {
            design: {
              id,
              name,
              docJson: JSON.stringify(doc),
              createdAt: "2026-12-02T09:00:00Z",
              updatedAt: "2026-12-02T09:00:00Z",
            },
          });
      });
      const accept = (dialog: { accept(): Promise<void> }) => void dialog.accept();
      page.on("dialog", accept);
      try {
        const saved = page.getByRole("complementary", { name: "Saved designs" });
        await toolbar(page).getByRole("button", { name: "Open…" }).click();
        await saved.getByRole("button", { name: /^Newer/ }).click();
        await notices(page)
          .getByText(
            /^This design was saved by a newer version of Quorvex \(format 99; this build reads \d+\)\./,
          )
          .waitFor();
        assert.ok((await designOf(page)).doc.objects.some((o) => o.id === "old"));
        await saved.getByRole("button", { name: /^Ghost/ }).click();
        await notices(page)
          .getByText(/^Opened “Ghost”\.$/)
          .waitFor();
        await notices(page)
          .getByText(/^“ghost\.png” refers to an image that is no longer in the artwork library/)
          .waitFor();
        assert.deepEqual(
          (await designOf(page)).doc.objects.map((o) => o.name),
          ["ghost.png"],
        );
      } finally {
        page.off("dialog", accept);
      }
    });

    await t.test("the layer tree's keys move between rows, open and close a group and select", async () => {
      const layer = (id: string, groupId?: string) => ({
        kind: "path",
        id,
        name: id,
        visible: true,
        locked: false,
        opacity: 1,
        placement: { xMm: 10, yMm: 10, widthMm: 5, heightMm: 5, rotationDeg: 0, mirrored: false },
        pathData: "M 0 0 L 5 0 L 5 5 Z",
        sourceWidthMm: 5,
        sourceHeightMm: 5,
        fillHex: "#336699",
        fillRule: "nonzero",
        stroke: null,
        ...(groupId && { groupId }),
      });
      // Listed front-most first: Front, the group Pair with Inner 2 and Inner 1, then Back.
      const doc = {
        objects: [layer("Back"), layer("Inner 1", "pair"), layer("Inner 2", "pair"), layer("Front")],
        groups: [{ id: "pair", name: "Pair", parentId: null, visible: true, locked: false, opacity: 1 }],
        selectedIds: [],
        garment: { style: "tee", colorHex: "#ffffff", visible: true },
      };
      await page.evaluate(
        (doc) =>
          (window as unknown as Win).__quorvexStore.getState().setDesignCanvas!({
            doc,
            past: [],
            future: [],
            gestureBase: null,
          }),
        doc,
      );
      if (!(await panel(page).isVisible()))
        await toolbar(page).getByRole("button", { name: "Layers" }).click();
      const tree = panel(page).getByRole("tree", { name: "Layer list" });
      const item = (id: string) => tree.locator(`[role=treeitem][data-tree-row="${id}"]`);
      await item("Back").waitFor();
      const focusIs = (id: string) =>
        page.waitForFunction((id) => document.activeElement?.getAttribute("data-tree-row") === id, id);
      const key = async (k: string, id: string) => {
        await page.keyboard.press(k);
        await focusIs(id);
      };
      const selected = () => designOf(page).then((d) => [...d.doc.selectedIds].sort());
      // One row is in the Tab order, and each says where it sits in its level.
      assert.deepEqual(
        await tree
          .locator("[role=treeitem][tabindex='0']")
          .evaluateAll((r) => r.map((e) => e.dataset.treeRow)),
        ["Front"],
      );
      assert.deepEqual(
        await item("Inner 1").evaluate((e) =>
          ["aria-level", "aria-posinset", "aria-setsize"].map((a) => e.getAttribute(a)),
        ),
        ["2", "2", "2"],
      );
      await item("Front").focus();
      await key("ArrowDown", "pair");
      await page.keyboard.press("ArrowLeft");
      await item("Inner 1").waitFor({ state: "detached" });
      assert.equal(await item("pair").getAttribute("aria-expanded"), "false");
      await key("ArrowDown", "Back");
      await key("ArrowUp", "pair");
      await page.keyboard.press("ArrowRight");
      await item("Inner 2").waitFor();
      await key("ArrowRight", "Inner 2");
      await key("ArrowLeft", "pair");
      await key("End", "Back");
      await key("Home", "Front");
      await page.keyboard.press("Enter");
      await page.waitForFunction(() => {
        const d = (window as unknown as Win).__quorvexStore.getState().designCanvas as unknown as DesignData;
        return d.doc.selectedIds.join() === "Front";
      });
      assert.equal(await item("Front").getAttribute("aria-selected"), "true");
      // Space on a group selects its members; Shift with Enter adds a row, as a Shift-click does.
      await key("ArrowDown", "pair");
      await page.keyboard.press(" ");
      await item("pair").and(page.locator("[aria-selected=true]")).waitFor();
      assert.deepEqual(await selected(), ["Inner 1", "Inner 2"]);
      await key("End", "Back");
      await page.keyboard.press("Shift+Enter");
      await item("Back").and(page.locator("[aria-selected=true]")).waitFor();
      assert.deepEqual(await selected(), ["Back", "Inner 1", "Inner 2"]);
      // The row's own buttons keep their keys: Enter on the eye hides the layer.
      await item("Back").getByRole("button", { name: "Hide this layer" }).focus();
      await page.keyboard.press("Enter");
      await item("Back").getByRole("button", { name: "Show this layer" }).waitFor();
      assert.deepEqual(await selected(), ["Back", "Inner 1", "Inner 2"]);
    });

    await t.test(
      "a long layer list draws only the rows in view, and a row scrolled to is chosen",
      async () => {
        await page.evaluate(() => {
          const objects = Array.from({ length: 300 }, (_, i) => ({
            kind: "path",
            id: `long-${i + 1}`,
            name: `Layer ${i + 1}`,
            visible: true,
            locked: false,
            opacity: 1,
            placement: { xMm: i % 100, yMm: 10, widthMm: 5, heightMm: 5, rotationDeg: 0, mirrored: false },
            pathData: "M 0 0 L 5 0 L 5 5 Z",
            sourceWidthMm: 5,
            sourceHeightMm: 5,
            fillHex: "#336699",
            fillRule: "nonzero",
            stroke: null,
          }));
          const doc = {
            objects,
            selectedIds: [],
            garment: { style: "tee", colorHex: "#ffffff", visible: true },
          };
          (window as unknown as Win).__quorvexStore.getState().setDesignCanvas!({
            doc,
            past: [],
            future: [],
            gestureBase: null,
          });
        });
        if (!(await panel(page).isVisible()))
          await toolbar(page).getByRole("button", { name: "Layers" }).click();
        await row(page, "Layer 300").waitFor();
        const drawn = () => panel(page).locator(".design-tree__row").count();
        assert.ok((await drawn()) < 100, `${await drawn()} rows drawn at the top`);
        await panel(page)
          .locator(".design-tree")
          .evaluate((el) => (el.scrollTop = el.scrollHeight));
        await row(page, "Layer 1").getByRole("button", { name: "Layer 1", exact: true }).click();
        await page.waitForFunction(
          () =>
            ((window as unknown as Win).__quorvexStore.getState().designCanvas as unknown as DesignData).doc
              .selectedIds[0] === "long-1",
        );
        assert.ok((await drawn()) < 100, `${await drawn()} rows drawn at the end`);
        assert.equal(await row(page, "Layer 300").count(), 0);
        // Home and End reach rows that were not drawn, and leave the rows between undrawn.
        const focusIs = (id: string) =>
          page.waitForFunction((id) => document.activeElement?.getAttribute("data-tree-row") === id, id);
        await panel(page).locator('[data-tree-row="long-1"]').focus();
        await page.keyboard.press("Home");
        await focusIs("long-300");
        assert.ok((await drawn()) < 100, `${await drawn()} rows drawn after Home`);
        await page.keyboard.press("End");
        await focusIs("long-1");
        assert.ok((await drawn()) < 100, `${await drawn()} rows drawn after End`);
      },
    );

    assert.deepEqual(pageErrors, []);
  },
);
