// The 3D workspace's page in the browser tests: a session against a real quorvex-web whose file
// dialogs are answered through the typed-path prompt, the way into the workspace, and the count of
// the view's lit pixels.
import path from "node:path";
import type { BrowserContext, Page } from "playwright-core";
import { cleanupInReverse, ensureFrontEnd, launchBrowser, startServer, stopServer } from "./harness";
import type { Server } from "./harness";

/** How many pixels of the view differ from its background. */
export const litPixels = (page: Page) =>
  page.evaluate(() => {
    const canvas = document.querySelector<HTMLCanvasElement>('[data-testid="threed-canvas"]')!;
    const copy = document.createElement("canvas");
    copy.width = canvas.width;
    copy.height = canvas.height;
    const g = copy.getContext("2d")!;
    g.drawImage(canvas, 0, 0);
    const data = g.getImageData(0, 0, copy.width, copy.height).data;
    let lit = 0;
    for (let i = 0; i < data.length; i += 4)
      if (Math.abs(data[i]! - 28) + Math.abs(data[i + 1]! - 31) + Math.abs(data[i + 2]! - 36) > 24) lit++;
    return lit;
  });

/** Waits until the view's lit pixels compare with `than` as asked, and answers the new count. */
export async function litPixelsBecome(page: Page, compare: "more" | "fewer", than: number): Promise<number> {
  await page.waitForFunction(
    ([c, n]) => {
      const canvas = document.querySelector<HTMLCanvasElement>('[data-testid="threed-canvas"]');
      if (!canvas) return false;
      const copy = document.createElement("canvas");
      copy.width = canvas.width;
      copy.height = canvas.height;
      const g = copy.getContext("2d")!;
      g.drawImage(canvas, 0, 0);
      const data = g.getImageData(0, 0, copy.width, copy.height).data;
      let lit = 0;
      for (let i = 0; i < data.length; i += 4)
        if (Math.abs(data[i]! - 28) + Math.abs(data[i + 1]! - 31) + Math.abs(data[i + 2]! - 36) > 24) lit++;
      return c === "more" ? lit > n : lit < n;
    },
    [compare, than] as const,
  );
  return litPixels(page);
}

export type Session = { server: Server; context: BrowserContext; page: Page; typed: { path: string | null } };

export async function openSession(
  t: Parameters<typeof cleanupInReverse>[0],
  scratch: string,
  name: string,
  extraArgs: string[] = [],
): Promise<Session> {
  const defer = cleanupInReverse(t);
  const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, `data-${name}`));
  defer(() => stopServer(server));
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
