// The Cut Studio's flatten in the page's own canvas: the design over the artboard as a transparent
// PNG (Print Then Cut at 300 dpi), and the alpha channel of such a picture for the contour trace.
import { assetUrl } from "../../api/client";
import type { ArtworkRecord } from "../../api/records.gen";
import { flattenMessages, planFlatten } from "../../model/design/flatten";
import type { DesignDoc } from "../../model/design/document";
import { errorText } from "../../model/errorText";
import { artworkIdsOf, pageFonts, renderFlatten } from "../design";
import type { Flattened } from "./cutExport";

export const printThenCutDpi = 300;
export const contourDpi = 150;

export const previewUsed = (file: string) =>
  `The full-size source for “${file}” could not be decoded, so its preview was used.`;
export const noReadableImage = (id: string) => `Artwork ${id} has no readable image file.`;

async function decodePicture(path: string): Promise<HTMLImageElement> {
  const img = new Image();
  img.crossOrigin = "anonymous";
  img.src = assetUrl(path);
  await img.decode();
  return img;
}

/** The design drawn over the artboard; its messages are the plan's and the loader's warnings. */
export async function flattenForCut(
  doc: DesignDoc,
  artboard: { widthMm: number; heightMm: number },
  dpi: number,
  library: readonly ArtworkRecord[],
): Promise<Flattened> {
  try {
    // Artworks load side by side: the preview warnings follow the order the design draws them in.
    const previewed = new Map<string, string>();
    const loadArtwork = async (id: string) => {
      const art = library.find((a) => a.id === id);
      const original = art?.originalPath;
      if (!art || (!original && !art.previewPath)) throw new Error(noReadableImage(id));
      try {
        if (!original) throw new Error(noReadableImage(id));
        return await decodePicture(original);
      } catch (error) {
        if (!art.previewPath) throw error;
        previewed.set(id, art.fileName || id);
        return decodePicture(art.previewPath);
      }
    };
    const plan = planFlatten(doc, artboard, dpi);
    const drawn = await renderFlatten(plan, artboard, { loadArtwork, fonts: pageFonts() });
    const names = new Set(artworkIdsOf(plan).flatMap((id) => previewed.get(id) ?? []));
    const messages = [...[...names].map(previewUsed), ...flattenMessages(plan, drawn.clipped)];
    return { ok: true, png: drawn.png, messages };
  } catch (error) {
    return { ok: false, error: errorText(error) };
  }
}

/** The alpha channel of a PNG, decoded in the page. */
export async function alphaOfPng(
  png: Uint8Array,
): Promise<{ alpha: Uint8Array; width: number; height: number }> {
  const bitmap = await createImageBitmap(new Blob([png.slice()], { type: "image/png" }));
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("no 2D canvas is available");
  ctx.drawImage(bitmap, 0, 0);
  const rgba = ctx.getImageData(0, 0, bitmap.width, bitmap.height).data;
  const alpha = new Uint8Array(bitmap.width * bitmap.height);
  for (let i = 0; i < alpha.length; i++) alpha[i] = rgba[i * 4 + 3]!;
  bitmap.close();
  return { alpha, width: canvas.width, height: canvas.height };
}
