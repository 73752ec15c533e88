// The page's fonts for designs: the built-in families loaded as font faces into the document on
// first use, the installed-family test measured on a canvas, and the measurer layouts use, which
// measures a family again once its face has arrived.
import type { FontLoader, FontPage } from "../../model/design/fonts";
import {
  createFontLoader,
  familyOfFont,
  fontAwareMeasurer,
  fontInstalled,
  systemFonts,
} from "../../model/design/fonts";
import type { Measurer } from "../../model/design/textLayout";
import { contextMeasurer } from "./flattenDraw";

let loader: FontLoader | null = null;

/** Loads faces into a set of fonts: the document's, or a worker's own. */
export const fontFacesInto = (set: FontFaceSet): FontPage => ({
  async loadFace(family, file, variable) {
    const face = new FontFace(family, `url(${JSON.stringify(file.url)}) format("woff2")`, {
      unicodeRange: file.unicodeRange,
      ...(variable ? { weight: "1 1000" } : {}),
    });
    await face.load();
    set.add(face);
  },
});

/** The page's one font loader. */
export function pageFonts(): FontLoader {
  loader ??= createFontLoader(fontFacesInto(document.fonts));
  return loader;
}

let measureCtx: Measurer | null = null;
function plainMeasurer(): Measurer {
  if (!measureCtx) {
    const ctx = new OffscreenCanvas(1, 1).getContext("2d");
    if (!ctx) throw new Error("Could not obtain a 2D context for measuring text.");
    measureCtx = contextMeasurer(ctx);
  }
  return measureCtx;
}

const installed = new Map<string, boolean>();
/** Whether this computer has the family; asked once per family and page. */
export function fontIsInstalled(family: string): boolean {
  let known = installed.get(family);
  if (known === undefined) {
    known = fontInstalled(plainMeasurer(), family);
    installed.set(family, known);
  }
  return known;
}

/** The system families this computer has, in the order offered. */
export const installedSystemFonts = (): string[] => systemFonts.filter(fontIsInstalled);

// One measurer for the page, so that what a canvas measured is still known when it is shown again;
// each canvas hears through its own listener when a face arrives.
let shared: Measurer | null = null;
const faceListeners = new Set<(family: string) => void>();
// How many faces have arrived: a layout made before the last one may have measured a stand-in.
let facesArrived = 0;

/** The page's one measurer for layouts on screen (a family's first measure starts its load). */
export function pageLayoutMeasurer(): Measurer {
  shared ??= fontAwareMeasurer(plainMeasurer(), pageFonts(), familyOfFont, (family) => {
    facesArrived += 1;
    for (const listener of [...faceListeners]) listener(family);
  });
  return shared;
}

/** A count that grows each time a font face arrives, so layouts kept from before can be told. */
export const pageFontFaces = (): number => facesArrived;

/**
 * A measurer for layouts on screen: a family's first measure starts its load, and `changed` is
 * called when a face arrives so that the layouts in that family are measured again and redrawn,
 * until `stop`.
 */
export function pageMeasurer(changed: (family: string) => void): Measurer & { stop(): void } {
  const m = pageLayoutMeasurer();
  const listener = (family: string) => changed(family);
  faceListeners.add(listener);
  return {
    width: (font, text) => m.width(font, text),
    ascent: (font, text) => m.ascent(font, text),
    stop: () => void faceListeners.delete(listener),
  };
}
