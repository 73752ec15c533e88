// Adding a 2,000,000-triangle model to the 3D workspace, in Debian's headless Chromium (software
// WebGL) against a real quorvex-web. Anchor, measured in the same page on a canvas of the same size:
// uploading the same 72 MB of floats to one WebGL buffer and drawing it once; and one plain redraw.
// Targets: the model shown ≤ 2 × the anchor after its reply arrived (the reply is read through one
// Float32Array view); a placement change redrawn ≤ 1.5 × a plain redraw (no re-upload); the overhang
// area of the model under 0.5 s; the page's heap growth ≤ 1.5 × the geometry's bytes. Exits 1 when
// a target is missed.
//   npm run build, rebuild quorvex-web (it embeds dist/), then
//   QUORVEX_WEB_BIN=$PWD/../build/quorvex-web npm run bench:model
import { open, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { missingPrerequisite } from "../e2e/harness";
import { closeThreeDBench, openThreeDBench, plainGl, reportTargets } from "./threedBench";
import {
  placementMatrix,
  defaultPlacement,
  meshCentre,
  overhangArea,
} from "../src/features/threed/placement";

const triangles = 2_000_000;
const side = 1000; // a 1000 × 1000 grid of squares, two triangles each, on a gentle wave

/** The grid as a binary STL, written in slices. */
async function writeModel(file: string): Promise<Float32Array> {
  const floats = new Float32Array(triangles * 9);
  const h = (i: number, j: number) => 5 + 4 * Math.sin(i / 40) * Math.cos(j / 55);
  let k = 0;
  for (let i = 0; i < side; i++)
    for (let j = 0; j < side; j++) {
      const [x0, y0, x1, y1] = [i * 0.1, j * 0.1, (i + 1) * 0.1, (j + 1) * 0.1];
      floats.set([x0, y0, h(i, j), x1, y0, h(i + 1, j), x1, y1, h(i + 1, j + 1)], k);
      floats.set([x0, y0, h(i, j), x1, y1, h(i + 1, j + 1), x0, y1, h(i, j + 1)], k + 9);
      k += 18;
    }
  const out = await open(file, "w");
  const head = Buffer.alloc(84);
  head.writeUInt32LE(triangles, 80);
  await out.write(head);
  const chunk = 100_000;
  for (let t = 0; t < triangles; t += chunk) {
    const b = Buffer.alloc(50 * chunk);
    for (let n = 0; n < chunk; n++)
      for (let c = 0; c < 9; c++) b.writeFloatLE(floats[(t + n) * 9 + c]!, 50 * n + 12 + 4 * c);
    await out.write(b);
  }
  await out.close();
  return floats;
}

// The anchor, as page-side text so the compiler adds no helpers the page lacks.
const anchor = (filePath: string, width: number, height: number) => `(async () => {
  const reply = await window.__quorvexClient.invoke("load_mesh_geometry", { filePath: ${JSON.stringify(filePath)} });
  ${plainGl(width, height, "0.02,0,0,0, 0,0.02,0,0, 0,0,-0.01,0, -1,-1,0,1")}
  gl.enable(gl.DEPTH_TEST);
  const vao = gl.createVertexArray(); gl.bindVertexArray(vao);
  const buffer = gl.createBuffer();
  const sync = () => gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
  const n = reply.byteLength / 12;
  const draw = () => { gl.clear(gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT); gl.drawArrays(gl.TRIANGLES, 0, n); sync(); };
  gl.viewport(0, 0, canvas.width, canvas.height);
  let t = performance.now();
  gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array(reply), gl.STATIC_DRAW);
  const loc = gl.getAttribLocation(p, "aPos");
  gl.enableVertexAttribArray(loc); gl.vertexAttribPointer(loc, 3, gl.FLOAT, false, 12, 0);
  draw();
  const uploadPlusDraw = performance.now() - t;
  const draws = [];
  for (let run = 0; run < 3; run++) { t = performance.now(); draw(); draws.push(performance.now() - t); }
  draws.sort((a, b) => a - b);
  gl.deleteBuffer(buffer);
  return { replyBytes: reply.byteLength, uploadPlusDraw, draw: draws[1] };
})()`;

const missing = missingPrerequisite();
if (missing) {
  console.log(`skipped: ${missing}`);
  process.exit(0);
}
const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-bench-model-"));
const file = path.join(scratch, "two-million.stl");
const floats = await writeModel(file);
let failed = false;
const bench = await openThreeDBench(scratch, file);
try {
  const { page, heap } = bench;
  const heapBefore = await heap();
  await page.getByRole("button", { name: "Add model…" }).click();
  await page.getByTestId("threed-selected").waitFor({ timeout: 600_000 });
  await page.waitForFunction("window.__quorvexThreeDTimings.modelFirstDrawMs !== undefined", null, {
    timeout: 600_000,
  });
  const shown = (await page.evaluate("window.__quorvexThreeDTimings.modelFirstDrawMs")) as number;
  const heapAfter = await heap();

  const draws = (await page.evaluate("window.__quorvexThreeDTimings.draws")) as number;
  await page.getByLabel("Position X", { exact: true }).fill("60");
  await page.getByLabel("Position X", { exact: true }).press("Enter");
  await page.waitForFunction(`window.__quorvexThreeDTimings.draws > ${draws}`, null, { timeout: 600_000 });
  const placementDraw = (await page.evaluate("window.__quorvexThreeDTimings.drawMs")) as number;

  const size = await page
    .getByTestId("threed-canvas")
    .evaluate((c) => [(c as HTMLCanvasElement).width, (c as HTMLCanvasElement).height]);
  const a = (await page.evaluate(anchor(file, size[0]!, size[1]!))) as {
    replyBytes: number;
    uploadPlusDraw: number;
    draw: number;
  };

  // The overhang area runs in the page's engine too (V8); timed here on the same floats.
  const matrix = placementMatrix({ ...defaultPlacement, z: 5 }, meshCentre(floats));
  const start = performance.now();
  overhangArea(floats, matrix);
  const overhangMs = performance.now() - start;

  const lines: [string, number, number, number][] = [
    ["model shown after its reply vs upload plus draw", shown, a.uploadPlusDraw, 2],
    ["placement change redraw vs one plain redraw", placementDraw, a.draw, 1.5],
    ["overhang area (ms) vs 500 ms", overhangMs, 500, 1],
    ["heap growth vs the geometry's bytes", heapAfter - heapBefore, a.replyBytes, 1.5],
  ];
  console.log(
    `triangles ${triangles}, reply ${(a.replyBytes / 1e6).toFixed(1)} MB, canvas ${size.join(" × ")}`,
  );
  failed = reportTargets(lines);
} finally {
  await closeThreeDBench(bench);
  await rm(scratch, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
