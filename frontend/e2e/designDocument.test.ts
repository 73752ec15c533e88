// The design document behind the print canvas's "Add images", against a real quorvex-web: the
// placed picture goes into the design at its print placement, the crash-recovery copy is written in
// its stored form and survives a reload within its 750 ms wait, a seeded copy with broken groups, a
// missing picture and a repeated layer id comes back on first use with its notices, and unsaved work
// asks before the page goes. Each test has a browser profile, and so local storage, of its own.
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import type { TestContext } from "node:test";
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import {
  cleanupInReverse,
  gradientPng,
  openPage,
  requirePrerequisites,
  startServer,
  stopServer,
} from "./harness";

const recoveryKey = "quorvex.design.recovery.v1";

type Layer = {
  id: string;
  kind: string;
  name: string;
  artworkId?: string;
  groupId?: string;
  placement: Record<string, number>;
};
type DesignView = { objects: Layer[]; groups?: { id: string; parentId: string | null }[] } | null;

/** The store's open design document, as the page holds it. */
const designOf = (page: Page) =>
  page.evaluate(
    () =>
      (
        window as unknown as { __quorvexStore: { getState(): { designCanvas: { doc: unknown } | null } } }
      ).__quorvexStore.getState().designCanvas?.doc ?? null,
  ) as Promise<DesignView>;

const notice = (page: Page, text: string | RegExp) =>
  page.getByRole("region", { name: "Notices" }).getByText(text).first();

async function setUp(t: TestContext) {
  requirePrerequisites();
  const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-design-"));
  const defer = cleanupInReverse(t);
  defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
  const picture = path.join(scratch, "tiger print.png");
  await writeFile(picture, gradientPng(3000, 300));
  const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"));
  defer(() => stopServer(server));
  const { page, pageErrors } = await openPage(server, scratch, defer);
  await page.setViewportSize({ width: 1400, height: 900 });
  // The loopback shell has no file dialog: the import's path is typed into the browser's prompt.
  // A leave-page question is answered "leave" and remembered.
  const questions: string[] = [];
  page.on("dialog", (dialog) => {
    if (dialog.type() === "prompt") return void dialog.accept(picture);
    questions.push(dialog.type());
    void dialog.accept();
  });
  return { server, page, pageErrors, questions };
}

async function openStudio(page: Page, url: string) {
  await page.goto(url);
  await page.locator("#boot-splash").waitFor({ state: "detached", timeout: 60_000 });
  await toStudio(page);
}

async function toStudio(page: Page) {
  await page.getByRole("button", { name: "Workspaces" }).click();
  await page.getByPlaceholder("Search workspaces…").fill("DTG Studio");
  await page.getByPlaceholder("Search workspaces…").press("Enter");
  await page.getByLabel("Print canvas").waitFor();
}

/** Imports the picture (once per data folder) and puts it on the first platen. */
async function placePicture(page: Page) {
  const library = page.getByRole("complementary", { name: "Artwork library" });
  const card = library.getByRole("listitem", { name: "tiger print.png" });
  if (!(await card.count())) await library.getByRole("button", { name: "Import" }).click();
  await card.waitFor();
  const platenSelect = page
    .getByRole("complementary", { name: "Inspector" })
    .getByRole("combobox", { name: "Platen" });
  const firstPlaten = await platenSelect.locator("option").nth(1).getAttribute("value");
  await platenSelect.selectOption(firstPlaten!);
  await card.click();
  await page.getByTestId("placed-artwork").waitFor();
}

const addImages = (page: Page) =>
  page
    .getByLabel("Print canvas")
    .getByRole("toolbar", { name: "Canvas tools" })
    .getByRole("button", { name: "Add images" })
    .click();

const storedRecord = (page: Page) => page.evaluate((key) => localStorage.getItem(key), recoveryKey);

test(
  "Add images fills the design, its recovery copy survives a quick reload, and unsaved work asks before leaving",
  { timeout: 180_000 },
  async (t) => {
    const { server, page, pageErrors, questions } = await setUp(t);
    await openStudio(page, server.pageUrl);
    await placePicture(page);
    const printed = await page.evaluate(
      () =>
        (
          window as unknown as { __quorvexStore: { getState(): { placement: Record<string, number> } } }
        ).__quorvexStore.getState().placement,
    );

    await addImages(page);
    await notice(page, /^“tiger print\.png” is in the design where it was on the print\./).waitFor();
    await page.waitForFunction(
      () => document.querySelector(".app-shell")?.getAttribute("data-area") === "CREATE",
    );
    const design = (await designOf(page))!;
    assert.equal(design.objects.length, 1);
    assert.equal(design.objects[0]!.kind, "image");
    for (const k of ["xMm", "yMm", "widthMm", "heightMm", "rotationDeg"])
      assert.ok(Math.abs(design.objects[0]!.placement[k]! - printed[k]!) < 1e-9, `${k} as printed`);

    // The copy is written in its stored form once the 750 ms have passed.
    await page.waitForFunction((key) => localStorage.getItem(key) !== null, recoveryKey);
    const record = JSON.parse((await storedRecord(page))!) as {
      savedAt: string;
      docJson: string;
      savedDesignId: unknown;
    };
    assert.deepEqual(Object.keys(record), ["savedAt", "docJson", "savedDesignId"]);
    assert.equal(record.savedDesignId, null);
    assert.ok(!Number.isNaN(Date.parse(record.savedAt)));
    const stored = JSON.parse(record.docJson) as Record<string, unknown>;
    assert.deepEqual(Object.keys(stored), ["schemaVersion", "objects", "garment"]);
    assert.equal(stored.schemaVersion, 1);

    // A second press only says the picture is there already.
    await toStudio(page);
    await addImages(page);
    await notice(
      page,
      "“tiger print.png” is already in the design. Place more artwork, then Use this design.",
    ).waitFor();
    assert.equal((await designOf(page))!.objects.length, 1);

    // An edit, then a reload at once: the copy still gets the edit, written as the page went.
    await page.evaluate(() => {
      type Store = {
        getState(): {
          designCanvas: { doc: { objects: { name: string }[] }; past: unknown[] };
          setDesignCanvas(s: unknown): void;
        };
      };
      const s = (window as unknown as { __quorvexStore: Store }).__quorvexStore.getState();
      const d = s.designCanvas;
      s.setDesignCanvas({
        ...d,
        doc: { ...d.doc, objects: d.doc.objects.map((o) => ({ ...o, name: "edited just now" })) },
        past: [...d.past, d.doc],
      });
      // In the same task as the edit: the 750 ms wait cannot have run out.
      setTimeout(() => location.reload(), 0);
    });
    await page.waitForEvent("load");
    await page.locator("#boot-splash").waitFor({ state: "detached", timeout: 60_000 });
    // The unsaved design asked before the page went.
    assert.deepEqual(questions, ["beforeunload"]);
    const kept = JSON.parse((await storedRecord(page))!) as { docJson: string };
    assert.match(kept.docJson, /"name":"edited just now"/);

    // First use after the reload takes the copy up: the picture is already in it.
    await toStudio(page);
    await placePicture(page);
    await addImages(page);
    await notice(
      page,
      /^Recovered unsaved design work from .+\. Save it from the Design toolbar when ready\.$/,
    ).waitFor();
    await notice(
      page,
      "“tiger print.png” is already in the design. Place more artwork, then Use this design.",
    ).waitFor();
    assert.deepEqual(
      (await designOf(page))!.objects.map((o) => o.name),
      ["edited just now"],
    );

    // The recovered work is still unsaved: leaving asks again.
    const asked = page.waitForEvent("dialog");
    await page.close({ runBeforeUnload: true });
    assert.equal((await asked).type(), "beforeunload");
    assert.deepEqual(pageErrors, []);
  },
);

test(
  "a seeded recovery copy with broken groups, a missing picture and a repeated id comes back on first use",
  { timeout: 180_000 },
  async (t) => {
    const { server, page, pageErrors } = await setUp(t);
    await openStudio(page, server.pageUrl);
    const placement = { xMm: 5, yMm: 5, widthMm: 40, heightMm: 30, rotationDeg: 0, mirrored: false };
    const layer = (id: string, extra: Record<string, unknown>) => ({
      id,
      name: id,
      visible: true,
      locked: false,
      placement,
      opacity: 1,
      ...extra,
    });
    const doc = {
      schemaVersion: 2,
      objects: [
        layer("obj-1", { kind: "image", artworkId: "no-such-artwork", name: "ghost.png", groupId: "g2" }),
        layer("obj-2", { kind: "text", text: "HELLO", style: {} }),
        layer("obj-1", { kind: "text", text: "TWIN", style: {}, groupId: "g1" }),
        layer("obj-4", { kind: "text", text: "SIDE", style: {}, groupId: "g2" }),
      ],
      garment: { style: "tee", colorHex: "#000000", visible: true },
      groups: [
        { id: "g1", name: "Inner", parentId: "g2" },
        { id: "g2", name: "Outer", parentId: "g1" },
      ],
    };
    await page.evaluate(
      ([key, text]) => localStorage.setItem(key!, text!),
      [
        recoveryKey,
        JSON.stringify({
          savedAt: "2026-12-17T09:30:00Z",
          docJson: JSON.stringify(doc),
          savedDesignId: null,
        }),
      ],
    );
    await page.reload();
    await page.locator("#boot-splash").waitFor({ state: "detached", timeout: 60_000 });
    await toStudio(page);
    // Nothing takes the copy up until the design is asked for.
    assert.equal(await designOf(page), null);
    await placePicture(page);
    await addImages(page);
    await notice(page, /^Recovered unsaved design work from /).waitFor();
    // A notice this long shows its opening; the whole text is behind its Details.
    await notice(page, /^“ghost\.png” refers to an image that is no longer in the artwork library/).waitFor();
    await notice(page, /^“tiger print\.png” is in the design where it was on the print\./).waitFor();
    const design = (await designOf(page))!;
    // g1 named first in the cycle is made top-level; each group's layers sit together; the twin id is freed.
    assert.deepEqual(
      design.groups!.map((g) => [g.id, g.parentId]),
      [
        ["g1", null],
        ["g2", "g1"],
      ],
    );
    assert.deepEqual(
      design.objects.map((o) => [o.id, o.groupId ?? null]),
      [
        ["obj-2", null],
        ["obj-1-2", "g1"],
        ["obj-1", "g2"],
        ["obj-4", "g2"],
        ["obj-5", null],
      ],
    );
    assert.equal(design.objects[4]!.kind, "image");
    assert.deepEqual(pageErrors, []);
  },
);
