// The Create workspace's commands, and how each answer reads.
import { errorText } from "../../model/errorText";
import type { Slice } from "../../store/slice";
import { done, failed, reading } from "../../store/slice";
import type { ArtworkSlice } from "../artwork/state";
import type { SessionSlice } from "../session/state";
import { runImproveForPrint } from "./improveRun";
import type { CreateSlice, CreateState } from "./state";

type Reads = ArtworkSlice & Pick<SessionSlice, "printMode" | "pushNotice">;

export const initialCreateState = (): CreateState => ({});

const countOf = (list: unknown) => (Array.isArray(list) ? list.length : 0);

export const createSlice: Slice<CreateSlice, Reads> = ({ get, call, notify }) => ({
  ...initialCreateState(),
  planUpscaleAt: async (id, placed, alive) => {
    try {
      return await call("plan_upscale", {
        id,
        placedWidthMm: placed.widthMm,
        placedHeightMm: placed.heightMm,
        targetDpi: 300,
      });
    } catch (e) {
      if (alive()) notify("error", errorText(e));
      return null;
    }
  },
  improveForPrint: (inputs) => runImproveForPrint({ getState: get }, call, inputs),
  listExternalApps: () => reading(() => call("list_external_apps", {})),
  openInExternalApp: async (app, artworkId) => {
    try {
      const r = await call("open_artwork_in_external_app", { appId: app.id, artworkId });
      notify(r.launched ? "info" : "warning", r.detail);
      return done;
    } catch (e) {
      notify("error", `Could not hand the file to ${app.displayName}: ${errorText(e)}`);
      return failed(e);
    }
  },
  countCraftLibrary: () =>
    Promise.all([
      reading(async () => countOf(await call("list_craft_projects", {}))),
      reading(async () => countOf(await call("list_craft_materials", {}))),
      reading(async () => countOf(await call("list_owned_machines", {}))),
    ]),
});
