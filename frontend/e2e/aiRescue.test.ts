// The shirt rescue in the AI studio against a real quorvex-web and Chromium's fake camera, fed a
// picture this test writes: a light shirt on the platen seen in perspective, a large dark print and
// one small spot. The platen is calibrated through the screens; the fill picture needs no engine.
import { existsSync } from "node:fs";
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import {
  cleanupInReverse,
  ensureFrontEnd,
  launchBrowser,
  placementNumbers,
  readPng,
  reachable,
  severeAccessibilityFindings,
  requirePrerequisites,
  startAt,
  startServer,
  stopServer,
  type Server,
} from "./harness";
import { localAiHome, startOpenAiPeer } from "./aiPeers";
import { ipc } from "./jobFixtures";

type Run = { tool?: string; args?: string[] };
const runsOf = async (control: string): Promise<Run[]> => {
  const file = path.join(control, "runs.jsonl");
  if (!existsSync(file)) return [];
  return (await readFile(file, "utf8"))
    .split("\n")
    .filter(Boolean)
    .map((l) => JSON.parse(l) as Run)
    .filter((r) => r.tool);
};

const width = 640;
const height = 480;
const corners: [number, number][] = [
  [140, 90],
  [520, 110],
  [560, 400],
  [90, 380],
];
const inside = (x: number, y: number) =>
  corners.every(([ax, ay], i) => {
    const [bx, by] = corners[(i + 1) % 4]!;
    return (bx - ax) * (y - ay) - (by - ay) * (x - ax) >= 0;
  });

/** The shirt fills the platen; the print is a large dark disc, the spot a small grey one. */
function y4m(): Buffer {
  const luma = Buffer.alloc(width * height);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      const px = x + 0.5;
      const py = y + 0.5;
      luma[y * width + x] = !inside(px, py)
        ? 40
        : Math.hypot(px - 330, py - 230) < 55
          ? 30
          : Math.hypot(px - 260, py - 320) < 6
            ? 80
            : 215;
    }
  const chroma = Buffer.alloc((width / 2) * (height / 2), 128);
  const frame = Buffer.concat([Buffer.from("FRAME\n"), luma, chroma, chroma]);
  return Buffer.concat([
    Buffer.from(`YUV4MPEG2 W${width} H${height} F30:1 Ip A1:1 C420jpeg\n`),
    frame,
    frame,
    frame,
  ]);
}

async function clickCorner(page: Page, [x, y]: [number, number]) {
  const stage = page.getByTestId("camera-stage");
  await stage.scrollIntoViewIfNeeded();
  const box = (await stage.boundingBox())!;
  await page.mouse.click(box.x + (x / width) * box.width, box.y + (y / height) * box.height);
}

/** quorvex-web with `env`, the fake camera, the AI studio open and the platen calibrated. */
async function openRescue(
  defer: (step: () => unknown) => void,
  scratch: string,
  env: Record<string, string>,
  prepare: (server: Server) => Promise<unknown> = async () => undefined,
) {
  const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"), {
    HOME: path.join(scratch, "home"),
    QUORVEX_WEB_TEST_HOOKS: "1",
    ...env,
  });
  defer(() => stopServer(server));
  await startAt(server);
  await prepare(server);
  const video = path.join(scratch, "shirt.y4m");
  await writeFile(video, y4m());
  const context = await launchBrowser(path.join(scratch, "profile"), [
    "--use-fake-device-for-media-stream",
    `--use-file-for-fake-video-capture=${video}`,
    "--use-fake-ui-for-media-stream",
  ]);
  defer(() => context.close());
  await ensureFrontEnd(context, server);
  const page = context.pages()[0] ?? (await context.newPage());
  const pageErrors: string[] = [];
  page.on("pageerror", (e) => pageErrors.push(e.message));
  await page.goto(server.pageUrl);
  await page.locator("#boot-splash").waitFor({ state: "detached", timeout: 60_000 });
  await page.getByRole("button", { name: "Workspaces" }).click();
  const launcher = page.getByRole("dialog", { name: "Choose where you want to work" });
  await launcher.locator('[data-destination="ai"]').first().click();
  await page.getByRole("heading", { name: "AI Studio" }).waitFor();
  // The studio opens on a new design; the shirt mode is the one with the camera.
  await page.getByRole("radio", { name: "Design around what's on the shirt" }).click();

  // Open the fake camera and mark the platen's corners.
  const list = page.getByRole("combobox", { name: "Camera", exact: true });
  const option = list.and(page.locator(":enabled")).locator("option:not([value=''])").first();
  await option.waitFor({ state: "attached" });
  await list.selectOption((await option.getAttribute("value"))!);
  await page.getByText("Camera: Live picture").waitFor();
  await page
    .getByText("Rescue this shirt (AI) appears here once the platen corners are marked for this camera.")
    .waitFor();
  await page.getByRole("button", { name: "Calibrate platen corners" }).click();
  for (const c of corners) await clickCorner(page, c);
  await page.getByRole("button", { name: "Use these corners" }).click();
  await page.getByText("Calibration: Matches this frame").waitFor();

  const card = page.locator("details.ai-rescue");
  return { server, page, pageErrors, launcher, card };
}

test(
  "a printed shirt captured, filled with Ocean and placed over the printable area",
  { timeout: 240_000 },
  async (t) => {
    requirePrerequisites();
    const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-ai-rescue-"));
    const control = path.join(scratch, "standin");
    await mkdir(control, { recursive: true });
    await localAiHome(path.join(scratch, "home"));
    const defer = cleanupInReverse(t);
    defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
    const { server, page, pageErrors, launcher, card } = await openRescue(defer, scratch, {
      MFLUX_STANDIN_DIR: control,
    });
    await card.getByText("Design around what's on the shirt", { exact: true }).waitFor();
    await card.getByText("Capture the shirt first (step 1).").waitFor();
    await card.getByRole("button", { name: "1. Capture the shirt" }).click();
    await card.getByText("1 mistake found, 1 confirmed.").waitFor();
    // The analysis ran in the worker, not on the page's thread.
    assert.ok(
      await page.evaluate(() =>
        performance.getEntriesByType("resource").some((e) => /rescue\.worker/.test(e.name)),
      ),
      "the rescue worker was loaded",
    );

    // Over the mistakes: with the only mistake set aside there is nothing to cover.
    await card.getByRole("radio", { name: "Over the mistakes" }).check();
    await card.getByLabel("2. Your design idea").fill("tiny gold stars");
    await card.getByRole("button", { name: "1: mistake" }).click();
    await card.getByText("1 mistake found, 0 confirmed.").waitFor();
    await card.getByRole("button", { name: "3. Make the new ink" }).click();
    await card.getByText("Confirm at least one mistake, or mark one with the brush, first.").waitFor();
    assert.deepEqual(await runsOf(control), []);

    // Confirmed again, the local engine edits the true-size photo at the working size.
    await card.getByRole("button", { name: "1: not a mistake" }).click();
    await card.getByText("1 mistake found, 1 confirmed.").waitFor();
    await card.getByRole("button", { name: "3. Make the new ink" }).click();
    await card.getByText(/^New ink: \d+\.\d cm² \(\d+% of the bare shirt\)\./).waitFor();
    const [run] = await runsOf(control);
    assert.equal(run?.tool, "mflux-generate-flux2-edit");
    const arg = (flag: string) => run?.args?.[run.args.indexOf(flag) + 1];
    const size = await page
      .getByTestId("rescue-canvas")
      .evaluate((c: HTMLCanvasElement) => [c.width, c.height]);
    assert.deepEqual([Number(arg("--width")), Number(arg("--height"))], size);
    assert.match(
      run?.args?.find((a) => a.startsWith("--prompt="))?.slice("--prompt=".length) ?? "",
      /^Flat full-frame artwork seen straight on\. Cover the small stray marks and ink spots at the [a-z ]+ with: tiny gold stars\./,
    );
    await card.getByRole("radio", { name: "Around the design" }).check();

    // The smallest window: the card's steps in reach, and no serious accessibility finding.
    const viewport = { width: 1180, height: 760 };
    await page.setViewportSize(viewport);
    for (const name of ["Capture again", "3. Make the new ink", "Ocean", "Looks right — use this layer"]) {
      const target = card.getByRole("button", { name });
      await target.scrollIntoViewIfNeeded();
      assert.equal(await reachable(target, viewport), true, name);
    }
    assert.deepEqual(await severeAccessibilityFindings(page), []);
    await card.getByRole("button", { name: "Ocean" }).click();
    await card.getByText(/^New ink: \d+\.\d cm² \(\d+% of the bare shirt\)\.$/).waitFor();
    await page.getByTestId("camera-rescue-overlay").waitFor();
    await card.getByRole("button", { name: "Looks right — use this layer" }).click();
    await page
      .getByText(
        /^"Shirt design \d{4}-\d\d-\d\d \d\d:\d\d" is selected and placed where the camera saw the shirt/,
      )
      .waitFor();

    const library = await ipc<{ fileName: string; widthPx: number; heightPx: number; dpiX: number }[]>(
      server,
      "list_artwork",
      {},
    );
    const layer = library.find((a) => a.fileName.startsWith("Shirt design "));
    assert.ok(layer, JSON.stringify(library));
    // The layer covers the printable area of the platen in use at 300 dpi.
    const platenName = /on the platen "([^"]+)"/.exec(
      (await page.getByText(/^This uses the platen camera/).textContent()) ?? "",
    )?.[1];
    type PlatenData = {
      name: string;
      widthMm: number;
      heightMm: number;
      marginLeftMm: number;
      marginRightMm: number;
      marginTopMm: number;
      marginBottomMm: number;
    };
    const platen = (await ipc<PlatenData[]>(server, "list_platens", {})).find((p) => p.name === platenName);
    assert.ok(platen, platenName);
    const side = (mm: number) => Math.ceil(Math.round((mm / 25.4) * 300 * 1e6) / 1e6);
    assert.deepEqual(
      [layer.widthPx, layer.heightPx],
      [
        side(platen.widthMm - platen.marginLeftMm - platen.marginRightMm),
        side(platen.heightMm - platen.marginTopMm - platen.marginBottomMm),
      ],
    );
    assert.ok(Math.abs(layer.dpiX - 300) < 0.01, String(layer.dpiX));

    // On the Print canvas it is the selected artwork, placed at 0, 0 across the printable area.
    await page.getByRole("button", { name: "Workspaces" }).click();
    await launcher.locator('[data-destination="dtg"]').first().click();
    await launcher.waitFor({ state: "detached" });
    await page.locator(".placement-readout").waitFor();
    const [w, h, x, y] = await placementNumbers(page);
    assert.deepEqual(
      [w, h, x, y].map((v) => Math.round(v)),
      [
        Math.round(platen.widthMm - platen.marginLeftMm - platen.marginRightMm),
        Math.round(platen.heightMm - platen.marginTopMm - platen.marginBottomMm),
        0,
        0,
      ],
    );
    assert.deepEqual(pageErrors, []);
  },
);

test(
  "with the OpenAI key the shirt goes padded, with its mask, only after consent",
  { timeout: 240_000 },
  async (t) => {
    requirePrerequisites();
    const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-ai-rescue-openai-"));
    const defer = cleanupInReverse(t);
    defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
    const peer = await startOpenAiPeer(path.join(scratch, "peer"), defer);
    const env = {
      QUORVEX_TEST_OPENAI_BASE: `https://127.0.0.1:${peer.port}/v1`,
      CURL_CA_BUNDLE: peer.cert,
      DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(scratch, "no-bus")}`,
    };
    const { page, pageErrors, card } = await openRescue(defer, scratch, env, async (server) => {
      await ipc(server, "ai_connect_openai_key", { key: "sk-test-0123456789abcdefwxyz" });
      await ipc(server, "set_setting", { key: "ai.engine", value: "OPENAI" });
    });
    await card.getByRole("button", { name: "1. Capture the shirt" }).click();
    await card.getByText("1 mistake found, 1 confirmed.").waitFor();
    await card.getByLabel("2. Your design idea").fill("a sunset sky all over");
    const make = card.getByRole("button", { name: "3. Make the new ink" });

    // The question holds the request until it is answered.
    const question = page.waitForEvent("dialog");
    const clicked = make.click();
    const dialog = await question;
    const asked = dialog.message();
    await dialog.dismiss();
    await clicked;
    assert.match(asked, /^Send to OpenAI\?/);
    assert.equal(existsSync(peer.requests), false, "nothing was sent");

    page.once("dialog", (d) => void d.accept());
    await make.click();
    await card.getByText(/^New ink: \d+\.\d cm² \(\d+% of the bare shirt\)\./).waitFor();
    const [request, ...more] = (await readFile(peer.requests, "utf8"))
      .split("\n")
      .filter(Boolean)
      .map((l) => JSON.parse(l) as { path: string; parts: { name: string; data: string }[] });
    assert.deepEqual(more, []);
    assert.equal(request?.path, "/v1/images/edits");
    const part = (name: string) =>
      readPng(Buffer.from(request!.parts.find((p) => p.name === name)!.data, "base64"));
    const [w, h] = await page
      .getByTestId("rescue-canvas")
      .evaluate((c: HTMLCanvasElement) => [c.width, c.height]);
    // Padded to 3 : 2, 2 : 3 or square, centred; the mask black in the padding and open on bare shirt.
    const r = w! / h!;
    const pw =
      r > 1.2
        ? w!
        : r < 1 / 1.2
          ? Math.max(w!, Math.ceil((Math.max(h!, Math.ceil(w! * 1.5)) * 2) / 3))
          : Math.max(w!, h!);
    const ph =
      r > 1.2 ? Math.max(h!, Math.ceil((w! * 2) / 3)) : r < 1 / 1.2 ? Math.max(h!, Math.ceil(w! * 1.5)) : pw;
    const image = part("image");
    const mask = part("mask");
    assert.deepEqual([image.width, image.height, mask.width, mask.height], [pw, ph, pw, ph]);
    const left = Math.floor((pw - w!) / 2);
    const top = Math.floor((ph - h!) / 2);
    const alpha = (x: number, y: number) => mask.rgba[(y * mask.width + x) * 4 + 3];
    if (left > 0) assert.equal(alpha(0, Math.floor(ph / 2)), 255, "the padding is closed");
    if (top > 0) assert.equal(alpha(Math.floor(pw / 2), 0), 255, "the padding is closed");
    assert.equal(alpha(left + 3, top + 3), 0, "bare shirt is open");
    assert.equal(alpha(left + Math.floor(w! / 2), top + Math.floor(h! / 2)), 255, "the print is closed");
    assert.deepEqual(pageErrors, []);
  },
);
