// The embroidery workspace against a real quorvex-web: DST files composed here byte by byte are
// opened through "Open" (the loopback shell takes the typed path), decoded by the back end and
// shown with their size, hoop fit, price, stitch player, colour sequence and warnings; a file too
// short to hold a header shows the back end's refusal; the workspace fits a small window with no
// serious accessibility finding.
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import {
  cleanupInReverse,
  openPage,
  reachable,
  requirePrerequisites,
  severeAccessibilityFindings,
  startServer,
  stopServer,
} from "./harness";

/** One value as balanced-ternary digits over the weights 1, 3, 9, 27, 81 (|v| ≤ 121). */
function ternary(v: number): number[] {
  const digits: number[] = [];
  for (let i = 0; i < 5; i++) {
    let d = ((v % 3) + 3) % 3;
    if (d === 2) d = -1;
    digits.push(d);
    v = (v - d) / 3;
  }
  assert.equal(v, 0, "a DST record moves at most 121 units");
  return digits;
}

/** One Tajima record: a move of (dx, dy) tenths of a millimetre, Y up. */
function record(dx: number, dy: number, kind: "STITCH" | "JUMP" | "COLOUR_CHANGE" = "STITCH"): number[] {
  const x = ternary(dx);
  const y = ternary(dy);
  // bit masks per byte for +y, -y, +x, -x at each weight
  const at = [
    { byte: 0, yp: 0x80, yn: 0x40, xp: 0x01, xn: 0x02 },
    { byte: 1, yp: 0x80, yn: 0x40, xp: 0x01, xn: 0x02 },
    { byte: 0, yp: 0x20, yn: 0x10, xp: 0x04, xn: 0x08 },
    { byte: 1, yp: 0x20, yn: 0x10, xp: 0x04, xn: 0x08 },
    { byte: 2, yp: 0x20, yn: 0x10, xp: 0x04, xn: 0x08 },
  ];
  const b = [0, 0, 0x03];
  at.forEach((w, i) => {
    if (x[i] === 1) b[w.byte]! |= w.xp;
    if (x[i] === -1) b[w.byte]! |= w.xn;
    if (y[i] === 1) b[w.byte]! |= w.yp;
    if (y[i] === -1) b[w.byte]! |= w.yn;
  });
  if (kind === "JUMP") b[2]! |= 0x80;
  if (kind === "COLOUR_CHANGE") b[2]! |= 0xc0;
  return b;
}

function dst(fields: Record<string, string | number>, records: number[][]): Buffer {
  const text = Object.entries(fields)
    .map(([k, v]) => `${k}:${String(v).padStart(k === "LA" ? 0 : 6)}\r`)
    .join("");
  const header = Buffer.alloc(512, 0x20);
  header.write(text, 0, "latin1");
  header[text.length] = 0x1a;
  return Buffer.concat([header, Buffer.from(records.flat()), Buffer.from([0x00, 0x00, 0xf3])]);
}

/** A 150 × 120 mm rectangle sewn in 5 mm stitches, a colour stop, a 14 mm jump and four stitches. */
function rectangleDesign(): Buffer {
  const records: number[][] = [];
  const run = (n: number, dx: number, dy: number) => {
    for (let i = 0; i < n; i++) records.push(record(dx, dy));
  };
  run(30, 50, 0);
  run(24, 0, 50);
  run(30, -50, 0);
  run(24, 0, -50);
  records.push(record(0, 0, "COLOUR_CHANGE"), record(100, 100, "JUMP"));
  run(4, 50, 0);
  return dst({ LA: "Badge", ST: 6000, CO: 1, "+X": 1500, "-X": 0, "+Y": 1200, "-Y": 0 }, records);
}

async function workspace(
  t: test.TestContext,
  files: Record<string, Buffer>,
  viewport = { width: 1400, height: 900 },
) {
  requirePrerequisites();
  const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-stitch-"));
  const defer = cleanupInReverse(t);
  defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
  for (const [name, bytes] of Object.entries(files)) await writeFile(path.join(scratch, name), bytes);
  const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"));
  defer(() => stopServer(server));
  const { page, pageErrors } = await openPage(server, scratch, defer, { deviceId: "embroidery" });
  await page.setViewportSize(viewport);
  await page.goto(server.pageUrl);
  await page.locator("#boot-splash").waitFor({ state: "detached", timeout: 60_000 });
  const main = page.getByRole("main", { name: "Embroidery" });
  await main.waitFor();
  return { scratch, page, pageErrors, main };
}

/** "Open" with the typed path the loopback shell asks for. */
async function openFile(page: Page, file: string) {
  page.once("dialog", (dialog) => void dialog.accept(file));
  await page.getByRole("toolbar", { name: "Embroidery tools" }).getByRole("button", { name: "Open" }).click();
}

const row = (page: Page, region: string, label: string) =>
  page
    .getByRole("region", { name: region })
    .locator("div", { has: page.locator("dt", { hasText: label }) })
    .locator("dd");

test(
  "a DST opens with its size, turned hoop fit, price, player, colours and warnings",
  { timeout: 180_000 },
  async (t) => {
    const { scratch, page, pageErrors, main } = await workspace(t, { "badge.dst": rectangleDesign() });
    await main.getByText("No stitch file open", { exact: true }).first().waitFor();
    await main.getByText("Open a file to check fit").first().waitFor();

    await openFile(page, path.join(scratch, "badge.dst"));
    await main.getByText("DST (Tajima)").waitFor();
    assert.equal(await row(page, "Design info", "Width").textContent(), "150.0 mm");
    assert.equal(await row(page, "Design info", "Height").textContent(), "120.0 mm");
    assert.equal(await row(page, "Design info", "Stitches").textContent(), "112");
    await main.getByRole("region", { name: "Design info" }).getByText("Measured path").waitFor();

    const hoop = main.getByRole("region", { name: "Hoop" });
    await hoop.getByText("Design fits selected hoop").waitFor();
    await hoop.getByText("130 × 180 mm nominal field").waitFor();
    await hoop.getByText("Hoop shown turned 90°; rotate the design at the machine").waitFor();
    await hoop.getByRole("combobox", { name: "Hoop" }).selectOption({ label: '4" × 4" (nominal)' });
    await hoop.getByText("Design exceeds this hoop").waitFor();
    await hoop.getByRole("combobox", { name: "Hoop" }).selectOption({ label: '5" × 7" (nominal)' });

    // The drawing holds one path pair per colour block, the second starting at the jump's end.
    const drawing = main.getByRole("img", { name: "Stitch path in the hoop" });
    assert.equal(await drawing.locator("path.stitch-thread").count(), 2);
    assert.match(
      (await drawing.locator("g[data-block='1'] path.stitch-thread").getAttribute("d"))!,
      /^M0\.0 0\.0 M10\.0 -10\.0 L15\.0 -10\.0/,
    );

    await main.getByRole("tab", { name: "Production Estimate" }).click();
    const quote = main.getByTestId("stitch-quote");
    assert.equal(await quote.textContent(), "$20.00");
    await main.getByRole("textbox", { name: "Garments" }).fill("2");
    await page.waitForFunction(
      () => document.querySelector("[data-testid=stitch-quote]")?.textContent === "$22.00",
    );
    for (const bad of ["", "-5"]) {
      await main.getByRole("textbox", { name: "Garments" }).fill(bad);
      await page.waitForFunction(
        () => document.querySelector("[data-testid=stitch-quote]")?.textContent === "$20.00",
      );
    }
    await main.getByText("Enter a machine speed for a run-time estimate.").waitFor();
    await main.getByRole("textbox", { name: "Machine SPM" }).fill("800");
    await main.getByText("About 8 min at your entered speed").waitFor();

    const player = main.getByRole("region", { name: "Stitch player" });
    await player.getByText("Stitch 114 / 114").waitFor();
    await player.getByRole("button", { name: "Back to the first stitch" }).click();
    await player.getByText("Stitch 0 / 114").waitFor();
    await player.getByRole("button", { name: "Forward 10 percent" }).click();
    await player.getByText("Stitch 12 / 114").waitFor();
    await player.getByRole("button", { name: "Play" }).click();
    await player.getByText("Stitch 114 / 114").waitFor();
    await player.getByRole("button", { name: "Play" }).waitFor();
    assert.ok(await player.getByRole("combobox", { name: "Playback speed" }).isDisabled());

    const colours = main.getByRole("region", { name: "Color sequence" });
    await colours.getByRole("heading", { name: "Color sequence (2)" }).waitFor();
    assert.equal(await colours.locator("input[type=color]").first().inputValue(), "#f97316");
    await colours.getByText("108 stitches").waitFor();
    await colours.getByText("4 stitches").waitFor();

    const checks = main.getByRole("region", { name: "Warnings & checks" });
    assert.match((await row(page, "Warnings & checks", "Long jumps").textContent())!, /^1 long jump/);
    assert.equal(await checks.locator(".stitch-warning").count(), 1);
    await main.getByRole("tab", { name: "Recommendations" }).click();
    await main.getByText("Measured path fits selected hoop").waitFor();
    await main.getByText("DST end command verified").waitFor();
    assert.deepEqual(pageErrors, []);
  },
);

test(
  "a file too short for a header shows the back end's refusal until dismissed",
  { timeout: 120_000 },
  async (t) => {
    const { scratch, page, main } = await workspace(t, { "short.dst": Buffer.alloc(100, 0x20) });
    await openFile(page, path.join(scratch, "short.dst"));
    const alert = main.getByRole("alert");
    await alert.getByText("Could not open the stitch file.").waitFor();
    await alert.getByText(/a DST begins with a 512-byte header; this file is 100 bytes/).waitFor();
    await alert
      .getByText("Check the file, or export it again from your digitizing software, then open it again.")
      .waitFor();
    assert.equal(await row(page, "Design info", "Width").textContent(), "No file");
    await alert.getByRole("button", { name: "Dismiss" }).click();
    await alert.waitFor({ state: "detached" });
  },
);

test(
  "a header-only DST shows its claimed size as its bounds, unverified",
  { timeout: 120_000 },
  async (t) => {
    const headerOnly = dst({ LA: "Empty", ST: 0, CO: 0, "+X": 400, "-X": 400, "+Y": 250, "-Y": 250 }, []);
    const { scratch, page, main } = await workspace(t, { "empty.dst": headerOnly });
    await openFile(page, path.join(scratch, "empty.dst"));
    await main.getByText("No drawable records found · 80.0 × 50.0 mm shown as its size only").waitFor();
    await main
      .getByRole("region", { name: "Hoop" })
      .getByText("Header size fits selected hoop (unverified)")
      .waitFor();
    await main.getByRole("region", { name: "Design info" }).getByText("From file header").waitFor();
    assert.equal(await main.locator("rect.stitch-bounds").count(), 1);
  },
);

test(
  "the workspace fits a small window with no serious accessibility finding",
  { timeout: 120_000 },
  async (t) => {
    const viewport = { width: 1180, height: 760 };
    const { scratch, page, main } = await workspace(t, { "badge.dst": rectangleDesign() }, viewport);
    await openFile(page, path.join(scratch, "badge.dst"));
    await main.getByText("DST (Tajima)").waitFor();
    for (const control of [
      page.getByRole("toolbar", { name: "Embroidery tools" }).getByRole("button", { name: "Open" }),
      main.getByRole("combobox", { name: "Hoop" }),
      main.getByRole("button", { name: "Play" }),
      main.getByRole("tab", { name: "Production Estimate" }),
      main.getByRole("button", { name: "Zoom in" }),
    ])
      assert.equal(await reachable(control, viewport), true, `${await control.textContent()} is in reach`);
    assert.deepEqual(await severeAccessibilityFindings(page), []);
  },
);
