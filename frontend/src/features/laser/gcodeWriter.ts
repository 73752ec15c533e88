// The vector G-code writer for a GRBL laser: number formats, power scaling against the controller's
// maximum, the spindle word by operation, the fixed program header and footer, and the bounds of a
// set of polylines against the bed. Pure functions; bad input is refused with a whole sentence.
import type { Bounds } from "./grbl";

export const defaultSMax = 1000;
const tolerance = 0.000001;

export type LaserOperation = "ENGRAVE" | "CUT" | "SCORE" | "LINE" | "FILL" | "IMAGE" | "OFF";
export const laserOperations: readonly LaserOperation[] = [
  "ENGRAVE",
  "CUT",
  "SCORE",
  "LINE",
  "FILL",
  "IMAGE",
  "OFF",
];
/** The words the operator reads for each operation. */
export const operationLabels: Record<LaserOperation, string> = {
  ENGRAVE: "Engrave",
  CUT: "Cut",
  SCORE: "Score",
  LINE: "Line",
  FILL: "Fill",
  IMAGE: "Image",
  OFF: "Off",
};
export type SpindleWord = "M3" | "M4";
export type Point = { x: number; y: number };
export type Polyline = readonly Point[];
export type WorkArea = { widthMm: number; heightMm: number };

export function formatCoordinate(v: number): string {
  if (!Number.isFinite(v))
    throw new Error(
      `Refusing to emit a non-finite coordinate (${v}); a wrong laser coordinate is fire, not a wasted shirt.`,
    );
  // From 1e21 up toFixed writes an exponent ("1e+21"), which G-code reads as a much smaller number.
  if (Math.abs(v) >= 1e21)
    throw new Error(
      `Refusing to emit a coordinate too large to write in millimetres (${v}); a wrong laser coordinate is fire, not a wasted shirt.`,
    );
  const text = v.toFixed(3);
  return text === "-0.000" ? "0.000" : text;
}

export function formatFeed(f: number): string {
  if (!Number.isFinite(f) || f <= 0)
    throw new Error(`Invalid feed rate (${f} mm/min); must be a positive number.`);
  return String(Math.round(f * 1000) / 1000);
}

export function powerToS(percent: number, sMax: number = defaultSMax): number {
  if (!Number.isFinite(sMax) || sMax <= 0)
    throw new Error(`Invalid Smax (${sMax}); must be a positive number (the controller's $30).`);
  if (!Number.isFinite(percent))
    throw new Error(`Invalid power (${percent}%); expected a finite 0–100 value.`);
  const p = Math.min(100, Math.max(0, percent));
  return Math.floor((p / 100) * sMax + 0.5);
}

export function wholePasses(n: number): number {
  if (!Number.isFinite(n)) throw new Error(`Invalid pass count (${n}).`);
  return Math.max(1, Math.floor(n));
}

export function spindleWordFor(operation: LaserOperation): SpindleWord | null {
  if (operation === "CUT" || operation === "SCORE") return "M3";
  if (operation === "OFF") return null;
  return "M4";
}

export function boundsOfPolylines(polylines: readonly Polyline[]): Bounds | null {
  let b: Bounds | null = null;
  for (const line of polylines)
    for (const { x, y } of line) {
      if (!Number.isFinite(x) || !Number.isFinite(y))
        throw new Error(`Refusing to bound a non-finite point (${x}, ${y}).`);
      if (!b) b = { minX: x, minY: y, maxX: x, maxY: y };
      else {
        if (x < b.minX) b.minX = x;
        if (y < b.minY) b.minY = y;
        if (x > b.maxX) b.maxX = x;
        if (y > b.maxY) b.maxY = y;
      }
    }
  return b;
}

export type BoundsEdge = "MIN_X" | "MIN_Y" | "MAX_X" | "MAX_Y";
export type BoundsViolation = { edge: BoundsEdge; limitMm: number; actualMm: number; overshootMm: number };
export type BoundsCheck = { inBounds: boolean; bounds: Bounds | null; violations: BoundsViolation[] };

export function checkBoundsAgainstWorkArea(bounds: Bounds | null, area: WorkArea): BoundsCheck {
  const { widthMm: w, heightMm: h } = area;
  if (!Number.isFinite(w) || !Number.isFinite(h) || w <= 0 || h <= 0)
    throw new Error(`Invalid work area (${w}×${h} mm); both extents must be positive.`);
  if (!bounds) return { inBounds: true, bounds: null, violations: [] };
  const violations: BoundsViolation[] = [];
  if (bounds.minX < -tolerance)
    violations.push({ edge: "MIN_X", limitMm: 0, actualMm: bounds.minX, overshootMm: -bounds.minX });
  if (bounds.minY < -tolerance)
    violations.push({ edge: "MIN_Y", limitMm: 0, actualMm: bounds.minY, overshootMm: -bounds.minY });
  if (bounds.maxX > w + tolerance)
    violations.push({ edge: "MAX_X", limitMm: w, actualMm: bounds.maxX, overshootMm: bounds.maxX - w });
  if (bounds.maxY > h + tolerance)
    violations.push({ edge: "MAX_Y", limitMm: h, actualMm: bounds.maxY, overshootMm: bounds.maxY - h });
  return { inBounds: violations.length === 0, bounds, violations };
}

const preamble: readonly string[] = [
  "; Quorvex Redozu Vizera generated G-code — never sent without the operator",
  "; Canonical unit: millimetres. Assumes GRBL laser mode ($32=1) is already",
  ";   enabled on the controller; this program never writes persistent $ settings.",
  "G21 ; units = millimetres (mm is canonical everywhere in this app)",
  "G90 ; absolute positioning — every coordinate below is absolute, not relative",
  "G17 ; select the XY plane",
  "G94 ; feed rate is units-per-minute (mm/min), not inverse-time",
  "M5 ; laser OFF — begin from a known-safe state before any motion",
];

export const gcodePreamble = (): string[] => [...preamble];

export function gcodeFooter(returnToOrigin: boolean): string[] {
  const lines = ["M5 ; laser OFF — never leave the laser energized at end of program"];
  if (returnToOrigin) lines.push("G0 X0.000 Y0.000 ; return to origin (park at machine zero)");
  lines.push("; end of program");
  return lines;
}

export type VectorSettings = {
  operation: LaserOperation;
  powerPercent: number;
  speedMmMin: number;
  passes: number;
  sMax?: number;
};

export function linesToGcode(polylines: readonly Polyline[], settings: VectorSettings): string {
  const passes = wholePasses(settings.passes);
  const feed = formatFeed(settings.speedMmMin);
  const word = spindleWordFor(settings.operation);
  const sMax = settings.sMax ?? defaultSMax;
  const s = word ? powerToS(settings.powerPercent, sMax) : 0;
  const shown = Math.min(100, Math.max(0, settings.powerPercent));
  const op = settings.operation;
  const out = gcodePreamble();
  out.push(
    word
      ? `; operation ${op}, ${word} power ${shown}% = S${s} of ${sMax}, feed ${feed} mm/min, ${passes} pass(es)`
      : `; operation ${op} — laser never fires (trace only), feed ${feed} mm/min, ${passes} pass(es)`,
  );
  const drawable = polylines.filter((p) => p.length >= 2);
  for (let pass = 1; pass <= passes; pass++) {
    if (passes > 1) out.push(`; pass ${pass} of ${passes}`);
    for (const line of drawable) {
      const [first, ...rest] = line;
      out.push("M5 ; laser off for travel");
      out.push(
        `G0 X${formatCoordinate(first!.x)} Y${formatCoordinate(first!.y)} ; rapid to start of contour`,
      );
      if (word) out.push(`${word} S${s} ; laser on`);
      rest.forEach((p, i) =>
        out.push(`G1 X${formatCoordinate(p.x)} Y${formatCoordinate(p.y)}${i === 0 ? ` F${feed}` : ""}`),
      );
      out.push("M5 ; laser off after contour");
    }
  }
  out.push(...gcodeFooter(true));
  return out.join("\n") + "\n";
}

/** One program line as it is sent: comments removed (";" to the end at depth 0, every parenthesised
 * comment) and trimmed. A comment-only line stays as an empty element, so element numbers stay the
 * program's own line numbers. The controller reads bytes of 0x80 and above as real-time commands,
 * so nothing outside ASCII may reach it. */
export function lineForSending(line: string): string {
  const semi = line.indexOf(";");
  if (line.indexOf("(") < 0) return (semi < 0 ? line : line.slice(0, semi)).trim();
  let out = "";
  let depth = 0;
  for (let i = 0; i < line.length; i++) {
    const c = line[i]!;
    if (c === "(") depth++;
    else if (c === ")" && depth > 0) depth--;
    else if (depth === 0) {
      if (c === ";") break;
      out += c;
    }
  }
  return out.trim();
}

export const linesForSending = (program: readonly string[]): string[] => program.map(lineForSending);
