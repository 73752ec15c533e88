// What the page needs from its host beyond commands: whether a shell with a back end is there,
// the web view's zoom, dialogs, and the shell's events. Both shells (WebKitGTK and quorvex-web)
// hand the page an invoke key, so its presence tells a hosted page from a plain browser preview.
import { bridgeKind, hasBackEnd, invokeShell, listen } from "../api/client";

/** Where an <img> loads a data-folder file (thumbnail, RIP plane) from, by its absolute path. */
export { assetUrl } from "../api/client";
import type { Unlisten } from "../api/client";

/**
 * Whether the host has the desktop shell's window and plugins (dialogs, window and event control).
 * The loopback shell (quorvex-web) serves the page to a browser: it has none of them, so the page
 * uses the browser's own prompt, confirm and CSS zoom there without asking the server first.
 */
export const shellHasWindow = (): boolean => bridgeKind() === "webkit";

export class NoShellWindow extends Error {
  constructor(operation: string) {
    super(`${operation} needs the desktop window, and this page runs in a browser`);
  }
}

/** One of the shell's own operations ("plugin:dialog|open"); rejects at once outside the desktop shell. */
export const shellCall = <T>(name: string, args: Record<string, unknown> = {}): Promise<T> =>
  shellHasWindow()
    ? invokeShell<T>(name.replace(/^plugin:/, ""), args)
    : Promise.reject(new NoShellWindow(name));

export function insideShell(): boolean {
  return typeof window !== "undefined" && hasBackEnd();
}

/**
 * Sets the web view's zoom: the desktop shell zooms its WebKit view; a shell without that facility
 * (the loopback shell) gets CSS zoom, which looks the same. Failures are ignored.
 */
export function setWebViewZoom(factor: number): void {
  shellCall("plugin:webview|set_webview_zoom", { value: factor }).catch(() => {
    try {
      document.documentElement.style.setProperty("zoom", factor === 1 ? "" : String(factor));
    } catch {
      // a page without a document element has nothing to zoom
    }
  });
}

export type FileFilter = { name: string; extensions: string[] };

/**
 * The native open dialog. Answers the chosen paths, or an empty list when the user cancelled.
 * Where the shell offers no dialog (the loopback shell), the user types a path instead.
 */
export async function openFileDialog(opts: {
  multiple: boolean;
  filters: FileFilter[];
  title?: string;
}): Promise<string[]> {
  try {
    const chosen = await shellCall<string | string[] | null>("plugin:dialog|open", {
      ...opts,
      directory: false,
    });
    if (chosen === null) return [];
    return Array.isArray(chosen) ? chosen : [chosen];
  } catch {
    const typed = window.prompt(`${opts.title ?? "Open"} — path${opts.multiple ? "s, one per line" : ""}:`);
    return typed
      ? typed
          .split("\n")
          .map((p) => p.trim())
          .filter(Boolean)
      : [];
  }
}

/**
 * The native folder picker, opening in `startIn` when given; null when cancelled. Where the shell
 * offers no dialog (the loopback shell), the user types the folder's path instead.
 */
export async function openFolderDialog(title: string, startIn?: string): Promise<string | null> {
  try {
    const chosen = await shellCall<string | string[] | null>("plugin:dialog|open", {
      title,
      directory: true,
      multiple: false,
      ...(startIn ? { defaultPath: startIn } : {}),
    });
    return (Array.isArray(chosen) ? chosen[0] : chosen) ?? null;
  } catch {
    const typed = window.prompt(`${title} — folder path:`);
    return typed?.trim() || null;
  }
}

/** The native save dialog; null when cancelled. */
export async function saveFileDialog(opts: {
  defaultPath: string;
  filters: FileFilter[];
}): Promise<string | null> {
  try {
    return await shellCall<string | null>("plugin:dialog|save", opts);
  } catch {
    const typed = window.prompt("Save as — path:", opts.defaultPath);
    return typed ? typed.trim() || null : null;
  }
}

/**
 * A yes/no question in a native message dialog; only the first button answers yes. Where the shell
 * has no such dialog, confirm() asks (the desktop shell routes it to a native dialog too).
 */
export async function askYesNo(
  text: string,
  opts: { title: string; yes: string; no: string },
): Promise<boolean> {
  try {
    // The shell answers with the label of the button that was chosen.
    const answer = await shellCall<string>("plugin:dialog|message", {
      message: text,
      title: opts.title,
      kind: "warning",
      buttons: { ok: opts.yes, cancel: opts.no },
    });
    return answer === opts.yes;
  } catch {
    try {
      return window.confirm(`${opts.title}\n\n${text}\n\nOK: ${opts.yes} · Cancel: ${opts.no}`);
    } catch {
      return false;
    }
  }
}

/** Subscribes to a shell event; nothing happens outside a shell. */
export function listenShell(event: string, handler: (payload: unknown) => void): Unlisten {
  if (!insideShell()) return () => {};
  try {
    return listen(event, handler);
  } catch {
    return () => {};
  }
}
