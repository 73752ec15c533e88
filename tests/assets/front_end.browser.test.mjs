// The embedded front end served by a real quorvex-web, in Debian's headless Chromium: the launch
// document arrives with its policy, the page takes the invoke key from its address, the splash is
// released, a command reaches the dispatcher, and an unknown command's error text reaches the page
// unchanged.
// Run: QUORVEX_WEB_BIN=build/quorvex-web node --test tests/assets/front_end.browser.test.mjs
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdtemp, rm } from "node:fs/promises";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";

const require = createRequire(path.join(import.meta.dirname, "../../frontend/package.json"));
const { chromium } = require("playwright-core");
const chromiumPath = "/usr/bin/chromium";

function startServer(bin, dataHome) {
  const child = spawn(bin, [], {
    env: { ...process.env, QUORVEX_WEB_PORT: "0", XDG_DATA_HOME: dataHome },
    stdio: ["ignore", "pipe", "pipe"],
  });
  return new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error(`no ready line: ${out}`)), 20_000);
    child.on("exit", (code) => reject(new Error(`quorvex-web exited with ${code}: ${out}`)));
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const ready = /quorvex-web listening on (http:\/\/127\.0\.0\.1:\d+) key=(\S+)/.exec(out);
      if (!ready) return;
      clearTimeout(timer);
      child.removeAllListeners("exit");
      resolve({ url: ready[1], key: ready[2], child });
    });
  });
}

test("the embedded front end runs under its policy and reaches the dispatcher", { timeout: 90_000 }, async (t) => {
  const bin = process.env.QUORVEX_WEB_BIN;
  if (!bin) return t.skip("QUORVEX_WEB_BIN is not set");
  if (!existsSync(chromiumPath)) return t.skip(`${chromiumPath} is missing: install Debian's chromium`);

  const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-browser-"));
  t.after(() => rm(scratch, { recursive: true, force: true }));
  const server = await startServer(bin, path.join(scratch, "data"));
  t.after(() => server.child.kill("SIGTERM"));

  const browser = await chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
  });
  t.after(() => browser.close());
  const page = await browser.newPage();
  const problems = [];
  page.on("pageerror", (e) => problems.push(e.message));
  page.on("console", (m) => {
    if (/Content Security Policy/i.test(m.text())) problems.push(m.text());
  });

  // The key travels in the fragment, which the browser never sends; the page takes it from there.
  const response = await page.goto(`${server.url}/workspace/laser#key=${encodeURIComponent(server.key)}`);
  const csp = response.headers()["content-security-policy"] ?? "";
  const nonce = /style-src 'self' 'nonce-(\d+)'/.exec(csp)?.[1];
  assert.ok(nonce, `policy without a style nonce: ${csp}`);
  // The loopback shell injects no script of its own, so no inline script may run.
  assert.match(csp, /script-src 'self'(;|$)/);
  // Browsers hide the attribute from scripts once applied; the property keeps it.
  assert.equal(await page.evaluate(() => document.querySelector("style").nonce), nonce);

  await page.locator("#boot-splash").waitFor({ state: "detached", timeout: 30_000 });
  assert.equal(page.url(), `${server.url}/workspace/laser`, "the key stays out of the visible address");

  const results = await page.evaluate(async () => {
    const client = window.__quorvexClient;
    const settle = (p) => p.then((value) => ({ ok: true, value }), (e) => ({ ok: false, name: e.name, message: e.message }));
    return {
      ack: await settle(client.invoke("quit_ack", {})),
      unknown: await settle(client.invoke("nope_nope", {})),
    };
  });
  assert.deepEqual(results.ack, { ok: true, value: null });
  assert.deepEqual(results.unknown, { ok: false, name: "CommandError", message: "Command nope_nope not found" });

  // The interface's own faces come from the bundle under the policy, so text measures the same
  // on every machine: the body's first family is one the page loaded, not one the machine lends.
  const fonts = await page.evaluate(async () => {
    await Promise.all(["400", "600", "700"].map((w) => document.fonts.load(`${w} 14px Inter`)));
    await document.fonts.ready;
    return {
      stack: getComputedStyle(document.body).fontFamily,
      loaded: [...document.fonts]
        .filter((f) => f.family.replace(/"/g, "") === "Inter" && f.status === "loaded")
        .map((f) => f.weight)
        .sort(),
    };
  });
  assert.match(fonts.stack, /^"?Inter"?,/);
  for (const weight of ["400", "600", "700"]) assert.ok(fonts.loaded.includes(weight), `Inter ${weight}: ${fonts.loaded}`);
  assert.deepEqual(problems, []);
});
