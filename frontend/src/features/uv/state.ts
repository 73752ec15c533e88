// What the store knows of the UV studio: the commands of its raised texture. The studio keeps its
// planning choices (object, height, special layers) on screen; only the texture's pictures and its
// exported file reach the back end. Each action raises its own notice and answers an outcome.
import type { Outcome } from "../../store/slice";

export type UvState = Record<never, never>;

export type UvActions = {
  /** Takes a grayscale picture into the texture store and makes it the raised texture's source. */
  takeTextureImage(path: string): Promise<Outcome>;
  /** Saves a RIP's texture file (the draft's or a job's, by its settings hash) and its notes to a path. */
  exportTextureFile(settingsHash: string, path: string): Promise<Outcome>;
  /**
   * Reads the stored brush mask and hands its PNG bytes to `draw`. A failure of either is a warning,
   * unless `wanted` says by then that the mask is no longer wanted (the painter closed).
   */
  loadTextureMask(
    sha256: string,
    draw: (png: ArrayBuffer) => Promise<void>,
    wanted: () => boolean,
  ): Promise<void>;
  /** Saves a painted mask, encoded as PNG by `encode`, and makes it the raised texture's source. */
  saveTextureMask(encode: () => Promise<Uint8Array>): Promise<Outcome>;
};

export type UvSlice = UvState & UvActions;
