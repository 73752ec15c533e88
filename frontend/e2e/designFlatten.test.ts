// "Use this design" against a real quorvex-web: a design put into the store on a small platen of the
// test's own is flattened from the command palette, imported and placed across the printable area
// on the Print canvas. The new artwork's pixels are read from its stored file: shapes where the
// millimetres say, one even tone under a semi-transparent path's stroke, the mirror, a capital H
// as tall as the type size, a built-in font's own widths, nothing of a guide or a hidden group.
// Then the same design with the canvas's filter and letter spacing treated as missing, and the
// strip workers' picture against the one drawn on the page's own thread.
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import type { Pixels } from "./harness";
import {
  cleanupInReverse,
  openPage,
  readPng,
  requirePrerequisites,
  rgbaPng,
  startServer,
  stopServer,
} from "./harness";

type Store = { getState(): Record<string, unknown> & { [k: string]: (...args: unknown[]) => unknown } };
type Win = {
  __quorvexStore: Store;
  __quorvexCanvasFallbacks?: boolean;
  __quorvexFlattenSerial?: boolean;
  __quorvexFlattenTimings?: { strips?: number };
};

const area = { widthMm: 120, heightMm: 100 };
const dpi = 720;
const px = (mm: number) => Math.round((mm / 25.4) * dpi);

const notices = (page: Page) => page.getByRole("region", { name: "Notices" });

const square = "M0 0 L10 0 L10 10 L0 10 Z";
const at = (xMm: number, yMm: number, widthMm: number, heightMm: number, mirrored = false) => ({
  xMm,
  yMm,
  widthMm,
  heightMm,
  rotationDeg: 0,
  mirrored,
});
const base = { visible: true, locked: false, opacity: 1 };
const pathLayer = (id: string, placement: object, patch: object = {}) => ({
  ...base,
  kind: "path",
  id,
  name: id,
  placement,
  pathData: square,
  sourceWidthMm: 10,
  sourceHeightMm: 10,
  fillHex: "#ff0000",
  fillRule: "nonzero",
  stroke: null,
  ...patch,
});
const textStyle = {
  fontFamily: "Helvetica",
  fontSizeMm: 15,
  weight: 400,
  italic: false,
  align: "left",
  colorHex: "#000000",
  lineHeight: 1.2,
  letterSpacingMm: 0,
};

/** An uncompressed RGB TIFF of one colour: the library takes it, the window's web engine cannot draw it. */
function rgbTiff(w: number, h: number, rgb: [number, number, number]): Buffer {
  const entries: [number, number, number, number][] = [
    // tag, type (3 short, 4 long), count, value or offset
    [256, 4, 1, w],
    [257, 4, 1, h],
    [258, 3, 3, 134],
    [259, 3, 1, 1],
    [262, 3, 1, 2],
    [273, 4, 1, 140],
    [277, 3, 1, 3],
    [278, 4, 1, h],
    [279, 4, 1, w * h * 3],
    [284, 3, 1, 1],
  ];
  const out = Buffer.alloc(140 + w * h * 3);
  out.write("II", 0, "latin1");
  out.writeUInt16LE(42, 2);
  out.writeUInt32LE(8, 4);
  out.writeUInt16LE(entries.length, 8);
  entries.forEach(([tag, type, count, value], i) => {
    const at = 10 + i * 12;
    out.writeUInt16LE(tag, at);
    out.writeUInt16LE(type, at + 2);
    out.writeUInt32LE(count, at + 4);
    if (type === 3 && count === 1) out.writeUInt16LE(value, at + 8);
    else out.writeUInt32LE(value, at + 8);
  });
  for (let i = 0; i < 3; i++) out.writeUInt16LE(8, 134 + i * 2);
  for (let i = 0; i < w * h; i++) out.set(rgb, 140 + i * 3);
  return out;
}

function design(photo: string, green: string, tiff: string) {
  return {
    objects: [
      pathLayer("Square", at(10, 10, 20, 20)),
      pathLayer("Veil", at(40, 10, 20, 20), {
        fillHex: "#0000ff",
        stroke: { colorHex: "#0000ff", widthMm: 2 },
        opacity: 0.5,
      }),
      {
        ...base,
        kind: "image",
        id: "Mirrored photo",
        name: "Mirrored photo",
        placement: at(70, 10, 40, 20, true),
        artworkId: photo,
      },
      {
        ...base,
        kind: "image",
        id: "Dark photo",
        name: "Dark photo",
        placement: at(10, 40, 15, 15),
        artworkId: green,
        adjustments: { brightness: 0, contrast: 1, saturation: 1 },
      },
      {
        ...base,
        kind: "text",
        id: "Cap",
        name: "Cap",
        placement: at(30, 35, 30, 20),
        text: "H",
        style: textStyle,
      },
      {
        ...base,
        kind: "text",
        id: "Built-in",
        name: "Built-in",
        placement: at(65, 35, 50, 20),
        text: "HHH",
        style: { ...textStyle, fontFamily: "Bebas Neue", fontSizeMm: 10, letterSpacingMm: 1 },
      },
      pathLayer("Guide", at(10, 60, 30, 30), { fillHex: "#000000", productionRole: "guide" }),
      {
        ...base,
        kind: "image",
        id: "Hidden",
        name: "Hidden",
        placement: at(45, 60, 20, 20),
        artworkId: green,
        groupId: "g",
      },
      pathLayer("No ink", at(70, 60, 10, 10), { fillHex: null }),
      {
        ...base,
        kind: "image",
        id: "TIFF photo",
        name: "TIFF photo",
        placement: at(45, 84, 12, 12),
        artworkId: tiff,
      },
      // A second layer composited whole reuses the first one's scratch canvas.
      pathLayer("Red veil", at(85, 60, 15, 15), {
        stroke: { colorHex: "#ff0000", widthMm: 2 },
        opacity: 0.5,
      }),
      {
        ...base,
        kind: "text",
        id: "Accents",
        name: "Accents",
        placement: at(82, 82, 25, 15),
        // e with a combining acute: spaced and drawn as one character, with or without the
        // context's letter spacing.
        text: "e\u0301e\u0301",
        style: { ...textStyle, fontSizeMm: 6, letterSpacingMm: 3 },
      },
      pathLayer("Edge", at(110, 70, 20, 10), { fillHex: "#00ff00" }),
    ],
    selectedIds: [],
    garment: { style: "tee", colorHex: "#ffffff", visible: true },
    groups: [{ id: "g", name: "Off", parentId: null, visible: false, locked: false, opacity: 1 }],
  };
}

const pixel = (p: Pixels, xMm: number, yMm: number) => {
  const i = (px(yMm) * p.width + px(xMm)) * 4;
  return [...p.rgba.subarray(i, i + 4)];
};

/** The ink's box (alpha above half) inside a rectangle of millimetres, in pixels. */
function inkBox(p: Pixels, x0: number, y0: number, x1: number, y1: number) {
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (let y = px(y0); y < px(y1); y++)
    for (let x = px(x0); x < px(x1); x++)
      if (p.rgba[(y * p.width + x) * 4 + 3]! > 127) {
        minX = Math.min(minX, x);
        maxX = Math.max(maxX, x);
        minY = Math.min(minY, y);
        maxY = Math.max(maxY, y);
      }
  return { width: maxX - minX + 1, height: maxY - minY + 1 };
}

const near = (got: number[], want: number[], tolerance: number, what: string) =>
  got.forEach((v, i) => assert.ok(Math.abs(v - want[i]!) <= tolerance, `${what}: ${got} against ${want}`));

/** Runs the action from the palette and answers the new artwork's record once its notice shows. */
async function useThisDesign(page: Page) {
  // An earlier run's notices are put away first: the same text again would only count as a repeat,
  // and an unchanged picture is the same artwork again.
  await page.evaluate(() => {
    const s = (window as unknown as Win).__quorvexStore.getState() as unknown as {
      notices: { id: number }[];
      dismissNotice(id: number): void;
    };
    for (const n of s.notices) s.dismissNotice(n.id);
  });
  await page.keyboard.press("Control+k");
  const palette = page.getByRole("dialog", { name: "Command palette" });
  await palette.waitFor();
  await page.keyboard.type("Use this design");
  await page.keyboard.press("Enter");
  const success = notices(page)
    .getByText(/^“Design \d{4}-\d\d-\d\d \d\d:\d\d” is on the Print canvas/)
    .last();
  // The success notice is the last thing the action does, after selecting and placing the artwork.
  await page.waitForFunction(
    () =>
      (
        (window as unknown as Win).__quorvexStore.getState() as unknown as { notices: { text: string }[] }
      ).notices.some((n) => / is on the Print canvas/.test(n.text)),
    undefined,
    { timeout: 120_000 },
  );
  await success.waitFor({ timeout: 120_000 });
  return page.evaluate(() => {
    const s = (window as unknown as Win).__quorvexStore.getState() as unknown as {
      selectedArtworkId: string;
      artwork: { id: string; fileName: string; thumbPath: string; dpiX: number }[];
      placement: Record<string, unknown>;
      area: string;
      notices: { text: string }[];
    };
    return {
      record: s.artwork.find((a) => a.id === s.selectedArtworkId)!,
      placement: s.placement,
      area: s.area,
      notices: s.notices.map((n) => n.text).join("\n"),
    };
  });
}

test(
  "Use this design flattens a layered design into the library and onto the Print canvas",
  { timeout: 400_000 },
  async (t) => {
    requirePrerequisites();
    const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-flatten-"));
    const defer = cleanupInReverse(t);
    defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
    // Left half red, right half blue: a mirror shows blue on the left.
    const photoFile = path.join(scratch, "halves.png");
    await writeFile(
      photoFile,
      rgbaPng(200, 100, (x) => (x < 100 ? [255, 0, 0, 255] : [0, 0, 255, 255])),
    );
    const tiffFile = path.join(scratch, "orange.tif");
    await writeFile(tiffFile, rgbTiff(60, 60, [255, 128, 0]));
    const greenFile = path.join(scratch, "green.png");
    await writeFile(
      greenFile,
      rgbaPng(50, 50, () => [0, 200, 0, 255]),
    );
    const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"));
    defer(() => stopServer(server));
    const { page, pageErrors } = await openPage(server, scratch, defer);
    await page.setViewportSize({ width: 1400, height: 900 });
    await page.goto(server.pageUrl);
    await page.locator("#boot-splash").waitFor({ state: "detached", timeout: 60_000 });

    const ids = await page.evaluate(
      async ({ photoFile, greenFile, tiffFile, area }) => {
        const client = window.__quorvexClient!;
        const platen = (await client.invoke("save_platen", {
          platen: {
            id: "",
            name: "Test card",
            category: "Test",
            widthMm: area.widthMm,
            heightMm: area.heightMm,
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
        const photo = (await client.invoke("import_artwork", { path: photoFile })) as { id: string };
        const green = (await client.invoke("import_artwork", { path: greenFile })) as { id: string };
        const s = (window as unknown as Win).__quorvexStore.getState();
        await s.refreshPlatens!();
        await s.refreshArtwork!();
        s.setActivePlaten!(platen.id);
        // The print's current mirror flag is kept by the placement across the area.
        s.selectArtwork!(photo.id);
        s.updatePlacement!({ mirrored: true });
        const tiff = (await client.invoke("import_artwork", { path: tiffFile })) as { id: string };
        await s.refreshArtwork!();
        return { photo: photo.id, green: green.id, tiff: tiff.id };
      },
      { photoFile, greenFile, tiffFile, area },
    );
    await page.evaluate(
      (doc) => {
        (window as unknown as Win).__quorvexStore.getState().setDesignCanvas!({
          doc,
          past: [],
          future: [],
          gestureBase: null,
        });
      },
      design(ids.photo, ids.green, ids.tiff),
    );

    const first = await useThisDesign(page);
    assert.equal(first.area, "PRINT");
    // The PNG carries its resolution in whole pixels per metre.
    assert.ok(Math.abs(first.record.dpiX - dpi) < 0.1, `stored at ${first.record.dpiX} dpi`);
    // The library's file name has the time's colon made file-safe.
    assert.match(first.record.fileName, /^Design \d{4}-\d\d-\d\d \d\d-\d\d\.png$/);
    assert.deepEqual(first.placement, {
      xMm: 0,
      yMm: 0,
      widthMm: 120,
      heightMm: 100,
      rotationDeg: 0,
      mirrored: true,
    });
    const all = first.notices;
    for (const wanted of [
      "No ink: skipped — it has no fill and no stroke, so there is no ink to print (a line meant only for the cutter does not belong in the printed artwork).",
      "Edge: 10 mm past the right edge of the printable area. That part is cut off by the flatten and will not print.",
      // The window's web engine cannot decode a TIFF: its preview is drawn, and the operator is told.
      '"orange.tif" could not be decoded at full size here, so its 2048 px preview was used instead — that layer carries less detail than the original file.',
      `at ${dpi} dpi. Text is drawn fresh at any resolution, so this design is flattened at the ${dpi} dpi Send to GT-3 renders at.`,
    ])
      assert.ok(all.includes(wanted), `a notice says ${wanted}\n${all}`);
    for (const unwanted of ["Guide", "Hidden", "not on this computer"])
      assert.ok(!all.includes(unwanted), unwanted);

    const stored = (record: { thumbPath: string }) =>
      readFile(path.join(path.dirname(record.thumbPath), "original.png")).then(readPng);
    const flat = await stored(first.record);
    assert.deepEqual([flat.width, flat.height], [px(120), px(100)]);

    await t.test("shapes where the millimetres say, one tone under a semi-transparent stroke", () => {
      near(pixel(flat, 20, 20), [255, 0, 0, 255], 0, "the square's middle");
      near(pixel(flat, 9.5, 20), [0, 0, 0, 0], 0, "left of the square");
      near(pixel(flat, 31, 20), [0, 0, 0, 0], 0, "right of the square");
      // Fill alone, fill under the stroke and stroke alone all at half strength.
      for (const x of [50, 40.5, 39.5]) near(pixel(flat, x, 20), [0, 0, 255, 128], 2, `the veil at ${x} mm`);
      near(pixel(flat, 115, 75), [0, 255, 0, 255], 0, "the edge layer inside the area");
      for (const x of [92.5, 85.5, 84.5])
        near(pixel(flat, x, 67.5), [255, 0, 0, 128], 2, `the red veil at ${x} mm`);
    });

    await t.test("the mirror and the filtered photo", () => {
      near(pixel(flat, 75, 20), [0, 0, 255, 255], 2, "the mirrored photo's left");
      near(pixel(flat, 105, 20), [255, 0, 0, 255], 2, "the mirrored photo's right");
      near(pixel(flat, 17.5, 47.5), [0, 0, 0, 255], 2, "the photo at brightness 0");
      near(pixel(flat, 51, 90), [255, 128, 0, 255], 3, "the TIFF photo through its preview");
    });

    await t.test("nothing of the guide or the hidden group", () => {
      for (const [x, y] of [
        [25, 75],
        [55, 70],
      ] as const)
        near(pixel(flat, x, y), [0, 0, 0, 0], 0, `at ${x}, ${y} mm`);
    });

    await t.test("a capital H as tall as the type size, and the built-in font's own widths", async () => {
      const h = inkBox(flat, 30, 35, 60, 55);
      assert.ok(Math.abs(h.height - (15 / 25.4) * dpi) <= 3, `H is ${h.height} px tall`);
      const drawn = inkBox(flat, 65, 35, 115, 55).width;
      const expected = await page.evaluate(
        ({ capPx, spacingPx }) => {
          // "HHH" drawn by the page itself in each family, its ink measured the same way.
          const [own, fallback] = ['"Bebas Neue", sans-serif', "sans-serif"].map((family) => {
            const canvas = new OffscreenCanvas(2000, 800);
            const ctx = canvas.getContext("2d")!;
            ctx.font = `400 200px ${family}`;
            const em = (capPx * 200) / ctx.measureText("H").actualBoundingBoxAscent;
            ctx.font = `400 ${em}px ${family}`;
            let x = 20;
            for (const g of "HHH") {
              ctx.fillText(g, x, 700);
              x += ctx.measureText(g).width + spacingPx;
            }
            const data = ctx.getImageData(0, 0, 2000, 800).data;
            let minX = Infinity;
            let maxX = -Infinity;
            for (let i = 3; i < data.length; i += 4)
              if (data[i]! > 127) {
                const px = ((i - 3) / 4) % 2000;
                minX = Math.min(minX, px);
                maxX = Math.max(maxX, px);
              }
            return maxX - minX + 1;
          });
          return { own: own!, fallback: fallback! };
        },
        { capPx: (10 / 25.4) * dpi, spacingPx: (1 / 25.4) * dpi },
      );
      assert.ok(
        Math.abs(drawn - expected.own) <= 4,
        `drawn ${drawn} px, the font gives ${expected.own}, the fallback ${expected.fallback}`,
      );
      assert.ok(Math.abs(drawn - expected.fallback) > 20, `not the fallback's ${expected.fallback}`);
    });

    await t.test("the same pixels without the canvas's filter and letter spacing", async () => {
      await page.evaluate(() => {
        (window as unknown as Win).__quorvexCanvasFallbacks = true;
      });
      const again = await useThisDesign(page);
      const other = await stored(again.record);
      assert.deepEqual([other.width, other.height], [flat.width, flat.height]);
      let worst = 0;
      for (let i = 0; i < flat.rgba.length; i++)
        worst = Math.max(worst, Math.abs(flat.rgba[i]! - other.rgba[i]!));
      assert.ok(worst <= 2, `largest difference ${worst} levels`);
    });

    await t.test(
      "the strip workers draw the page's own thread's pixels, with and without the fallbacks",
      async () => {
        for (const fallbacks of [false, true]) {
          const drawn = [];
          for (const serial of [false, true]) {
            await page.evaluate(
              ({ fallbacks, serial }) => {
                const w = window as unknown as Win;
                w.__quorvexCanvasFallbacks = fallbacks;
                w.__quorvexFlattenSerial = serial;
                w.__quorvexFlattenTimings = {};
              },
              { fallbacks, serial },
            );
            const result = await useThisDesign(page);
            const strips = await page.evaluate(
              () => (window as unknown as Win).__quorvexFlattenTimings!.strips,
            );
            if (serial) assert.equal(strips, 0, "drawn on the page's thread");
            else assert.ok(strips! >= 2, `drawn in ${strips} strips`);
            drawn.push(await stored(result.record));
          }
          const [inStrips, serial] = drawn as [Pixels, Pixels];
          assert.deepEqual([inStrips.width, inStrips.height], [serial.width, serial.height]);
          let worst = 0;
          let differing = 0;
          for (let i = 0; i < serial.rgba.length; i += 4) {
            let d = 0;
            for (let k = 0; k < 4; k++)
              d = Math.max(d, Math.abs(serial.rgba[i + k]! - inStrips.rgba[i + k]!));
            if (d > 0) differing++;
            worst = Math.max(worst, d);
          }
          t.diagnostic(
            `fallbacks ${fallbacks}: ${differing} of ${serial.rgba.length / 4} pixels differ, by at most ${worst}`,
          );
          assert.ok(
            worst <= 1,
            `fallbacks ${fallbacks}: largest difference ${worst} levels in ${differing} pixels`,
          );
        }
        await page.evaluate(() => {
          const w = window as unknown as Win;
          w.__quorvexCanvasFallbacks = false;
          w.__quorvexFlattenSerial = false;
        });
      },
    );

    assert.deepEqual(pageErrors, []);
  },
);
