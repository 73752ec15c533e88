// Shared pieces of the browser tests: a real quorvex-web on a fresh data directory and Debian's
// Chromium. QUORVEX_WEB_BIN names the binary.
import { execFileSync, spawn } from "node:child_process";
import type { ChildProcessByStdio } from "node:child_process";
import { accessSync, constants, existsSync, mkdirSync, symlinkSync, watch, writeFileSync } from "node:fs";
import { mkdir, mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { createRequire } from "node:module";
import type { Readable } from "node:stream";
import type { TestContext } from "node:test";
import { deflateSync, inflateSync } from "node:zlib";
import type { BrowserContext, Locator, Page } from "playwright-core";
import { chromium } from "playwright-core";

// The page exposes its command client for the tests (src/main.tsx).
declare global {
  interface Window {
    // Set by the app at start (src/main.tsx).
    __quorvexClient?: { invoke(name: string, args?: Record<string, unknown>): Promise<unknown> };
  }
}

export const chromiumPath = "/usr/bin/chromium";
export const artifacts = path.join(import.meta.dirname, "artifacts");
const dist = path.join(import.meta.dirname, "..", "dist");
const startTimeoutMs = 20_000;

export type Server = {
  url: string;
  key: string;
  /** Where the front end is opened: the key travels in the fragment, which no request carries. */
  pageUrl: string;
  process: ChildProcessByStdio<null, Readable, Readable>;
  exited: Promise<number | null>;
};

/**
 * Clean-up steps for one test, run after it last-registered first: the browser closes before its
 * server stops and both before their scratch folder goes. (The runner's own `after` hooks run in
 * registration order, which removed folders that a live browser was still writing to.)
 */
export function cleanupInReverse(t: TestContext): (step: () => unknown) => void {
  const steps: (() => unknown)[] = [];
  t.after(async () => {
    // Every step runs even when one before it fails, so a failed removal never leaves a browser
    // or a server running; the first failure is reported.
    const failures: unknown[] = [];
    for (const step of steps.reverse()) {
      try {
        await step();
      } catch (error) {
        failures.push(error);
      }
    }
    if (failures.length > 0) throw failures[0];
  });
  return (step) => void steps.push(step);
}

/**
 * Fails the test when the browser tests cannot run here: a browser test that cannot run is a failure
 * to see, never a silent skip.
 */
export function requirePrerequisites(): void {
  const missing = missingPrerequisite();
  if (missing) throw new Error(`the browser tests cannot run: ${missing}`);
}

/** Why the browser tests cannot run here, or null when they can. */
export function missingPrerequisite(): string | null {
  if (!process.env.QUORVEX_WEB_BIN)
    return "QUORVEX_WEB_BIN is not set: build quorvex-web and point it at the binary";
  if (!existsSync(chromiumPath)) return `${chromiumPath} is missing: install Debian's chromium package`;
  return null;
}

/** Starts the binary and waits for the one line it prints when it is ready to serve. */
export function startServer(
  bin: string,
  dataHome: string,
  env: Record<string, string> = {},
): Promise<Server> {
  const child = spawn(bin, [], {
    // The hardware switch is on: no browser test reaches a real USB or serial device.
    env: { ...process.env, QUORVEX_NO_HARDWARE: "1", QUORVEX_WEB_PORT: "0", XDG_DATA_HOME: dataHome, ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  const exited = new Promise<number | null>((resolve) => child.once("exit", (code) => resolve(code)));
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
    const early = (code: number | null, signal: string | null) =>
      fail(`quorvex-web exited early (code ${code}, signal ${signal})`);
    child.on("exit", early);
    child.stdout.on("data", (chunk: Buffer) => {
      stdout += chunk.toString();
      const ready = /^quorvex-web listening on (http:\/\/127\.0\.0\.1:\d+) key=(\S+)$/m.exec(stdout);
      if (!ready) return;
      clearTimeout(timer);
      child.off("exit", early);
      const [url, key] = [ready[1]!, ready[2]!];
      resolve({ url, key, pageUrl: `${url}/#key=${encodeURIComponent(key)}`, process: child, exited });
    });
  });
}

export async function stopServer(server: Server): Promise<void> {
  const child = server.process;
  if (child.exitCode !== null || child.signalCode !== null) return;
  child.kill("SIGTERM");
  const timer = setTimeout(() => child.kill("SIGKILL"), 5_000);
  await server.exited;
  clearTimeout(timer);
}

/**
 * A scratch folder and a quorvex-web whose data folder lies in it, over an empty sysfs tree and a
 * print scheduler that is not there: a computer with no USB or serial devices and no print
 * queues, whatever this one has. The server stops and the folder goes when the test ends,
 * after what the test registers later with `defer` (a browser, a peer). `name` marks the folder
 * ("quorvex-<name>-…"); `env` adds to the server's environment.
 */
export async function serverOnEmptySysfs(
  t: TestContext,
  name: string,
  env: Record<string, string> = {},
): Promise<{ scratch: string; defer: (step: () => unknown) => void; server: Server }> {
  const scratch = await mkdtemp(path.join(tmpdir(), `quorvex-${name}-`));
  const defer = cleanupInReverse(t);
  defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
  const sysfs = path.join(scratch, "sys");
  await mkdir(sysfs);
  const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"), {
    QUORVEX_SYSFS_ROOT: sysfs,
    // The CUPS tools ask a socket nobody listens on, as on a computer without a scheduler.
    CUPS_SERVER: path.join(scratch, "no-cupsd.sock"),
    ...env,
  });
  defer(() => stopServer(server));
  return { scratch, defer, server };
}

/** A fresh browser on its own profile; `extraArgs` adds switches (e.g. "--disable-3d-apis"). */
export function launchBrowser(profileDir: string, extraArgs: string[] = []): Promise<BrowserContext> {
  return chromium.launchPersistentContext(profileDir, {
    executablePath: chromiumPath,
    headless: true,
    viewport: { width: 1440, height: 900 },
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      ...extraArgs,
    ],
  });
}

const contentTypes: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".json": "application/json",
  ".webmanifest": "application/manifest+json",
  ".woff2": "font/woff2",
};

/**
 * A quorvex-web whose build has no embedded front end answers "/" with a placeholder page. Then the
 * browser is served frontend/dist for the server's own origin, so the page still talks to the real
 * back end and takes the key from the page address as it would from the embedded build.
 */
export async function ensureFrontEnd(context: BrowserContext, server: Server): Promise<"embedded" | "dist"> {
  const root = await fetch(`${server.url}/`).then((r) => r.text());
  if (root.includes('id="root"')) return "embedded";
  if (!existsSync(path.join(dist, "index.html")))
    throw new Error("frontend/dist is missing: run npm run build");
  const origin = new URL(server.url).origin;
  await context.route(
    (url) =>
      url.origin === origin &&
      !url.pathname.startsWith("/ipc/") &&
      !url.pathname.startsWith("/test/") &&
      url.pathname !== "/events",
    async (route) => {
      const wanted = path
        .normalize(decodeURIComponent(new URL(route.request().url()).pathname))
        .replace(/^\/+/, "");
      let file = path.join(dist, wanted);
      if (!file.startsWith(dist) || wanted === "" || !existsSync(file)) file = path.join(dist, "index.html");
      await route.fulfill({
        status: 200,
        contentType: contentTypes[path.extname(file)] ?? "application/octet-stream",
        body: await readFile(file),
      });
    },
  );
  return "dist";
}

/** Where a test's page starts: past the device chooser on a workspace, or at the chooser itself. */
export type StartAt = { chooser: true } | { chooser?: false; deviceId?: string };

/**
 * Makes the next page load start where the test needs it. A fresh data folder remembers no device,
 * so the app asks "What are you working on?" and cannot go on until something is chosen; a test of
 * another workspace starts as an owner who chose garment printing (the DTG studio, no printer
 * profile chosen for it) and asked not to be asked again, or on the device named. A test of the
 * chooser itself starts with nothing remembered.
 */
export async function startAt(server: Server, at: StartAt = {}): Promise<void> {
  const settings: [string, string][] = at.chooser
    ? [
        ["startup.lastDeviceId", ""],
        ["startup.skipChooser", "false"],
      ]
    : [
        ["startup.lastDeviceId", at.deviceId ?? "dtg-printer"],
        ["startup.skipChooser", "true"],
      ];
  for (const [key, value] of settings) {
    const response = await fetch(`${server.url}/ipc/set_setting`, {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Quorvex-Key": server.key },
      body: JSON.stringify({ key, value }),
    });
    if (!response.ok) throw new Error(`set_setting ${key}: ${response.status} ${await response.text()}`);
  }
}

/** A browser on its own profile under `scratch`, the front end served, and the page's uncaught
 *  errors collected; the page will start past the device chooser unless `at` says otherwise. The
 *  browser closes through `onClose`. */
export async function openPage(
  server: Server,
  scratch: string,
  onClose: (close: () => Promise<void>) => void,
  at: StartAt = {},
): Promise<{ context: BrowserContext; page: Page; pageErrors: string[] }> {
  await startAt(server, at);
  const context = await launchBrowser(path.join(scratch, "profile"));
  onClose(() => context.close());
  await ensureFrontEnd(context, server);
  const page = context.pages()[0] ?? (await context.newPage());
  const pageErrors: string[] = [];
  page.on("pageerror", (error) => pageErrors.push(error.message));
  return { context, page, pageErrors };
}

/** Makes the back end send an event as the native menu would; false when this build has no test hook. */
export async function emitEvent(server: Server, event: string, payload: unknown): Promise<boolean> {
  const response = await fetch(`${server.url}/test/emit`, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Quorvex-Key": server.key },
    body: JSON.stringify({ event, payload }),
  });
  if (response.status === 404 || response.status === 405) return false;
  if (!response.ok) throw new Error(`/test/emit answered ${response.status}: ${await response.text()}`);
  return (await response.json()) === true;
}

/** A customer row whose name is not text: the customer list cannot be read from this database. */
export function damageCustomerList(dataHome: string): void {
  const db = path.join(dataHome, "com.quorvex.redozuvizera", "quorvex.db");
  execFileSync("python3", [
    "-c",
    "import sqlite3, sys\n" +
      "c = sqlite3.connect(sys.argv[1], timeout=30)\n" +
      "c.execute(\"INSERT INTO customers (id, name, created_at, updated_at) VALUES ('damaged', X'00FF', 't', 't')\")\n" +
      "c.commit()\n",
    db,
  ]);
}

/** A PNG file of 8-bit RGBA pixels, each given by `pixel`; with `dpi`, its pHYs chunk says that resolution. */
export function rgbaPng(
  width: number,
  height: number,
  pixel: (x: number, y: number) => readonly [number, number, number, number],
  dpi?: number,
): Buffer {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes: Buffer) => {
    let c = 0xffffffff;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xff]! ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type: string, data: Buffer) => {
    const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc(body), body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const rows = Buffer.alloc(height * (1 + width * 4));
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) rows.set(pixel(x, y), y * (1 + width * 4) + 1 + x * 4);
  const phys = Buffer.alloc(9);
  if (dpi !== undefined) {
    const perMetre = Math.round(dpi / 0.0254);
    phys.writeUInt32BE(perMetre, 0);
    phys.writeUInt32BE(perMetre, 4);
    phys[8] = 1;
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    ...(dpi === undefined ? [] : [chunk("pHYs", phys)]),
    chunk("IDAT", deflateSync(rows)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

/** A small opaque RGBA gradient as a PNG file; with `dpi`, its pHYs chunk says that resolution. */
export const gradientPng = (width: number, height: number, dpi?: number): Buffer =>
  rgbaPng(width, height, (x, y) => [(x * 4) % 256, (y * 5) % 256, 128, 255], dpi);

export type Pixels = { width: number; height: number; rgba: Uint8Array };

/** The pixels of an 8-bit, non-interlaced RGB or RGBA PNG file, as RGBA. */
export function readPng(file: Buffer): Pixels {
  let at = 8;
  let width = 0;
  let height = 0;
  let channels = 4;
  const data: Buffer[] = [];
  while (at < file.length) {
    const length = file.readUInt32BE(at);
    const type = file.toString("ascii", at + 4, at + 8);
    const body = file.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0 || (body[9] !== 6 && body[9] !== 2))
        throw new Error(
          `unexpected PNG form: depth ${body[8]}, colour type ${body[9]}, interlace ${body[12]}`,
        );
      channels = body[9] === 6 ? 4 : 3;
    } else if (type === "IDAT") data.push(body);
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const out = new Uint8Array(width * height * channels);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)]!;
    const row = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? out[y * stride + i - channels]! : 0;
      const b = y > 0 ? out[(y - 1) * stride + i]! : 0;
      const c = i >= channels && y > 0 ? out[(y - 1) * stride + i - channels]! : 0;
      const p = a + b - c;
      const pa = Math.abs(p - a);
      const pb = Math.abs(p - b);
      const pc = Math.abs(p - c);
      const predictor = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter]!;
      out[y * stride + i] = (row[i]! + predictor) & 0xff;
    }
  }
  if (channels === 4) return { width, height, rgba: out };
  const rgba = new Uint8Array(width * height * 4);
  for (let i = 0; i < width * height; i++)
    rgba.set([out[i * 3]!, out[i * 3 + 1]!, out[i * 3 + 2]!, 255], i * 4);
  return { width, height, rgba };
}

/**
 * The print canvas's placement in millimetres as it shows it: width and height from the readout
 * under the artwork, X and Y from the readout's second line or, when that gives way to the
 * distance chips, from the chips.
 */
export async function placementNumbers(page: Page): Promise<[number, number, number, number]> {
  // One read of the three texts, so they come from the same frame.
  const [readout = "", xChip = "", yChip = ""] = await page.evaluate(() =>
    [".placement-readout", '[data-testid="dimension-x"]', '[data-testid="dimension-y"]'].map(
      (sel) => document.querySelector(sel)?.textContent ?? "",
    ),
  );
  const size = /([\d.]+) × ([\d.]+) mm/.exec(readout);
  const line = /X ([-\d.]+) · Y ([-\d.]+)/.exec(readout);
  const x = line?.[1] ?? /([-\d.]+) mm/.exec(xChip)?.[1];
  const y = line?.[2] ?? /([-\d.]+) mm/.exec(yChip)?.[1];
  if (!size || x === undefined || y === undefined) throw new Error(`placement not shown: "${readout}"`);
  return [Number(size[1]), Number(size[2]), Number(x), Number(y)];
}

/** The critical and serious axe-core findings on the page as it stands, one line each. */
/**
 * True when the element's centre is inside a window of `viewport` and nothing else is drawn over it
 * there; otherwise what is drawn there (or false when the centre is outside the window).
 */
export const reachable = (locator: Locator, viewport: { width: number; height: number }) =>
  locator.evaluate((el, vp) => {
    const r = el.getBoundingClientRect();
    const x = r.left + r.width / 2;
    const y = r.top + r.height / 2;
    if (x < 0 || y < 0 || x > vp.width || y > vp.height) return false;
    const hit = document.elementFromPoint(x, y);
    return !!hit && (hit === el || el.contains(hit)) ? true : (hit?.outerHTML.slice(0, 300) ?? "nothing");
  }, viewport);

export async function severeAccessibilityFindings(page: Page): Promise<string[]> {
  if (!(await page.evaluate(() => "axe" in window))) {
    const axe = await readFile(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
    await page.evaluate(axe);
  }
  return page.evaluate(async () => {
    const run = (window as unknown as { axe: { run: (...a: unknown[]) => Promise<unknown> } }).axe.run;
    const result = (await run(document, { resultTypes: ["violations"] })) as {
      violations: { id: string; impact: string | null; nodes: { target: string[] }[] }[];
    };
    return result.violations
      .filter((v) => v.impact === "critical" || v.impact === "serious")
      .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
  });
}

/** What a quorvex-web finds installed when the test, not the machine, decides it. */
export type OwnApplications = {
  /** Desktop entries by their id ("PrusaSlicer" → PrusaSlicer.desktop), each the entry's text. */
  desktopEntries?: Record<string, string>;
  /** Programs on PATH by name, each a shell script. */
  programs?: Record<string, string>;
  /** Programs of this machine the server may run (gio, lpstat, …), linked in when it has them. */
  tools?: string[];
};

/**
 * The environment for a quorvex-web that sees only the applications a test gives it, as the
 * back end's look-up reads them: desktop entries in the "applications" folders of XDG_DATA_HOME
 * (the server's fresh data folder) and XDG_DATA_DIRS, then programs on PATH. Under `root` it makes
 * share/applications and bin, with nothing of what this machine has installed in either but the
 * `tools` asked for, so a slicer or a cutter's software on the machine is never seen.
 */
export function ownApplications(root: string, own: OwnApplications = {}): Record<string, string> {
  const share = path.join(root, "share");
  const applications = path.join(share, "applications");
  const bin = path.join(root, "bin");
  mkdirSync(applications, { recursive: true });
  mkdirSync(bin, { recursive: true });
  for (const [id, entry] of Object.entries(own.desktopEntries ?? {}))
    writeFileSync(path.join(applications, `${id}.desktop`), entry);
  for (const [name, script] of Object.entries(own.programs ?? {}))
    writeFileSync(path.join(bin, name), script, { mode: 0o755 });
  const searched = (process.env.PATH ?? "").split(":").filter((dir) => dir.startsWith("/"));
  for (const tool of own.tools ?? []) {
    const found = searched.map((dir) => path.join(dir, tool)).find(isExecutable);
    if (found) symlinkSync(found, path.join(bin, tool));
  }
  return { XDG_DATA_DIRS: share, PATH: bin };
}

function isExecutable(file: string): boolean {
  try {
    accessSync(file, constants.X_OK);
    return true;
  } catch {
    return false;
  }
}

export /** Resolves once `name` exists in `dir`; the watcher starts before the check, so nothing is missed. */
function fileAppears(dir: string, name: string): Promise<void> {
  return new Promise((resolve) => {
    const watcher = watch(dir, () => {
      if (existsSync(path.join(dir, name))) {
        watcher.close();
        resolve();
      }
    });
    if (existsSync(path.join(dir, name))) {
      watcher.close();
      resolve();
    }
  });
}

/** A USB device folder under <root>/devices, listed in <root>/bus/usb/devices as the kernel does. */
export function addUsbDevice(root: string, name: string, attributes: Record<string, string>): void {
  const dir = path.join(root, "devices/pci0000:00/0000:00:14.0", name);
  mkdirSync(dir, { recursive: true });
  for (const [key, value] of Object.entries(attributes)) writeFileSync(path.join(dir, key), `${value}\n`);
  const bus = path.join(root, "bus/usb/devices");
  mkdirSync(bus, { recursive: true });
  symlinkSync(path.relative(bus, dir), path.join(bus, name));
}

/**
 * Presses a button that may go away on its own first (a short-lived notice, a request the page
 * withdraws once it sees the answer itself): whichever comes first, the press or the button leaving,
 * ends the wait, and a press left waiting for a button that is gone is nobody's error.
 */
export async function pressWhileShown(button: Locator): Promise<void> {
  const pressed = button.click();
  pressed.catch(() => undefined);
  await Promise.race([pressed, button.waitFor({ state: "detached" })]);
}

/** The common laptop screen the layout tests hold at, beside the smallest window (1180 × 760). */
export const desktopWindow = { width: 1366, height: 768 };

/** A desktop's large-text setting: every text a quarter larger, the window as it was. */
export const largeText = 1.25;

/**
 * Sets the page's text size to `factor` times the usual, now and on every later load, as a
 * desktop's large-text setting does: the root font size, of which every text size of the
 * interface is a share, grows while the window and the boxes measured in pixels stay.
 * (Chromium's device scale factor would enlarge the boxes too, which is a different setting.)
 */
export async function setTextZoom(page: Page, factor: number): Promise<void> {
  // Inline functions only: the page runs these as they are written, without the test's helpers.
  await page.addInitScript((f) => {
    if (f === 1) return;
    if (document.documentElement) document.documentElement.style.fontSize = `${14 * f}px`;
    else
      document.addEventListener("DOMContentLoaded", () => {
        document.documentElement.style.fontSize = `${14 * f}px`;
      });
  }, factor);
  await page.evaluate((f) => {
    document.documentElement.style.fontSize = f === 1 ? "" : `${14 * f}px`;
    return document.fonts.ready.then(() => undefined);
  }, factor);
}

/**
 * What of `root` the user cannot see as the page stands: each control (button, field, link,
 * summary) and each outcome line (status, alert) that is shown but lies outside the window, or is
 * cut by a box that clips its content, unless it sits in a part that scrolls (a dialog's body, a
 * list) and is not held in place there (a sticky header, footer or notice strip, which must show
 * whole). What matches a selector of `whole` (inside `root`) must show whole even in a part that
 * scrolls: the buttons and the outcome line of a dialog. A dialog root must lie inside the window.
 * One line per fault; empty when everything holds.
 */
export function outOfView(root: Locator, whole: string[] = []): Promise<string[]> {
  // Object methods, not named functions: the page runs this as written, without the test's helpers.
  return root.evaluate((rootEl, whole) => {
    const faults: string[] = [];
    const is = {
      label(el: Element) {
        const text = ((el as HTMLElement).innerText || el.getAttribute("aria-label") || "").trim();
        const role = el.getAttribute("role");
        return `${el.tagName.toLowerCase()}${role ? `[${role}]` : ""} "${text.split("\n")[0]!.slice(0, 60)}"`;
      },
      shown(el: Element) {
        const r = el.getBoundingClientRect();
        if ((r.width === 0 && r.height === 0) || el.closest("[hidden], [inert]")) return false;
        for (let d = el.parentElement?.closest("details"); d; d = d.parentElement?.closest("details"))
          if (!d.open && !d.querySelector(":scope > summary")?.contains(el)) return false;
        // An outcome line with nothing in it shows nothing.
        if (el.matches('[role="status"], [role="alert"]') && !(el as HTMLElement).innerText.trim())
          return false;
        return getComputedStyle(el).visibility !== "hidden";
      },
      scrolls(a: Element, s: CSSStyleDeclaration) {
        return (
          /auto|scroll/.test(s.overflowY + s.overflowX) &&
          (a.scrollHeight > a.clientHeight + 1 || a.scrollWidth > a.clientWidth + 1)
        );
      },
      check(el: Element, strict: boolean) {
        if (!is.shown(el)) return;
        const r = el.getBoundingClientRect();
        let box = { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
        let held = false;
        for (let a = el.parentElement; a && a !== document.body; a = a.parentElement) {
          const s = getComputedStyle(a);
          if (s.position === "sticky" || s.position === "fixed") held = true;
          if (s.overflowX !== "visible" || s.overflowY !== "visible") {
            if (!strict && !held && is.scrolls(a, s)) return;
            const c = a.getBoundingClientRect();
            box = {
              left: Math.max(box.left, c.left),
              top: Math.max(box.top, c.top),
              right: Math.min(box.right, c.right),
              bottom: Math.min(box.bottom, c.bottom),
            };
          }
          if (s.position === "fixed") break;
        }
        if (
          r.left < box.left - 1 ||
          r.top < box.top - 1 ||
          r.right > box.right + 1 ||
          r.bottom > box.bottom + 1
        )
          faults.push(
            `${is.label(el)} at ${[r.left, r.top, r.right, r.bottom].map(Math.round).join(",")} is cut by ${[box.left, box.top, box.right, box.bottom].map(Math.round).join(",")}`,
          );
      },
    };
    const controls =
      'button, input:not([type="hidden"]), select, textarea, a[href], summary, [role="status"], [role="alert"], [tabindex="0"]';
    for (const el of Array.from(rootEl.querySelectorAll(controls))) is.check(el, false);
    for (const selector of whole)
      for (const el of Array.from(rootEl.querySelectorAll(selector))) is.check(el, true);
    if (rootEl.matches('[role="dialog"]')) {
      const d = rootEl.getBoundingClientRect();
      if (d.top < -1 || d.left < -1 || d.bottom > window.innerHeight + 1 || d.right > window.innerWidth + 1)
        faults.push(
          `the dialog reaches past the window: ${[d.left, d.top, d.right, d.bottom].map(Math.round).join(",")}`,
        );
    }
    return faults;
  }, whole);
}

/**
 * What spills out of a preview's box: each element of `box` matching `parts` drawn past the box's
 * edges, and the box or any such part drawn over an element of `clear` (its caption, the status
 * line). One line each; empty when the preview keeps to its box.
 */
export async function spills(box: Locator, parts: string, clear: Locator[] = []): Promise<string[]> {
  // Inline code only: the page runs this as written, without the test's helpers.
  const drawn = await box.evaluate((el, parts) => {
    const r = el.getBoundingClientRect();
    return {
      box: { left: r.left, top: r.top, right: r.right, bottom: r.bottom },
      parts: Array.from(el.querySelectorAll(parts)).map((p) => {
        const q = p.getBoundingClientRect();
        return {
          name: p.getAttribute("alt") ?? p.className ?? p.tagName,
          left: q.left,
          top: q.top,
          right: q.right,
          bottom: q.bottom,
        };
      }),
    };
  }, parts);
  type Edges = { left: number; top: number; right: number; bottom: number };
  const show = (r: Edges) => [r.left, r.top, r.right, r.bottom].map(Math.round).join(",");
  const over = (a: Edges, b: Edges) =>
    a.left < b.right - 1 && b.left < a.right - 1 && a.top < b.bottom - 1 && b.top < a.bottom - 1;
  const faults: string[] = [];
  for (const p of drawn.parts)
    if (
      p.left < drawn.box.left - 1 ||
      p.top < drawn.box.top - 1 ||
      p.right > drawn.box.right + 1 ||
      p.bottom > drawn.box.bottom + 1
    )
      faults.push(`${p.name} at ${show(p)} runs past its box at ${show(drawn.box)}`);
  for (const other of clear) {
    const b = await other.boundingBox();
    if (!b) continue;
    const r = { left: b.x, top: b.y, right: b.x + b.width, bottom: b.y + b.height };
    for (const p of [{ name: "the box", ...drawn.box }, ...drawn.parts])
      if (over(p, r)) faults.push(`${p.name} at ${show(p)} is drawn over ${other.toString()} at ${show(r)}`);
  }
  return faults;
}
