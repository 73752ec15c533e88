// First paint of the Prepare artwork tab for a 12,000 × 8,000 px artwork with a deep report of
// 256 × 256 heat cells, against the same tab painting the artwork without a report, in Debian's
// headless Chromium against a real quorvex-web. Target: at most 1.5 times the plain paint; the heat
// pictures are made once per report, so a repaint costs no more. Prints one line per measurement
// (median of the runs) and the ratio.
//   npm run build, rebuild quorvex-web (it embeds dist/), then
//   QUORVEX_WEB_BIN=$PWD/../build/quorvex-web npm run bench:prepare
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import type { Page } from "playwright-core";
import {
  ensureFrontEnd,
  launchBrowser,
  missingPrerequisite,
  startAt,
  startServer,
  stopServer,
} from "../e2e/harness";
import { median } from "./median";

const runs = 7;
const cells = 256;

const record = (id: string) => ({
  id,
  fileName: `${id}.png`,
  format: "png",
  widthPx: 12000,
  heightPx: 8000,
  dpiX: 300,
  dpiY: 300,
  dpiAssumed: false,
  hasAlpha: true,
  fileSizeBytes: 150_000_000,
  sha256: "ab".repeat(32),
  importedAt: "2026-12-01T09:00:00Z",
  previewPath: "",
  thumbPath: "",
  sourcePath: "",
});
const heat = () => Array.from({ length: cells * cells }, (_, k) => (k * 37) % 256);
const report = {
  artworkSha256: "ab".repeat(32),
  inputsHash: "x",
  generatedAt: "2026-12-01T09:00:00Z",
  blur: {
    varianceOfLaplacian: 200,
    classification: "SHARP",
    analysisMaxSidePx: 2048,
    inkSamplePx: 5000,
    inkSamplePct: 10,
  },
  thinLines: {
    targetDpi: 300,
    analysisWidthPx: 2048,
    analysisHeightPx: 1365,
    downsampled: true,
    sourceUndersampled: false,
    totalFeatures: 40,
    totalInkPx: 9000,
    minStrokeWidthMm: 0.2,
    band2Dots: { maxDots: 2, maxWidthMm: 0.17, featureCount: 3, inkAreaPct: 1 },
    band4Dots: { maxDots: 4, maxWidthMm: 0.34, featureCount: 9, inkAreaPct: 2 },
  },
  pureWhite: {
    sourceWidthPx: 12000,
    sourceHeightPx: 8000,
    nonTransparentPx: 1000,
    pureWhitePx: 0,
    nearWhitePx: 0,
    nearWhiteMin: 250,
  },
  visual: {
    nonTransparentPx: 1000,
    semiTransparentPx: 10,
    semiTransparentPct: 1,
    softAreaPx: 0,
    softAreaPct: 0,
    edgeTopPx: 0,
    edgeBottomPx: 0,
    edgeLeftPx: 0,
    edgeRightPx: 0,
    sourceWidthPx: 12000,
    sourceHeightPx: 8000,
    heatWidth: cells,
    heatHeight: cells,
    heatSemiTransparent: heat(),
    heatThinLines: heat(),
  },
};
const placement = { xMm: 0, yMm: 0, widthMm: 1016, heightMm: 677.3, rotationDeg: 0, mirrored: false };

// The page-side code goes as text, so that the compiler adds no helpers the page lacks.
const show = (id: string) => `(() => {
  const s = window.__quorvexStore.getState();
  s.setArea("PRINT");
  s.selectArtwork(${JSON.stringify(id)});
  s.placeArtworkExactly(${JSON.stringify(placement)});
})()`;

/** Milliseconds from opening CREATE until the selector is drawn and a frame has been painted. */
function firstPaint(page: Page, selector: string): Promise<number> {
  return page.evaluate(`new Promise((resolve) => {
    const start = performance.now();
    window.__quorvexStore.getState().setArea("CREATE");
    const check = () => {
      if (document.querySelector(${JSON.stringify(selector)}))
        requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start)));
      else requestAnimationFrame(check);
    };
    check();
  })`) as Promise<number>;
}

const missing = missingPrerequisite();
if (missing) {
  console.log(`skipped: ${missing}`);
  process.exit(0);
}
const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-bench-prepare-"));
const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"));
await startAt(server); // past the device chooser, as the browser tests start
const context = await launchBrowser(path.join(scratch, "profile"));
try {
  await ensureFrontEnd(context, server);
  const answer = (body: unknown) => ({
    status: 200,
    contentType: "application/json",
    body: JSON.stringify(body),
  });
  await context.route(`${server.url}/ipc/list_artwork`, (route) =>
    route.fulfill(answer([record("measured"), record("plain")])),
  );
  await context.route(`${server.url}/ipc/deep_preflight`, (route) => route.fulfill(answer(report)));
  const page = context.pages()[0] ?? (await context.newPage());
  await page.goto(server.pageUrl);
  await page.locator("#boot-splash").waitFor({ state: "detached", timeout: 60_000 });
  await page.evaluate(`(async () => {
    const s = window.__quorvexStore.getState();
    await s.refreshArtwork();
    ${show("measured")};
    await window.__quorvexStore.getState().runDeepPreflight("measured");
  })()`);
  const plain: number[] = [];
  const withHeat: number[] = [];
  for (let run = 0; run < runs; run++) {
    await page.evaluate(show("plain"));
    plain.push(await firstPaint(page, ".readiness-card"));
    await page.evaluate(show("measured"));
    withHeat.push(await firstPaint(page, '.readiness-card [data-heat="thin"]'));
  }
  const a = median(plain);
  const b = median(withHeat);
  console.log(`prepare tab first paint, artwork alone: ${a.toFixed(1)} ms`);
  console.log(`prepare tab first paint, with ${cells} × ${cells} heat cells: ${b.toFixed(1)} ms`);
  console.log(`ratio ${(b / a).toFixed(2)} (target ≤ 1.5)`);
} finally {
  await context.close();
  await stopServer(server);
  await rm(scratch, { recursive: true, force: true, maxRetries: 5 });
}
