// The gang sheet builder against a real quorvex-web: the film form from the DTF page (sizes from
// the printer's bed, the shelf layout in the request, waste, the stored film price, one build for a
// double press, the job RIPped), a design that fits nowhere offered to the tile splitter, a second
// sheet refused by the back end and the build taken up again without queueing the first twice, the
// dialog's keyboard and accessibility, and the on-platen form from the DTG studio.
// Every step waits for a state of the page or the back end; none waits for time.
import { execFileSync } from "node:child_process";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Page, Request } from "playwright-core";
import {
  artifacts,
  cleanupInReverse,
  gradientPng,
  requirePrerequisites,
  severeAccessibilityFindings,
  startServer,
  stopServer,
} from "./harness";
import { ipc, openWorkspace } from "./jobFixtures";

type Job = { id: string; name: string; status: string; platenId: string; settings: { mode: string } };
type SheetRequest = {
  name: string;
  sheetWidthMm: number;
  sheetHeightMm: number;
  items: { artworkId: string; xMm: number; yMm: number; widthMm: number; heightMm: number }[];
  target: { platenId: string; settings: { mode: string } } | null;
};

const owl = path.join(import.meta.dirname, "../../tests/fixtures/pictures/owl.jpg");

/** Runs SQL on the server's database file (as a second program would). */
function sql(dataHome: string, statement: string) {
  const db = path.join(dataHome, "com.quorvex.redozuvizera", "quorvex.db");
  execFileSync("python3", [
    "-c",
    "import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); c.executescript(sys.argv[2]); c.commit()",
    db,
    statement,
  ]);
}

/** The "req" of every build_gang_sheet the page sends, in order. */
function watchBuilds(page: Page): SheetRequest[] {
  const sent: SheetRequest[] = [];
  page.on("request", (r: Request) => {
    if (r.url().endsWith("/ipc/build_gang_sheet")) sent.push((r.postDataJSON() as { req: SheetRequest }).req);
  });
  return sent;
}

test("the gang sheet builder lays out, costs and queues sheets", { timeout: 600_000 }, async (t) => {
  requirePrerequisites();
  const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-gang-sheet-"));
  const defer = cleanupInReverse(t);
  defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
  const dataHome = path.join(scratch, "data");
  const server = await startServer(process.env.QUORVEX_WEB_BIN!, dataHome);
  defer(() => stopServer(server));
  // 1200 × 600 px at 304.8 dpi: 100 × 50 mm.
  const logoFile = path.join(scratch, "logo.png");
  await writeFile(logoFile, gradientPng(1200, 600, 304.8));
  const logo = await ipc<{ id: string }>(server, "import_artwork", { path: logoFile });
  await ipc(server, "import_artwork", { path: owl });

  const { page, pageErrors } = await openWorkspace(server, scratch, "dtf", defer);
  const builds = watchBuilds(page);
  await page.evaluate(`window.__quorvexStore.getState().setActiveProfile("zuzur-a3-l1800")`);
  const builder = page.getByRole("dialog", { name: "Gang Sheet Builder" });
  const list = builder.getByRole("list", { name: "Artwork copies" });
  const copiesOf = (name: string) => list.getByRole("spinbutton", { name: `Copies of ${name}` });
  const buildButton = builder.getByRole("button", { name: /^Build and queue DTF/ });
  const openBuilder = async () => {
    await page.getByRole("button", { name: "Build Gang Sheet" }).click();
    await builder.waitFor();
  };

  await t.test("the film form starts from the bed and lays two copies side by side", async () => {
    await openBuilder();
    assert.equal(await builder.getByLabel("Width (mm)", { exact: true }).inputValue(), "267");
    assert.equal(await builder.getByLabel("Height (mm)", { exact: true }).inputValue(), "420");
    await builder
      .getByText(
        "Vendor-claimed printable width on the ZUZUR A3 bed platens is 257 mm (unverified) — set the sheet to match the film you actually load.",
      )
      .waitFor();
    await list.getByRole("listitem", { name: "logo.png" }).getByText("Native 100.0 × 50.0 mm").waitFor();
    // The copies field carries a visible label of its own.
    const copiesLabel = list
      .getByRole("listitem", { name: "logo.png" })
      .locator("label", { hasText: /^Copies$/ });
    assert.equal(await copiesLabel.isVisible(), true);
    assert.equal(
      await copiesLabel.evaluate((l: HTMLLabelElement) => l.control?.getAttribute("aria-label")),
      "Copies of logo.png",
    );

    const stored = page.waitForResponse(
      (r) => r.url().endsWith("/ipc/set_setting") && (r.request().postData() ?? "").includes("2.5"),
    );
    await builder.getByLabel("Film price").fill("2.50");
    await stored;
    assert.equal(
      await ipc<string>(server, "get_setting", { key: "gangsheet.filmPrice" }),
      '{"perMetre":null,"perSheet":2.5}',
    );

    await copiesOf("logo.png").fill("2");
    const footer = builder.locator("footer");
    await footer.getByText("91 %").waitFor();
    assert.equal(await footer.locator("dt:text-is('Placed') + dd").textContent(), "2");
    assert.equal(await footer.locator("dt:text-is('Sheets') + dd").textContent(), "1");
    assert.equal(await footer.locator("dt:text-is('Est. film cost') + dd").textContent(), "2.50");
    assert.deepEqual(await severeAccessibilityFindings(page), []);
    await page.screenshot({ path: path.join(artifacts, "gang-sheet-film.png") });
  });

  await t.test("a double press sends one build, which is queued and RIPped", async () => {
    const ripped = page.waitForResponse((r) => r.url().endsWith("/ipc/rip_job") && r.ok(), {
      timeout: 240_000,
    });
    // Two presses inside one task of the page, before it can render the busy state.
    await buildButton.evaluate((b: HTMLButtonElement) => {
      b.click();
      b.click();
    });
    await page.getByText(/^"Gang sheet" queued \(9% of the area used\) — RIPping…$/).waitFor();
    await builder.waitFor({ state: "detached" });
    assert.equal(builds.length, 1);
    const req = builds[0]!;
    assert.equal(req.sheetWidthMm, 267);
    assert.equal(req.sheetHeightMm, 420);
    assert.equal(req.target, null);
    assert.deepEqual(
      // The print size starts at the native 1200 px ÷ 304.8 dpi × 25.4 mm, a hair under 100 mm in floating point.
      req.items.map((i) => [
        i.artworkId,
        ...[i.xMm, i.yMm, i.widthMm, i.heightMm].map((v) => Number(v.toFixed(6))),
      ]),
      [
        [logo.id, 0, 0, 100, 50],
        [logo.id, 103, 0, 100, 50],
      ],
    );
    await ripped;
    const [job] = await ipc<Job[]>(server, "list_jobs", {});
    assert.equal(job!.platenId, "film-267x420");
    assert.equal(job!.settings.mode, "DTF");
    await ipc(server, "get_rip_info", { id: job!.id });
  });

  await t.test(
    "the price is loaded again; a design that fits nowhere goes to the tile splitter",
    async () => {
      await openBuilder();
      await page.waitForFunction(
        (input) => input instanceof HTMLInputElement && input.value === "2.5",
        await builder.getByLabel("Film price").elementHandle(),
      );
      const owlRow = list.getByRole("listitem", { name: "owl.jpg" });
      // Cleared and typed key by key, as a user retypes a width.
      const owlWidth = owlRow.getByLabel("Print width (mm)");
      await owlWidth.fill("");
      await owlWidth.pressSequentially("500");
      await copiesOf("owl.jpg").fill("1");
      await builder.getByText("Did not fit: owl.jpg ×1").waitFor();
      await builder.getByRole("button", { name: "Split owl.jpg into tiles..." }).click();
      await builder.waitFor({ state: "detached" });
      const tiles = page.getByRole("dialog", { name: "Split into tiles" });
      await tiles.getByText("Design 500.0 × 330.8 mm.", { exact: true }).waitFor();
      await tiles.getByRole("button", { name: "Cancel" }).click();
      await tiles.waitFor({ state: "detached" });
    },
  );

  await t.test("a refused second sheet leaves the builder open; building again skips the first", async () => {
    sql(
      dataHome,
      "CREATE TRIGGER refuse_second BEFORE INSERT ON jobs WHEN NEW.name LIKE 'Run (2 of %' BEGIN SELECT RAISE(ABORT, 'second sheet refused'); END;",
    );
    await openBuilder();
    await builder.getByLabel("Sheet name").fill("Run");
    await copiesOf("logo.png").fill("20");
    await builder.locator("footer dt:text-is('Sheets') + dd").getByText("2").waitFor();
    const before = builds.length;
    await buildButton.click();
    await page
      .getByText(
        /^Gang sheet build failed: .*second sheet refused.* 1 of 2 sheets are already queued; building again sends only the others\.$/,
      )
      .waitFor();
    await builder.waitFor();
    assert.deepEqual(
      builds.slice(before).map((r) => r.name),
      ["Run (1 of 2)", "Run (2 of 2)"],
    );
    sql(dataHome, "DROP TRIGGER refuse_second;");
    await buildButton.click();
    await builder.waitFor({ state: "detached" });
    assert.deepEqual(
      builds.slice(before).map((r) => r.name),
      ["Run (1 of 2)", "Run (2 of 2)", "Run (2 of 2)"],
    );
    const names = (await ipc<Job[]>(server, "list_jobs", {}))
      .map((j) => j.name)
      .filter((n) => n.startsWith("Run"));
    assert.deepEqual(names.sort(), ["Run (1 of 2)", "Run (2 of 2)"]);
  });

  await t.test("Cancel while a series is built stops it after the sheet in flight", async () => {
    await openBuilder();
    await builder.getByLabel("Sheet name").fill("Stop");
    await copiesOf("logo.png").fill("20");
    await builder.locator("footer dt:text-is('Sheets') + dd").getByText("2").waitFor();
    // The first sheet's reply is held until the builder has been cancelled.
    let release!: () => void;
    const released = new Promise<void>((resolve) => (release = resolve));
    await page.route("**/ipc/build_gang_sheet", async (route) => {
      const response = await route.fetch();
      await released;
      await route.fulfill({ response });
    });
    const before = builds.length;
    const first = page.waitForRequest((r) => r.url().endsWith("/ipc/build_gang_sheet"));
    await buildButton.click();
    await first;
    await builder.getByRole("button", { name: "Cancel", exact: true }).click();
    await builder.waitFor({ state: "detached" });
    release();
    await page.getByText(/^"Stop \(1 of 2\)" queued \(/).waitFor();
    // A next sheet would have been sent in the same turn of the page that showed the notice.
    assert.equal(await page.evaluate("window.__quorvexStore.getState().buildingGangSheet"), false);
    await page.unroute("**/ipc/build_gang_sheet");
    assert.deepEqual(
      builds.slice(before).map((r) => r.name),
      ["Stop (1 of 2)"],
    );
    const names = (await ipc<Job[]>(server, "list_jobs", {}))
      .map((j) => j.name)
      .filter((n) => n.startsWith("Stop"));
    assert.deepEqual(names, ["Stop (1 of 2)"]);
  });

  await t.test("Escape, the backdrop and Tab keep to the dialog", async () => {
    await openBuilder();
    await page.keyboard.press("Escape");
    await builder.waitFor({ state: "detached" });
    await openBuilder();
    await page.mouse.click(3, 3);
    await builder.waitFor({ state: "detached" });
    await openBuilder();
    for (let i = 0; i < 40; i++) {
      await page.keyboard.press(i % 2 ? "Shift+Tab" : "Tab");
      assert.ok(await builder.evaluate((d) => d.contains(document.activeElement)), "focus left the dialog");
    }
    await builder.getByRole("button", { name: "Close gang sheet builder" }).click();
    await builder.waitFor({ state: "detached" });
  });

  await t.test("the on-platen form from the DTG studio queues one DTG job on that platen", async () => {
    await page.getByRole("button", { name: "Workspaces" }).click();
    const launcher = page.getByRole("dialog", { name: "Choose where you want to work" });
    await launcher.locator('[data-destination="dtg"]').first().click();
    await launcher.waitFor({ state: "detached" });
    const inspector = page.getByRole("complementary", { name: "Inspector" });
    await inspector.getByRole("combobox", { name: "Platen" }).selectOption("platen-a4");
    await inspector.getByRole("combobox", { name: "Printer profile" }).selectOption("zuzur-a3-l1800");
    await inspector.getByRole("button", { name: "Combine several designs on this platen" }).click();
    const combine = page.getByRole("dialog", { name: "Combine designs" });
    const platen = (
      await ipc<
        {
          id: string;
          name: string;
          widthMm: number;
          heightMm: number;
          marginLeftMm: number;
          marginRightMm: number;
          marginTopMm: number;
          marginBottomMm: number;
        }[]
      >(server, "list_platens", {})
    ).find((p) => p.id === "platen-a4")!;
    const w = Math.round(platen.widthMm - platen.marginLeftMm - platen.marginRightMm);
    const h = Math.round(platen.heightMm - platen.marginTopMm - platen.marginBottomMm);
    await combine.getByText(`${platen.name}: printable area ${w} × ${h} mm.`).waitFor();
    await combine.getByRole("spinbutton", { name: "Copies of logo.png" }).fill("1");
    await combine.locator("footer dt:text-is('Placed') + dd").getByText("1").waitFor();
    const before = builds.length;
    const ripped = page.waitForResponse((r) => r.url().endsWith("/ipc/rip_job") && r.ok(), {
      timeout: 240_000,
    });
    await combine.getByRole("button", { name: "Build and queue DTG job" }).click();
    await combine.waitFor({ state: "detached" });
    const req = builds[before]!;
    assert.equal(req.target?.platenId, "platen-a4");
    assert.equal(req.target?.settings.mode, "DTG");
    assert.equal(req.sheetWidthMm, platen.widthMm - platen.marginLeftMm - platen.marginRightMm);
    await ripped;
    const job = (await ipc<Job[]>(server, "list_jobs", {})).find((j) => j.name === "Combined designs")!;
    assert.equal(job.platenId, "platen-a4");
    assert.equal(job.settings.mode, "DTG");
  });

  assert.deepEqual(pageErrors, []);
});
