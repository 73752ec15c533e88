// The DTG studio with a real photo against a real quorvex-web on a fresh data folder: import it by
// path, place it, check in a screenshot that the picture lands where the placement numbers say,
// watch the draft RIP follow a settings change, and queue a job that list_jobs then holds.
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import {
  artifacts,
  cleanupInReverse,
  requirePrerequisites,
  placementNumbers,
  pressWhileShown,
  startServer,
  stopServer,
} from "./harness";
import { openWorkspace } from "./jobFixtures";

const owl = path.join(import.meta.dirname, "..", "..", "tests", "fixtures", "pictures", "owl.jpg");

type Box = { left: number; top: number; right: number; bottom: number };

/**
 * The page-pixel box where two screenshots of the same clip differ: the screenshots are decoded
 * by the page's own image decoder and compared pixel by pixel.
 */
async function differingBox(
  page: Page,
  a: Buffer,
  b: Buffer,
  clip: { x: number; y: number },
): Promise<Box | null> {
  const box = await page.evaluate(
    async ([one, two]) => {
      // Inline callbacks only: the test runner's transform names declared functions with a helper
      // the page does not have.
      const images = await Promise.all(
        [one, two].map(async (b64) => {
          const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
          const bitmap = await createImageBitmap(new Blob([bytes], { type: "image/png" }));
          const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
          const ctx = canvas.getContext("2d")!;
          ctx.drawImage(bitmap, 0, 0);
          return ctx.getImageData(0, 0, bitmap.width, bitmap.height);
        }),
      );
      const p = images[0]!;
      const q = images[1]!;
      let found: { left: number; top: number; right: number; bottom: number } | null = null;
      for (let y = 0; y < p.height; y++)
        for (let x = 0; x < p.width; x++) {
          const i = (y * p.width + x) * 4;
          const d =
            Math.abs(p.data[i]! - q.data[i]!) +
            Math.abs(p.data[i + 1]! - q.data[i + 1]!) +
            Math.abs(p.data[i + 2]! - q.data[i + 2]!);
          if (d < 24) continue;
          found = found
            ? {
                left: Math.min(found.left, x),
                top: Math.min(found.top, y),
                right: Math.max(found.right, x + 1),
                bottom: Math.max(found.bottom, y + 1),
              }
            : { left: x, top: y, right: x + 1, bottom: y + 1 };
        }
      return found;
    },
    [a.toString("base64"), b.toString("base64")] as const,
  );
  return (
    box && {
      left: box.left + clip.x,
      top: box.top + clip.y,
      right: box.right + clip.x,
      bottom: box.bottom + clip.y,
    }
  );
}

test(
  "a photo goes from a file through placement and a draft RIP into the queue",
  { timeout: 180_000 },
  async (t) => {
    requirePrerequisites();
    const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-studio-rip-"));
    const defer = cleanupInReverse(t);
    defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
    const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"));
    defer(() => stopServer(server));
    const { page, pageErrors } = await openWorkspace(server, scratch, "dtg", defer);
    // The loopback shell has no file dialog: the path is typed into the browser's prompt.
    page.on("dialog", (dialog) => void dialog.accept(owl));
    const library = page.getByRole("complementary", { name: "Artwork library" });
    // The import places the photo on the first platen at its centre-chest width, where the 600 px
    // photo holds 60 dpi, so a smoother copy takes its place while the steps below go on. A copy the
    // back end could not make says why in a notice; the test then fails with that text instead of
    // waiting out its time.
    const copy = library.getByRole("listitem", { name: "owl-resampled.png" });
    const refusal = page.getByText(/^Could not make a smoother copy of/);
    const onPlaten = copy
      .getByText("✓ On platen")
      .waitFor({ timeout: 60_000 })
      .then(() => null);
    onPlaten.catch(() => undefined); // lost the race: its later time-out is nobody's error
    const refused = refusal.waitFor({ timeout: 60_000 }).then(
      () => refusal.first().textContent(),
      () => new Promise<never>(() => undefined), // no notice: the copy's own wait decides
    );
    await library.getByRole("button", { name: "Import" }).click();
    const card = library.getByRole("listitem", { name: "owl.jpg" });
    await card.getByText("600 × 397 px").waitFor();
    // The floating panel grows from its handle; the thumbnails grow with it, and the size is kept.
    const handle = library.getByRole("separator", { name: "Resize artwork panel" });
    await handle.focus();
    await page.keyboard.press("Shift+ArrowRight");
    await page.keyboard.press("Shift+ArrowRight");
    const thumbSide = async () => (await card.locator(".artwork-card__thumb").boundingBox())!.width;
    await page.waitForFunction(
      () => localStorage.getItem("quorvex.ui.artworkCardSize") === '{"w":360,"h":null}',
    );
    assert.equal(await thumbSide(), 72);
    await handle.dblclick();
    await page.waitForFunction(
      () => localStorage.getItem("quorvex.ui.artworkCardSize") === '{"w":280,"h":null}',
    );
    assert.equal(await thumbSide(), 52);

    const inspector = page.getByRole("complementary", { name: "Inspector" });
    const platens = inspector.getByRole("combobox", { name: "Platen" });
    await platens.selectOption((await platens.locator("option").nth(1).getAttribute("value"))!);
    const profiles = inspector.getByRole("combobox", { name: "Printer profile" });
    // A profile for garment printing, with white ink where one is built in.
    const dtg = (await page.evaluate(() => window.__quorvexClient!.invoke("list_printer_profiles", {}))) as {
      id: string;
      supportedModes: string[];
      channels: { role: string }[];
    }[];
    const forDtg = dtg.filter((p) => p.supportedModes.includes("DTG"));
    const profile = forDtg.find((p) => p.channels.some((c) => c.role === "WHITE")) ?? forDtg[0];
    assert.ok(profile, "a fresh data folder offers a garment printer profile");
    await profiles.selectOption(profile.id);
    // The copy is the one placed: choosing the original's card now would put the original back.
    const landed = await Promise.race([onPlaten, refused]);
    assert.equal(landed, null, `the smoother copy was refused: ${landed}`);

    // The picture itself lands where the numbers say: screenshots with and without it differ exactly
    // over the placed box.
    const canvas = page.getByLabel("Print canvas");
    const picture = page.getByTestId("placed-artwork").locator("image");
    await page.waitForFunction(() => {
      const img = document.querySelector<SVGImageElement>('[data-testid="placed-artwork"] image');
      return !!img && img.getBBox().width > 0;
    });
    const scale = Number(await canvas.getAttribute("data-scale"));
    const area = (await page.getByTestId("printable-area").boundingBox())!;
    const [w, h, x, y] = await placementNumbers(page);
    const want = { left: area.x + x * scale, top: area.y + y * scale, right: 0, bottom: 0 };
    want.right = want.left + w * scale;
    want.bottom = want.top + h * scale;
    const clip = {
      x: Math.floor(want.left) - 12,
      y: Math.floor(want.top) - 12,
      width: Math.ceil(w * scale) + 24,
      height: Math.ceil(h * scale) + 24,
    };
    await page.mouse.move(0, 0);
    // The browser decodes the photo before the screenshot shows it; wait until a frame holds it.
    await page.evaluate(async () => {
      const img = document.querySelector<SVGImageElement>('[data-testid="placed-artwork"] image')!;
      const probe = new Image();
      probe.src = img.href.baseVal;
      await probe.decode();
    });
    const withPicture = await page.screenshot({ clip });
    await picture.evaluate((el) => el.setAttribute("visibility", "hidden"));
    const without = await page.screenshot({ clip });
    await picture.evaluate((el) => el.removeAttribute("visibility"));
    const got = await differingBox(page, withPicture, without, clip);
    assert.ok(got, "the picture shows on the canvas");
    // A partly covered edge pixel counts as the picture's, so the edges compare with the whole pixels
    // the box touches.
    const wholePixels = {
      left: Math.floor(want.left),
      top: Math.floor(want.top),
      right: Math.ceil(want.right),
      bottom: Math.ceil(want.bottom),
    };
    for (const side of ["left", "top", "right", "bottom"] as const)
      assert.ok(
        Math.abs(got[side] - wholePixels[side]) <= 1,
        `${side}: the picture's edge is at ${got[side]} px, the placement puts it at ${want[side].toFixed(2)} px`,
      );
    await mkdir(artifacts, { recursive: true });
    await page.screenshot({ path: path.join(artifacts, "studio-photo.png") });

    // The white plane of the draft RIP arrives through the data-folder route, and follows a change.
    const stage = page.getByRole("region", { name: "Print stage" });
    await stage.getByRole("group", { name: "Stage view" }).getByRole("button", { name: "White" }).click();
    const plane = stage.getByRole("img", { name: "White plane, draft RIP output" });
    const loadedSrc = async (not: string | null) => {
      const handle = await page.waitForFunction(
        (previous) => {
          const img = document.querySelector<HTMLImageElement>('img[alt="White plane, draft RIP output"]');
          const settled = !document.querySelector(".rip-plane-view__badge");
          return img && img.complete && img.naturalWidth > 0 && settled && img.src !== previous
            ? img.src
            : null;
        },
        not,
        { timeout: 60_000 },
      );
      return (await handle.jsonValue()) as string;
    };
    const first = await loadedSrc(null);
    await stage
      .getByText(/^White plane · Draft preview — ripped at 180 dpi, not the job's raster · \d+ × \d+ px/)
      .waitFor();
    await inspector.getByLabel("W", { exact: true }).fill(String(Math.round(w / 2)));
    await inspector.getByLabel("W", { exact: true }).press("Enter");
    const second = await loadedSrc(first);
    assert.notEqual(second, first);
    assert.ok(await plane.isVisible());

    // The current setup becomes a job, ripped, and the back end lists it.
    await stage.getByRole("button", { name: "Add to Queue" }).click();
    await page.getByText('Job "owl-resampled" added to queue — RIPping…').waitFor();
    // The button is back once the job's own RIP has finished.
    await stage.getByRole("button", { name: "Add to Queue" }).waitFor({ timeout: 60_000 });
    const jobs = (await page.evaluate(() => window.__quorvexClient!.invoke("list_jobs", {}))) as {
      name: string;
      status: string;
    }[];
    assert.deepEqual(
      jobs.map((j) => [j.name, j.status]),
      [["owl-resampled", "READY"]],
    );
    await stage.getByRole("group", { name: "Stage view" }).getByRole("button", { name: "Canvas" }).click();
    await page.getByTestId("placed-artwork").waitFor();
    // Short-lived notices may have left on their own by now: "Dismiss all" shows only for two or more.
    const notices = page.getByRole("region", { name: "Notices" });
    const dismissAll = notices.getByRole("button", { name: "Dismiss all" });
    if (await dismissAll.isVisible()) await pressWhileShown(dismissAll);
    const dismiss = notices.getByRole("button", { name: "Dismiss notification", exact: true });
    while ((await dismiss.count()) > 0) await pressWhileShown(dismiss.first());
    await page
      .getByRole("region", { name: "Notices" })
      .getByRole("status")
      .first()
      .waitFor({ state: "detached" });
    await page.screenshot({ path: path.join(artifacts, "studio.png") });
    assert.deepEqual(pageErrors, []);
  },
);
