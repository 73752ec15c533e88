// What the store knows of the settings window: no fields (each row reads what it shows when the
// window opens), only the reads and the one write the window runs.
import type { CatalogView } from "../../api/records.gen";

/** A reading the window shows in its own row, or the text that says why it has none. */
export type SettingsRead<T> = { kind: "done"; value: T } | { kind: "failed"; text: string };

export type SettingsState = Record<never, never>;

export type SettingsActions = {
  /** The device-profile catalogue in force and what the run's update check said. */
  readProfileCatalog(): Promise<SettingsRead<CatalogView>>;
  /** Whether start-up asks for the device and workspace. */
  readAskAtStartup(): Promise<SettingsRead<boolean>>;
  /** Writes the start-up question's box; answers the box's state afterwards, with the failure. */
  setAskAtStartup(ask: boolean): Promise<{ ask: boolean; error: string | null }>;
};

export type SettingsSlice = SettingsState & SettingsActions;
