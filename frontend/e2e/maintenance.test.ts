// The Maintenance tab against a real quorvex-web and a private cupsd: the ink panel with no probe,
// a queue's declared Clean run through its two-step button, the registration target, and the
// white-ink setup walked to "White ink ready" on a raw queue that writes what it would hand the
// printer to a file; then a ripped job printed pass by pass through the own-driver dialog, and a
// quit while a pass is being sent, which asks first.
import { createHash } from "node:crypto";
import { existsSync, readFileSync, watch } from "node:fs";
import { chmod, mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Locator, Page } from "playwright-core";
import { missingCupsd, startCupsd } from "./cupsd";
import {
  artifacts,
  cleanupInReverse,
  emitEvent,
  ensureFrontEnd,
  gradientPng,
  launchBrowser,
  requirePrerequisites,
  startAt,
  startServer,
  stopServer,
} from "./harness";
import { ipc, openWorkspace } from "./jobFixtures";

const flatbed = "zuzur-a3-l1800";
const commandsPpd = path.join(import.meta.dirname, "..", "..", "tests", "fixtures", "cups", "commands.ppd");

const sha256 = (file: string) => createHash("sha256").update(readFileSync(file)).digest("hex");

/** Resolves once `file` holds bytes whose SHA-256 is `digest`: CUPS's file device wrote the job.
 *  The watch starts before the first look, so a rename landing between the two is not missed. */
function fileWithDigest(file: string, digest: string): Promise<void> {
  return new Promise((resolve, reject) => {
    const check = () => existsSync(file) && sha256(file) === digest;
    const finish = (error?: Error) => {
      clearTimeout(timer);
      watcher.close();
      if (error) reject(error);
      else resolve();
    };
    const watcher = watch(path.dirname(file), () => {
      if (check()) finish();
    });
    const timer = setTimeout(() => {
      const held = existsSync(file) ? sha256(file) : "nothing";
      finish(new Error(`${file} never held the stream ${digest} (it holds ${held})`));
    }, 60_000);
    if (check()) finish();
  });
}

/** Presses a two-step button, then its armed face; answers the reply of `command` it caused. */
async function twoStep(page: Page, scope: Locator, face: string, armed: string, command: string) {
  await scope.getByRole("button", { name: face, exact: true }).click();
  const reply = page.waitForResponse((r) => r.url().endsWith(`/ipc/${command}`));
  await scope.getByRole("button", { name: armed, exact: true }).click();
  return (await (await reply).json()) as { accepted: boolean; sha256: string; message: string };
}

test("the Maintenance tab", { timeout: 300_000 }, async (t) => {
  requirePrerequisites();
  const missing = missingCupsd();
  if (missing) throw new Error(missing);

  const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-maintenance-"));
  // The capture backend runs as the scheduler's unprivileged user and writes under it.
  await chmod(scratch, 0o755);
  const defer = cleanupInReverse(t);
  defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
  const cups = await startCupsd(path.join(scratch, "cups"));
  defer(() => cups.stop());
  const devices = path.join(scratch, "devices");
  await mkdir(devices);
  // The scheduler's unprivileged user writes the file.
  await chmod(devices, 0o777);
  const device = path.join(devices, "flatbed.out");
  cups.addRawFileQueue("Flatbed", device);
  cups.addPpdQueue("Cleaner", "file:///dev/null", commandsPpd);

  const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"), {
    ...cups.env,
    QUORVEX_WEB_TEST_HOOKS: "1",
  });
  defer(() => stopServer(server));
  const { page, pageErrors } = await openWorkspace(server, scratch, "operate", defer);
  await page.getByRole("tab", { name: "Maintenance", exact: true }).click();
  const tab = page.getByRole("region", { name: "Maintenance", exact: true });

  await t.test("the ink panel with no probe run", async () => {
    const ink = tab.getByRole("region", { name: "Ink (as reported by the printer)" });
    await ink.getByText("No probe run is recorded — the printer has not been asked").waitFor();
    await ink.getByText(/Run the read-only status probe from the Inspector tab/).waitFor();
  });

  await t.test("Clean on a queue whose PPD declares it", async () => {
    const queue = tab.getByRole("region", { name: "Queue Cleaner" });
    const clean = queue.getByRole("listitem", { name: "Clean print heads" });
    await clean.getByText("A cleaning cycle spends ink, cannot be undone", { exact: false }).waitFor();
    await clean.getByRole("button", { name: "Run Clean", exact: true }).click();
    await clean.getByRole("button", { name: "Spend ink — run it?" }).click();
    const result = clean.getByRole("status", { name: "Result of Clean on Cleaner" });
    await result
      .getByText(/^Handed “Clean” to queue “Cleaner”\. CUPS accepted it as job Cleaner-\d+\.$/)
      .waitFor();
    await result.getByText(/^Run a nozzle check on the machine itself/).waitFor();
    await result.getByText(/^Recorded in the shop maintenance log: ISSUED BY THIS APP/).waitFor();
    const log = tab.getByRole("table", { name: "Shop log" });
    await log.getByRole("cell", { name: /^ISSUED BY THIS APP \(not hand-entered\):/ }).waitFor();
    await tab
      .getByRole("article", { name: "Head cleaning" })
      .getByText("Handed to the spooler by this app — the result was never verified here.")
      .waitFor();
    // A raw queue has no driver description: nothing is offered for it.
    await tab
      .getByRole("region", { name: "Queue Flatbed" })
      .getByText(/^What “Flatbed” declares could not be read, so this app offers nothing for it\./)
      .waitFor();
  });

  await t.test("Generate target for 14x16", async () => {
    const card = tab.getByRole("region", { name: "Registration target" });
    await card.getByRole("button", { name: "Generate target" }).click();
    const result = card.getByRole("definition").filter({ hasText: "2940 × 3360 px" });
    await result.waitFor();
    const facts = await card.getByRole("definition").allInnerTexts();
    assert.ok(existsSync(facts[0]!), "the target was written");
    assert.ok(facts[2]!.trim().length > 0, "the back end's expectation is shown");
    assert.ok(facts[3]!.trim().length > 0, "the back end's disclaimer is shown");
  });

  await t.test("white-ink setup, step by step, to White ink ready", async () => {
    const panel = tab.getByRole("region", { name: "White ink setup" });
    await panel.getByRole("combobox", { name: "Printer" }).selectOption(flatbed);
    const headline = panel.getByTestId("white-ink-headline");
    await headline.getByText(/^Locked — /).waitFor();

    await panel.getByRole("combobox", { name: "Print queue" }).selectOption("Flatbed");
    await panel.getByText("Unsaved changes.", { exact: false }).waitFor();
    await panel.getByRole("button", { name: "Save engine, queue and slots" }).click();
    await panel
      .getByRole("button", { name: "Save engine, queue and slots" })
      .and(page.locator(":disabled"))
      .waitFor();

    await panel.getByRole("button", { name: "Every channel fires", exact: true }).click();
    const marks = panel.getByRole("region", { name: "Quorvex's own print marks the media" });
    await marks.getByRole("button", { name: "Print test bar…" }).waitFor();
    const bar = await twoStep(
      page,
      marks,
      "Print test bar…",
      "Print now — this jets ink",
      "native_send_test",
    );
    assert.equal(bar.accepted, true, bar.message);
    await fileWithDigest(device, bar.sha256);
    await marks.getByRole("button", { name: "Yes, it marked" }).click();

    const slots = panel.getByRole("region", { name: "Which slots carry white" });
    for (const hex of ["0x12", "0x11"]) {
      const row = slots.getByRole("row", { name: `Slot ${hex}` });
      const sent = await twoStep(page, row, "Print bar…", "Print now — jets ink", "native_send_test");
      assert.equal(sent.accepted, true, sent.message);
      await fileWithDigest(device, sent.sha256);
      await row.getByRole("button", { name: "Record", exact: true }).click();
      await row.getByText(/^White · /).waitFor();
    }
    const map = tab.getByRole("region", { name: "Channel map" });
    await map.getByRole("button", { name: "Refresh" }).click();
    for (const hex of ["0x12", "0x11"])
      await map
        .getByRole("article", { name: `Slot ${hex}` })
        .getByText("MEASURED", { exact: true })
        .waitFor();

    const reg = panel.getByRole("region", { name: "White and colour line up" });
    for (const face of ["Print colour pass…", "Print white pass…"]) {
      const sent = await twoStep(page, reg, face, "Print now — jets ink", "native_send_test");
      assert.equal(sent.accepted, true, sent.message);
      await fileWithDigest(device, sent.sha256);
    }
    await reg.getByRole("button", { name: "They line up" }).click();
    await headline.getByText("White ink ready: proved on this machine, step by step.").waitFor();
    await page.screenshot({ path: path.join(artifacts, "maintenance.png"), fullPage: true });
  });

  await t.test("the tab passes the accessibility scan", async () => {
    const axe = await readFile(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
    await page.evaluate(axe);
    const severe = await page.evaluate(async () => {
      const run = (window as unknown as { axe: { run: (...a: unknown[]) => Promise<unknown> } }).axe.run;
      const result = (await run(document, { resultTypes: ["violations"] })) as {
        violations: { id: string; impact: string | null; nodes: { target: string[] }[] }[];
      };
      return result.violations
        .filter((v) => v.impact === "critical" || v.impact === "serious")
        .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
    });
    assert.deepEqual(severe, []);
  });

  await t.test("a ripped Draft job printed with Quorvex's own driver, pass by pass", async () => {
    const picture = path.join(scratch, "owl tee.png");
    await writeFile(picture, gradientPng(600, 450));
    page.on("dialog", (dialog) => void dialog.accept(picture));
    await page.getByRole("button", { name: "Workspaces" }).click();
    await page.getByPlaceholder("Search workspaces…").fill("DTG Studio");
    await page.getByPlaceholder("Search workspaces…").press("Enter");
    const library = page.getByRole("complementary", { name: "Artwork library" });
    await library.getByRole("button", { name: "Import" }).click();
    const card = library.getByRole("listitem", { name: "owl tee.png" });
    await card.waitFor();
    const inspector = page.getByRole("complementary", { name: "Inspector" });
    await inspector.getByRole("combobox", { name: "Platen" }).selectOption("platen-a4");
    // The import placed the picture at its centre-chest width, under 300 dpi there, so the smoother
    // copy the page makes takes its place (choosing the original's card would put the original back).
    await library
      .getByRole("listitem", { name: "owl tee-resampled.png" })
      .getByText("✓ On platen")
      .waitFor({ timeout: 60_000 });
    await page.getByTestId("placed-artwork").waitFor();
    await page.evaluate(`window.__quorvexStore.getState().setActiveProfile(${JSON.stringify(flatbed)})`);
    // A Draft job small enough for the flatbed's page; the inspector has no quality control.
    await page.evaluate(`window.__quorvexStore.getState().updateJobSettings({ quality: "DRAFT" })`);
    await page.evaluate(
      `window.__quorvexStore.getState().updatePlacement({ xMm: 10, yMm: 10, widthMm: 80, heightMm: 60 })`,
    );

    await page.getByRole("button", { name: "Print with Quorvex driver…" }).click();
    const dialog = page.getByRole("dialog", { name: "Print with Quorvex's own Epson driver" });
    // The job is made of the smoother copy the page placed.
    await dialog.getByText("owl tee-resampled.png", { exact: true }).waitFor();
    const passes = dialog.getByRole("listitem", { name: /^Pass \d$/ });
    await passes.first().waitFor({ timeout: 120_000 });
    const count = await passes.count();
    assert.ok(count >= 2, "white and colour go as separate passes");
    // The second pass waits for the first.
    assert.equal(await passes.nth(1).getByRole("button", { name: "Send…" }).isDisabled(), true);
    for (let i = 0; i < count; i++) {
      const pass = passes.nth(i);
      const sent = await twoStep(page, pass, "Send…", "Print now — this jets ink", "native_print_pass");
      assert.equal(sent.accepted, true, sent.message);
      await fileWithDigest(device, sent.sha256);
      await pass.getByRole("button", { name: "Sent" }).waitFor();
    }
    assert.deepEqual(pageErrors, []);
  });

  await t.test("the own-driver dialog opened twice makes one job", async () => {
    const dialog = page.getByRole("dialog", { name: "Print with Quorvex's own Epson driver" });
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    const before = await ipc<{ id: string }[]>(server, "list_jobs", {});
    assert.equal(before.length, 1);
    await page.getByRole("button", { name: "Print with Quorvex driver…" }).click();
    await dialog.getByText("owl tee-resampled.png", { exact: true }).waitFor();
    await dialog
      .getByRole("listitem", { name: /^Pass \d$/ })
      .first()
      .waitFor({ timeout: 120_000 });
    const after = await ipc<{ id: string }[]>(server, "list_jobs", {});
    assert.deepEqual(
      after.map((j) => j.id),
      before.map((j) => j.id),
    );
    assert.deepEqual(pageErrors, []);
  });

  await t.test("quitting while a pass is being sent asks; Keep the app open lets it finish", async () => {
    const dialog = page.getByRole("dialog", { name: "Print with Quorvex's own Epson driver" });
    const pass = dialog.getByRole("listitem", { name: "Pass 1" });
    // The pass is held on its way to the back end until the question has been answered.
    let arrived = () => {};
    const held = new Promise<void>((resolve) => (arrived = resolve));
    let release = () => {};
    const released = new Promise<void>((resolve) => (release = resolve));
    const passUrl = `${server.url}/ipc/native_print_pass`;
    await page.route(passUrl, async (route) => {
      arrived();
      await released;
      await route.fulfill({ response: await route.fetch() });
    });
    defer(() => release());
    page.removeAllListeners("dialog");
    const asked: string[] = [];
    page.on("dialog", (question) => {
      asked.push(question.message());
      void question.dismiss();
    });
    await pass.getByRole("button", { name: "Send…", exact: true }).click();
    const reply = page.waitForResponse((r) => r.url() === passUrl);
    await pass.getByRole("button", { name: "Print now — this jets ink", exact: true }).click();
    await held;
    const question = page.waitForEvent("dialog");
    assert.equal(await emitEvent(server, "menu", "app.quit"), true);
    const text = (await question).message();
    assert.match(text, /^Print pass being sent\n\n/);
    assert.match(text, /OK: Close after this pass · Cancel: Keep the app open$/);
    release();
    const sent = (await (await reply).json()) as { accepted: boolean; message: string };
    assert.equal(sent.accepted, true, sent.message);
    await pass.getByRole("button", { name: "Sent" }).waitFor();
    await page.unroute(passUrl);
    assert.equal(server.process.exitCode, null, "the application stayed open");
    assert.deepEqual(asked, [text]);
    assert.deepEqual(pageErrors, []);
  });
});

test("a camera still for a nozzle check", { timeout: 120_000 }, async (t) => {
  requirePrerequisites();
  const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-camera-"));
  const defer = cleanupInReverse(t);
  defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
  const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"));
  defer(() => stopServer(server));
  await startAt(server);
  // Chromium's fake camera: a generated picture, and the permission granted without a prompt.
  const context = await launchBrowser(path.join(scratch, "profile"), [
    "--use-fake-ui-for-media-stream",
    "--use-fake-device-for-media-stream",
  ]);
  defer(() => context.close());
  await ensureFrontEnd(context, server);
  const page = context.pages()[0] ?? (await context.newPage());
  await page.goto(server.pageUrl);
  await page.locator("#boot-splash").waitFor({ state: "detached", timeout: 60_000 });

  // The Camera workspace is where a camera is chosen; it is not built, so the choice is stored as it would.
  const camera = (await page.evaluate(async () => {
    // The frame size the fake device gives for the still's own request (1920 × 1080 preferred).
    const s = await navigator.mediaDevices.getUserMedia({
      video: { width: { ideal: 1920 }, height: { ideal: 1080 } },
    });
    const settings = s.getVideoTracks()[0]!.getSettings();
    for (const track of s.getTracks()) track.stop();
    return settings;
  })) as { deviceId: string; width: number; height: number };
  await ipc(server, "set_setting", { key: "camera.selectedDeviceId", value: camera.deviceId });

  await page.getByRole("button", { name: "Workspaces" }).click();
  const launcher = page.getByRole("dialog", { name: "Choose where you want to work" });
  await launcher.locator('[data-destination="operate"]').first().click();
  await page.getByRole("tab", { name: "Maintenance", exact: true }).click();
  const form = page.getByRole("form", { name: "Record maintenance" });
  await form.getByRole("textbox", { name: "Notes" }).fill("banding on cyan");
  await form.getByRole("button", { name: "Record" }).click();
  const row = page
    .getByRole("table", { name: "Shop log" })
    .getByRole("row")
    .filter({ hasText: "banding on cyan" });

  const request = page.waitForRequest((r) => r.url().endsWith("/ipc/attach_maintenance_photo"));
  await row.getByRole("button", { name: "Take with camera" }).click();
  const sent = (await request).postDataJSON() as { pngBytes: number[]; source: string; path: null };
  assert.equal(sent.source, "CAMERA");
  assert.equal(sent.path, null);
  const png = Buffer.from(sent.pngBytes);
  assert.equal(png.subarray(1, 4).toString("latin1"), "PNG");
  assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [camera.width, camera.height]);
  const notices = page.getByRole("region", { name: "Notices" });
  await notices.getByText("Photo attached", { exact: true }).first().waitFor();
  await row.getByRole("button", { name: "Take with camera" }).and(page.locator(":enabled")).waitFor();
  // The row shows the stored thumbnail, loaded from the data folder.
  const thumb = row.getByRole("img", { name: /^Photo added / });
  await thumb.waitFor();
  await page.waitForFunction(
    (img) => (img as HTMLImageElement).complete && (img as HTMLImageElement).naturalWidth > 0,
    await thumb.elementHandle(),
  );
  const natural = await thumb.evaluate((img) => [
    (img as HTMLImageElement).naturalWidth,
    (img as HTMLImageElement).naturalHeight,
  ]);
  assert.equal(Math.max(...natural), Math.min(512, Math.max(camera.width, camera.height)));

  // A box drawn across the middle of the still, measured by the back end.
  await row.getByRole("button", { name: /^Photo added / }).click();
  const dialog = page.getByRole("dialog", { name: /^Measure nozzle check — / });
  const photo = dialog.getByRole("img", { name: "Nozzle check photo" });
  await photo.waitFor();
  const box = (await photo.boundingBox())!;
  await page.mouse.move(box.x + box.width * 0.1, box.y + box.height * 0.4);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.9, box.y + box.height * 0.5, { steps: 4 });
  await page.mouse.up();
  const measured = page.waitForResponse((r) => r.url().endsWith("/ipc/analyze_nozzle_photo"));
  await dialog.getByRole("button", { name: "Measure", exact: true }).click();
  const reply = await measured;
  assert.equal(reply.status(), 200, await reply.text());
  const event = (await reply.json()) as {
    photos: { analysis: { rows: { channel: string; status: string }[] } }[];
  };
  const rows = event.photos[0]!.analysis.rows;
  assert.equal(rows.length, 1);
  assert.match(rows[0]!.status, /^(MEASURED|LOW_CONTRAST|TOO_FEW_LINES)$/);
  await dialog
    .getByRole("region", { name: "Messages of this dialog" })
    .getByText("Photo measured (estimate)", { exact: true })
    .waitFor();
  await dialog.getByRole("listitem").first().waitFor();
  assert.equal(await dialog.getByText("Not measured.").count(), 0);
});

test("the ink panel over stored probe runs", { timeout: 180_000 }, async (t) => {
  requirePrerequisites();
  const testbed = path.join(path.dirname(process.env.QUORVEX_WEB_BIN!), "quorvex-web-testbed");
  if (!existsSync(testbed)) throw new Error(`${testbed} is missing: build the quorvex-web-testbed target`);
  const fixture = path.join(
    import.meta.dirname,
    "..",
    "..",
    "tests",
    "fixtures",
    "usb",
    "board_and_garment.jsonl",
  );

  await t.test("a failed probe leaves no ink telemetry", async (t) => {
    const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-ink-"));
    const defer = cleanupInReverse(t);
    defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
    const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"));
    defer(() => stopServer(server));
    const { page } = await openWorkspace(server, scratch, "operate", defer);
    await page.getByRole("tab", { name: "Maintenance", exact: true }).click();
    const ink = page.getByRole("region", { name: "Ink (as reported by the printer)" });
    await ink.getByText("No probe run is recorded — the printer has not been asked").waitFor();
    // The probe is the Inspector tab's; with the hardware switch on, its run fails and is stored.
    await ipc(server, "run_status_probe", {}).catch(() => undefined);
    await page.getByRole("tab", { name: "Overview", exact: true }).click();
    await page.getByRole("tab", { name: "Maintenance", exact: true }).click();
    await ink
      .getByText(
        "No ink telemetry: none of the last 1 recorded probe(s) received a status reply from the printer",
      )
      .waitFor();
  });

  await t.test("the replayed board's slot cards and history", async (t) => {
    const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-ink-"));
    const defer = cleanupInReverse(t);
    defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
    const server = await startServer(testbed, path.join(scratch, "data"), {
      QUORVEX_TESTBED_FIXTURE: fixture,
    });
    defer(() => stopServer(server));
    await ipc(server, "run_status_probe", {});
    const { page, pageErrors } = await openWorkspace(server, scratch, "operate", defer);
    await page.getByRole("tab", { name: "Maintenance", exact: true }).click();
    const ink = page.getByRole("region", { name: "Ink (as reported by the printer)" });
    await ink.getByText("6 ink slot(s) reported by the printer").waitFor();
    await ink.getByText(/^Read from the printer at .* · firmware printer state IDLE\./).waitFor();
    const slots = ink.getByRole("article", { name: /^Slot \d$/ });
    assert.equal(await slots.count(), 6);
    const meters = await ink
      .getByRole("meter")
      .evaluateAll((els) => els.map((e) => e.getAttribute("aria-label")));
    assert.ok(
      meters.some((m) => / of 100, as counted by the printer firmware$/.test(m ?? "")),
      `a level bar: ${meters.join(" | ")}`,
    );
    // The light slots carry the white caveat until the channel map measures them.
    await slots
      .filter({ hasText: "Light Cyan" })
      .getByText(/expected to carry WHITE ink on this conversion/)
      .waitFor();
    await ink.getByText("Ink reading history from 1 of the last 1 stored probe run(s)").waitFor();
    await slots.first().getByText("no drift yet — 1 reading").waitFor();
    assert.deepEqual(pageErrors, []);
  });
});
