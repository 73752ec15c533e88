// What the store and the other slices know of the artwork slice: its state and actions, and the
// selectors on them. Types and pure selectors only, so reading it brings in no other slice.
import type { PlacementPresetName } from "../../model/placement";
import type { Placement } from "../../model/records";
import type {
  ArtworkProcessOps,
  ArtworkRecord,
  DeepPreflightReport,
  PlatenData,
} from "../../api/records.gen";
import type { Outcome } from "../../store/slice";
import type { DesignState } from "../../model/design/document";

export const overlayNames = [
  "showGrid",
  "showSafeArea",
  "showCenterLines",
  "snapEnabled",
  "keepProportions",
] as const;
export type OverlayName = (typeof overlayNames)[number];
export type Overlays = Record<OverlayName, boolean>;

export type AiPrepSession = { artworkId: string; [k: string]: unknown };

export type ArtworkState = {
  artwork: ArtworkRecord[];
  selectedArtworkId: string | null;
  importing: boolean;
  platens: PlatenData[];
  activePlatenId: string | null;
  placement: Placement | null;
  placementPreset: PlacementPresetName;
  placementSizeSet: boolean;
  zoom: number;
  garmentView: "front" | "back";
  /** The open design with its undo history; null until something asks for it. */
  designCanvas: DesignState | null;
  createModeRequest: "DESIGN" | "PREPARE" | null;
  aiPrepSessions: Record<string, AiPrepSession>;
  /** An edit of an artwork (background clean-up) is running. */
  processingArtwork: boolean;
  /** The last edit's source and resulting record, for whoever opened the edit and waits for it. */
  /** The last clean-up's new artwork, with the part of the source picture it kept. */
  lastProcessed: {
    sourceId: string;
    result: ArtworkRecord;
    kept: {
      sourceWidthPx: number;
      sourceHeightPx: number;
      keptXPx: number;
      keptYPx: number;
      keptWidthPx: number;
      keptHeightPx: number;
    };
  } | null;
  /** A resample toward a target resolution is running. */
  upscaling: boolean;
  /** The last resample's source and its copy, for whoever asked for it. */
  lastUpscaled: { sourceId: string; result: ArtworkRecord } | null;
  /** The last deep preflight report and what it was measured for. */
  deepPreflight: DeepPreflightReport | null;
  deepPreflightCtx: DeepPreflightContext | null;
  deepPreflightRunning: boolean;
} & Overlays;

export type DeepPreflightContext = { artworkId: string; widthMm: number; heightMm: number; quality: string };

export type ArtworkActions = {
  refreshArtwork(): Promise<Outcome>;
  refreshPlatens(): Promise<Outcome>;
  importArtworkPaths(paths: string[]): Promise<Outcome>;
  /**
   * Adds a picture drawn in the page (PNG bytes at `dpi`) to the library as a new artwork, then
   * reads the library again and selects it. A failure is thrown for the caller to word, as each
   * screen that makes such a picture says what was lost.
   */
  importPicture(png: Uint8Array, name: string, dpi: number): Promise<ArtworkRecord>;
  selectArtwork(id: string | null): void;
  /** Resolves once the smoother copy being made for the selected artwork (if any) is in place. */
  artworkSettled(): Promise<void>;
  removeArtwork(id: string): Promise<Outcome>;
  setActivePlaten(id: string | null): void;
  /** Puts a saved or recovered selection in place as it is: no fitting, no defaults. */
  applySetup(
    patch: Partial<
      Pick<
        ArtworkState,
        "selectedArtworkId" | "activePlatenId" | "placement" | "placementSizeSet" | "placementPreset"
      >
    >,
  ): void;
  /** Replaces one library record with a newer reading of it (a measured white census). */
  replaceArtworkRecord(record: ArtworkRecord): void;
  placeArtworkExactly(p: Placement): void;
  /** Puts back a placement and its "size set" flag as they were before a cancelled drag. */
  restorePlacement(p: Placement | null, sizeSet: boolean): void;
  updatePlacement(patch: Partial<Placement>): void;
  applyPreset(preset: PlacementPresetName): void;
  applyPlacementText(text: string): void;
  setZoom(z: number): void;
  toggleOverlay(name: OverlayName): void;
  setGarmentView(view: "front" | "back"): void;
  setDesignCanvas(state: DesignState | null): void;
  requestCreateMode(mode: "DESIGN" | "PREPARE" | null): void;
  setAiPrepSession(session: AiPrepSession): void;
  /**
   * Edits an artwork on the back end into a new library artwork; when the source is the placed one,
   * the result takes its place. Answers false only when the edit failed.
   */
  processArtworkWith(id: string, ops: ArtworkProcessOps): Promise<boolean>;
  /** Resamples an artwork toward a resolution at a placed width into a new copy, selected when the source was. */
  upscaleArtworkTo(id: string, placedWidthMm: number, targetDpi: number): Promise<boolean>;
  /**
   * Measures the selected artwork at the current placement (or the artwork and placement named)
   * with the job settings on the back end; the report is kept with what it was measured for.
   */
  runDeepPreflight(artworkId?: string, placement?: Placement): Promise<boolean>;
};

export type ArtworkSlice = ArtworkState & ArtworkActions;

export const activePlatenOf = (s: Pick<ArtworkState, "platens" | "activePlatenId">) =>
  s.platens.find((p) => p.id === s.activePlatenId) ?? null;
export const selectedArtworkOf = (s: Pick<ArtworkState, "artwork" | "selectedArtworkId">) =>
  s.artwork.find((a) => a.id === s.selectedArtworkId) ?? null;
