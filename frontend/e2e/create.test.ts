// The CREATE workspace against a real quorvex-web: the launcher's Design opening the Design tab once,
// Prepare without artwork and its Import, a placed picture's file details, readiness rows and
// checksum copy, the deep checks going stale after a quality change, the resolution plan, the vinyl
// card on two mats, the installed-programs card, an Improve for Print pass at exactly 300 dpi signed
// off to "Continue to Print", the craft library counters, the new-artwork dialog, and the axe-core
// scan of the Prepare tab at 1180 × 760.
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
  severeAccessibilityFindings,
  ownApplications,
  startServer,
  stopServer,
} from "./harness";

type Store = { getState(): Record<string, unknown> & { [k: string]: (...args: unknown[]) => unknown } };
type Win = { __quorvexStore: Store; __quorvexClient: { invoke(c: string, a: unknown): Promise<unknown> } };

/** A 600 × 300 px red disc on a transparent ground at 300 dpi: 50.8 × 25.4 mm. */
const disc = () =>
  rgbaPng(600, 300, (x, y) => (Math.hypot(x - 300, y - 150) < 120 ? [200, 30, 40, 255] : [0, 0, 0, 0]), 300);

const place = (page: Page, widthMm: number) =>
  page.evaluate(
    (w) =>
      (window as unknown as Win).__quorvexStore.getState().placeArtworkExactly!({
        xMm: 20,
        yMm: 20,
        widthMm: w,
        heightMm: w / 2,
        rotationDeg: 0,
        mirrored: false,
      }),
    widthMm,
  );
const setArea = (page: Page, area: string) =>
  page.evaluate((a) => (window as unknown as Win).__quorvexStore.getState().setArea!(a), area);
const tab = (page: Page, name: string) => page.getByRole("tab", { name, exact: true });

test("the CREATE workspace prepares artwork and starts new artwork", { timeout: 300_000 }, async (t) => {
  requirePrerequisites();
  const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-create-"));
  const defer = cleanupInReverse(t);
  defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
  const file = path.join(scratch, "red disc.png");
  await writeFile(file, disc());
  // No program the hand-off looks for is found, whatever this machine has installed.
  const server = await startServer(
    process.env.QUORVEX_WEB_BIN!,
    path.join(scratch, "data"),
    ownApplications(path.join(scratch, "apps")),
  );
  defer(() => stopServer(server));
  const { page, context, pageErrors } = await openPage(server, scratch, defer);
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: server.url });
  await page.setViewportSize({ width: 1180, height: 760 });
  await page.goto(server.pageUrl);
  await page.locator("#boot-splash").waitFor({ state: "detached", timeout: 60_000 });

  await t.test("the launcher's Design opens the Design tab once; CREATE then opens on Prepare", async () => {
    await page.getByRole("button", { name: "Workspaces" }).click();
    const launcher = page.getByRole("dialog", { name: "Choose where you want to work" });
    await launcher.locator('[data-destination="design"]').first().click();
    await launcher.waitFor({ state: "detached" });
    await page.locator("[role=tab][aria-selected=true]", { hasText: "Design" }).waitFor();
    await setArea(page, "PRINT");
    await tab(page, "Design").waitFor({ state: "detached" });
    await setArea(page, "CREATE");
    await page.locator("[role=tab][aria-selected=true]", { hasText: "Prepare artwork" }).waitFor();
  });

  await t.test("without artwork Prepare offers Import, which brings the picture in", async () => {
    await page.getByRole("heading", { name: "Prepare artwork" }).waitFor();
    await page.getByText("Select or import artwork to check it for print.").waitFor();
    page.once("dialog", (dialog) => void dialog.accept(file));
    await page
      .getByRole("tabpanel", { name: "Prepare artwork" })
      .getByRole("button", { name: "Import", exact: true })
      .click();
    await page.getByRole("heading", { name: "File details" }).waitFor();
  });

  const artId = await page.evaluate(async () => {
    const w = window as unknown as Win;
    const platen = (await w.__quorvexClient.invoke("save_platen", {
      platen: {
        id: "",
        name: "Create test platen",
        category: "Test",
        widthMm: 300,
        heightMm: 300,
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
    await s.artworkSettled!();
    return w.__quorvexStore.getState().selectedArtworkId as unknown as string;
  });
  assert.ok(artId, "the imported picture is selected");
  await place(page, 254);

  await t.test("file details, readiness rows and the checksum copy", async () => {
    const details = page.locator("dl.create-facts");
    // The selected record: the import, or the smoother copy the app made of it for the platen.
    const { sha, dpi } = (await page.evaluate(() => {
      const s = (window as unknown as Win).__quorvexStore.getState();
      const selected = s.selectedArtworkId as unknown as string;
      const art = (s.artwork as unknown as { id: string; sha256: string; dpiX: number }[]).find(
        (a) => a.id === selected,
      )!;
      return { sha: art.sha256, dpi: Math.round(art.dpiX) };
    })) as { sha: string; dpi: number };
    for (const text of ["PNG", "3000 × 1500 px", `${dpi} × ${dpi}`])
      await details.getByText(text, { exact: true }).waitFor();
    await details.getByText(`${sha.slice(0, 16)}…`).waitFor();
    await details.getByRole("button", { name: "Copy" }).click();
    await details.getByRole("button", { name: "Copied" }).waitFor();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), sha);
    const card = page.locator(".readiness-card");
    await card.locator('[data-check="dpi"]').getByText("GOOD", { exact: true }).waitFor();
    await card.locator('[data-check="alpha"]').getByText("ALPHA", { exact: true }).waitFor();
    await card.locator('[data-check="bounds"]').getByText("INSIDE", { exact: true }).waitFor();
  });

  await t.test("deep checks run with their heatmaps and go stale after a quality change", async () => {
    const card = page.locator(".readiness-card");
    await card.getByRole("button", { name: "Run deep checks" }).click();
    await card.getByRole("button", { name: "Re-run deep checks" }).waitFor();
    for (const id of ["deep-semi", "deep-blur", "deep-thin", "deep-edge"])
      await card.locator(`[data-check="${id}"]`).waitFor();
    await card.locator('[data-check="deep-edge"]').getByText("CLEAR").waitFor();
    await card.locator("[data-heat=semi]").waitFor();
    const quality = (await page.evaluate(
      () =>
        ((window as unknown as Win).__quorvexStore.getState().jobSettings as unknown as { quality: string })
          .quality,
    )) as string;
    await page.evaluate(
      (q) => (window as unknown as Win).__quorvexStore.getState().updateJobSettings!({ quality: q }),
      quality === "HIGH_QUALITY" ? "PRODUCTION" : "HIGH_QUALITY",
    );
    await card
      .getByText("Artwork size or quality changed since this run — results below are stale.")
      .waitFor();
    await page.evaluate(
      (q) => (window as unknown as Win).__quorvexStore.getState().updateJobSettings!({ quality: q }),
      quality,
    );
    await card.getByText("STALE", { exact: true }).waitFor({ state: "detached" });
  });

  await t.test("Check plans a resample at twice the size", async () => {
    await place(page, 508);
    const card = page.locator("#print-lab-upscale");
    await card.getByRole("button", { name: "Check" }).click();
    await card.getByRole("button", { name: /^Resample to \d+ × \d+ px$/ }).waitFor();
    await place(page, 254);
  });

  await t.test("the vinyl card judges two mats", async () => {
    const card = page.locator("section.vinyl-card");
    await card.getByText("MIRROR THIS").waitFor();
    await card.locator("[data-verdict=FITS]").getByText("Fits this mat.").waitFor();
    await card.getByLabel("Mat", { exact: true }).selectOption("12x12-joy");
    await card
      .locator("[data-verdict=EXCEEDS]")
      .getByText(/^Too wide by 140\.0 mm/)
      .waitFor();
    await card.getByLabel("Material").selectOption("ADHESIVE");
    await card.getByText("DO NOT MIRROR").waitFor();
    await place(page, 254);
  });

  await t.test("the installed-programs card reads the list once", async () => {
    const card = page.locator("section.external-card");
    await card.getByText(/^None of the \d+ programs this app knows how to find are on /).waitFor();
    await card
      .getByText(/^Hands over the staged copy of red disc[^ ]*\.png — the bytes this app holds/)
      .waitFor();
  });

  await t.test("an Improve for Print pass at 300 dpi, signed off, continues to Print", async () => {
    const run = page.getByRole("button", { name: /^(Run print checks|Improve for Print · \d+ selected)$/ });
    await run.click();
    const result = page.locator(".improve-result");
    await result.getByText("Source pixels left unchanged").waitFor({ timeout: 60_000 });
    await result.getByText("Sharpness and thin features measured").waitFor();
    const footer = page.locator(".improve-footer");
    await footer.getByText("4 operator review items remaining").waitFor();
    assert.ok(await footer.getByRole("button", { name: "Continue to Print" }).isDisabled());
    for (const label of [
      "Text and spelling",
      "Objects, faces and anatomy",
      "Brand, logo and colour approval",
      "Usage rights confirmed",
    ])
      await page.locator(".improve-signoff").getByLabel(label).check();
    await footer.getByText("Production review complete").waitFor();
    await footer.getByRole("button", { name: "Continue to Print" }).click();
    await tab(page, "Prepare artwork").waitFor({ state: "detached" });
    await setArea(page, "CREATE");
  });

  await t.test("the Prepare tab has no serious accessibility finding at 1180 × 760", async () => {
    await page.getByRole("heading", { name: "File details" }).waitFor();
    assert.deepEqual(await severeAccessibilityFindings(page), []);
  });

  await t.test("the Vevizu Vezovi tab counts the craft library", async () => {
    await tab(page, "Vevizu Vezovi").click();
    for (const label of ["Projects", "Materials", "Saved machines"])
      await page
        .locator(`[data-counter="${label}"]`)
        .getByText(/^(In this computer's craft library|Could not read the craft library)$/)
        .waitFor();
    await page.getByText("How cutting works").waitFor();
  });

  await t.test("New artwork… makes an artboard of a measured size and goes back to the platen", async () => {
    await tab(page, "Design").click();
    await page.getByRole("button", { name: "New artwork…" }).click();
    const dialog = page.getByRole("dialog", { name: "Create new artwork" });
    await dialog.getByLabel(/^Custom size/).check();
    await dialog.getByLabel("Width").fill("0.05");
    await dialog.getByText("Enter a valid size").waitFor();
    assert.ok(await dialog.getByRole("button", { name: "Create artwork" }).isDisabled());
    await dialog.getByLabel("Width").fill("5");
    await dialog.getByLabel("Height").fill("4");
    await dialog.getByText("5 × 4 in · 127 × 102 mm").waitFor();
    await dialog.getByLabel("Preset name").fill("Mug wrap");
    await dialog.getByRole("button", { name: "Save preset" }).click();
    await dialog.getByRole("button", { name: /^Mug wrap/ }).waitFor();
    await dialog.getByRole("button", { name: /^Left chest/ }).click();
    await dialog.getByRole("button", { name: "Create artwork" }).click();
    await dialog.waitFor({ state: "detached" });
    const name = page.getByText("Left chest · 3.5 × 3.5 in · 89 × 89 mm");
    await name.waitFor();
    assert.match((await name.getAttribute("title")) ?? "", /^This independent artboard can be saved/);
    await page.getByRole("button", { name: "New artwork…" }).click();
    await dialog.getByRole("button", { name: /^Design on the active printer platen/ }).click();
    await name.waitFor({ state: "detached" });
    await page
      .getByRole("toolbar", { name: "Design tools" })
      .getByRole("button", { name: "Use this design" })
      .waitFor();
  });

  assert.deepEqual(pageErrors, []);
});
