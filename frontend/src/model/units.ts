// Lengths live in millimetres everywhere; the user's display unit only changes what is shown and typed.

export type Unit = "mm" | "cm" | "in";
export const units: readonly Unit[] = ["mm", "cm", "in"];
export const unitLongNames: Record<Unit, string> = { mm: "millimetres", cm: "centimetres", in: "inches" };

export const mmPerInch = 25.4;
const mmPer: Record<Unit, number> = { mm: 1, cm: 10, in: mmPerInch };
const unitDecimals: Record<Unit, number> = { mm: 1, cm: 2, in: 2 };

export const isUnit = (value: unknown): value is Unit => units.includes(value as Unit);

export const toDisplay = (mm: number, unit: Unit): number => mm / mmPer[unit];
export const fromDisplay = (value: number, unit: Unit): number => value * mmPer[unit];

/** The converted value with the unit's decimals: 1 for mm, 2 for cm and in. */
export const displayNumber = (mm: number, unit: Unit): string =>
  toDisplay(mm, unit).toFixed(unitDecimals[unit]);

/** "12.0 mm", "1.20 cm". */
export const lengthText = (mm: number, unit: Unit): string => `${displayNumber(mm, unit)} ${unit}`;

/** "254.0 × 100.0 mm". */
export const sizeText = (widthMm: number, heightMm: number, unit: Unit): string =>
  `${displayNumber(widthMm, unit)} × ${displayNumber(heightMm, unit)} ${unit}`;

export const mmFromPx = (px: number, dpi: number): number => (dpi > 0 ? (px / dpi) * mmPerInch : 0);
export const pxFromMm = (mm: number, dpi: number): number => Math.round((mm / mmPerInch) * dpi);
/** The resolution an artwork of `px` pixels prints at when placed `mm` wide. */
export const effectiveDpi = (px: number, mm: number): number => (mm > 0 ? px / (mm / mmPerInch) : 0);

/** An artwork's size at its own resolution. */
export const physicalSizeMm = (art: { widthPx: number; heightPx: number; dpiX: number; dpiY: number }) => ({
  widthMm: mmFromPx(art.widthPx, art.dpiX),
  heightMm: mmFromPx(art.heightPx, art.dpiY),
});

// Numeric entry fields: lengths in a display unit, angles and percentages as they are.
export type FieldUnit = Unit | "deg" | "%";
const fieldDecimals: Record<FieldUnit, number> = { mm: 1, cm: 2, in: 2, deg: 1, "%": 0 };
const fieldSteps: Record<FieldUnit, number> = { mm: 1, cm: 0.1, in: 0.05, deg: 1, "%": 1 };

export const fieldDecimalsOf = (unit: FieldUnit): number => fieldDecimals[unit];
export const fieldStepOf = (unit: FieldUnit): number => fieldSteps[unit];
export const fieldSuffixOf = (unit: FieldUnit): string => (unit === "deg" ? "°" : unit);

const fieldToBase = (value: number, unit: FieldUnit): number =>
  isUnit(unit) ? fromDisplay(value, unit) : value;
const fieldFromBase = (value: number, unit: FieldUnit): number =>
  isUnit(unit) ? toDisplay(value, unit) : value;

export type FieldLimits = { min?: number; max?: number };

function clamp(value: number, { min, max }: FieldLimits): number {
  let v = value;
  if (max !== undefined && v > max) v = max;
  if (min !== undefined && v < min) v = min;
  return v;
}

/**
 * Reads typed text in the field's unit: the first comma counts as a decimal point and the leading
 * number is taken. Answers the value in millimetres (or degrees, percent), clamped; null keeps the
 * field's value.
 */
export function parseFieldText(text: string, unit: FieldUnit, limits: FieldLimits = {}): number | null {
  const match = /^[-+]?(\d+\.?\d*|\.\d+)/.exec(text.trim().replace(",", "."));
  if (!match) return null;
  const value = Number(match[0]);
  if (!Number.isFinite(value)) return null;
  return clamp(fieldToBase(value, unit), limits);
}

/** Steps the shown value; rounding to 6 decimals keeps 0.1 steps from gathering binary error. */
export function stepField(
  valueBase: number,
  steps: number,
  unit: FieldUnit,
  step: number = fieldStepOf(unit),
  limits: FieldLimits = {},
): number {
  const shown = Math.round((fieldFromBase(valueBase, unit) + steps * step) * 1e6) / 1e6;
  return clamp(fieldToBase(shown, unit), limits);
}

/** With the link on: width drives height and the reverse, through aspect = width ÷ height. */
export function linkedSize(
  current: { widthMm: number; heightMm: number },
  change: { widthMm: number } | { heightMm: number },
  aspect: number | null | undefined,
): { widthMm: number; heightMm: number } {
  const usable = typeof aspect === "number" && Number.isFinite(aspect) && aspect > 0;
  if ("widthMm" in change) {
    return { widthMm: change.widthMm, heightMm: usable ? change.widthMm / aspect : current.heightMm };
  }
  return { widthMm: usable ? change.heightMm * aspect : current.widthMm, heightMm: change.heightMm };
}

export const bedMeasured = (widthMm: number, heightMm: number): boolean => widthMm > 0 && heightMm > 0;
export const bedNotMeasuredText = "Not measured — confirm before use";
