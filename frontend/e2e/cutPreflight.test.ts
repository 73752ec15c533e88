// The cut check in the Cut Studio editor against a real quorvex-web: stored projects (one design per
// case, with the shop's materials) opened from the dashboard as a user opens them, each Job Check tab
// read whole; then the duplicate-line fix with one undo and the saved result, the footer, the left
// column, the drawer and the Material tab of a glitter HTV shirt, a finding's layer button selecting
// its layers, the threshold choice, and the accessibility scan of the tab.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import {
  cleanupInReverse,
  openPage,
  requirePrerequisites,
  severeAccessibilityFindings,
  startServer,
  stopServer,
} from "./harness";
import type { Server } from "./harness";
import { ipc } from "./jobFixtures";

type Stored = { id: string; name: string; kind: string; docJson: string; metaJson: string };

type Layer = Record<string, unknown>;
const path_ = (
  id: string,
  d: string,
  box: { x: number; y: number; w: number; h: number },
  operation: string | null,
  over: Layer = {},
): Layer => ({
  id,
  name: id,
  visible: true,
  locked: false,
  opacity: 1,
  placement: { xMm: box.x, yMm: box.y, widthMm: box.w, heightMm: box.h, rotationDeg: 0, mirrored: false },
  kind: "path",
  pathData: d,
  sourceWidthMm: 10,
  sourceHeightMm: 10,
  fillHex: "#000000",
  fillRule: "nonzero",
  stroke: null,
  ...(operation !== null && { operation }),
  ...over,
});
const square = "M0 0 H10 V10 H0 Z";
const sq = (id: string, x: number, y: number, size: number, operation: string | null = "basic-cut") =>
  path_(id, square, { x, y, w: size, h: size }, operation);
const text = (id: string, capHeightMm: number, operation: string): Layer => ({
  id,
  name: id,
  visible: true,
  locked: false,
  opacity: 1,
  placement: { xMm: 20, yMm: 20, widthMm: 60, heightMm: 10, rotationDeg: 0, mirrored: false },
  kind: "text",
  text: "Hello",
  style: {
    fontFamily: "Helvetica",
    fontSizeMm: capHeightMm,
    weight: 400,
    italic: false,
    align: "center",
    colorHex: "#000000",
    lineHeight: 1.2,
    letterSpacingMm: 0,
  },
  operation,
});
const docJson = (objects: Layer[]) =>
  JSON.stringify({
    schemaVersion: 2,
    objects,
    garment: { style: "none", colorHex: "#ffffff", visible: false },
  });
const metaJson = (m: { machine: string | null; material: string | null; w?: number; h?: number }) =>
  JSON.stringify({
    schemaVersion: 1,
    artboard: { widthMm: m.w ?? 304.8, heightMm: m.h ?? 304.8 },
    machineProfileId: m.machine,
    materialId: m.material,
    mirrorOverride: null,
    notes: "",
    exportHistory: [],
  });

const material = (
  name: string,
  category: string,
  widthMm: number | null,
  remainingLengthMm: number | null,
) => ({
  id: "",
  name,
  category,
  manufacturer: "",
  productLine: "",
  colorHex: "#000000",
  colorName: "Black",
  finish: "",
  widthMm,
  remainingLengthMm,
  sheetLengthMm: null,
  thicknessMm: null,
  notes: "",
  settingsNotes: "",
  toolIds: [],
});

/** What the Job Check tab shows: the chips, then each finding as group, severity, text and layers. */
type Shown = { chips: string[]; fix: boolean; findings: string[][] };

// Kept as page script text so that nothing the test's compiler adds ends up in the page.
const readJobCheck = `(() => {
  const panel = document.querySelector('section.job-check[aria-label="Job Check"]');
  if (!panel) return null;
  const text = (el) => (el ? el.textContent : "");
  return {
    chips: [...panel.querySelectorAll(".job-check__chips .chip")].map(text),
    fix: [...panel.querySelectorAll("button")].some((b) => b.textContent === "Remove duplicate cut lines"),
    findings: [...panel.querySelectorAll(".finding")].map((li) => [
      text(li.closest(".finding-group")?.querySelector("h4")),
      text(li.querySelector(".finding__severity")),
      text(li.querySelector(".finding__message")),
      text(li.querySelector(".finding__layers")),
    ]),
  };
})()`;

const shown = (page: Page) => page.evaluate<Shown | null>(readJobCheck);

/**
 * Reads the tab once it shows `want`'s chips (the check runs on a deferred document, and the chips
 * and the findings come from one run), and compares the whole of it.
 */
async function jobCheckShows(page: Page, want: Shown): Promise<void> {
  const chips = want.chips.join("").replace(/[()]/g, "\\$&");
  await page
    .locator(".job-check__chips", { hasText: new RegExp(`^${chips}$`) })
    .waitFor({ timeout: 20_000 })
    .catch(() => undefined);
  assert.deepEqual(await shown(page), want);
}

const footer = (page: Page) =>
  page.evaluate<string[][]>(
    `[...document.querySelectorAll('dl[aria-label="Project status"] > div')].map((r) => [r.querySelector("dt").textContent, r.querySelector("dd").textContent])`,
  );

const notice = (page: Page, text: string | RegExp) => page.getByText(text).first().waitFor();

async function open(page: Page, name: string): Promise<void> {
  await page.getByRole("button", { name: "← Dashboard" }).click();
  await page.getByRole("button", { name: `Open ${name}`, exact: true }).click();
  await page.getByRole("heading", { name, exact: true }).waitFor();
  await page.getByRole("tab", { name: /^Job Check/ }).click();
}

test("the cut check in the editor", { timeout: 300_000 }, async (t) => {
  requirePrerequisites();
  const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-cut-preflight-"));
  const defer = cleanupInReverse(t);
  defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
  const server: Server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"));
  defer(() => stopServer(server));
  const saveMaterial = (m: ReturnType<typeof material>) =>
    ipc<{ id: string }>(server, "save_craft_material", { material: m });
  const vinyl = (await saveMaterial(material("Oracal 651", "PERMANENT_VINYL", 304.8, null))).id;
  const glitter = (await saveMaterial(material("Siser Glitter", "GLITTER_HTV", 304.8, 150))).id;
  const save = (name: string, kind: string, objects: Layer[], meta: Parameters<typeof metaJson>[0]) =>
    ipc<Stored>(server, "save_craft_project", {
      project: { name, kind, docJson: docJson(objects), metaJson: metaJson(meta) },
    });
  const maker = { machine: "cricut-maker", material: vinyl };

  // 5,001 small squares in a grid, none the same as another, all on the Maker's mat.
  const many: Layer[] = [];
  for (let i = 0; i < 5001; i++) many.push(sq(`p${i}`, (i % 71) * 4, Math.floor(i / 71) * 4, 3));

  const source = "source: cricut.com/en-us/cutting-machines/compare-machines, read 2026-09-28";
  const untracked = (size: string, need: string, margin: string) =>
    `The ${size} layout needs ${need} of "Oracal 651"; ${margin} with this app's 6 mm margin; the remaining length is not tracked, so whether there is enough is not checked.`;
  const reassign = (layers: string) =>
    `A layer's operation does not travel with the SVG: Cricut documents that for an uploaded SVG "all vectors are imported as cut lines" (help.cricut.com/hc/en-us/articles/360009382474). After uploading, set these layers' operation in Design Space, or they will be cut: ${layers}.`;
  const twinNote = [
    "Material",
    "Note",
    untracked("0.79 in (20 mm) × 0.79 in (20 mm)", "0.79 in (20 mm)", "1.26 in (32 mm)"),
    "",
  ];
  const twins: Shown = {
    chips: ["0 errors", "1 warning", "1 note"],
    fix: true,
    findings: [
      [
        "Geometry",
        "Warning",
        `"Square A", "Square B" are the same Basic Cut outline, so the machine would follow that line twice. Removing the duplicates keeps "Square A" (the first) and deletes the other copy.`,
        `"Square A", "Square B"`,
      ],
      twinNote,
    ],
  };
  const smallPiece = (label: string, width: number, area: number): Shown => ({
    chips: ["0 errors", "1 warning", "1 note"],
    fix: false,
    findings: [
      [
        "Geometry",
        "Warning",
        `1 cut piece in "Dot" is smaller than ${width} mm across or ${area} mm² (${label}) and may be difficult to weed.`,
        `"Dot"`,
      ],
      [
        "Material",
        "Note",
        untracked("2.36 in (60 mm) × 1.57 in (40 mm)", "1.57 in (40 mm)", "2.05 in (52 mm)"),
        "",
      ],
    ],
  });

  const cases: {
    name: string;
    kind?: string;
    objects: Layer[];
    meta: Parameters<typeof metaJson>[0];
    want: Shown;
  }[] = [
    {
      // 4 µm apart: the same square to the machine.
      name: "Twin squares",
      objects: [sq("Square A", 10, 10, 20), sq("Square B", 10.004, 10.004, 20)],
      meta: maker,
      want: twins,
    },
    {
      // An open line set to Draw is a pen stroke, not an open cut.
      name: "Open line",
      objects: [
        path_("Cut line", "M0 0 L10 0 L10 10", { x: 10, y: 10, w: 40, h: 40 }, "basic-cut"),
        path_("Pen line", "M0 0 L10 10", { x: 60, y: 10, w: 40, h: 40 }, "draw"),
      ],
      meta: maker,
      want: {
        chips: ["0 errors", "2 warnings", "1 note"],
        fix: false,
        findings: [
          ["Operations", "Warning", reassign(`"Pen line" → Draw`), `"Pen line"`],
          [
            "Paths",
            "Warning",
            `1 open outline in 1 Basic Cut layer ("Cut line") does not close, so the cut piece will stay attached along the gap: outline 1 of "Cut line" starting at (10 mm, 10 mm). Close the path, or change the operation to Draw or Score if a line was intended.`,
            `"Cut line"`,
          ],
          [
            "Material",
            "Note",
            untracked("3.54 in (90 mm) × 1.57 in (40 mm)", "1.57 in (40 mm)", "2.05 in (52 mm)"),
            "",
          ],
        ],
      },
    },
    {
      name: "Small piece",
      objects: [sq("Dot", 10, 10, 0.8), sq("Big", 30, 10, 40)],
      meta: maker,
      want: smallPiece("Standard vinyl (app default)", 1.5, 3),
    },
    {
      name: "Small text",
      objects: [text("Tiny words", 1.5, "basic-cut")],
      meta: maker,
      want: {
        chips: ["2 errors", "1 warning", "2 notes"],
        fix: false,
        findings: [
          [
            "Operations",
            "Error",
            `1 text layer ("Tiny words") is set to be cut, drawn or scored, but text must be converted to outlines; this build has no text-to-outline engine yet. The SVG export leaves this text out. Import the lettering as outlined SVG paths, or add it in Cricut Design Space instead.`,
            `"Tiny words"`,
          ],
          [
            "Export",
            "Error",
            "Nothing to cut: the design has no visible vector paths. Add shapes or import an SVG.",
            "",
          ],
          [
            "Export",
            "Note",
            `1 text or image layer ("Tiny words") will not be in the SVG export: text needs converting to outlines (no text-to-outline engine in this build yet) and images are not vector paths.`,
            `"Tiny words"`,
          ],
          [
            "Geometry",
            "Warning",
            `1 text layer ("Tiny words") has a cap height under 3 mm (twice the 1.5 mm smallest-piece setting, Standard vinyl (app default)) and may be difficult to weed.`,
            `"Tiny words"`,
          ],
          [
            "Material",
            "Note",
            untracked("2.36 in (60 mm) × 0.39 in (10 mm)", "0.39 in (10 mm)", "0.87 in (22 mm)"),
            "",
          ],
        ],
      },
    },
    {
      name: "Score on Joy",
      objects: [sq("Fold", 10, 10, 50, "score"), sq("Outline", 70, 10, 20)],
      meta: { machine: "cricut-joy", material: vinyl },
      want: {
        chips: ["1 error", "1 warning", "1 note"],
        fix: false,
        findings: [
          [
            "Operations",
            "Error",
            `Score is not supported by the selected machine profile (Cricut Joy; ${source}). Used by "Fold". The design keeps its Score operation — choose another machine or change the operation yourself.`,
            `"Fold"`,
          ],
          ["Operations", "Warning", reassign(`"Fold" → Score`), `"Fold"`],
          [
            "Material",
            "Note",
            untracked("3.15 in (80 mm) × 1.97 in (50 mm)", "1.97 in (50 mm)", "2.44 in (62 mm)"),
            "",
          ],
        ],
      },
    },
    {
      name: "Banner on Maker",
      objects: [path_("Banner", square, { x: 10, y: 10, w: 500, h: 200 }, "basic-cut")],
      meta: { ...maker, w: 600, h: 300 },
      want: {
        chips: ["0 errors", "1 warning", "1 note"],
        fix: false,
        findings: [
          [
            "Size",
            "Warning",
            `The 19.69 in (500 mm) × 7.87 in (200 mm) layout fits the documented largest cut on a mat, 11.50 in (292.1 mm) × 23.50 in (596.9 mm) (${source}), only when turned 90°.`,
            "",
          ],
          [
            "Material",
            "Note",
            `The 19.69 in (500 mm) × 7.87 in (200 mm) layout needs 19.69 in (500 mm) of "Oracal 651" (turned 90°); 20.16 in (512 mm) with this app's 6 mm margin; the remaining length is not tracked, so whether there is enough is not checked.`,
            "",
          ],
        ],
      },
    },
    {
      name: "Glitter shirt",
      kind: "HTV_SHIRT",
      objects: [sq("Star", 20, 20, 200)],
      meta: { machine: "cricut-maker", material: glitter },
      want: {
        chips: ["1 error", "1 warning", "0 notes"],
        fix: false,
        findings: [
          [
            "Material",
            "Error",
            `Not enough "Siser Glitter" left. Required: 7.87 in (200 mm), Available: 5.91 in (150 mm), Need: 1.97 in (50 mm) additional material (7.87 in (200 mm) × 7.87 in (200 mm) layout, without this app's margin).`,
            "",
          ],
          [
            "Mirroring",
            "Warning",
            `Mirror must be ON for this mat in Design Space before cutting: "Siser Glitter" is glitter heat-transfer vinyl, which is cut face-down, and this file is not pre-mirrored. Design Space's Auto Mirror turns Mirror on by itself for materials that require it, such as Iron-On (help.cricut.com/hc/en-us/articles/360009428734) — check the mat preview.`,
            "",
          ],
        ],
      },
    },
    {
      // 5 µm over the material's 12 in: within the check's 0.01 mm tolerance, so it fits the width.
      name: "Full width",
      objects: [path_("Strip", square, { x: 0, y: 10, w: 304.805, h: 100 }, "basic-cut")],
      meta: { ...maker, w: 304.81 },
      want: {
        chips: ["0 errors", "1 warning", "1 note"],
        fix: false,
        findings: [
          [
            "Size",
            "Warning",
            `The 12.00 in (304.8 mm) × 3.94 in (100 mm) layout fits the documented largest cut on a mat, 11.50 in (292.1 mm) × 23.50 in (596.9 mm) (${source}), only when turned 90°.`,
            "",
          ],
          [
            "Material",
            "Note",
            untracked("12.00 in (304.8 mm) × 3.94 in (100 mm)", "3.94 in (100 mm)", "12.47 in (316.8 mm)"),
            "",
          ],
        ],
      },
    },
    {
      // "5e-7" is a number as JavaScript writes it, and path data.
      name: "Exponent",
      objects: [path_("Tick", "M0 0 L10 0 L10 10 L5e-7 10 Z", { x: 10, y: 10, w: 20, h: 20 }, "basic-cut")],
      meta: maker,
      want: { chips: ["0 errors", "0 warnings", "1 note"], fix: false, findings: [twinNote] },
    },
    {
      name: "Many paths",
      objects: many,
      meta: maker,
      want: {
        chips: ["1 error", "0 warnings", "1 note"],
        fix: false,
        findings: [
          [
            "Export",
            "Error",
            `This export would contain 5,001 paths. Cricut documents that "SVGs are restricted to 5000 paths; more than 5000 will cause an upload error to occur." (help.cricut.com/hc/en-us/articles/360009559033). Combine or weld shapes, hide layers you do not need, or split the design into several files.`,
            "",
          ],
          [
            "Material",
            "Note",
            untracked("11.14 in (283 mm) × 11.14 in (283 mm)", "11.14 in (283 mm)", "11.61 in (295 mm)"),
            "",
          ],
        ],
      },
    },
  ];
  // The copy is locked, so the fix has nothing it may remove.
  await save(
    "Locked twins",
    "VINYL_DECAL",
    [sq("Square A", 10, 10, 20), { ...sq("Square B", 10, 10, 20), locked: true }],
    maker,
  );
  const stored = new Map<string, string>();
  for (const c of cases)
    stored.set(c.name, (await save(c.name, c.kind ?? "VINYL_DECAL", c.objects, c.meta)).id);

  const { page, pageErrors } = await openPage(server, scratch, defer, { deviceId: "vinyl-cutter" });
  await page.setViewportSize({ width: 1280, height: 860 });
  await page.goto(server.pageUrl);
  await page.locator("#boot-splash").waitFor({ state: "detached", timeout: 60_000 });
  await page.getByRole("heading", { name: "New vinyl decal" }).waitFor();

  for (const c of cases)
    await t.test(`the Job Check tab of “${c.name}”`, async () => {
      await open(page, c.name);
      await jobCheckShows(page, c.want);
    });

  await t.test("the tab's count, and a threshold set chosen for this session", async () => {
    await open(page, "Small piece");
    await jobCheckShows(page, smallPiece("Standard vinyl (app default)", 1.5, 3));
    await page.getByRole("tab", { name: /^Job Check ?1 finding$/ }).waitFor();
    await page.getByLabel("Small-detail thresholds").selectOption("glitter-htv");
    await page
      .getByText(
        "Pieces narrower than 2.5 mm or smaller than 6 mm² are flagged. These are this app’s own starting points, not Cricut figures.",
      )
      .waitFor();
    await jobCheckShows(page, smallPiece("Glitter HTV (app default)", 2.5, 6));
    await page.getByLabel("Small-detail thresholds").selectOption("");
    await jobCheckShows(page, smallPiece("Standard vinyl (app default)", 1.5, 3));
  });

  await t.test("a finding's layer button selects its layers", async () => {
    await open(page, "Twin squares");
    await jobCheckShows(page, twins);
    assert.deepEqual(await severeAccessibilityFindings(page), []);
    await page.getByRole("button", { name: `"Square A", "Square B"` }).click();
    await page.getByRole("tab", { name: "Operations" }).click();
    await page.getByRole("tabpanel").getByText("Selection: 2 layers").waitFor();
  });

  await t.test(
    "Remove duplicate cut lines: one undo brings the copy back; the saved design keeps one",
    async () => {
      await page.getByRole("tab", { name: /^Job Check/ }).click();
      await page.getByRole("button", { name: "Remove duplicate cut lines" }).click();
      await notice(
        page,
        "Removed 1 duplicate cut line; the first copy of each was kept. Undo brings them back.",
      );
      const fixed: Shown = { chips: ["0 errors", "0 warnings", "1 note"], fix: false, findings: [twinNote] };
      await jobCheckShows(page, fixed);
      await page.getByRole("button", { name: "↶ Undo", exact: true }).click();
      await jobCheckShows(page, twins);
      await page.getByRole("button", { name: "↷ Redo", exact: true }).click();
      await jobCheckShows(page, fixed);
      await page.getByRole("button", { name: "Save", exact: true }).click();
      await page.locator(".cut-editor__state", { hasText: "All changes saved" }).waitFor();
      const saved = await ipc<Stored>(server, "get_craft_project", { id: stored.get("Twin squares") });
      const objects = (JSON.parse(saved.docJson) as { objects: { id: string }[] }).objects;
      assert.deepEqual(
        objects.map((o) => o.id),
        ["Square A"],
      );
    },
  );

  await t.test("a locked copy is kept, and the fix says why nothing was removed", async () => {
    await open(page, "Locked twins");
    await jobCheckShows(page, twins);
    await page.getByRole("button", { name: "Remove duplicate cut lines" }).click();
    await notice(
      page,
      "No duplicate cut line was removed. A locked copy is never deleted — unlock it first.",
    );
    await jobCheckShows(page, twins);
    await page.getByRole("button", { name: "↶ Undo", exact: true }).and(page.locator("[disabled]")).waitFor();
  });

  await t.test(
    "a glitter HTV shirt: the footer, the left column, the drawer and the Material tab",
    async () => {
      await open(page, "Glitter shirt");
      await page.getByRole("tab", { name: /^Job Check ?2 findings$/ }).waitFor();
      assert.deepEqual(await footer(page), [
        ["Machine", "Cricut Maker"],
        ["Operations", "Basic Cut ×1"],
        ["Material", "Siser Glitter — Black"],
        ["Design", "7.87 in (200 mm) × 7.87 in (200 mm)"],
        ["Mirror", "Set ON in Design Space"],
        ["Warnings", "1"],
        ["Errors", "1"],
      ]);
      const left = page.locator(".cut-editor__left");
      await left.getByText("Findings: 2").waitFor();
      assert.match(
        await left.getByRole("region", { name: "Material" }).innerText(),
        /Mirror HTV\s+Off\s+Estimate\s+Required: 7\.874 in, available: 5\.906 in — short by 1\.969 in\./,
      );
      await page.getByRole("button", { name: "Show", exact: true }).click();
      await page.getByText("Fix before export").waitFor();
      await page.getByText("1 error · 1 warning").waitFor();
      await page.getByRole("tab", { name: "Material" }).click();
      await page.getByRole("button", { name: "View full analysis" }).click();
      await page.getByRole("tab", { name: /^Job Check/, selected: true }).waitFor();
      await page.getByRole("tab", { name: "Material" }).click();
      const material = page.getByRole("tabpanel");
      await material
        .getByText("Set Mirror ON for this mat in Design Space. The file is not mirrored.")
        .waitFor();
      await material
        .getByText(/^Required: 7\.874 in, available: 5\.906 in — short by 1\.969 in\.$/)
        .waitFor();
      assert.deepEqual(await severeAccessibilityFindings(page), []);
      await material.getByRole("radio", { name: "Pre-mirror this file" }).check();
      await material
        .getByText("Set Mirror OFF for this mat in Design Space. The file is already mirrored.")
        .waitFor();
      assert.deepEqual((await footer(page))[4], ["Mirror", "File pre-mirrored — set OFF in Design Space"]);
      assert.match(await left.getByRole("region", { name: "Material" }).innerText(), /Mirror HTV\s+On/);
      await page.getByRole("button", { name: "Analyze" }).click();
      await page.getByRole("tab", { name: /^Job Check/, selected: true }).waitFor();
    },
  );

  assert.deepEqual(pageErrors, []);
});
