// What the store knows of the AI screens: whether Quorvex downloaded the local model itself (only
// then does it offer to remove it), and the actions behind the engine card, the set-up dialog and
// the shirt rescue. The engine's status, choice and running request live in the engine controller
// of the open screen; the slice hands it its commands (`aiEngine`).
import type { AiCapabilityReport } from "../../api/records.gen";
import type { Outcome, Reading } from "../../store/slice";
import type { EngineClient } from "./engineController";

/** "1" once Quorvex's own set-up downloaded the local model, "0" after it removed it. */
export const installedKey = "ai.local.modelInstalledByQuorvex";

export type AiState = {
  aiModelInstalledByUs: boolean;
};

/** The commands the engine controller runs; the progress events and the question come from the shell. */
export type AiEngineCommands = Pick<
  EngineClient,
  "status" | "getSetting" | "setSetting" | "generate" | "cancel"
>;

/** Where the print-over layer goes on the platen, in millimetres from the printable area's corner. */
export type LayerArea = { widthMm: number; heightMm: number };

export type AiActions = {
  aiEngine: AiEngineCommands;
  /** Re-reads whether the local model is Quorvex's own download. */
  readAiModelInstalled(): Promise<void>;
  /** Saves the OpenAI key; the notice says where it was kept. */
  connectOpenAiKey(key: string): Promise<Outcome>;
  disconnectOpenAiKey(): Promise<Outcome>;
  /** Installs the local tools and model and makes a test image; a failure raises no notice. */
  setUpLocalAi(): Promise<Outcome>;
  removeLocalAiModel(): Promise<Outcome>;
  checkLocalAiSetup(): Promise<Reading<AiCapabilityReport>>;
  /** Opens a licence or model page in the browser; a failure is silent. */
  openAiLink(url: string): Promise<void>;
  readFillPicture(path: string): Promise<Reading<Uint8Array>>;
  /** Imports the print-over layer, selects it and places it over the whole printable area. */
  placePrintOverLayer(png: () => Promise<Uint8Array>, name: string, area: LayerArea): Promise<Outcome>;
};

export type AiSlice = AiState & AiActions;
