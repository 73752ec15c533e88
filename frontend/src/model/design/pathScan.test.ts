import { describe, expect, it } from "vitest";
import {
  numberEnd,
  pathBounds,
  readNumberAt,
  readPathData,
  readPathDataBounds,
  scanned,
  skipSeparators,
} from "./paths";
import type { Path, PathBounds, Point } from "./paths";
import { brushOutline } from "../../../bench/designFixtures";

// The reader's hand-written scanner and the allocation-free bounds must answer exactly what the
// plain forms answer: the regular expressions of the path grammar, and the bounds taken root list
// by root list. Both are compared here on many generated inputs, hostile ones included.
const numberPattern = /[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?/y;
const separators = /[\s,]*/y;

/** A small deterministic generator, so that a failure names its input. */
function generator(seed: number) {
  let x = seed >>> 0 || 1;
  return () => {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    return (x >>> 0) / 4294967296;
  };
}

const alphabet = [
  ..."0123456789",
  ..."0123456789",
  ".",
  ".",
  "+",
  "-",
  "e",
  "E",
  ",",
  " ",
  "\t",
  "\n",
  "\r",
  "\v",
  "\f",
  "\u00a0",
  "\u2007",
  "\u202f",
  "\u3000",
  "\ufeff",
  "\u2028",
  "\u200b", // not white space
  "\u0085", // not white space either
  "M",
  "l",
  "Z",
  "x",
  "é",
  "\ud83d", // half of a surrogate pair
];

const randomText = (next: () => number, length: number) =>
  Array.from({ length }, () => alphabet[Math.floor(next() * alphabet.length)]!).join("");

describe("the path reader's scanner", () => {
  it("ends numbers and separators where the grammar's expressions end them", () => {
    const next = generator(7);
    for (let n = 0; n < 3000; n++) {
      const text = randomText(next, 1 + Math.floor(next() * 14));
      for (let pos = 0; pos <= text.length; pos++) {
        numberPattern.lastIndex = pos;
        const m = numberPattern.exec(text);
        expect([text, pos, numberEnd(text, pos)]).toEqual([text, pos, m ? numberPattern.lastIndex : -1]);
        separators.lastIndex = pos;
        separators.exec(text);
        expect([text, pos, skipSeparators(text, pos)]).toEqual([text, pos, separators.lastIndex]);
      }
    }
  });

  it("reads every number to the value Number gives its text, to the last bit", () => {
    const next = generator(13);
    const digits = (n: number) => Array.from({ length: n }, () => Math.floor(next() * 10)).join("");
    const texts = ["-0", "-0.000", "+.5", "0.1", "9007199254740993", "123456789012345", "1234567890.12345"];
    for (let n = 0; n < 20000; n++) {
      const sign = ["", "-", "+"][Math.floor(next() * 3)]!;
      const whole = digits(Math.floor(next() * 12));
      const fraction = next() < 0.7 ? `.${digits(Math.floor(next() * 12))}` : "";
      const exponent = next() < 0.1 ? `e${next() < 0.5 ? "-" : ""}${digits(1 + Math.floor(next() * 3))}` : "";
      texts.push(`${sign}${whole}${fraction}${exponent}`);
    }
    for (const text of texts) {
      const end = numberEnd(text, 0);
      readNumberAt(`L${text} `, 1);
      expect([text, scanned.end - 1]).toEqual([text, end < 0 ? -2 : end]);
      if (end >= 0)
        expect([text, Object.is(scanned.value, Number(text.slice(0, end)))]).toEqual([text, true]);
    }
  });

  it.each([
    ["1e", 1],
    ["1e+", 1],
    ["1e+5", 4],
    ["-.5e-3x", 6],
    ["5.", 2],
    [".", -1],
    ["+", -1],
    ["-.e1", -1],
    ["", -1],
  ])("reads %j to %i", (text, end) => expect(numberEnd(text, 0)).toBe(end));

  it("reads the benches' brush outlines and odd spacing as before", () => {
    const r = readPathData(brushOutline(3, 500));
    expect([r.pieces, r.stoppedAt, r.overBudget]).toEqual([499, null, false]);
    const odd = readPathData("M\u00a01e1,\u30002E1\ufeffl-5.5.5\u2028z");
    expect(odd.path.subpaths[0]!.start).toEqual({ x: 10, y: 20 });
    expect(odd.path.subpaths[0]!.segments[0]!.to).toEqual({ x: 4.5, y: 20.5 });
    expect(odd.stoppedAt).toBeNull();
    // A zero-width space is no separator: the reading stops there.
    expect(readPathData("M1 1\u200bL2 2").stoppedAt).toBe(4);
  });
});

/** The bounds as first written: each coordinate's roots listed, filtered, then added. */
function referenceBounds(path: Path): PathBounds | null {
  const roots = (p0: number, p1: number, p2: number, p3: number) => {
    const a = -p0 + 3 * p1 - 3 * p2 + p3;
    const b = 2 * (p0 - 2 * p1 + p2);
    const c = p1 - p0;
    const out: number[] = [];
    if (Math.abs(a) < 1e-12) {
      if (b !== 0) out.push(-c / b);
    } else {
      const disc = b * b - 4 * a * c;
      if (disc >= 0) out.push((-b + Math.sqrt(disc)) / (2 * a), (-b - Math.sqrt(disc)) / (2 * a));
    }
    return out.filter((t) => t > 0 && t < 1);
  };
  const at = (p0: number, p1: number, p2: number, p3: number, t: number) => {
    const u = 1 - t;
    return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
  };
  if (path.subpaths.length === 0) return null;
  const xs: number[] = [];
  const ys: number[] = [];
  for (const s of path.subpaths) {
    xs.push(s.start.x);
    ys.push(s.start.y);
    let from = s.start;
    for (const g of s.segments) {
      xs.push(g.to.x);
      ys.push(g.to.y);
      for (const axis of ["x", "y"] as const)
        for (const t of roots(from[axis], g.c1[axis], g.c2[axis], g.to[axis])) {
          xs.push(at(from.x, g.c1.x, g.c2.x, g.to.x, t));
          ys.push(at(from.y, g.c1.y, g.c2.y, g.to.y, t));
        }
      from = g.to;
    }
  }
  return { minX: Math.min(...xs), minY: Math.min(...ys), maxX: Math.max(...xs), maxY: Math.max(...ys) };
}

describe("path bounds", () => {
  it("are those of every root taken one by one, to the last bit", () => {
    const next = generator(11);
    const coordinate = () => {
      const scale = [1, 1e-6, 1e4, 1e9][Math.floor(next() * 4)]!;
      return (next() - 0.5) * scale;
    };
    const point = (): Point => ({ x: coordinate(), y: coordinate() });
    for (let n = 0; n < 2000; n++) {
      const subpaths = Array.from({ length: 1 + Math.floor(next() * 3) }, () => {
        const start = point();
        let from = start;
        const segments = Array.from({ length: Math.floor(next() * 5) }, () => {
          const to = point();
          // Straight lines, as the reader makes them, and curves.
          const g =
            next() < 0.5
              ? {
                  c1: { x: from.x + (to.x - from.x) / 3, y: from.y + (to.y - from.y) / 3 },
                  c2: { x: from.x + ((to.x - from.x) * 2) / 3, y: from.y + ((to.y - from.y) * 2) / 3 },
                  to,
                }
              : { c1: point(), c2: point(), to };
          from = to;
          return g;
        });
        return { start, segments, closed: next() < 0.5 };
      });
      const path = { subpaths };
      expect(pathBounds(path)).toEqual(referenceBounds(path));
    }
    expect(pathBounds({ subpaths: [] })).toBeNull();
  });
});

describe("the bounds read without building the path", () => {
  /** Path data of random commands, numbers and separators, now and then broken. */
  function randomPathData(next: () => number): string {
    const letters = "MmLlHhVvCcSsQqTtZzMLCZ";
    const number = () => {
      const v = (next() - 0.5) * [1, 100, 1e-3, 1e6][Math.floor(next() * 4)]!;
      const forms = [v.toFixed(Math.floor(next() * 6)), String(v), v.toExponential(3), `${Math.round(v)}.`];
      return forms[Math.floor(next() * forms.length)]!;
    };
    const parts: string[] = [];
    const n = Math.floor(next() * 24);
    for (let i = 0; i < n; i++) {
      const r = next();
      if (r < 0.35) parts.push(letters[Math.floor(next() * letters.length)]!);
      else if (r < 0.97) parts.push(number());
      else parts.push(["x", "A1 1 0 0 1 5 5", ".", "1e999", "-"][Math.floor(next() * 5)]!);
      parts.push([" ", ",", "", " , ", "\n"][Math.floor(next() * 5)]!);
    }
    return parts.join("");
  }

  const plain = (text: string) => {
    const r = readPathData(text);
    return { bounds: pathBounds(r.path), stoppedAt: r.stoppedAt, pieces: r.pieces };
  };

  it("are the path's bounds, stop and segment count, to the last bit", () => {
    const next = generator(17);
    const texts = [
      "",
      "M1 2",
      "L3 4",
      "M1 1 2 2 3 3Z 4 4",
      "M1 1Zl2 2",
      "m1 1 2 2zm3 3",
      "M0 0Q5 5 10 0T20 0t5 5",
      "M0 0C1 2 3 4 5 6S7 8 9 10s1 1 2 2",
      "M0 0s1 1 2 2",
      "M0 0H5V5h-2v-2Z",
      "M0 0A5 5 0 0 1 10 0",
      brushOutline(4, 500),
    ];
    for (let n = 0; n < 5000; n++) texts.push(randomPathData(next));
    for (const text of texts) expect([text, readPathDataBounds(text)]).toEqual([text, plain(text)]);
  });
});
