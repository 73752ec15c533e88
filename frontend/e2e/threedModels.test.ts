// Models on the 3D workspace's plates in Debian's Chromium against a real quorvex-web: STL, OBJ and
// 3MF files made here are added and drawn, checked against the da Vinci plate, arranged over new
// plates, mirrored, laid flat by a click, measured, undone and redone, a plate deleted, the layout
// saved and opened again (also a version-1 project and one with a missing file that is added
// again), the overhang view and the accessibility scan. Every wait is for a state.
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import { cleanupInReverse, requirePrerequisites, severeAccessibilityFindings } from "./harness";
import type { Session, V } from "./threedPage";
import {
  binaryStl,
  boxes,
  litPixels,
  litPixelsBecome,
  openSession,
  openThreeD,
  pixels,
  pixelsBecome,
} from "./threedPage";

function obj(tris: V[][]): string {
  const lines = tris.flatMap((t) => t.map((v) => `v ${v.join(" ")}`));
  tris.forEach((_, i) => lines.push(`f ${3 * i + 1} ${3 * i + 2} ${3 * i + 3}`));
  return lines.join("\n") + "\n";
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (b: Buffer) => {
  let c = 0xffffffff;
  for (const x of b) c = crcTable[(c ^ x) & 0xff]! ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};

/** A ZIP of stored (uncompressed) entries. */
function zip(entries: [string, string][]): Buffer {
  const locals: Buffer[] = [];
  const centrals: Buffer[] = [];
  let offset = 0;
  for (const [name, text] of entries) {
    const data = Buffer.from(text);
    const n = Buffer.from(name);
    const crc = crc32(data);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(data.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(n.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(data.length, 20);
    central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(n.length, 28);
    central.writeUInt32LE(offset, 42);
    locals.push(local, n, data);
    centrals.push(central, n);
    offset += 30 + n.length + data.length;
  }
  const size = centrals.reduce((s, b) => s + b.length, 0);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(size, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, ...centrals, end]);
}

function threeMf(tris: V[][]): Buffer {
  const vertices = tris.flatMap((t) => t.map((v) => `<vertex x="${v[0]}" y="${v[1]}" z="${v[2]}"/>`));
  const triangles = tris.map((_, i) => `<triangle v1="${3 * i}" v2="${3 * i + 1}" v3="${3 * i + 2}"/>`);
  const model = `<?xml version="1.0" encoding="UTF-8"?>
<model unit="millimeter" xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02">
<resources><object id="1" type="model"><mesh><vertices>${vertices.join("")}</vertices><triangles>${triangles.join("")}</triangles></mesh></object></resources>
<build><item objectid="1"/></build></model>`;
  return zip([
    [
      "[Content_Types].xml",
      '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="model" ContentType="application/vnd.ms-package.3dmanufacturing-3dmodel+xml"/></Types>',
    ],
    [
      "_rels/.rels",
      '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Target="/3D/3dmodel.model" Id="rel0" Type="http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"/></Relationships>',
    ],
    ["3D/3dmodel.model", model],
  ]);
}

const cube = (s: number) =>
  boxes([
    [0, 0, 0],
    [s, s, s],
  ]);
/** A 60 × 50 slab 20 mm up on a 10 × 10 stem: its underside is 30 cm² of overhang. */
const slab = boxes(
  [
    [-5, -5, 0],
    [5, 5, 20],
  ],
  [
    [-30, -25, 20],
    [30, 25, 25],
  ],
);

async function choose(s: Session, file: string, button: string) {
  s.typed.path = file;
  await s.page.getByRole("button", { name: button, exact: true }).click();
  await s.page.getByRole("button", { name: button, exact: true }).and(s.page.locator(":enabled")).waitFor();
  s.typed.path = null;
}

const addModel = (s: Session, file: string) => choose(s, file, "Add model…");
const field = (page: Page, label: string) => page.getByLabel(label, { exact: true });

async function commitField(page: Page, label: string, value: string) {
  await field(page, label).fill(value);
  await field(page, label).press("Enter");
}

async function clickCanvas(page: Page, fx: number, fy: number) {
  const box = (await page.getByTestId("threed-canvas").boundingBox())!;
  await page.mouse.click(box.x + box.width * fx, box.y + box.height * fy);
}

test(
  "models are added, placed, checked, arranged, undone and kept in projects",
  { timeout: 300_000 },
  async (t) => {
    requirePrerequisites();
    const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-threed-models-"));
    cleanupInReverse(t)(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
    const file = (name: string) => path.join(scratch, name);
    await writeFile(file("cube.stl"), binaryStl(cube(20)));
    await writeFile(file("cube.obj"), obj(cube(15)));
    await writeFile(file("cube.3mf"), threeMf(cube(10)));
    await writeFile(
      file("wide.stl"),
      binaryStl(
        boxes([
          [0, 0, 0],
          [200, 20, 10],
        ]),
      ),
    );
    await writeFile(file("block.stl"), binaryStl(cube(100)));
    await writeFile(file("slab.stl"), binaryStl(slab));
    await writeFile(file("notamesh.stl"), "this is not a mesh at all\n");

    const s = await openSession(t, scratch, "models");
    const { page } = s;
    const pageErrors: string[] = [];
    page.on("pageerror", (e) => pageErrors.push(e.message));
    await openThreeD(page, s.server);
    await page.getByRole("button", { name: "Top", exact: true }).click();
    const problems = page.getByTestId("threed-problems");

    await t.test("an STL, an OBJ and a 3MF are added where they stand, lighting up the view", async () => {
      let lit = await litPixels(page);
      for (const name of ["cube.stl", "cube.obj", "cube.3mf"]) {
        await addModel(s, file(name));
        await page.getByTestId("threed-selected").getByRole("heading", { name }).waitFor();
        lit = await litPixelsBecome(page, "more", lit);
      }
      await page.getByTestId("threed-analysis").getByRole("heading", { name: "Ready to export" }).waitFor();
      // 20, 15 and 10 mm cubes 5 mm apart from the bed's middle: the last spans 100..110.
      assert.equal(await field(page, "Position X").inputValue(), "105");
    });

    await t.test("a file that is not a mesh is not added, and says why", async () => {
      await addModel(s, file("notamesh.stl"));
      await page
        .getByTestId("threed-plate-error")
        .getByText(/^Not added — notamesh\.stl: /)
        .waitFor();
    });

    await t.test("a model too wide for the plate is a problem to review", async () => {
      await page.getByRole("button", { name: "+ Plate" }).click();
      await addModel(s, file("wide.stl"));
      await page.getByTestId("threed-analysis").getByRole("heading", { name: "Review the plate" }).waitFor();
      await problems.getByText("wide.stl is 35.0 mm outside the plate in X", { exact: true }).waitFor();
    });

    await t.test(
      "number fields: refused input changes nothing, Esc restores, a scale keeps its mirror",
      async () => {
        for (const typed of ["abc", "1e400", "65"]) {
          await commitField(page, "Position X", typed);
          assert.equal(await field(page, "Position X").inputValue(), "65");
        }
        assert.equal(await page.getByRole("button", { name: "Undo" }).isDisabled(), false);
        await field(page, "Position Y").fill("12");
        await field(page, "Position Y").press("Escape");
        assert.equal(await field(page, "Position Y").inputValue(), "65");
        await page.getByRole("button", { name: "Mirror X" }).click();
        assert.equal(await field(page, "Scale X").inputValue(), "100");
      },
    );

    await t.test("Arrange sends what does not fit to new plates, undo and redo follow", async () => {
      await page.getByRole("button", { name: "+ Plate" }).click();
      for (let i = 0; i < 3; i++) await addModel(s, file("block.stl"));
      await page.getByRole("button", { name: "Arrange" }).click();
      await page
        .getByTestId("threed-notice")
        .getByText("Arranged 1 model(s) on plate 3. 2 did not fit, so they went to plate 4, 5.", {
          exact: true,
        })
        .waitFor();
      await page.getByRole("button", { name: "Plate 5" }).waitFor();
      await page.getByRole("button", { name: "Undo" }).click();
      await page.getByRole("button", { name: "Plate 4" }).waitFor({ state: "detached" });
      await page.getByRole("button", { name: "Redo" }).click();
      await page.getByRole("button", { name: "Plate 5" }).waitFor();
    });

    await t.test("deleting plate 4 of 5 moves plate 5's model down", async () => {
      await page.getByRole("button", { name: "Plate 4" }).click();
      s.typed.path = "";
      page.once("dialog", () => undefined);
      await page.getByRole("button", { name: "Delete plate 4" }).click();
      await page.getByRole("button", { name: "Plate 5" }).waitFor({ state: "detached" });
      s.typed.path = null;
      await page.getByRole("button", { name: "Plate 4", exact: true }).waitFor();
    });

    await t.test("Save, reload, Open: the same plates", async () => {
      await choose(s, file("shop.quorvex3d"), "Save project");
      await page
        .getByTestId("threed-notice")
        .getByText("Saved shop.quorvex3d. It keeps where each model sits, not copies of the model files.")
        .waitFor();
      const saved = JSON.parse(await readFile(file("shop.quorvex3d"), "utf8"));
      assert.equal(saved.kind, "quorvex-3d-project");
      assert.equal(saved.objects.length, 6);
      await openThreeD(page, s.server);
      await choose(s, file("shop.quorvex3d"), "Open project…");
      await page.getByTestId("threed-notice").getByText("Opened shop.quorvex3d.").waitFor();
      await page.getByRole("button", { name: "Plate 4", exact: true }).waitFor();
    });

    await t.test("a version-1 project opens on plate 1; a missing file is left out and kept", async () => {
      const entry = (name: string, x: number) => ({
        name,
        filePath: file(name),
        plate: 3,
        t: { x, y: 65, z: 10, rx: 0, ry: 0, rz: 0, sx: 1, sy: 1, sz: 1 },
      });
      await writeFile(
        file("old.quorvex3d"),
        JSON.stringify({
          kind: "quorvex-3d-project",
          version: 1,
          printerId: "xyz-davinci-color-mini",
          objects: [entry("cube.stl", 40), entry("gone.stl", 90)],
        }),
      );
      await choose(s, file("old.quorvex3d"), "Open project…");
      await page
        .getByTestId("threed-plate-error")
        .getByText(
          "Left out of this project because their files are missing or unreadable (they stay in the project file; open it again once the files are back): gone.stl",
        )
        .waitFor();
      assert.equal(await page.getByRole("button", { name: /^Plate 2/ }).count(), 0);
      await choose(s, "", "Save project");
      await page.getByTestId("threed-notice").getByText("Saved old.quorvex3d.", { exact: false }).waitFor();
      const saved = JSON.parse(await readFile(file("old.quorvex3d"), "utf8"));
      assert.equal(saved.version, 2);
      assert.deepEqual(
        saved.objects.map((o: { name: string; plate: number }) => [o.name, o.plate]),
        [
          ["cube.stl", 0],
          ["gone.stl", 0],
        ],
      );
    });

    await t.test("a left-out model added again goes back to its place and is saved once", async () => {
      await writeFile(file("gone.stl"), binaryStl(cube(10)));
      await addModel(s, file("gone.stl"));
      await page
        .getByTestId("threed-notice")
        .getByText("Put back where the project had them: gone.stl.", { exact: true })
        .waitFor();
      await page.getByTestId("threed-selected").getByRole("heading", { name: "gone.stl" }).waitFor();
      assert.equal(await field(page, "Position X").inputValue(), "90");
      await choose(s, "", "Save project");
      await page.getByTestId("threed-notice").getByText("Saved old.quorvex3d.", { exact: false }).waitFor();
      const saved = JSON.parse(await readFile(file("old.quorvex3d"), "utf8"));
      assert.deepEqual(
        saved.objects.map((o: { name: string; plate: number; t: { x: number } }) => [o.name, o.plate, o.t.x]),
        [
          ["cube.stl", 0, 40],
          ["gone.stl", 0, 90],
        ],
      );
      await choose(s, file("old.quorvex3d"), "Open project…");
      await page.getByTestId("threed-notice").getByText("Opened old.quorvex3d.").waitFor();
      assert.equal(await page.getByTestId("threed-plate-error").count(), 0);
    });

    await t.test("the overhang view turns the slab's underside red", async () => {
      await page.getByRole("button", { name: "+ Plate" }).click();
      await addModel(s, file("slab.stl"));
      await page
        .getByTestId("threed-overhang")
        .getByText(/^30\.0 cm² \(\d+%\)$/)
        .waitFor();
      await page.getByRole("button", { name: "Front", exact: true }).click();
      // From below the slab (the lowest pitch), where its underside faces the camera.
      for (let i = 0; i < 3; i++) await page.getByTestId("threed-canvas").press("ArrowDown");
      const axisOnly = await pixels(page, "red");
      await page.getByRole("button", { name: "Overhangs" }).click();
      await pixelsBecome(page, "red", "more", axisOnly + 500);
    });

    await t.test("lay flat by clicking the top face, then measure between two clicks", async () => {
      await page.getByRole("button", { name: "Top", exact: true }).click();
      await page.getByRole("button", { name: "Lay flat on a face…" }).click();
      await clickCanvas(page, 0.5, 0.5);
      await page.waitForFunction(
        () =>
          (document.querySelector('input[aria-label="Rotation X"]') as HTMLInputElement | null)?.value ===
          "180",
      );
      await page.getByRole("button", { name: "Measure" }).click();
      await clickCanvas(page, 0.5, 0.5);
      await clickCanvas(page, 0.6, 0.5);
      await page
        .getByTestId("threed-measure")
        .getByText(/^Distance \d+\.\d\d mm \(X /)
        .waitFor();
      await page.keyboard.press("Escape");
      await page.getByTestId("threed-measure").waitFor({ state: "detached" });
    });

    await t.test("the workspace passes the accessibility scan", async () => {
      assert.deepEqual(await severeAccessibilityFindings(page), []);
      assert.deepEqual(pageErrors, []);
    });
  },
);
