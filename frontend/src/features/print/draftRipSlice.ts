// The draft RIP of the job being prepared: a 180 dpi preview of its planes. A change that outdates
// a running preview bumps the shared draft generation, so an older answer is never shown.
import type { ArtworkSlice } from "../artwork/state";
import type { JobSettingsSlice } from "../jobSettings/state";
import type { PrintersSlice } from "../printers/state";
import type { JobSettings as JobSettingsRecord, RipPreviewRequest } from "../../api/records.gen";
import { errorText } from "../../model/errorText";
import type { Slice } from "../../store/slice";
import { done, failed, refused } from "../../store/slice";
import type { DraftRipInputs, DraftRipSlice, DraftRipState } from "./state";

export const initialDraftRipState = (): DraftRipState => ({
  draftRip: null,
  draftRipRunning: false,
  draftRipInputs: null,
});

/** Whether the draft no longer shows the settings, placement and profile in the store. */
export const draftIsStale = (
  s: Pick<DraftRipState, "draftRipInputs"> &
    Pick<JobSettingsSlice, "jobSettings"> &
    Pick<ArtworkSlice, "placement"> &
    Pick<PrintersSlice, "activeProfileId">,
): boolean => {
  const inputs = s.draftRipInputs;
  return (
    !inputs ||
    inputs.jobSettings !== s.jobSettings ||
    inputs.placement !== s.placement ||
    inputs.profileId !== s.activeProfileId
  );
};

/** What this slice reads or calls of the others; it writes only its own fields. */
type Reads = Pick<ArtworkSlice, "activePlatenId" | "placement" | "selectedArtworkId"> &
  Pick<JobSettingsSlice, "jobSettings"> &
  Pick<PrintersSlice, "activeProfileId">;

export const draftRipSlice: Slice<DraftRipSlice, Reads> = ({ set, get, call, notify, draft }) => {
  // The running flag belongs to the newest request. Other changes also outdate the answer (the
  // shared generation), but they start no RIP, so they must not leave the flag set for ever.
  let newestRequest = 0;
  return {
    ...initialDraftRipState(),
    async generateDraftRip() {
      const s = get();
      if (!s.selectedArtworkId || !s.activePlatenId || !s.placement || !s.activeProfileId) {
        const text = "Select artwork, a platen and a printer profile first.";
        notify("warning", text);
        return refused(text);
      }
      const generation = ++draft.generation;
      const request = ++newestRequest;
      const inputs: DraftRipInputs = {
        jobSettings: s.jobSettings,
        placement: s.placement,
        profileId: s.activeProfileId,
      };
      const req: RipPreviewRequest = {
        artworkId: s.selectedArtworkId,
        platenId: s.activePlatenId,
        printerProfileId: s.activeProfileId,
        placement: s.placement,
        settings: s.jobSettings as unknown as JobSettingsRecord,
      };
      set({ draftRipRunning: true });
      try {
        const result = await call("rip_preview", { req });
        if (generation === draft.generation) set({ draftRip: result, draftRipInputs: inputs });
        return done;
      } catch (error) {
        notify("error", `Preview RIP failed: ${errorText(error)}`);
        return failed(error);
      } finally {
        if (request === newestRequest) set({ draftRipRunning: false });
      }
    },
    clearDraftRip() {
      draft.generation++;
      set({ draftRip: null });
    },
  };
};
