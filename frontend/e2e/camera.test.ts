// The Platen Camera workspace against a real quorvex-web and Chromium's fake camera fed from a
// picture this test writes: a light platen seen in perspective on a dark ground, with known corners.
import { readFile, writeFile, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import {
  cleanupInReverse,
  ensureFrontEnd,
  gradientPng,
  launchBrowser,
  placementNumbers,
  pressWhileShown,
  readPng,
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
  return { server, context, page, pageErrors, scratch };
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
    // Each corner's number sits in its own item, never over the end of the name before it.
    const items = await page.locator(".platen-camera__corners li").evaluateAll((lis) =>
      lis.map((li) => {
        const range = document.createRange();
        range.selectNodeContents(li);
        return {
          text: li.textContent,
          room: li.getBoundingClientRect().width - range.getBoundingClientRect().width,
        };
      }),
    );
    for (const item of items)
      assert.ok(item.room >= 8, `"${item.text}" leaves ${item.room} px for its number`);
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
    // The fake camera is listed, but without an id it cannot be chosen.
    await cameraList(page).locator("option[disabled]").first().waitFor({ state: "attached" });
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

test(
  "access granted after the page opened fills the list with the camera's own name",
  { timeout: 120_000 },
  async (t) => {
    const { server, context, page, pageErrors } = await setUp(t, { grant: "none" });
    await openCameraWorkspace(server, page);
    assert.equal(await cameraList(page).isDisabled(), true);
    await context.grantPermissions(["camera"], { origin: new URL(server.pageUrl).origin });
    // Chromium may report a change of devices once access is granted, and the page then lists the
    // cameras on its own and takes its button away; the button is pressed only while it is offered.
    await pressWhileShown(page.getByRole("button", { name: "Allow camera access" }));
    const id = await openFakeCamera(page);
    const name = (await cameraList(page).locator(`option[value="${id}"]`).textContent()) ?? "";
    assert.doesNotMatch(name, /^(Camera \d+)?$/);
    await page.getByRole("button", { name: "Allow camera access" }).waitFor({ state: "detached" });
    assert.deepEqual(pageErrors, []);
  },
);

test(
  "a camera unplugged while open is reported gone and its stream stopped",
  { timeout: 120_000 },
  async (t) => {
    const { server, context, page, pageErrors } = await setUp(t, { grant: "flag" });
    // Unplugging is played by the list leaving the camera out once the page says so.
    await context.addInitScript(() => {
      const media = navigator.mediaDevices;
      const list = media.enumerateDevices.bind(media);
      media.enumerateDevices = async () =>
        (await list()).filter(
          (d) => !(window as unknown as { unplugged?: boolean }).unplugged || d.kind !== "videoinput",
        );
    });
    await openCameraWorkspace(server, page);
    await openFakeCamera(page);
    await page.evaluate(() => {
      const video = document.querySelector<HTMLVideoElement>('[data-testid="camera-video"]')!;
      (window as unknown as { unplugged?: boolean }).unplugged = true;
      // The device going away ends its track; the system then reports a change of devices.
      (video.srcObject as MediaStream).getVideoTracks()[0]!.stop();
      navigator.mediaDevices.dispatchEvent(new Event("devicechange"));
    });
    await page.getByRole("heading", { name: "That camera is no longer there" }).waitFor();
    await page.getByText("Camera: Not open").waitFor();
    assert.equal(await page.getByRole("button", { name: "Stop camera" }).count(), 0);
    // The stream is let go of, not left attached to the picture.
    assert.equal(
      await page.evaluate(
        () => document.querySelector<HTMLVideoElement>('[data-testid="camera-video"]')!.srcObject,
      ),
      null,
    );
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

type Pt = [number, number];
type Placed = { xMm: number; yMm: number; widthMm: number; heightMm: number; rotationDeg: number };
type PlatenNumbers = {
  id: string;
  widthMm: number;
  heightMm: number;
  marginLeftMm: number;
  marginTopMm: number;
};

/** Where the platen's centre shows in the picture: the crossing of the quadrilateral's diagonals. */
function centreInPicture(): Pt {
  const [a, b, c, d] = corners as [Pt, Pt, Pt, Pt];
  // a + t (c − a) = b + s (d − b)
  const rx = c[0] - a[0];
  const ry = c[1] - a[1];
  const sx = d[0] - b[0];
  const sy = d[1] - b[1];
  const t = ((b[0] - a[0]) * sy - (b[1] - a[1]) * sx) / (rx * sy - ry * sx);
  return [a[0] + t * rx, a[1] + t * ry];
}

/** The page's placement and active platen, as the print workspace's inspector reads them. */
const storeState = (page: Page) =>
  page.evaluate(() => {
    const s = (
      window as unknown as {
        __quorvexStore: {
          getState(): {
            placement: Placed | null;
            platens: PlatenNumbers[];
            activePlatenId: string | null;
            activeProfileId: string | null;
          };
        };
      }
    ).__quorvexStore.getState();
    return {
      placement: s.placement,
      platen: s.platens.find((p) => p.id === s.activePlatenId)!,
      profileId: s.activeProfileId,
    };
  });

async function stagePoint(page: Page, [x, y]: Pt): Promise<Pt> {
  const stage = page.getByTestId("camera-stage");
  await stage.scrollIntoViewIfNeeded();
  const box = (await stage.boundingBox())!;
  return [box.x + (x / width) * box.width, box.y + (y / height) * box.height];
}

async function drag(page: Page, from: Pt, to: Pt) {
  const [x0, y0] = await stagePoint(page, from);
  const [x1, y1] = await stagePoint(page, to);
  await page.mouse.move(x0, y0);
  await page.mouse.down();
  await page.mouse.move((x0 + x1) / 2, (y0 + y1) / 2);
  await page.mouse.move(x1, y1);
  await page.mouse.up();
}

const near = (got: number, want: number, what: string, within = 1) =>
  assert.ok(Math.abs(got - want) <= within, `${what}: ${got} is not within ${within} of ${want}`);

/** Waits until the page's placement satisfies `ok`, and answers it. */
async function placementWhen(page: Page, ok: (p: Placed) => boolean, what: string): Promise<Placed> {
  for (;;) {
    const { placement } = await storeState(page);
    if (placement && ok(placement)) return placement;
    await page
      .waitForFunction(
        (before) =>
          JSON.stringify(
            (
              window as unknown as { __quorvexStore: { getState(): { placement: unknown } } }
            ).__quorvexStore.getState().placement,
          ) !== before,
        JSON.stringify(placement),
        { timeout: 20_000 },
      )
      .catch(() => {
        throw new Error(`placement never became ${what}: ${JSON.stringify(placement)}`);
      });
  }
}

/** Calibrates the fake camera's platen through the marking screen. */
async function calibrate(page: Page) {
  await page.getByRole("button", { name: "Calibrate platen corners" }).click();
  for (const c of corners) await clickCorner(page, c);
  await page.getByText("All four corners marked.").waitFor();
  await page.getByRole("button", { name: "Use these corners" }).click();
  await page.getByText("Calibration: Matches this frame").waitFor();
}

test(
  "artwork placed, sized, turned, measured and matched to a test print on the fake camera's picture",
  { timeout: 300_000 },
  async (t) => {
    const { server, page, pageErrors, scratch } = await setUp(t, { grant: "flag" });
    const artFile = path.join(scratch, "Shirt Front (v2).PNG");
    await writeFile(artFile, gradientPng(300, 200, 150));
    await ipc(server, "import_artwork", { path: artFile });
    await openCameraWorkspace(server, page);
    await page
      .getByRole("combobox", { name: "Artwork", exact: true })
      .selectOption({ label: "Shirt Front (v2).PNG" });
    const deviceId = await openFakeCamera(page);
    await page
      .getByText(/^Calibrate the platen corners first — until then the picture is not a measurement/)
      .waitFor();
    await calibrate(page);
    // The imported artwork's picture is drawn in perspective over the platen.
    const warped = page.getByTestId("camera-artwork");
    await warped.waitFor();
    assert.match((await warped.getAttribute("style")) ?? "", /matrix3d\(/);

    const { platen, placement: first } = await storeState(page);
    assert.ok(first, "selecting the artwork places it");
    const { widthMm: w, heightMm: h } = first;
    const centre = centreInPicture();
    const stage = page.getByTestId("camera-stage");

    // A tap centres the artwork on the platen point under it.
    const [cx, cy] = await stagePoint(page, centre);
    await page.mouse.click(cx, cy);
    const tapped = await placementWhen(
      page,
      (p) => Math.abs(p.xMm - first.xMm) > 0.01 || Math.abs(p.yMm - first.yMm) > 0.01,
      "moved by the tap",
    );
    near(tapped.xMm + w / 2, platen.widthMm / 2 - platen.marginLeftMm, "tapped centre across");
    near(tapped.yMm + h / 2, platen.heightMm / 2 - platen.marginTopMm, "tapped centre down");

    // A drag from the top-left corner to the centre moves it by half the platen each way.
    await drag(page, corners[0]!, centre);
    const dragged = await placementWhen(page, (p) => p.xMm > tapped.xMm + 10, "dragged");
    near(dragged.xMm - tapped.xMm, platen.widthMm / 2, "dragged across");
    near(dragged.yMm - tapped.yMm, platen.heightMm / 2, "dragged down");
    await page
      .getByText(/^The artwork extends outside the printable area: /)
      .first()
      .waitFor();

    // The buttons change the placement as the summary says.
    const summary = page.getByTestId("camera-placement-summary");
    await page.getByRole("button", { name: "+5%" }).click();
    const bigger = await placementWhen(page, (p) => p.widthMm > w + 0.01, "bigger");
    near(bigger.widthMm, w * 1.05, "width after +5%", 0.001);
    near(bigger.xMm + bigger.widthMm / 2, dragged.xMm + w / 2, "centre kept across", 0.001);
    await page.getByRole("button", { name: "+90°" }).click();
    await placementWhen(page, (p) => p.rotationDeg === 90, "turned");
    await page.getByRole("button", { name: "Centre left–right on platen" }).click();
    const centred = await placementWhen(
      page,
      (p) => Math.abs(p.xMm - (platen.widthMm / 2 - platen.marginLeftMm - p.widthMm / 2)) < 0.001,
      "centred left–right",
    );
    await summary
      .filter({
        hasText: `${centred.widthMm.toFixed(1)} mm × ${centred.heightMm.toFixed(1)} mm · 90.0° · ${centred.xMm.toFixed(1)} mm across, ${centred.yMm.toFixed(1)} mm down`,
      })
      .waitFor();
    await page.getByRole("button", { name: "Nudge up" }).click();
    const nudged = await placementWhen(page, (p) => Math.abs(p.yMm - centred.yMm) > 0.5, "nudged");
    // The camera looks at the platen nearly square-on, so up on the picture is up on the platen.
    near(nudged.yMm, centred.yMm - 1, "nudged down the platen", 0.001);
    near(nudged.xMm, centred.xMm, "nudge kept across", 0.001);
    // Arrow keys on the picture nudge too, Shift for the large step.
    await stage.focus();
    await page.keyboard.press("Shift+ArrowDown");
    const keyed = await placementWhen(page, (p) => Math.abs(p.yMm - nudged.yMm) > 0.5, "nudged by a key");
    near(keyed.yMm, nudged.yMm + 10, "large step down the platen", 0.001);

    // Too small to shrink: refused, and nothing changes.
    await page.evaluate(() =>
      (
        window as unknown as {
          __quorvexStore: { getState(): { placeArtworkExactly(p: Placed & { mirrored: boolean }): void } };
        }
      ).__quorvexStore
        .getState()
        .placeArtworkExactly({
          xMm: 40,
          yMm: 50,
          widthMm: 5.1,
          heightMm: 3.4,
          rotationDeg: 0,
          mirrored: false,
        }),
    );
    await summary.filter({ hasText: /^5\.1 mm × 3\.4 mm/ }).waitFor();
    await page.getByRole("button", { name: "−5%" }).click();
    await page.getByText("The artwork would be under 5 mm wide, so it was not made smaller.").waitFor();
    assert.equal((await storeState(page)).placement!.widthMm, 5.1);
    await page.evaluate(() =>
      (
        window as unknown as {
          __quorvexStore: { getState(): { placeArtworkExactly(p: Placed & { mirrored: boolean }): void } };
        }
      ).__quorvexStore
        .getState()
        .placeArtworkExactly({
          xMm: 40,
          yMm: 50,
          widthMm: 120,
          heightMm: 80,
          rotationDeg: 0,
          mirrored: false,
        }),
    );

    // Below the collar: the design's top 76.2 mm under the tapped point.
    await page.getByRole("radio", { name: "Below collar" }).check();
    assert.equal(await page.getByLabel("Gap below collar (mm)").inputValue(), "76.2");
    await page.getByLabel("Gap below collar (mm)").fill("-3");
    await page.getByLabel("Gap below collar (mm)").press("Enter");
    assert.equal(await page.getByLabel("Gap below collar (mm)").inputValue(), "76.2");
    const [kx, ky] = await stagePoint(page, centre);
    await page.mouse.click(kx, ky);
    const collared = await placementWhen(page, (p) => Math.abs(p.xMm - 40) > 0.01, "below the collar");
    near(collared.xMm + 60, platen.widthMm / 2 - platen.marginLeftMm, "under the collar across");
    near(collared.yMm, platen.heightMm / 2 - platen.marginTopMm + 76.2, "top below the collar");
    await page
      .getByText(/^Centred on the collar point you marked, top of the design 76\.2 mm below it/)
      .waitFor();
    await stage.getByText("Collar", { exact: true }).waitFor();

    // Measuring between the platen's top corners gives its width.
    await page.getByRole("radio", { name: "Measure" }).check();
    for (const c of [corners[0]!, corners[1]!]) {
      const [x, y] = await stagePoint(page, c);
      await page.mouse.click(x, y);
    }
    const measured = page.getByTestId("camera-measured");
    await measured.filter({ hasText: / between the two points \(/ }).waitFor();
    const measuredText = (await measured.textContent()) ?? "";
    const m =
      /^([\d.]+) mm between the two points \(([\d.]+) mm left–right, ([\d.]+) mm top–bottom\), measured on the platen plane\./.exec(
        measuredText,
      );
    assert.ok(m, measuredText);
    near(Number(m[1]), platen.widthMm, "measured distance", 1.5);
    near(Number(m[3]), 0, "measured top–bottom", 1.5);
    await stage.getByText("A", { exact: true }).waitFor();
    await stage.getByText("B", { exact: true }).waitFor();

    // Matching the print offset: a drag moves the offset, not the placement.
    await page.getByRole("radio", { name: "Drag to place" }).check();
    const outline = page.getByTestId("camera-artwork-outline");
    const before = await outline.getAttribute("points");
    const kept = (await storeState(page)).placement!;
    await page.getByRole("button", { name: "Match to test print" }).click();
    await drag(page, centre, [centre[0] + 20, centre[1] + 10]);
    await page.getByText(/^Offset being matched: [\d.]+ mm right, [\d.]+ mm towards the bottom\.$/).waitFor();
    await page.getByRole("button", { name: "Save offset" }).click();
    await page.getByText("Print offset saved for this printer and platen.").waitFor();
    await page
      .getByText(
        /^Print offset for this printer and platen: [\d.]+ mm right, [\d.]+ mm towards the bottom \(matched to a test print, /,
      )
      .waitFor();
    await page.getByText("Print offset: Measured").waitFor();
    assert.deepEqual((await storeState(page)).placement, kept);
    assert.notEqual(await outline.getAttribute("points"), before);
    const { profileId } = await storeState(page);
    const offsetKey = `camera.printOffset.v1.${profileId ?? "no-printer"}.${platen.id}`;
    const stored = JSON.parse((await ipc<string>(server, "get_setting", { key: offsetKey }))!) as Record<
      string,
      unknown
    >;
    assert.deepEqual(Object.keys(stored), [
      "v",
      "dxMm",
      "dyMm",
      "measuredAtMs",
      "printerProfileId",
      "platenId",
    ]);
    assert.equal(stored.platenId, platen.id);
    assert.ok((stored.dxMm as number) > 5 && (stored.dyMm as number) > 2, JSON.stringify(stored));
    await page.getByRole("button", { name: "Clear offset" }).click();
    await page
      .getByText("Print offset cleared: the overlay shows where the RIP places the artwork again.")
      .waitFor();
    assert.equal(await ipc<string>(server, "get_setting", { key: offsetKey }), "");
    await page.getByText(/^Print offset: not measured\. The overlay shows where the RIP places/).waitFor();

    // Zoom doubles the picture and scrolls the artwork into the middle of the view.
    const shown = (await stage.boundingBox())!.width;
    await page.getByRole("button", { name: "2×" }).click();
    await page.waitForFunction(
      (w) => document.querySelector('[data-testid="camera-stage"]')!.getBoundingClientRect().width > 1.9 * w,
      shown,
    );
    assert.ok(
      await page.evaluate(() => document.querySelector(".platen-camera__viewport")!.scrollLeft > 0),
      "zooming in scrolls to the artwork",
    );
    await page.getByRole("button", { name: "1×" }).click();

    // The grid lies over the picture; a frozen picture holds still until released.
    await page.getByRole("combobox", { name: "Grid" }).selectOption("5 cm");
    await stage.locator("line.platen-camera__grid").first().waitFor({ state: "attached" });
    await page.getByRole("button", { name: "Freeze picture" }).click();
    await page.getByTestId("camera-frozen").waitFor();
    await page.getByRole("button", { name: "Freeze picture" }).click();
    await page.getByTestId("camera-frozen").waitFor({ state: "detached" });
    await page.getByRole("combobox", { name: "Grid" }).selectOption("Off");

    // A reference picture ghosted over the live one, then blinking.
    await page.getByRole("button", { name: "Take reference picture" }).click();
    const ghostPicture = page.getByTestId("camera-ghost");
    await ghostPicture.waitFor();
    assert.equal(await ghostPicture.evaluate((el) => (el as HTMLElement).style.opacity), "0.45");
    await page.getByRole("button", { name: "Blink compare" }).click();
    for (const shown of ["0", "1"])
      await page.waitForFunction(
        (o) =>
          (document.querySelector('[data-testid="camera-ghost"]') as HTMLElement | null)?.style.opacity === o,
        shown,
      );
    await page.getByRole("button", { name: "Blink compare" }).click();
    await page.getByLabel("Ghost over live").uncheck();
    await ghostPicture.waitFor({ state: "detached" });

    // The snapshot: offered under the artwork's name, written by the back end, captioned underneath.
    const target = path.join(scratch, "approval.png");
    const offered = new Promise<string>((resolve) =>
      page.once("dialog", (d) => {
        resolve(d.defaultValue());
        void d.accept(target);
      }),
    );
    await page.getByRole("button", { name: "Save placement snapshot…" }).click();
    // Low-resolution artwork may have been swapped for its smoother copy, named after it.
    assert.match(await offered, /^placement-\d{4}-\d{2}-\d{2}-\d{4}-shirt-front-v2(-resampled)?\.png$/);
    await page.getByText(`Placement snapshot saved to ${target}.`).waitFor();
    const png = readPng(await readFile(target));
    assert.equal(png.width, width);
    assert.ok(png.height > height + 40, `height ${png.height}`);
    // The caption block's background, below the picture.
    const at = ((png.height - 2) * png.width + 2) * 4;
    assert.deepEqual(Array.from(png.rgba.subarray(at, at + 3)), [0x17, 0x1c, 0x21]);

    const refused = new Promise<void>((resolve) =>
      page.once("dialog", (d) => {
        void d.accept(path.join(scratch, "approval.jpg"));
        resolve();
      }),
    );
    await page.getByRole("button", { name: "Save placement snapshot…" }).click();
    await refused;
    await page.getByText(/^The placement snapshot was not saved: /).waitFor();

    // The smallest window: the toolbar is reached by scrolling and never lies over the picture's controls.
    const viewport = { width: 1180, height: 760 };
    await page.setViewportSize(viewport);
    for (const target of [
      page.getByRole("button", { name: "Nudge up" }),
      page.getByRole("button", { name: "Match to test print" }),
      page.getByRole("button", { name: "Save placement snapshot…" }),
      page.getByRole("button", { name: "Calibrate again" }),
    ]) {
      await target.scrollIntoViewIfNeeded();
      assert.equal(await reachable(target, viewport), true);
    }
    assert.deepEqual(await severeAccessibilityFindings(page), []);
    assert.ok(deviceId);

    // The DTG studio's inspector shows the placement the camera made.
    const final = (await storeState(page)).placement!;
    await page.getByRole("button", { name: "Workspaces" }).click();
    await page.getByPlaceholder("Search workspaces…").fill("DTG Studio");
    await page.getByPlaceholder("Search workspaces…").press("Enter");
    await page.getByTestId("placed-artwork").waitFor();
    const [iw, ih, ix, iy] = await placementNumbers(page);
    near(iw, final.widthMm, "inspector width", 0.1);
    near(ih, final.heightMm, "inspector height", 0.1);
    near(ix, final.xMm, "inspector across");
    near(iy, final.yMm, "inspector down");
    assert.deepEqual(pageErrors, []);
  },
);
