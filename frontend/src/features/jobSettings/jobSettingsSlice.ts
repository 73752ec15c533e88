// The job settings being edited before a job exists: underbase with Max White and its restore,
// colour, garment size and type with size grading, the yellow layer and white-only passes.
import type { ArtworkSlice } from "../artwork/state";
import type { SessionSlice } from "../session/state";
import { errorText } from "../../model/errorText";
import {
  applyMaxWhite as maxWhiteOf,
  autoUnderbase,
  defaultJobSettings,
  defaultSizeFor,
  maxWhiteChanges,
  sizesFor,
} from "../../model/jobSettings";
import { printableArea } from "../../model/placement";
import { readSizeGrading, sizeGradeRescale, sizeGradingKey, writeSizeGrading } from "../../model/sizeGrading";
import { activePlatenOf } from "../artwork/state";
import type { Slice } from "../../store/slice";
import { done, failed } from "../../store/slice";
import type { JobSettingsSlice, JobSettingsState } from "./state";

export const initialJobSettingsState = (): JobSettingsState => ({
  jobSettings: defaultJobSettings("DTG"),
  underbaseRestore: null,
  underbaseAutoNote: null,
  sizeGrading: null,
  sizeGradeNote: null,
  whiteOnlyPasses: 0,
  yellowLayer: false,
});

/** What this slice reads or calls of the others; it writes only its own fields. */
type Reads = Pick<ArtworkSlice, "applySetup" | "placement" | "platens" | "activePlatenId"> &
  Pick<SessionSlice, "unit">;

export const jobSettingsSlice: Slice<JobSettingsSlice, Reads> = ({ set, get, call, notify }) => {
  const rescaleFor = (newType: string, newSize: string) => {
    const s = get();
    const platen = activePlatenOf(s);
    const outcome = sizeGradeRescale({
      grading: s.sizeGrading,
      garmentType: s.jobSettings.garmentType ?? "",
      garmentSize: s.jobSettings.garmentSize ?? "",
      newType,
      newSize,
      placement: s.placement,
      area: platen ? printableArea(platen) : null,
      unit: s.unit,
    });
    set({
      jobSettings: { ...s.jobSettings, garmentType: newType, garmentSize: newSize },
      sizeGradeNote: outcome.note,
    });
    get().applySetup({ placement: outcome.placement });
  };

  return {
    ...initialJobSettingsState(),
    updateJobSettings(patch) {
      let next = { ...get().jobSettings, ...patch };
      let note = get().underbaseAutoNote;
      if ("garmentColor" in patch || "mode" in patch) {
        const auto = autoUnderbase(next);
        if (auto) {
          next = { ...next, underbase: { ...next.underbase, enabled: auto.enabled } };
          note = auto.note;
        }
      }
      set({ jobSettings: next, underbaseAutoNote: note });
    },
    updateUnderbase(patch) {
      set((s) => ({
        jobSettings: { ...s.jobSettings, underbase: { ...s.jobSettings.underbase, ...patch } },
        underbaseAutoNote: "enabled" in patch ? null : s.underbaseAutoNote,
      }));
    },
    updateColorSettings: (patch) =>
      set((s) => ({ jobSettings: { ...s.jobSettings, color: { ...s.jobSettings.color, ...patch } } })),
    applyMaxWhite() {
      const u = get().jobSettings.underbase;
      if (maxWhiteChanges(u).length === 0) return;
      set((s) => ({
        underbaseRestore: { ...u },
        jobSettings: { ...s.jobSettings, underbase: maxWhiteOf(u) },
      }));
    },
    restoreUnderbase() {
      const saved = get().underbaseRestore;
      if (saved)
        set((s) => ({ jobSettings: { ...s.jobSettings, underbase: saved }, underbaseRestore: null }));
    },
    setGarmentSize: (size) => rescaleFor(get().jobSettings.garmentType ?? "", size),
    setGarmentType(type) {
      const size = get().jobSettings.garmentSize ?? "";
      rescaleFor(type, sizesFor(type).includes(size) ? size : defaultSizeFor(type));
    },
    undoSizeGrade() {
      const note = get().sizeGradeNote;
      if (!note) return;
      if (get().placement === note.placement)
        set((s) => ({
          placement: note.previous.placement,
          jobSettings: {
            ...s.jobSettings,
            garmentSize: note.previous.garmentSize,
            garmentType: note.previous.garmentType,
          },
          sizeGradeNote: null,
        }));
      else set({ sizeGradeNote: null });
    },
    dismissSizeGradeNote: () => set({ sizeGradeNote: null }),
    dismissUnderbaseAutoNote: () => set({ underbaseAutoNote: null }),
    replaceJobSettings: (settings) => set({ jobSettings: settings }),
    clearWhiteStack: () => set({ whiteOnlyPasses: 0, yellowLayer: false }),
    setYellowLayer: (on) =>
      set((s) => ({ yellowLayer: on, whiteOnlyPasses: on && s.whiteOnlyPasses < 1 ? 1 : s.whiteOnlyPasses })),
    setWhiteOnlyPasses: (n) =>
      set({
        whiteOnlyPasses:
          typeof n === "number" && Number.isFinite(n) ? Math.min(3, Math.max(0, Math.round(n))) : 0,
      }),
    async loadSizeGrading() {
      try {
        const text = await call("get_setting", { key: sizeGradingKey });
        set({ sizeGrading: readSizeGrading(typeof text === "string" ? text : null) });
        return done;
      } catch (error) {
        notify("error", `Could not load size grading: ${errorText(error)}`);
        return failed(error);
      }
    },
    readBrushMask: (sha256) => call("read_brush_mask", { sha256 }),
    saveBrushMask: (artworkId, png) => call("save_brush_mask", { artworkId, pngBytes: Array.from(png) }),
    async saveSizeGrading(grading) {
      try {
        await call("set_setting", { key: sizeGradingKey, value: writeSizeGrading(grading) });
        set({ sizeGrading: grading });
        return done;
      } catch (error) {
        notify("error", `Size grading was not saved: ${errorText(error)}`);
        return failed(error);
      }
    },
  };
};
