// Jobs for the browser tests, made through the real back end's commands.
import { writeFile } from "node:fs/promises";
import path from "node:path";
import type { BrowserContext, Page } from "playwright-core";
import type { Server } from "./harness";
import { gradientPng, openPage } from "./harness";

export async function ipc<T>(server: Server, command: string, args: unknown): Promise<T> {
  const response = await fetch(`${server.url}/ipc/${command}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Quorvex-Key": server.key },
    body: JSON.stringify(args),
  });
  const body = (await response.json()) as unknown;
  if (!response.ok) throw new Error(`${command}: ${String(body)}`);
  return body as T;
}

/** A DTG printer profile with a white channel (white-only layers need one to lay them with). */
export function saveShopDtgProfile(server: Server): Promise<{ id: string }> {
  return ipc<{ id: string }>(server, "save_printer_profile", {
    profile: {
      id: "",
      name: "Shop DTG",
      printerType: "DTG printer",
      baseEngine: "Epson L800",
      connection: "USB",
      bedWidthMm: 300,
      bedHeightMm: 400,
      inkSystem: "DTG_TEXTILE",
      channels: ["CYAN", "MAGENTA", "YELLOW", "BLACK", "WHITE"].map((role, slot) => ({
        slot,
        role,
        mappingState: "UNVERIFIED",
      })),
      supportedModes: ["DTG"],
      notes: "",
      builtin: false,
    },
  });
}

export const underbase = {
  enabled: true,
  density: 100,
  maxWhite: 100,
  minWhite: 0,
  chokeMm: 0.2,
  spreadMm: 0,
  gamma: 1,
  threshold: 10,
  highlightWhite: false,
  blackKnockout: false,
  transparencyCompensation: 0,
};

/** A queued, RIPped DTG job of three pieces; answers its id. */
export async function queueRippedJob(
  server: Server,
  scratch: string,
  name = "Team tees",
  printerProfileId = "zuzur-a3-l1800",
): Promise<string> {
  const file = path.join(scratch, `${name}.png`);
  await writeFile(file, gradientPng(64, 48));
  const art = await ipc<{ id: string }>(server, "import_artwork", { path: file });
  const created = await ipc<unknown>(server, "create_job", {
    payload: {
      name,
      artworkId: art.id,
      platenId: "platen-a4",
      printerProfileId,
      placement: { xMm: 10, yMm: 10, widthMm: 100, heightMm: 75, rotationDeg: 0, mirrored: false },
      settings: { mode: "DTG", quality: "DRAFT", underbase, inkDensity: 100 },
      quantity: 3,
    },
  });
  const id = typeof created === "string" ? created : (created as { id: string }).id;
  await ipc(server, "rip_job", { id });
  return id;
}

// Opens the front end on `server` in a fresh browser profile under `scratch`, past the device
// chooser, and goes to the workspace `destination` through the launcher. Page errors are collected in `pageErrors`.
// `prepare` runs on the browser context before the page opens.
export async function openWorkspace(
  server: Server,
  scratch: string,
  destination: string,
  onClose: (close: () => Promise<void>) => void,
  prepare?: (context: BrowserContext) => Promise<unknown>,
): Promise<{ page: Page; pageErrors: string[] }> {
  const { context, page, pageErrors } = await openPage(server, scratch, onClose);
  await prepare?.(context);
  await page.goto(server.pageUrl);
  await page.locator("#boot-splash").waitFor({ state: "detached", timeout: 60_000 });
  await page.getByRole("button", { name: "Workspaces" }).click();
  const launcher = page.getByRole("dialog", { name: "Choose where you want to work" });
  // A destination can have more than one card (its section and a featured row); any opens it.
  await launcher.locator(`[data-destination="${destination}"]`).first().click();
  await launcher.waitFor({ state: "detached" });
  return { page, pageErrors };
}
