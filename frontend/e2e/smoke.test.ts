// Drives the real front end, served by a real `quorvex-web`, in Debian's Chromium.
// QUORVEX_WEB_BIN names the binary; without it, or without /usr/bin/chromium, the test skips.
import { spawn } from "node:child_process";
import type { ChildProcessByStdio } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import type { Readable } from "node:stream";
import { test } from "node:test";
import assert from "node:assert/strict";
import { chromium } from "playwright-core";

declare global {
  interface Window {
    // Set by the app at start (src/main.tsx).
    __quorvexClient?: { invoke(name: string, args?: Record<string, unknown>): Promise<unknown> };
  }
}

const chromiumPath = "/usr/bin/chromium";
const artifacts = path.join(import.meta.dirname, "artifacts");
const startTimeoutMs = 20_000;

type Server = { url: string; key: string; process: ChildProcessByStdio<null, Readable, Readable> };

// Waits for the one line the shell prints when it is ready to serve.
function startServer(bin: string, dataHome: string): Promise<Server> {
  const child = spawn(bin, [], {
    env: { ...process.env, QUORVEX_WEB_PORT: "0", XDG_DATA_HOME: dataHome },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (chunk: Buffer) => (stderr += chunk.toString()));
  return new Promise((resolve, reject) => {
    let stdout = "";
    const fail = (why: string) => {
      clearTimeout(timer);
      child.kill("SIGKILL");
      reject(new Error(`${why}\nstdout: ${stdout}\nstderr: ${stderr}`));
    };
    const timer = setTimeout(
      () => fail(`quorvex-web printed no ready line in ${startTimeoutMs} ms`),
      startTimeoutMs,
    );
    child.on("error", (error) => fail(`could not start ${bin}: ${error.message}`));
    child.on("exit", (code, signal) => fail(`quorvex-web exited early (code ${code}, signal ${signal})`));
    child.stdout.on("data", (chunk: Buffer) => {
      stdout += chunk.toString();
      const ready = /^quorvex-web listening on (http:\/\/127\.0\.0\.1:\d+) key=(\S+)$/m.exec(stdout);
      if (!ready) return;
      clearTimeout(timer);
      child.removeAllListeners("exit");
      resolve({ url: ready[1]!, key: ready[2]!, process: child });
    });
  });
}

async function stopServer(server: Server): Promise<void> {
  const child = server.process;
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise<void>((resolve) => child.once("exit", () => resolve()));
  child.kill("SIGTERM");
  const timer = setTimeout(() => child.kill("SIGKILL"), 5_000);
  await exited;
  clearTimeout(timer);
}

test(
  "the front end starts against quorvex-web and reports back-end errors verbatim",
  { timeout: 90_000 },
  async (t) => {
    const bin = process.env.QUORVEX_WEB_BIN;
    if (!bin) return t.skip("QUORVEX_WEB_BIN is not set: build quorvex-web and point it at the binary");
    if (!existsSync(chromiumPath))
      return t.skip(`${chromiumPath} is missing: install Debian's chromium package`);

    const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-e2e-"));
    t.after(() => rm(scratch, { recursive: true, force: true }));
    const server = await startServer(bin, path.join(scratch, "data"));
    t.after(() => stopServer(server));

    const context = await chromium.launchPersistentContext(path.join(scratch, "profile"), {
      executablePath: chromiumPath,
      headless: true,
      args: [
        "--no-sandbox",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
      ],
    });
    t.after(() => context.close());
    const page = context.pages()[0] ?? (await context.newPage());
    const pageErrors: string[] = [];
    page.on("pageerror", (error) => pageErrors.push(error.message));

    await page.goto(`${server.url}/`);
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
