// The files the 3D workspace writes, in Debian's Chromium against a real quorvex-web: a plate
// exported as one STL (its facts, no slicer found, a model edited on disk, a folder that does not
// exist), a cube cut in two (its cut plane shown while the height is edited) and undone, an open
// box repaired with both copies switched, a kit split into its parts and a one-part model; and a
// plate handed to the slicer found. Models are written by the test, and so are the applications
// the server finds (none, or a stand-in slicer), whatever this machine has installed; every wait
// is for a state.
import { access, mkdir, mkdtemp, readFile, readdir, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import {
  cleanupInReverse,
  fileAppears,
  ownApplications,
  requirePrerequisites,
  severeAccessibilityFindings,
} from "./harness";
import type { Session, V } from "./threedPage";
import { binaryStl, boxes, litPixels, litPixelsBecome, openSession, openThreeD } from "./threedPage";

const cube = (s: number) => boxes([[0, 0, 0] as V, [s, s, s] as V]);

/** Waits for the plate's notice (or error) to read exactly this. */
const said = (page: Page, testId: "threed-notice" | "threed-plate-error", text: string | RegExp) =>
  page
    .getByTestId(testId)
    .getByText(text, typeof text === "string" ? { exact: true } : undefined)
    .waitFor();

/** Answers the next dialog with `typed`, clicks the button and waits for what it should lead to. */
async function run(s: Session, button: string, typed: string | null, outcome: () => Promise<void>) {
  s.typed.path = typed;
  await s.page.getByRole("button", { name: button, exact: true }).click();
  await outcome();
  s.typed.path = null;
}

async function addModel(s: Session, file: string) {
  const name = path.basename(file);
  await run(s, "Add model…", file, () =>
    s.page.getByTestId("threed-selected").getByRole("heading", { name, exact: true }).waitFor(),
  );
}

const modelsOnPlate = (page: Page, n: number) =>
  page
    .getByTestId("threed-analysis")
    .locator(".threed-facts__row", { hasText: "Models" })
    .getByText(String(n), { exact: true })
    .waitFor();

const exists = (file: string) =>
  access(file).then(
    () => true,
    () => false,
  );

test("plates are exported and models cut, repaired and split", { timeout: 300_000 }, async (t) => {
  requirePrerequisites();
  const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-threed-files-"));
  cleanupInReverse(t)(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
  const file = (name: string) => path.join(scratch, name);
  const out = file("out");
  await mkdir(out);
  await writeFile(file("cube.stl"), binaryStl(cube(20)));
  await writeFile(file("cut.stl"), binaryStl(cube(20)));
  // The last two triangles are the +X face: without them the box has one square hole.
  await writeFile(file("open.stl"), binaryStl(cube(20).slice(0, -2)));
  await writeFile(
    file("kit.stl"),
    binaryStl(
      boxes(
        [
          [0, 0, 0],
          [10, 10, 10],
        ],
        [
          [20, 0, 0],
          [30, 10, 6],
        ],
      ),
    ),
  );
  await writeFile(file("solo.stl"), binaryStl(cube(12)));

  const s = await openSession(t, scratch, "files", [], ownApplications(file("apps")));
  const { page } = s;
  const pageErrors: string[] = [];
  page.on("pageerror", (e) => pageErrors.push(e.message));
  await openThreeD(page, s.server);

  await t.test("a two-model plate is written with its facts, and no slicer is offered", async () => {
    await addModel(s, file("cube.stl"));
    await addModel(s, file("cube.stl"));
    await run(s, "Export plate STL…", file("plate.stl"), () => page.getByTestId("threed-export").waitFor());
    assert.equal(await exists(file("plate.stl")), true);
    const facts = page.getByTestId("threed-export");
    const row = (label: string) => facts.locator(".threed-facts__row", { hasText: label }).locator("dd");
    assert.equal(await row("File").textContent(), "plate.stl");
    assert.equal(await row("Triangles").textContent(), "24");
    assert.equal(await row("Watertight").textContent(), "yes");
    await facts
      .getByText(
        "No slicer app was found on this computer. Open the STL in your printer's slicer from the file manager.",
      )
      .waitFor();
    await facts.getByRole("button", { name: "Show in folder" }).waitFor();
  });

  await t.test(
    "a folder that does not exist gets the write error, and the button is free again",
    async () => {
      await run(s, "Export plate STL…", file("missing/plate.stl"), () =>
        said(page, "threed-plate-error", /^Could not write .*missing\/plate\.stl/),
      );
      await page.getByRole("button", { name: "Export plate STL…" }).and(page.locator(":enabled")).waitFor();
    },
  );

  await t.test("a model edited on disk stops the export and shows what is on disk", async () => {
    await writeFile(file("cube.stl"), binaryStl(cube(30)));
    await run(s, "Export plate STL…", file("plate-again.stl"), () =>
      said(
        page,
        "threed-plate-error",
        "Changed or missing on disk since it was placed: cube.stl. The plate now shows what is on disk; check it, then export again.",
      ),
    );
    assert.equal(await exists(file("plate-again.stl")), false);
    await page.getByTestId("threed-size").getByText("Size 30.0 × 30.0 × 30.0 mm").waitFor();
  });

  await t.test("a 20 mm cube cut at 10 mm: two files, two models, Undo back to one", async () => {
    await page.getByRole("button", { name: "+ Plate" }).click();
    await addModel(s, file("cut.stl"));
    // The cut plane shows while the height field has focus, and goes when it has neither focus nor
    // a typed height.
    const plain = await litPixels(page);
    await page.getByLabel("Cut Z", { exact: true }).focus();
    const withPlane = await litPixelsBecome(page, "more", plain);
    await page.getByTestId("threed-canvas").focus();
    await litPixelsBecome(page, "fewer", withPlane);
    await page.getByLabel("Cut Z", { exact: true }).fill("10");
    await run(s, "Cut in two…", out, () =>
      said(
        page,
        "threed-notice",
        `Cut cut.stl at 10 mm. Wrote cut bottom.stl and cut top.stl in ${out}. The top part is lowered onto its cut face beside the others. Undo puts cut.stl back; the files stay.`,
      ),
    );
    assert.deepEqual((await readdir(out)).sort(), ["cut bottom.stl", "cut top.stl"]);
    await modelsOnPlate(page, 2);
    await page.getByTestId("threed-selected").getByRole("heading", { name: "cut top.stl" }).waitFor();
    await page.getByTestId("threed-size").getByText("Size 20.0 × 20.0 × 10.0 mm").waitFor();
    await page.getByRole("button", { name: "Undo" }).click();
    await modelsOnPlate(page, 1);
    assert.deepEqual((await readdir(out)).sort(), ["cut bottom.stl", "cut top.stl"]);
  });

  await t.test("an open box is repaired, and both its copies on the plates use the new file", async () => {
    await page.getByRole("button", { name: "+ Plate" }).click();
    await addModel(s, file("open.stl"));
    await addModel(s, file("open.stl"));
    await page
      .getByTestId("threed-problems")
      .getByText("open.stl is not watertight", { exact: false })
      .first()
      .waitFor();
    await page.locator("#threed-object-plate").selectOption({ label: "New plate 4" });
    await run(s, "Repair…", out, () =>
      said(page, "threed-notice", /^Repaired open\.stl: covered 1 hole\(s\)/),
    );
    await page
      .getByTestId("threed-notice")
      .getByText("all 2 copies on the plates now use it", { exact: false })
      .waitFor();
    assert.equal(await exists(path.join(out, "open repaired.stl")), true);
    await page.getByTestId("threed-selected").getByRole("heading", { name: "open repaired.stl" }).waitFor();
    assert.equal(await page.getByRole("button", { name: "Repair…" }).count(), 0);
    // The copy left on plate 3 was switched too: that plate has nothing left to review.
    await page.getByRole("button", { name: "Plate 3", exact: true }).click();
    await page.getByTestId("threed-analysis").getByRole("heading", { name: "Ready to export" }).waitFor();
  });

  await t.test("a kit of two boxes splits into two files and two models", async () => {
    await page.getByRole("button", { name: "+ Plate" }).click();
    await addModel(s, file("kit.stl"));
    await run(s, "Split into parts…", out, () =>
      said(
        page,
        "threed-notice",
        `Split kit.stl into 2 parts and wrote 2 files in ${out}. They sit where the model was; Arrange spreads them out. Undo puts kit.stl back; the files stay.`,
      ),
    );
    assert.equal(await exists(path.join(out, "kit part 1 of 2.stl")), true);
    assert.equal(await exists(path.join(out, "kit part 2 of 2.stl")), true);
    await modelsOnPlate(page, 2);
  });

  await t.test("a one-part model says there is nothing to split", async () => {
    await addModel(s, file("solo.stl"));
    await run(s, "Split into parts…", null, () =>
      said(
        page,
        "threed-notice",
        "solo.stl is one part (pieces inside, pushed into, or resting face to face on another count with it), so there is nothing to split.",
      ),
    );
  });

  await t.test("the workspace passes the accessibility scan", async () => {
    assert.deepEqual(await severeAccessibilityFindings(page), []);
    assert.deepEqual(pageErrors, []);
  });
});

test("a slicer found on this computer is offered for the plate and handed its file", async (t) => {
  requirePrerequisites();
  const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-threed-slicer-"));
  cleanupInReverse(t)(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
  const file = (name: string) => path.join(scratch, name);
  await writeFile(file("cube.stl"), binaryStl(cube(20)));
  // A stand-in for PrusaSlicer on PATH, which records the files it is asked to open and ends.
  const asked = file("asked");
  await mkdir(asked);
  const apps = ownApplications(file("apps"), {
    programs: {
      "prusa-slicer": `#!/bin/sh\nprintf '%s\\n' "$@" > '${asked}/open.tmp' && mv '${asked}/open.tmp' '${asked}/open'\n`,
    },
    tools: ["mv"],
  });
  const s = await openSession(t, scratch, "slicer", [], apps);
  const { page } = s;
  await openThreeD(page, s.server);
  await addModel(s, file("cube.stl"));
  await run(s, "Export plate STL…", file("plate.stl"), () => page.getByTestId("threed-export").waitFor());
  const facts = page.getByTestId("threed-export");
  const opened = fileAppears(asked, "open");
  await facts.getByRole("button", { name: "Open in PrusaSlicer", exact: true }).click();
  await said(
    page,
    "threed-notice",
    "PrusaSlicer was asked to open the file. What it does with it is between you and that program — this app cannot see inside it.",
  );
  await opened;
  assert.equal(await readFile(path.join(asked, "open"), "utf8"), `${file("plate.stl")}\n`);
  assert.equal(await facts.getByText("No slicer app was found").count(), 0);
});
