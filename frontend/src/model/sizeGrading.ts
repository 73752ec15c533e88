// Size grading: how much larger or smaller a design prints on each garment size, and the rescale of
// the current placement when the size or garment type changes.
import { oneSize, oneSizeProducts, sizeGroups } from "./jobSettings";
import type { Area } from "./placement";
import { boundsBeyond } from "./placement";
import type { Placement } from "./records";
import type { Unit } from "./units";
import { lengthText } from "./units";

export type SizeGrading = { enabled: boolean; percents: Record<string, number> };

export const sizeGradingKey = "garment.size_grading.v1";

export const isValidPercent = (v: unknown): v is number =>
  typeof v === "number" && Number.isFinite(v) && v >= 25 && v <= 200;

export const gradingKey = (garmentType: string, size: string | null | undefined): string =>
  (size ?? "L") === oneSize ? garmentType : (size ?? "L");

/** The editing screen's groups, in order. */
export const gradingGroups: readonly { label: string; keys: readonly string[] }[] = [
  ...Object.entries(sizeGroups).map(([label, g]) => ({ label, keys: g.sizes })),
  { label: "One-size products", keys: oneSizeProducts },
];

export function newSizeGrading(): SizeGrading {
  const percents: Record<string, number> = {};
  for (const g of gradingGroups) for (const k of g.keys) percents[k] = 100;
  return { enabled: false, percents };
}

/** The stored text, or null for nothing usable; invalid percentages are dropped silently. */
export function readSizeGrading(text: string | null | undefined): SizeGrading | null {
  if (typeof text !== "string" || text === "") return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return null;
  const record = parsed as { enabled?: unknown; percents?: unknown };
  if (typeof record.percents !== "object" || record.percents === null || Array.isArray(record.percents))
    return null;
  const percents: Record<string, number> = {};
  for (const [key, value] of Object.entries(record.percents))
    if (isValidPercent(value)) percents[key] = value;
  return { enabled: record.enabled === true, percents };
}

export const writeSizeGrading = (g: SizeGrading): string =>
  JSON.stringify({ enabled: g.enabled, percents: g.percents });

export const percentOf = (g: SizeGrading | null, key: string): number | null => {
  const v = g?.percents[key];
  return isValidPercent(v) ? v : null;
};

export function gradeFactor(g: SizeGrading | null, key: string): number {
  if (!g?.enabled) return 1;
  const p = percentOf(g, key);
  return p === null ? 1 : p / 100;
}

export function gradeRatio(g: SizeGrading | null, fromKey: string, toKey: string): number | null {
  if (!g?.enabled) return null;
  const from = percentOf(g, fromKey);
  const to = percentOf(g, toKey);
  return from === null || to === null ? null : to / from;
}

export const percentText = (p: number): string => (Number.isInteger(p) ? `${p}%` : `${p.toFixed(1)}%`);

/** Problems of a table being edited, in key order. */
export function gradingProblems(percents: Record<string, unknown>, keys: readonly string[]): string[] {
  const out: string[] = [];
  for (const key of keys) {
    const v = percents[key];
    if (typeof v !== "number" || Number.isNaN(v)) out.push(`Enter a percentage for ${key}.`);
    else if (!isValidPercent(v)) out.push(`${key} must be between 25% and 200%.`);
  }
  return out;
}

export type SizeGradeNote = {
  text: string;
  placement: Placement;
  previous: { placement: Placement; garmentSize: string; garmentType: string };
};

export type SizeGradeOutcome = { placement: Placement | null; note: SizeGradeNote | null };

/**
 * The rescale for a change from (type, size) to (newType, newSize). The note is null when nothing
 * was rescaled, which also clears any earlier note.
 */
export function sizeGradeRescale(args: {
  grading: SizeGrading | null;
  garmentType: string;
  garmentSize: string | null | undefined;
  newType: string;
  newSize: string;
  placement: Placement | null;
  area: Area | null;
  unit: Unit;
}): SizeGradeOutcome {
  const oldKey = gradingKey(args.garmentType, args.garmentSize);
  const newKey = gradingKey(args.newType, args.newSize);
  const ratio = gradeRatio(args.grading, oldKey, newKey);
  const p = args.placement;
  if (!p || ratio === null || Math.abs(ratio - 1) < 1e-9) return { placement: p, note: null };
  const widthMm = p.widthMm * ratio;
  const next: Placement = {
    ...p,
    widthMm,
    heightMm: p.heightMm * ratio,
    xMm: p.xMm + p.widthMm / 2 - widthMm / 2,
  };
  const suffix =
    args.area && boundsBeyond(next, args.area)
      ? " It now runs past the platen's printable area, so the edge would be cut off: make it smaller or use a larger platen."
      : "";
  const oldPct = percentText(percentOf(args.grading, oldKey) ?? 100);
  const newPct = percentText(percentOf(args.grading, newKey) ?? 100);
  const text =
    `Resized for ${newKey}: ${lengthText(p.widthMm, args.unit)} → ${lengthText(widthMm, args.unit)} wide ` +
    `(${newKey} ${newPct} vs ${oldKey} ${oldPct} in your size grading). Top and centre kept.${suffix}`;
  return {
    placement: next,
    note: {
      text,
      placement: next,
      previous: { placement: p, garmentSize: args.garmentSize ?? "L", garmentType: args.garmentType },
    },
  };
}
