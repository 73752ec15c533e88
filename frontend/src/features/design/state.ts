// What the store and the other features know of the design slice: the actions on the one open
// design that the print canvas, the Design tab and the window close share. The design itself is
// `designCanvas` of the artwork slice.
import type { DesignResult } from "../../model/design/operations";
import type { DesignState } from "../../model/design/document";
import type { Outcome } from "../../store/slice";

export type DesignActions = {
  /**
   * The open design. The first ask of the page takes up the crash-recovery copy when one reads
   * (with its notices); otherwise, and later, a new design in the given garment colour.
   */
  openDesign(garmentColorHex?: string): DesignState;
  /** The open design, or the recovered one on the first ask; null while there is none. */
  restoreDesign(): DesignState | null;
  /** Puts the placed print artwork into the design ("Add images" on the print canvas). */
  placePrintInDesign(): Outcome;
  /** Keeps an operation's state and raises its refusals (and, when asked, overhangs) as warnings. */
  applyDesignResult(result: DesignResult, options?: { overhangs?: boolean }): void;
};
export type DesignSlice = DesignActions;
