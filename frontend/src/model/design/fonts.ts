// The fonts a design can use: the built-in families shipped with the application (loaded as font
// faces on first use), the system families offered when this computer has them, and the test of
// whether it has them. The page's font facilities come in as `FontPage`, so the rules run without one.
import { shippedFonts } from "./builtInFonts.gen";
import type { Measurer } from "./textLayout";

export type FontFile = {
  /** Where the page loads the face from. */
  url: string;
  /** The file inside its package. */
  file: string;
  /** The characters this face covers; a family is several faces, one per script subset. */
  unicodeRange: string;
  sha256: string;
};

export type BuiltInFont = {
  family: string;
  category: string;
  /** A variable font covers the weights 1 to 1000 in one face. */
  variable: boolean;
  /** The published package and its version. */
  source: string;
  files: readonly FontFile[];
};

export const builtInFonts: readonly BuiltInFont[] = shippedFonts;

export const builtInFamily = (family: string): BuiltInFont | undefined =>
  builtInFonts.find((f) => f.family === family);

/**
 * System families offered beside the built-in ones. The window resolves them through the
 * system's font configuration, which answers the first four with metric-compatible faces.
 */
export const systemFonts = [
  "Helvetica",
  "Arial",
  "Times New Roman",
  "Courier New",
  "Liberation Sans",
  "Liberation Serif",
  "Liberation Mono",
  "DejaVu Sans",
  "DejaVu Serif",
  "DejaVu Sans Mono",
] as const;

const probeText = "mmmmmmmmmmlliWW@#0";

/**
 * Whether the computer has `family`: text measured at 72 px in it, with a generic family behind,
 * differs in width from the generic family alone for at least one of three generics.
 */
export function fontInstalled(m: Pick<Measurer, "width">, family: string): boolean {
  if (family.trim() === "") return false;
  return ["monospace", "serif", "sans-serif"].some(
    (generic) =>
      m.width(`72px ${JSON.stringify(family)}, ${generic}`, probeText) !==
      m.width(`72px ${generic}`, probeText),
  );
}

export const missingFontText = (family: string) => `The font “${family}” is missing from this build.`;

/** The page's side of loading a face. */
export type FontPage = {
  /** Loads one face and adds it to the document's fonts. */
  loadFace(family: string, file: FontFile, variable: boolean): Promise<void>;
};

export type FontLoader = {
  /** Resolves once the family can draw; a family that is not built in needs nothing. */
  load(family: string): Promise<void>;
  loadAll(): Promise<void>;
  /** Whether a load of the family is running now: measures taken meanwhile use a stand-in. */
  loading(family: string): boolean;
  /** Called with the family each time a built-in family has arrived; answers the removal. */
  onLoaded(listener: (family: string) => void): () => void;
};

/** One load runs per family; a failed load is forgotten so that the next use tries again. */
export function createFontLoader(page: FontPage, fonts: readonly BuiltInFont[] = builtInFonts): FontLoader {
  const loads = new Map<string, Promise<void>>();
  const running = new Set<string>();
  const listeners = new Set<(family: string) => void>();

  function load(family: string): Promise<void> {
    const font = fonts.find((f) => f.family === family);
    if (!font) return Promise.resolve();
    const known = loads.get(family);
    if (known) return known;
    running.add(family);
    const promise = (async () => {
      if (font.files.length === 0) throw new Error(missingFontText(family));
      await Promise.all(font.files.map((file) => page.loadFace(family, file, font.variable)));
    })().then(
      () => {
        running.delete(family);
        for (const l of [...listeners]) l(family);
      },
      (error: unknown) => {
        running.delete(family);
        loads.delete(family);
        throw error;
      },
    );
    loads.set(family, promise);
    return promise;
  }

  return {
    load,
    loadAll: async () => {
      await Promise.all(fonts.map((f) => load(f.family)));
    },
    loading: (family) => running.has(family),
    onLoaded(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
}

/**
 * Measures through a loader: a family's first measure starts its load, and a measure taken while
 * the family is still loading is not kept, since it came from the stand-in font. When the face
 * arrives, what was measured in that family is forgotten and `changed` is called, so that layouts
 * are measured again and the canvas redraws.
 */
export function fontAwareMeasurer(
  m: Measurer,
  fonts: FontLoader,
  familyOf: (font: string) => string,
  changed: (family: string) => void = () => {},
): Measurer & { stop(): void } {
  const kept = new Map<string, Map<string, number>>();
  const measure = (kind: "w" | "a", font: string, text: string, raw: () => number) => {
    const family = familyOf(font);
    const key = `${kind}\u0000${font}\u0000${text}`;
    const cache = kept.get(family);
    const hit = cache?.get(key);
    if (hit !== undefined) return hit;
    void fonts.load(family).catch(() => {});
    const value = raw();
    if (!fonts.loading(family)) {
      if (!kept.has(family)) kept.set(family, new Map());
      kept.get(family)!.set(key, value);
    }
    return value;
  };
  const stop = fonts.onLoaded((family) => {
    kept.delete(family);
    changed(family);
  });
  return {
    width: (font, text) => measure("w", font, text, () => m.width(font, text)),
    ascent: (font, text) => measure("a", font, text, () => m.ascent(font, text)),
    stop,
  };
}

/** The first family named in a CSS font string made by `fontString`. */
export function familyOfFont(font: string): string {
  const m = /px ("(?:[^"\\]|\\.)*")/.exec(font);
  if (!m) return "";
  try {
    return JSON.parse(m[1]!) as string;
  } catch {
    return "";
  }
}
