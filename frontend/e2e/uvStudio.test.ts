// The UV studio against a real quorvex-web: the empty state, an import shown on the sample bed, the
// Height Map view locked until "Raised texture" is on, the draft RIP's height plane, the texture
// export from the draft (and its disabled state before a draft exists), a painted mask saved and
// read back from the store as a PNG of the mask's size, "Discard unsaved strokes?" on closing, and
// the studio in a small window with no serious accessibility finding.
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import {
  desktopWindow,
  spills,
  cleanupInReverse,
  gradientPng,
  reachable,
  requirePrerequisites,
  severeAccessibilityFindings,
  startServer,
  stopServer,
} from "./harness";
import { openWorkspace } from "./jobFixtures";

type StoreState = {
  jobSettings: { texture?: { levels: number; source: { kind: string; sha256?: string } } | null };
  setActiveProfile(id: string): void;
};
const storeState = (page: Page) =>
  page.evaluate(() => {
    const s = (window as unknown as { __quorvexStore: { getState(): StoreState } }).__quorvexStore.getState();
    return { texture: s.jobSettings.texture ?? null };
  });

/** A PNG's width and height from its header. */
const pngSize = (png: Buffer): [number, number] => [png.readUInt32BE(16), png.readUInt32BE(20)];

const invoke = <T>(page: Page, name: string, args: Record<string, unknown> = {}) =>
  page.evaluate(([n, a]) => window.__quorvexClient!.invoke(n, a), [name, args] as const) as Promise<T>;

async function studio(t: test.TestContext, viewport = { width: 1400, height: 900 }) {
  requirePrerequisites();
  const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-uv-"));
  const defer = cleanupInReverse(t);
  defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
  await writeFile(path.join(scratch, "phone art.png"), gradientPng(400, 300, 300));
  const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"));
  defer(() => stopServer(server));
  const { page, pageErrors } = await openWorkspace(server, scratch, "uv", defer);
  await page.setViewportSize(viewport);
  const main = page.getByRole("main", { name: "UV Studio" });
  await main.waitFor();
  return { scratch, page, pageErrors, main };
}

async function typed(page: Page, answer: string, action: () => Promise<void>) {
  page.once("dialog", (dialog) => void dialog.accept(answer));
  await action();
}

/** Drags across the mask canvas from one fraction of its box to another. */
async function stroke(
  page: Page,
  canvas: ReturnType<Page["locator"]>,
  from: [number, number],
  to: [number, number],
) {
  const box = (await canvas.boundingBox())!;
  await page.mouse.move(box.x + box.width * from[0], box.y + box.height * from[1]);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * to[0], box.y + box.height * to[1], { steps: 5 });
  await page.mouse.up();
}

test(
  "the UV studio imports, raises a texture, exports it and paints its mask",
  { timeout: 240_000 },
  async (t) => {
    const { scratch, page, pageErrors, main } = await studio(t);
    const canvasRegion = main.getByRole("region", { name: "UV canvas" });
    await canvasRegion.getByRole("heading", { name: "UV Studio" }).waitFor();
    await canvasRegion.getByText("Design, align, layer, and prepare UV prints on objects.").waitFor();
    const heightView = canvasRegion
      .getByRole("group", { name: "Canvas view" })
      .getByRole("button", { name: "Height Map" });
    assert.equal(await heightView.getAttribute("aria-disabled"), "true");
    assert.equal(await heightView.getAttribute("title"), "Turn on Raised texture to produce a height map.");

    // A profile the draft RIP can use, as the chooser's printer step would pick.
    const profiles = await invoke<{ id: string; supportedModes: string[] }[]>(page, "list_printer_profiles");
    const profile = profiles.find((p) => p.supportedModes.includes("UV_FLATBED")) ?? profiles[0]!;
    await page.evaluate(
      (id) =>
        (window as unknown as { __quorvexStore: { getState(): StoreState } }).__quorvexStore
          .getState()
          .setActiveProfile(id),
      profile.id,
    );

    await typed(page, path.join(scratch, "phone art.png"), () =>
      main.getByRole("toolbar", { name: "UV tools" }).getByRole("button", { name: "Import" }).click(),
    );
    const card = main
      .getByRole("region", { name: "Artwork Library" })
      .getByRole("button", { name: /phone art\.png/ });
    await card.waitFor();
    await card.getByText("34 × 25 mm", { exact: true }).waitFor();
    await card.click();
    // A low-resolution picture, once selected, gets a smoother copy in the background, which then
    // takes the selection, clears the draft and resizes the painter's canvas. Everything below
    // starts once that has settled, on whichever picture is then selected.
    const selectedName = await page.evaluate(async () => {
      const store = (
        window as unknown as {
          __quorvexStore: {
            getState(): {
              artworkSettled(): Promise<void>;
              selectedArtworkId: string | null;
              artwork: { id: string; fileName: string }[];
            };
          };
        }
      ).__quorvexStore;
      await store.getState().artworkSettled();
      const s = store.getState();
      return s.artwork.find((a) => a.id === s.selectedArtworkId)?.fileName ?? "";
    });
    await canvasRegion.getByRole("img", { name: `${selectedName} on phone case` }).waitFor();
    await canvasRegion.getByText("Sample layout · objects are illustrations, not a detected bed").waitFor();

    const texture = main.getByRole("group", { name: "Raised texture" });
    await texture.getByRole("switch").check();
    assert.deepEqual((await storeState(page)).texture, {
      source: { kind: "ARTWORK_LUMINANCE" },
      levels: 4,
      invert: false,
      threshold: 0,
    });
    const exportButton = texture.getByRole("button", { name: "Export texture file…" });
    assert.ok(await exportButton.isDisabled());
    await texture.getByText("Open the Height Map view to RIP the draft first.").waitFor();
    for (const [text, levels] of [
      ["12", 8],
      ["-3", 1],
      ["abc", 4],
    ] as const) {
      await texture.getByRole("textbox", { name: "Height levels" }).fill(text);
      await texture.getByRole("textbox", { name: "Height levels" }).blur();
      await page.waitForFunction(
        (n) =>
          (window as unknown as { __quorvexStore: { getState(): StoreState } }).__quorvexStore.getState()
            .jobSettings.texture?.levels === n,
        levels,
      );
    }

    assert.equal(await heightView.getAttribute("aria-disabled"), null);
    await heightView.click();
    await canvasRegion.getByRole("img", { name: /draft RIP output/ }).waitFor({ timeout: 60_000 });
    // On a laptop's screen the height map keeps to its box, clear of its caption.
    await page.setViewportSize(desktopWindow);
    await canvasRegion
      .getByRole("img", { name: /draft RIP output/ })
      .evaluate((img: HTMLImageElement) => img.decode());
    assert.deepEqual(
      await spills(canvasRegion.locator(".rip-plane-view__stage"), "img", [
        canvasRegion.locator(".rip-plane-view__caption"),
      ]),
      [],
    );
    await page.setViewportSize({ width: 1400, height: 900 });
    await exportButton.waitFor({ state: "visible" });
    await page.waitForFunction(() =>
      Array.from(document.querySelectorAll("button")).some(
        (b) => b.textContent === "Export texture file…" && !b.disabled,
      ),
    );
    const target = path.join(scratch, "bed-texture.png");
    let suggested = "";
    page.once("dialog", (dialog) => {
      suggested = dialog.defaultValue();
      void dialog.accept(target);
    });
    await exportButton.click();
    await page.getByText(`Saved ${target} and its .json notes. Nothing was sent to a printer.`).waitFor();
    // The default name is the selected artwork's file name, made safe, with the draft's suffixes.
    assert.match(suggested, /^phone-art[A-Za-z0-9_.-]*-texture-180dpi-draft\.png$/);
    assert.ok(pngSize(await readFile(target))[0] > 0);
    JSON.parse(
      await readFile(`${target}.json`, "utf8").catch(() =>
        readFile(target.replace(/\.png$/, ".json"), "utf8"),
      ),
    );

    // A relative path is the back end's to refuse.
    await typed(page, "relative.png", () => exportButton.click());
    await page.getByText(/^Could not save the texture file: /).waitFor();

    // The painter: one stroke, saved, and the stored mask read back at the mask's size.
    await texture.getByRole("button", { name: "Brush mask (paint)…" }).click();
    const painter = page.getByRole("dialog", { name: "Raised texture mask" });
    await painter
      .getByText(
        /^Paint where varnish should build up on “phone art[^”]*\.png”\. White is the top level, black is flat\.$/,
      )
      .waitFor();
    // The mask takes the selected artwork's size, its longer side capped at 2048 px.
    const maskCanvas = painter.getByRole("img", { name: /^Texture mask, \d+ × \d+ px$/ });
    const maskName = (await maskCanvas.getAttribute("aria-label"))!;
    const art = await page.evaluate(() => {
      const c = document.querySelector<HTMLCanvasElement>(".uv-painter__canvas")!;
      return { widthPx: c.width, heightPx: c.height };
    });
    assert.equal(maskName, `Texture mask, ${art.widthPx} × ${art.heightPx} px`);
    await stroke(page, maskCanvas, [0.2, 0.5], [0.8, 0.5]);
    await painter.getByText("Unsaved painting is discarded when you close.").waitFor();
    await painter.getByRole("button", { name: "Save mask" }).click();
    await painter.waitFor({ state: "detached" });
    const saved = (await storeState(page)).texture!;
    assert.equal(saved.source.kind, "BRUSH_MASK");
    // Decoded by the browser: the store may keep the mask in any PNG colour type.
    const mask = await page.evaluate(async (sha) => {
      const bytes = (await window.__quorvexClient!.invoke("read_texture_image", {
        sha256: sha,
      })) as ArrayBuffer;
      const head = new DataView(bytes);
      const bitmap = await createImageBitmap(new Blob([bytes], { type: "image/png" }));
      const c = new OffscreenCanvas(bitmap.width, bitmap.height);
      const ctx = c.getContext("2d")!;
      ctx.drawImage(bitmap, 0, 0);
      return {
        size: [head.getUint32(16), head.getUint32(20)],
        centre: ctx.getImageData(bitmap.width >> 1, bitmap.height >> 1, 1, 1).data[0],
        corner: ctx.getImageData(10, 10, 1, 1).data[0],
      };
    }, saved.source.sha256!);
    assert.deepEqual(mask.size, [art.widthPx, art.heightPx]);
    assert.equal(mask.centre, 255, "the stroke raised the middle of the mask");
    assert.equal(mask.corner, 0, "the corner stays flat");

    // Closing with unsaved strokes asks first.
    await texture.getByRole("button", { name: "Edit brush mask…" }).click();
    await painter.waitFor();
    await stroke(page, painter.getByRole("img", { name: maskName }), [0.1, 0.1], [0.3, 0.3]);
    let asked = "";
    page.once("dialog", (dialog) => {
      asked = dialog.message();
      void dialog.accept();
    });
    await page.keyboard.press("Escape");
    await painter.waitFor({ state: "detached" });
    assert.match(asked, /Discard unsaved strokes\?/);

    // Tab stays in the painter however often it is pressed, and Escape still closes it then.
    const focusIn = (dialog: typeof painter) =>
      dialog.evaluate((d) =>
        d.contains(document.activeElement) && document.activeElement !== d
          ? (document.activeElement as HTMLElement).textContent || document.activeElement!.tagName
          : `outside: ${document.activeElement?.outerHTML.slice(0, 80)}`,
      );
    await texture.getByRole("button", { name: "Edit brush mask…" }).click();
    await painter.waitFor();
    for (let i = 0; i < 12; i++) {
      await page.keyboard.press(i % 4 === 3 ? "Shift+Tab" : "Tab");
      assert.doesNotMatch(await focusIn(painter), /^outside/, `Tab ×${i + 1}`);
    }
    await page.keyboard.press("Escape");
    await painter.waitFor({ state: "detached" });

    // With no artwork selected the painter says so, and its Close holds the keyboard.
    await texture.getByRole("button", { name: "Edit brush mask…" }).click();
    await painter.waitFor();
    await page.evaluate(() =>
      (
        window as unknown as { __quorvexStore: { getState(): { selectArtwork(id: null): void } } }
      ).__quorvexStore
        .getState()
        .selectArtwork(null),
    );
    await painter.getByText("Select artwork first, then paint the mask on it.").waitFor();
    assert.equal(await focusIn(painter), "Close");
    await page.keyboard.press("Tab");
    assert.equal(await focusIn(painter), "Close");
    await page.keyboard.press("Escape");
    await painter.waitFor({ state: "detached" });
    assert.deepEqual(pageErrors, []);
  },
);

test(
  "the UV studio fits a small window with no serious accessibility finding",
  { timeout: 120_000 },
  async (t) => {
    const viewport = { width: 1180, height: 760 };
    const { page, main } = await studio(t, viewport);
    for (const control of [
      main.getByRole("toolbar", { name: "UV tools" }).getByRole("button", { name: "Import" }),
      main.getByRole("button", { name: "Import Artwork" }),
      main.getByRole("button", { name: "Open RIP settings" }),
      main.getByRole("button", { name: "Show details" }),
    ])
      assert.equal(await reachable(control, viewport), true, `${await control.textContent()} is in reach`);
    assert.deepEqual(await severeAccessibilityFindings(page), []);
  },
);
