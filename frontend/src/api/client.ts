// The front end's one way to the back end. The transport is chosen on first use and kept.
import { selectBridge } from "./bridge";
import type { Bridge, BridgeHost, BridgeKind, EventHandler, Unlisten } from "./bridge";
import type { CommandName } from "./commands.gen";
import { orderedWrites } from "./writeOrder";

export { CommandError } from "./bridge";
export type { BridgeKind, EventHandler, Unlisten } from "./bridge";
export type { CommandName } from "./commands.gen";

/** A command's named arguments (camelCase keys); byte data goes as arrays of numbers 0 to 255. */
export type CommandArgs = Record<string, unknown>;

let active: Bridge | undefined;
/** A setting's writes reach the back end in the order they were made, so the last one stands. */
const settingWrites = orderedWrites();

function bridge(): Bridge {
  active ??= selectBridge(window as unknown as BridgeHost);
  return active;
}

/**
 * Runs one back-end command. Rejects with a CommandError carrying the back end's exact text.
 * `T` is the caller's claim about the result until the generated command map types it.
 */
export function invoke<T = unknown>(name: CommandName, args: CommandArgs = {}): Promise<T> {
  if (name === "set_setting" && typeof args.key === "string")
    return settingWrites(args.key, () => bridge().call(name, args) as Promise<T>);
  return bridge().call(name, args) as Promise<T>;
}

/**
 * Runs one of the desktop shell's own operations ("dialog|open", "window|set_title"): the shell
 * checks it against its permission table. Outside the desktop shell it rejects.
 */
export function invokeShell<T = unknown>(operation: string, args: CommandArgs = {}): Promise<T> {
  return bridge().call(`plugin:${operation}`, args) as Promise<T>;
}

/** Subscribes to a back-end event ("menu", "ai-progress"); returns the unsubscribe function. */
export function listen(event: string, handler: EventHandler): Unlisten {
  return bridge().listen(event, handler);
}

/**
 * Chooses the transport now. Called first thing at start, so that the loopback shell's key leaves
 * the visible address before anything else runs.
 */
export function connectBackEnd(): void {
  bridge();
}

/** Whether a shell with a back end hosts the page (false in a plain browser preview). */
export function hasBackEnd(): boolean {
  return bridge().hasKey;
}

/** Which shell hosts the page; the native menu exists only under the desktop shell. */
export function bridgeKind(): BridgeKind {
  return bridge().kind;
}

/**
 * The address under which an <img> can show a data-folder file (a thumbnail, a RIP plane), given
 * its absolute path as the back end reports it. The shell serves only files inside the data folders.
 */
export function assetUrl(path: string): string {
  return bridge().assetUrl(path);
}
