// The studio library's search: which artworks a search shows, and how many it holds back.
import type { ArtworkRecord } from "../../api/records.gen";
import { mmFromPx } from "../../model/units";

/** How many library cards a studio shows before the operator asks for the rest. */
export const libraryShownAtFirst = 12;

/**
 * The library entries whose file name contains the text (any letter case), in library order: the
 * first `limit` of them, and how many more match beyond those.
 */
export function searchLibrary<T extends Pick<ArtworkRecord, "fileName">>(
  list: readonly T[],
  text: string,
  limit: number = libraryShownAtFirst,
): { shown: T[]; more: number } {
  const needle = text.trim().toLowerCase();
  const shown: T[] = [];
  let more = 0;
  for (const a of list) {
    if (needle && !a.fileName.toLowerCase().includes(needle)) continue;
    if (shown.length < limit) shown.push(a);
    else more++;
  }
  return { shown, more };
}

/** Case-insensitive match on the file name; the first 12 matches. */
export function searchArtwork<T extends Pick<ArtworkRecord, "fileName">>(
  list: readonly T[],
  text: string,
): T[] {
  return searchLibrary(list, text).shown;
}

/** The file types of a library that takes vector and PDF artwork: by the artwork's format. */
export type LibraryKind = "All Files" | "PNG" | "JPG" | "SVG" | "PDF";
export const libraryKinds: readonly LibraryKind[] = ["All Files", "PNG", "JPG", "SVG", "PDF"];

export function matchesKind(a: Pick<ArtworkRecord, "format" | "fileName">, kind: LibraryKind): boolean {
  if (kind === "All Files") return true;
  const format = (a.format || a.fileName.split(".").pop() || "").toUpperCase();
  return kind === "JPG" ? format === "JPG" || format === "JPEG" : format === kind;
}

/** A library card's facts: pixels, whole millimetres, and the format in capitals before the resolution. */
export function studioCardFacts(
  a: Pick<ArtworkRecord, "widthPx" | "heightPx" | "dpiX" | "dpiY" | "dpiAssumed" | "format" | "fileName">,
) {
  const dpiX = a.dpiX > 0 ? a.dpiX : 300;
  const dpiY = a.dpiY > 0 ? a.dpiY : dpiX;
  const format = (a.format || a.fileName.split(".").pop() || "").toUpperCase();
  return {
    px: `${a.widthPx} × ${a.heightPx} px`,
    mm: `${Math.round(mmFromPx(a.widthPx, dpiX))} × ${Math.round(mmFromPx(a.heightPx, dpiY))} mm`,
    format: `${format} · ${a.dpiAssumed ? "DPI assumed" : `${Math.round(a.dpiX)} DPI`}`,
  };
}
