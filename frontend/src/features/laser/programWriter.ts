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
/** The digits of the S words below 65536 in use, by value: up to five bytes at 5 × value, their
 * count (0 until the value first appears) at the value. Tables made once, filled as values appear. */
const sDigitBytes = new Uint8Array(5 * 0x10000);
const sDigitCount = new Uint8Array(0x10000);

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

  private readonly lineStarts: (LineStarts | null | undefined)[] = [];

  /** The start of a feed line along `axis` for every word, "G1 <axis><text>" and " S" after it
   * when `withS`, or null when one is longer than a line start holds. Made on first use. */
  lineStartsOf(axis: number, withS: boolean): LineStarts | null {
    const k = (axis === 88 ? 0 : 2) + (withS ? 1 : 0);
    let kept = this.lineStarts[k];
    if (kept === undefined) {
      kept = makeLineStarts(this.words, `G1 ${String.fromCharCode(axis)}`, withS ? " S" : "");
      this.lineStarts[k] = kept;
    }
    return kept;
  }
}

/** Up to 16 bytes per word as four little-endian 32-bit words (word k's at 4k), with their
 * lengths: written four bytes at a time, each start overwriting what the one before wrote past
 * its end. */
type LineStarts = { quads: Uint32Array; lengths: Uint8Array };
const lineStartBytes = 16;

/** Bytes as little-endian 32-bit words at `at` (missing bytes are zero). */
function putQuads(quads: Uint32Array, at: number, text: string): void {
  for (let i = 0; i < text.length; i++) quads[at + (i >> 2)]! |= text.charCodeAt(i) << ((i & 3) * 8);
}

function makeLineStarts(words: readonly NumberWord[], head: string, tail: string): LineStarts | null {
  const quads = new Uint32Array(words.length * (lineStartBytes / 4));
  const lengths = new Uint8Array(words.length);
  for (let k = 0; k < words.length; k++) {
    const text = head + words[k]!.text + tail;
    if (text.length > lineStartBytes) return null;
    putQuads(quads, k * (lineStartBytes / 4), text);
    lengths[k] = text.length;
  }
  return { quads, lengths };
}

/** "<digits>\n" of each S word below 65536 in use, by value, as two little-endian 32-bit words at
 * 2 × value, and its length at value (0 until the value first appears). */
const sLineEnds = new Uint32Array(2 * 0x10000);
const sLineEndLengths = new Uint8Array(0x10000);

/** The length of the line end of S word `s`, made now if need be; 0 when it has no place in the
 * table. */
function sLineEndLength(s: number): number {
  if (!(Number.isInteger(s) && s >= 0 && s < 0x10000)) return 0;
  const kept = sLineEndLengths[s]!;
  if (kept > 0) return kept;
  const text = `${s}\n`;
  putQuads(sLineEnds, 2 * s, text);
  sLineEndLengths[s] = text.length;
  return text.length;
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
  private view = new DataView(this.bytes.buffer);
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
    const axis = alongX ? 88 : 89;
    const lineStarts = table.lineStartsOf(axis, s !== null);
    if (lineStarts) this.feedLines(lineStarts, ends, s, from, to);
    else this.feedBytes(axis, table, ends, s, from, to);
    for (let k = from; k < to && n + k - from < this.keep; k++) {
      const w = table.words[ends[k]!]!;
      this.show(false, alongX ? w : null, alongX ? null : w, null, s ? s[k]! : -1, null);
    }
  }

  /** The feed lines written four bytes at a time: each line's start from the table, then its S
   * word's digits and line feed (or the line feed alone). Room was made for them. */
  private feedLines(starts: LineStarts, ends: Int32Array, s: Int32Array | null, from: number, to: number) {
    const view = this.view;
    const { quads, lengths } = starts;
    let u = this.used;
    for (let k = from; k < to; k++) {
      const e = ends[k]!;
      const q = e * 4;
      view.setUint32(u, quads[q]!, true);
      view.setUint32(u + 4, quads[q + 1]!, true);
      view.setUint32(u + 8, quads[q + 2]!, true);
      view.setUint32(u + 12, quads[q + 3]!, true);
      u += lengths[e]!;
      if (s) {
        const v = s[k]!;
        const length =
          v >= 0 && v < 0x10000 && sLineEndLengths[v]! > 0 ? sLineEndLengths[v]! : sLineEndLength(v);
        if (length > 0) {
          view.setUint32(u, sLineEnds[2 * v]!, true);
          view.setUint32(u + 4, sLineEnds[2 * v + 1]!, true);
          u += length;
        } else {
          u = this.putDigits(this.bytes, u, v);
          this.bytes[u++] = 10;
        }
      } else this.bytes[u++] = 10;
    }
    this.used = u;
  }

  /** The feed lines written byte by byte, for words too long for a line start. */
  private feedBytes(
    axis: number,
    table: WordTable,
    ends: Int32Array,
    s: Int32Array | null,
    from: number,
    to: number,
  ) {
    const b = this.bytes;
    const { bytes, starts } = table;
    let u = this.used;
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
        const v = s[k]!;
        const count = v >= 0 && v < 0x10000 ? sDigitCount[v]! : 0;
        if (count > 0) for (let i = 5 * v, end = i + count; i < end; i++) b[u++] = sDigitBytes[i]!;
        else u = this.putDigits(b, u, v);
      }
      b[u++] = 10;
    }
    this.used = u;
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
    const small = Number.isInteger(s) && s >= 0 && s < 0x10000;
    if (small && sDigitCount[s]! > 0) return sDigitBytes.subarray(5 * s, 5 * s + sDigitCount[s]!);
    const digits = encoder.encode(String(s));
    if (small) {
      sDigitBytes.set(digits, 5 * s);
      sDigitCount[s] = digits.length;
    }
    return digits;
  }

  /** Writes the digits of an S word at `at` (kept in the table when small); returns the index after. */
  private putDigits(b: Uint8Array, at: number, s: number): number {
    const digits = this.sDigits(s);
    for (let i = 0; i < digits.length; i++) b[at++] = digits[i]!;
    return at;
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
    this.view = new DataView(grown.buffer);
  }
}

/** The lines a program's send bytes hold. */
export const sentLines = (bytes: Uint8Array): string[] => new TextDecoder().decode(bytes).split("\n");
