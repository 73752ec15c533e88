// Starting new artwork from the new-artwork dialog: a blank design over a new document on the job's
// garment colour, with no saved-design reference, so its first save makes a new saved design rather
// than replacing the one opened before it.
import { newDesignState, newDocument } from "../../model/design/document";
import { setDesignSnapshot } from "../../model/design/recovery";
import { garmentColorCss } from "../../model/jobSettings";
import type { AppStore } from "../../store/appStore";

export type ArtboardChoice = {
  /** The artboard in millimetres; null designs on the active platen. */
  area: { widthMm: number; heightMm: number } | null;
  name: string;
  showGarment: boolean;
};

export const blankQuestion =
  "Start a blank artwork? The current design remains available only if you saved it from the Design toolbar.";

/** Answers whether the new design was started; a "No" to the question leaves everything as it was. */
export async function startNewArtwork(
  store: { getState(): AppStore },
  ask: (text: string) => Promise<boolean>,
): Promise<boolean> {
  const s = store.getState();
  if ((s.designCanvas?.doc.objects.length ?? 0) > 0 && !(await ask(blankQuestion))) return false;
  const hex = garmentColorCss(store.getState().jobSettings.garmentColor ?? "") ?? "#ffffff";
  setDesignSnapshot({ id: null, snapshot: null });
  store.getState().setDesignCanvas(newDesignState(newDocument(hex)));
  return true;
}
