// A cut design handed to the cutting software against a real quorvex-web and its export commands:
// the Prepare for Cricut dialog and what it leaves out, the cut SVG sent to the export folder and to a
// chosen file (read back and checked), Print Then Cut offered only for a machine documented for it,
// the export history kept in the saved project, and the contour cut line traced and added.
import { mkdir, mkdtemp, readFile, rm, stat, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { createRequire } from "node:module";
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import {
  desktopWindow,
  largeText,
  outOfView,
  setTextZoom,
  cleanupInReverse,
  fileAppears,
  openPage,
  ownApplications,
  requirePrerequisites,
  startServer,
  stopServer,
} from "./harness";
import type { Server } from "./harness";
import { ipc } from "./jobFixtures";

const ns = 'xmlns="http://www.w3.org/2000/svg"';
const notice = (page: Page, text: string | RegExp) => page.getByText(text).first().waitFor();

async function storedMeta(server: Server, name: string) {
  const rows = await ipc<{ id: string; name: string }[]>(server, "list_craft_projects", {});
  const row = rows.find((r) => r.name === name);
  assert.ok(row, `${name} was saved`);
  const stored = await ipc<{ metaJson: string; docJson: string }>(server, "get_craft_project", {
    id: row.id,
  });
  return {
    meta: JSON.parse(stored.metaJson) as {
      exportHistory: {
        format: string;
        filePath: string;
        workflow: string;
        machineName?: string;
        matSize?: string;
        operations?: string[];
      }[];
    },
    doc: JSON.parse(stored.docJson) as {
      objects: { name: string; productionRole?: string; pathData: string }[];
    },
  };
}

/** The serious and critical axe-core findings inside the open dialog. */
async function dialogFindings(page: Page, axeSource: string) {
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(axeSource);
  return page.evaluate(async () => {
    const axe = (window as unknown as { axe: { run: (...a: unknown[]) => Promise<unknown> } }).axe;
    const result = (await axe.run({ include: [['[role="dialog"]']] }, { resultTypes: ["violations"] })) as {
      violations: { id: string; impact: string | null; nodes: { target: string[] }[] }[];
    };
    return result.violations
      .filter((v) => v.impact === "critical" || v.impact === "serious")
      .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
  });
}

test("handing a cut design to the cutting software", { timeout: 300_000 }, async (t) => {
  requirePrerequisites();
  const axeSource = await readFile(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
  const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-cut-export-"));
  const defer = cleanupInReverse(t);
  defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
  const design = path.join(scratch, "Tom & Jerry.svg");
  await writeFile(
    design,
    `<svg ${ns} width="100mm" height="60mm" viewBox="0 0 100 60"><g id="Fish &amp; &lt;Chips&gt;"><rect id="obj 1" x="10" y="10" width="20" height="10"/><rect id="obj_1" x="40" y="10" width="20" height="20"/></g><rect id="Hidden one" x="70" y="30" width="10" height="10"/></svg>`,
  );

  // A stand-in for the cutting software on PATH, which records the file it is asked to open; it
  // is the only application the server finds, whatever this machine has installed.
  const asked = path.join(scratch, "asked");
  await mkdir(asked);
  await mkdir(path.join(scratch, "home"));
  const apps = ownApplications(path.join(scratch, "apps"), {
    programs: {
      "cricut-design-space": `#!/bin/sh\nprintf '%s\\n' "$@" > '${asked}/open.tmp' && mv '${asked}/open.tmp' '${asked}/open'\n`,
    },
    tools: ["mv"],
  });
  const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"), {
    HOME: path.join(scratch, "home"),
    ...apps,
  });
  defer(() => stopServer(server));
  const { page, pageErrors } = await openPage(server, scratch, defer, { deviceId: "vinyl-cutter" });
  await page.setViewportSize({ width: 1180, height: 760 });
  let typed: string | null = null;
  page.on("dialog", (d) => {
    const answer = typed;
    typed = null;
    if (d.type() === "prompt" && answer) void d.accept(answer);
    else void d.dismiss();
  });
  await page.goto(server.pageUrl);
  await page.locator("#boot-splash").waitFor({ state: "detached", timeout: 60_000 });
  await page.getByRole("heading", { name: "New vinyl decal" }).waitFor();
  await page.getByRole("button", { name: "← Dashboard" }).click();
  typed = design;
  await page.getByRole("button", { name: /Import SVG/ }).click();
  await page.getByRole("heading", { name: "Tom & Jerry" }).waitFor();
  const dialog = page.getByRole("dialog", { name: "Prepare for Cricut" });
  // The option is greyed with the reason as its description, and the send stays a cut SVG.
  const printThenCutRefused = async (why: string) => {
    const option = dialog.getByRole("radio", { name: /^Print Then Cut/ });
    assert.equal(await option.isDisabled(), true);
    const described = await option.getAttribute("aria-describedby");
    assert.equal(await dialog.locator(`[id="${described}"]`).textContent(), why);
    assert.equal(await dialog.getByRole("radio", { name: /^Cut SVG/ }).isChecked(), true);
    await dialog.getByText("Export the checked SVG from Quorvex.").waitFor({ state: "attached" });
  };

  await t.test("the dialog gives the verdict and sends a checked cut SVG to the export folder", async () => {
    await page.getByRole("button", { name: "Prepare for Cricut" }).click();
    // The title is the title alone; the verdict is a status of its own beside it.
    await dialog.getByRole("heading", { name: "Prepare for Cricut", exact: true }).waitFor();
    await dialog.getByRole("status").getByText("READY TO EXPORT", { exact: true }).waitFor();
    assert.deepEqual(await dialogFindings(page, axeSource), []);
    // On a laptop's screen, with the usual and with large text, the buttons under the summary
    // stay in view while the summary scrolls.
    for (const text of [1, largeText]) {
      await page.setViewportSize(desktopWindow);
      await setTextZoom(page, text);
      assert.deepEqual(await outOfView(dialog, [".cut-records__actions button"]), [], `text at ${text}`);
    }
    await setTextZoom(page, 1);
    await page.setViewportSize({ width: 1180, height: 760 });
    // The summary is the cut check's status rows: the project first, the artboard after the design,
    // then the material needed (none is chosen, so it is not worked out).
    const summary = dialog.getByRole("region", { name: "Project summary" });
    await summary.getByText("Not worked out: No material is chosen.").waitFor();
    const terms = await summary.locator("dt").allTextContents();
    assert.equal(terms[0], "Project");
    assert.ok(terms.includes("Design"), terms.join(", "));
    assert.equal(terms[terms.indexOf("Design") + 1], "Artboard");
    assert.equal(terms.at(-1), "Material needed");
    await dialog.getByRole("button", { name: "Send to Cricut" }).click();
    const saved = page
      .getByText(/^Saved the Cricut SVG \(\d+ bytes, not mirrored\) to (\/.+\.svg)\./)
      .first();
    await saved.waitFor();
    // The outcome is shown whole in the dialog, under its buttons.
    assert.deepEqual(
      await outOfView(dialog, [".cut-records__actions button", ".modal__notices .notice"]),
      [],
    );
    const file = /to (\/.+?\.svg)\./.exec((await saved.textContent()) ?? "")![1]!;
    const svg = await readFile(file, "utf8");
    assert.match(svg, /^<\?xml version="1\.0" encoding="UTF-8" standalone="no"\?>\n<svg /);
    // A 100 × 60 mm file starts on the smallest mat that holds it.
    assert.match(svg, /width="304.8mm" height="304.8mm" viewBox="0 0 304.8 304.8"/);
    assert.match(svg, /<title>Tom &amp; Jerry<\/title>/);
    assert.match(svg, /data-name="Fish &amp; &lt;Chips&gt;"[^>]*inkscape:groupmode="layer"/);
    assert.equal((svg.match(/<path /g) ?? []).length, 3);
    assert.match(svg, /d="M 10 10 /);
    await dialog.getByText(`Last export this session: ${file}`).waitFor();
  });

  await t.test("Export elsewhere writes to a chosen name with .svg added", async () => {
    const chosen = path.join(scratch, "chosen");
    typed = chosen;
    await dialog.getByRole("button", { name: "Export elsewhere…" }).click();
    await notice(page, new RegExp(`to ${chosen}\\.svg\\.`));
    assert.ok((await stat(`${chosen}.svg`)).size > 0);
  });

  await t.test("Print Then Cut is not offered without a machine, and the dialog says why", async () => {
    await printThenCutRefused("Choose a Cricut model before preparing Print Then Cut assets.");
  });

  await t.test("the export history is kept in the saved project", async () => {
    await dialog.getByRole("button", { name: "Save Project" }).click();
    await page.locator(".cut-editor__state", { hasText: "All changes saved" }).waitFor();
    const { meta } = await storedMeta(server, "Tom & Jerry");
    assert.deepEqual(
      meta.exportHistory.map((e) => [e.format, e.workflow, path.basename(e.filePath)]),
      [
        ["SVG", "CUT", path.basename(meta.exportHistory[0]!.filePath)],
        ["SVG", "CUT", "chosen.svg"],
      ],
    );
    await dialog.getByRole("button", { name: "Close" }).click();
  });

  await t.test("Print Then Cut is not offered for a machine not documented for it", async () => {
    await page.getByRole("tab", { name: "Cut Settings" }).click();
    await page
      .getByRole("tabpanel")
      .locator("label", { hasText: /^Machine/ })
      .locator("select")
      .selectOption("cricut-joy");
    await page.getByRole("button", { name: "Prepare for Cricut" }).click();
    await printThenCutRefused(
      "Cricut Joy is not documented here as supporting Print Then Cut. Choose a supported model or use Cut SVG.",
    );
    await dialog.getByRole("button", { name: "Close" }).click();
  });

  await t.test(
    "Print Then Cut writes the 300 dpi PNG and its paths, and the stand-in is asked to open the PNG",
    async () => {
      await page
        .getByRole("tabpanel")
        .locator("label", { hasText: /^Machine/ })
        .locator("select")
        .selectOption("cricut-joy-2");
      await page.getByRole("button", { name: "Prepare for Cricut" }).click();
      await dialog.getByRole("checkbox", { name: "Launch Design Space after export" }).waitFor();
      await dialog.getByText("Quorvex will ask Design Space to open the saved SVG.").waitFor();
      await dialog.getByRole("radio", { name: /^Print Then Cut/ }).check();
      // Each mat size names each unit once: inches, then millimetres in parentheses.
      const mats = await dialog
        .getByRole("combobox", { name: "Mat size" })
        .locator("option")
        .allTextContents();
      assert.ok(mats.length > 0);
      for (const m of mats) assert.match(m, /^[\d.]+ × [\d.]+ in \([\d.]+ × [\d.]+ mm\)$/);
      // The first export's launch left its own record; only the one for this PNG may end the wait.
      await rm(path.join(asked, "open"), { force: true });
      const opened = fileAppears(asked, "open");
      await dialog.getByRole("button", { name: "Send to Cricut" }).click();
      await notice(page, /^Saved the flattened Print Then Cut PNG \(\d+ KB\) and companion SVG paths in \//);
      await opened;
      const png = (await readFile(path.join(asked, "open"), "utf8")).trim();
      assert.ok(png.startsWith(path.join(scratch, "home")), png);
      assert.match(png, /\.png$/);
      const bytes = await readFile(png);
      // 304.8 mm at 300 dpi.
      assert.deepEqual([bytes.readUInt32BE(16), bytes.readUInt32BE(20)], [3600, 3600]);
      const companion = await readFile(png.replace(/\.png$/, "-paths.svg"), "utf8");
      assert.equal((companion.match(/<path /g) ?? []).length, 3);
      await dialog.getByRole("button", { name: "Save Project" }).click();
      await page.locator(".cut-editor__state", { hasText: "All changes saved" }).waitFor();
      const { meta } = await storedMeta(server, "Tom & Jerry");
      assert.deepEqual(
        meta.exportHistory.slice(2).map((e) => [e.format, e.workflow]),
        [
          ["PNG", "PRINT_THEN_CUT"],
          ["SVG", "PRINT_THEN_CUT"],
        ],
      );
      // The machine by its model, the mat as chosen (each unit once), the operations by their labels.
      for (const e of meta.exportHistory.slice(2))
        assert.deepEqual([e.machineName, e.matSize, e.operations], ["Joy 2", mats[0], ["Basic Cut"]]);
      await dialog.getByRole("button", { name: "Close" }).click();
    },
  );

  await t.test("the contour cut line is traced and added as a line that never prints", async () => {
    await page.getByRole("button", { name: "Contour cut line" }).click();
    const contour = page.getByRole("dialog", { name: "Contour cut line" });
    await contour.getByText(/^\d+ outlines?, \d+ holes? kept, about 0\.17 mm precision/).waitFor();
    assert.deepEqual(await dialogFindings(page, axeSource), []);
    const distance = contour.getByLabel("Distance from the art (mm)");
    await distance.fill("50");
    // A distance past the range is traced at the largest one, and the field says so.
    await page.waitForFunction(
      (el) => (el as HTMLInputElement).value === "10",
      await distance.elementHandle(),
    );
    // That trace's own result, before the next change: the summary shown until then is the opening
    // trace's, which the wait below would otherwise take for the trace at 0 mm.
    await contour.getByText(/^1 outline, /).waitFor();
    await contour.getByLabel("Distance from the art (mm)").fill("0");
    await contour.getByText(/^3 outlines, 0 holes kept/).waitFor();
    await contour.getByRole("button", { name: "Add cut line" }).click();
    await notice(page, "Added the contour cut line. It cuts but never prints.");
    await page.getByRole("button", { name: "Save", exact: true }).click();
    await page.locator(".cut-editor__state", { hasText: "All changes saved" }).waitFor();
    const { doc } = await storedMeta(server, "Tom & Jerry");
    const line = doc.objects.find((o) => o.name === "Contour cut line");
    assert.equal(line?.productionRole, "non-print");
    assert.equal((line?.pathData.match(/M/g) ?? []).length, 3);
  });

  assert.deepEqual(pageErrors, []);
});
