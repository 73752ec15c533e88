// The Cut Studio's length units: the user types and reads inches or millimetres; every record keeps
// millimetres. A field remembers what it last parsed so that showing and re-saving a stored length
// does not drift through rounding.

export type Unit = "in" | "mm";
export const unitSettingKey = "cricut.unit";
export const units: readonly Unit[] = ["in", "mm"];

/** A stored unit setting; anything else (or nothing) reads as inches. */
export const readUnit = (value: unknown): Unit => (value === "mm" ? "mm" : "in");

export const displayDecimals = (unit: Unit): number => (unit === "in" ? 3 : 1);
const unitWord = (unit: Unit) => (unit === "in" ? "inches" : "millimetres");

export const toMm = (value: number, unit: Unit): number =>
  unit === "in" ? Math.round(value * 25.4 * 1e6) / 1e6 : value;
export const fromMm = (mm: number, unit: Unit): number => (unit === "in" ? mm / 25.4 : mm);

/** A number in the unit's decimals without trailing zeros; "—" when it is not a number. */
export function formatNumber(value: number, decimals: number): string {
  if (!Number.isFinite(value)) return "—";
  const text = value
    .toFixed(decimals)
    .replace(/(\.\d*?)0+$/, "$1")
    .replace(/\.$/, "");
  return text === "-0" ? "0" : text;
}

export function formatLength(mm: number, unit: Unit, withUnit = false): string {
  const text = formatNumber(fromMm(mm, unit), displayDecimals(unit));
  return withUnit && text !== "—" ? `${text} ${unit}` : text;
}

const pairIn = (wMm: number, hMm: number, unit: Unit) =>
  `${formatLength(wMm, unit)} × ${formatLength(hMm, unit)} ${unit}`;

/** "12 × 12 in (304.8 × 304.8 mm)": the pair in the unit, then in the other one. */
export const formatPair = (wMm: number, hMm: number, unit: Unit): string =>
  `${pairIn(wMm, hMm, unit)} (${pairIn(wMm, hMm, unit === "in" ? "mm" : "in")})`;

/** What a field last parsed: its text in its unit, and the millimetres that gave. */
export type LengthBaseline = { text: string; unit: Unit; mm: number | null };

export type ParseOptions = {
  label?: string;
  optional?: boolean;
  allowZero?: boolean;
  allowNegative?: boolean;
};
export type Parsed = { ok: true; mm: number | null } | { ok: false; error: string };

const numberPattern = /^[+-]?(\d+(\.\d*)?|\.\d+)$/;

export function parseLength(
  text: string,
  unit: Unit,
  options: ParseOptions = {},
  kept?: LengthBaseline,
): Parsed {
  const label = options.label ?? "Length";
  const trimmed = text.trim();
  if (kept && kept.text === text && kept.unit === unit) return { ok: true, mm: kept.mm };
  if (trimmed === "")
    return options.optional ? { ok: true, mm: null } : { ok: false, error: `${label} is empty.` };
  if (!numberPattern.test(trimmed))
    return { ok: false, error: `${label} “${trimmed}” is not a number of ${unitWord(unit)}.` };
  const value = Number(trimmed);
  if (!Number.isFinite(value)) return { ok: false, error: `${label} is not a number.` };
  if (value < 0 && !options.allowNegative) return { ok: false, error: `${label} cannot be negative.` };
  if (value === 0 && !(options.allowZero || options.optional))
    return { ok: false, error: `${label} must be more than 0.` };
  return { ok: true, mm: toMm(value, unit) };
}
