// The number fields of the design panels: reading what was typed, stepping with the arrow keys to
// the next multiple of the step, and showing a value. These read stricter than the print
// inspector's fields: the whole trimmed text must be a plain decimal (no exponent, no thousands
// separators), so "1e3" or "1,5" leave the value as it was instead of becoming 1000 or 1.
import { formatNumber } from "./paths";

export type FieldRange = { min: number; max: number };

const plainDecimal = /^[+-]?(\d+(\.\d*)?|\.\d+)$/;

/** The trimmed text as a plain decimal, or null (no clamping). */
export function readPlain(text: string): number | null {
  const t = text.trim();
  if (!plainDecimal.test(t)) return null;
  const v = Number(t);
  return Number.isFinite(v) ? v : null;
}

export function clampField(v: number, r: FieldRange): number {
  if (!Number.isFinite(v)) return r.min;
  return Math.min(r.max, Math.max(r.min, v));
}

/** The typed value clamped to the range, or null when the text is no plain decimal. */
export function readField(text: string, r: FieldRange): number | null {
  const v = readPlain(text);
  return v === null ? null : clampField(v, r);
}

/**
 * One arrow-key step: up to the next multiple of `step` strictly above the value, down to the next
 * one strictly below. The 1e-9 slack keeps a value that is a multiple only up to rounding (0.1 +
 * 0.2) from counting as below it; the result is rounded to 1e-4 so it shows cleanly.
 */
export function stepField(v: number, step: number, direction: 1 | -1, r: FieldRange): number {
  if (!(step > 0) || !Number.isFinite(v)) return clampField(v, r);
  const k = direction > 0 ? Math.floor(v / step + 1e-9) + 1 : Math.ceil(v / step - 1e-9) - 1;
  return clampField(Math.round(k * step * 1e4) / 1e4, r);
}

/** The value with `decimals` decimals and no trailing zeros; nothing for a non-finite value. */
export const showField = (v: number, decimals: number): string =>
  Number.isFinite(v) ? formatNumber(v, decimals) : "";

/** "#rrggbb" from six hex digits with or without "#", else null. */
export function readColourField(text: string): string | null {
  const m = /^#?([0-9a-f]{6})$/i.exec(text.trim());
  return m ? `#${m[1]!.toLowerCase()}` : null;
}
