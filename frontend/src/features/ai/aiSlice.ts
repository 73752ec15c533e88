// The AI screens' commands: the engine's own (status, generation, Stop) handed to the controller of
// the open screen, the OpenAI key, the local set-up and removal, and the rescue's pictures and layer.
// Each action words its outcome here, so every card that runs it says the same.
import { bytesArg } from "../../api/commands";
import { errorText } from "../../model/errorText";
import type { Slice } from "../../store/slice";
import { done, failed, reading } from "../../store/slice";
import type { ArtworkSlice } from "../artwork/state";
import type { AiSlice, AiState } from "./state";
import { installedKey } from "./state";

type Reads = Pick<ArtworkSlice, "refreshArtwork" | "selectArtwork" | "placeArtworkExactly">;

export const initialAiState = (): AiState => ({ aiModelInstalledByUs: false });

/** Where the key commands' reply says the key is kept, in the words of a notice. */
const keyPlace = (storedIn: string | null | undefined): string =>
  storedIn === "keyring" ? "your desktop's keyring" : "a private file in this app's data folder";

/** The notice after a key is connected: where it was saved. */
export const keySavedText = (
  storedIn: string | null | undefined,
  endsWith: string | null | undefined,
): string =>
  `OpenAI key saved in ${keyPlace(storedIn)} (ends in ${endsWith ?? "?"}).${storedIn === "keyring" ? "" : " No desktop keyring answered."}`;

/** The notice after a key is disconnected: where it was removed from. */
export const keyRemovedText = (storedIn: string | null | undefined): string =>
  `Your OpenAI key was removed from ${storedIn === "keyring" ? "your desktop's keyring" : "the private file in this app's data folder"}.`;

export const aiSlice: Slice<AiSlice, Reads> = ({ set, get, call, notify }) => {
  const markInstalled = (value: "0" | "1") =>
    call("set_setting", { key: installedKey, value }).catch(() => undefined);
  const readInstalled = () =>
    call("get_setting", { key: installedKey })
      .then((v) => set({ aiModelInstalledByUs: v === "1" }))
      .catch(() => set({ aiModelInstalledByUs: false }));
  const fail = (e: unknown, notice: (text: string) => string = (text) => text) => {
    notify("error", notice(errorText(e)));
    return failed(e);
  };
  return {
    ...initialAiState(),
    aiEngine: {
      status: () => call("ai_status", {}),
      getSetting: (key) => call("get_setting", { key }),
      setSetting: async (key, value) => {
        await call("set_setting", { key, value });
      },
      generate: (request) => call("ai_generate", { request }),
      cancel: () => call("ai_cancel", {}),
    },
    readAiModelInstalled: readInstalled,
    connectOpenAiKey: async (key) => {
      try {
        const reply = await call("ai_connect_openai_key", { key });
        notify("success", keySavedText(reply.storedIn, reply.endsWith));
        return done;
      } catch (e) {
        return fail(e);
      }
    },
    disconnectOpenAiKey: async () => {
      try {
        const reply = await call("ai_disconnect_openai_key", {});
        notify("success", keyRemovedText(reply.storedIn));
        return done;
      } catch (e) {
        return fail(e);
      }
    },
    setUpLocalAi: async () => {
      try {
        const reply = await call("ai_setup_run", {});
        if (reply.modelDownloadedBySetup) {
          await markInstalled("1");
          void readInstalled();
        }
        notify("success", "Local AI is ready. A small test image was made on this computer.");
        return done;
      } catch (e) {
        return failed(e);
      }
    },
    removeLocalAiModel: async () => {
      try {
        await call("ai_remove_model", {});
        await markInstalled("0");
        void readInstalled();
        notify("success", "The local AI model was removed.");
        return done;
      } catch (e) {
        return fail(e);
      }
    },
    checkLocalAiSetup: () => reading(() => call("ai_setup_check", {})),
    openAiLink: async (url) => {
      await call("open_external_url", { url }).catch(() => undefined);
    },
    readFillPicture: (path) =>
      reading(async () => new Uint8Array(await call("ai_read_fill_picture", { path }))),
    placePrintOverLayer: async (png, name, area) => {
      try {
        const art = await call("import_flattened_design", {
          pngBytes: bytesArg(await png()),
          name,
          dpi: 300,
        });
        await get().refreshArtwork();
        get().selectArtwork(art.id);
        get().placeArtworkExactly({
          xMm: 0,
          yMm: 0,
          widthMm: area.widthMm,
          heightMm: area.heightMm,
          rotationDeg: 0,
          mirrored: false,
        });
        notify(
          "success",
          `"${name}" is selected and placed where the camera saw the shirt; the camera view now shows it on the live shirt. Use Print or Send to GT-3. Do not move the shirt.`,
        );
        return done;
      } catch (e) {
        return fail(e, (text) => `Could not save the print-over layer: ${text}`);
      }
    },
  };
};
