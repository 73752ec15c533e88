// What the store and the other slices know of the draft RIP slice: its state and actions.
import type { RipResultView } from "../../api/records.gen";
import type { JobSettings, Placement } from "../../model/records";
import type { Outcome } from "../../store/slice";

/** The very values a draft was made from; staleness compares identity, not content. */
export type DraftRipInputs = { jobSettings: JobSettings; placement: Placement; profileId: string };

export type DraftRipState = {
  /** The preview RIP of the current setup; cleared by every change that outdates it. */
  draftRip: RipResultView | null;
  draftRipRunning: boolean;
  draftRipInputs: DraftRipInputs | null;
};

export type DraftRipActions = {
  generateDraftRip(): Promise<Outcome>;
  clearDraftRip(): void;
};

export type DraftRipSlice = DraftRipState & DraftRipActions;
