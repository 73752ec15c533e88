// A G-code program as it is written: every line as it is sent (comments removed and trimmed, as
// bytes with a line feed between lines), the first lines with their comments for the panel, and the
// measure of its moves taken line by line. A raster's hot G0/G1 lines are formatted straight into the
// bytes with the values the program reader would take from them, so nothing is parsed back.
import { lineForSending } from "./gcodeWriter";
import { ProgramMeasure, wordValue } from "./programMeasure";
import type { MeasureOptions, SectionFigures } from "./programMeasure";

export type WriterOptions = MeasureOptions & {
  /** How many lines to keep with their comments (all when not given). */
  shownLines?: number;
};
const encoder = new TextEncoder();
/** The digits of the S words in use, by value: a table made once, filled as values appear. */
const sWordDigits: (Uint8Array | null)[] = new Array<Uint8Array | null>(0x10000).fill(null);

/** Words a writer uses over and over, kept together: their values in one array and their bytes in
 * one buffer (word k's from starts[k] up to starts[k + 1]). */
export class WordTable {
  readonly values: Float64Array;
  readonly bytes: Uint8Array;
  readonly starts: Int32Array;

  constructor(readonly words: readonly NumberWord[]) {
    this.values = Float64Array.from(words, (w) => w.value);
    this.starts = new Int32Array(words.length + 1);
    let at = 0;
    words.forEach((w, k) => {
      this.starts[k] = at;
      at += w.text.length;
    });
    this.starts[words.length] = at;
    this.bytes = new Uint8Array(at);
    words.forEach((w, k) => putAscii(this.bytes, this.starts[k]!, w.text));
  }
}

/** Writes ASCII `text` at `at`; returns the index after it. */
function putAscii(b: Uint8Array, at: number, text: string): number {
  for (let i = 0; i < text.length; i++) b[at++] = text.charCodeAt(i);
  return at;
}

/** Writes a space, the word's letter and its ASCII `text` at `at`; returns the index after it. */
function putWord(b: Uint8Array, at: number, letter: number, text: string): number {
  b[at++] = 32;
  b[at++] = letter;
  return putAscii(b, at, text);
}

export type SectionLines = SectionFigures & { lines: number };
/** A number as a program writes it: its text and the value the program reader takes from that
 * text. A writer makes one per distinct coordinate, not one per line. */
export type NumberWord = { readonly text: string; readonly value: number };

const printable = /^[\x20-\x7e]*$/;

export function numberWord(text: string): NumberWord {
  // Formatted numbers are ASCII; the writer copies their characters as bytes.
  if (!printable.test(text)) throw new Error(`A number's text must be printable ASCII, not "${text}".`);
  return { text, value: wordValue(text) };
}

export class ProgramWriter {
  /** The first lines of the program with their comments. */
  readonly shown: string[] = [];
  readonly measure: ProgramMeasure;
  lineCount = 0;

  private bytes = new Uint8Array(1 << 16);
  private used = 0;
  private readonly keep: number;
  private sectionFrom = 0;

  constructor(options: WriterOptions = {}) {
    this.measure = new ProgramMeasure(options);
    this.keep = options.shownLines ?? Infinity;
  }

  /** A line given as text: measured by reading it, sent without its comment. */
  line(text: string): void {
    const n = this.lineCount++;
    if (n < this.keep) this.shown.push(text);
    this.measure.readLine(text, n);
    this.put(lineForSending(text));
  }

  /** A G0 (`rapid`) or G1 line written as "G<0|1>[ X<x>][ Y<y>][ F<feed>][ S<s>][ ; <comment>]";
   * a null word is left out, and so is the S word when `s` is below zero. */
  move(
    isRapid: boolean,
    x: NumberWord | null,
    y: NumberWord | null,
    feed: NumberWord | null,
    s: number,
    comment: string | null,
  ): void {
    const n = this.lineCount++;
    this.measure.move(n, isRapid, feed ? feed.value : NaN, x ? x.value : NaN, y ? y.value : NaN);
    const sBytes = s < 0 ? null : this.sDigits(s);
    if (this.used + 256 > this.bytes.length)
      this.reserve(
        16 + (x?.text.length ?? 0) + (y?.text.length ?? 0) + (feed?.text.length ?? 0) + (sBytes?.length ?? 0),
      );
    const b = this.bytes;
    let u = this.used;
    b[u++] = 71; // G
    b[u++] = isRapid ? 48 : 49;
    if (x) u = putWord(b, u, 88, x.text); // X
    if (y) u = putWord(b, u, 89, y.text); // Y
    if (feed) u = putWord(b, u, 70, feed.text); // F
    if (sBytes) {
      b[u++] = 32;
      b[u++] = 83;
      for (let i = 0; i < sBytes.length; i++) b[u++] = sBytes[i]!;
    }
    b[u++] = 10;
    this.used = u;
    if (n < this.keep) this.show(isRapid, x, y, feed, s, comment);
  }

  /** G1 lines with one word each, on X (`alongX`) or Y: "G1 X<table word ends[k]> S<s[k]>" for k
   * from `from` to `to` (no S word when `s` is null). */
  feedsAlong(
    alongX: boolean,
    table: WordTable,
    ends: Int32Array,
    s: Int32Array | null,
    from: number,
    to: number,
  ): void {
    if (to <= from) return;
    const n = this.lineCount;
    this.lineCount += to - from;
    this.measure.feedsAlong(n, alongX, table.values, ends, from, to);
    this.reserve((to - from) * 64);
    const b = this.bytes;
    const { bytes, starts } = table;
    let u = this.used;
    const axis = alongX ? 88 : 89;
    for (let k = from; k < to; k++) {
      b[u++] = 71; // G
      b[u++] = 49;
      b[u++] = 32;
      b[u++] = axis;
      const e = ends[k]!;
      for (let i = starts[e]!, end = starts[e + 1]!; i < end; i++) b[u++] = bytes[i]!;
      if (s) {
        b[u++] = 32;
        b[u++] = 83;
        const digits = this.sDigits(s[k]!);
        for (let i = 0; i < digits.length; i++) b[u++] = digits[i]!;
      }
      b[u++] = 10;
    }
    this.used = u;
    for (let k = from; k < to && n + k - from < this.keep; k++) {
      const w = table.words[ends[k]!]!;
      this.show(false, alongX ? w : null, alongX ? null : w, null, s ? s[k]! : -1, null);
    }
  }

  private show(
    isRapid: boolean,
    x: NumberWord | null,
    y: NumberWord | null,
    feed: NumberWord | null,
    s: number,
    comment: string | null,
  ) {
    let text = isRapid ? "G0" : "G1";
    if (x) text += ` X${x.text}`;
    if (y) text += ` Y${y.text}`;
    if (feed) text += ` F${feed.text}`;
    if (s >= 0) text += ` S${s}`;
    if (comment !== null) text += ` ; ${comment}`;
    this.shown.push(text);
  }

  /** The digits of an S word. */
  private sDigits(s: number): Uint8Array {
    const small = Number.isInteger(s) && s >= 0 && s < sWordDigits.length;
    const kept = small ? sWordDigits[s] : null;
    if (kept) return kept;
    const digits = encoder.encode(String(s));
    if (small) sWordDigits[s] = digits;
    return digits;
  }

  /** Room for about this many more bytes, so a large program is not copied as it grows. */
  expect(bytes: number): void {
    if (bytes > 0) this.reserve(bytes);
  }

  beginSection(): void {
    this.sectionFrom = this.lineCount;
    this.measure.beginSection();
  }

  endSection(): SectionLines {
    return { ...this.measure.endSection(), lines: this.lineCount - this.sectionFrom };
  }

  /** Every line as sent, a line feed between lines (none after the last). */
  sendBytes(): Uint8Array<ArrayBuffer> {
    return this.bytes.subarray(0, Math.max(0, this.used - 1));
  }

  private put(text: string) {
    this.reserve(text.length * 3 + 1);
    const b = this.bytes;
    let u = this.used;
    for (let i = 0; i < text.length; i++) {
      const c = text.charCodeAt(i);
      if (c < 128) b[u++] = c;
      else {
        u += encoder.encodeInto(text.slice(i), b.subarray(u)).written;
        break;
      }
    }
    b[u++] = 10;
    this.used = u;
  }

  /** Room for `extra` more bytes; coordinates and S words are at most 26 and 22 bytes long. */
  private reserve(extra: number) {
    if (this.used + extra <= this.bytes.length) return;
    const grown = new Uint8Array(Math.max(this.bytes.length * 2, this.used + extra));
    grown.set(this.bytes.subarray(0, this.used));
    this.bytes = grown;
  }
}

/** The lines a program's send bytes hold. */
export const sentLines = (bytes: Uint8Array): string[] => new TextDecoder().decode(bytes).split("\n");
