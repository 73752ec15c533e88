// The installed quorvex-web (from the Debian package, unpacked into a scratch root by scripts/test)
// serves the front end it carries and the page starts against it. Runs only when
// QUORVEX_INSTALLED_WEB_BIN names that binary.
import { existsSync } from "node:fs";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import { chromiumPath, cleanupInReverse, launchBrowser, startAt, startServer, stopServer } from "./harness";

const installed = process.env.QUORVEX_INSTALLED_WEB_BIN;

test(
  "the installed quorvex-web serves its own front end, which starts against it",
  {
    timeout: 90_000,
    skip: installed ? false : "QUORVEX_INSTALLED_WEB_BIN does not name an installed quorvex-web",
  },
  async (t) => {
    assert.ok(installed);
    assert.ok(existsSync(chromiumPath), `${chromiumPath} is missing: install Debian's chromium package`);
    const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-installed-"));
    const defer = cleanupInReverse(t);
    defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
    const server = await startServer(installed, path.join(scratch, "data"));
    defer(() => stopServer(server));
    // The page is the embedded one: no copy of frontend/dist stands in for it here.
    const root = await fetch(`${server.url}/`).then((r) => r.text());
    assert.match(root, /id="root"/, "the installed program answers / without its front end");
    await startAt(server);

    const context = await launchBrowser(path.join(scratch, "profile"));
    defer(() => context.close());
    const page = context.pages()[0] ?? (await context.newPage());
    const pageErrors: string[] = [];
    page.on("pageerror", (error) => pageErrors.push(error.message));
    await page.goto(server.pageUrl);
    await page.getByRole("heading", { name: "Quorvex Redozu Vizera" }).waitFor({ timeout: 15_000 });
    await page.locator('.status-line:not([data-state="pending"])').waitFor({ timeout: 15_000 });
    assert.deepEqual(pageErrors, []);
  },
);
