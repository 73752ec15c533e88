import { describe, expect, it } from "vitest";
import type { CostUnit, SubstrateData } from "../../api/records.gen";
import { defaultCostProfile } from "../../model/costProfile";
import { costBreakdown, costTotals, inkEstimateTooltip, inkLines, substrateCost } from "./costing";

const coverage = [
  { channel: "CYAN" as const, coverage: 0.2, estimatedMl: 0.5 },
  { channel: "WHITE2" as const, coverage: 0.6, estimatedMl: 1.25 },
];

describe("ink prices and lines", () => {
  const profile = {
    ...defaultCostProfile,
    inkPricesByPrinter: { p: { CYAN: 0.3, WHITE2: Number.NaN, MAGENTA: -1 } },
  };
  it.each([
    ["p", "CYAN", 0.3, "printer"],
    ["p", "WHITE2", 0.55, "shop white"],
    ["p", "MAGENTA", 0.45, "shop colour"],
    [null, "CYAN", 0.45, "shop colour"],
    ["other", "WHITE2", 0.55, "shop white"],
  ] as const)("printer %j, %s costs %d from %s", (printer, channel, price, source) => {
    const [line] = inkLines(profile, printer, [{ channel, coverage: 0, estimatedMl: 2 }], 3);
    expect(line).toEqual({ channel, ml: 6, pricePerMl: price, priceSource: source, cost: 6 * price });
  });
});

describe("substrate cost", () => {
  const substrate = (costPerUnit: number | null, costUnit: CostUnit) =>
    ({ name: "Mug", costPerUnit, costUnit }) as SubstrateData;
  it.each([
    [substrate(12, "PER_SQM"), 1, 0.6],
    [substrate(12, "PER_SQM"), 10, 6],
    [substrate(2, "PER_ITEM"), 10, 20],
    [substrate(2, "PER_SHEET"), 3, 6],
    [substrate(null, "PER_ITEM"), 3, null],
    [substrate(-1, "PER_ITEM"), 3, null],
    [undefined, 3, null],
  ])("%j for %d pieces of 0.05 m² costs %j", (s, quantity, want) => {
    const got = substrateCost(s, quantity, 0.05);
    if (want === null) expect(got).toBeNull();
    else expect(got).toBeCloseTo(want);
  });
});

describe("ink estimate tooltip and totals", () => {
  it("lists per-print millilitres, then the job's ink cost, then the caveat", () => {
    const lines = inkLines(
      { ...defaultCostProfile, inkPricesByPrinter: { p: { CYAN: 0 } } },
      "p",
      coverage,
      2,
    );
    expect(inkEstimateTooltip(coverage, lines).split("\n")).toEqual([
      "Cyan: 0.50 mL",
      "White 2: 1.25 mL",
      "Per ONE print — multiply by quantity for the job total (see Costing)",
      "Ink cost for the whole job (estimate):",
      "  Cyan 1.0 mL × 0.00 = 0.00 (printer price)",
      "  White 2 2.5 mL × 0.55 = 1.38 (shop white default)",
      "UNCALIBRATED estimate — vendor-claimed consumption",
    ]);
    expect(inkEstimateTooltip([]).split("\n")).toEqual([
      "Per ONE print — multiply by quantity for the job total (see Costing)",
      "UNCALIBRATED estimate — vendor-claimed consumption",
    ]);
  });

  it("sums several jobs", () => {
    const one = costBreakdown(defaultCostProfile, inkLines(defaultCostProfile, null, coverage, 1), 1);
    const three = costBreakdown(defaultCostProfile, inkLines(defaultCostProfile, null, coverage, 3), 3);
    const totals = costTotals([one, three]);
    expect(totals.inkMl).toBeCloseTo(1.75 * 4);
    expect(totals.inkCost).toBeCloseTo((0.5 * 0.45 + 1.25 * 0.55) * 4);
    expect(totals.totalCost).toBeCloseTo(one.totalCost * 4);
    expect(totals.suggestedPrice).toBeCloseTo(one.suggestedPrice * 4);
    expect(costTotals([])).toEqual({ inkMl: 0, inkCost: 0, totalCost: 0, suggestedPrice: 0 });
  });
});
