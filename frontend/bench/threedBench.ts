// What the 3D view's benchmarks share: a real quorvex-web and headless Chromium with the page's
// heap measurable, the 3D workspace opened on the QIDI X-Plus with its draw timings kept and every
// file dialog answered with the one file (or the bench's answer of the moment), and the report of
// each figure against its target.
import path from "node:path";
import type { BrowserContext, Page } from "playwright-core";
import { ensureFrontEnd, launchBrowser, startAt, startServer, stopServer } from "../e2e/harness";
import type { Server } from "../e2e/harness";

export type ThreeDBench = {
  server: Server;
  context: BrowserContext;
  page: Page;
  heap: () => Promise<number>;
};

/** `file` answers every file dialog; a function answers each with what it gives at that moment. */
export async function openThreeDBench(scratch: string, file: string | (() => string)): Promise<ThreeDBench> {
  const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"));
  // Past the device chooser, as every page of the browser tests starts.
  await startAt(server);
  const context = await launchBrowser(path.join(scratch, "profile"), [
    "--js-flags=--expose-gc",
    "--enable-precise-memory-info",
  ]);
  await ensureFrontEnd(context, server);
  const page = context.pages()[0] ?? (await context.newPage());
  await page.setViewportSize({ width: 1280, height: 800 });
  page.on("dialog", (dialog) => void dialog.accept(typeof file === "string" ? file : file()));
  await page.goto(server.pageUrl);
  await page.locator("#boot-splash").waitFor({ state: "detached", timeout: 60_000 });
  await page.getByRole("button", { name: "Workspaces" }).click();
  await page.getByPlaceholder("Search workspaces…").fill("3D Workspace");
  await page.getByPlaceholder("Search workspaces…").press("Enter");
  await page.getByLabel("Printer", { exact: true }).selectOption({ label: "QIDI X-Plus" });
  await page.evaluate("window.__quorvexThreeDTimings = {}");
  const heap = () =>
    page.evaluate("(() => { window.gc(); return performance.memory.usedJSHeapSize; })()") as Promise<number>;
  return { server, context, page, heap };
}

export async function closeThreeDBench(b: ThreeDBench): Promise<void> {
  await b.context.close();
  await stopServer(b.server);
}

/** Prints each figure against its base and target; answers whether any was missed. */
export function reportTargets(lines: [string, number, number, number][]): boolean {
  let missed = false;
  for (const [name, value, base, limit] of lines) {
    const ok = value <= base * limit;
    missed ||= !ok;
    console.log(
      `${name}: ${value.toFixed(1)} against ${base.toFixed(1)} (${(value / base).toFixed(2)} ×, target ≤ ${limit} ×) ${ok ? "met" : "MISSED"}`,
    );
  }
  return missed;
}

/** Page-side text that sets up a plain WebGL 2 program on a fresh canvas of the view's size: `canvas`,
 *  `gl` and `p`, with `uVP` set to the given matrix. Text, so the compiler adds no helpers the page lacks. */
export const plainGl = (width: number, height: number, viewProjection: string) => `
  const canvas = document.createElement("canvas");
  canvas.width = ${width}; canvas.height = ${height};
  const gl = canvas.getContext("webgl2", { antialias: true, preserveDrawingBuffer: true });
  const shader = (type, src) => { const s = gl.createShader(type); gl.shaderSource(s, src); gl.compileShader(s); return s; };
  const p = gl.createProgram();
  gl.attachShader(p, shader(gl.VERTEX_SHADER, "#version 300 es\\nin vec3 aPos; uniform mat4 uVP; void main() { gl_Position = uVP * vec4(aPos, 1.0); }"));
  gl.attachShader(p, shader(gl.FRAGMENT_SHADER, "#version 300 es\\nprecision mediump float; out vec4 o; void main() { o = vec4(0.9, 0.5, 0.1, 1.0); }"));
  gl.linkProgram(p); gl.useProgram(p);
  gl.uniformMatrix4fv(gl.getUniformLocation(p, "uVP"), false, new Float32Array([${viewProjection}]));`;
