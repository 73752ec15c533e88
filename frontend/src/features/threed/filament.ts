// The filament a sliced G-code file uses: its length (measured, or the slicer's figure, or why
// neither can be trusted), how many extruders it feeds, its weight and cost, the filament settings
// the file states, and the shop's own filament settings with their checks and storage.
import type { KeyValueStore } from "../../model/safeStorage";
import { readJson, writeText } from "../../model/safeStorage";
import type { GcodeReport } from "./report";

export type FilamentLength =
  | { kind: "known"; mm: number; source: "counted from the moves" | "the slicer's figure" }
  | { kind: "unknown"; reason: string };

const finitePositive = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v) && v > 0;

/** Metres with 2 decimals: "1.23 m". */
export const metresText = (mm: number): string => `${(mm / 1000).toFixed(2)} m`;

export function filamentLength(report: GcodeReport): FilamentLength {
  const inspection = report.inspection;
  const measured = inspection?.measurement?.measured ?? null;
  const truncated = inspection?.coverage?.truncated === true;
  const claim = inspection?.claims?.filamentUsed ?? null;
  const net = measured?.extrudedNetMm;

  if (measured && !truncated && finitePositive(net)) {
    if ((measured.notes ?? []).some((n) => n.startsWith("AMBIGUITY")))
      return {
        kind: "unknown",
        reason:
          "The file uses G91 while M82 is on, which printers read differently, so the moves give no sure length.",
      };
    if ((inspection?.disagreements ?? []).some((d) => d.subject === "Filament length")) {
      const claimed = finitePositive(claim?.mm) ? metresText(claim.mm) : (claim?.rawValue ?? "a length");
      return {
        kind: "unknown",
        reason: `The slicer says ${claimed}, but the moves add up to ${metresText(net)}. Quorvex cannot tell which is right, so it uses neither.`,
      };
    }
    return { kind: "known", mm: net, source: "counted from the moves" };
  }
  if (finitePositive(claim?.mm)) return { kind: "known", mm: claim.mm, source: "the slicer's figure" };

  let reason: string;
  if (!measured) reason = "The file has no moves.";
  else if (truncated)
    reason = "Only the start of this file was read, and the slicer did not write one usable filament length.";
  else if (net === null || net === undefined)
    reason = (measured.extrusionInterpretation ?? "").replace(/^NO FIGURE PRODUCED\. /, "");
  else reason = "The moves push no filament.";
  if (claim && (claim.mm === null || claim.mm === undefined) && claim.note)
    reason = `${reason} ${claim.note}`;
  return { kind: "unknown", reason };
}

/** The positive numbers in the claimed filament text (one per extruder, units after a number allowed), at least 1. */
export function extruderCount(report: GcodeReport): number {
  const raw = report.inspection?.claims?.filamentUsed?.rawValue ?? "";
  const count = raw
    .split(/[,;]/)
    .map((part) => readNumber(part.trim().replace(/\s*[a-z]+$/i, "")))
    .filter((v) => v !== null && v > 0).length;
  return Math.max(1, count);
}

/** A whole trimmed text as one finite number, or null ("" and "1.2mm" are not numbers). */
function readNumber(text: string): number | null {
  const t = text.trim();
  if (t === "" || !/^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(t)) return null;
  const v = Number(t);
  return Number.isFinite(v) ? v : null;
}

/** Grams of filament: π × (d ÷ 2)² × length × density ÷ 1000. */
export const filamentWeightG = (lengthMm: number, diameterMm: number, densityGcm3: number): number =>
  (Math.PI * (diameterMm / 2) ** 2 * lengthMm * densityGcm3) / 1000;

/** The cost of that weight, 2 decimals, or null when no price is set. */
export const filamentCost = (weightG: number, pricePerKg: number): number | null =>
  pricePerKg > 0 ? Math.round((weightG / 1000) * pricePerKg * 100) / 100 : null;

export const multiExtruderText = (n: number): string =>
  `This file feeds ${n} extruders, so its weight and cost are not shown: one density and price cannot cover different filaments.`;

/**
 * A setting the file states: the first entry of that key (trimmed, lower case) whose values did not
 * differ within the file and whose value, split at commas and semicolons, is one positive number.
 */
export function settingFromFile(report: GcodeReport, key: string): number | null {
  for (const s of report.inspection?.claims?.settings ?? []) {
    if ((s.key ?? "").trim().toLowerCase() !== key || s.valuesDiffered) continue;
    const values = (s.rawValue ?? "").split(/[,;]/).map(readNumber);
    if (values.length === 0 || values.some((v) => v === null || v <= 0)) continue;
    if (new Set(values).size !== 1) continue;
    return values[0]!;
  }
  return null;
}

export type FilamentSettings = { diameterMm: number; densityGcm3: number; pricePerKg: number };
export type FilamentField = keyof FilamentSettings;

export const defaultFilamentSettings: FilamentSettings = {
  diameterMm: 1.75,
  densityGcm3: 1.24,
  pricePerKg: 0,
};
export const filamentStorageKey = "quorvex.threed.filament";

const ranges: Record<FilamentField, { ok: (v: number) => boolean; text: string }> = {
  diameterMm: { ok: (v) => v >= 0.5 && v <= 5, text: "Filament diameter must be 0.5–5 mm." },
  densityGcm3: { ok: (v) => v >= 0.5 && v <= 10, text: "Density must be 0.5–10 g/cm³." },
  pricePerKg: { ok: (v) => v >= 0, text: "Price per kg must be 0 or more." },
};

/** A typed setting: its value, or the text that says why it is refused. */
export function checkFilamentField(
  field: FilamentField,
  typed: string,
): { ok: true; value: number } | { ok: false; text: string } {
  const value = readNumber(typed);
  if (value === null) return { ok: false, text: "Enter a number." };
  if (!ranges[field].ok(value)) return { ok: false, text: ranges[field].text };
  return { ok: true, value };
}

/** The stored settings, field by field: a missing, non-numeric or out-of-range field keeps its default. */
export function readFilamentSettings(store?: KeyValueStore | null): FilamentSettings {
  const stored = readJson(filamentStorageKey, store);
  const out = { ...defaultFilamentSettings };
  if (!stored || typeof stored !== "object" || Array.isArray(stored)) return out;
  for (const field of Object.keys(ranges) as FilamentField[]) {
    const v = (stored as Record<string, unknown>)[field];
    if (typeof v === "number" && Number.isFinite(v) && ranges[field].ok(v)) out[field] = v;
  }
  return out;
}

export const writeFilamentSettings = (settings: FilamentSettings, store?: KeyValueStore | null): boolean =>
  writeText(filamentStorageKey, JSON.stringify(settings), store);
