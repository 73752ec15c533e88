// The job output panel's rules for film and UV jobs: what a number field stores, what choosing an
// ink output changes, and how the RIP files it writes are named.
import type { InkOutput } from "./records";
import { inkOutputFiles } from "./media";

/** A measurement field stores a number above 0 and nothing else (blank, zero, negative, text). */
export function measurementOf(text: string): number | null {
  const n = Number(text.trim().replace(",", "."));
  return text.trim() !== "" && Number.isFinite(n) && n > 0 ? n : null;
}

/** Choosing white only needs a white layer, so it turns the underbase on when it is off. */
export const turnsUnderbaseOn = (output: InkOutput, underbaseOn: boolean): boolean =>
  output === "WHITE_ONLY" && !underbaseOn;

export type InkOutputLine =
  { kind: "problem"; text: string } | { kind: "files"; text: string; note: string | null };

/** The line under the ink output choices: its problem, or "RIP files: Colour + White" and its note. */
export function inkOutputLine(
  output: InkOutput,
  underbaseOn: boolean,
  profileHasWhite: boolean,
): InkOutputLine {
  const ink = inkOutputFiles(output, underbaseOn, profileHasWhite);
  if (ink.problem) return { kind: "problem", text: ink.problem };
  const names = ink.files.map((f) => (f.startsWith("white") ? "White" : "Colour"));
  return { kind: "files", text: `RIP files: ${names.join(" + ")}`, note: ink.note };
}
