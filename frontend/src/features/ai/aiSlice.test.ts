import { describe, expect, it } from "vitest";
import { createAppStore } from "../../store/appStore";
import { backEnd } from "../../store/fakeBackEnd";
import type { Answers } from "../../store/fakeBackEnd";
import { installedKey } from "./state";

const open = (answers: Answers) => {
  const settings = new Map<string, string>();
  const fake = backEnd({
    get_setting: ({ key }) => settings.get(key) ?? null,
    set_setting: ({ key, value }) => void settings.set(key, value),
    ...answers,
  });
  return { store: createAppStore(fake.deps), fake, settings };
};
const notices = (store: ReturnType<typeof createAppStore>) =>
  store.getState().notices.map((n) => `${n.kind}: ${n.text}`);
const settle = () => new Promise((r) => setTimeout(r, 0));

describe("the ai slice", () => {
  it.each([
    [
      "keyring",
      "success: OpenAI key saved in your desktop's keyring (ends in wxyz).",
      "success: Your OpenAI key was removed from your desktop's keyring.",
    ],
    [
      "file",
      "success: OpenAI key saved in a private file in this app's data folder (ends in wxyz). No desktop keyring answered.",
      "success: Your OpenAI key was removed from the private file in this app's data folder.",
    ],
  ])("says where a %s key was kept and removed from", async (storedIn, saved, removed) => {
    const { store } = open({
      ai_connect_openai_key: { storedIn, endsWith: "wxyz" },
      ai_disconnect_openai_key: { storedIn },
    });
    expect(await store.getState().connectOpenAiKey("sk-1")).toEqual({ kind: "done" });
    expect(await store.getState().disconnectOpenAiKey()).toEqual({ kind: "done" });
    expect(notices(store)).toEqual([saved, removed]);
  });

  it("raises a refused key in the back end's words", async () => {
    const { store } = open({
      ai_connect_openai_key: () => {
        throw new Error("The key was refused by OpenAI.");
      },
    });
    const outcome = await store.getState().connectOpenAiKey("sk-bad");
    expect(outcome).toEqual({ kind: "failed", text: "The key was refused by OpenAI." });
    expect(notices(store)).toEqual(["error: The key was refused by OpenAI."]);
  });

  it("offers removal only of a model its own set-up downloaded", async () => {
    for (const downloaded of [false, true]) {
      const { store, settings } = open({
        ai_setup_run: { modelDownloadedBySetup: downloaded },
        ai_remove_model: null,
      });
      expect(await store.getState().setUpLocalAi()).toEqual({ kind: "done" });
      await settle();
      expect(store.getState().aiModelInstalledByUs).toBe(downloaded);
      expect(settings.get(installedKey)).toBe(downloaded ? "1" : undefined);
      if (!downloaded) continue;
      await store.getState().removeLocalAiModel();
      await settle();
      expect(store.getState().aiModelInstalledByUs).toBe(false);
      expect(settings.get(installedKey)).toBe("0");
    }
  });

  it("answers a failed set-up with its text and leaves the notice to the card", async () => {
    const { store } = open({
      ai_setup_run: () => {
        throw new Error("uv could not be installed.");
      },
    });
    expect(await store.getState().setUpLocalAi()).toEqual({
      kind: "failed",
      text: "uv could not be installed.",
    });
    expect(notices(store)).toEqual([]);
  });

  it("keeps the model's removal mark when the model could not be removed", async () => {
    const { store, settings } = open({
      ai_remove_model: () => {
        throw new Error("The model folder is in use.");
      },
    });
    settings.set(installedKey, "1");
    await store.getState().readAiModelInstalled();
    expect((await store.getState().removeLocalAiModel()).kind).toBe("failed");
    expect(settings.get(installedKey)).toBe("1");
    expect(store.getState().aiModelInstalledByUs).toBe(true);
    expect(notices(store)).toEqual(["error: The model folder is in use."]);
  });

  it("places the print-over layer over the whole printable area, and says why it could not", async () => {
    const { store, fake } = open({
      import_flattened_design: { id: "art-9" },
      list_artwork: [{ id: "art-9" }],
    });
    const png = async () => new Uint8Array([1, 2]);
    expect(
      await store.getState().placePrintOverLayer(png, "Shirt fix", { widthMm: 300, heightMm: 400 }),
    ).toEqual({
      kind: "done",
    });
    expect(fake.args.find((a) => a.name === "import_flattened_design")?.args).toEqual({
      pngBytes: [1, 2],
      name: "Shirt fix",
      dpi: 300,
    });
    expect(store.getState().selectedArtworkId).toBe("art-9");
    expect(store.getState().placement).toMatchObject({ xMm: 0, yMm: 0, widthMm: 300, heightMm: 400 });

    const broken = async (): Promise<Uint8Array> => {
      throw new Error("The picture could not be encoded.");
    };
    expect(
      (await store.getState().placePrintOverLayer(broken, "Shirt fix", { widthMm: 1, heightMm: 1 })).kind,
    ).toBe("failed");
    expect(notices(store).at(-1)).toBe(
      "error: Could not save the print-over layer: The picture could not be encoded.",
    );
  });
});
