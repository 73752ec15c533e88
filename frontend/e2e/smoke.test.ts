// Drives the real front end, served by a real `quorvex-web`, in Debian's Chromium.
// QUORVEX_WEB_BIN names the binary; without it, or without /usr/bin/chromium, the test fails.
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  artifacts,
  cleanupInReverse,
  launchBrowser,
  requirePrerequisites,
  startAt,
  startServer,
  stopServer,
} from "./harness";

test(
  "the front end starts against quorvex-web and reports back-end errors verbatim",
  { timeout: 90_000 },
  async (t) => {
    requirePrerequisites();
    const bin = process.env.QUORVEX_WEB_BIN!;

    const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-e2e-"));
    const defer = cleanupInReverse(t);
    defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
    const server = await startServer(bin, path.join(scratch, "data"));
    defer(() => stopServer(server));
    await startAt(server);

    const context = await launchBrowser(path.join(scratch, "profile"));
    defer(() => context.close());
    const page = context.pages()[0] ?? (await context.newPage());
    const pageErrors: string[] = [];
    page.on("pageerror", (error) => pageErrors.push(error.message));

    await page.goto(server.pageUrl);
    await page.getByRole("heading", { name: "Quorvex Redozu Vizera" }).waitFor({ timeout: 15_000 });
    // The settings read has come back, one way or the other, and the splash is gone.
    await page.locator('.status-line:not([data-state="pending"])').waitFor({ timeout: 15_000 });
    await page.locator("#boot-splash").waitFor({ state: "detached", timeout: 5_000 });

    const outcome = await page.evaluate(async () => {
      const client = window.__quorvexClient;
      if (!client) return { name: "missing", message: "the page exposes no client" };
      try {
        await client.invoke("nope_nope", {});
        return { name: "resolved", message: "" };
      } catch (error) {
        return { name: (error as Error).name, message: (error as Error).message };
      }
    });
    assert.deepEqual(outcome, { name: "CommandError", message: "Command nope_nope not found" });

    await mkdir(artifacts, { recursive: true });
    await page.screenshot({ path: path.join(artifacts, "smoke.png") });
    assert.deepEqual(pageErrors, []);
  },
);
