import { describe, expect, it } from "vitest";
import { measureProgram } from "./jobCompiler";

// The program reader takes its numbers from the text in place; each must be the very value that
// Number() gives for the same text, or lengths, bounds and estimates drift from the program sent.
describe("numbers read from program lines", () => {
  const texts = [
    "0",
    "-0",
    "+5",
    "5.",
    ".5",
    "-.5",
    "0.1",
    "0.7",
    "123.456",
    "-3000.125",
    "007.250",
    "254.000",
    "169.333",
    "299.9999999999999",
    "0.30000000000000004",
    "12345678901234567",
    "-98765.43210987654321",
  ];
  it.each(texts)("X%s and F%s read as Number() reads them", (text) => {
    const { moves } = measureProgram(["G90", "G0 X0 Y0", `G1 X${text} Y ${text} F${text}`]);
    const move = moves[1]!;
    expect(Object.is(move.to!.x, Number(text))).toBe(true);
    expect(Object.is(move.to!.y, Number(text))).toBe(true);
    expect(Object.is(move.feedMmMin, Number(text))).toBe(true);
    expect(move.lengthMm).toBe(Math.hypot(Number(text), Number(text)));
  });

  it("reads relative moves, comments and exponent-like text as before", () => {
    const { moves, problems } = measureProgram([
      "G21 G90 ; millimetres (X99 in a comment is not a move)",
      "G0 X1.5 (and X7 in parentheses) Y-2.25",
      "G91",
      "G1 X.25 Y1e2 F1200.5",
      "G2 X3 Y3 I1 J0",
    ]);
    expect(moves.map((m) => [m.kind, m.to, m.feedMmMin ?? null])).toEqual([
      ["RAPID", { x: 1.5, y: -2.25 }, null],
      ["FEED", { x: 1.75, y: -1.25 }, 1200.5],
      ["ARC", { x: 4.75, y: 1.75 }, null],
    ]);
    expect(problems).toEqual([
      "Program line 5 uses an arc move (G2). The compiler's length and time model only covers linear moves, so this job's distance figures are understated and its duration cannot be estimated; convert arcs to polylines before compiling.",
    ]);
  });
});
