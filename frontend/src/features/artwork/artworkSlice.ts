// Artwork and its placement: the library, the selected artwork with its smoother copy, platens,
// the placement on the active platen, the canvas overlays and zoom, and the open design document.
import type { DraftRipSlice } from "../print/state";
import type { JobSettingsSlice } from "../jobSettings/state";
import { errorText } from "../../model/errorText";
import {
  carryPlacement,
  fitPlacement,
  placementFromText,
  presetPlacement,
  printableArea,
} from "../../model/placement";
import type { DesignState } from "../../model/design/document";
import type { Placement } from "../../model/records";
import { readJson, writeText } from "../../model/safeStorage";
import { gradeFactor, gradingKey } from "../../model/sizeGrading";
import { physicalSizeMm } from "../../model/units";
import type { ArtworkRecord } from "../../api/records.gen";
import type { Slice } from "../../store/slice";
import { asList, done, readInto } from "../../store/slice";
import type { Overlays, ArtworkState, ArtworkSlice } from "./state";
import { activePlatenOf, selectedArtworkOf, overlayNames } from "./state";

const overlayKey = "quorvex.canvas.overlays";

function storedOverlays(): Overlays {
  const stored = readJson(overlayKey);
  const out = Object.fromEntries(overlayNames.map((n) => [n, true])) as Overlays;
  if (typeof stored === "object" && stored !== null)
    for (const n of overlayNames) {
      const v = (stored as Record<string, unknown>)[n];
      if (typeof v === "boolean") out[n] = v;
    }
  return out;
}

export const initialArtworkState = (): ArtworkState => ({
  artwork: [],
  selectedArtworkId: null,
  importing: false,
  platens: [],
  activePlatenId: null,
  placement: null,
  placementPreset: "CENTER_CHEST",
  placementSizeSet: false,
  zoom: 1,
  ...storedOverlays(),
  garmentView: "front",
  designCanvas: null,
  createModeRequest: null,
  aiPrepSessions: {},
  processingArtwork: false,
  lastProcessed: null,
  upscaling: false,
  lastUpscaled: null,
  deepPreflight: null,
  deepPreflightCtx: null,
  deepPreflightRunning: false,
});

/** Whether the open design holds an image of that artwork. */
const designHoldsArtwork = (design: DesignState | null, artworkId: string): boolean =>
  !!design?.doc.objects.some((o) => o.kind === "image" && o.artworkId === artworkId);

const fileNameOf = (path: string) => path.split(/[/\\]/).pop() ?? path;

export const gradeFactorOf = (s: {
  sizeGrading: JobSettingsSlice["sizeGrading"];
  jobSettings: Pick<JobSettingsSlice["jobSettings"], "garmentType" | "garmentSize">;
}) =>
  gradeFactor(s.sizeGrading, gradingKey(s.jobSettings.garmentType ?? "", s.jobSettings.garmentSize ?? ""));

/** What this slice reads or calls of the others; it writes only its own fields. */
type Reads = Pick<DraftRipSlice, "clearDraftRip"> &
  Pick<JobSettingsSlice, "jobSettings" | "replaceJobSettings" | "sizeGrading">;

export const artworkSlice: Slice<ArtworkSlice, Reads> = (ctx) => {
  const { set, get, deps, call, notify, draft } = ctx;
  // Artwork ids that already have (or tried to get) a smoother copy this session.
  const smoothed = new Set<string>();
  // The smoother copy being made now: it replaces the selection when it lands.
  let copying: Promise<void> = Promise.resolve();

  const placementRules = (next: Placement) => {
    const before = get().placement;
    const sized =
      get().placementSizeSet ||
      !before ||
      Math.abs(before.widthMm - next.widthMm) > 0.000001 ||
      Math.abs(before.heightMm - next.heightMm) > 0.000001;
    set({ placement: next, placementPreset: "CUSTOM", placementSizeSet: sized });
  };

  // Low-resolution artwork gets a 300 dpi copy once per session, placed where the original was.
  const smootherCopy = async (art: ArtworkRecord) => {
    const p = get().placement;
    if (!deps.insideShell() || !p || smoothed.has(art.id)) return;
    const dpi = art.widthPx / (p.widthMm / 25.4);
    if (!(dpi > 0) || dpi >= 300 - 0.000001) return;
    smoothed.add(art.id);
    try {
      const copy = await call("upscale_artwork", { id: art.id, placedWidthMm: p.widthMm, targetDpi: 300 });
      smoothed.add(copy.id);
      await get().refreshArtwork();
      if (!get().artwork.some((a) => a.id === copy.id)) set((s) => ({ artwork: [copy, ...s.artwork] }));
      const now = get();
      if (now.selectedArtworkId !== art.id || !now.placement) return;
      draft.generation++;
      set({ selectedArtworkId: copy.id });
      get().clearDraftRip();
      notify(
        "info",
        `Improved for printing: "${art.fileName}" was ${Math.round(dpi)} dpi at this size, so Quorvex placed a smoother ${copy.widthPx} × ${copy.heightPx} px copy ("${copy.fileName}"). It adds no detail the file did not have. The original is unchanged in the library.`,
      );
    } catch (error) {
      notify(
        "warning",
        `Could not make a smoother copy of "${art.fileName}": ${errorText(error)}. It is placed as it is.`,
      );
    }
  };

  return {
    ...initialArtworkState(),
    refreshArtwork: () =>
      readInto(ctx, "list_artwork", {}, (v) => ({ artwork: asList(v) }), "Could not load artwork library"),
    refreshPlatens: () =>
      readInto(ctx, "list_platens", {}, (v) => ({ platens: asList(v) }), "Could not load platens"),

    async importPicture(png, name, dpi) {
      const record = await call("import_flattened_design", { pngBytes: Array.from(png), name, dpi });
      await get().refreshArtwork();
      get().selectArtwork(record.id);
      return record;
    },

    async importArtworkPaths(paths) {
      if (paths.length === 0) return done;
      set({ importing: true });
      const failures: string[] = [];
      let firstFailure = "";
      let imported = 0;
      let last: ArtworkRecord | null = null;
      for (const path of paths) {
        try {
          const record = await call("import_artwork", { path });
          imported++;
          last = record;
          set((s) => ({ artwork: [record, ...s.artwork.filter((a) => a.id !== record.id)] }));
        } catch (error) {
          const text = errorText(error);
          firstFailure ||= text;
          const reason = text.length > 160 ? `${text.slice(0, 157)}…` : text;
          failures.push(`${fileNameOf(path)} — ${reason}`);
        }
      }
      if (last) get().selectArtwork(last.id);
      const list =
        failures.slice(0, 3).join("; ") + (failures.length > 3 ? `; plus ${failures.length - 3} more` : "");
      if (failures.length === 0)
        notify("success", imported === 1 ? "Imported 1 file." : `Imported ${imported} files.`);
      else if (imported === 0) notify("error", `No files were imported. ${failures.length} failed: ${list}`);
      else
        notify(
          "warning",
          `Imported ${imported} of ${paths.length} files. ${failures.length} failed: ${list}`,
        );
      set({ importing: false });
      return imported === 0 ? { kind: "failed", text: firstFailure } : done;
    },

    selectArtwork(id) {
      const s = get();
      if (id !== null && id === s.selectedArtworkId && s.placement) return;
      const platen = activePlatenOf(s);
      const previous = selectedArtworkOf(s);
      if (previous && s.placement && platen && previous.id !== id) {
        const size = physicalSizeMm(previous);
        const fresh = presetPlacement(
          s.placementPreset,
          platen,
          size.widthMm,
          size.heightMm,
          gradeFactorOf(s),
        );
        const now = s.placement;
        const moved =
          Math.abs(fresh.xMm - now.xMm) > 0.05 ||
          Math.abs(fresh.yMm - now.yMm) > 0.05 ||
          Math.abs(fresh.widthMm - now.widthMm) > 0.05 ||
          Math.abs(fresh.heightMm - now.heightMm) > 0.05 ||
          Math.abs(fresh.rotationDeg - now.rotationDeg) > 0.01;
        if (moved && !designHoldsArtwork(s.designCanvas, previous.id))
          notify(
            "warning",
            `The placement you set for "${previous.fileName}" was discarded — only one artwork sits on the print canvas at a time, and switching resets its position. Selecting it again gives the preset, not your positioning. To put several images on one print, use Add images on the Print canvas (or the Gang Sheet Builder for a DTF sheet).`,
          );
      }
      draft.generation++;
      const changed = id !== s.selectedArtworkId;
      let settings = s.jobSettings;
      if (changed) {
        // A brush mask and a mask-sourced texture belong to the artwork they were painted on.
        const texture = settings.texture;
        settings = {
          ...settings,
          brushMask: null,
          ...(texture?.source?.kind === "BRUSH_MASK" && {
            texture: { ...texture, source: { kind: "ARTWORK_LUMINANCE" } },
          }),
        };
      }
      set({ selectedArtworkId: id });
      get().clearDraftRip();
      if (settings !== s.jobSettings) get().replaceJobSettings(settings);
      const art = selectedArtworkOf(get());
      if (art && platen) {
        const size = physicalSizeMm(art);
        set({
          placement: presetPlacement(
            get().placementPreset,
            platen,
            size.widthMm,
            size.heightMm,
            gradeFactorOf(get()),
          ),
          placementSizeSet: false,
        });
        copying = smootherCopy(art);
      } else if (id === null) set({ placement: null });
    },

    artworkSettled: () => copying,

    async removeArtwork(id) {
      const art = get().artwork.find((a) => a.id === id);
      try {
        await call("delete_artwork", { id });
      } catch (error) {
        const text = errorText(error);
        notify("error", `Could not delete "${art?.fileName ?? id}": ${text}`);
        return { kind: "failed", text };
      }
      // Taking the placed artwork away clears the canvas too.
      if (get().selectedArtworkId === id) {
        draft.generation++;
        set({ selectedArtworkId: null, placement: null });
        get().clearDraftRip();
      }
      set((s) => ({ artwork: s.artwork.filter((a) => a.id !== id) }));
      notify("success", `Deleted "${art?.fileName ?? id}" from the library.`);
      return done;
    },

    setActivePlaten(id) {
      draft.generation++;
      set({ activePlatenId: id });
      get().clearDraftRip();
      const platen = activePlatenOf(get());
      const p = get().placement;
      if (platen && p) set({ placement: fitPlacement(p, printableArea(platen)) });
    },
    applySetup: (patch) => set(patch),
    replaceArtworkRecord: (record) =>
      set((s) => ({ artwork: s.artwork.map((a) => (a.id === record.id ? record : a)) })),
    placeArtworkExactly: (p) => placementRules(p),
    restorePlacement: (p, sizeSet) => set({ placement: p, placementSizeSet: sizeSet }),
    updatePlacement(patch) {
      const p = get().placement;
      if (p) placementRules({ ...p, ...patch });
    },
    applyPreset(preset) {
      const art = selectedArtworkOf(get());
      const platen = activePlatenOf(get());
      if (!art || !platen) return;
      const size = physicalSizeMm(art);
      const kept = get().placementSizeSet ? get().placement : null;
      set({
        placementPreset: preset,
        placement: presetPlacement(preset, platen, size.widthMm, size.heightMm, gradeFactorOf(get()), kept),
      });
      if (preset === "FULL_BACK") set({ garmentView: "back" });
      else if (preset !== "SLEEVE" && preset !== "CUSTOM") set({ garmentView: "front" });
    },
    applyPlacementText(text) {
      const art = selectedArtworkOf(get());
      const platen = activePlatenOf(get());
      const p = get().placement;
      if (!art || !platen || !p) return;
      placementRules(placementFromText(p, text, physicalSizeMm(art), platen));
    },
    setZoom: (z) => set({ zoom: Math.min(8, Math.max(0.2, z)) }),
    toggleOverlay(name) {
      set((s) => ({ [name]: !s[name] }) as Partial<ArtworkSlice>);
      const s = get();
      writeText(overlayKey, JSON.stringify(Object.fromEntries(overlayNames.map((n) => [n, s[n]]))));
    },
    setGarmentView: (view) => set({ garmentView: view }),
    setDesignCanvas: (design) => set({ designCanvas: design }),
    requestCreateMode: (mode) => set({ createModeRequest: mode }),
    async processArtworkWith(id, ops) {
      set({ processingArtwork: true });
      const selectedBefore = get().selectedArtworkId;
      try {
        const reply = await call("process_artwork", { id, ops });
        const result = reply.artwork;
        const source = get().artwork.find((a) => a.id === id);
        if (result.id === id) {
          notify(
            "info",
            `No change: the result is identical to "${source?.fileName ?? result.fileName}" itself, so no new artwork was created.`,
          );
          return true;
        }
        const known = get().artwork.some((a) => a.id === result.id);
        await get().refreshArtwork();
        if (!get().artwork.some((a) => a.id === result.id)) set((s) => ({ artwork: [result, ...s.artwork] }));
        const kept = {
          sourceWidthPx: reply.sourceWidthPx,
          sourceHeightPx: reply.sourceHeightPx,
          keptXPx: reply.keptXPx,
          keptYPx: reply.keptYPx,
          keptWidthPx: reply.keptWidthPx,
          keptHeightPx: reply.keptHeightPx,
        };
        set({ lastProcessed: { sourceId: id, result, kept } });
        const m = known
          ? `The same result was already in the library as "${result.fileName}"`
          : `Created "${result.fileName}"`;
        const now = get();
        if (now.selectedArtworkId !== selectedBefore) {
          notify("success", `${m} — it is in the library; the original artwork is unchanged.`);
          return true;
        }
        const mapped =
          now.selectedArtworkId === id && now.placement ? carryPlacement(now.placement, reply) : null;
        if (mapped) {
          const resized =
            reply.keptWidthPx !== reply.sourceWidthPx || reply.keptHeightPx !== reply.sourceHeightPx;
          draft.generation++;
          set({
            selectedArtworkId: result.id,
            placement: mapped,
            ...(resized && { placementPreset: "CUSTOM" as const }),
          });
          get().clearDraftRip();
          notify(
            "success",
            `${m}, and it now sits where the original was — the original artwork is unchanged in the library.`,
          );
        } else {
          get().selectArtwork(result.id);
          notify("success", `${m} — the original artwork is unchanged in the library.`);
        }
        return true;
      } catch (error) {
        notify("error", `Artwork processing failed: ${errorText(error)}`);
        return false;
      } finally {
        set({ processingArtwork: false });
      }
    },
    async upscaleArtworkTo(id, placedWidthMm, targetDpi) {
      set({ upscaling: true });
      const selectedBefore = get().selectedArtworkId;
      try {
        const copy = await call("upscale_artwork", { id, placedWidthMm, targetDpi });
        smoothed.add(copy.id);
        await get().refreshArtwork();
        if (!get().artwork.some((a) => a.id === copy.id)) set((s) => ({ artwork: [copy, ...s.artwork] }));
        set({ lastUpscaled: { sourceId: id, result: copy } });
        const now = get();
        // The copy takes the source's place only while the source is still the one shown; the
        // placement stays, since the copy covers the same print size.
        if (now.selectedArtworkId === id && selectedBefore === id) {
          if (now.placement) {
            draft.generation++;
            set({ selectedArtworkId: copy.id });
            get().clearDraftRip();
          } else get().selectArtwork(copy.id);
        }
        notify(
          "info",
          `Resampled to ${copy.widthPx} × ${copy.heightPx} px as "${copy.fileName}". The original is untouched and still in the library. This added no detail — it laid the same picture on more dots.`,
        );
        return true;
      } catch (error) {
        notify("error", `Resample failed: ${errorText(error)}`);
        return false;
      } finally {
        set({ upscaling: false });
      }
    },
    async runDeepPreflight(artworkId, at) {
      const s = get();
      const id = artworkId ?? s.selectedArtworkId;
      const placement = at ?? s.placement;
      if (!id || !placement) {
        notify("warning", "Select artwork (and a platen for placement) first.");
        return false;
      }
      const settings = s.jobSettings;
      set({ deepPreflightRunning: true });
      try {
        const report = await call("deep_preflight", { req: { artworkId: id, placement, settings } });
        set({
          deepPreflight: report,
          deepPreflightCtx: {
            artworkId: id,
            widthMm: placement.widthMm,
            heightMm: placement.heightMm,
            quality: settings.quality,
          },
        });
        return true;
      } catch (error) {
        notify("error", `Deep preflight failed: ${errorText(error)}`);
        return false;
      } finally {
        set({ deepPreflightRunning: false });
      }
    },
    setAiPrepSession: (session) =>
      set((s) => ({ aiPrepSessions: { ...s.aiPrepSessions, [session.artworkId]: session } })),
  };
};
