// The Inspector's Vendor Package Inspector against a real quorvex-web: a vendor folder made here
// with Debian's CMYK profile, a driver INF and a Windows program is scanned, its profile imported
// into the colour store and the report exported, the folders typed into the dialog stand-in.
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, writeFileSync, copyFileSync } from "node:fs";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  cleanupInReverse,
  requirePrerequisites,
  severeAccessibilityFindings,
  startServer,
  stopServer,
} from "./harness";
import { ipc, openWorkspace } from "./jobFixtures";

const debianCmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

test("the Vendor Package Inspector", { timeout: 180_000 }, async (t) => {
  requirePrerequisites();
  if (!existsSync(debianCmyk)) return t.skip(`${debianCmyk} is missing (Debian package libgs-common)`);
  const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-vendor-package-"));
  const defer = cleanupInReverse(t);
  defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
  const stick = path.join(scratch, "EPSON STICK");
  mkdirSync(path.join(stick, "Driver"), { recursive: true });
  copyFileSync(debianCmyk, path.join(stick, "cmyk.icc"));
  writeFileSync(
    path.join(stick, "Driver/e_lab.inf"),
    '[Version]\r\nSignature="$Windows NT$"\r\nClass=Printer\r\n[Strings]\r\nMfg="EPSON"\r\n',
  );
  writeFileSync(path.join(stick, "Setup.exe"), Buffer.from("MZ\u0090\u0000 never run\u0000\u0001"));
  // A hostile name: a bell character and a path far wider than the card.
  const longName = `readme\u0007${"x".repeat(200)}.txt`;
  writeFileSync(path.join(stick, longName), "Vendor notes\n");
  const cmykSha = createHash("sha256").update(readFileSync(debianCmyk)).digest("hex");

  const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"));
  defer(() => stopServer(server));
  const { page, pageErrors } = await openWorkspace(server, scratch, "operate", defer);
  await page.getByRole("tab", { name: "Inspector", exact: true }).click();
  const card = page.getByRole("region", { name: "Vendor Package Inspector" });
  const notices = page.getByRole("region", { name: "Notices" });

  await t.test("before a scan it says what a scan does, and a cancelled dialog does nothing", async () => {
    await card.getByText(/every file is catalogued with its size,\s+SHA-256 and category/).waitFor();
    const exportButton = card.getByRole("button", { name: "Export report…" });
    assert.equal(await exportButton.isDisabled(), true);
    assert.equal(await exportButton.getAttribute("title"), "Scan a vendor folder first");
    const asked = new Promise<string>((resolve) =>
      page.once("dialog", (dialog) => {
        resolve(dialog.message());
        void dialog.dismiss();
      }),
    );
    await card.getByRole("button", { name: "Choose folder to scan…" }).click();
    assert.match(await asked, /^Choose the vendor software folder or USB stick/);
    await card.getByRole("button", { name: "Choose folder to scan…" }).waitFor();
    assert.equal(await card.getByLabel("Scan summary").count(), 0);
  });

  await t.test("a scan catalogues every file with its hash and finds the CMYK profile", async () => {
    page.once("dialog", (dialog) => void dialog.accept(stick));
    await card.getByRole("button", { name: "Choose folder to scan…" }).click();
    await card
      .getByLabel("Scan summary")
      .getByText(new RegExp(`^Scanned .*EPSON STICK — 4 files, `))
      .waitFor();
    await card.getByRole("heading", { name: "Importable ICC profiles (1)" }).waitFor();
    await card.getByRole("heading", { name: "File catalog (4)" }).waitFor();
    const row = card
      .getByRole("table", { name: "File catalog" })
      .getByRole("row")
      .filter({ hasText: "cmyk.icc" });
    const hash = row.getByText(cmykSha.slice(0, 10), { exact: true });
    assert.equal(await hash.getAttribute("title"), cmykSha);
    await card.getByRole("button", { name: "Scan another folder…" }).waitFor();
    // The long row scrolls inside its table instead of widening the page.
    assert.equal(
      await page.evaluate(() => document.documentElement.scrollWidth <= document.documentElement.clientWidth),
      true,
    );
    assert.deepEqual(await severeAccessibilityFindings(page), []);
  });

  await t.test(
    "importing the profile copies it into the colour store and leaves the stick alone",
    async () => {
      await card.getByRole("button", { name: "Import cmyk.icc" }).click();
      await notices
        .getByText(/^ICC profile ".+" imported from the vendor package$/)
        .first()
        .waitFor();
      const profiles = await ipc<{ fileName: string }[]>(server, "list_icc_profiles", {});
      assert.deepEqual(
        profiles.map((p) => p.fileName),
        ["cmyk.icc"],
      );
      assert.deepEqual(readFileSync(path.join(stick, "cmyk.icc")), readFileSync(debianCmyk));
    },
  );

  await t.test("the export writes both report files into the chosen folder", async () => {
    const dir = path.join(scratch, "reports");
    mkdirSync(dir);
    page.once("dialog", (dialog) => void dialog.accept(dir));
    await card.getByRole("button", { name: "Export report…" }).click();
    const json = path.join(dir, "ZUZUR-Vendor-Report.json");
    const text = path.join(dir, "ZUZUR-Vendor-Report.txt");
    await notices.getByText(`Vendor report exported: ${json}, ${text}`).first().waitFor();
    assert.ok(readFileSync(text, "utf8").includes("cmyk.icc"));
    assert.equal((JSON.parse(readFileSync(json, "utf8")) as { entries: unknown[] }).entries.length, 4);
  });

  await t.test("a folder that is not there fails with a notice and keeps the report shown", async () => {
    page.once("dialog", (dialog) => void dialog.accept(path.join(scratch, "no such stick")));
    await card.getByRole("button", { name: "Scan another folder…" }).click();
    await notices
      .getByText(/^Vendor package scan failed: /)
      .first()
      .waitFor();
    await card
      .getByLabel("Scan summary")
      .getByText(/EPSON STICK — 4 files/)
      .waitFor();
  });
  await t.test("a package at the file cap fills its catalogue without widening the page", async () => {
    // 20,000 configuration files, each with keyword, context and INI lines among its details.
    const big = path.join(scratch, "BIG STICK");
    for (let folder = 0; folder < 20; folder++) {
      const dir = path.join(big, `Set${String(folder).padStart(2, "0")}`);
      mkdirSync(dir, { recursive: true });
      for (let i = 0; i < 1000; i++) writeFileSync(path.join(dir, `p${i}.ini`), "Channel=W1\nMirror=1\n");
    }
    // Rows are counted with a plain selector, which stays cheap on a table this long. A watcher
    // started before the scan notes every count the page went through: drawn in one go, the page
    // would not answer until all 20,000 were laid out.
    const rows = 'section[aria-label="Vendor Package Inspector"] table[aria-label="File catalog"] tbody tr';
    await page.evaluate((sel) => {
      const seen = new Set<number>();
      (window as unknown as { rowCounts: Set<number> }).rowCounts = seen;
      new MutationObserver(() => seen.add(document.querySelectorAll(sel).length)).observe(document.body, {
        childList: true,
        subtree: true,
      });
    }, rows);
    page.once("dialog", (dialog) => void dialog.accept(big));
    await card.getByRole("button", { name: "Scan another folder…" }).click();
    await card.getByRole("heading", { name: "File catalog (20000)" }).waitFor({ timeout: 60_000 });
    await page.waitForFunction((sel) => document.querySelectorAll(sel).length === 20000, rows, {
      timeout: 120_000,
      polling: 250,
    });
    const drawn = await page.evaluate((sel) => {
      const all = document.querySelectorAll(sel);
      const box = all[0]!.closest("table")!.parentElement!;
      return {
        last: all[all.length - 1]!.textContent ?? "",
        scrolls: box.scrollHeight > box.clientHeight,
        height: box.clientHeight,
        pageFits: document.documentElement.scrollWidth <= document.documentElement.clientWidth,
      };
    }, rows);
    const counts = await page.evaluate(() => [
      ...(window as unknown as { rowCounts: Set<number> }).rowCounts,
    ]);
    assert.ok(
      counts.some((n) => n > 5 && n < 20000),
      `the catalogue went from the old report's rows to ${counts.join(", ")}`,
    );
    assert.match(drawn.last, /^Set19\/p999\.ini/);
    assert.equal(drawn.scrolls, true);
    assert.ok(drawn.height <= 420, `the catalogue box is ${drawn.height}px high`);
    assert.equal(drawn.pageFits, true);
    // A file's details fold open on demand.
    const firstRow = page.locator(rows).first();
    await firstRow.getByText("6 details", { exact: true }).click();
    await firstRow.getByText("keyword hit: channel (1×)", { exact: true }).waitFor();
  });
  assert.deepEqual(pageErrors, []);
});
