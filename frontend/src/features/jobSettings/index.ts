// What other features use of jobSettings/: they import it from here, never from its files.
export type { JobSettingsSlice } from "./jobSettingsSlice";
