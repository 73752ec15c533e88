// The desktop shell's own operations that screens use: native dialogs, the window's close
// request, zoom, restart and the updater. Inside quorvex-web (a plain browser) none exists: the
// dialogs fall back to the browser's own and the rest reject or do nothing.
import { bridgeKind, invokeShell, listen } from "./client";
import type { Unlisten } from "./client";

export type FileFilter = { name: string; extensions: string[] };
export type OpenOptions = {
  title?: string;
  multiple?: boolean;
  directory?: boolean;
  defaultPath?: string;
  filters?: FileFilter[];
};
export type SaveOptions = { title?: string; defaultPath?: string; filters?: FileFilter[] };
export type MessageKind = "info" | "warning" | "error";
/** "Ok", "OkCancel", "YesNo" or custom labels; the answer names the chosen button. */
export type MessageButtons = "Ok" | "OkCancel" | "YesNo" | { ok: string; cancel: string };

export const isDesktopShell = (): boolean => bridgeKind() === "webkit";

/** Paths chosen in the native open dialog; null when dismissed. */
export function openDialog(options: OpenOptions & { multiple: true }): Promise<string[] | null>;
export function openDialog(options?: OpenOptions): Promise<string | null>;
export function openDialog(options: OpenOptions = {}): Promise<string | string[] | null> {
  return invokeShell("dialog|open", options);
}

export function saveDialog(options: SaveOptions = {}): Promise<string | null> {
  return invokeShell("dialog|save", options);
}

/** Shows a native message box; resolves with the chosen button ("Ok", "Cancel", or a custom label). */
export function message(
  text: string,
  options: { title?: string; kind?: MessageKind; buttons?: MessageButtons } = {},
): Promise<string> {
  if (!isDesktopShell()) {
    if (options.buttons && options.buttons !== "Ok") {
      const ok = window.confirm(text);
      const labels =
        typeof options.buttons === "object"
          ? options.buttons
          : options.buttons === "YesNo"
            ? { ok: "Yes", cancel: "No" }
            : { ok: "Ok", cancel: "Cancel" };
      return Promise.resolve(ok ? labels.ok : labels.cancel);
    }
    window.alert(text);
    return Promise.resolve("Ok");
  }
  return invokeShell<string>("dialog|message", { message: text, ...options });
}

/** A two-button question; true only for the first (OK) button. */
export async function ask(
  text: string,
  options: { title?: string; kind?: MessageKind; okLabel: string; cancelLabel: string },
): Promise<boolean> {
  const answer = await message(text, {
    title: options.title,
    kind: options.kind ?? "warning",
    buttons: { ok: options.okLabel, cancel: options.cancelLabel },
  });
  return answer === options.okLabel;
}

/**
 * Guards the window's close button: `handler` answers whether the window may close. While a
 * guard is installed the shell keeps the window open and asks the page; the page closes it.
 */
export async function onCloseRequested(handler: () => Promise<boolean> | boolean): Promise<Unlisten> {
  if (!isDesktopShell()) return () => {};
  const stop = listen("close-requested", () => {
    void Promise.resolve()
      .then(handler)
      .catch(() => true)
      .then((mayClose) => (mayClose ? invokeShell("window|destroy") : undefined));
  });
  await invokeShell("event|listen", { event: "close-requested" });
  return () => {
    stop();
    void invokeShell("event|unlisten", { event: "close-requested" }).catch(() => undefined);
  };
}

/** Files dropped on the window (desktop shell only). */
export function onFileDrop(handler: (paths: string[]) => void): Unlisten {
  if (!isDesktopShell()) return () => {};
  return listen("drag-drop", (payload) => {
    const paths = (payload as { paths?: unknown }).paths;
    if (Array.isArray(paths) && paths.length > 0) handler(paths.map(String));
  });
}

export function setZoom(value: number): Promise<void> {
  if (!isDesktopShell()) return Promise.resolve();
  return invokeShell("webview|set_webview_zoom", { value });
}

export function setWindowTitle(title: string): Promise<void> {
  if (!isDesktopShell()) {
    document.title = title;
    return Promise.resolve();
  }
  return invokeShell("window|set_title", { value: title });
}

export function restart(): Promise<void> {
  return invokeShell("process|restart");
}

export type UpdateInfo = { version: string; currentVersion: string; body: string; date: string };

export const updater = {
  /** The newer release the update host offers, or null. */
  check: () => invokeShell<UpdateInfo | null>("updater|check"),
  download: () => invokeShell<null>("updater|download"),
  install: () => invokeShell<null>("updater|install"),
  downloadAndInstall: () => invokeShell<null>("updater|download_and_install"),
};
