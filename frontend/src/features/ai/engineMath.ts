// The arithmetic every AI screen shares: the picture size an engine is asked for, the print
// resolution of a result at a chosen width, the results list of one session, and the sizes and
// names of what is saved. Pure functions, so the screens stay thin and the rules are tested here.

export type Shape = "SQUARE" | "PORTRAIT" | "LANDSCAPE";
export const shapes: readonly { id: Shape; label: string; w: number; h: number }[] = [
  { id: "SQUARE", label: "Square", w: 1, h: 1 },
  { id: "PORTRAIT", label: "Tall", w: 3, h: 4 },
  { id: "LANDSCAPE", label: "Wide", w: 4, h: 3 },
];

export const sideMin = 256;
export const sideMax = 1536;
const sideStep = 16;

/** A side rounded to a multiple of 16 and held within what the engines accept. */
export const engineSide = (side: number): number =>
  Math.min(sideMax, Math.max(sideMin, Math.round(side / sideStep) * sideStep));

/** The engine size for a wanted aspect: the longer side 1024, each side then made acceptable. */
export function engineSize(w: number, h: number): { width: number; height: number } {
  if (!(w > 0) || !(h > 0)) throw new Error("The picture has no size.");
  const scale = 1024 / Math.max(w, h);
  return { width: engineSide(w * scale), height: engineSide(h * scale) };
}

/** Dots per inch of a picture `widthPx` wide printed `widthMm` wide. */
export const printDpi = (widthPx: number, widthMm: number): number => widthPx / (widthMm / 25.4);

/** The widths a picture may be printed at: at most 2400 and at least 72 dots per inch. */
export function printWidthRange(widthPx: number): { min: number; max: number } {
  return {
    min: Math.max(10, Math.ceil((widthPx / 2400) * 25.4)),
    max: Math.floor((widthPx / 72) * 25.4),
  };
}

export type WidthCheck = { ok: true; mm: number; dpi: number } | { ok: false; message: string };

/** The typed width in millimetres, checked against the picture's range. */
export function checkPrintWidth(text: string, widthPx: number): WidthCheck {
  const { min, max } = printWidthRange(widthPx);
  const trimmed = text.trim();
  const mm = trimmed === "" ? NaN : Number(trimmed);
  if (!Number.isFinite(mm) || mm < min || mm > max)
    return { ok: false, message: `Choose a width from ${min} to ${max} mm.` };
  return { ok: true, mm, dpi: printDpi(widthPx, mm) };
}

export function widthNote(widthPx: number, mm: number): string {
  const { max } = printWidthRange(widthPx);
  return (
    `${(mm / 25.4).toFixed(1)} in wide at ${Math.round(printDpi(widthPx, mm))} dpi. ` +
    `Largest at 72 dpi: ${max} mm. AI images are about 1000 px, so large prints look soft — ` +
    "Upscale in Print Lab helps."
  );
}

export type DesignResult = {
  id: string;
  url: string;
  png: Uint8Array;
  width: number;
  height: number;
  idea: string;
};

export const maxResults = 8;

/** The list with `r` first; what falls off the end is returned so its picture can be released. */
export function addResult(
  list: readonly DesignResult[],
  r: DesignResult,
): { list: DesignResult[]; dropped: DesignResult[] } {
  const all = [r, ...list];
  return { list: all.slice(0, maxResults), dropped: all.slice(maxResults) };
}

/** "AI " and the idea's first 40 characters, trimmed. */
export const designName = (idea: string): string => `AI ${idea.trim().slice(0, 40).trim()}`;

/**
 * Pixels for `mm` at 300 dpi. The quotient is rounded to a millionth before the ceiling, so a width
 * that is a whole number of 300-dpi pixels in decimal (355.6 mm is 4200) does not gain a pixel
 * from the binary fraction's last bit.
 */
export const layerSide = (mm: number): number => Math.ceil(Math.round((mm / 25.4) * 300 * 1e6) / 1e6);

/** "Shirt design YYYY-MM-DD HH:MM" in UTC. */
export function shirtDesignName(now: Date): string {
  const iso = now.toISOString();
  return `Shirt design ${iso.slice(0, 10)} ${iso.slice(11, 16)}`;
}

/** The aspect the OpenAI images service accepts for a picture, and the picture padded to it, centred. */
export function openAiPadding(
  w: number,
  h: number,
): { width: number; height: number; left: number; top: number } {
  const ratio = w / h;
  let pw = w;
  let ph = h;
  if (ratio > 1.2) {
    pw = Math.max(w, Math.ceil((h * 3) / 2));
    ph = Math.max(h, Math.ceil((pw * 2) / 3));
  } else if (ratio < 1 / 1.2) {
    ph = Math.max(h, Math.ceil((w * 3) / 2));
    pw = Math.max(w, Math.ceil((ph * 2) / 3));
  } else {
    pw = ph = Math.max(w, h);
  }
  return { width: pw, height: ph, left: Math.floor((pw - w) / 2), top: Math.floor((ph - h) / 2) };
}
