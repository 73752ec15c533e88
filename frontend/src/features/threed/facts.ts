// What the workspace says about a checked G-code file: its facts, its filament block and its notes,
// as texts, from the report, the toolpath and the filament settings in force.
import type { FilamentSettings } from "./filament";
import {
  extruderCount,
  filamentCost,
  filamentLength,
  filamentWeightG,
  metresText,
  multiExtruderText,
} from "./filament";
import type { GcodeReport } from "./report";
import type { Toolpath } from "./toolpath";

export type Fact = { label: string; value: string };

/** "FITS" → "fits", "CANNOT_BE_VERIFIED" → "cannot be verified". */
export const verdictText = (verdict: string): string => verdict.replace(/_/g, " ").toLowerCase();

const stated = (raw: string | null | undefined): string => (raw && raw.trim() !== "" ? raw : "Not stated");

/**
 * The slicer's filament figure as it wrote it, with the unit its key stated ("filament used [mm] =
 * 812.34" reads "812.34 mm"): a bare number is not a length.
 */
export function statedLength(claim: { rawValue?: string; mm?: number | null } | null | undefined): string {
  const raw = claim?.rawValue?.trim() ?? "";
  const mm = claim?.mm;
  if (!/^\d+(\.\d+)?$/.test(raw) || typeof mm !== "number") return stated(raw);
  const n = Number(raw);
  if (n === mm) return `${raw} mm`;
  if (Math.abs(n * 1000 - mm) <= 1e-9 * Math.max(1, mm)) return `${raw} m`;
  return `${raw} (${mm} mm)`;
}

/**
 * The slicer's print time as it wrote it; a bare number the report read as seconds (Cura's) says
 * so, with its hours and minutes: "361" reads "361 s (6m 1s)".
 */
export function statedTime(claim: { rawValue?: string; seconds?: number | null } | null | undefined): string {
  const raw = claim?.rawValue?.trim() ?? "";
  const seconds = claim?.seconds;
  if (!/^\d+$/.test(raw) || typeof seconds !== "number" || Number(raw) !== seconds) return stated(raw);
  if (seconds < 60) return `${raw} s`;
  const h = Math.floor(seconds / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  const parts = [h > 0 ? `${h}h` : "", `${m}m`, `${seconds % 60}s`].filter(Boolean);
  return `${raw} s (${parts.join(" ")})`;
}

/** How the report's measured notes begin for a spiral vase, which has no separate layers. */
export const spiralVaseNoteStart = "This file is a spiral vase (";

/**
 * The layers as the report counts them: a spiral vase has none to count, and a check that stopped
 * before the end of the file counted only part of them. The toolpath's heights stand in only where
 * the report gives no answer.
 */
function layersText(report: GcodeReport, toolpath: Toolpath | null): string {
  const measured = report.inspection?.measurement?.measured;
  if (measured?.notes?.some((n) => n.startsWith(spiralVaseNoteStart)))
    return "Spiral vase: no separate layers";
  const count = measured?.layerCount;
  if (typeof count === "number") {
    return report.inspection?.coverage?.truncated
      ? `${count} (partial: only part of the file was checked)`
      : String(count);
  }
  return toolpath ? String(toolpath.layers.length) : "Not read";
}

/** The file's facts; "Against plate" only while the report answers for the printer now chosen. */
export function gcodeFacts(report: GcodeReport, toolpath: Toolpath | null, verdictCurrent: boolean): Fact[] {
  const claims = report.inspection?.claims;
  const slicedBy = [claims?.generatorName, claims?.generatorVersion].filter((s) => s && s.trim()).join(" ");
  return [
    { label: "File", value: report.fileName ?? "" },
    {
      label: "Against plate",
      value: verdictCurrent && report.fit?.verdict ? verdictText(report.fit.verdict) : "Checking…",
    },
    { label: "Sliced by", value: stated(slicedBy) },
    { label: "Print time", value: statedTime(claims?.estimatedTime) },
    { label: "Filament", value: statedLength(claims?.filamentUsed) },
    { label: "Layers", value: layersText(report, toolpath) },
    { label: "Moves drawn", value: toolpath ? String(toolpath.count) : "Not read" },
  ];
}

export const slicerClaimNote = "Print time and filament above are what the slicer wrote in the file.";

export type FilamentBlock =
  { kind: "figures"; rows: Fact[]; notes: string[] } | { kind: "unknown"; text: string; notes: string[] };

/** The values in force: a value read from the file wins until the user edits that field. */
export type FileFilamentValues = { diameterMm: number | null; densityGcm3: number | null };

export const typicalDensities = "Typical densities: PLA 1.24, PETG 1.27, ABS 1.04 g/cm³.";

export function filamentBlock(
  report: GcodeReport,
  settings: FilamentSettings,
  fromFile: FileFilamentValues,
): FilamentBlock {
  const notes: string[] = [];
  const read: string[] = [];
  if (fromFile.diameterMm !== null) read.push(`diameter ${fromFile.diameterMm} mm`);
  if (fromFile.densityGcm3 !== null) read.push(`density ${fromFile.densityGcm3} g/cm³`);
  if (read.length) notes.push(`The filament ${read.join(" and ")} came from the file's settings.`);
  notes.push(typicalDensities);

  const length = filamentLength(report);
  if (length.kind === "unknown")
    return { kind: "unknown", text: `Filament use is not known. ${length.reason}`, notes };
  const rows: Fact[] = [{ label: "Length", value: `${metresText(length.mm)} (${length.source})` }];
  const extruders = extruderCount(report);
  if (extruders > 1) return { kind: "figures", rows, notes: [multiExtruderText(extruders), ...notes] };
  const diameter = fromFile.diameterMm ?? settings.diameterMm;
  const density = fromFile.densityGcm3 ?? settings.densityGcm3;
  const weight = filamentWeightG(length.mm, diameter, density);
  rows.push({ label: "Weight", value: `${weight.toFixed(1)} g` });
  const cost = filamentCost(weight, settings.pricePerKg);
  if (cost !== null) rows.push({ label: "Filament cost", value: cost.toFixed(2) });
  return { kind: "figures", rows, notes };
}

/** The notes under the view about what is drawn. */
export function toolpathNotes(toolpath: Toolpath): string[] {
  const notes: string[] = [];
  if (toolpath.capped)
    notes.push(`Only the first ${toolpath.count} moves are drawn; the rest of the file is not shown.`);
  if (toolpath.arcMoves > 0)
    notes.push(`${toolpath.arcMoves} arc moves are drawn as straight lines between their ends.`);
  return notes;
}
