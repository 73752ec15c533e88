// "Use this design": the open design flattened into one PNG of the active platen's printable area,
// at a resolution chosen from what it holds, imported as a new artwork and placed across the
// printable area on the Print canvas, with everything left out or cut off said plainly.
import type { ArtworkRecord } from "../../api/records.gen";
import { errorText } from "../../model/errorText";
import type { FlattenPlan } from "../../model/design/flatten";
import {
  chooseFlattenDpi,
  flattenMessages,
  largestFlattenDpi,
  layerPrints,
  mib,
  minFlattenDpi,
  missingFontMessages,
  placedPhotoDpi,
  planFlatten,
  retryDpi,
} from "../../model/design/flatten";
import { builtInFamily } from "../../model/design/fonts";
import { effectiveState, groupsOf, textStyleOf } from "../../model/design/document";
import type { DesignDoc } from "../../model/design/document";
import { printableArea } from "../../model/placement";
import { assetUrl } from "../../api/client";
import { appStore } from "../../store/appStore";
import type { Outcome } from "../../store/slice";
import { done, failed, refused } from "../../store/slice";
import { activePlatenOf } from "../artwork/state";
import { fontIsInstalled, pageFonts } from "./pageFonts";
import type { RenderResult } from "./flattenRender";
import { artworkIdsOf, PngTooLarge, renderFlatten } from "./flattenRender";

export const designUseActionId = "design.use";

/** Filled by the flatten when a benchmark or a test has set it on the page: the last flatten's times. */
declare global {
  var __quorvexFlattenTimings:
    | {
        planMs?: number;
        renderMs?: number;
        largestExtraCanvasPx?: number;
        /** The strips it was drawn in on workers; 0 on the page's thread. */
        strips?: number;
        widthPx?: number;
        heightPx?: number;
      }
    | undefined;
}
export const noPlatenText = "Select a platen first — a design is flattened to its printable area.";
export const noLayersText = "Add a layer first.";

/** Whether the action can run: a design with at least one layer. */
// While the open design sits on an independent artboard (no platen's printable area under it), the
// sentence that says why it cannot be flattened for Print; null on a platen.
let artboardRefusal: string | null = null;
/** The host of an artboard says so while it shows one, with the sentence the action then answers. */
export const setDesignArtboardRefusal = (text: string | null): void => {
  artboardRefusal = text;
};

export const designUseEnabled = (): string | null =>
  artboardRefusal ?? ((appStore.getState().designCanvas?.doc.objects.length ?? 0) > 0 ? null : noLayersText);

/** "Design 2026-12-18 02:41" in UTC. */
export const flattenedName = (now: Date): string =>
  `Design ${now.toISOString().slice(0, 10)} ${now.toISOString().slice(11, 16)}`;

async function decodePicture(path: string): Promise<HTMLImageElement> {
  const img = new Image();
  img.crossOrigin = "anonymous";
  img.src = assetUrl(path);
  await img.decode();
  return img;
}

/** The layers a flatten may print. */
function printedLayers(doc: DesignDoc) {
  const groups = groupsOf(doc);
  return doc.objects.filter((o) => layerPrints(o, effectiveState(o, groups)));
}

/** Visible layers only: text and paths are drawn fresh; photos hold what their pixels allow. */
function contentOf(doc: DesignDoc, library: readonly ArtworkRecord[]) {
  const groups = groupsOf(doc);
  const visible = doc.objects.filter((o) => effectiveState(o, groups).visible);
  const photoDpis: number[] = [];
  for (const o of visible) {
    if (o.kind !== "image") continue;
    const art = library.find((a) => a.id === o.artworkId);
    const dpi = art && placedPhotoDpi(art, o.placement);
    if (dpi != null) photoDpis.push(dpi);
  }
  return { hasVector: visible.some((o) => o.kind !== "image"), photoDpis };
}

export async function flattenDesignToPrint(now: () => Date = () => new Date()): Promise<Outcome> {
  const store = appStore;
  const s = store.getState();
  const platen = activePlatenOf(s);
  if (!platen) {
    s.pushNotice("error", noPlatenText);
    return refused(noPlatenText);
  }
  const doc = s.designCanvas?.doc;
  if (!doc || doc.objects.length === 0) {
    s.pushNotice("info", noLayersText);
    return refused(noLayersText);
  }
  s.pushNotice("info", "Saving design…");
  try {
    const area = printableArea(platen);
    const { hasVector, photoDpis } = contentOf(doc, s.artwork);
    const pageDpi = await s.pageRenderDpi(area);
    const choice = chooseFlattenDpi({ hasVector, photoDpis, pageDpi, canvasMaxDpi: largestFlattenDpi(area) });
    if (choice.dpi === null) throw new Error(choice.reason);
    let dpi = choice.dpi;

    // Artworks load side by side: the preview warnings follow the order the design names them in.
    const previewed = new Map<string, string>();
    const loadArtwork = async (id: string) => {
      const art = store.getState().artwork.find((a) => a.id === id);
      // The library's own copy of the imported file; the record's source path names the file it
      // was imported from, which may have moved and which the asset route does not serve.
      const original = art?.originalPath;
      if (!art || (!original && !art.previewPath)) throw new Error(`artwork ${id} has no readable file`);
      try {
        if (!original) throw new Error("no stored original");
        return await decodePicture(original);
      } catch (error) {
        if (!art.previewPath) throw error;
        previewed.set(id, art.fileName || id);
        return decodePicture(art.previewPath);
      }
    };

    // The artworks and fonts of the layers that print start loading while the plan is worked out;
    // the drawing then takes these same loads, at any resolution it is tried at.
    const loads = new Map<string, Promise<CanvasImageSource | null>>();
    const loadOnce = (id: string) => {
      let load = loads.get(id);
      if (!load) {
        load = loadArtwork(id);
        // A failure is answered where the drawing needs the artwork; a layer the plan skips needs none.
        load.catch(() => {});
        loads.set(id, load);
      }
      return load;
    };
    const fonts = pageFonts();
    const started = performance.now();
    for (const o of printedLayers(doc)) {
      if (o.kind === "image" && o.artworkId !== "") void loadOnce(o.artworkId);
      else if (o.kind === "text") fonts.load(textStyleOf(o).fontFamily).catch(() => {});
    }

    const warnings: string[] = [];
    let plan: FlattenPlan = planFlatten(doc, area, dpi);
    const planned = performance.now();
    let drawn: RenderResult;
    try {
      drawn = await renderFlatten(plan, area, { loadArtwork: loadOnce, fonts });
      const timings = globalThis.__quorvexFlattenTimings;
      if (timings)
        Object.assign(timings, {
          planMs: planned - started,
          renderMs: performance.now() - planned,
          largestExtraCanvasPx: drawn.largestExtraCanvasPx,
          strips: drawn.strips,
          widthPx: plan.widthPx,
          heightPx: plan.heightPx,
        });
    } catch (error) {
      if (!(error instanceof PngTooLarge)) throw error;
      const next = retryDpi(dpi, error.bytes);
      if (next < minFlattenDpi)
        throw new Error(
          `at ${dpi} dpi its PNG is ${mib(error.bytes)} MB, past the 128 MB import limit, and no usable resolution brings it under.`,
        );
      warnings.push(
        `At ${dpi} dpi this design's PNG would be ${mib(error.bytes)} MB, past the 128 MB import limit, so it was flattened at ${next} dpi instead.`,
      );
      dpi = next;
      plan = planFlatten(doc, area, dpi);
      drawn = await renderFlatten(plan, area, { loadArtwork: loadOnce, fonts });
    }
    for (const name of new Set(artworkIdsOf(plan).flatMap((id) => previewed.get(id) ?? [])))
      warnings.push(
        `"${name}" could not be decoded at full size here, so its 2048 px preview was used instead — that layer carries less detail than the original file.`,
      );
    warnings.push(...flattenMessages(plan, drawn.clipped));
    warnings.push(...missingFontMessages(plan, (f) => builtInFamily(f) !== undefined || fontIsInstalled(f)));

    const name = flattenedName(now());
    await s.importPicture(drawn.png, name, dpi);
    const st = store.getState();
    st.placeArtworkExactly({
      xMm: 0,
      yMm: 0,
      widthMm: area.widthMm,
      heightMm: area.heightMm,
      rotationDeg: 0,
      mirrored: s.placement?.mirrored ?? false,
    });
    st.setArea("PRINT");
    for (const w of warnings) st.pushNotice("warning", w);
    st.pushNotice(
      "success",
      `“${name}” is on the Print canvas, every image where you arranged it, at ${dpi} dpi. ${choice.reason}`,
    );
    return done;
  } catch (error) {
    store.getState().pushNotice("error", `Could not save the design: ${errorText(error)}`);
    return failed(error);
  }
}
