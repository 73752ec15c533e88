// The engine controller's client: the AI commands of the store's ai slice, the shell's progress
// events and its yes/no question.
import { appStore } from "../../store/appStore";
import { askYesNo, listenShell } from "../../store/platform";
import type { EngineClient } from "./engineController";

export const aiClient: EngineClient = {
  ...appStore.getState().aiEngine,
  listenProgress: (handler) =>
    listenShell("ai-progress", (payload) => handler(typeof payload === "string" ? payload : String(payload))),
  ask: askYesNo,
};
