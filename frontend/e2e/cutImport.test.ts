// SVG files brought into the Cut Studio against a real quorvex-web and its file reader: new projects
// from files with the artboard each size gets, the px question and its answers, a hostile file that
// must not run or fetch anything (a local listener records every request its addresses would make),
// a file past a limit, a shape the design refuses, and a second file added to the open project.
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import http from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import { cleanupInReverse, openPage, requirePrerequisites, startServer, stopServer } from "./harness";
import type { Server } from "./harness";
import { ipc } from "./jobFixtures";

type Stored = { id: string; name: string; docJson: string; metaJson: string };
type Layer = {
  name: string;
  groupId?: string;
  opacity: number;
  fillHex: string | null;
  placement: { widthMm: number; heightMm: number };
};

const ns = 'xmlns="http://www.w3.org/2000/svg"';
const notice = (page: Page, text: string | RegExp) => page.getByText(text).first().waitFor();

async function storedOpen(
  server: Server,
  name: string,
): Promise<{ layers: Layer[]; artboard: { widthMm: number; heightMm: number } }> {
  const rows = await ipc<{ id: string; name: string }[]>(server, "list_craft_projects", {});
  const row = rows.find((r) => r.name === name);
  assert.ok(row, `${name} was saved`);
  const stored = await ipc<Stored>(server, "get_craft_project", { id: row.id });
  return {
    layers: JSON.parse(stored.docJson).objects as Layer[],
    artboard: JSON.parse(stored.metaJson).artboard,
  };
}

test("SVG files in the Cut Studio", { timeout: 300_000 }, async (t) => {
  requirePrerequisites();
  const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-cut-import-"));
  const defer = cleanupInReverse(t);
  defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
  const requests: string[] = [];
  const listener = http.createServer((req, res) => {
    requests.push(`${req.method} ${req.url}`);
    res.end("");
  });
  await new Promise<void>((resolve) => listener.listen(0, "127.0.0.1", resolve));
  defer(() => new Promise<void>((resolve) => listener.close(() => resolve())));
  const host = `http://127.0.0.1:${(listener.address() as AddressInfo).port}`;

  const files = {
    poster: `<svg ${ns} width="250mm" height="500mm" viewBox="0 0 250 500"><g id="Shapes"><rect width="100" height="200" fill="#00ff00"/><circle cx="200" cy="400" r="25" opacity="0.5"/></g></svg>`,
    square: `<svg ${ns} width="320mm" height="320mm" viewBox="0 0 320 320"><rect width="320" height="320"/></svg>`,
    px: `<svg ${ns} viewBox="0 0 96 48"><rect width="96" height="48"/></svg>`,
    hostile: `<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY x SYSTEM "${host}/entity">]><svg ${ns} xmlns:xlink="http://www.w3.org/1999/xlink" width="50mm" height="50mm" viewBox="0 0 50 50" onload="alert('onload')"><style>@import url(${host}/style.css);</style><script>alert('script')</script><image href="${host}/image.png" width="5" height="5"/><use xlink:href="${host}/use.svg#a"/><foreignObject width="10" height="10"><iframe xmlns="http://www.w3.org/1999/xhtml" src="${host}/frame"></iframe></foreignObject><a href="javascript:alert('link')"><rect id="Safe &x;" width="10" height="10" fill="url(${host}/paint.svg#g) red" onclick="alert('click')"/></a></svg>`,
    gradient: `<svg ${ns} width="100mm" height="50mm" viewBox="0 0 100 50"><defs><linearGradient id="g"><stop offset="0" stop-color="red" stop-opacity="0.5"/><stop offset="1" stop-color="blue"/></linearGradient></defs><rect id="Glow" width="20" height="10" fill="url(#g)"/>${["xMidYMid meet", "xMidYMid slice", "none"].map((a, i) => `<svg id="Nested ${a}" x="${i * 30}" y="20" width="20" height="10" viewBox="0 0 10 10" preserveAspectRatio="${a}"><rect id="In ${a}" width="10" height="10"/></svg>`).join("")}</svg>`,
    many: `<svg ${ns}>${"<g/>".repeat(20_001)}</svg>`,
    busy: `<svg ${ns} width="300mm" height="300mm" viewBox="0 0 300 300"><path id="Busy" transform="scale(100)" d="M0 0${" q.1 .1 .2 0".repeat(43_000)}"/><rect id="Plain" width="10" height="10"/></svg>`,
  };
  const paths: Record<string, string> = {};
  for (const [name, text] of Object.entries(files)) {
    paths[name] = path.join(scratch, `${name}.svg`);
    await writeFile(paths[name], text);
  }

  const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"));
  defer(() => stopServer(server));
  const { page, pageErrors } = await openPage(server, scratch, defer, { deviceId: "vinyl-cutter" });
  await page.setViewportSize({ width: 1180, height: 760 });
  // Files are read off the page's thread: each import starts the reader's worker.
  const workers: string[] = [];
  page.on("worker", (w) => workers.push(w.url()));
  // The browser has no native open dialog: the app asks for the path, which the test types in.
  let nextFile: string | null = null;
  const otherDialogs: string[] = [];
  page.on("dialog", (d) => {
    if (d.type() === "prompt" && nextFile) {
      const file = nextFile;
      nextFile = null;
      void d.accept(file);
    } else {
      otherDialogs.push(`${d.type()}: ${d.message()}`);
      void d.dismiss();
    }
  });
  await page.goto(server.pageUrl);
  await page.locator("#boot-splash").waitFor({ state: "detached", timeout: 60_000 });
  await page.getByRole("heading", { name: "New vinyl decal" }).waitFor();

  const toDashboard = () => page.getByRole("button", { name: "← Dashboard" }).click();
  const newFromFile = async (name: keyof typeof files, discard = false) => {
    await toDashboard();
    nextFile = paths[name]!;
    await page.getByRole("button", { name: /Import SVG/ }).click();
    if (discard) await page.getByRole("button", { name: "Discard changes and continue" }).click();
  };
  const save = async () => {
    await page.getByRole("button", { name: "Save", exact: true }).click();
    await page.locator(".cut-editor__state", { hasText: "All changes saved" }).waitFor();
  };

  await t.test("a 250 × 500 mm file starts a project on a 12 × 24 in artboard", async () => {
    await newFromFile("poster");
    await notice(page, "Imported 2 paths in 1 group from “poster”.");
    assert.ok(
      workers.some((u) => u.includes("svgImport.worker")),
      workers.join(", "),
    );
    await page.getByRole("heading", { name: "poster" }).waitFor();
    await save();
    const { layers, artboard } = await storedOpen(server, "poster");
    assert.deepEqual(artboard, { widthMm: 304.8, heightMm: 609.6 });
    assert.deepEqual(
      layers.map((l) => [
        l.name,
        Math.round(l.placement.widthMm),
        Math.round(l.placement.heightMm),
        l.opacity,
        l.fillHex,
      ]),
      [
        ["Rectangle 1", 100, 200, 1, "#00ff00"],
        ["Circle 1", 50, 50, 0.5, "#000000"],
      ],
    );
  });

  await t.test("a 320 × 320 mm file keeps its own size", async () => {
    await newFromFile("square");
    await page.getByRole("heading", { name: "square" }).waitFor();
    await save();
    assert.deepEqual((await storedOpen(server, "square")).artboard, { widthMm: 320, heightMm: 320 });
  });

  await t.test("a px-sized file asks which program made it", async () => {
    const question = page.getByRole("dialog", { name: "Which program made “px”?" });
    await newFromFile("px");
    await question.getByRole("button", { name: "Cancel import" }).click();
    await notice(page, "Import of “px” cancelled; nothing was added.");
    await question.waitFor({ state: "detached" });
    await page.getByRole("heading", { name: "Cut design workspace" }).waitFor();
    nextFile = paths.px!;
    await page.getByRole("button", { name: /Import SVG/ }).click();
    await question.getByRole("button", { name: /^72 px per inch — Adobe Illustrator's pixel/ }).click();
    await page.getByRole("heading", { name: "px" }).waitFor();
    await save();
    const [layer] = (await storedOpen(server, "px")).layers;
    assert.equal(Math.round(layer!.placement.widthMm * 100) / 100, 33.87);
  });

  await t.test("a hostile file is imported with nothing run and nothing fetched", async () => {
    nextFile = paths.hostile!;
    await page.getByRole("button", { name: "Import SVG", exact: true }).click();
    // A long notice shows its first sentence; its notes are behind its details.
    await notice(page, "Imported 1 path from “hostile”.");
    await page.locator(".cut-editor__left").getByText("2 objects").waitFor();
    // The layer's name came from the file and reaches the page as text only.
    await save();
    const names = (await storedOpen(server, "px")).layers.map((l) => l.name);
    assert.deepEqual(names, ["Rectangle 1", "Safe &x;"]);
    assert.deepEqual(requests, []);
    assert.deepEqual(otherDialogs, []);
  });

  await t.test("a gradient becomes its first stop, and nested svgs keep their aspect rules", async () => {
    nextFile = paths.gradient!;
    await page.getByRole("button", { name: "Import SVG", exact: true }).click();
    await notice(page, "Imported 4 paths in 3 groups from “gradient”.");
    await save();
    const layers = (await storedOpen(server, "px")).layers;
    const byName = (n: string) => layers.find((l) => l.name === n)!;
    assert.deepEqual([byName("Glow").fillHex, byName("Glow").opacity], ["#ff0000", 0.5]);
    const size = (n: string) => [byName(n).placement.widthMm, byName(n).placement.heightMm].map(Math.round);
    assert.deepEqual(size("In xMidYMid meet"), [10, 10]);
    assert.deepEqual(size("In xMidYMid slice"), [20, 20]);
    assert.deepEqual(size("In none"), [20, 10]);
  });

  await t.test("a file past a limit is refused whole", async () => {
    nextFile = paths.many!;
    await page.getByRole("button", { name: "Replace / import" }).click();
    await notice(
      page,
      /^“many” could not be imported: The file has more than 20000 elements, the import limit\./,
    );
    await page.locator(".cut-editor__left").getByText("6 objects").waitFor();
  });

  await t.test("a shape the design refuses is named while the rest comes in", async () => {
    nextFile = paths.busy!;
    await page.getByRole("button", { name: "Import SVG", exact: true }).click();
    await notice(
      page,
      /^Imported 1 path from “busy”\. 1 note: “Busy” was not added: its outline is \d+ characters, past the 2097152 limit\.$/,
    );
    await page.locator(".cut-editor__left").getByText("7 objects").waitFor();
  });

  assert.deepEqual(requests, []);
  assert.deepEqual(pageErrors, []);
});
