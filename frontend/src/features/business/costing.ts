// Job cost estimates from RIP coverage and the shop's cost profile. Every figure is an estimate.
import type { ChannelCoverage, InkRole, SubstrateData } from "../../api/records.gen";
import type { CostProfile } from "../../model/costProfile";
import { inkRoles } from "../../model/jobSettings";

export type PriceSource = "printer" | "shop colour" | "shop white";
export type InkLine = {
  channel: InkRole;
  ml: number;
  pricePerMl: number;
  priceSource: PriceSource;
  cost: number;
};
export type CostBreakdown = {
  garment: number;
  inkColor: number;
  inkWhite: number;
  inkLines: InkLine[];
  labor: number;
  consumables: number;
  substrate: number;
  directCost: number;
  overhead: number;
  waste: number;
  totalCost: number;
  suggestedPrice: number;
  marginAtSuggested: number;
};

export const isWhiteRole = (role: InkRole): boolean => role === "WHITE" || role === "WHITE2";

export function inkPrice(profile: CostProfile, printerId: string | null, role: InkRole) {
  const own = printerId ? profile.inkPricesByPrinter[printerId]?.[role] : undefined;
  if (typeof own === "number" && Number.isFinite(own) && own >= 0)
    return { price: own, source: "printer" as const };
  return isWhiteRole(role)
    ? { price: profile.inkPerMlWhite, source: "shop white" as const }
    : { price: profile.inkPerMlColor, source: "shop colour" as const };
}

export function inkLines(
  profile: CostProfile,
  printerId: string | null,
  coverage: ChannelCoverage[],
  quantity: number,
): InkLine[] {
  return coverage.map((c) => {
    const { price, source } = inkPrice(profile, printerId, c.channel);
    const ml = c.estimatedMl * quantity;
    return { channel: c.channel, ml, pricePerMl: price, priceSource: source, cost: ml * price };
  });
}

/** Colour and white millilitres of one print. */
export function coverageMl(coverage: ChannelCoverage[]): { color: number; white: number } {
  let color = 0;
  let white = 0;
  for (const c of coverage) {
    if (isWhiteRole(c.channel)) white += c.estimatedMl;
    else color += c.estimatedMl;
  }
  return { color, white };
}

export function substrateCost(
  substrate: SubstrateData | undefined,
  quantity: number,
  areaSqm: number,
): number | null {
  const cost = substrate?.costPerUnit;
  if (!substrate || typeof cost !== "number" || !Number.isFinite(cost) || cost < 0) return null;
  return substrate.costUnit === "PER_SQM" ? quantity * areaSqm * cost : quantity * cost;
}

export function costBreakdown(
  profile: CostProfile,
  lines: InkLine[],
  quantity: number,
  substrate = 0,
): CostBreakdown {
  const garment = quantity * profile.garmentCost;
  const inkWhite = lines.filter((l) => isWhiteRole(l.channel)).reduce((s, l) => s + l.cost, 0);
  const inkColor = lines.filter((l) => !isWhiteRole(l.channel)).reduce((s, l) => s + l.cost, 0);
  const labor = (quantity * profile.laborRatePerHour * profile.minutesPerPrint) / 60;
  const consumables = quantity * profile.consumablesPerPrint;
  const directCost = garment + inkColor + inkWhite + labor + consumables + substrate;
  const overhead = (directCost * profile.overheadPct) / 100;
  const waste = (directCost * profile.wastePct) / 100;
  const totalCost = directCost + overhead + waste;
  const margin = Math.min(profile.targetMarginPct, 99);
  const suggestedPrice = totalCost / (1 - margin / 100);
  const marginAtSuggested = suggestedPrice > 0 ? ((suggestedPrice - totalCost) / suggestedPrice) * 100 : 0;
  return {
    garment,
    inkColor,
    inkWhite,
    inkLines: lines,
    labor,
    consumables,
    substrate,
    directCost,
    overhead,
    waste,
    totalCost,
    suggestedPrice,
    marginAtSuggested,
  };
}

const roleName = (role: InkRole) => inkRoles.find((r) => r.role === role)?.name ?? role;
const sourceText: Record<PriceSource, string> = {
  printer: "printer price",
  "shop colour": "shop colour default",
  "shop white": "shop white default",
};

/** "<role> <ml> mL × <price> = <cost> (<where the price came from>)". */
export const inkLineText = (l: InkLine) =>
  `${roleName(l.channel)} ${l.ml.toFixed(1)} mL × ${l.pricePerMl.toFixed(2)} = ${l.cost.toFixed(2)} (${sourceText[l.priceSource]})`;

/** The tooltip of a job's ink estimate: millilitres per print, then the job's ink cost when known. */
export function inkEstimateTooltip(coverage: ChannelCoverage[], lines?: InkLine[]): string {
  const out = coverage.map((c) => `${roleName(c.channel)}: ${c.estimatedMl.toFixed(2)} mL`);
  out.push("Per ONE print — multiply by quantity for the job total (see Costing)");
  if (lines) {
    out.push("Ink cost for the whole job (estimate):");
    for (const l of lines) out.push(`  ${inkLineText(l)}`);
  }
  out.push("UNCALIBRATED estimate — vendor-claimed consumption");
  return out.join("\n");
}

export type CostTotals = { inkMl: number; inkCost: number; totalCost: number; suggestedPrice: number };

/** Sums over several jobs' breakdowns. */
export function costTotals(breakdowns: readonly CostBreakdown[]): CostTotals {
  const totals: CostTotals = { inkMl: 0, inkCost: 0, totalCost: 0, suggestedPrice: 0 };
  for (const b of breakdowns) {
    totals.inkMl += b.inkLines.reduce((s, l) => s + l.ml, 0);
    totals.inkCost += b.inkColor + b.inkWhite;
    totals.totalCost += b.totalCost;
    totals.suggestedPrice += b.suggestedPrice;
  }
  return totals;
}
