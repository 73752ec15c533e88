// What the embroidery workspace works out from a decoded DST report: the design's size and where it
// came from, whether it fits a hoop, a price and a run time for stitching it, the colour blocks and
// the stitch path as SVG. All of it is planning: the DST holds no thread colours and the hoops are
// nominal sewing fields, not a measured machine.
import type { StitchExtents, StitchFileReport, StitchPoint } from "../../api/records.gen";

export type Hoop = { id: string; name: string; widthMm: number; heightMm: number };

export const hoops: readonly Hoop[] = [
  { id: "4x4", name: '4" × 4" (nominal)', widthMm: 100, heightMm: 100 },
  { id: "5x7", name: '5" × 7" (nominal)', widthMm: 130, heightMm: 180 },
  { id: "6x10", name: '6" × 10" (nominal)', widthMm: 160, heightMm: 260 },
  { id: "8x8", name: '8" × 8" (nominal)', widthMm: 200, heightMm: 200 },
];
export const defaultHoop: Hoop = hoops[1]!;

export const threadPalette = [
  "#f97316",
  "#111827",
  "#f8fafc",
  "#ef4444",
  "#0ea5e9",
  "#64748b",
  "#f59e0b",
  "#94a3b8",
];
export const paletteColour = (block: number) => threadPalette[((block % 8) + 8) % 8]!;

export type SizeSource = "MEASURED" | "HEADER";
export type DesignSize = { size: StitchExtents; source: SizeSource };

/** The measured path's size when the decoder found one, else what the header claims. */
export function designSize(report: StitchFileReport | null): DesignSize | null {
  if (!report) return null;
  if (report.decoded.measuredSize) return { size: report.decoded.measuredSize, source: "MEASURED" };
  if (report.claimedSize) return { size: report.claimedSize, source: "HEADER" };
  return null;
}

export type FitVerdict = "FITS" | "FITS_TURNED" | "EXCEEDS" | "CANNOT_BE_VERIFIED";

const usable = (v: number | undefined | null): v is number =>
  typeof v === "number" && Number.isFinite(v) && v >= 0;

export function hoopFit(
  widthMm: number | null | undefined,
  heightMm: number | null | undefined,
  hoop: Hoop,
): FitVerdict {
  if (!usable(widthMm) || !usable(heightMm) || !usable(hoop.heightMm) || !(hoop.widthMm > 0))
    return "CANNOT_BE_VERIFIED";
  if (widthMm <= hoop.widthMm && heightMm <= hoop.heightMm) return "FITS";
  if (heightMm <= hoop.widthMm && widthMm <= hoop.heightMm) return "FITS_TURNED";
  return "EXCEEDS";
}

export const turnedNote = "Hoop shown turned 90°; rotate the design at the machine";

/** The hoop panel's headline for a verdict and the size it was judged on. */
export function fitHeadline(verdict: FitVerdict, source: SizeSource | null): string {
  if (verdict === "EXCEEDS") return "Design exceeds this hoop";
  if (verdict === "CANNOT_BE_VERIFIED" || source === null) return "Open a file to check fit";
  return source === "MEASURED" ? "Design fits selected hoop" : "Header size fits selected hoop";
}

export const hoopFieldText = (hoop: Hoop) => `${hoop.widthMm} × ${hoop.heightMm} mm nominal field`;

/** Shop rates as typed: text, so a half-typed field stays as the user left it. */
export type Rates = { perThousand: string; setupPerGarment: string; minimumCharge: string; garments: string };
export const defaultRates: Rates = {
  perThousand: "1",
  setupPerGarment: "5",
  minimumCharge: "20",
  garments: "1",
};

/** A typed number, or 0 when it is not one. */
export const numberOr0 = (text: string): number => {
  const v = text.trim() === "" ? NaN : Number(text);
  return Number.isFinite(v) ? v : 0;
};

export const garmentCount = (text: string): number => Math.max(1, Math.floor(numberOr0(text)));

/** The stitching charge: stitches per thousand plus setup per garment, at least the minimum, in cents. */
export function quote(headerStitches: number, rates: Rates): number {
  const garments = garmentCount(rates.garments);
  const stitching = (headerStitches / 1000) * numberOr0(rates.perThousand) * garments;
  const setup = numberOr0(rates.setupPerGarment) * garments;
  const sum = stitching + setup;
  const minimum = numberOr0(rates.minimumCharge);
  const total = sum < minimum ? minimum : sum;
  return Math.round(total * 100) / 100;
}

export const quoteText = (report: StitchFileReport | null, rates: Rates) =>
  report ? `$${quote(report.claimedStitches, rates).toFixed(2)}` : "No file open";

/** Minutes to stitch at the typed speed, or null when no speed above 0 is entered. */
export function runMinutes(headerStitches: number, speedText: string): number | null {
  const speed = numberOr0(speedText);
  return speed > 0 ? headerStitches / speed : null;
}

export const runTimeNote = (minutes: number | null) =>
  minutes === null
    ? "Enter a machine speed for a run-time estimate."
    : `About ${Math.round(minutes)} min at your entered speed`;

/** Colour blocks: the colour changes plus one, within 1..32. */
export function colourBlocks(report: StitchFileReport | null): number {
  if (!report) return 0;
  const changes = report.decoded.measuredColourChanges ?? report.claimedColourChanges ?? 0;
  return Math.min(32, Math.max(1, (Number.isFinite(changes) ? changes : 0) + 1));
}

/** How many stitches the player has reached at `position` percent of `total`. */
export const stitchIndex = (total: number, position: number) => Math.ceil((total * position) / 100);

const one = (v: number) => {
  const s = v.toFixed(1);
  return s === "-0.0" ? "0.0" : s;
};

export type BlockPath = { block: number; d: string };

/**
 * The first ceil(points × position ÷ 100) points as one SVG path per colour block. A point starts a
 * sub-path when it is its block's first or is not a stitch (a jump, trim or colour stop moves the
 * needle without sewing); Y is negated because screen Y runs down.
 */
export function stitchPaths(points: readonly StitchPoint[], position: number): BlockPath[] {
  const shown = points.slice(0, stitchIndex(points.length, position));
  const byBlock = new Map<number, string[]>();
  for (const p of shown) {
    let parts = byBlock.get(p.colourBlock);
    const starts = !parts || p.command !== "STITCH";
    if (!parts) {
      parts = [];
      byBlock.set(p.colourBlock, parts);
    }
    parts.push(`${starts ? "M" : "L"}${one(p.xMm)} ${one(-p.yMm)}`);
  }
  return [...byBlock.entries()].map(([block, parts]) => ({ block, d: parts.join(" ") }));
}

export const mmText = (v: number) => `${v.toFixed(1)} mm`;
export const kbText = (bytes: number) => `${(bytes / 1024).toFixed(1)} KB`;
export const metresText = (mm: number) => `${(mm / 1000).toFixed(2)} m`;
