// The settings window's commands. Each row shows its own failure, so none raises a notice.
import { errorText } from "../../model/errorText";
import type { Slice } from "../../store/slice";
import { askAtStartupOf, skipChooserKey, writeAskAtStartup } from "./settingsModel";
import type { SettingsSlice, SettingsState } from "./state";

export const initialSettingsState = (): SettingsState => ({});

export const settingsSlice: Slice<SettingsSlice> = ({ call }) => ({
  async readProfileCatalog() {
    try {
      return { kind: "done", value: await call("get_profile_catalog", {}) };
    } catch (e) {
      // The row has always shown the error as the runtime writes it, its name first.
      return { kind: "failed", text: String(e) };
    }
  },
  async readAskAtStartup() {
    try {
      return { kind: "done", value: askAtStartupOf(await call("get_setting", { key: skipChooserKey })) };
    } catch (e) {
      return { kind: "failed", text: errorText(e) };
    }
  },
  setAskAtStartup: (ask) => writeAskAtStartup(call, ask),
});
