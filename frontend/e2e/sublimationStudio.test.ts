// The sublimation studio against a real quorvex-web: the empty state, an import through the typed
// path, the sheet and the three orientation panels, mirror off with its warning and the failing
// mirror row, a job queue card that lists no job while the queue holds a DTG job, and the studio in
// a small window with no serious accessibility finding.
import { mkdtemp, rm, writeFile } from "node:fs/promises";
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
import { ipc, openWorkspace, underbase } from "./jobFixtures";

async function studio(t: test.TestContext, viewport = { width: 1400, height: 900 }) {
  requirePrerequisites();
  const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-subl-"));
  const defer = cleanupInReverse(t);
  defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
  await writeFile(path.join(scratch, "mug wrap.png"), gradientPng(600, 300, 300));
  const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"));
  defer(() => stopServer(server));
  // A DTG job already in the queue: the sublimation studio must never list it.
  const art = await ipc<{ id: string }>(server, "import_artwork", {
    path: path.join(scratch, "mug wrap.png"),
  });
  await ipc(server, "create_job", {
    payload: {
      name: "Team tees",
      artworkId: art.id,
      platenId: "platen-a4",
      printerProfileId: "zuzur-a3-l1800",
      placement: { xMm: 10, yMm: 10, widthMm: 100, heightMm: 50, rotationDeg: 0, mirrored: false },
      settings: { mode: "DTG", quality: "DRAFT", underbase, inkDensity: 100 },
      quantity: 1,
    },
  });
  const { page, pageErrors } = await openWorkspace(server, scratch, "sublimation", defer);
  await page.setViewportSize(viewport);
  const main = page.getByRole("main", { name: "Sublimation Studio" });
  await main.waitFor();
  return { scratch, page, pageErrors, main };
}

async function importFile(page: Page, file: string) {
  page.once("dialog", (dialog) => void dialog.accept(file));
  await page
    .getByRole("toolbar", { name: "Sublimation tools" })
    .getByRole("button", { name: "Import" })
    .click();
}

const jobsInStore = (page: Page) =>
  page.evaluate(() =>
    (
      window as unknown as { __quorvexStore: { getState(): { jobs: { settings: { mode: string } }[] } } }
    ).__quorvexStore
      .getState()
      .jobs.map((j) => j.settings.mode),
  );

test(
  "the sublimation studio previews the transfer and never claims a job or a printer",
  { timeout: 180_000 },
  async (t) => {
    const { scratch, page, pageErrors, main } = await studio(t);
    const canvas = main.getByRole("region", { name: "Sublimation canvas" });
    // The library already holds the DTG job's artwork, but nothing is selected yet.
    await canvas.getByRole("heading", { name: "Sublimation Studio" }).waitFor();
    await canvas.getByText("See the design, transfer orientation, and pressed result together.").waitFor();
    await canvas.getByRole("button", { name: "Choose Product" }).waitFor();

    await writeFile(path.join(scratch, "coaster.png"), gradientPng(400, 400, 300));
    await importFile(page, path.join(scratch, "coaster.png"));
    const card = main
      .getByRole("region", { name: "Artwork Library" })
      .getByRole("button", { name: /coaster\.png/ });
    await card.waitFor();
    await card.getByText("34 × 34 mm", { exact: true }).waitFor();
    await card.getByText("PNG · 300 DPI", { exact: true }).waitFor();
    await card.click();
    await canvas.getByText("33.9 × 33.9 mm").waitFor();
    await canvas.getByText(/A3 sheet · temporary selection/).waitFor();
    assert.equal(
      await canvas.locator(".subl-sheet__item").count(),
      2,
      "the sheet shows the library's artworks",
    );

    await main.getByRole("button", { name: "Show details" }).click();
    await main.getByRole("heading", { name: "Job Queue (0)" }).waitFor();
    // On a laptop's screen, with the dashboard open under it, the artworks stay on the paper and
    // the paper off its caption, the dashboard and the status line.
    // A full sheet: six artworks of the library, a tall and a wide photo among them.
    for (const [name, w, h] of [
      ["tall.png", 1200, 3000],
      ["wide.png", 3000, 1200],
      ["square.png", 2000, 2000],
      ["badge.png", 800, 800],
    ] as const) {
      await writeFile(path.join(scratch, name), gradientPng(w, h, 300));
      await importFile(page, path.join(scratch, name));
      await main
        .getByRole("region", { name: "Artwork Library" })
        .getByRole("button", { name: new RegExp(name) })
        .waitFor();
    }
    // Each import selects what it brought in; the coaster is chosen again.
    if ((await card.getAttribute("aria-pressed")) !== "true") await card.click();
    await card.and(page.locator("[aria-pressed='true']")).waitFor();
    await canvas.locator(".subl-sheet__item").nth(5).waitFor();
    await page.setViewportSize(desktopWindow);
    const sheet = canvas.getByRole("group", { name: "A3 sheet" });
    await sheet
      .locator("img")
      .first()
      .evaluate((img: HTMLImageElement) => img.decode());
    assert.deepEqual(
      await spills(sheet, ".subl-sheet__item, img", [
        canvas.getByText(/A3 sheet · temporary selection/),
        main.locator(".studio-status"),
        main.getByRole("heading", { name: "Job Queue (0)" }),
      ]),
      [],
    );
    await page.setViewportSize({ width: 1400, height: 900 });
    assert.ok((await jobsInStore(page)).includes("DTG"), "the store's queue holds the DTG job");
    const preview = main.getByRole("region", { name: "Transfer / Press Preview" });
    await preview.getByText("No product chosen").waitFor();
    await main.getByRole("combobox", { name: "Product" }).selectOption("11 oz Ceramic Mug");
    await preview.getByRole("img", { name: "coaster.png: pressed result" }).waitFor();
    assert.equal(
      await preview.getByRole("img", { name: "coaster.png: transfer paper" }).getAttribute("class"),
      "is-mirrored",
    );

    const preflight = main.getByRole("region", { name: "Preflight & Analysis" });
    await preflight.getByText("⚠ Review required").waitFor();
    const mirrorRow = preflight.locator("li", { hasText: "Transfer mirror enabled" });
    assert.equal(await mirrorRow.getAttribute("data-state"), "PASS");

    await main
      .getByRole("toolbar", { name: "Sublimation tools" })
      .getByRole("button", { name: "Mirror" })
      .click();
    await main.getByText("Mirror is off. The pressed result may read backwards.").waitFor();
    await mirrorRow.getByText("Most transfer workflows require mirroring").waitFor();
    assert.equal(await mirrorRow.getAttribute("data-state"), "FAIL");
    // Both panels still render: the transfer unmirrored, the pressed result reading backwards.
    assert.equal(
      await preview.getByRole("img", { name: "coaster.png: transfer paper" }).getAttribute("class"),
      null,
    );
    await preview.getByRole("img", { name: "coaster.png: pressed result, reading backwards" }).waitFor();
    await preflight.getByText("⚠ Review required").waitFor();
    assert.deepEqual(pageErrors, []);
  },
);

test(
  "the sublimation studio fits a small window with no serious accessibility finding",
  { timeout: 120_000 },
  async (t) => {
    const viewport = { width: 1180, height: 760 };
    const { page, main } = await studio(t, viewport);
    for (const control of [
      main.getByRole("toolbar", { name: "Sublimation tools" }).getByRole("button", { name: "Mirror" }),
      main.getByRole("button", { name: "Import Artwork" }),
      main.getByRole("combobox", { name: "Product" }),
      main.getByRole("button", { name: "Show details" }),
      main.getByRole("button", { name: "Open print settings" }),
    ])
      assert.equal(await reachable(control, viewport), true, `${await control.textContent()} is in reach`);
    assert.deepEqual(await severeAccessibilityFindings(page), []);
  },
);
