// The desktop shell's updater as the update card uses it. The shell answers the check with the
// offered version and its notes, and installs in one step without progress events.
import { shellCall } from "../../store/platform";
import type { FoundUpdate, Updater } from "./updateCard";
import { checkTimeoutMs, withTimeout } from "./updateCard";

type ShellUpdate = { version: string; body?: string | null } | null;

export const shellUpdater: Updater = {
  async check(): Promise<FoundUpdate | null> {
    const found = await withTimeout(
      shellCall<ShellUpdate>("plugin:updater|check"),
      checkTimeoutMs,
      "The update check",
    );
    return found ? { version: found.version, notes: found.body?.trim() || null } : null;
  },
  async downloadAndInstall(onEvent) {
    onEvent({ event: "Started", contentLength: null });
    await shellCall("plugin:updater|download_and_install");
  },
  async restart() {
    await shellCall("plugin:process|restart");
  },
};
