// Text of a design in real millimetres: the font string a canvas takes, the type size as the
// height of a capital H, line widths with letter spacing, the layout of a text in its box (lines,
// word wrapping, alignment, overflow) and the type size that fits a box. Measuring itself is the
// web view's; it comes in as a `Measurer` so that the rules here run and test without one.
import type { TextStyle } from "./document";

/** What a canvas tells of a text drawn in a font. */
export type Measurer = {
  /** Advance width in pixels of `text` in the CSS font `font`. */
  width(font: string, text: string): number;
  /** The ink's height above the baseline in pixels (0 or NaN when it cannot be told). */
  ascent(font: string, text: string): number;
};

/** Text is measured at this many pixels per millimetre and the widths divided back. */
export const measurePxPerMm = 12;
/** The size at which the height of a capital H is measured. */
export const calibrationPx = 200;
/** Widths and overflows within this many millimetres count as fitting. */
export const fitToleranceMm = 1e-9;
export const minFitSizeMm = 0.5;

/** "{italic }{weight} {size}px {family}, sans-serif". */
export function fontString(
  style: Pick<TextStyle, "fontFamily" | "weight" | "italic">,
  sizePx: number,
): string {
  const weight = Math.min(1000, Math.max(1, Math.round(Number.isFinite(style.weight) ? style.weight : 400)));
  const size = Math.round(sizePx * 1000) / 1000;
  const family =
    style.fontFamily.trim() === "" ? "sans-serif" : `${JSON.stringify(style.fontFamily)}, sans-serif`;
  return `${style.italic ? "italic " : ""}${weight} ${size}px ${family}`;
}

/**
 * The em size that draws a capital H `capPx` pixels tall: the H's ascent is measured at 200 px
 * and scaled; when it cannot be measured, the em size is the cap height itself.
 */
export function emSizePx(
  m: Measurer,
  style: Pick<TextStyle, "fontFamily" | "weight" | "italic">,
  capPx: number,
) {
  const ascent = m.ascent(fontString(style, calibrationPx), "H");
  return Number.isFinite(ascent) && ascent > 0 ? (capPx * calibrationPx) / ascent : capPx;
}

const segmenter = new Intl.Segmenter(undefined, { granularity: "grapheme" });

/**
 * The characters a reader sees: grapheme clusters, so that "e" with a combining accent or an emoji
 * with its skin tone is one character, neither spaced apart nor drawn in pieces.
 */
export const graphemes = (text: string): string[] => Array.from(segmenter.segment(text), (s) => s.segment);

/** Width in millimetres of one line at type size `sizeMm`, letter spacing included, never below 0. */
export const lineWidthMm = (m: Measurer, style: TextStyle, sizeMm: number, line: string): number =>
  lineMeasure(m, style, sizeMm)(line);

/** The width rule of `lineWidthMm` with the font worked out once, for the many lines of a layout. */
function lineMeasure(m: Measurer, style: TextStyle, sizeMm: number): (line: string) => number {
  const font = fontString(style, emSizePx(m, style, sizeMm * measurePxPerMm));
  return (line) =>
    line === ""
      ? 0
      : Math.max(
          0,
          m.width(font, line) / measurePxPerMm +
            // Counting graphemes costs more than the measure itself, and only letter spacing needs it.
            (style.letterSpacingMm === 0 ? 0 : (graphemes(line).length - 1) * style.letterSpacingMm),
        );
}

/** Text split into its lines at "\r\n", "\r" and "\n"; empty text has none. */
export const splitLines = (text: string): string[] => (text === "" ? [] : text.split(/\r\n|\r|\n/));

// White space that breaks a line; the no-break spaces (U+00A0, U+2007, U+202F) hold words together.
const breakingRun = /([^\S\u00a0\u2007\u202f]+)/;
const trailingSpace = /[^\S\u00a0\u2007\u202f]+$/;

/** One source line wrapped to `boxWidthMm`; a word wider than the box stays whole on its own line. */
function wrapLine(width: (line: string) => number, line: string, boxWidthMm: number): string[] {
  // The words, each with the white space before it; a split keeps the spaces at odd indices.
  const parts = line.split(breakingRun);
  const words: { space: string; word: string }[] = [];
  let space = "";
  parts.forEach((part, i) => {
    if (i % 2 === 1) space = part;
    else if (part !== "") {
      words.push({ space, word: part });
      space = "";
    }
  });
  if (words.length === 0) return [""];

  const out: string[] = [];
  let current: string | null = null;
  for (const { space: before, word } of words) {
    if (current === null) {
      current = out.length === 0 ? before + word : word;
      continue;
    }
    const candidate: string = current + before + word;
    if (width(candidate) <= boxWidthMm + fitToleranceMm) current = candidate;
    else {
      out.push(current.replace(trailingSpace, ""));
      current = word;
    }
  }
  out.push(current!.replace(trailingSpace, ""));
  return out;
}

export type BlockMetrics = { widthMm: number; lineStepMm: number; heightMm: number };
export type LaidLine = { text: string; widthMm: number; xMm: number; topMm: number };
export type Overflow = { widthMm: number; heightMm: number };
export type TextLayout = {
  lines: LaidLine[];
  /** Null for text without lines. */
  metrics: BlockMetrics | null;
  overflow: Overflow;
  overflows: boolean;
};

export type Box = { widthMm: number; heightMm: number };

/** Lays `text` out in a box at type size `style.fontSizeMm`: lines, wrapping, alignment, overflow. */
export function layoutText(m: Measurer, text: string, style: TextStyle, box: Box): TextLayout {
  const size = style.fontSizeMm;
  const width = lineMeasure(m, style, size);
  const source = splitLines(text);
  const texts = box.widthMm > 0 ? source.flatMap((l) => wrapLine(width, l, box.widthMm)) : source;
  const widths = texts.map(width);
  if (texts.length === 0)
    return { lines: [], metrics: null, overflow: { widthMm: 0, heightMm: 0 }, overflows: false };
  const step = size * style.lineHeight;
  const metrics: BlockMetrics = {
    widthMm: Math.max(...widths),
    lineStepMm: step,
    heightMm: (texts.length - 1) * step + size,
  };
  const top = (box.heightMm - metrics.heightMm) / 2;
  const lines = texts.map((t, i) => {
    const w = widths[i]!;
    const x =
      style.align === "center" ? (box.widthMm - w) / 2 : style.align === "right" ? box.widthMm - w : 0;
    return { text: t, widthMm: w, xMm: x, topMm: top + i * step };
  });
  const over = (need: number, have: number) => (Number.isFinite(have) ? Math.max(0, need - have) : Infinity);
  const overflow = {
    widthMm: over(metrics.widthMm, box.widthMm),
    heightMm: over(metrics.heightMm, box.heightMm),
  };
  return {
    lines,
    metrics,
    overflow,
    overflows: overflow.widthMm > fitToleranceMm || overflow.heightMm > fitToleranceMm,
  };
}

export type AutoFit = { sizeMm: number; fits: boolean; overflow: Overflow; metrics: BlockMetrics | null };

/** The largest type size, to 0.01 mm and at least 0.5 mm, at which the text fits its box. */
export function autoFitText(m: Measurer, text: string, style: TextStyle, box: Box): AutoFit {
  const at = (sizeMm: number): AutoFit => {
    const l = layoutText(m, text, { ...style, fontSizeMm: sizeMm }, box);
    return { sizeMm, fits: !l.overflows, overflow: l.overflow, metrics: l.metrics };
  };
  if (text === "") return at(style.fontSizeMm);
  if (!(box.widthMm > 0 && box.heightMm > 0 && Number.isFinite(box.heightMm))) return at(minFitSizeMm);
  if (at(box.heightMm).fits) return at(box.heightMm);
  if (!at(minFitSizeMm).fits) return at(minFitSizeMm);
  let lo = minFitSizeMm;
  let hi = box.heightMm;
  while (hi - lo >= 0.01) {
    const mid = (lo + hi) / 2;
    if (at(mid).fits) lo = mid;
    else hi = mid;
  }
  return at(Math.max(minFitSizeMm, Math.floor(lo * 100 + 1e-9) / 100));
}
