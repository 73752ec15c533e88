// What the store knows of the embroidery workspace: no fields (the open file's report lives with the
// screen while it is open), only the read of one stitch file.
import type { StitchFileReport } from "../../api/records.gen";

export type EmbroideryState = Record<never, never>;

/** A stitch file's report, or the text that says why it could not be read. */
export type StitchRead = { kind: "done"; report: StitchFileReport } | { kind: "failed"; text: string };

export type EmbroideryActions = {
  /** Reads one stitch file's records; nothing is kept in the store. */
  inspectStitchFile(path: string): Promise<StitchRead>;
};

export type EmbroiderySlice = EmbroideryState & EmbroideryActions;
