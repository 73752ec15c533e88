// The design canvas in the CREATE area against a real quorvex-web: the empty state without a platen,
// then on a platen of the test's own (200 × 150 mm with 10 mm margins, so a 180 × 130 mm printable
// area) text, a template, every shape, artwork without a resolution, dragging with and without
// snapping, resizing, the eraser, the brush with symmetry, zooming and the view dock, the context
// menu, undo and redo with the keyboard, stage pixels where the millimetres say, "Use this design"
// from the toolbar, and the axe-core scan. Pointer, wheel and keys are the browser's own.
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import {
  cleanupInReverse,
  gradientPng,
  openPage,
  readPng,
  requirePrerequisites,
  severeAccessibilityFindings,
  startServer,
  stopServer,
} from "./harness";

type Placement = { xMm: number; yMm: number; widthMm: number; heightMm: number };
type LayerData = { id: string; name: string; kind: string; locked: boolean; placement: Placement };
type DesignData = {
  doc: { objects: LayerData[]; selectedIds: string[] };
  past: unknown[];
  future: unknown[];
};
type Store = { getState(): Record<string, unknown> & { [k: string]: (...args: unknown[]) => unknown } };
type Win = { __quorvexStore: Store };

const area = { widthMm: 180, heightMm: 130 };
const notices = (page: Page) => page.getByRole("region", { name: "Notices" });
const toolbar = (page: Page) => page.getByRole("toolbar", { name: "Design tools" });

const designOf = (page: Page): Promise<DesignData> =>
  page.evaluate(
    () => (window as unknown as Win).__quorvexStore.getState().designCanvas as unknown as DesignData,
  );

/** Starts over with an empty design (no history), as a fresh page would. */
const clearDesign = (page: Page) =>
  page.evaluate(() =>
    (window as unknown as Win).__quorvexStore.getState().setDesignCanvas!({
      doc: { objects: [], selectedIds: [], garment: { style: "tee", colorHex: "#ffffff", visible: true } },
      past: [],
      future: [],
      gestureBase: null,
    }),
  );

/** Page coordinates of a point of the design in millimetres. */
const at = (page: Page, xMm: number, yMm: number) =>
  page.evaluate(
    ([x, y]) => {
      const svg = document.querySelector<SVGSVGElement>("svg.design-stage")!;
      const r = svg.getBoundingClientRect();
      const s = Number(svg.dataset.scale);
      return {
        x: r.left + Number(svg.dataset.offsetX) + x! * s,
        y: r.top + Number(svg.dataset.offsetY) + y! * s,
      };
    },
    [xMm, yMm],
  );

/** The number of history steps and the layers, by name. */
async function layers(page: Page) {
  const d = await designOf(page);
  return { past: d.past.length, names: d.doc.objects.map((o) => o.name), objects: d.doc.objects };
}

async function addShape(page: Page, kind: string, fields: Record<string, string> = {}) {
  await toolbar(page).getByRole("button", { name: "Shapes…" }).click();
  const dialog = page.getByRole("dialog", { name: "Add a shape" });
  await dialog.getByRole("radio", { name: kind, exact: true }).check();
  for (const [label, value] of Object.entries(fields)) await dialog.getByLabel(label).fill(value);
  await dialog.getByRole("button", { name: `Add ${kind.toLowerCase()}` }).click();
  await dialog.waitFor({ state: "detached" });
}

/** A drag from one point of the page to another with a key held throughout. */
async function dragHolding(
  page: Page,
  key: string,
  from: { x: number; y: number },
  to: { x: number; y: number },
  steps: number,
) {
  await page.mouse.move(from.x, from.y);
  await page.keyboard.down(key);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps });
  await page.mouse.up();
  await page.keyboard.up(key);
}

const zoomText = (page: Page) =>
  page.getByRole("group", { name: "Canvas view" }).locator("button[aria-haspopup=menu]").textContent();

test(
  "the design canvas edits a real design on the platen and sends it to Print",
  { timeout: 300_000 },
  async (t) => {
    requirePrerequisites();
    const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-canvas-"));
    const defer = cleanupInReverse(t);
    defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
    // A picture without a resolution: its size in millimetres rests on an assumed dpi.
    const photoFile = path.join(scratch, "no dpi.png");
    await writeFile(photoFile, gradientPng(300, 150));
    const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"));
    defer(() => stopServer(server));
    const { page, pageErrors } = await openPage(server, scratch, defer);
    await page.setViewportSize({ width: 1180, height: 760 });
    await page.goto(server.pageUrl);
    await page.locator("#boot-splash").waitFor({ state: "detached", timeout: 60_000 });

    await t.test("without a platen the Design tab asks for a measured size first", async () => {
      await page.evaluate(() => {
        const s = (window as unknown as Win).__quorvexStore.getState();
        s.setActivePlaten!(null);
        s.requestCreateMode!("DESIGN");
        s.setArea!("CREATE");
      });
      const dialog = page.getByRole("dialog", { name: "Create new artwork" });
      await dialog.waitFor();
      await dialog
        .getByRole("button", { name: /^Design on the active printer platen/ })
        .waitFor({ state: "detached" });
    });

    const photoId = await page.evaluate(
      async ({ photoFile, area }) => {
        const client = (
          window as unknown as { __quorvexClient: { invoke(c: string, a: unknown): Promise<unknown> } }
        ).__quorvexClient;
        const platen = (await client.invoke("save_platen", {
          platen: {
            id: "",
            name: "Canvas test platen",
            category: "Test",
            widthMm: area.widthMm + 20,
            heightMm: area.heightMm + 20,
            marginLeftMm: 10,
            marginTopMm: 10,
            marginRightMm: 10,
            marginBottomMm: 10,
            originXMm: 0,
            originYMm: 0,
            notes: "",
            builtin: false,
          },
        })) as { id: string };
        const photo = (await client.invoke("import_artwork", { path: photoFile })) as { id: string };
        const s = (window as unknown as Win).__quorvexStore.getState();
        await s.refreshPlatens!();
        await s.refreshArtwork!();
        s.setActivePlaten!(platen.id);
        return photo.id;
      },
      { photoFile, area },
    );
    await page.locator("svg.design-stage").waitFor();

    await t.test("the head-up display names the platen and the area's size", async () => {
      const hud = page.locator(".design-hud");
      await hud.getByText("180.0 × 130.0 mm").waitFor();
      await hud.getByText("Placement aid, not a colour proof").waitFor();
      await hud.getByRole("button", { name: "About the garment preview" }).click();
      await hud.getByText(/^The garment is a placement aid, not a colour proof — it shows where/).waitFor();
      await hud.getByRole("button", { name: "About the garment preview" }).click();
      await hud.getByRole("note").waitFor({ state: "detached" });
      await hud.getByText("Canvas test platen").waitFor();
      await page.locator("[data-testid=garment]").waitFor();
    });

    await t.test("text, a template and every shape kind become layers, one undo step each", async () => {
      await clearDesign(page);
      await toolbar(page).getByRole("button", { name: "Add text" }).click();
      await toolbar(page).getByRole("button", { name: "Templates…" }).click();
      const templates = page.getByRole("dialog", { name: "Templates" });
      await templates.getByText("2 empty image placeholders to fill.").first().waitFor();
      await templates.getByRole("button", { name: /^Image with caption/ }).click();
      await templates.waitFor({ state: "detached" });
      for (const kind of [
        "Rectangle",
        "Rounded rectangle",
        "Ellipse",
        "Circle",
        "Polygon",
        "Star",
        "Heart",
        "Line",
      ])
        await addShape(page, kind);
      const l = await layers(page);
      assert.deepEqual(l.names.slice(0, 1), ["Your text"]);
      assert.deepEqual(l.names.slice(-8), [
        "Rectangle",
        "Rounded rectangle",
        "Ellipse",
        "Circle",
        "Hexagon",
        "Star (5 points)",
        "Heart",
        "Line",
      ]);
      assert.equal(l.past, 10);
      // The default rectangle on a 130 mm short side: 39 × 23 mm, centred.
      const rect = l.objects.find((o) => o.name === "Rectangle")!;
      assert.deepEqual(rect.placement, {
        xMm: 70.5,
        yMm: 53.5,
        widthMm: 39,
        heightMm: 23,
        rotationDeg: 0,
        mirrored: false,
      });
    });

    await t.test(
      "new text and shapes show on the garment behind them; Add text puts the cursor in its field",
      async () => {
        type Marked = LayerData & {
          style?: { colorHex: string };
          fillHex?: string | null;
          stroke?: { colorHex: string } | null;
        };
        const setGarment = (colour: string) =>
          page.evaluate(
            (c) =>
              (window as unknown as Win).__quorvexStore.getState().updateJobSettings!({ garmentColor: c }),
            colour,
          );
        const newest = async () => (await designOf(page)).doc.objects.at(-1) as Marked;
        for (const [garment, hex, word] of [
          ["Black", "#ffffff", "white"],
          ["White", "#000000", "black"],
        ] as const) {
          await setGarment(garment);
          await clearDesign(page);
          await toolbar(page).getByRole("button", { name: "Add text" }).click();
          const content = page.getByRole("textbox", { name: "Content" });
          await content.waitFor();
          assert.equal(await content.evaluate((el) => el === document.activeElement), true, garment);
          assert.equal((await newest()).style?.colorHex, hex, garment);
          await toolbar(page).getByRole("button", { name: "Shapes…" }).click();
          const dialog = page.getByRole("dialog", { name: "Add a shape" });
          await dialog.getByText(`Filled ${word}; change it in the Path panel.`, { exact: false }).waitFor();
          await dialog.getByRole("button", { name: "Add rectangle" }).click();
          await dialog.waitFor({ state: "detached" });
          assert.equal((await newest()).fillHex, hex, garment);
          await addShape(page, "Line");
          assert.equal((await newest()).stroke?.colorHex, hex, garment);
        }
        // A stored design keeps its colours whatever the garment.
        await setGarment("Black");
        await page.evaluate(() =>
          (window as unknown as Win).__quorvexStore.getState().setDesignCanvas!({
            doc: {
              objects: [
                {
                  id: "obj-1",
                  name: "Old words",
                  kind: "text",
                  visible: true,
                  locked: false,
                  opacity: 1,
                  placement: { xMm: 10, yMm: 10, widthMm: 60, heightMm: 20, rotationDeg: 0, mirrored: false },
                  text: "Old words",
                  style: { colorHex: "#000000" },
                },
              ],
              selectedIds: [],
              garment: { style: "tee", colorHex: "#ffffff", visible: true },
            },
            past: [],
            future: [],
            gestureBase: null,
          }),
        );
        await toolbar(page).getByRole("button", { name: "Add text" }).click();
        const objects = (await designOf(page)).doc.objects as Marked[];
        assert.deepEqual(
          objects.map((o) => o.style?.colorHex),
          ["#000000", "#ffffff"],
        );
      },
    );

    await t.test("the shape dialog refuses with the rule that failed and adds nothing", async () => {
      await toolbar(page).getByRole("button", { name: "Shapes…" }).click();
      const dialog = page.getByRole("dialog", { name: "Add a shape" });
      await dialog.getByRole("radio", { name: "Rounded rectangle" }).check();
      await dialog.getByLabel("Width").fill("20");
      await dialog.getByLabel("Height").fill("10");
      await dialog.getByLabel("Corner radius").fill("5.01");
      await dialog
        .getByRole("alert")
        .getByText("The corner radius can be at most half the shorter side (5 mm here)")
        .waitFor();
      assert.equal(await dialog.getByRole("button", { name: "Add rounded rectangle" }).isDisabled(), true);
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
    });

    await t.test("artwork without a resolution is placed at its assumed size with a warning", async () => {
      await clearDesign(page);
      await page.evaluate(
        (id) => (window as unknown as Win).__quorvexStore.getState().selectArtwork!(id),
        photoId,
      );
      await toolbar(page).getByRole("button", { name: "Place artwork" }).click();
      await notices(page)
        .getByText(
          /^“no dpi\.png” carries no resolution, so its physical size was taken at an assumed \d+ dpi\./,
        )
        .waitFor();
      const [image] = (await layers(page)).objects;
      assert.equal(image!.kind, "image");
      // The picture is its layer's element.
      await page.locator(`image[data-layer-id="${image!.id}"]`).waitFor();
    });

    await t.test(
      "the stage's elements follow the document: order, hiding and removal, a changed layer kept in place",
      async () => {
        // Four layers set on the store, then reordered, changed, hidden and removed. Each element is
        // marked when first drawn: a mark still there later is the same element, patched or moved.
        const placement = (x: number) => ({
          xMm: x,
          yMm: 10,
          widthMm: 20,
          heightMm: 20,
          rotationDeg: 0,
          mirrored: false,
        });
        const common = { visible: true, locked: false, opacity: 1 };
        const objects = [
          {
            ...common,
            kind: "path",
            id: "a",
            name: "A",
            placement: placement(0),
            pathData: "M0 0L20 0L20 20Z",
            sourceWidthMm: 20,
            sourceHeightMm: 20,
            fillHex: "#336699",
            fillRule: "nonzero",
            stroke: null,
          },
          {
            ...common,
            kind: "text",
            id: "b",
            name: "B",
            placement: placement(30),
            text: "One",
            style: {
              fontFamily: "Helvetica",
              fontSizeMm: 4,
              weight: 400,
              italic: false,
              align: "left",
              colorHex: "#202020",
              lineHeight: 1.2,
              letterSpacingMm: 0,
            },
          },
          { ...common, kind: "image", id: "c", name: "C", placement: placement(60), artworkId: photoId },
          {
            ...common,
            kind: "path",
            id: "d",
            name: "D",
            placement: placement(90),
            pathData: "M0 0L20 20L0 20Z",
            sourceWidthMm: 20,
            sourceHeightMm: 20,
            fillHex: "#993366",
            fillRule: "evenodd",
            stroke: null,
          },
        ];
        // Sets the document, waits for its shown layers on the stage in its order, and answers which
        // of them are the elements first drawn for them. (No named functions inside: the page runs
        // the function's own text.)
        const show = (change: string) =>
          page.evaluate(
            async ({ change, objects }) => {
              const s = (window as unknown as Win).__quorvexStore.getState();
              const d = s.designCanvas as unknown as { doc: { objects: Record<string, unknown>[] } };
              const kept = d.doc.objects;
              const by = new Map(kept.map((o) => [o.id as string, o]));
              const next =
                change === "first"
                  ? objects
                  : change === "raise d" // the same layer objects in another order
                    ? ["d", "a", "b", "c"].map((id) => by.get(id)!)
                    : change === "move c, hide b, stroke a"
                      ? [
                          by.get("d")!,
                          { ...by.get("a")!, stroke: { colorHex: "#ff0000", widthMm: 0.5 } },
                          { ...by.get("b")!, visible: false },
                          { ...by.get("c")!, placement: { ...(by.get("c")!.placement as object), xMm: 120 } },
                        ]
                      : change === "show b in two lines"
                        ? [
                            by.get("d")!,
                            by.get("a")!,
                            { ...by.get("b")!, visible: true, text: "One\nTwo" },
                            by.get("c")!,
                          ]
                        : kept.filter((o) => o.id !== "a");
              s.setDesignCanvas!({ ...d, doc: { ...d.doc, objects: next, selectedIds: [] } });
              const shown = next.filter((o) => o.visible).map((o) => o.id as string);
              let els: (SVGElement & { mark?: string })[] = [];
              // The stage redraws within a frame or two of the change; a wrong order is answered
              // after a few seconds' worth of frames rather than waited on for ever.
              for (let frame = 0; frame < 300; frame++) {
                els = Array.from(document.querySelectorAll<SVGElement>(".design-layers > .design-layer"));
                if (els.map((e) => e.dataset.layerId).join() === shown.join()) break;
                await new Promise(requestAnimationFrame);
              }
              const same = els.filter((e) => e.mark === e.dataset.layerId).map((e) => e.dataset.layerId);
              for (const e of els) e.mark ??= e.dataset.layerId;
              const a = document.querySelector('[data-layer-id="a"]');
              const b = document.querySelector('[data-layer-id="b"]');
              const c = document.querySelector('[data-layer-id="c"]');
              return {
                order: els.map((e) => e.dataset.layerId),
                same,
                stroke: a
                  ? ["stroke", "stroke-width", "stroke-linejoin"].map((n) => a.getAttribute(n))
                  : null,
                type: b
                  ? [
                      b
                        .querySelector("text")
                        ?.getAttributeNS("http://www.w3.org/XML/1998/namespace", "space"),
                      (b as SVGElement).style.whiteSpace,
                      b.getAttribute("fill"),
                    ]
                  : null,
                lines: b ? Array.from(b.querySelectorAll("tspan")).map((t) => t.textContent) : null,
                picture: c?.getAttribute("transform") ?? null,
              };
            },
            { change, objects },
          );
        await clearDesign(page);
        let r = await show("first");
        assert.deepEqual(r.order, ["a", "b", "c", "d"]);
        assert.deepEqual(r.lines, ["One"]);
        assert.deepEqual(r.type, ["preserve", "pre", "#202020"]);
        r = await show("raise d");
        assert.deepEqual(
          [r.order, r.same],
          [
            ["d", "a", "b", "c"],
            ["d", "a", "b", "c"],
          ],
        );
        r = await show("move c, hide b, stroke a");
        assert.deepEqual(
          [r.order, r.same],
          [
            ["d", "a", "c"],
            ["d", "a", "c"],
          ],
        );
        assert.deepEqual(r.stroke, ["#ff0000", "0.5", "miter"]);
        assert.match(r.picture!, /^translate\(130 20\)/);
        r = await show("show b in two lines");
        assert.deepEqual(
          [r.order, r.same],
          [
            ["d", "a", "b", "c"],
            ["d", "a", "c"],
          ],
        );
        assert.deepEqual(r.lines, ["One", "Two"]);
        r = await show("remove a");
        assert.deepEqual(
          [r.order, r.same],
          [
            ["d", "b", "c"],
            ["d", "b", "c"],
          ],
        );
      },
    );

    await t.test(
      "a drag snaps to the edge with its guide and is one undo step; Alt moves freely",
      async () => {
        await clearDesign(page);
        await page.evaluate(() => (window as unknown as Win).__quorvexStore.getState().selectArtwork!(null));
        await addShape(page, "Rectangle", { Width: "40", Height: "20" });
        const before = (await layers(page)).past;
        // Grab the middle (90, 65) and bring the left edge to 1.2 mm from the area's edge.
        const from = await at(page, 90, 65);
        const to = await at(page, 21.2, 65);
        await page.mouse.move(from.x, from.y);
        await page.mouse.down();
        await page.mouse.move(to.x, to.y, { steps: 6 });
        // A guide is a line with no width: it is in the page, not "visible" by Playwright's measure.
        await page.locator(".snap-guide").first().waitFor({ state: "attached" });
        await page.mouse.up();
        await page.locator(".snap-guide").first().waitFor({ state: "detached" });
        let l = await layers(page);
        assert.equal(l.objects[0]!.placement.xMm, 0);
        assert.equal(l.past, before + 1);
        await page.keyboard.press("Control+z");
        await page.waitForFunction(
          () =>
            ((window as unknown as Win).__quorvexStore.getState().designCanvas as unknown as DesignData).doc
              .objects[0]!.placement.xMm === 70,
        );

        const free = await at(page, 21.2, 65);
        const start = await at(page, 90, 65);
        await page.mouse.move(start.x, start.y);
        await page.keyboard.down("Alt");
        await page.mouse.down();
        await page.mouse.move(free.x, free.y, { steps: 6 });
        assert.equal(await page.locator(".snap-guide").count(), 0);
        await page.mouse.up();
        await page.keyboard.up("Alt");
        l = await layers(page);
        assert.ok(
          Math.abs(l.objects[0]!.placement.xMm - 1.2) < 0.5,
          `moved to ${l.objects[0]!.placement.xMm}`,
        );
      },
    );

    await t.test(
      "the banner names a layer past the edge as long as it is there, through undo, redo and a visit to Print",
      async () => {
        await clearDesign(page);
        await addShape(page, "Rectangle", { Width: "40", Height: "20" });
        const banner = page.locator(".design-canvas__banner");
        const reported = () => banner.getByText(/reaches [\d.]+ mm past the left edge/).waitFor();
        assert.equal(await banner.count(), 0);
        // From the middle (90, 65) to 10 mm: the left edge ends 10 mm outside. Alt keeps it from snapping.
        const start = await at(page, 90, 65);
        const past = await at(page, 10, 65);
        await dragHolding(page, "Alt", start, past, 6);
        await reported();
        await page.keyboard.press("Control+z");
        await banner.waitFor({ state: "detached" });
        await page.keyboard.press("Control+Shift+z");
        await reported();
        // Shown again on the same design, the canvas reports what that design has, and after an
        // undo there what the design before it has.
        await page.evaluate(() => (window as unknown as Win).__quorvexStore.getState().setArea!("PRINT"));
        await page.locator("svg.design-stage").waitFor({ state: "detached" });
        await page.evaluate(() => {
          const s = (window as unknown as Win).__quorvexStore.getState();
          s.requestCreateMode!("DESIGN");
          s.setArea!("CREATE");
        });
        await reported();
        await page.locator("svg.design-stage").focus();
        await page.keyboard.press("Control+z");
        await banner.waitFor({ state: "detached" });
      },
    );

    await t.test("the corner handle resizes freely, and in proportion with Shift", async () => {
      await clearDesign(page);
      await addShape(page, "Rectangle", { Width: "40", Height: "20" });
      const dock = page.getByRole("group", { name: "Canvas view" });
      if ((await dock.getByRole("button", { name: "Keep proportions" }).count()) > 0)
        await dock.getByRole("button", { name: "Keep proportions" }).click();
      await dock.getByRole("button", { name: "Free size" }).waitFor();
      const corner = await at(page, 110, 75);
      const out = await at(page, 130, 80);
      await page.mouse.move(corner.x, corner.y);
      await page.mouse.down();
      await page.mouse.move(out.x, out.y, { steps: 4 });
      await page.mouse.up();
      let p = (await layers(page)).objects[0]!.placement;
      assert.ok(
        Math.abs(p.widthMm - 60) < 0.5 && Math.abs(p.heightMm - 25) < 0.5,
        `free ${p.widthMm} × ${p.heightMm}`,
      );
      const corner2 = await at(page, 130, 80);
      const out2 = await at(page, 150, 82);
      await dragHolding(page, "Shift", corner2, out2, 4);
      p = (await layers(page)).objects[0]!.placement;
      assert.ok(
        Math.abs(p.widthMm / p.heightMm - 60 / 25) < 0.01,
        `in proportion ${p.widthMm} × ${p.heightMm}`,
      );
    });

    await t.test("the eraser removes what it crosses in one undo step", async () => {
      await clearDesign(page);
      for (const w of ["30", "31", "32"]) await addShape(page, "Circle", { Diameter: w });
      await page.keyboard.press("e");
      await toolbar(page).getByRole("button", { name: "Eraser", pressed: true }).waitFor();
      const a = await at(page, 90, 65);
      const b = await at(page, 95, 66);
      await page.mouse.move(a.x, a.y);
      await page.mouse.down();
      await page.mouse.move(b.x, b.y, { steps: 8 });
      await page.mouse.up();
      // One per press or move position, front-most first: the three stacked circles go in three moves.
      const l = await layers(page);
      assert.ok(l.objects.length < 3, `${l.objects.length} left`);
      await page.keyboard.press("Control+z");
      await page.waitForFunction(
        () =>
          ((window as unknown as Win).__quorvexStore.getState().designCanvas as unknown as DesignData).doc
            .objects.length === 3,
      );
    });

    await t.test(
      "an eraser drag across a locked layer and three unlocked ones warns once and removes the three",
      async () => {
        await clearDesign(page);
        // Four squares in a row, the first locked: the drag meets the locked one first, and the
        // warning it raises must not move the stage under the pointer for the rest of the drag.
        await page.evaluate(() => {
          const s = (window as unknown as Win).__quorvexStore.getState();
          const d = s.designCanvas as unknown as { doc: Record<string, unknown> };
          s.setDesignCanvas!({
            ...(d as object),
            doc: {
              ...d.doc,
              objects: (
                [
                  ["L", 10, true],
                  ["P", 40, false],
                  ["Q", 70, false],
                  ["R", 100, false],
                ] as const
              ).map(([id, x, locked]) => ({
                kind: "path",
                id,
                name: id,
                visible: true,
                locked,
                opacity: 1,
                placement: { xMm: x, yMm: 40, widthMm: 20, heightMm: 20, rotationDeg: 0, mirrored: false },
                pathData: "M0 0L20 0L20 20L0 20Z",
                sourceWidthMm: 20,
                sourceHeightMm: 20,
                fillHex: "#336699",
                fillRule: "nonzero",
                stroke: null,
              })),
              selectedIds: [],
            },
          } as never);
        });
        await page.locator('[data-layer-id="R"]').waitFor();
        const notices = page.getByRole("region", { name: "Notices" });
        await page.keyboard.press("e");
        await toolbar(page).getByRole("button", { name: "Eraser", pressed: true }).waitFor();
        const ends = [await at(page, 20, 50), await at(page, 110, 50)];
        await page.mouse.move(ends[0]!.x, ends[0]!.y);
        await page.mouse.down();
        await notices.getByText("“L” is locked and was not erased. Unlock it first.").waitFor();
        await page.mouse.move(ends[1]!.x, ends[1]!.y, { steps: 24 });
        await page.mouse.up();
        assert.deepEqual((await layers(page)).names, ["L"]);
        assert.equal(
          await notices.getByText("“L” is locked and was not erased.", { exact: false }).count(),
          1,
        );
        await page.keyboard.press("Control+z");
        await page.waitForFunction(
          () =>
            ((window as unknown as Win).__quorvexStore.getState().designCanvas as unknown as DesignData).doc
              .objects.length === 4,
        );
        const dismiss = notices.getByRole("button", { name: "Dismiss notification", exact: true });
        while ((await dismiss.count()) > 0) await dismiss.first().click();
      },
    );

    await t.test("the brush draws a dot and a mirrored stroke; [ and ] change the size", async () => {
      await clearDesign(page);
      await page.keyboard.press("b");
      const controls = page.getByRole("group", { name: "Brush settings" });
      await controls.waitFor();
      await page.keyboard.press("]");
      await controls.getByText("3.5 mm").waitFor();
      await page.keyboard.press("[");
      await page.keyboard.press("[");
      await controls.getByText("2.5 mm").waitFor();
      await controls.getByLabel("Brush", { exact: true }).selectOption("studio-ink");
      await controls.getByText("3.0 mm").waitFor();
      const dot = await at(page, 40, 40);
      await page.mouse.click(dot.x, dot.y);
      let l = await layers(page);
      assert.deepEqual(l.names, ["Studio Ink stroke"]);
      assert.ok(
        Math.abs(l.objects[0]!.placement.widthMm - 1.8) < 1e-6,
        `a dot of ${l.objects[0]!.placement.widthMm} mm`,
      );

      await controls.getByLabel("Symmetry").selectOption("VERTICAL");
      const from = await at(page, 30, 80);
      await page.mouse.move(from.x, from.y);
      await page.mouse.down();
      for (const [x, y] of [
        [35, 85],
        [42, 88],
        [50, 95],
      ]) {
        const p = await at(page, x!, y!);
        await page.mouse.move(p.x, p.y, { steps: 3 });
      }
      await page.locator(".design-stroke-preview path").nth(1).waitFor();
      await page.mouse.up();
      l = await layers(page);
      assert.deepEqual(l.names, ["Studio Ink stroke", "Studio Ink stroke", "Studio Ink stroke · symmetry 2"]);
      assert.equal(l.past, 2);
      const [, left, right] = l.objects;
      assert.ok(
        Math.abs(left!.placement.xMm + left!.placement.widthMm + right!.placement.xMm - area.widthMm) < 0.01,
      );
      await page.keyboard.press("v");
    });

    await t.test("a brand colour is saved once and used again for the brush", async () => {
      await page.keyboard.press("b");
      const controls = page.getByRole("group", { name: "Brush settings" });
      const hex = controls.getByRole("textbox", { name: "Brush colour hex" });
      await hex.fill("#0a8f98");
      await hex.press("Enter");
      await controls.getByRole("button", { name: "Brand colors" }).click();
      const library = page.getByRole("dialog", { name: "Brand color library" });
      await library.getByText("No brand colors saved yet.").waitFor();
      await library.getByRole("textbox", { name: "Brand color name" }).fill("Teal");
      await library.getByRole("textbox", { name: "Brand color name" }).press("Enter");
      await library.getByRole("button", { name: "Teal #0a8f98" }).waitFor();
      assert.equal(await library.getByRole("textbox", { name: "Brand color name" }).inputValue(), "");
      await library.getByRole("button", { name: "Close" }).click();
      await hex.fill("#222222");
      await hex.press("Enter");
      await controls.getByRole("button", { name: "Brand colors (1)" }).click();
      await library.getByRole("button", { name: "Teal #0a8f98" }).click();
      // The chosen colour reaches the field with the page's next render.
      await page.waitForFunction(
        (el) => (el as HTMLInputElement).value === "#0a8f98",
        await hex.elementHandle(),
      );
      const stored = await page.evaluate(() => localStorage.getItem("quorvex.design.brand-colors.v1"));
      assert.deepEqual(
        (JSON.parse(stored!) as { name: string; hex: string }[]).map((c) => [c.name, c.hex]),
        [["Teal", "#0a8f98"]],
      );
      await page.keyboard.press("v");
    });

    await t.test("Escape closes the brand colour library and gives focus back to its button", async () => {
      await page.keyboard.press("b");
      const opener = page
        .getByRole("group", { name: "Brush settings" })
        .getByRole("button", { name: "Brand colors (1)" });
      await opener.click();
      const library = page.getByRole("dialog", { name: "Brand color library" });
      await library.getByRole("button", { name: "Close" }).and(page.locator(":focus")).waitFor();
      await page.keyboard.press("Escape");
      await library.waitFor({ state: "detached" });
      await opener.and(page.locator(":focus")).waitFor();
      await page.keyboard.press("v");
    });

    await t.test(
      "a pen's pressure sets the dot's size; a drag whose pointer is lost still ends",
      async () => {
        await clearDesign(page);
        await page.keyboard.press("b");
        // A pen pressed fully: radius 3 × (0.2 + 0.8 × 1) ÷ 2 = 1.5 mm.
        await page.evaluate(
          ([x, y]) => {
            const svg = document.querySelector("svg.design-stage")!;
            const init = {
              bubbles: true,
              pointerId: 7,
              pointerType: "pen",
              isPrimary: true,
              clientX: x,
              clientY: y,
            };
            svg.dispatchEvent(
              new PointerEvent("pointerdown", { ...init, button: 0, buttons: 1, pressure: 1 }),
            );
            svg.dispatchEvent(new PointerEvent("pointerup", { ...init, button: 0, buttons: 0, pressure: 0 }));
          },
          [(await at(page, 40, 40)).x, (await at(page, 40, 40)).y],
        );
        let l = await layers(page);
        assert.ok(
          Math.abs(l.objects[0]!.placement.widthMm - 3) < 1e-6,
          `a pen dot of ${l.objects[0]!.placement.widthMm} mm`,
        );

        await page.keyboard.press("v");
        await clearDesign(page);
        await addShape(page, "Rectangle", { Width: "40", Height: "20" });
        const from = await at(page, 90, 65);
        const to = await at(page, 100, 65);
        await page.mouse.move(from.x, from.y);
        await page.mouse.down();
        await page.mouse.move(to.x, to.y, { steps: 3 });
        // The window loses focus mid-drag: the drag ends where it was, undo works at once.
        await page.evaluate(() => window.dispatchEvent(new Event("blur")));
        await toolbar(page).getByRole("button", { name: "↶ Undo" }).click();
        l = await layers(page);
        assert.deepEqual(l.names, ["Rectangle"]);
        assert.equal(l.objects[0]!.placement.xMm, 70);
        await page.mouse.up();
      },
    );

    await t.test("the wheel zooms to 800 % and 25 %; the zoom menu and Fit set the view", async () => {
      const centre = await at(page, 90, 65);
      await page.mouse.move(centre.x, centre.y);
      for (let i = 0; i < 12; i++) await page.mouse.wheel(0, -400);
      await page.waitForFunction(
        () => document.querySelector(".design-dock button[aria-haspopup]")?.textContent === "800%",
      );
      for (let i = 0; i < 20; i++) await page.mouse.wheel(0, 400);
      await page.waitForFunction(
        () => document.querySelector(".design-dock button[aria-haspopup]")?.textContent === "25%",
      );
      const dock = page.getByRole("group", { name: "Canvas view" });
      await dock.locator("button[aria-haspopup=menu]").click();
      await page.getByRole("menuitemradio", { name: "200%" }).click();
      assert.equal(await zoomText(page), "200%");
      await dock.getByRole("button", { name: "Grid" }).click();
      await page.locator(".design-grid[data-spacing='5']").waitFor();
      await dock.getByRole("button", { name: "Fit" }).click();
      assert.equal(await zoomText(page), "100%");
      await page.locator(".design-grid[data-spacing='10']").waitFor();
    });

    await t.test("the context menu locks a layer; Ctrl+Z and Ctrl+Shift+Z undo and redo it", async () => {
      await clearDesign(page);
      await addShape(page, "Rectangle", { Width: "40", Height: "20" });
      const p = await at(page, 90, 65);
      await page.mouse.click(p.x, p.y, { button: "right" });
      const menu = page.getByRole("menu", { name: "Layer Rectangle" });
      await menu.getByRole("menuitemcheckbox", { name: "Locked" }).click();
      assert.equal((await layers(page)).objects[0]!.locked, true);
      await page.keyboard.press("Control+z");
      await page.waitForFunction(
        () =>
          !((window as unknown as Win).__quorvexStore.getState().designCanvas as unknown as DesignData).doc
            .objects[0]!.locked,
      );
      await page.keyboard.press("Control+Shift+z");
      await page.waitForFunction(
        () =>
          ((window as unknown as Win).__quorvexStore.getState().designCanvas as unknown as DesignData).doc
            .objects[0]!.locked,
      );
    });

    await t.test(
      "after text and a template, Ctrl+Z twice leaves no layer and Ctrl+Shift+Z brings both back",
      async () => {
        await clearDesign(page);
        await toolbar(page).getByRole("button", { name: "Add text" }).click();
        await toolbar(page).getByRole("button", { name: "Templates…" }).click();
        const templates = page.getByRole("dialog", { name: "Templates" });
        await templates.getByRole("button", { name: /^Image with caption/ }).click();
        await templates.waitFor({ state: "detached" });
        const full = (await layers(page)).names;
        assert.equal(full[0], "Your text");
        assert.ok(full.length > 1, full.join(", "));
        const count = (n: number) =>
          page.waitForFunction(
            (n) =>
              ((window as unknown as Win).__quorvexStore.getState().designCanvas as unknown as DesignData).doc
                .objects.length === n,
            n,
          );
        // Taking the template off selects the text again; its field must not take the keys.
        await page.keyboard.press("Control+z");
        await count(1);
        await page.keyboard.press("Control+z");
        await count(0);
        await page.keyboard.press("Control+Shift+z");
        await count(1);
        await page.keyboard.press("Control+Shift+z");
        await count(full.length);
        assert.deepEqual((await layers(page)).names, full);
      },
    );

    await t.test("the stage draws a shape where its millimetres say", async () => {
      await clearDesign(page);
      await addShape(page, "Rectangle", { Width: "40", Height: "20" });
      // Nothing selected, so no chrome covers the edges.
      const empty = await at(page, 5, 5);
      await page.mouse.click(empty.x, empty.y);
      const inside = await at(page, 90, 65);
      const leftOut = await at(page, 68, 65);
      const leftIn = await at(page, 72, 65);
      const shot = readPng(await page.screenshot());
      const dpr = shot.width / 1180;
      const rgb = (p: { x: number; y: number }) => {
        const i = (Math.round(p.y * dpr) * shot.width + Math.round(p.x * dpr)) * 4;
        return [...shot.rgba.subarray(i, i + 3)];
      };
      // White: a new shape shows on the test's black garment.
      assert.deepEqual(rgb(inside), [255, 255, 255]);
      assert.deepEqual(rgb(leftIn), [255, 255, 255]);
      assert.notDeepEqual(rgb(leftOut), [255, 255, 255]);
    });

    await t.test("no serious accessibility findings on the canvas at 1180 × 760", async () => {
      assert.deepEqual(await severeAccessibilityFindings(page), []);
    });

    await t.test("Use this design from the toolbar puts the design on the Print canvas", async () => {
      await toolbar(page).getByRole("button", { name: "Use this design" }).click();
      await notices(page)
        .getByText(/^“Design \d{4}-\d\d-\d\d \d\d:\d\d” is on the Print canvas/)
        .waitFor({ timeout: 120_000 });
      assert.equal(
        await page.evaluate(() => (window as unknown as Win).__quorvexStore.getState().area),
        "PRINT",
      );
    });

    assert.deepEqual(pageErrors, []);
  },
);
