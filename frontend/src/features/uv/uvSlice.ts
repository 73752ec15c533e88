// The UV studio's raised texture commands: a grayscale picture or a painted mask taken in as the
// texture's source, the stored mask read back for the painter, and the texture file exported.
import { bytesArg } from "../../api/commands";
import type { TextureSettings } from "../../api/records.gen";
import { errorText } from "../../model/errorText";
import type { Slice } from "../../store/slice";
import { done, failed, refused } from "../../store/slice";
import type { JobSettingsSlice } from "../jobSettings/state";
import type { UvSlice, UvState } from "./state";
import { normaliseTexture } from "./uvModel";

type Reads = Pick<JobSettingsSlice, "jobSettings" | "updateJobSettings">;

const textureOff = "Turn on Raised texture first.";

export const initialUvState = (): UvState => ({});

export const uvSlice: Slice<UvSlice, Reads> = ({ call, get, notify }) => {
  // The source replaces the one of the texture the action started from.
  const setSource = (texture: TextureSettings, source: TextureSettings["source"]) =>
    get().updateJobSettings({ texture: normaliseTexture({ ...texture, source }) });
  return {
    takeTextureImage: async (path) => {
      const texture = get().jobSettings.texture;
      if (!texture) return refused(textureOff);
      try {
        const sha256 = await call("import_texture_image", { path });
        setSource(texture, { kind: "IMAGE", sha256 });
        return done;
      } catch (e) {
        notify("error", `Could not use that image: ${errorText(e)}`);
        return failed(e);
      }
    },
    exportTextureFile: async (settingsHash, path) => {
      try {
        await call("export_texture_file", { settingsHash, path });
        notify("success", `Saved ${path} and its .json notes. Nothing was sent to a printer.`);
        return done;
      } catch (e) {
        notify("error", `Could not save the texture file: ${errorText(e)}`);
        return failed(e);
      }
    },
    loadTextureMask: async (sha256, draw, wanted) => {
      try {
        await draw(await call("read_texture_image", { sha256 }));
      } catch (e) {
        if (wanted()) notify("warning", `The saved texture mask could not be loaded: ${errorText(e)}`);
      }
    },
    saveTextureMask: async (encode) => {
      const texture = get().jobSettings.texture;
      if (!texture) return refused(textureOff);
      try {
        const sha256 = await call("save_texture_mask", { pngBytes: bytesArg(await encode()) });
        setSource(texture, { kind: "BRUSH_MASK", sha256 });
        return done;
      } catch (e) {
        notify("error", `Could not save the texture mask: ${errorText(e)}`);
        return failed(e);
      }
    },
  };
};
