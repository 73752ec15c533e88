// The substrate library's records: grouping, cost text and the editor's number fields.
import type { CostUnit, PrintMode, SubstrateCategory, SubstrateData } from "../../api/records.gen";

export const categoryLabels: Record<SubstrateCategory, string> = {
  GARMENT: "Garments",
  DTF_FILM: "DTF films",
  UV_MATERIAL: "UV materials",
};
export const modeLabels: Record<PrintMode, string> = { DTG: "DTG", DTF: "DTF", UV_FLATBED: "UV Flatbed" };
export const surfaceLabels = {
  LIGHT: "Light",
  DARK: "Dark",
  CLEAR: "Clear / transparent",
  NA: "N/A",
} as const;
export const costUnitLabels: Record<CostUnit, string> = {
  PER_ITEM: "per item",
  PER_SQM: "per m²",
  PER_SHEET: "per sheet",
};

export const newSubstrate = (): SubstrateData => ({
  id: "",
  name: "",
  category: "GARMENT",
  printMode: "DTG",
  colorClass: "LIGHT",
  whiteUnderbaseDefault: false,
  pretreatRequired: false,
  pretreatNotes: "",
  cureNotes: "",
  maxThicknessMm: null,
  costPerUnit: null,
  costUnit: "PER_ITEM",
  builtin: false,
  notes: "",
  createdAt: "",
  updatedAt: "",
});

export const substratesForMode = (all: SubstrateData[], mode: PrintMode) =>
  all.filter((s) => s.printMode === mode);

export const findSubstrate = (all: SubstrateData[], id: string | null | undefined) =>
  id ? all.find((s) => s.id === id) : undefined;

/** Groups in the order Garments, DTF films, UV materials; empty groups are left out. */
export function groupByCategory(all: SubstrateData[]) {
  return (Object.keys(categoryLabels) as SubstrateCategory[])
    .map((category) => ({
      category,
      label: categoryLabels[category],
      items: all.filter((s) => s.category === category),
    }))
    .filter((g) => g.items.length > 0);
}

export function costText(s: SubstrateData): string | null {
  return typeof s.costPerUnit === "number"
    ? `${s.costPerUnit.toFixed(2)} ${costUnitLabels[s.costUnit]}`
    : null;
}

/** An optional number typed as text: empty is none, a comma counts as a decimal point. */
export function readOptionalNumber(text: string): number | null | "invalid" {
  const t = text.trim();
  if (!t) return null;
  const n = Number(t.replace(",", "."));
  return Number.isFinite(n) ? n : "invalid";
}

export type SubstrateParse = { ok: true; substrate: SubstrateData } | { ok: false; error: string };

export function parseSubstrateEdit(
  s: SubstrateData,
  costText: string,
  thicknessText: string,
): SubstrateParse {
  const cost = readOptionalNumber(costText);
  if (cost === "invalid" || (cost !== null && cost < 0))
    return { ok: false, error: "Cost must be a non-negative number, or empty for no cost." };
  const thickness = readOptionalNumber(thicknessText);
  if (thickness === "invalid" || (thickness !== null && !(thickness > 0)))
    return { ok: false, error: "Max thickness must be a positive number of mm, or empty." };
  return { ok: true, substrate: { ...s, costPerUnit: cost, maxThicknessMm: thickness } };
}
