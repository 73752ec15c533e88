// What the laser knows of a garment under the beam: its fibre, how a stored fabric record reads
// back, and the label a job's record and the console show for it.

export type Fibre =
  "COTTON" | "DENIM_COTTON" | "LINEN" | "HEMP" | "BLEND" | "POLYESTER" | "NYLON" | "ACRYLIC" | "PVC_OR_VINYL";
export const fibreLabels: Record<Fibre, string> = {
  COTTON: "Cotton",
  DENIM_COTTON: "Denim (cotton)",
  LINEN: "Linen",
  HEMP: "Hemp",
  BLEND: "Blend",
  POLYESTER: "Polyester",
  NYLON: "Nylon",
  ACRYLIC: "Acrylic",
  PVC_OR_VINYL: "PVC / vinyl",
};
export type GarmentFabric = {
  fibre: Fibre | null;
  syntheticPercent: number | null;
  hasAppliedPrint: boolean;
};
export const defaultFabric: GarmentFabric = { fibre: null, syntheticPercent: null, hasAppliedPrint: false };

export function garmentLabel(onGarment: boolean, fabric: GarmentFabric): string | null {
  if (!onGarment || fabric.fibre === null) return null;
  const label = fibreLabels[fabric.fibre];
  const p = fabric.syntheticPercent;
  if (fabric.fibre === "BLEND" && p !== null && Number.isFinite(p))
    return `${label} garment (${Number.isInteger(p) ? p : p.toFixed(1)}% synthetic)`;
  return `${label} garment`;
}

/** A stored fabric record; anything unreadable reads back as the default (fibre not stated). */
export function readFabric(json: string | null | undefined): GarmentFabric {
  if (!json) return { ...defaultFabric };
  try {
    const v = JSON.parse(json) as Partial<GarmentFabric> | null;
    if (!v || typeof v !== "object" || !(typeof v.fibre === "string" && Object.hasOwn(fibreLabels, v.fibre)))
      return { ...defaultFabric };
    return {
      fibre: v.fibre,
      syntheticPercent: typeof v.syntheticPercent === "number" ? v.syntheticPercent : null,
      hasAppliedPrint: v.hasAppliedPrint === true,
    };
  } catch {
    return { ...defaultFabric };
  }
}
