// Splitting a design into tiles against a real quorvex-web: a table of edge cases (bed, roll and
// pixel limits, counts, overlap) planned by the front end's own arithmetic and sent to the real
// build_tile_set, which must accept exactly the plans without problems and cut the same tiles;
// then the dialog from the gang sheet builder's chip (its texts, its problems, a refusal by the
// back end, one set for a double press, every tile RIPped in turn) and from the DTG studio's size
// section (the printable area, the mirrored target, tiles queued on the platen).
// Every step waits for a state of the page or the back end; none waits for time.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Page, Request } from "playwright-core";
import {
  artifacts,
  cleanupInReverse,
  requirePrerequisites,
  severeAccessibilityFindings,
  startServer,
  stopServer,
} from "./harness";
import type { Server } from "./harness";
import { ipc, openWorkspace, underbase } from "./jobFixtures";
import { freshMedia } from "../src/model/media";
import type { PlatenData } from "../src/api/records.gen";
import type { PrintMedia } from "../src/model/records";
import type { SplitChoice, TilePlan } from "../src/model/tilePlan";
import { availableArea, dialogProblems, firstTileMm, planTiles } from "../src/model/tilePlan";

type Job = { id: string; name: string; status: string; platenId: string; settings: { mode: string } };
type TileResult = { artwork: { widthPx: number; heightPx: number }; job: Job };
type TileRequestSent = {
  name: string;
  artworkId: string;
  designWidthMm: number;
  designHeightMm: number;
  rotationDeg: number;
  dpi: number;
  cols: number;
  rows: number;
  overlapMm: number;
  registrationMarks: boolean;
  labels: boolean;
  printerProfileId: string;
  quality: string;
  target: { platenId: string; settings: { mode: string } } | null;
  media: PrintMedia | null;
};

const backgroundPolls = new Set([
  "get_printer_status",
  "spooler_status",
  "machine_snapshot",
  "printer3d_control_snapshot",
]);
const owl = path.join(import.meta.dirname, "../../tests/fixtures/pictures/owl.jpg");
const tooMany = (cols: number, rows: number) =>
  `${cols} × ${rows} = ${cols * rows} tiles is too many (at most 26 rows, 99 columns and 50 tiles).`;
const rollNotOffered =
  "Roll film is not offered for this printer: its profile records no media width, so a roll cannot be checked against it. Record the printer's media width (length 0) in its profile.";
const edgeOnlyOverlap =
  "With this overlap an edge tile would hold nothing but overlap. Use fewer tiles or a smaller overlap.";

async function saveProfile(server: Server, name: string, bed: [number, number], modes: string[]) {
  const saved = await ipc<{ id: string }>(server, "save_printer_profile", {
    profile: {
      id: "",
      name,
      printerType: "DTF printer",
      baseEngine: "Epson L1800",
      connection: "USB",
      bedWidthMm: bed[0],
      bedHeightMm: bed[1],
      inkSystem: "DTF_PIGMENT",
      channels: ["CYAN", "MAGENTA", "YELLOW", "BLACK", "WHITE"].map((role, slot) => ({
        slot,
        role,
        mappingState: "UNVERIFIED",
      })),
      supportedModes: modes,
      notes: "",
      builtin: false,
    },
  });
  return saved.id;
}

type Case = {
  name: string;
  design: [number, number];
  split: SplitChoice;
  overlapMm?: number;
  marks?: boolean;
  /** The profile's bed, or one made from the first tile's size (with its margin) in millimetres. */
  bed: [number, number] | ((tile: { widthMm: number; heightMm: number }) => [number, number]);
  modes?: string[];
  rollWidthMm?: number;
  /** Tiles for a UV bed of this size (no margins) instead of film. */
  platenMm?: [number, number];
  /** What the dialog lists: exactly these texts, or a first text that matches. */
  front: string[] | RegExp;
  /** The back end builds the planned tiles, or refuses with a text that matches. */
  back: "builds" | RegExp;
};

const grid = (cols: number, rows: number): SplitChoice => ({ kind: "grid", cols, rows });
const largest = (w: number, h: number): SplitChoice => ({ kind: "size", maxTileWMm: w, maxTileHMm: h });
const table: Case[] = [
  {
    name: "a tile exactly as large as the bed",
    design: [100, 30],
    split: grid(2, 1),
    bed: (t) => [t.widthMm, t.heightMm],
    front: [],
    back: "builds",
  },
  {
    name: "a tile 0.01 mm wider than the bed",
    design: [100, 30],
    split: grid(2, 1),
    bed: (t) => [t.widthMm - 0.01, t.heightMm],
    front: /^Each tile is 67\.1 × 42\.0 mm with its marks margin, larger than the 67 × 42 mm available\./,
    back: /exceeds the printer bed/,
  },
  {
    name: "the largest tiles a small bed holds",
    design: [100, 30],
    split: largest(60, 40),
    bed: [60, 40],
    front: [],
    back: "builds",
  },
  {
    name: "a film sheet from a bed larger than 1000 mm",
    design: [1010, 50],
    split: grid(1, 1),
    marks: false,
    bed: [1200, 1100],
    front: ["Each tile is 1010.0 × 50.0 mm, larger than the 1000 × 1000 mm available. Use more tiles."],
    back: /Sheet width must be between 1 and 1000 mm/,
  },
  {
    name: "a tile on a bed wider than one sheet",
    design: [1010, 100],
    split: grid(1, 1),
    marks: false,
    bed: [1300, 400],
    modes: ["UV_FLATBED"],
    platenMm: [1300, 400],
    front: ["Each tile is 1010.0 × 100.0 mm, larger than the 1000 × 400 mm available. Use more tiles."],
    back: /Sheet width must be between 1 and 1000 mm/,
  },
  {
    name: "the largest tiles a bed wider than one sheet takes",
    design: [1010, 100],
    split: largest(1300, 400),
    bed: [1300, 400],
    modes: ["UV_FLATBED"],
    platenMm: [1300, 400],
    front: [],
    back: "builds",
  },
  {
    name: "a roll as wide as the printer takes",
    design: [150, 40],
    split: largest(80, 1016),
    bed: [80, 0],
    rollWidthMm: 80,
    front: [],
    back: "builds",
  },
  {
    name: "a roll wider than the printer takes",
    design: [100, 40],
    split: grid(1, 1),
    marks: false,
    bed: [80, 0],
    rollWidthMm: 120,
    front: [
      "Each tile is 100.0 × 40.0 mm, larger than the 80 × 1016 mm available. Use more tiles.",
      "The roll is 120.0 mm wide but the printer takes media up to 80.0 mm wide.",
    ],
    back: /The roll is 100 mm wide but .* takes media up to 80\.0 mm wide/,
  },
  {
    name: "a roll on a printer with a fixed media size",
    design: [100, 40],
    split: largest(200, 1016),
    bed: [267, 420],
    rollWidthMm: 200,
    front: [
      "This printer's profile records a fixed media size (267.0 × 420.0 mm), so it is treated as sheet-fed — use sheet film, or, if this printer has a roll feed, record its width only (length 0).",
    ],
    back: /records a fixed media size/,
  },
  {
    // 14398 × 10795 px, more than one raster holds: each tile is rendered on its own.
    name: "a 1219 × 914 mm banner",
    design: [1219, 914],
    split: largest(1000, 1000),
    bed: [1000, 1000],
    front: [],
    back: "builds",
  },
  {
    name: "a tile of more pixels a side than one raster",
    design: [1016.1, 100],
    split: grid(1, 1),
    marks: false,
    bed: [1000, 1000],
    front: [
      "Each tile is 1016.1 × 100.0 mm, larger than the 1000 × 1000 mm available. Use more tiles.",
      "Each tile is 12001 × 1181 px at 300 dpi, more than the 12000 px a side one tile is rendered in. Use more tiles.",
    ],
    back: /12001 × 1181 px.* more than 12000 px per side/,
  },
  {
    name: "a roll on a printer whose profile records no media width",
    design: [100, 40],
    split: largest(200, 1016),
    bed: [0, 0],
    rollWidthMm: 200,
    front: [
      "The film or printable area size is unknown (0 mm). Measure the bed and edit the printer profile first.",
      rollNotOffered,
    ],
    back: /has no known media width/,
  },
  {
    // Nothing this large is built here: a profile without DTF stops the set after every size check.
    name: "a design of 12000 × 12000 px",
    design: [1016, 1016],
    split: grid(5, 5),
    bed: [267, 420],
    modes: ["DTG"],
    front: [],
    back: /Tile A1: .*does not list DTF/,
  },
  {
    name: "27 rows",
    design: [100, 300],
    split: grid(1, 27),
    overlapMm: 0,
    bed: [267, 420],
    front: [tooMany(1, 27)],
    back: /1 × 27 tiles is too many/,
  },
  {
    name: "5 × 11 tiles",
    design: [100, 200],
    split: grid(5, 11),
    overlapMm: 2,
    marks: false,
    bed: [267, 420],
    front: [tooMany(5, 11)],
    back: /5 × 11 tiles is too many/,
  },
  {
    name: "5 × 10 tiles",
    design: [100, 200],
    split: grid(5, 10),
    overlapMm: 2,
    marks: false,
    bed: [267, 420],
    front: [],
    back: "builds",
  },
  {
    name: "an overlap as wide as the design",
    design: [100, 30],
    split: grid(2, 1),
    overlapMm: 100,
    bed: [267, 420],
    front: [edgeOnlyOverlap],
    back: /overlap is as large as a tile/,
  },
  {
    // 10 px in 4 tiles sharing 9 px: the last tile holds 7 px, all of them overlap.
    name: "an edge tile of nothing but overlap",
    design: [0.85, 0.85],
    split: grid(4, 1),
    overlapMm: 0.77,
    marks: false,
    bed: [267, 420],
    front: [edgeOnlyOverlap],
    back: /nothing but overlap/,
  },
];

/** The "req" of every build_tile_set the page sends, in order. */
function watchTileSets(page: Page): TileRequestSent[] {
  const sent: TileRequestSent[] = [];
  page.on("request", (r: Request) => {
    if (r.url().endsWith("/ipc/build_tile_set"))
      sent.push((r.postDataJSON() as { req: TileRequestSent }).req);
  });
  return sent;
}

/** Every RIP request and answer of the page, in the order they happen, as "job id ›" and "job id ‹". */
function watchRips(page: Page): string[] {
  const seen: string[] = [];
  page.on("request", (r: Request) => {
    if (r.url().endsWith("/ipc/rip_job")) seen.push(`${(r.postDataJSON() as { id: string }).id} ›`);
  });
  page.on("requestfinished", (r: Request) => {
    if (r.url().endsWith("/ipc/rip_job")) seen.push(`${(r.postDataJSON() as { id: string }).id} ‹`);
  });
  return seen;
}

/** Waits until the page has seen `count` RIP answers. */
async function ripsAnswered(page: Page, seen: string[], count: number) {
  while (seen.filter((s) => s.endsWith("‹")).length < count)
    await page.waitForEvent("requestfinished", {
      predicate: (r) => r.url().endsWith("/ipc/rip_job"),
      timeout: 300_000,
    });
}

test("designs too large for the film or platen are split into tiles", { timeout: 900_000 }, async (t) => {
  requirePrerequisites();
  const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-tiles-"));
  const defer = cleanupInReverse(t);
  defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
  const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"));
  defer(() => stopServer(server));
  const owlArt = await ipc<{ id: string }>(server, "import_artwork", { path: owl });

  await t.test("the dialog's plan and the back end agree on every edge case", async () => {
    for (const [i, c] of table.entries()) {
      const marks = c.marks ?? true;
      const overlapMm = c.overlapMm ?? 10;
      const media =
        c.rollWidthMm === undefined ? null : { ...freshMedia("ROLL_FILM"), rollWidthMm: c.rollWidthMm };
      const planOn = (area: { widthMm: number; heightMm: number }): TilePlan =>
        planTiles({
          designWidthMm: c.design[0],
          designHeightMm: c.design[1],
          area,
          split: c.split,
          overlapMm,
          marks,
          labels: marks,
        });
      const bed =
        typeof c.bed === "function" ? c.bed(firstTileMm(planOn({ widthMm: 1000, heightMm: 1000 }))!) : c.bed;
      const profile = { bedWidthMm: bed[0], bedHeightMm: bed[1] };
      const onPlaten = c.platenMm !== undefined;
      const platen = c.platenMm
        ? await ipc<PlatenData>(server, "save_platen", {
            platen: {
              id: "",
              name: `Bed ${i + 1}`,
              category: "UV",
              widthMm: c.platenMm[0],
              heightMm: c.platenMm[1],
              marginLeftMm: 0,
              marginTopMm: 0,
              marginRightMm: 0,
              marginBottomMm: 0,
              originXMm: 0,
              originYMm: 0,
              notes: "",
              builtin: false,
            },
          })
        : null;
      const plan = planOn(availableArea({ onPlaten, platen, media, profile }));
      const problems = dialogProblems({
        target: { rotationDeg: 0, mirrored: false, onPlaten },
        plan,
        media,
        profile,
        hasPlaten: onPlaten,
        artworkPresent: true,
        overlapMm,
      });
      if (c.front instanceof RegExp) assert.match(problems[0] ?? "", c.front, c.name);
      else assert.deepEqual(problems, c.front, c.name);

      const name = `Case ${i + 1}`;
      const profileId = await saveProfile(server, name, bed, c.modes ?? ["DTF"]);
      // A plan stopped before its counts is sent as one tile, for the back end's own refusal.
      const cols = c.split.kind === "grid" ? c.split.cols : Math.max(plan.cols, 1);
      const rows = c.split.kind === "grid" ? c.split.rows : Math.max(plan.rows, 1);
      const req = {
        name,
        artworkId: owlArt.id,
        designWidthMm: c.design[0],
        designHeightMm: c.design[1],
        rotationDeg: 0,
        dpi: 300,
        cols,
        rows,
        overlapMm,
        registrationMarks: marks,
        labels: marks,
        printerProfileId: profileId,
        quality: "PRODUCTION",
        target: platen
          ? {
              platenId: platen.id,
              settings: { mode: "UV_FLATBED", quality: "PRODUCTION", underbase, inkDensity: 100 },
            }
          : null,
        media,
      };
      const outcome = await ipc<TileResult[]>(server, "build_tile_set", { req }).then(
        (tiles) => ({ tiles }),
        (error: Error) => ({ error: error.message }),
      );
      if (c.back === "builds") {
        assert.ok("tiles" in outcome, `${c.name}: ${"error" in outcome ? outcome.error : ""}`);
        const m2 = 2 * plan.marginPx;
        assert.deepEqual(
          outcome.tiles.map((r) => [r.job.name, r.artwork.widthPx, r.artwork.heightPx]),
          plan.tiles.map((tile, k) => [
            `${name} - tile ${tile.label} (${k + 1} of ${plan.tiles.length})`,
            tile.wPx + m2,
            tile.hPx + m2,
          ]),
          c.name,
        );
      } else {
        assert.ok("error" in outcome, `${c.name}: the back end built it`);
        assert.match(outcome.error, c.back, c.name);
      }
    }
  });

  // Made before the page opens, so that the page's profile list holds them.
  const noDtf = await saveProfile(server, "Shirts only", [267, 420], ["DTG"]);
  const noWidth = await saveProfile(server, "Width never recorded", [0, 0], ["DTF"]);
  const { page, pageErrors } = await openWorkspace(server, scratch, "dtf", defer);
  await page.setViewportSize({ width: 1400, height: 1000 });
  const sets = watchTileSets(page);
  const rips = watchRips(page);
  const setProfile = (id: string) =>
    page.evaluate(`window.__quorvexStore.getState().setActiveProfile(${JSON.stringify(id)})`);
  await setProfile("zuzur-a3-l1800");
  const dialog = page.getByRole("dialog", { name: "Split into tiles" });
  const problems = dialog.getByRole("alert");
  const queueButton = dialog.getByRole("button", { name: /^Queue/ });
  const footer = dialog.locator("footer");

  await t.test("the builder's chip opens the plan for the design that did not fit", async () => {
    await page.getByRole("button", { name: "Build Gang Sheet" }).click();
    const builder = page.getByRole("dialog", { name: "Gang Sheet Builder" });
    const owlRow = builder
      .getByRole("list", { name: "Artwork copies" })
      .getByRole("listitem", { name: "owl.jpg" });
    await owlRow.getByLabel("Print width (mm)").fill("500");
    await owlRow.getByRole("spinbutton", { name: "Copies of owl.jpg" }).fill("1");
    await builder.getByRole("button", { name: "Split owl.jpg into tiles..." }).click();
    await builder.waitFor({ state: "detached" });
    await dialog.getByText("Design 500.0 × 330.8 mm.", { exact: true }).waitFor();
    await dialog.getByText("Largest tile on this film sheet: 267 × 420 mm.", { exact: true }).waitFor();
    assert.equal(await dialog.getByLabel("Name", { exact: true }).inputValue(), "owl");
    assert.equal(await dialog.getByLabel("Tile width (mm)").inputValue(), "267");
    assert.equal(await dialog.getByLabel("Tile height (mm)").inputValue(), "420");
    assert.equal(await footer.locator("dt:text-is('Tiles') + dd").textContent(), "3 × 1 = 3");
    await dialog.getByText("the first is “owl - tile A1 (1 of 3)”", { exact: false }).waitFor();
    assert.equal(await dialog.locator("[data-tile]").count(), 3);
    assert.equal(await queueButton.textContent(), "Queue 3 tiles");
    assert.equal(await queueButton.isEnabled(), true);
    assert.deepEqual(await severeAccessibilityFindings(page), []);
    await page.screenshot({ path: path.join(artifacts, "tile-splitter-film.png") });
  });

  await t.test("typing plans at once, without the back end; problems disable Queue", async () => {
    const sent: string[] = [];
    const onRequest = (r: Request) => {
      const command = /\/ipc\/([a-z_]+)$/.exec(r.url())?.[1];
      // The shell's status polls (printer, spooler, the laser and 3D stop bars) run on their own clocks.
      if (command && !backgroundPolls.has(command)) sent.push(command);
    };
    page.on("request", onRequest);
    await dialog.getByLabel("Overlap (mm)").fill("300");
    await problems
      .getByText("The overlap is as large as a tile. Use a smaller overlap or a larger tile.", {
        exact: true,
      })
      .waitFor();
    assert.equal(await queueButton.isDisabled(), true);
    assert.equal(await footer.locator("dt:text-is('Tiles') + dd").textContent(), "—");
    await dialog.getByLabel("Overlap (mm)").fill("");
    await problems.getByText("Overlap cannot be negative.", { exact: true }).waitFor();
    await dialog.getByLabel("Overlap (mm)").fill("10");
    await dialog.getByLabel("Columns × rows").check();
    await dialog.getByLabel("Columns", { exact: true }).fill("1");
    await dialog.getByLabel("Rows", { exact: true }).fill("27");
    await problems.getByText(tooMany(1, 27), { exact: true }).waitFor();
    assert.equal(await queueButton.isDisabled(), true);
    assert.equal(await queueButton.textContent(), "Queue 0 tiles");
    await dialog.getByText("the first is “owl - tile A1 (1 of N)”", { exact: false }).waitFor();
    await dialog.getByLabel("Rows", { exact: true }).fill("1");
    await dialog.getByLabel("Columns", { exact: true }).fill("3");
    await dialog.getByLabel("Largest tile size").check();
    await footer.locator("dt:text-is('Tiles') + dd").getByText("3 × 1 = 3", { exact: true }).waitFor();
    assert.equal(await problems.count(), 0);
    page.off("request", onRequest);
    assert.deepEqual(sent, []);
  });

  await t.test("the design's size is typed in the dialog: a 1219 mm banner is split", async () => {
    const designWidth = dialog.getByLabel("Design width (mm)");
    assert.equal(await designWidth.inputValue(), "500");
    await designWidth.fill("1219");
    const heightMm = (1219 * 397) / 600;
    await dialog.getByText(`Design 1219.0 × ${heightMm.toFixed(1)} mm.`, { exact: true }).waitFor();
    const banner = planTiles({
      designWidthMm: 1219,
      designHeightMm: heightMm,
      area: { widthMm: 267, heightMm: 420 },
      split: { kind: "size", maxTileWMm: 267, maxTileHMm: 420 },
      overlapMm: 10,
      marks: true,
      labels: true,
    });
    assert.deepEqual(banner.problems, []);
    await footer
      .locator("dt:text-is('Tiles') + dd")
      .getByText(`${banner.cols} × ${banner.rows} = ${banner.tiles.length}`, { exact: true })
      .waitFor();
    assert.equal(await problems.count(), 0);
    assert.equal(await queueButton.textContent(), `Queue ${banner.tiles.length} tiles`);
    assert.equal(await queueButton.isEnabled(), true);
    await designWidth.fill("");
    await problems.getByText("The design has no size yet.", { exact: true }).waitFor();
    assert.equal(await queueButton.isDisabled(), true);
    await designWidth.fill("500");
    await footer.locator("dt:text-is('Tiles') + dd").getByText("3 × 1 = 3", { exact: true }).waitFor();
  });

  await t.test("a set the back end refuses leaves the dialog open with its reason", async () => {
    await setProfile(noDtf);
    await queueButton.click();
    await page
      .getByText(/^Splitting into tiles failed: Invalid input: Tile A1: .*does not list DTF/)
      .waitFor();
    await dialog.waitFor();
    assert.equal(sets.length, 1);
    assert.equal(await queueButton.isEnabled(), true);
    const jobs = await ipc<Job[]>(server, "list_jobs", {});
    assert.equal(jobs.filter((j) => j.name.startsWith("owl")).length, 0);
    await setProfile("zuzur-a3-l1800");
  });

  await t.test("a double press queues one set of three tiles, RIPped one after another", async () => {
    const before = sets.length;
    // Two presses inside one task of the page, before it can render the busy state.
    await queueButton.evaluate((b: HTMLButtonElement) => {
      b.click();
      b.click();
    });
    await page.getByText("3 tiles queued — RIPping…", { exact: true }).waitFor();
    await dialog.waitFor({ state: "detached" });
    assert.equal(sets.length - before, 1);
    const req = sets[before]!;
    assert.deepEqual(req, {
      name: "owl",
      artworkId: owlArt.id,
      designWidthMm: 500,
      designHeightMm: req.designHeightMm,
      rotationDeg: 0,
      dpi: 300,
      cols: 3,
      rows: 1,
      overlapMm: 10,
      registrationMarks: true,
      labels: true,
      printerProfileId: "zuzur-a3-l1800",
      quality: "PRODUCTION",
      target: null,
      media: null,
    });
    assert.ok(Math.abs(req.designHeightMm - (500 * 397) / 600) < 1e-9);
    const jobs = (await ipc<Job[]>(server, "list_jobs", {})).filter((j) => j.name.startsWith("owl"));
    assert.deepEqual(
      jobs.map((j) => j.name),
      ["owl - tile A1 (1 of 3)", "owl - tile A2 (2 of 3)", "owl - tile A3 (3 of 3)"],
    );
    assert.ok(jobs.every((j) => j.settings.mode === "DTF"));
    await ripsAnswered(page, rips, 3);
    // Each RIP starts once the one before it has answered, in the set's order.
    assert.deepEqual(
      rips,
      jobs.flatMap((j) => [`${j.id} ›`, `${j.id} ‹`]),
    );
    for (const j of jobs) await ipc(server, "get_rip_info", { id: j.id });
  });

  await t.test("a roll the printer's profile cannot take is not offered, and says why", async () => {
    await setProfile(noWidth);
    const mediaBefore = await page.evaluate(
      "JSON.stringify(window.__quorvexStore.getState().jobSettings.media)",
    );
    await page.evaluate(
      `window.__quorvexStore.getState().updateJobSettings({ media: ${JSON.stringify({ ...freshMedia("ROLL_FILM"), rollWidthMm: 300 })} })`,
    );
    await page.getByRole("button", { name: "Build Gang Sheet" }).click();
    const builder = page.getByRole("dialog", { name: "Gang Sheet Builder" });
    const owlRow = builder
      .getByRole("list", { name: "Artwork copies" })
      .getByRole("listitem", { name: "owl.jpg" });
    await owlRow.getByLabel("Print width (mm)").fill("100");
    await owlRow.getByRole("spinbutton", { name: "Copies of owl.jpg" }).fill("1");
    await builder.getByText(rollNotOffered, { exact: true }).waitFor();
    await builder.locator("footer dt:text-is('Placed') + dd").getByText("1", { exact: true }).waitFor();
    assert.equal(await builder.getByRole("button", { name: /^Build and queue/ }).isDisabled(), true);
    await owlRow.getByLabel("Print width (mm)").fill("500");
    await builder.getByRole("button", { name: "Split owl.jpg into tiles..." }).click();
    await dialog.getByText("The roll size is unknown.", { exact: true }).waitFor();
    await problems.getByText(rollNotOffered, { exact: true }).waitFor();
    assert.equal(await queueButton.isDisabled(), true);
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
    await page.evaluate(`window.__quorvexStore.getState().updateJobSettings({ media: ${mediaBefore} })`);
    await setProfile("zuzur-a3-l1800");
  });

  await t.test("from the DTG studio's size section: the printable area and a mirrored design", async () => {
    await page.getByRole("button", { name: "Workspaces" }).click();
    const launcher = page.getByRole("dialog", { name: "Choose where you want to work" });
    await launcher.locator('[data-destination="dtg"]').first().click();
    await launcher.waitFor({ state: "detached" });
    const inspector = page.getByRole("complementary", { name: "Inspector" });
    await inspector.getByRole("combobox", { name: "Platen" }).selectOption("platen-a4");
    await inspector.getByRole("combobox", { name: "Printer profile" }).selectOption("zuzur-a3-l1800");
    await page
      .getByRole("complementary", { name: "Artwork library" })
      .getByRole("listitem", { name: "owl.jpg" })
      .click();
    await page.getByTestId("placed-artwork").waitFor();
    const size = inspector.getByRole("button", { name: "Size & position", exact: true });
    if ((await size.getAttribute("aria-expanded")) !== "true") await size.click();
    const width = inspector.getByRole("textbox", { name: "W", exact: true });
    await width.fill("400");
    await width.press("Enter");
    const split = inspector.getByRole("button", { name: "Split into tiles..." });

    await split.click();
    await dialog.getByText("Largest tile on this printable area: 200 × 287 mm.", { exact: true }).waitFor();
    await dialog.getByText("queued as its own job on this platen", { exact: false }).waitFor();
    assert.equal(await problems.count(), 0);
    for (let i = 0; i < 30; i++) {
      await page.keyboard.press(i % 3 ? "Tab" : "Shift+Tab");
      assert.ok(await dialog.evaluate((d) => d.contains(document.activeElement)), "focus left the dialog");
    }
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });

    await inspector.getByLabel("Mirror", { exact: true }).check();
    await split.click();
    assert.equal(
      await problems.locator("li").first().textContent(),
      "Tiles are cut unmirrored. Turn Mirror off first.",
    );
    assert.equal(await queueButton.isDisabled(), true);
    await page.mouse.click(3, 3);
    await dialog.waitFor({ state: "detached" });
    await inspector.getByLabel("Mirror", { exact: true }).uncheck();
  });

  await t.test("tiles from the DTG studio are queued as jobs on its platen", async () => {
    const before = sets.length;
    const ripsBefore = rips.filter((s) => s.endsWith("‹")).length;
    await page
      .getByRole("complementary", { name: "Inspector" })
      .getByRole("button", { name: "Split into tiles..." })
      .click();
    await dialog.getByLabel("Name", { exact: true }).fill("  owl tee  ");
    await dialog.getByText("the first is “owl tee - tile A1 (1 of 3)”", { exact: false }).waitFor();
    await queueButton.click();
    await page.getByText("3 tiles queued — RIPping…", { exact: true }).first().waitFor();
    await dialog.waitFor({ state: "detached" });
    const req = sets[before]!;
    assert.equal(req.name, "owl tee");
    assert.equal(req.target?.platenId, "platen-a4");
    assert.equal(req.target?.settings.mode, "DTG");
    assert.equal(req.media, null);
    const jobs = (await ipc<Job[]>(server, "list_jobs", {})).filter((j) => j.name.startsWith("owl tee"));
    assert.deepEqual(
      jobs.map((j) => [j.name, j.platenId, j.settings.mode]),
      [1, 2, 3].map((k) => [`owl tee - tile A${k} (${k} of 3)`, "platen-a4", "DTG"]),
    );
    await ripsAnswered(page, rips, ripsBefore + 3);
  });

  assert.deepEqual(pageErrors, []);
});
