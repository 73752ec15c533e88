// What the store and the other slices know of the job settings slice: its state and actions.
import type { BrushMaskRef } from "../../api/records.gen";
import type { ColorSettings, JobSettings, UnderbaseSettings } from "../../model/records";
import type { SizeGradeNote, SizeGrading } from "../../model/sizeGrading";
import type { Outcome } from "../../store/slice";

export type JobSettingsState = {
  jobSettings: JobSettings;
  underbaseRestore: UnderbaseSettings | null;
  underbaseAutoNote: string | null;
  sizeGrading: SizeGrading | null;
  sizeGradeNote: SizeGradeNote | null;
  whiteOnlyPasses: number;
  yellowLayer: boolean;
};

export type JobSettingsActions = {
  updateJobSettings(patch: Partial<JobSettings>): void;
  updateUnderbase(patch: Partial<UnderbaseSettings>): void;
  updateColorSettings(patch: Partial<ColorSettings>): void;
  applyMaxWhite(): void;
  restoreUnderbase(): void;
  setGarmentSize(size: string): void;
  setGarmentType(type: string): void;
  undoSizeGrade(): void;
  dismissSizeGradeNote(): void;
  dismissUnderbaseAutoNote(): void;
  setYellowLayer(on: boolean): void;
  /** Puts a whole settings record in place as it is (a preset, a recovered setup, a cleared reference). */
  replaceJobSettings(settings: JobSettings): void;
  /** Forgets the white-only layers and the yellow layer: they were laid, the next send is colour only. */
  clearWhiteStack(): void;
  setWhiteOnlyPasses(n: unknown): void;
  loadSizeGrading(): Promise<Outcome>;
  saveSizeGrading(grading: SizeGrading): Promise<Outcome>;
  /** The PNG bytes of a stored white mask; rejects with the back end's error. */
  readBrushMask(sha256: string): Promise<ArrayBuffer>;
  /** Stores a white mask PNG beside the artwork and answers its reference; rejects on failure. */
  saveBrushMask(artworkId: string, png: Uint8Array): Promise<BrushMaskRef>;
};

export type JobSettingsSlice = JobSettingsState & JobSettingsActions;
