import { describe, expect, it } from "vitest";
import { createAppStore } from "../../store/appStore";
import { backEnd } from "../../store/fakeBackEnd";
import type { Answers } from "../../store/fakeBackEnd";
import { defaultTexture } from "./uvModel";

const open = (answers: Answers, textureOn = true) => {
  const fake = backEnd(answers);
  const store = createAppStore(fake.deps);
  if (textureOn) store.getState().updateJobSettings({ texture: { ...defaultTexture, levels: 6 } });
  const notices = () => store.getState().notices.map((n) => [n.kind, n.text]);
  return { store, fake, notices };
};
const refusedByBackEnd = () => Promise.reject(new Error("not a grayscale PNG"));
const png = () => Promise.resolve(new Uint8Array([137, 80, 78, 71]));

describe("the UV slice", () => {
  describe("a texture source taken in", () => {
    it.each([
      ["a grayscale picture", "import_texture_image", "IMAGE"],
      ["a painted mask", "save_texture_mask", "BRUSH_MASK"],
    ] as const)("%s becomes the source, keeping the other texture settings", async (_, command, kind) => {
      const { store, fake } = open({ [command]: "ab12" });
      const outcome =
        kind === "IMAGE"
          ? await store.getState().takeTextureImage("/pictures/relief.png")
          : await store.getState().saveTextureMask(png);
      expect(outcome).toEqual({ kind: "done" });
      expect(store.getState().jobSettings.texture).toEqual({
        ...defaultTexture,
        levels: 6,
        source: { kind, sha256: "ab12" },
      });
      expect(fake.args).toEqual([
        kind === "IMAGE"
          ? { name: command, args: { path: "/pictures/relief.png" } }
          : { name: command, args: { pngBytes: [137, 80, 78, 71] } },
      ]);
    });

    it.each([
      [
        "a picture the back end refuses",
        { import_texture_image: refusedByBackEnd },
        "Could not use that image: not a grayscale PNG",
      ],
      [
        "a mask the back end refuses",
        { save_texture_mask: refusedByBackEnd },
        "Could not save the texture mask: not a grayscale PNG",
      ],
    ] as const)("%s leaves the texture as it was and says why", async (what, answers, text) => {
      const { store, notices } = open(answers);
      const before = store.getState().jobSettings.texture;
      const outcome = what.includes("picture")
        ? await store.getState().takeTextureImage("/pictures/relief.png")
        : await store.getState().saveTextureMask(png);
      expect(outcome).toEqual({ kind: "failed", text: "not a grayscale PNG" });
      expect(store.getState().jobSettings.texture).toBe(before);
      expect(notices()).toEqual([["error", text]]);
    });

    it("asks nothing of the back end for a mask that cannot be encoded, and says so", async () => {
      const { store, fake, notices } = open({ save_texture_mask: "ab12" });
      const outcome = await store
        .getState()
        .saveTextureMask(() => Promise.reject(new Error("the mask could not be encoded")));
      expect(outcome.kind).toBe("failed");
      expect(fake.calls).toEqual([]);
      expect(notices()).toEqual([
        ["error", "Could not save the texture mask: the mask could not be encoded"],
      ]);
    });

    it("takes no source while Raised texture is off", async () => {
      const { store, fake, notices } = open(
        { import_texture_image: "ab12", save_texture_mask: "ab12" },
        false,
      );
      expect((await store.getState().takeTextureImage("/pictures/relief.png")).kind).toBe("refused");
      expect((await store.getState().saveTextureMask(png)).kind).toBe("refused");
      expect(fake.calls).toEqual([]);
      expect(store.getState().jobSettings.texture ?? null).toBeNull();
      expect(notices()).toEqual([]);
    });
  });

  it.each([
    [
      "saved",
      1234,
      { kind: "done" },
      ["success", "Saved /out/relief.png and its .json notes. Nothing was sent to a printer."],
    ],
    [
      "refused",
      () => Promise.reject(new Error("relative path")),
      { kind: "failed", text: "relative path" },
      ["error", "Could not save the texture file: relative path"],
    ],
  ] as const)("a texture file export that is %s says so", async (_, answer, outcome, notice) => {
    const { store, fake, notices } = open({ export_texture_file: answer });
    expect(await store.getState().exportTextureFile("hash-1", "/out/relief.png")).toEqual(outcome);
    expect(fake.args).toEqual([
      { name: "export_texture_file", args: { settingsHash: "hash-1", path: "/out/relief.png" } },
    ]);
    expect(notices()).toEqual([notice]);
  });

  describe("the stored mask read back", () => {
    const bytes = new Uint8Array([1, 2, 3]).buffer;
    const cantDecode = () => Promise.reject(new Error("the picture could not be decoded"));
    it.each([
      ["drawn", bytes, async () => {}, true, []],
      [
        "unreadable",
        () => Promise.reject(new Error("no such mask")),
        async () => {},
        true,
        [["warning", "The saved texture mask could not be loaded: no such mask"]],
      ],
      [
        "undecodable",
        bytes,
        cantDecode,
        true,
        [["warning", "The saved texture mask could not be loaded: the picture could not be decoded"]],
      ],
      [
        "unreadable after the painter closed",
        () => Promise.reject(new Error("no such mask")),
        async () => {},
        false,
        [],
      ],
    ] as const)("%s", async (_, answer, draw, wanted, expected) => {
      const { store, notices } = open({ read_texture_image: answer });
      const drawn: ArrayBuffer[] = [];
      await store.getState().loadTextureMask(
        "ab12",
        async (png) => {
          drawn.push(png);
          await draw();
        },
        () => wanted,
      );
      expect(notices()).toEqual(expected);
      if (answer === bytes) expect(drawn).toEqual([bytes]);
    });
  });
});
