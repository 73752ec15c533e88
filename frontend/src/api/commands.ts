// The command client: every call names its command, sends exactly the argument keys the back end
// reads and gets the reply the back end's handler returns. All three are typed from commands.gen.ts
// and records.gen.ts, generated from the manifest and the C++ record declarations, so a renamed
// command, key or record member fails the type check instead of the call.
import { invoke } from "./client";
import type { CommandArgs, CommandName, CommandReply } from "./commands.gen";

/** Runs `name` with arguments whose keys and kinds the manifest fixes. */
export function call<K extends CommandName>(name: K, args: CommandArgs[K]): Promise<CommandReply[K]> {
  return invoke<CommandReply[K]>(name, args as Record<string, unknown>);
}

/** Byte data crosses as an array of numbers 0 to 255, never as a typed array (a raw body). */
export const bytesArg = (bytes: Uint8Array | ArrayLike<number>): number[] => Array.from(bytes);

/** Machine replies carry the controller's state in upper case ("Idle" becomes "IDLE"). */
export function normaliseMachineReply<T>(reply: T): T {
  if (reply && typeof reply === "object" && "status" in reply) {
    const status = (reply as { status: unknown }).status;
    if (status && typeof status === "object" && typeof (status as { state?: unknown }).state === "string") {
      const state = (status as { state: string }).state;
      return { ...reply, status: { ...status, state: state.toUpperCase() } };
    }
  }
  return reply;
}

// The commands whose client does more than pass its parameters through.
export const quitAck = () => call("quit_ack", {});
export const exitApp = () => call("exit_app", {});
export const getSetting = (key: string) => call("get_setting", { key });
export const setSetting = (key: string, value: string) => call("set_setting", { key, value });
export const saveBrushMask = (artworkId: string, pngBytes: Uint8Array) =>
  call("save_brush_mask", { artworkId, pngBytes: bytesArg(pngBytes) });
export const saveTextureMask = (pngBytes: Uint8Array) =>
  call("save_texture_mask", { pngBytes: bytesArg(pngBytes) });
