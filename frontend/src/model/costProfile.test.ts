import { describe, expect, it } from "vitest";
import { defaultCostProfile, moneyWithCurrency, readCostProfile } from "./costProfile";

describe("reading the stored cost profile", () => {
  it.each([
    [null, { kind: "none" }],
    ["", { kind: "none" }],
    ["{not json", { kind: "unreadable" }],
  ])("%j reads as %j", (text, want) => expect(readCostProfile(text)).toEqual(want));

  type Case = [string, Record<string, unknown>, Record<string, unknown>, number];
  const cases: Case[] = [
    [
      "valid values",
      { garmentCost: 4, targetMarginPct: 150, inkPerMlWhite: 0 },
      { garmentCost: 4, targetMarginPct: 150, inkPerMlWhite: 0 },
      0,
    ],
    ["a number as text", { wastePct: "5" }, { wastePct: 5 }, 1],
    [
      "negative, infinite-like and null rates",
      { overheadPct: -1, laborRatePerHour: null, minutesPerPrint: "Infinity" },
      {},
      3,
    ],
    [
      "an unknown role and a bad price",
      { inkPricesByPrinter: { p: { LIGHT_CYAN: 0.5, CYAN: 0.4, WHITE: -2 } } },
      { inkPricesByPrinter: { p: { CYAN: 0.4 } } },
      2,
    ],
    [
      "a printer left without prices",
      { inkPricesByPrinter: { p: { LIGHT_CYAN: 1 }, q: [], r: { WHITE: 0 } } },
      { inkPricesByPrinter: { r: { WHITE: 0 } } },
      2,
    ],
    ["prices that are not a map", { inkPricesByPrinter: [1] }, {}, 1],
    ["prices that are null", { inkPricesByPrinter: null }, {}, 1],
    ["unknown keys", { colour: "red" }, {}, 0],
    ["a currency", { currency: " EUR " }, { currency: "EUR" }, 0],
    ["a currency that is not text or too long", { currency: 978 }, {}, 1],
    ["a currency too long to be one", { currency: "Euro dollars" }, {}, 1],
  ];
  it.each(cases)("%s", (_name, stored, changed, invalid) => {
    expect(readCostProfile(JSON.stringify(stored))).toEqual({
      kind: "read",
      profile: { ...defaultCostProfile, ...changed },
      invalid,
    });
  });
});

describe("amounts with the shop's currency", () => {
  it.each([
    [0, "EUR", "0.00 EUR"],
    [21, "€", "21.00 €"],
    [0, "", "0.00 (no currency set)"],
  ])("%d in %j", (n, currency, text) => expect(moneyWithCurrency(n, currency)).toBe(text));
});
