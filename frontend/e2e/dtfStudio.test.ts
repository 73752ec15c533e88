// The DTF studio against a real quorvex-web on a fresh data folder: import a picture of a red logo
// on a black box, read its card and the preflight, queue a DTF job, see the draft RIP's white
// plane, take the black box out through the clean-up dialog and again through the separation lab,
// download the lab's transparent PNG, hand the artwork to the gang sheet builder, and check the
// studio fits a small window with no serious accessibility finding.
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
  openPage,
  reachable,
  readPng,
  requirePrerequisites,
  rgbaPng,
  severeAccessibilityFindings,
  startServer,
  stopServer,
} from "./harness";

type Art = {
  id: string;
  fileName: string;
  widthPx: number;
  heightPx: number;
  hasAlpha: boolean;
  sha256: string;
};
type Job = { name: string; quantity: number; settings: { mode: string } };

const invoke = <T>(page: Page, name: string, args: Record<string, unknown> = {}) =>
  page.evaluate(([n, a]) => window.__quorvexClient!.invoke(n, a), [name, args] as const) as Promise<T>;

/** A red disc with a soft edge on a black box (or on white with a pale halo), opaque everywhere. */
function logo(width: number, height: number, background: "black" | "white"): Buffer {
  const r = Math.min(width, height) * 0.35;
  return rgbaPng(
    width,
    height,
    (x, y) => {
      const d = Math.hypot(x - width / 2, y - height / 2);
      const t = Math.min(1, Math.max(0, (r - d) / 12)); // 12 px of soft edge
      const bg = background === "black" ? 0 : 255;
      const halo = background === "white" && d > r && d < r + 20 ? 235 : bg;
      return [
        Math.round(220 * t + halo * (1 - t)),
        Math.round(30 * t + halo * (1 - t)),
        Math.round(40 * t + halo * (1 - t)),
        255,
      ];
    },
    300,
  );
}

async function studio(t: test.TestContext, files: Record<string, Buffer>) {
  requirePrerequisites();
  const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-dtf-"));
  const defer = cleanupInReverse(t);
  defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
  for (const [name, bytes] of Object.entries(files)) await writeFile(path.join(scratch, name), bytes);
  const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"));
  defer(() => stopServer(server));
  const { page, pageErrors } = await openPage(server, scratch, defer, { deviceId: "dtf-printer" });
  await page.setViewportSize({ width: 1400, height: 900 });
  await page.goto(server.pageUrl);
  await page.locator("#boot-splash").waitFor({ state: "detached", timeout: 60_000 });
  const main = page.getByRole("main", { name: "DTF Studio" });
  await main.waitFor();
  return { scratch, page, pageErrors, main };
}

/** Imports files through the toolbar; the loopback shell takes the path typed into the prompt. */
async function importFile(page: Page, file: string) {
  page.once("dialog", (dialog) => void dialog.accept(file));
  await page.getByRole("toolbar", { name: "DTF tools" }).getByRole("button", { name: "Import" }).click();
}

/** Picks a printer profile that prints film, as the chooser's printer step would. */
async function chooseFilmProfile(page: Page) {
  const profiles = await invoke<{ id: string; supportedModes: string[]; channels: { role: string }[] }[]>(
    page,
    "list_printer_profiles",
  );
  const film = profiles.filter((p) => p.supportedModes.includes("DTF"));
  const profile = film.find((p) => p.channels.some((c) => c.role === "WHITE")) ?? film[0] ?? profiles[0];
  assert.ok(profile, "a fresh data folder offers a printer profile");
  await page.evaluate(
    (id) =>
      (
        window as unknown as { __quorvexStore: { getState(): { setActiveProfile(id: string): void } } }
      ).__quorvexStore
        .getState()
        .setActiveProfile(id),
    profile.id,
  );
}

test("the DTF studio imports, checks, queues and shows the white plane", { timeout: 180_000 }, async (t) => {
  const { scratch, page, pageErrors, main } = await studio(t, { "red logo.png": logo(3000, 1500, "black") });
  await main.getByText("Prepare, gang, RIP, and produce DTF transfers.").waitFor();
  await main.getByRole("button", { name: "Build Gang Sheet" }).waitFor();
  const black = main
    .getByRole("toolbar", { name: "DTF tools" })
    .getByRole("button", { name: "Black / Haze" });
  assert.equal(await black.getAttribute("title"), "Select artwork first");
  assert.ok(await black.isDisabled());
  const add = main.getByRole("button", { name: "Add to Queue" });
  assert.equal(await add.getAttribute("title"), "Select artwork first");

  await chooseFilmProfile(page);
  await importFile(page, path.join(scratch, "red logo.png"));
  const library = main.getByRole("region", { name: "Artwork Library" });
  const card = library.getByRole("button", { name: /red logo\.png/ });
  await card.waitFor();
  for (const text of ["3000 × 1500 px", "254.0 × 127.0 mm", "300 DPI", "Background"])
    await card.getByText(text, { exact: true }).waitFor();
  // The film preview shows the placed size in millimetres.
  assert.match((await main.locator(".dtf-film__size").textContent()) ?? "", /^\d+\.\d × \d+\.\d mm$/);

  // The preflight names the file, says the picture has no transparency, and asks for review.
  await main.getByRole("button", { name: "Show details" }).click();
  const preflight = main.getByRole("region", { name: "Preflight & Analysis" });
  await preflight.getByText("⚠ Review required").waitFor();
  for (const [label, detail] of [
    ["Artwork selected", "red logo.png"],
    ["Transparency present", "No alpha channel detected"],
    ["Output ICC profile", "Built-in uncalibrated separation"],
  ] as const) {
    const row = preflight.getByRole("listitem").filter({ hasText: label });
    await row.getByText(detail, { exact: true }).waitFor();
  }

  // Without a printer profile the studio names what is missing and offers the way to choose one.
  const chosen = await page.evaluate(
    () =>
      (
        window as unknown as {
          __quorvexStore: {
            getState(): { activeProfileId: string; setActiveProfile(id: string | null): void };
          };
        }
      ).__quorvexStore.getState().activeProfileId,
  );
  await page.evaluate(() =>
    (
      window as unknown as { __quorvexStore: { getState(): { setActiveProfile(id: string | null): void } } }
    ).__quorvexStore
      .getState()
      .setActiveProfile(null),
  );
  await page.waitForFunction(
    () =>
      document.querySelector(".studio-tabbar button.primary")?.getAttribute("title") ===
      "No printer profile selected",
  );
  await main
    .locator(".studio-tabbar__why")
    .getByText("No printer profile selected", { exact: true })
    .waitFor();
  await main.getByRole("button", { name: "Choose a printer profile" }).click();
  const choice = main.getByRole("region", { name: "RIP Settings" }).getByLabel("Printer profile");
  await page.waitForFunction((el) => el === document.activeElement, await choice.elementHandle());
  await choice.selectOption(chosen);
  await main.getByRole("button", { name: "Choose a printer profile" }).waitFor({ state: "detached" });

  // "Add to Queue" makes a DTF job named after the file, one piece.
  assert.equal(await add.getAttribute("title"), null);
  await add.click();
  await page.waitForFunction(
    async () => ((await window.__quorvexClient!.invoke("list_jobs", {})) as unknown[]).length === 1,
  );
  const [job] = await invoke<Job[]>(page, "list_jobs");
  assert.deepEqual([job!.name, job!.quantity, job!.settings.mode], ["red logo", 1, "DTF"]);

  // The White view shows the draft RIP's white plane of this setup.
  await main.getByRole("group", { name: "Canvas view" }).getByRole("button", { name: "White" }).click();
  const plane = main.getByRole("img", { name: /draft RIP output/ });
  await plane.waitFor({ timeout: 60_000 });
  await page.waitForFunction(
    (img) => img instanceof HTMLImageElement && img.complete && img.naturalWidth > 0,
    await plane.elementHandle(),
  );
  // On a laptop's screen the plane keeps to its box, clear of its caption.
  await page.setViewportSize(desktopWindow);
  assert.deepEqual(
    await spills(main.locator(".rip-plane-view__stage"), "img", [main.locator(".rip-plane-view__caption")]),
    [],
  );
  await page.setViewportSize({ width: 1400, height: 900 });
  const transparency = main.getByRole("button", { name: "Transparency" });
  assert.match((await transparency.getAttribute("title")) ?? "", /^No transparency map is produced\./);
  assert.deepEqual(pageErrors, []);
});

test(
  "Black / Haze takes the black box out into a new artwork placed where the original was",
  { timeout: 180_000 },
  async (t) => {
    const { scratch, page, pageErrors, main } = await studio(t, {
      "red logo.png": logo(3000, 1500, "black"),
    });
    await importFile(page, path.join(scratch, "red logo.png"));
    await main
      .getByRole("region", { name: "Artwork Library" })
      .getByRole("button", { name: /red logo\.png/ })
      .waitFor();
    const before = await invoke<Art[]>(page, "list_artwork");
    assert.equal(before.length, 1);

    await main
      .getByRole("toolbar", { name: "DTF tools" })
      .getByRole("button", { name: "Black / Haze" })
      .click();
    const dialog = page.getByRole("dialog", { name: "Remove black box & white haze" });
    await dialog.waitFor();
    assert.equal(await dialog.getByLabel("Colour to remove (#rrggbb)").inputValue(), "#000000");
    assert.equal(await dialog.locator("output").first().textContent(), "18");
    assert.ok(await dialog.getByRole("checkbox", { name: /Defringe edges/ }).isChecked());

    // A colour that is not six hex digits is refused before anything is sent.
    const colour = dialog.getByLabel("Colour to remove (#rrggbb)");
    await colour.fill("#12345");
    await dialog.getByRole("alert").getByText("Enter a colour as #rrggbb (6 hex digits).").waitFor();
    const apply = dialog.getByRole("button", { name: "Apply — original kept" });
    assert.ok(await apply.isDisabled());
    await colour.fill(" 000000 ");
    await dialog.getByRole("alert").waitFor({ state: "detached" });

    // Focus stays inside while tabbing round; Escape closes without reaching the page.
    for (let i = 0; i < 40; i++) {
      await page.keyboard.press("Tab");
      assert.ok(
        await dialog.evaluate((d) => d.contains(document.activeElement)),
        `focus left the dialog after ${i + 1} tabs`,
      );
    }
    await apply.click();
    await dialog.waitFor({ state: "detached", timeout: 60_000 });
    await page.getByText(/^Created ".*", and it now sits where the original was/).waitFor();

    const after = await invoke<Art[]>(page, "list_artwork");
    assert.equal(after.length, 2);
    const original = after.find((a) => a.id === before[0]!.id)!;
    assert.equal(original.sha256, before[0]!.sha256, "the original is unchanged");
    const cleaned = after.find((a) => a.id !== before[0]!.id)!;
    assert.ok(cleaned.hasAlpha, "the cleaned copy has transparency");
    const selected = await page.evaluate(
      () =>
        (
          window as unknown as { __quorvexStore: { getState(): { selectedArtworkId: string } } }
        ).__quorvexStore.getState().selectedArtworkId,
    );
    assert.equal(selected, cleaned.id, "the cleaned copy sits where the original was");
    assert.deepEqual(pageErrors, []);
  },
);

test(
  "the clean-up dialog from the DTG studio removes a white background and closes on Escape and the backdrop",
  { timeout: 180_000 },
  async (t) => {
    requirePrerequisites();
    const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-cleanup-"));
    const defer = cleanupInReverse(t);
    defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
    const file = path.join(scratch, "pale logo.png");
    await writeFile(file, logo(3000, 1500, "white"));
    const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"));
    defer(() => stopServer(server));
    const { page, pageErrors } = await openPage(server, scratch, defer);
    await page.setViewportSize({ width: 1400, height: 900 });
    await page.goto(server.pageUrl);
    await page.locator("#boot-splash").waitFor({ state: "detached", timeout: 60_000 });
    await invoke(page, "import_artwork", { path: file });
    const selectFirst = () =>
      page.evaluate(() => {
        const store = (
          window as unknown as {
            __quorvexStore: {
              getState(): {
                refreshArtwork(): Promise<unknown>;
                selectArtwork(id: string): void;
                artwork: { id: string }[];
              };
            };
          }
        ).__quorvexStore;
        return store
          .getState()
          .refreshArtwork()
          .then(() => store.getState().selectArtwork(store.getState().artwork[0]!.id));
      });
    await selectFirst();
    // The canvas's note on a picture without transparency offers the clean-up.
    const open = () =>
      page
        .getByLabel("Print canvas")
        .getByRole("note")
        .getByRole("button", { name: "Remove background…" })
        .click();
    const dialog = page.getByRole("dialog", { name: "Remove background" });

    await open();
    await dialog.waitFor();
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await open();
    await dialog.waitFor();
    await page.mouse.click(5, 400); // the backdrop
    await dialog.waitFor({ state: "detached" });

    await open();
    await dialog.getByRole("radio", { name: /Specific colour/ }).check();
    await dialog.getByLabel("Colour to remove (#rrggbb)").fill("#ffffff");
    assert.equal(await dialog.locator("output").first().textContent(), "12");
    await dialog.getByRole("button", { name: "Apply — original kept" }).click();
    await dialog.waitFor({ state: "detached", timeout: 60_000 });
    const after = await invoke<Art[]>(page, "list_artwork");
    assert.equal(after.length, 2);
    assert.ok(after.some((a) => a.hasAlpha && a.fileName !== "pale logo.png"));
    assert.deepEqual(pageErrors, []);
  },
);

test(
  "the separation lab saves and downloads a transparent copy at full size",
  { timeout: 180_000 },
  async (t) => {
    const { scratch, page, pageErrors, main } = await studio(t, {
      "red logo.png": logo(3000, 1500, "black"),
    });
    await importFile(page, path.join(scratch, "red logo.png"));
    await main
      .getByRole("region", { name: "Artwork Library" })
      .getByRole("button", { name: /red logo\.png/ })
      .waitFor();

    await main.getByRole("button", { name: "Open Black Box & Haze Removal" }).click();
    const lab = page.getByRole("dialog", { name: "DTF separation workbench" });
    await lab.getByText("DTF / DTG SEPARATION LAB").waitFor();
    await lab.getByRole("heading", { name: "red logo" }).waitFor();
    await lab.locator("canvas").waitFor();
    await lab.getByRole("button", { name: "Split" }).click();
    await lab.getByText("ORIGINAL", { exact: true }).waitFor();
    await lab.getByRole("button", { name: "White", exact: true }).click();
    await lab.getByRole("button", { name: "Black", exact: true }).click();
    await lab.getByText("3000 × 1500 px").waitFor();
    await lab.getByText("Halftone off").waitFor();

    // The download is the full-size picture with the black box gone.
    const downloaded = page.waitForEvent("download");
    await lab.getByRole("button", { name: "Download transparent PNG" }).click();
    const download = await downloaded;
    assert.equal(download.suggestedFilename(), "red logo-separated.png");
    const png = readPng(await readFile((await download.path())!));
    assert.deepEqual([png.width, png.height], [3000, 1500]);
    assert.equal(png.rgba[3], 0, "the black corner is transparent");
    const centre = (750 * 3000 + 1500) * 4;
    assert.equal(png.rgba[centre + 3], 255, "the logo stays opaque");

    await lab.getByRole("button", { name: "Save separated copy" }).click();
    await lab.waitFor({ state: "detached", timeout: 60_000 });
    await page
      .getByText(
        "“red logo separated.png” was added as a new transparent artwork. The original is unchanged.",
      )
      .waitFor();
    const list = await invoke<Art[]>(page, "list_artwork");
    const saved = list.find((a) => a.fileName.startsWith("red logo separated"));
    assert.ok(saved, `a separated copy in ${list.map((a) => a.fileName).join(", ")}`);
    assert.deepEqual([saved.widthPx, saved.heightPx, saved.hasAlpha], [3000, 1500, true]);

    // "Send current artwork to Gang Sheet" closes the lab and opens the builder's film form.
    await main.getByRole("button", { name: "Open Black Box & Haze Removal" }).click();
    await lab.getByRole("button", { name: "Send current artwork to Gang Sheet" }).click();
    await lab.waitFor({ state: "detached" });
    await page.getByText("Film sheet").first().waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("dialog", { name: "Gang Sheet Builder" }).waitFor({ state: "detached" });

    // With the library's copy of the original gone, the lab says it cannot read the artwork.
    const folder = path.dirname((saved as Art & { thumbPath: string }).thumbPath);
    await rm(path.join(folder, "original.png"));
    await main.getByRole("button", { name: "Open Black Box & Haze Removal" }).click();
    await page.getByText("The separation preview could not decode this artwork.").waitFor();
    assert.ok(await lab.getByRole("button", { name: "Save separated copy" }).isDisabled());
    assert.deepEqual(pageErrors, []);
  },
);

test(
  "the DTF studio fits 1180 × 760 with no serious accessibility finding",
  { timeout: 120_000 },
  async (t) => {
    const { scratch, page, pageErrors, main } = await studio(t, {
      "red logo.png": logo(3000, 1500, "black"),
    });
    await page.setViewportSize({ width: 1180, height: 760 });
    await importFile(page, path.join(scratch, "red logo.png"));
    await main
      .getByRole("region", { name: "Artwork Library" })
      .getByRole("button", { name: /red logo\.png/ })
      .waitFor();
    const viewport = { width: 1180, height: 760 };
    const tools = main.getByRole("toolbar", { name: "DTF tools" });
    for (const name of ["Import", "Select", "Auto Arrange", "Black / Haze", "More"])
      assert.equal(await reachable(tools.getByRole("button", { name, exact: true }), viewport), true, name);
    assert.equal(await reachable(main.getByRole("button", { name: "Add to Queue" }), viewport), true);
    assert.equal(await reachable(main.getByRole("button", { name: "Show details" }), viewport), true);
    await main.getByRole("button", { name: "Show details" }).click();
    assert.deepEqual(await severeAccessibilityFindings(page), []);
    assert.deepEqual(pageErrors, []);
  },
);

test(
  "the library says how many more artworks match than it lists, and shows them",
  { timeout: 180_000 },
  async (t) => {
    const files: Record<string, Buffer> = {};
    for (let i = 1; i <= 14; i++) files[`logo ${i}.png`] = logo(40 + i, 30, "white");
    const { scratch, page, pageErrors, main } = await studio(t, files);
    for (let i = 1; i <= 14; i++)
      await invoke(page, "import_artwork", { path: path.join(scratch, `logo ${i}.png`) });
    await page.evaluate(() =>
      (
        window as unknown as { __quorvexStore: { getState(): { refreshArtwork(): Promise<void> } } }
      ).__quorvexStore
        .getState()
        .refreshArtwork(),
    );
    const library = main.getByRole("region", { name: "Artwork Library" });
    const cards = library.locator(".studio-library__cards > li");
    await library.getByText("2 more artworks match.", { exact: false }).waitFor();
    assert.equal(await cards.count(), 12);
    await library.getByRole("button", { name: "Show all" }).click();
    await library.getByRole("button", { name: "Show fewer" }).waitFor();
    assert.equal(await cards.count(), 14);
    await library.getByRole("button", { name: "Show fewer" }).click();
    await library.getByLabel("Search artwork…").fill("logo 1");
    // "logo 1" and "logo 10" to "logo 14": all six listed, none held back.
    await page.waitForFunction(() => document.querySelectorAll(".studio-library__cards > li").length === 6);
    assert.equal(await library.getByRole("button", { name: "Show all" }).count(), 0);
    assert.deepEqual(pageErrors, []);
  },
);

test(
  "the film preview keeps a wide and a tall picture's shape inside its limits",
  { timeout: 180_000 },
  async (t) => {
    // A 4:1 banner and a 1:4 strip at 300 dpi: each reaches a different limit of the film area.
    const stripe = (width: number, height: number) =>
      rgbaPng(width, height, (x, y) => ((x + y) % 64 < 32 ? [200, 40, 40, 255] : [20, 20, 20, 255]), 300);
    const { scratch, page, pageErrors, main } = await studio(t, {
      "banner.png": stripe(2400, 600),
      "strip.png": stripe(600, 2400),
    });
    await page.setViewportSize(desktopWindow);
    const library = main.getByRole("region", { name: "Artwork Library" });
    for (const [file, aspect] of [
      ["banner.png", 4],
      ["strip.png", 1 / 4],
    ] as const) {
      await importFile(page, path.join(scratch, file));
      const card = library.getByRole("button", { name: new RegExp(file.replace(".", "\\.")) });
      await card.click();
      const picture = main.getByRole("img", { name: `${file} on film` });
      await page.waitForFunction(
        (img) => img instanceof HTMLImageElement && img.complete && img.naturalWidth > 0,
        await picture.elementHandle(),
      );
      const drawn = await main.locator(".dtf-film").evaluate((film) => {
        const style = getComputedStyle(film);
        const area = film.getBoundingClientRect();
        const box = film.querySelector(".dtf-film__box")!.getBoundingClientRect();
        const img = film.querySelector(".dtf-film__picture img")!.getBoundingClientRect();
        return {
          areaWidth: area.width - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight),
          areaHeight: area.height - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom),
          box: { width: box.width, height: box.height },
          img: { width: img.width, height: img.height },
          size: film.querySelector(".dtf-film__size")!.textContent ?? "",
        };
      });
      // The box has the film's shape as the size under it reads, and that shape is the picture's.
      const [, w, h] = /^([\d.]+) × ([\d.]+) mm$/.exec(drawn.size) ?? [];
      assert.ok(w && h, drawn.size);
      const shown = Number(w) / Number(h);
      assert.ok(Math.abs(shown / aspect - 1) < 0.01, `${file}: the film is ${drawn.size}`);
      const box = drawn.box.width / drawn.box.height;
      assert.ok(Math.abs(box / aspect - 1) < 0.02, `${file}: drawn ${drawn.box.width} × ${drawn.box.height}`);
      assert.ok(drawn.box.width <= drawn.areaWidth * 0.8 + 1, `${file}: wider than its limit`);
      assert.ok(drawn.box.height <= drawn.areaHeight * 0.7 + 1, `${file}: taller than its limit`);
      // It fills one limit, so a small picture is not drawn smaller than the area allows.
      assert.ok(
        drawn.box.width >= drawn.areaWidth * 0.8 - 1 || drawn.box.height >= drawn.areaHeight * 0.7 - 1,
        `${file}: ${drawn.box.width} × ${drawn.box.height} in ${drawn.areaWidth} × ${drawn.areaHeight}`,
      );
      assert.deepEqual(drawn.img, drawn.box);
    }
    assert.deepEqual(pageErrors, []);
  },
);
