// What the store does for the Create workspace's tabs: the resolution check at the placed size, the
// guided "Improve for Print" pass, the hand-off to another program, and the craft library's counts
// on the Vevizu Vezovi tab.
import type { ExternalApp, UpscalePlan } from "../../api/records.gen";
import type { PrepSession } from "../../model/prepareArtwork";
import type { Outcome, Reading } from "../../store/slice";
import type { RunInputs } from "./improveRun";

export type CreateState = Record<never, never>;

export type CreateActions = {
  /**
   * What resampling to 300 dpi at the placed size would do; null when it cannot be said, with a
   * notice while the card that asked (`alive`) is still shown.
   */
  planUpscaleAt(
    id: string,
    placed: { widthMm: number; heightMm: number },
    alive: () => boolean,
  ): Promise<UpscalePlan | null>;
  improveForPrint(inputs: RunInputs): Promise<PrepSession | null>;
  listExternalApps(): Promise<Reading<ExternalApp[]>>;
  /** Hands the artwork's staged copy to another program; the notice says what it answered. */
  openInExternalApp(app: Pick<ExternalApp, "id" | "displayName">, artworkId: string): Promise<Outcome>;
  /** How many projects, materials and machines the craft library holds, each read on its own. */
  countCraftLibrary(): Promise<[Reading<number>, Reading<number>, Reading<number>]>;
};

export type CreateSlice = CreateState & CreateActions;
