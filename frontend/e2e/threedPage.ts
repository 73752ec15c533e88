// The 3D workspace's page in the browser tests: a session against a real quorvex-web whose file
// dialogs are answered through the typed-path prompt, the way into the workspace, the counts of
// the view's lit and red pixels, and box models written as binary STL.
import path from "node:path";
import type { BrowserContext, Page } from "playwright-core";
import { cleanupInReverse, ensureFrontEnd, launchBrowser, startAt, startServer, stopServer } from "./harness";
import type { Server } from "./harness";

/** Lit pixels differ from the view's background; red ones are the overhang colour (and the X axis). */
export type PixelKind = "lit" | "red";

// Runs in the page: counts the view's pixels of one kind, or answers { count } once the count
// compares with `than` as asked (false until then).
const countInPage = ([kind, compare, than]: readonly [PixelKind, "more" | "fewer" | "any", number]) => {
  const canvas = document.querySelector<HTMLCanvasElement>('[data-testid="threed-canvas"]');
  if (!canvas) return false;
  const copy = document.createElement("canvas");
  copy.width = canvas.width;
  copy.height = canvas.height;
  const g = copy.getContext("2d")!;
  g.drawImage(canvas, 0, 0);
  const d = g.getImageData(0, 0, copy.width, copy.height).data;
  let count = 0;
  for (let i = 0; i < d.length; i += 4) {
    const hit =
      kind === "lit"
        ? Math.abs(d[i]! - 28) + Math.abs(d[i + 1]! - 31) + Math.abs(d[i + 2]! - 36) > 24
        : d[i]! > 120 && d[i + 1]! < 60 && d[i + 2]! < 60;
    if (hit) count++;
  }
  const ok = compare === "any" || (compare === "more" ? count > than : count < than);
  return ok ? { count } : false;
};

/** How many pixels of the view are of the kind. */
export const pixels = async (page: Page, kind: PixelKind): Promise<number> => {
  const r = await page.evaluate(countInPage, [kind, "any", 0] as const);
  return r ? r.count : 0;
};

/** Waits until the view's pixels of the kind compare with `than` as asked, and answers the new count. */
export async function pixelsBecome(
  page: Page,
  kind: PixelKind,
  compare: "more" | "fewer",
  than: number,
): Promise<number> {
  const handle = await page.waitForFunction(countInPage, [kind, compare, than] as const);
  return ((await handle.jsonValue()) as { count: number }).count;
}

export const litPixels = (page: Page) => pixels(page, "lit");
export const litPixelsBecome = (page: Page, compare: "more" | "fewer", than: number) =>
  pixelsBecome(page, "lit", compare, than);

export type Session = { server: Server; context: BrowserContext; page: Page; typed: { path: string | null } };

export async function openSession(
  t: Parameters<typeof cleanupInReverse>[0],
  scratch: string,
  name: string,
  extraArgs: string[] = [],
  env: Record<string, string> = {},
): Promise<Session> {
  const defer = cleanupInReverse(t);
  const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, `data-${name}`), env);
  defer(() => stopServer(server));
  await startAt(server);
  const context = await launchBrowser(path.join(scratch, `profile-${name}`), extraArgs);
  defer(() => context.close());
  await ensureFrontEnd(context, server);
  const page = context.pages()[0] ?? (await context.newPage());
  await page.setViewportSize({ width: 1280, height: 800 });
  const typed = { path: null as string | null };
  page.on("dialog", (dialog) => void (typed.path === null ? dialog.dismiss() : dialog.accept(typed.path)));
  return { server, context, page, typed };
}

export async function openThreeD(page: Page, server: Server): Promise<void> {
  await page.goto(server.pageUrl);
  await page.locator("#boot-splash").waitFor({ state: "detached", timeout: 60_000 });
  await page.getByRole("button", { name: "Workspaces" }).click();
  const search = page.getByPlaceholder("Search workspaces…");
  await search.fill("3D Workspace");
  await search.press("Enter");
  await page.getByRole("heading", { name: "Printer & build plate" }).waitFor();
}

export type V = [number, number, number];

/** Outward triangles of boxes, each given by its two corners. */
export function boxes(...list: [V, V][]): V[][] {
  const out: V[][] = [];
  for (const [lo, hi] of list) {
    const c = (i: number): V => [i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]];
    for (const [a, b, cc, d] of [
      [0, 2, 3, 1],
      [4, 5, 7, 6],
      [0, 1, 5, 4],
      [2, 6, 7, 3],
      [0, 4, 6, 2],
      [1, 3, 7, 5],
    ] as const) {
      out.push([c(a), c(b), c(cc)], [c(a), c(cc), c(d)]);
    }
  }
  return out;
}

export function binaryStl(tris: V[][]): Buffer {
  const b = Buffer.alloc(84 + 50 * tris.length);
  b.writeUInt32LE(tris.length, 80);
  tris.forEach((t, i) => {
    const at = 84 + 50 * i + 12;
    t.flat().forEach((v, k) => b.writeFloatLE(v, at + 4 * k));
  });
  return b;
}
