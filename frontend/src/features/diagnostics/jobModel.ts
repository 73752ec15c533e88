// What the Brother job inspector says about a GT-3 job report: the summary, the checks before
// printing and the setup facts. Only the report's own figures; nothing is guessed.
import type { MatJobReport } from "../../api/records.gen";

/** "{n} {noun}" with the noun singular when n is 1. */
export const counted = (n: number, noun: string) => `${n} ${n === 1 ? noun : `${noun}s`}`;

/** B below 1 KB, KB and MB with one decimal, GB with two; 1024-based. */
export function byteSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 ** 2) return `${(bytes / 1024).toFixed(1)} KB`;
  if (bytes < 1024 ** 3) return `${(bytes / 1024 ** 2).toFixed(1)} MB`;
  return `${(bytes / 1024 ** 3).toFixed(2)} GB`;
}

const isWhite = (code: string) => code === "W";

export function inkLine(r: MatJobReport): string {
  const firing = r.channels.filter((c) => c.dots > 0);
  if (firing.length === 0) return "No ink — this job fires nothing.";
  const heaviest = [...firing].sort((a, b) => b.dots - a.dots)[0]!;
  return `${counted(firing.length, "channel")}, heaviest ${heaviest.name} at ${heaviest.pageCoveragePercent.toFixed(2)}% page coverage`;
}

/** The checks that apply to this job, in the card's order. */
export function jobWarnings(r: MatJobReport): string[] {
  const whiteDots = r.channels.some((c) => isWhite(c.code) && c.dots > 0);
  const colourDots = r.channels.some((c) => !isWhite(c.code) && c.dots > 0);
  const out: string[] = [];
  if (r.usesWhite && !whiteDots)
    out.push(
      "This job is set for white ink but contains no white raster at all. It will print no white. A common cause is artwork that is pure white or pure black throughout — the driver lays no white for either.",
    );
  if (r.usesColor && !colourDots)
    out.push("This job is set for colour ink but contains no colour raster. It will print no CMYK.");
  if (whiteDots && !r.usesWhite)
    out.push(
      "This job contains white raster data but its ink mode does not declare white. This app has not seen the vendor driver produce that combination, so what the printer would do with it is unknown.",
    );
  if (r.channels.length === 0)
    out.push("This job contains no raster data of any kind — it would print a blank page.");
  if (!r.selfCheckPassed)
    out.push(
      "The ink figures could not be reconciled with the file's own counters, so treat every number in this report as unreliable.",
    );
  if (r.inkMode == null)
    out.push(
      "The ink-mode field holds a value this project has never observed from the vendor driver. Its meaning is unknown and has not been guessed.",
    );
  return out;
}

export function platenText(r: MatJobReport): string {
  const size =
    r.platenWidthMm != null && r.platenHeightMm != null
      ? `${r.platenWidthMm.toFixed(1)} × ${r.platenHeightMm.toFixed(1)} mm`
      : null;
  if (r.platenName && size) return `${r.platenName} (${size})`;
  return r.platenName || size || "—";
}

export const resolutionText = (r: MatJobReport) =>
  r.horizontalDpi != null && r.verticalDpi != null ? `${r.horizontalDpi} × ${r.verticalDpi} dpi` : "—";
