// The print inspector against a real quorvex-web: a bed measurement, size grading and an ICC
// profile's links are stored by the back end and come back after a reload; a Debian ICC profile is
// imported through the typed-path stand-in for the file dialog; a painted white mask is saved and
// changes the white plane the back end's RIP makes.
import { mkdtemp, readFile, readdir, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import {
  cleanupInReverse,
  gradientPng,
  openPage,
  requirePrerequisites,
  startServer,
  stopServer,
} from "./harness";
import { ipc } from "./jobFixtures";

/** Opens the page (or reloads it when no address is given) and goes to the DTG studio. */
async function openDtgStudio(page: Page, url: string | null) {
  if (url) await page.goto(url);
  else await page.reload();
  await page.locator("#boot-splash").waitFor({ state: "detached", timeout: 60_000 });
  await page.getByRole("button", { name: "Workspaces" }).click();
  await page.getByPlaceholder("Search workspaces…").fill("DTG Studio");
  await page.getByPlaceholder("Search workspaces…").press("Enter");
  await page.getByRole("complementary", { name: "Inspector" }).waitFor();
}

const debianCmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

type Profile = { id: string; name: string; bedWidthMm: number; bedHeightMm: number; notes: string };
type Icc = { id: string; name: string; printerProfileId?: string | null; inkSet?: string | null };

test("inspector settings reach the back end", { timeout: 180_000 }, async (t) => {
  requirePrerequisites();
  const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-inspector-"));
  const defer = cleanupInReverse(t);
  defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
  const picture = path.join(scratch, "crest.png");
  // 3600 px is 327 dpi at the 11 in an XL grading makes of the 10 in centre chest: no smoother copy.
  await writeFile(picture, gradientPng(3600, 3600));
  const dataDir = path.join(scratch, "data");
  const server = await startServer(process.env.QUORVEX_WEB_BIN!, dataDir);
  defer(() => stopServer(server));
  let typedPath = picture;
  const { page, pageErrors } = await openPage(server, scratch, defer);
  page.on("dialog", (dialog) => void dialog.accept(typedPath));
  await page.setViewportSize({ width: 1400, height: 1000 });
  await openDtgStudio(page, server.pageUrl);

  const inspector = page.getByRole("complementary", { name: "Inspector" });
  const library = page.getByRole("complementary", { name: "Artwork library" });
  const section = async (title: string) => {
    const toggle = inspector.getByRole("button", { name: title, exact: true });
    if ((await toggle.getAttribute("aria-expanded")) !== "true") await toggle.click();
  };
  await page.getByLabel("Interface level").selectOption("PRO");
  await inspector.getByRole("combobox", { name: "Platen" }).selectOption("platen-gt3-14x16");
  await inspector.getByRole("combobox", { name: "Printer profile" }).selectOption("brother-gt-361");
  await library.getByRole("button", { name: "Import" }).click();
  await library.getByRole("listitem", { name: "crest.png" }).click();
  await page.getByTestId("placed-artwork").waitFor();

  // The GT-3 profile's bed was never measured; a measurement smaller than the platen still saves,
  // with the warning, and the name's trailing "not measured" words can go with it.
  await section("Printer");
  await inspector.getByText("Not measured — confirm before use").waitFor();
  await inspector.getByRole("button", { name: "Record it" }).click();
  const bed = inspector.getByRole("form", { name: "Bed size" });
  await bed.getByLabel("Bed width").fill("0");
  await bed.getByLabel("Bed height").fill("480");
  await bed.getByText("Width must be greater than zero", { exact: false }).waitFor();
  assert.equal(await bed.getByRole("button", { name: "Save measurement" }).isDisabled(), true);
  await bed.getByLabel("Bed width").fill("330");
  await bed.getByText('The "Brother GT-3 14 x 16" platen is 355.6 × 406.4 mm', { exact: false }).waitFor();
  await bed.getByRole("button", { name: "Save, and rename to “Brother GT-3xx (set up as GT-361)”" }).click();
  await page.getByText("which does not fit a bed of 330 × 480 mm", { exact: false }).first().waitFor();
  const profiles = await ipc<Profile[]>(server, "list_printer_profiles", {});
  const measured = profiles.find((p) => p.bedWidthMm === 330);
  assert.ok(measured, JSON.stringify(profiles.map((p) => [p.id, p.bedWidthMm])));
  assert.equal(measured.bedHeightMm, 480);
  // A built-in profile is never changed in place: the edit is a copy, and the inspector goes on with it.
  assert.equal(measured.name, "Brother GT-3xx (set up as GT-361) (custom)");
  assert.equal(await inspector.getByRole("combobox", { name: "Printer profile" }).inputValue(), measured.id);
  await inspector.getByText("330.0 × 480.0 mm").waitFor();
  assert.match(
    measured.notes,
    /\n\n\d{4}-\d\d-\d\d: bed measured by the operator at 330 × 480 mm\. OPERATOR MEASUREMENT/,
  );

  // Size grading is a setting of the back end.
  await section("Garment");
  await inspector.getByRole("button", { name: "Set up size grading…" }).click();
  const grading = page.getByRole("dialog", { name: "Size grading" });
  await grading.getByLabel("XL percent", { exact: true }).fill("");
  await grading.getByText("Enter a percentage for XL.").waitFor();
  await grading.getByLabel("XL percent", { exact: true }).fill("110");
  await grading.getByRole("button", { name: "Save" }).click();
  await grading.waitFor({ state: "detached" });
  const stored = JSON.parse(await ipc<string>(server, "get_setting", { key: "garment.size_grading.v1" })) as {
    enabled: boolean;
    percents: Record<string, number>;
  };
  assert.equal(stored.enabled, true);
  assert.equal(stored.percents.XL, 110);
  await inspector.getByRole("combobox", { name: "Size" }).selectOption("XL");
  await inspector
    .getByText("Print size follows the product and size: XL is 110% in your size grading.")
    .waitFor();

  // A CMYK profile from Debian's colour store, imported by typed path, then linked to this printer.
  await section("Color Management");
  typedPath = debianCmyk;
  await inspector.getByRole("button", { name: "Import ICC…" }).click();
  await page.getByText(/^ICC profile ".*" imported$/).waitFor();
  const [imported] = await ipc<Icc[]>(server, "list_icc_profiles", {});
  assert.ok(imported);
  await inspector.getByRole("combobox", { name: "CMYK profile" }).selectOption(imported.id);
  await inspector.getByText(`Active: ${imported.name} · default_cmyk.icc · `, { exact: false }).waitFor();
  await inspector.getByText("Made for (suggests this profile)").click();
  await inspector.getByRole("combobox", { name: "Printer", exact: true }).selectOption(measured.id);
  await inspector.getByRole("textbox", { name: "Ink set" }).fill("Brother Innobella");
  await inspector.getByRole("textbox", { name: "Ink set" }).blur();
  await page.waitForFunction(async (id) => {
    const list = (await window.__quorvexClient!.invoke("list_icc_profiles", {})) as Icc[];
    const p = list.find((x) => x.id === id);
    return p?.inkSet === "Brother Innobella";
  }, imported.id);
  const linked = (await ipc<Icc[]>(server, "list_icc_profiles", {}))[0]!;
  assert.equal(linked.printerProfileId, measured.id);

  // The soft proof runs through the profile and answers for this artwork.
  await inspector.getByRole("checkbox", { name: "Soft proof (simulation)" }).check();
  await inspector.getByText("Proofing…").waitFor({ state: "detached" });
  assert.equal(await inspector.locator(".soft-proof .field-error").count(), 0);

  // Everything above comes back from the back end after a reload.
  await openDtgStudio(page, null);
  await inspector.getByRole("combobox", { name: "Printer profile" }).selectOption(measured.id);
  await section("Printer");
  await inspector.getByText("330.0 × 480.0 mm").waitFor();
  await section("Garment");
  await inspector.getByRole("button", { name: "Edit size grading…" }).waitFor();
  await section("Color Management");
  await inspector.getByRole("combobox", { name: "CMYK profile" }).selectOption(imported.id);
  await inspector.getByText("Made for (suggests this profile)").click();
  await inspector.getByRole("combobox", { name: "Printer", exact: true }).waitFor();
  assert.equal(
    await inspector.getByRole("combobox", { name: "Printer", exact: true }).inputValue(),
    measured.id,
  );
  assert.equal(await inspector.getByRole("textbox", { name: "Ink set" }).inputValue(), "Brother Innobella");

  // Paint out the white in the middle of the artwork and save the mask.
  await inspector.getByRole("combobox", { name: "Platen" }).selectOption("platen-gt3-14x16");
  await library.getByRole("listitem", { name: "crest.png" }).click();
  await page.getByTestId("placed-artwork").waitFor();
  // The studio's white plane view: its picture, once loaded, and how much white it asks for on average.
  const stage = page.getByRole("region", { name: "Print stage" });
  await stage.getByRole("group", { name: "Stage view" }).getByRole("button", { name: "White" }).click();
  const whitePlane = async (previous: string | null) => {
    const handle = await page.waitForFunction(
      (before) => {
        const img = document.querySelector<HTMLImageElement>('img[alt="White plane, draft RIP output"]');
        if (!img || !img.complete || img.naturalWidth === 0 || img.src === before) return null;
        if (document.querySelector(".rip-plane-view__badge")) return null;
        const ctx = new OffscreenCanvas(img.naturalWidth, img.naturalHeight).getContext("2d")!;
        ctx.drawImage(img, 0, 0);
        const data = ctx.getImageData(0, 0, img.naturalWidth, img.naturalHeight).data;
        let sum = 0;
        for (let i = 0; i < data.length; i += 4) sum += data[i]!;
        return { src: img.src, mean: sum / (data.length / 4) };
      },
      previous,
      { timeout: 60_000 },
    );
    return (await handle.jsonValue()) as { src: string; mean: number };
  };
  const unmasked = await whitePlane(null);
  await section("White Ink Underbase");
  await inspector.getByText("No mask. Paint one", { exact: false }).waitFor();
  await inspector.getByRole("button", { name: "Paint mask…" }).click();
  const painter = page.getByRole("dialog", { name: "White mask" });
  await painter.getByRole("button", { name: "Remove white" }).click();
  await painter.getByLabel("Size", { exact: true }).fill("60");
  await painter.getByLabel("Size", { exact: true }).press("Enter");
  const area = (await painter.getByLabel("Mask painting area").boundingBox())!;
  await page.mouse.move(area.x + area.width * 0.3, area.y + area.height * 0.5);
  await page.mouse.down();
  await page.mouse.move(area.x + area.width * 0.7, area.y + area.height * 0.5, { steps: 8 });
  await page.mouse.up();
  await painter.getByText("Unsaved strokes are discarded when you close.").waitFor();
  await painter.getByRole("button", { name: "Save mask" }).click();
  await painter.getByText("The mask is saved with this job.").waitFor();
  await painter.getByRole("button", { name: "Close" }).click();
  await inspector.getByText("A painted mask is in use", { exact: false }).waitFor();
  const masked = await whitePlane(unmasked.src);
  assert.ok(
    masked.mean < unmasked.mean,
    `white plane mean ${masked.mean} with the mask, ${unmasked.mean} without`,
  );

  // The stored mask is green where it was painted and black elsewhere.
  const masks = (await readdir(dataDir, { recursive: true })).filter(
    (f) => f.includes("brush-masks") && f.endsWith(".png"),
  );
  assert.equal(masks.length, 1, masks.join(", "));
  const sha = path.basename(masks[0]!, ".png");
  // Only the bytes travel into the page; the picture is decoded by the browser's own PNG reader.
  const pixels = await page.evaluate(async (sha256) => {
    const bytes = (await window.__quorvexClient!.invoke("read_brush_mask", { sha256 })) as ArrayBuffer;
    const bitmap = await createImageBitmap(new Blob([bytes], { type: "image/png" }));
    const ctx = new OffscreenCanvas(bitmap.width, bitmap.height).getContext("2d")!;
    ctx.drawImage(bitmap, 0, 0);
    return {
      size: [bitmap.width, bitmap.height],
      middle: [...ctx.getImageData(1024, 1024, 1, 1).data.slice(0, 3)],
      corner: [...ctx.getImageData(5, 5, 1, 1).data.slice(0, 3)],
    };
  }, sha);
  assert.deepEqual(pixels, { size: [2048, 2048], middle: [0, 255, 0], corner: [0, 0, 0] });

  // The white plane the RIP makes with the job's settings differs with the mask and without it.
  await section("Advanced");
  const draft = JSON.parse((await inspector.getByLabel("Job draft JSON").textContent()) ?? "{}") as {
    jobSettings: { brushMask?: { sha256: string } | null };
    placement: unknown;
  };
  assert.equal(draft.jobSettings.brushMask?.sha256, sha);
  const art = (await ipc<{ id: string }[]>(server, "list_artwork", {}))[0]!;
  const white = async (brushMask: unknown) => {
    const result = await ipc<{ previewWhite: string }>(server, "rip_preview", {
      req: {
        artworkId: art.id,
        platenId: "platen-gt3-14x16",
        printerProfileId: measured.id,
        placement: draft.placement,
        settings: { ...draft.jobSettings, brushMask },
      },
    });
    return readFile(result.previewWhite);
  };
  const [withMask, withoutMask] = [await white(draft.jobSettings.brushMask), await white(null)];
  assert.notDeepEqual(withMask, withoutMask, "the saved mask changes the white plane");
  assert.deepEqual(pageErrors, []);
});
