// What the store does for "What are you working on?": the reads it opens on (the remembered device,
// the skip flag and what this app's own records say was used), the choice's recording and opening,
// and a researched machine's product page. The dialog's own picking lives in the dialog.
import type { offeredEntries } from "../../model/deviceList";

/** What the chooser opens on. */
export type ChooserStart = {
  offered: ReturnType<typeof offeredEntries>;
  rememberedId: string | null;
  /** The remembered device can be reopened, so the dialog may be dismissed. */
  dismissable: boolean;
  skip: boolean;
  note: string | null;
};

export type ChooserState = Record<never, never>;

export type ChooserActions = {
  /** Reads what the chooser opens on; every failure falls back to "nothing known". */
  readChooserStart(): Promise<ChooserStart>;
  /**
   * Opens the chosen entry through its own profile, or says why not and stays open. Recording the
   * choice for next time may fail; the choice is applied anyway.
   */
  confirmDeviceEntry(id: string, skip: boolean): Promise<void>;
  /** Opens a product page in the desktop's browser; false where the desktop did not. */
  openResearchPage(url: string): Promise<boolean>;
};

export type ChooserSlice = ChooserState & ChooserActions;
