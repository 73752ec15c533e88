import { describe, expect, it } from "vitest";
import { formatCoordinate, linesForSending } from "./gcodeWriter";
import { measureProgram, moveLength, wordValue } from "./programMeasure";
import { numberWord, ProgramWriter, sentLines, WordTable } from "./programWriter";
import type { NumberWord } from "./programWriter";

// A program written through the fast calls (moves and runs of burns handed over as values) must
// measure exactly as the same program read back from its text, and send the same bytes.
type Step =
  | { text: string }
  | { rapid: boolean; x?: string; y?: string; f?: string; s?: number; comment?: string }
  | { alongX: boolean; ends: string[]; s?: number[] }
  | "begin"
  | "end";

function textOf(step: Step): string[] {
  if (step === "begin" || step === "end") return [];
  if ("text" in step) return [step.text];
  if ("ends" in step)
    return step.ends.map((t, k) => `G1 ${step.alongX ? "X" : "Y"}${t}${step.s ? ` S${step.s[k]}` : ""}`);
  let line = step.rapid ? "G0" : "G1";
  if (step.x !== undefined) line += ` X${step.x}`;
  if (step.y !== undefined) line += ` Y${step.y}`;
  if (step.f !== undefined) line += ` F${step.f}`;
  if (step.s !== undefined) line += ` S${step.s}`;
  if (step.comment !== undefined) line += ` ; ${step.comment}`;
  return [line];
}

function write(steps: Step[], fast: boolean, rapidRateMmMin: number | null = null) {
  const out = new ProgramWriter({ rapidRateMmMin });
  const sections: unknown[] = [];
  const word = (t: string | undefined) => (t === undefined ? null : numberWord(t));
  for (const step of steps) {
    if (step === "begin") out.beginSection();
    else if (step === "end") sections.push(out.endSection());
    else if (!fast || "text" in step) for (const line of textOf(step)) out.line(line);
    else if ("ends" in step) {
      const words: NumberWord[] = step.ends.map(numberWord);
      const ends = Int32Array.from(words, (_, k) => k);
      out.feedsAlong(
        step.alongX,
        new WordTable(words),
        ends,
        step.s ? Int32Array.from(step.s) : null,
        0,
        ends.length,
      );
    } else out.move(step.rapid, word(step.x), word(step.y), word(step.f), step.s ?? -1, step.comment ?? null);
  }
  const m = out.measure;
  return {
    shown: out.shown,
    sent: sentLines(out.sendBytes()),
    lineCount: out.lineCount,
    figures: [m.travelMm, m.burnMm, m.moveCount, m.estimate(), m.problems],
    sections,
  };
}

const raster: Step[] = [
  { text: "G21 ; units — mm" },
  { text: "G90" },
  "begin",
  { text: "; ---- layer (a) — IMAGE" },
  { rapid: true, x: "1.000", y: "0.500", comment: "move to the start of the raster" },
  { text: "M4 S0 ; armed" },
  { rapid: false, x: "1.085", f: "3000", s: 17 },
  { alongX: true, ends: ["1.169", "1.254", "1.254", "0.900"], s: [250, 3, 1000, 12] },
  { text: "M5 ; laser off for a rapid — the beam is never lit during a travel" },
  { rapid: true, x: "0.900", y: "0.600", comment: "step to scan line 1" },
  { rapid: false, y: "2.000", f: "3000", s: 5 },
  { alongX: false, ends: ["2.500", "3.125"], s: [9, 9] },
  "end",
  { text: "M5 ; laser off" },
  { text: "G0 X0.000 Y0.000 ; return to origin" },
];

describe("a program written as values measures as its text reads", () => {
  it.each([
    ["a raster in a layer, rapid rate unknown", raster, null],
    ["a raster in a layer, rapid rate known", raster, 6000],
    // From an unknown position the first moves have no length and no bounds.
    [
      "moves before the position is known",
      [
        { text: "G90" },
        "begin",
        { rapid: true, x: "5.000" },
        { rapid: false, y: "2.000", f: "600" },
        { alongX: true, ends: ["6.000"] },
        "end",
      ],
      null,
    ],
    // Relative moves, moves outside a layer, and a burn with no usable feed.
    [
      "relative moves",
      [
        { text: "G0 X1 Y1" },
        { text: "G91" },
        "begin",
        { rapid: false, x: "1.000", f: "100" },
        { alongX: true, ends: ["2.000", "-0.500"] },
        "end",
      ],
      null,
    ],
    [
      "a burn with a zero feed",
      [
        { text: "G0 X1 Y1" },
        "begin",
        { rapid: false, x: "2.000", f: "0" },
        { alongX: true, ends: ["3.000"], s: [5] },
        "end",
      ],
      1000,
    ],
    // Every bound reached by one move each.
    [
      "bounds from single moves",
      [
        { text: "G0 X0 Y0" },
        "begin",
        { rapid: true, x: "1.000", y: "1.000" },
        { rapid: true, x: "-2.000", y: "5.000" },
        { rapid: false, x: "3.000", y: "-4.000", f: "100" },
        "end",
      ],
      null,
    ],
    ["motion before any G0/G1", ["begin", { alongX: true, ends: ["3.000"] }, "end"], null],
    [
      "a coordinate of twenty-one digits",
      [{ text: "G0 X0 Y0" }, "begin", { rapid: false, x: formatCoordinate(1e20), f: "60", s: 1 }, "end"],
      null,
    ],
  ] as [string, Step[], number | null][])("%s", (_, steps, rapid) => {
    const fast = write(steps, true, rapid);
    const text = write(steps, false, rapid);
    expect(fast).toEqual(text);
    expect(fast.sent).toEqual(linesForSending(fast.shown));
  });

  it("keeps only the lines asked for with their comments, and sends every line", () => {
    const out = new ProgramWriter({ shownLines: 2 });
    out.line("; a comment — not ASCII");
    out.move(true, numberWord("1.000"), numberWord("2.000"), null, -1, "a (parenthesised) note");
    out.feedsAlong(true, new WordTable([numberWord("3.000")]), Int32Array.of(0), Int32Array.of(70000), 0, 1);
    out.line("G1 (inline) X4 ; end");
    expect(out.shown).toEqual(["; a comment — not ASCII", "G0 X1.000 Y2.000 ; a (parenthesised) note"]);
    expect(sentLines(out.sendBytes())).toEqual(["", "G0 X1.000 Y2.000", "G1 X3.000 S70000", "G1  X4"]);
    expect(out.lineCount).toBe(4);
  });
});

describe("numbers as the writer hands them to the measure", () => {
  const values = [
    0,
    -0,
    0.0005,
    -0.0005,
    1.0005,
    2.0015,
    0.1 + 0.2,
    -169.3335,
    254,
    299.9995,
    1e15 + 0.5,
    123456789.0125,
    1e20,
    -9.99e20,
  ];
  it.each(values)("the word for %s carries the value read from its text", (v) => {
    const text = formatCoordinate(v);
    const word = numberWord(text);
    const { moves } = measureProgram(["G90", `G0 X${text} Y0`]);
    expect(word.text).toBe(text);
    expect(Object.is(word.value, moves[0]!.to!.x)).toBe(true);
  });

  it("reads no value from text with no number, and takes only printable ASCII", () => {
    expect(wordValue("Infinity")).toBeNaN();
    expect(() => numberWord("1·5")).toThrow('A number\'s text must be printable ASCII, not "1·5".');
  });

  it.each([
    [3.25, 0],
    [-0.1, 0],
    [0, -7.5],
    [0, 0],
    [1e-310, 0],
    [0.3, 0.4],
    [-2.5, 1e-9],
  ])("measures a move of (%s, %s) as Math.hypot does", (dx, dy) => {
    expect(Object.is(moveLength(dx, dy), Math.hypot(dx, dy))).toBe(true);
  });
});
