import { inflateSync } from "node:zlib";
import { describe, expect, it } from "vitest";
import {
  adler32,
  adler32Combine,
  boxesByStrip,
  crc32,
  encodeStrip,
  joinPng,
  rowFilter,
  splitRows,
} from "./pngStrips";

/**
 * A picture of the runs a flatten makes and of none: across, a third of noise, a third of one
 * colour a shade darker on each row, a third transparent; a band of rows repeats the row above.
 */
function picture(width: number, height: number): Uint8Array {
  const rgba = new Uint8Array(width * height * 4);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      const pixel =
        y % 7 >= 4 && y > 0
          ? [...rgba.subarray(i - width * 4, i - width * 4 + 4)]
          : x < width / 3
            ? [0, 1, 2, 3].map((k) => ((i + k) * 2654435761) >>> 24)
            : x < (2 * width) / 3
              ? [30 + y, 60, 90, 255]
              : [0, 0, 0, 0];
      rgba.set(pixel, i);
    }
  return rgba;
}

type Chunk = { type: string; data: Buffer; crc: number };
function chunksOf(png: Uint8Array): Chunk[] {
  const b = Buffer.from(png);
  expect([...b.subarray(0, 8)]).toEqual([137, 80, 78, 71, 13, 10, 26, 10]);
  const out: Chunk[] = [];
  for (let at = 8; at < b.length;) {
    const length = b.readUInt32BE(at);
    out.push({
      type: b.toString("latin1", at + 4, at + 8),
      data: b.subarray(at + 8, at + 8 + length),
      crc: b.readUInt32BE(at + 8 + length),
    });
    expect(crc32(b.subarray(at + 4, at + 8 + length))).toBe(b.readUInt32BE(at + 8 + length));
    at += 12 + length;
  }
  return out;
}

/** The picture a PNG of 8-bit RGBA decodes to: Node's inflate (which checks the Adler-32), then the filters undone. */
function decode(png: Uint8Array) {
  const chunks = chunksOf(png);
  const ihdr = chunks[0]!;
  expect(ihdr.type).toBe("IHDR");
  const width = ihdr.data.readUInt32BE(0);
  const height = ihdr.data.readUInt32BE(4);
  expect([...ihdr.data.subarray(8)]).toEqual([8, 6, 0, 0, 0]);
  expect(chunks.at(-1)!.type).toBe("IEND");
  const raw = inflateSync(Buffer.concat(chunks.filter((c) => c.type === "IDAT").map((c) => c.data)));
  const stride = width * 4;
  expect(raw.length).toBe(height * (stride + 1));
  const out = new Uint8Array(height * stride);
  const filters: number[] = [];
  for (let y = 0; y < height; y++) {
    const f = raw[y * (stride + 1)]!;
    filters.push(f);
    for (let x = 0; x < stride; x++) {
      const v = raw[y * (stride + 1) + 1 + x]!;
      const left = x >= 4 ? out[y * stride + x - 4]! : 0;
      const up = y > 0 ? out[(y - 1) * stride + x]! : 0;
      if (f === rowFilter.none) out[y * stride + x] = v;
      else if (f === rowFilter.sub) out[y * stride + x] = (v + left) & 255;
      else if (f === rowFilter.up) out[y * stride + x] = (v + up) & 255;
      else throw new Error(`filter ${f}`);
    }
  }
  return { width, height, rgba: out, filters };
}

function inStrips(rgba: Uint8Array, width: number, height: number, count: number) {
  const strips = splitRows(height, count);
  const encoded = strips.map((s, i) =>
    encodeStrip(rgba.subarray(s.y0 * width * 4, s.y1 * width * 4), width, s.y1 - s.y0, {
      first: i === 0,
      last: i === strips.length - 1,
    }),
  );
  return { strips, png: joinPng(width, height, encoded) };
}

describe("a PNG written in strips", () => {
  it.each([1, 2, 3])("decodes to the exact pixels from %i strip(s)", (count) => {
    const [w, h] = [7, 11];
    const rgba = picture(w, h);
    const { strips, png } = inStrips(rgba, w, h, count);
    const d = decode(png);
    expect([d.width, d.height]).toEqual([w, h]);
    expect(d.rgba).toEqual(rgba);
    // Each strip's first row refers to nothing above it; the rest of the strip may.
    for (const s of strips) expect(d.filters[s.y0]).toBe(rowFilter.sub);
    expect(d.filters.filter((f) => f === rowFilter.up)).toHaveLength(h - strips.length);
  });

  // Sizes whose streams end at every bit of their last byte, across one and several deflate blocks.
  it.each([
    [40, 30],
    [41, 31],
    [57, 45],
    [123, 7],
    [700, 20],
    [301, 19],
  ])("decodes from strips of a %i × %i picture", (w, h) => {
    const rgba = picture(w, h);
    for (const count of [2, 3, 5])
      expect(Buffer.compare(decode(inStrips(rgba, w, h, count).png).rgba, rgba)).toBe(0);
  });
});

describe("repeats of the pixel before", () => {
  // Rows 1 and 2 differ from the row above by 2 and then by -2 in every byte: the same bits flipped,
  // not the same difference; row 3 repeats one difference; the last repeats one pixel 130 times.
  const rgba = Uint8Array.from([
    ...[1, 3, 5, 7].flatMap((v) => [v, v, v, v]),
    ...[3, 1, 7, 5].flatMap((v) => [v, v, v, v]),
    ...[5, 3, 9, 7].flatMap((v) => [v, v, v, v]),
    ...[6, 4, 10, 8].flatMap((v) => [v, v, v, v]),
  ]);
  it.each([1, 2, 4])("decodes to the exact pixels from %i strip(s)", (count) => {
    expect(decode(inStrips(rgba, 4, 4, count).png).rgba).toEqual(rgba);
  });
  it("decodes a repeat longer than one code holds", () => {
    const long = new Uint8Array(130 * 4 * 2).map((_, i) => (i < 520 ? 9 : 200 + (i % 4)));
    expect(decode(inStrips(long, 130, 2, 1).png).rgba).toEqual(long);
  });
});

describe("the Adler-32 of strips combined", () => {
  it.each([
    ["empty second run", 100, 0],
    ["short runs", 3, 5],
    ["runs past one reduction", 6000, 70000],
    ["a second run a multiple of the modulus", 10, 65521 * 2],
  ])("equals the whole stream's: %s", (_, n1, n2) => {
    const data = picture(Math.ceil((n1 + n2) / 4) + 1, 1)
      .map((v, i) => v ^ i)
      .subarray(0, n1 + n2);
    const whole = adler32(data);
    expect(adler32Combine(adler32(data.subarray(0, n1)), adler32(data.subarray(n1)), n2)).toBe(whole);
    expect(whole).toBe(adler32(data.subarray(n1), adler32(data.subarray(0, n1))));
  });

  it("is zlib's own for the whole picture", () => {
    // Node's inflate checks the trailer; a wrong combine fails it.
    const rgba = picture(50, 40);
    expect(() => decode(inStrips(rgba, 50, 40, 3).png)).not.toThrow();
  });
});

describe("rows split into strips, and the boxes that cross them", () => {
  it("splits rows into near-equal strips covering each row once", () => {
    expect(splitRows(10, 3)).toEqual([
      { y0: 0, y1: 3 },
      { y0: 3, y1: 6 },
      { y0: 6, y1: 10 },
    ]);
    expect(splitRows(2, 8)).toEqual([
      { y0: 0, y1: 1 },
      { y0: 1, y1: 2 },
    ]);
  });

  it.each([
    ["inside the first strip", { x: 0, y: 0, w: 5, h: 3 }, [[0], [], []]],
    ["on the seam of the first two", { x: 0, y: 2, w: 5, h: 2 }, [[0], [0], []]],
    ["ending right at a seam", { x: 0, y: 0, w: 5, h: 3 }, [[0], [], []]],
    ["across all three", { x: 4, y: 1, w: 1, h: 8 }, [[0], [0], [0]]],
    ["nothing left on the picture", null, [[], [], []]],
    ["no height", { x: 0, y: 4, w: 5, h: 0 }, [[], [], []]],
  ] as const)("a box %s", (_, box, want) => {
    expect(boxesByStrip([box], splitRows(10, 3))).toEqual(want);
  });
});
