// What the store and the other features know of the design slice: the actions on the one open
// design that the print canvas, the Design tab and the window close share, and the design
// editor's commands (saved designs, the library check of an image layer's artwork, the page
// resolution a flatten for Print starts from). The design
// itself is `designCanvas` of the artwork slice.
import type { SavedDesign } from "../../api/records.gen";
import type { DesignResult } from "../../model/design/operations";
import type { DesignDoc, DesignState } from "../../model/design/document";
import type { Outcome } from "../../store/slice";

/** A saved design as the Open… panel lists it. */
export type SavedRow = { design: SavedDesign; summary: string; when: string };

/** Whether an image layer's artwork is still in the library, read afresh from the back end. */
export type ArtworkPresence = "present" | "missing" | "unknown";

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
  /** Keeps the design's layers in the shop database ("Save design"); answers whether it did. */
  saveDesign(doc: DesignDoc): Promise<boolean>;
  /** The saved designs for the Open… panel; null (with an error notice) when they could not be read. */
  listSavedDesigns(): Promise<SavedRow[] | null>;
  /**
   * A saved design read into a new state, after `ask` agreed where the current design has unsaved
   * changes; null when it could not be read or the answer was no.
   */
  openSavedDesign(
    current: DesignDoc | null,
    design: SavedDesign,
    ask: (question: string) => Promise<boolean>,
  ): Promise<DesignState | null>;
  /** Warns about image layers whose artwork is no longer in the library (read again to be sure). */
  checkDesignArtwork(doc: DesignDoc): Promise<void>;
  /**
   * Reads the library to see whether an artwork that the artwork list lacks is there after all;
   * when it is, the artwork list is read again.
   */
  artworkPresence(artworkId: string): Promise<ArtworkPresence>;
  /**
   * The resolution the back end renders a page of this size at, which a flatten for Print starts
   * from; null when it names none or cannot be asked (the flatten then chooses without it).
   */
  pageRenderDpi(area: { widthMm: number; heightMm: number }): Promise<number | null>;
};
export type DesignSlice = DesignActions;
