// The shop's cost rates as stored under the settings key "cost_profile".
import { inkRoles } from "./jobSettings";

export type CostProfile = {
  garmentCost: number;
  inkPerMlColor: number;
  inkPerMlWhite: number;
  laborRatePerHour: number;
  minutesPerPrint: number;
  consumablesPerPrint: number;
  overheadPct: number;
  wastePct: number;
  targetMarginPct: number;
  inkPricesByPrinter: Record<string, Record<string, number>>;
  /** The shop's currency as the shop writes it ("EUR", "€"); empty until it is set. */
  currency: string;
};

/** The longest currency text kept. */
export const maxCurrencyLength = 8;

/** A typed currency, trimmed; null when it is too long to be one. */
export function readCurrency(text: string): string | null {
  const t = text.trim();
  return [...t].length <= maxCurrencyLength ? t : null;
}

/** An amount with the shop's currency, or saying that none is set. */
export const moneyWithCurrency = (n: number, currency: string): string =>
  currency ? `${n.toFixed(2)} ${currency}` : `${n.toFixed(2)} (no currency set)`;

export const costProfileKey = "cost_profile";

export const defaultCostProfile: CostProfile = {
  garmentCost: 3.5,
  inkPerMlColor: 0.45,
  inkPerMlWhite: 0.55,
  laborRatePerHour: 20,
  minutesPerPrint: 6,
  consumablesPerPrint: 0.35,
  overheadPct: 15,
  wastePct: 5,
  targetMarginPct: 60,
  inkPricesByPrinter: {},
  currency: "",
};

const isPrice = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v) && v >= 0;
const isPlainObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v);

export type CostProfileReading =
  { kind: "none" } | { kind: "unreadable" } | { kind: "read"; profile: CostProfile; invalid: number };

/** Cleans a stored profile: bad values fall back to the defaults and are counted. */
export function readCostProfile(text: string | null): CostProfileReading {
  if (text === null || text === "") return { kind: "none" };
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { kind: "unreadable" };
  }
  const stored = isPlainObject(parsed) ? parsed : {};
  let invalid = 0;
  const profile: CostProfile = { ...defaultCostProfile, inkPricesByPrinter: {} };
  for (const key of Object.keys(defaultCostProfile) as (keyof CostProfile)[]) {
    if (key === "inkPricesByPrinter" || !(key in stored)) continue;
    const v = stored[key];
    if (key === "currency") {
      const currency = typeof v === "string" ? readCurrency(v) : null;
      if (currency === null) invalid++;
      else profile.currency = currency;
      continue;
    }
    if (isPrice(v)) (profile[key] as number) = v;
    else invalid++;
  }
  const byPrinter = stored.inkPricesByPrinter;
  if (byPrinter !== undefined) {
    if (!isPlainObject(byPrinter)) invalid++;
    else
      for (const [printer, prices] of Object.entries(byPrinter)) {
        if (!isPlainObject(prices)) {
          invalid++;
          continue;
        }
        const kept: Record<string, number> = {};
        for (const [role, price] of Object.entries(prices)) {
          if (inkRoles.some((r) => r.role === role) && isPrice(price)) kept[role] = price;
          else invalid++;
        }
        if (Object.keys(kept).length) profile.inkPricesByPrinter[printer] = kept;
      }
  }
  return { kind: "read", profile, invalid };
}
