// The embroidery workspace's one command: reading a stitch file. The screen shows the failure's text
// in its own alert, so no notice is raised.
import { errorText } from "../../model/errorText";
import type { Slice } from "../../store/slice";
import type { EmbroiderySlice, EmbroideryState } from "./state";

export const initialEmbroideryState = (): EmbroideryState => ({});

export const embroiderySlice: Slice<EmbroiderySlice> = ({ call }) => ({
  async inspectStitchFile(path) {
    try {
      return { kind: "done", report: await call("inspect_stitch_file", { filePath: path }) };
    } catch (error) {
      return { kind: "failed", text: errorText(error) };
    }
  },
});
