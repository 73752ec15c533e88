// The AI screens' commands, as the engine controller and the cards call them.
import { call } from "../../api/commands";
import { askYesNo, listenShell } from "../../store/platform";
import type { EngineClient } from "./engineController";

export const aiClient: EngineClient = {
  status: () => call("ai_status", {}),
  getSetting: (key) => call("get_setting", { key }),
  setSetting: async (key, value) => {
    await call("set_setting", { key, value });
  },
  generate: (request) => call("ai_generate", { request }),
  cancel: () => call("ai_cancel", {}),
  listenProgress: (handler) =>
    listenShell("ai-progress", (payload) => handler(typeof payload === "string" ? payload : String(payload))),
  ask: askYesNo,
};
