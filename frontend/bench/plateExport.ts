// Exporting a plate of four 500,000-triangle models from the 3D workspace, in Debian's headless
// Chromium against a real quorvex-web. Anchors, measured from the same page: the same
// "export_plate_stl" call (the same files, triangles and output folder) made directly, and the
// on-disk check's reads of the four files. Target: from the busy text to the export facts (after the
// save dialog) within 1.3 × the direct export plus the reads; the check reads each file once
// through typed-array views. Exits 1 when the target is missed.
//   npm run build, rebuild quorvex-web (it embeds dist/), then
//   QUORVEX_WEB_BIN=$PWD/../build/quorvex-web npm run bench:plate
import { mkdtemp, open, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { missingPrerequisite } from "../e2e/harness";
import { closeThreeDBench, openThreeDBench, reportTargets } from "./threedBench";
import { median } from "./median";

const triangles = 500_000;
const side = 500; // a 500 × 500 grid of squares, two triangles each, on a gentle wave
const models = 4;
const runs = 3;

/** One wave-shaped sheet as a binary STL, offset in height so the four files differ. */
async function writeModel(file: string, lift: number): Promise<void> {
  const out = await open(file, "w");
  const head = Buffer.alloc(84);
  head.writeUInt32LE(triangles, 80);
  await out.write(head);
  const h = (i: number, j: number) => lift + 5 + 4 * Math.sin(i / 40) * Math.cos(j / 55);
  for (let i = 0; i < side; i++) {
    const b = Buffer.alloc(50 * 2 * side);
    for (let j = 0; j < side; j++) {
      const [x0, y0, x1, y1] = [i * 0.1, j * 0.1, (i + 1) * 0.1, (j + 1) * 0.1];
      const tris = [
        [x0, y0, h(i, j), x1, y0, h(i + 1, j), x1, y1, h(i + 1, j + 1)],
        [x0, y0, h(i, j), x1, y1, h(i + 1, j + 1), x0, y1, h(i, j + 1)],
      ];
      tris.forEach((t, k) => t.forEach((v, c) => b.writeFloatLE(v, 50 * (2 * j + k) + 12 + 4 * c)));
    }
    await out.write(b);
  }
  await out.close();
}

// The anchors, as page-side text so the compiler adds no helpers the page lacks.
const anchors = (files: string[], outPath: string) => `(async () => {
  const invoke = window.__quorvexClient.invoke;
  const files = ${JSON.stringify(files)};
  const objects = files.map((filePath, i) => ({
    filePath, matrix: [1,0,0,0, 0,1,0,0, 0,0,1,0, 10 + 55 * i,10,0,1],
  }));
  const exports = [], reads = [];
  for (let run = 0; run < ${runs}; run++) {
    let t = performance.now();
    await invoke("export_plate_stl", { objects, outPath: ${JSON.stringify(outPath)} });
    exports.push(performance.now() - t);
    t = performance.now();
    await Promise.all(files.map((filePath) => invoke("load_mesh_geometry", { filePath })));
    reads.push(performance.now() - t);
  }
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  return { exportMs: median(exports), readMs: median(reads) };
})()`;

// Page-side: times from the busy text to the export facts, once, on the next export.
const watchExport = `(() => {
  window.__plateExport = new Promise((resolve) => {
    let start = null;
    const observer = new MutationObserver(() => {
      if (start === null && [...document.querySelectorAll("button")].some((b) => b.textContent === "Writing STL…"))
        start = performance.now();
      if (start !== null && document.querySelector('[data-testid="threed-export"]')) {
        observer.disconnect();
        resolve(performance.now() - start);
      }
    });
    observer.observe(document.body, { childList: true, subtree: true, characterData: true });
  });
})()`;

const missing = missingPrerequisite();
if (missing) {
  console.log(`skipped: ${missing}`);
  process.exit(0);
}
const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-bench-plate-"));
const files = Array.from({ length: models }, (_, i) => path.join(scratch, `sheet-${i + 1}.stl`));
for (const [i, f] of files.entries()) await writeModel(f, i);
let answer = files[0]!;
let failed = false;
const bench = await openThreeDBench(scratch, () => answer);
try {
  const { page } = bench;
  for (const [i, f] of files.entries()) {
    answer = f;
    await page.getByRole("button", { name: "Add model…" }).click();
    await page
      .getByTestId("threed-analysis")
      .locator(".threed-facts__row", { hasText: "Models" })
      .getByText(String(i + 1), { exact: true })
      .waitFor({ timeout: 600_000 });
  }

  const clicks: number[] = [];
  for (let run = 0; run < runs; run++) {
    answer = path.join(scratch, `plate-${run}.stl`);
    await page.evaluate(watchExport);
    await page.getByRole("button", { name: "Export plate STL…" }).click();
    clicks.push((await page.evaluate("window.__plateExport")) as number);
    // Any change of the plate clears the facts; the next run's watch waits for them again.
    await page.getByRole("button", { name: "Arrange" }).click();
    await page.getByTestId("threed-export").waitFor({ state: "detached" });
    console.log(`busy text to facts: ${clicks.at(-1)!.toFixed(0)} ms`);
  }
  const a = (await page.evaluate(anchors(files, path.join(scratch, "anchor.stl")))) as {
    exportMs: number;
    readMs: number;
  };
  console.log(`direct export ${a.exportMs.toFixed(0)} ms, four reads ${a.readMs.toFixed(0)} ms`);
  failed = reportTargets([
    [
      "busy text to facts (median) vs 1.3 × direct export + reads",
      median(clicks),
      1.3 * a.exportMs + a.readMs,
      1,
    ],
  ]);
} finally {
  await closeThreeDBench(bench);
  await rm(scratch, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
