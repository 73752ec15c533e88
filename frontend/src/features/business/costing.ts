// Job cost estimates from RIP coverage and the shop's cost profile. Every figure is an estimate.
import type { ChannelCoverage, InkRole, SubstrateData } from "../../api/records.gen";
import type { CostProfile } from "../../model/costProfile";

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
