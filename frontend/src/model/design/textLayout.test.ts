import { describe, expect, it } from "vitest";
import type { TextStyle } from "./document";
import { defaultTextStyle } from "./document";
import type { Measurer } from "./textLayout";
import {
  autoFitText,
  emSizePx,
  fontString,
  graphemes,
  layoutText,
  lineWidthMm,
  splitLines,
} from "./textLayout";

/**
 * A font whose capital H is half the em tall and whose every character is half an em wide: at any
 * type size s mm (cap height), a character is s mm wide.
 */
const stub: Measurer = {
  width: (font, text) => graphemes(text).length * 0.5 * Number(/([\d.]+)px/.exec(font)![1]),
  ascent: (font) => 0.5 * Number(/([\d.]+)px/.exec(font)![1]),
};
const style = (patch: Partial<TextStyle> = {}): TextStyle => ({
  ...defaultTextStyle,
  fontSizeMm: 1,
  lineHeight: 1,
  align: "left",
  ...patch,
});
const lines = (text: string, width: number, patch: Partial<TextStyle> = {}) =>
  layoutText(stub, text, style(patch), { widthMm: width, heightMm: 100 }).lines.map((l) => l.text);

describe("the font string", () => {
  it.each([
    [{ fontFamily: "Helvetica", weight: 400, italic: false }, 10, '400 10px "Helvetica", sans-serif'],
    [{ fontFamily: "Rye", weight: 1200, italic: true }, 10, 'italic 1000 10px "Rye", sans-serif'],
    [{ fontFamily: "Rye", weight: 0.4, italic: false }, 12.34567, '1 12.346px "Rye", sans-serif'],
    [{ fontFamily: "Rye", weight: 649.5, italic: false }, 1, '650 1px "Rye", sans-serif'],
    [{ fontFamily: "", weight: 400, italic: false }, 8, "400 8px sans-serif"],
    [
      { fontFamily: 'My "F", serif', weight: 400, italic: false },
      8,
      '400 8px "My \\"F\\", serif", sans-serif',
    ],
  ])("%j at %d px", (s, px, want) => expect(fontString(s, px)).toBe(want));
});

describe("the type size as the height of a capital H", () => {
  it.each([
    ["measured", 100, 20 * 2],
    ["not measurable (0)", 0, 20],
    ["not measurable (NaN)", Number.NaN, 20],
  ])("%s ascent", (_, ascent200, want) => {
    const m: Measurer = { width: () => 0, ascent: () => ascent200 };
    expect(emSizePx(m, style(), 20)).toBeCloseTo(want, 9);
  });
});

describe("lines and wrapping", () => {
  it.each([
    ["a\r\nb", ["a", "b"]],
    ["a\rb", ["a", "b"]],
    ["a\nb\n", ["a", "b", ""]],
    ["", []],
  ])("%j splits into %j", (text, want) => expect(splitLines(text)).toEqual(want));

  it.each([
    ["breaks where the next word no longer fits", "aaa bb", 5, ["aaa", "bb"]],
    ["keeps a line exactly as wide as the box", "aaa bb", 6, ["aaa bb"]],
    [
      "keeps a word wider than the box whole on its own line",
      "a verylongword b",
      5,
      ["a", "verylongword", "b"],
    ],
    ["keeps the leading white space of a line", "  ab cd", 5, ["  ab", "cd"]],
    ["removes white space at a break and at the end", "ab   cd   ", 4, ["ab", "cd"]],
    ["never breaks at a no-break space", "10\u00a0kg 5\u202fkg", 4, ["10\u00a0kg", "5\u202fkg"]],
    ["breaks at an ordinary space", "10 kg", 4, ["10", "kg"]],
    ["leaves lines alone without a box width", "a b c d e f", 0, ["a b c d e f"]],
    ["wraps each source line", "ab cd\nef", 3, ["ab", "cd", "ef"]],
  ])("%s", (_, text, width, want) => expect(lines(text, width)).toEqual(want));

  it("counts a fit within the 1e-9 mm tolerance (0.1 × 6 is just over 0.6 in floating point)", () => {
    expect(0.1 * 6 > 0.6).toBe(true);
    expect(lines("aaa bb", 0.6, { fontSizeMm: 0.1 })).toEqual(["aaa bb"]);
  });

  it("reports a word wider than the box as overflow", () => {
    const l = layoutText(stub, "a verylongword", style(), { widthMm: 5, heightMm: 10 });
    expect(l.overflow.widthMm).toBeCloseTo(7, 9);
    expect(l.overflows).toBe(true);
  });

  it.each([
    ["a non-finite box width", Number.POSITIVE_INFINITY, 10, true],
    ["a box the block fits", 10, 10, false],
    ["a box too low", 10, 0.5, true],
  ])("overflow with %s", (_, w, h, want) => {
    const l = layoutText(stub, "ab", style(), { widthMm: w, heightMm: h });
    expect(l.overflows).toBe(want);
  });
});

describe("alignment, line tops and block metrics", () => {
  it.each([
    ["left", [0, 0]],
    ["center", [4, 3]],
    ["right", [8, 6]],
  ] as const)("%s", (align, xs) => {
    const l = layoutText(stub, "ab\ncdef", style({ align, lineHeight: 2 }), { widthMm: 10, heightMm: 10 });
    expect(l.metrics).toEqual({ widthMm: 4, lineStepMm: 2, heightMm: 3 });
    expect(l.lines.map((x) => x.xMm)).toEqual(xs);
    expect(l.lines.map((x) => x.topMm)).toEqual([3.5, 5.5]);
  });

  it("has no metrics for empty text", () => {
    expect(layoutText(stub, "", style(), { widthMm: 10, heightMm: 10 })).toMatchObject({
      lines: [],
      metrics: null,
      overflows: false,
    });
  });
});

describe("letter spacing", () => {
  it.each([
    ["adds spacing between characters", "abc", 0.5, 4],
    ["takes negative spacing", "abc", -0.5, 2],
    ["never goes below 0", "abc", -5, 0],
    ["is 0 wide for an empty line", "", 3, 0],
    ["counts e with a combining accent as one character", "e\u0301x", 1, 3],
    ["counts a thumb with its skin tone as one character", "👍🏽a", 1, 3],
    ["counts a flag as one character", "🇫🇷", 1, 1],
  ])("%s", (_, text, spacing, want) =>
    expect(lineWidthMm(stub, style({ letterSpacingMm: spacing }), 1, text)).toBeCloseTo(want, 9),
  );
});

describe("auto-fit", () => {
  const fit = (text: string, w: number, h: number, patch: Partial<TextStyle> = {}) =>
    autoFitText(stub, text, style(patch), { widthMm: w, heightMm: h });

  it.each([
    ["a box without width gets 0.5 mm", "Hello", 0, 20, 0.5, false],
    ["a box without height gets 0.5 mm", "Hello", 20, 0, 0.5, false],
    ["text that fits at the box height takes it", "Hi", 100, 20, 20, true],
    ["text that does not fit at 0.5 mm gets 0.5 mm", "Hello", 1, 20, 0.5, false],
    // 5 characters of s mm in 10 mm fit up to 2 mm; the bisection approaches 2 from below.
    ["the bisection rounds the fitting end down to 0.01 mm", "Hello", 10, 20, 1.99, true],
  ])("%s", (_, text, w, h, size, fits) => {
    const r = fit(text, w, h);
    expect(r.sizeMm).toBe(size);
    expect(r.fits).toBe(fits);
  });

  it("keeps the size of empty text", () => {
    expect(fit("", 10, 10, { fontSizeMm: 7 }).sizeMm).toBe(7);
  });
});
