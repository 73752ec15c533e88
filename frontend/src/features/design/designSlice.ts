// The one open design: taken up from the crash-recovery copy the first time anything asks for it,
// so that no screen starts a new design over work a crash left behind; and the print canvas's
// artwork put into it.
import type { ArtworkSlice } from "../artwork/state";
import type { JobSettingsSlice } from "../jobSettings/state";
import { activePlatenOf, selectedArtworkOf } from "../artwork/state";
import { newDesignState, newDocument } from "../../model/design/document";
import type { DesignDoc, DesignState } from "../../model/design/document";
import { placePrintArtwork } from "../../model/design/operations";
import { readRecovery, setDesignSnapshot } from "../../model/design/recovery";
import { missingArtwork, missingArtworkMessage } from "../../model/design/savedForm";
import { garmentColorCss } from "../../model/jobSettings";
import { printableArea } from "../../model/placement";
import { savedTimePhrase } from "../../model/productionRecovery";
import type { Slice } from "../../store/slice";
import { done, refused } from "../../store/slice";
import type { DesignSlice } from "./state";
import { listSavedDesigns, openSavedDesign, saveDesign } from "./savedDesigns";

type Reads = Pick<
  ArtworkSlice,
  | "designCanvas"
  | "setDesignCanvas"
  | "artwork"
  | "selectedArtworkId"
  | "placement"
  | "platens"
  | "activePlatenId"
  | "requestCreateMode"
  | "refreshArtwork"
> &
  Pick<JobSettingsSlice, "jobSettings">;

export const recoveredText = (savedAt: string, fromSavedDesign: boolean): string =>
  `Recovered unsaved design work${savedTimePhrase(savedAt)}. ${
    fromSavedDesign
      ? "Save from the Design toolbar updates the saved design it came from."
      : "Save it from the Design toolbar when ready."
  }`;

export const libraryUnreadText =
  "The artwork library could not be read, so whether this design's images are all still in it was not checked. Image layers kept their size and position either way.";

export const designSlice: Slice<DesignSlice, Reads> = (ctx) => {
  const { get, call, notify } = ctx;
  // The recovery copy is taken up once per page, by whatever asks for the design first.
  let recoveryConsulted = false;

  /** Warns about image layers whose artwork is no longer in the library. */
  const checkMissingArtwork = async (doc: DesignDoc) => {
    if (
      missingArtwork(
        doc,
        get().artwork.map((a) => a.id),
      ).length === 0
    )
      return;
    let ids: string[];
    try {
      ids = (await call("list_artwork", {})).map((a) => a.id);
    } catch {
      notify("warning", libraryUnreadText);
      return;
    }
    const message = missingArtworkMessage(missingArtwork(doc, ids));
    if (message) notify("warning", message);
  };

  const restoreDesign = (): DesignState | null => {
    const open = get().designCanvas;
    if (open || recoveryConsulted) return open;
    recoveryConsulted = true;
    const recovered = readRecovery();
    if (!recovered) return null;
    // A recovered design has no saved form to compare with: it counts as unsaved until saved.
    setDesignSnapshot({ id: recovered.savedDesignId, snapshot: null });
    const state = newDesignState(recovered.doc);
    get().setDesignCanvas(state);
    notify("info", recoveredText(recovered.savedAt, recovered.savedDesignId !== null));
    void checkMissingArtwork(recovered.doc);
    return state;
  };

  return {
    restoreDesign,
    saveDesign: (doc) => saveDesign(call, doc, notify),
    listSavedDesigns: () => listSavedDesigns(call, notify),
    openSavedDesign: (current, design, ask) => openSavedDesign(current, design, notify, ask),
    checkDesignArtwork: checkMissingArtwork,
    async artworkPresence(artworkId) {
      let there: boolean;
      try {
        there = (await call("list_artwork", {})).some((a) => a.id === artworkId);
      } catch {
        return "unknown";
      }
      if (there) void get().refreshArtwork();
      return there ? "present" : "missing";
    },
    async pageRenderDpi(area) {
      try {
        const dpi = await call("page_render_dpi", { widthMm: area.widthMm, heightMm: area.heightMm });
        return typeof dpi === "number" && Number.isFinite(dpi) && dpi > 0 ? dpi : null;
      } catch {
        return null;
      }
    },
    openDesign(garmentColorHex = "#ffffff") {
      const existing = restoreDesign();
      if (existing) return existing;
      const state = newDesignState(newDocument(garmentColorHex));
      get().setDesignCanvas(state);
      return state;
    },
    placePrintInDesign() {
      const s = get();
      const art = selectedArtworkOf(s);
      const platen = activePlatenOf(s);
      if (!art || !platen || !s.placement) return refused("Nothing is placed on the print canvas.");
      const result = placePrintArtwork(
        restoreDesign(),
        printableArea(platen),
        art,
        s.placement,
        garmentColorCss(s.jobSettings.garmentColor ?? "") ?? "#ffffff",
      );
      if (result.failure) {
        notify("error", result.failure);
        return refused(result.failure);
      }
      if (result.changed || !get().designCanvas) get().setDesignCanvas(result.state);
      if (result.note) notify("info", result.note);
      return done;
    },
    applyDesignResult(result, options = {}) {
      if (result.changed) get().setDesignCanvas(result.state);
      for (const r of result.refusals) notify("warning", r.message);
      if (options.overhangs) for (const o of result.outside) notify("warning", o.message);
    },
  };
};
