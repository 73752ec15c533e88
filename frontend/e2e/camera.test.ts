// The Platen Camera workspace against a real quorvex-web and Chromium's fake camera fed from a
// picture this test writes: a light platen seen in perspective on a dark ground, with known corners.
import { writeFile, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import {
  cleanupInReverse,
  ensureFrontEnd,
  launchBrowser,
  reachable,
  requirePrerequisites,
  severeAccessibilityFindings,
  startAt,
  startServer,
  stopServer,
  type Server,
} from "./harness";
import { ipc } from "./jobFixtures";

const width = 640;
const height = 480;
// The platen's corners in the picture: top-left, top-right, bottom-right, bottom-left.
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

/** A few 4:2:0 frames of the scene; `black` gives an all-black picture instead. */
function y4m(black: boolean): Buffer {
  const luma = Buffer.alloc(width * height);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) luma[y * width + x] = black ? 0 : inside(x + 0.5, y + 0.5) ? 210 : 40;
  const chroma = Buffer.alloc((width / 2) * (height / 2), 128);
  const frame = Buffer.concat([Buffer.from("FRAME\n"), luma, chroma, chroma]);
  return Buffer.concat([
    Buffer.from(`YUV4MPEG2 W${width} H${height} F30:1 Ip A1:1 C420jpeg\n`),
    frame,
    frame,
    frame,
  ]);
}

/** `grant`: "flag" grants every camera request from the start, "none" leaves the request to be refused. */
async function setUp(t: test.TestContext, options: { black?: boolean; grant: "flag" | "none" }) {
  requirePrerequisites();
  const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-platen-camera-"));
  const defer = cleanupInReverse(t);
  defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
  const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"));
  defer(() => stopServer(server));
  await startAt(server);
  const video = path.join(scratch, "platen.y4m");
  await writeFile(video, y4m(options.black ?? false));
  const context = await launchBrowser(path.join(scratch, "profile"), [
    "--use-fake-device-for-media-stream",
    `--use-file-for-fake-video-capture=${video}`,
    ...(options.grant === "flag" ? ["--use-fake-ui-for-media-stream"] : []),
  ]);
  defer(() => context.close());
  await ensureFrontEnd(context, server);
  const page = context.pages()[0] ?? (await context.newPage());
  const pageErrors: string[] = [];
  page.on("pageerror", (e) => pageErrors.push(e.message));
  return { server, context, page, pageErrors };
}

async function openCameraWorkspace(server: Server, page: Page) {
  await page.goto(server.pageUrl);
  await page.locator("#boot-splash").waitFor({ state: "detached", timeout: 60_000 });
  await page.getByRole("button", { name: "Workspaces" }).click();
  const launcher = page.getByRole("dialog", { name: "Choose where you want to work" });
  await launcher.locator('[data-destination="camera"]').first().click();
  await launcher.waitFor({ state: "detached" });
  await page.getByRole("heading", { name: "Platen alignment" }).waitFor();
}

const cameraList = (page: Page) => page.getByRole("combobox", { name: "Camera", exact: true });

/** Opens the first camera of an open list and waits for its picture. */
async function openFakeCamera(page: Page): Promise<string> {
  const list = cameraList(page);
  const option = list.and(page.locator(":enabled")).locator("option:not([value=''])").first();
  await option.waitFor({ state: "attached" });
  const id = (await option.getAttribute("value"))!;
  await list.selectOption(id);
  await page.getByText("Camera: Live picture").waitFor();
  await page.getByText(/Track: live, 640×480 at \d+ fps — delivering\./).waitFor();
  return id;
}

async function clickCorner(page: Page, [x, y]: [number, number]) {
  const stage = page.getByTestId("camera-stage");
  await stage.scrollIntoViewIfNeeded();
  const box = (await stage.boundingBox())!;
  await page.mouse.click(box.x + (x / width) * box.width, box.y + (y / height) * box.height);
}

test(
  "a platen calibrated on the fake camera's picture, stored, reloaded and cleared",
  { timeout: 240_000 },
  async (t) => {
    const { server, page, pageErrors } = await setUp(t, { grant: "flag" });
    await openCameraWorkspace(server, page);

    // Access is granted: the fake camera is listed by its own name and opens.
    const deviceId = await openFakeCamera(page);
    const name = (await cameraList(page).locator(`option[value="${deviceId}"]`).textContent()) ?? "";
    assert.doesNotMatch(name, /^(Camera \d+)?$/);
    assert.equal(
      await ipc<string | null>(server, "get_setting", { key: "camera.selectedDeviceId" }),
      deviceId,
    );

    // Not calibrated: the outline is decorative and says so.
    await page.getByText("Decorative outline: this does not show where the ink will land.").waitFor();
    await page.getByText("Not calibrated", { exact: true }).waitFor();

    const start = page.getByRole("button", { name: "Calibrate platen corners" });
    await start.click();
    await clickCorner(page, corners[0]!);
    await page
      .getByText("Click the platen's top-right corner in the picture. 3 of 4 still to mark.")
      .waitFor();
    await clickCorner(page, [corners[0]![0] + 1, corners[0]![1]]);
    await page
      .getByText(
        "That is the same spot as the top-left corner. Four separate corners are needed — two in the same place cannot describe a platen.",
      )
      .waitFor();
    for (const c of [corners[1]!, corners[3]!, corners[2]!]) await clickCorner(page, c);
    await page.getByText(/^Marked in this order the outline crosses itself/).waitFor();
    assert.equal(await page.getByRole("button", { name: "Use these corners" }).isDisabled(), true);
    await page.getByRole("button", { name: "Undo last corner" }).click();
    await page.getByRole("button", { name: "Undo last corner" }).click();
    for (const c of [corners[2]!, corners[3]!]) await clickCorner(page, c);
    await page.getByText("All four corners marked.").waitFor();
    await page.getByRole("button", { name: "Use these corners" }).click();
    await page.getByText("Calibrated in this view", { exact: true }).waitFor();
    await page.getByText("Calibration: Matches this frame").waitFor();

    // The record, read back through the real back end.
    const platenId = await page.getByRole("combobox", { name: "Platen", exact: true }).inputValue();
    const part = (s: string) => `${Array.from(s).length}:${s}`;
    const key = (w: number, h: number) =>
      `camera.platenCalibration.k1/${part(platenId)}/${part(deviceId)}/${part(String(w))}/${part(String(h))}`;
    const record = JSON.parse((await ipc<string>(server, "get_setting", { key: key(640, 480) }))!) as {
      frameWidthPx: number;
      frameHeightPx: number;
      imageCornersPx: { xPx: number; yPx: number }[];
      platenCornersMm: { xMm: number; yMm: number }[];
      platenWidthMm: number;
      platenHeightMm: number;
    };
    assert.deepEqual(Object.keys(record), [
      "schemaVersion",
      "mmFrame",
      "platenId",
      "platenName",
      "platenWidthMm",
      "platenHeightMm",
      "cameraDeviceId",
      "cameraLabel",
      "frameWidthPx",
      "frameHeightPx",
      "imageCornersPx",
      "platenCornersMm",
      "capturedAtMs",
    ]);
    assert.deepEqual([record.frameWidthPx, record.frameHeightPx], [640, 480]);
    record.imageCornersPx.forEach((p, i) => {
      assert.ok(
        Math.hypot(p.xPx - corners[i]![0], p.yPx - corners[i]![1]) <= 2,
        `corner ${i} at ${p.xPx}, ${p.yPx}`,
      );
    });
    const w = record.platenWidthMm;
    const h = record.platenHeightMm;
    assert.deepEqual(record.platenCornersMm, [
      { xMm: 0, yMm: 0 },
      { xMm: w, yMm: 0 },
      { xMm: w, yMm: h },
      { xMm: 0, yMm: h },
    ]);

    // A reload finds it again, with the standing note.
    await openCameraWorkspace(server, page);
    await openFakeCamera(page);
    await page
      .getByText(
        /Using the calibration saved for this camera and platen \(less than a minute ago\)\. HOW OLD THIS CALIBRATION IS SAYS NOTHING/,
      )
      .waitFor();
    await page.getByText("Calibrated in this view", { exact: true }).waitFor();

    await page.getByRole("button", { name: "Clear calibration" }).click();
    await page
      .getByText("The saved calibration for this camera and platen at 640×480 was cleared.")
      .waitFor();
    assert.equal(await ipc<string | null>(server, "get_setting", { key: key(640, 480) }), "");

    // A record at another size is named and kept, never rescaled.
    const other = { ...record, frameWidthPx: 1920, frameHeightPx: 1080 };
    await ipc(server, "set_setting", { key: key(1920, 1080), value: JSON.stringify(other) });
    await page.getByRole("button", { name: "Stop camera" }).click();
    await openFakeCamera(page);
    await page.getByText(/is saved at 1920×1080, but the camera now delivers 640×480 .*it is kept/).waitFor();
    assert.equal(
      await ipc<string | null>(server, "get_setting", { key: key(1920, 1080) }),
      JSON.stringify(other),
    );

    // The smallest window: the stage, the chips and the marking buttons in reach; no severe finding.
    await page.setViewportSize({ width: 1180, height: 760 });
    const viewport = { width: 1180, height: 760 };
    await page.getByRole("button", { name: "Focus view" }).click();
    for (const target of [
      page.getByTestId("camera-stage"),
      page.getByText("Camera: Live picture"),
      page.getByRole("button", { name: "Calibrate platen corners" }),
    ]) {
      await target.scrollIntoViewIfNeeded();
      assert.equal(await reachable(target, viewport), true);
    }
    assert.deepEqual(await severeAccessibilityFindings(page), []);
    assert.deepEqual(pageErrors, []);
  },
);

test(
  "before access the list is closed; a refused request says so and what to do",
  { timeout: 120_000 },
  async (t) => {
    const { server, page, pageErrors } = await setUp(t, { grant: "none" });
    await openCameraWorkspace(server, page);
    await page.getByText(/^No camera can be chosen until access is granted/).waitFor();
    assert.equal(await cameraList(page).isDisabled(), true);
    await page.getByRole("button", { name: "Allow camera access" }).click();
    await page.getByRole("heading", { name: "Camera access refused" }).waitFor();
    await page.getByText(/^The system refused this app the camera/).waitFor();
    await page
      .getByText(/in the desktop's privacy settings and in the window's camera permission/)
      .first()
      .waitFor();
    assert.deepEqual(pageErrors, []);
  },
);

test("a black picture gets the black-picture advice", { timeout: 120_000 }, async (t) => {
  const { server, page, pageErrors } = await setUp(t, { grant: "flag", black: true });
  await openCameraWorkspace(server, page);
  await openFakeCamera(page);
  await page
    .getByText(/^The picture is black\. If this camera has a privacy cover/)
    .waitFor({ timeout: 30_000 });
  assert.deepEqual(pageErrors, []);
});
