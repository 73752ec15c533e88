// A PNG written in horizontal strips: each strip's rows are filtered and deflated on their own (on
// a worker each), and the strips' streams are joined in order into one zlib stream of one picture.
// A strip's stream ends on a byte boundary and, but for the last, is not final, so the streams
// simply follow one another; the zlib trailer's Adler-32 is combined from the strips' own.

/** Rows [y0, y1) of the picture. */
export type StripRows = { y0: number; y1: number };

/** `height` rows split into at most `count` strips of nearly equal height, top to bottom. */
export function splitRows(height: number, count: number): StripRows[] {
  const n = Math.max(1, Math.min(count, height));
  const out: StripRows[] = [];
  for (let i = 0; i < n; i++)
    out.push({ y0: Math.floor((i * height) / n), y1: Math.floor(((i + 1) * height) / n) });
  return out;
}

export type PixelBox = { x: number; y: number; w: number; h: number };

/**
 * `height` rows split into at most `count` strips whose costs are as even as can be: a strip costs
 * `rowCost` a row plus the cost of each box that crosses it (a box on many strips is drawn on each).
 * Seams fall on multiples of `step` rows but the last.
 */
export function balancedRows(
  boxes: readonly { box: PixelBox | null; cost: number }[],
  height: number,
  count: number,
  rowCost: number,
  step = 8,
): StripRows[] {
  const live = boxes.filter((b): b is { box: PixelBox; cost: number } => b.box !== null && b.box.h > 0);
  const cost = (y0: number, y1: number) => {
    let c = (y1 - y0) * rowCost;
    for (const { box, cost } of live) if (box.y < y1 && box.y + box.h > y0) c += cost;
    return c;
  };
  // The strips a greedy split makes when none may cost more than `most`; null when more than `count`.
  const split = (most: number): StripRows[] | null => {
    const out: StripRows[] = [];
    let y0 = 0;
    while (y0 < height) {
      if (out.length === count) return null;
      let y1 = Math.min(height, y0 + step);
      while (y1 < height && cost(y0, Math.min(height, y1 + step)) <= most) y1 = Math.min(height, y1 + step);
      out.push({ y0, y1 });
      y0 = y1;
    }
    return out;
  };
  const even = splitRows(height, count);
  let high = Math.max(...even.map((s) => cost(s.y0, s.y1)));
  let best = split(high) ?? even;
  let low = 0;
  for (let i = 0; i < 16 && high - low > 1e-3 * high; i++) {
    const mid = (low + high) / 2;
    const strips = split(mid);
    if (strips) {
      best = strips;
      high = mid;
    } else low = mid;
  }
  return best;
}

/**
 * For each strip, the indices of the boxes that cross its rows, in order; a null box (nothing left
 * on the picture) crosses none. A box on a seam goes to both strips.
 */
export function boxesByStrip(boxes: readonly (PixelBox | null)[], strips: readonly StripRows[]): number[][] {
  return strips.map((s) =>
    boxes.flatMap((b, i) => (b !== null && b.w > 0 && b.h > 0 && b.y < s.y1 && b.y + b.h > s.y0 ? [i] : [])),
  );
}

const adlerBase = 65521;

/** The Adler-32 of `data`, continuing from `adler` (1 for a fresh sum). */
export function adler32(data: Uint8Array, adler = 1): number {
  let a = adler & 0xffff;
  let b = adler >>> 16;
  let i = 0;
  while (i < data.length) {
    // 5552 bytes is the most that can be summed before the 32-bit sums must be reduced.
    const end = Math.min(data.length, i + 5552);
    for (; i < end; i++) {
      a += data[i]!;
      b += a;
    }
    a %= adlerBase;
    b %= adlerBase;
  }
  return ((b << 16) | a) >>> 0;
}

/** The Adler-32 of two runs of bytes one after the other, from each run's own and the second's length. */
export function adler32Combine(first: number, second: number, secondLength: number): number {
  const rem = secondLength % adlerBase;
  let a = first & 0xffff;
  let b = (rem * a) % adlerBase;
  a += (second & 0xffff) + adlerBase - 1;
  b += (first >>> 16) + (second >>> 16) + adlerBase - rem;
  if (a >= adlerBase) a -= adlerBase;
  if (a >= adlerBase) a -= adlerBase;
  if (b >= 2 * adlerBase) b -= 2 * adlerBase;
  if (b >= adlerBase) b -= adlerBase;
  return ((b << 16) | a) >>> 0;
}

const crcTable = (() => {
  const t = new Int32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c;
  }
  return t;
})();

/** The CRC-32 of `data`, continuing from `crc` (0 for a fresh one). */
export function crc32(data: Uint8Array, crc = 0): number {
  let c = ~crc;
  for (let i = 0; i < data.length; i++) c = crcTable[(c ^ data[i]!) & 0xff]! ^ (c >>> 8);
  return ~c >>> 0;
}

/** PNG row filters, by their type byte. */
export const rowFilter = { none: 0, sub: 1, up: 2 } as const;

/** One strip's part of the picture's zlib stream, as an IDAT chunk's data. */
export type EncodedStrip = {
  /** Raw deflate ending on a byte boundary, final only for the picture's last strip; the first strip's starts with the zlib header. */
  deflated: Uint8Array;
  /** The CRC-32 of the chunk's type and `deflated`. */
  crc: number;
  /** The Adler-32 of the strip's filtered bytes, and their count. */
  adler: number;
  length: number;
};

// The fixed Huffman codes of deflate, bit-reversed to be written least significant bit first.
const reversed = (code: number, bits: number) => {
  let r = 0;
  for (let i = 0; i < bits; i++) r |= ((code >> i) & 1) << (bits - 1 - i);
  return r;
};
const literalCode = new Int32Array(256);
const literalBits = new Uint8Array(256);
for (let v = 0; v < 256; v++) {
  literalCode[v] = v < 144 ? reversed(0x30 + v, 8) : reversed(0x190 + v - 144, 9);
  literalBits[v] = v < 144 ? 8 : 9;
}
// A repeat of the previous pixel's four bytes, 1 to 64 times: the length code of 4 to 256 bytes and
// its extra bits, then distance code 3 (four back).
const repeatCode = new Int32Array(65);
const repeatBits = new Uint8Array(65);
{
  const base = [
    3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195,
    227, 258,
  ];
  const extra = [0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0];
  for (let n = 1; n <= 64; n++) {
    const len = 4 * n;
    let i = base.length - 1;
    while (base[i]! > len) i--;
    const symbol = 257 + i;
    const [code, bits] = symbol < 280 ? [symbol - 256, 7] : [0xc0 + symbol - 280, 8];
    const lengthBits = bits + extra[i]!;
    repeatCode[n] = reversed(code, bits) | ((len - base[i]!) << bits) | (reversed(3, 5) << lengthBits);
    repeatBits[n] = lengthBits + 5;
  }
}

/**
 * Filters a strip's RGBA rows and deflates them in one pass, summing their Adler-32 on the way. The
 * picture is flat colour, smooth photos and transparency, mostly, whose filtered pixels repeat the
 * one before them for long stretches: the stream is one block of deflate's fixed codes holding
 * literals and repeats of the previous pixel (four bytes back), compared a pixel at a time. Each row
 * takes Up but the first, which takes Sub: the row above it is another strip's.
 */
export function encodeStrip(
  rgba: Uint8Array | Uint8ClampedArray,
  width: number,
  rows: number,
  place: { first: boolean; last: boolean },
): EncodedStrip {
  const stride = width * 4;
  const words = new Uint32Array(rgba.buffer, rgba.byteOffset, width * rows);
  // A literal takes at most 9 bits, a repeat of 64 pixels 18: a row never writes more than 1.2 bytes a byte.
  const rowRoom = Math.ceil(((stride + 1) * 9) / 8) + 16;
  let out = new Uint8Array(Math.max(rowRoom + 64, (rows * (stride + 1)) >> 3));
  let at = 0;
  let acc = 0;
  let nbits = 0;
  // The Adler-32's sums, reduced at the end of each row.
  let a = 1;
  let b = 0;

  const put = (code: number, bits: number) => {
    acc |= code << nbits;
    nbits += bits;
    while (nbits >= 8) {
      out[at++] = acc & 255;
      acc >>>= 8;
      nbits -= 8;
    }
  };

  /** `n` repeats of the pixel before, whose bytes sum to `sum` and weigh `weight` (4, 3, 2, 1 times each). */
  const repeat = (n: number, sum: number, weight: number) => {
    // Each repeat k (from 0) adds four times a before it, a + k × sum, and the weight to b.
    b += 4 * n * a + 2 * sum * n * (n - 1) + n * weight;
    a += n * sum;
    for (; n > 64; n -= 64) put(repeatCode[64]!, repeatBits[64]!);
    put(repeatCode[n]!, repeatBits[n]!);
  };

  if (place.first) {
    out[at++] = 0x78;
    out[at++] = 0x01;
  }
  // Block header: final or not, fixed codes.
  put((place.last ? 1 : 0) | 2, 3);
  for (let y = 0; y < rows; y++) {
    if (at + rowRoom > out.length) {
      const grown = new Uint8Array(Math.max(out.length * 2, at + rowRoom));
      grown.set(out.subarray(0, at));
      out = grown;
    }
    const type = y === 0 ? rowFilter.sub : rowFilter.up;
    put(literalCode[type]!, literalBits[type]!);
    a += type;
    b += a;
    const row = y * width;
    // The filtered pixel before, as a word of four byte differences, and its bytes' sum and weight.
    let havePrev = false;
    let prev = 0;
    let sum = 0;
    let weight = 0;
    let repeats = 0;
    for (let x = 0; x < width; x++) {
      const i = row + x;
      const cur = words[i]!;
      const ref = y > 0 ? words[i - width]! : x > 0 ? words[i - 1]! : 0;
      // Four byte-wise differences at once, no borrow crossing from one byte to the next.
      const f = ((cur | 0x80808080) - (ref & 0x7f7f7f7f)) ^ ((cur ^ ~ref) & 0x80808080);
      if (havePrev && f === prev) {
        repeats++;
        continue;
      }
      if (repeats > 0) {
        repeat(repeats, sum, weight);
        repeats = 0;
      }
      const p = i * 4;
      const r = y > 0 ? p - stride : p - 4;
      const hasRef = y > 0 || x > 0;
      const v0 = (rgba[p]! - (hasRef ? rgba[r]! : 0)) & 255;
      const v1 = (rgba[p + 1]! - (hasRef ? rgba[r + 1]! : 0)) & 255;
      const v2 = (rgba[p + 2]! - (hasRef ? rgba[r + 2]! : 0)) & 255;
      const v3 = (rgba[p + 3]! - (hasRef ? rgba[r + 3]! : 0)) & 255;
      put(literalCode[v0]!, literalBits[v0]!);
      put(literalCode[v1]!, literalBits[v1]!);
      put(literalCode[v2]!, literalBits[v2]!);
      put(literalCode[v3]!, literalBits[v3]!);
      sum = v0 + v1 + v2 + v3;
      weight = 4 * v0 + 3 * v1 + 2 * v2 + v3;
      b += 4 * a + weight;
      a += sum;
      havePrev = true;
      prev = f;
    }
    if (repeats > 0) repeat(repeats, sum, weight);
    a %= adlerBase;
    b %= adlerBase;
  }
  if (at + 16 > out.length) {
    const grown = new Uint8Array(at + 16);
    grown.set(out.subarray(0, at));
    out = grown;
  }
  // End of block.
  put(0, 7);
  // Not final: an empty stored block, not final, ends the stream on a byte boundary.
  if (!place.last) put(0, 3);
  if (nbits > 0) put(0, 8 - nbits);
  if (!place.last) {
    out.set([0, 0, 0xff, 0xff], at);
    at += 4;
  }
  const deflated = out.slice(0, at);
  return {
    deflated,
    crc: crc32(deflated, crc32(idat)),
    adler: ((b << 16) | a) >>> 0,
    length: rows * (stride + 1),
  };
}

const idat = Uint8Array.from("IDAT", (c) => c.charCodeAt(0));

const signature = [137, 80, 78, 71, 13, 10, 26, 10];
const ascii = (s: string) => Uint8Array.from(s, (c) => c.charCodeAt(0));

/** The bytes of the PNG of these strips. */
export function pngSize(strips: readonly EncodedStrip[]): number {
  // Signature, IHDR, an IDAT per strip, an IDAT of the Adler-32, IEND.
  return 8 + 25 + strips.reduce((n, s) => n + 12 + s.deflated.length, 0) + 16 + 12;
}

/**
 * The PNG of 8-bit RGBA, no interlace, its strips given top to bottom, each strip's stream an IDAT
 * chunk of its own (checked where it was encoded) and the zlib trailer one more. The caller checks
 * `pngSize` against its limit first.
 */
export function joinPng(width: number, height: number, strips: readonly EncodedStrip[]): Uint8Array {
  const out = new Uint8Array(pngSize(strips));
  const view = new DataView(out.buffer);
  let at = 0;
  out.set(signature, at);
  at += 8;
  const chunk = (type: string, data: Uint8Array, crc?: number) => {
    view.setUint32(at, data.length);
    out.set(ascii(type), at + 4);
    out.set(data, at + 8);
    view.setUint32(at + 8 + data.length, crc ?? crc32(out.subarray(at + 4, at + 8 + data.length)));
    at += 12 + data.length;
  };
  const header = new Uint8Array(13);
  new DataView(header.buffer).setUint32(0, width);
  new DataView(header.buffer).setUint32(4, height);
  // Bit depth 8, colour type 6 (RGBA), deflate, adaptive filtering, no interlace.
  header.set([8, 6, 0, 0, 0], 8);
  chunk("IHDR", header);
  let adler = 1;
  for (const [i, s] of strips.entries()) {
    chunk("IDAT", s.deflated, s.crc);
    adler = i === 0 ? s.adler : adler32Combine(adler, s.adler, s.length);
  }
  const trailer = new Uint8Array(4);
  new DataView(trailer.buffer).setUint32(0, adler);
  chunk("IDAT", trailer);
  chunk("IEND", new Uint8Array(0));
  return out;
}
