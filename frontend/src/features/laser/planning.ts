// The planning tabs of the laser workspace: library search, the planning form's values and ranges,
// and the preflight list. Planning values stay on this screen; nothing here reaches a machine.
import type { ArtworkRecord } from "../../api/records.gen";
import { pvcVinylRefusal } from "./jobCompiler";

export type LaserTab = "DESIGN" | "MATERIAL" | "PREVIEW" | "CONTROL";
export const laserTabs: readonly { id: LaserTab; label: string }[] = [
  { id: "DESIGN", label: "Design" },
  { id: "MATERIAL", label: "Material" },
  { id: "PREVIEW", label: "Preview" },
  { id: "CONTROL", label: "Control" },
];

export const greyToolText = "Grey tools and canvas controls are not built yet";
export const planningNote =
  "Planning values only. Open Control to build and run with verified layer settings. Test on scrap before production.";
export const artworkDialogFilter = {
  name: "Laser artwork",
  extensions: ["svg", "dxf", "png", "jpg", "jpeg", "bmp", "webp"],
};

export const searchLimit = 12;

/** Library entries whose file name contains the text, in any letter case; at most twelve. */
export function searchArtwork<T extends Pick<ArtworkRecord, "fileName">>(
  list: readonly T[],
  text: string,
): T[] {
  const wanted = text.trim().toLowerCase();
  return list.filter((a) => a.fileName.toLowerCase().includes(wanted)).slice(0, searchLimit);
}

/** The physical size in millimetres at the artwork's own (or assumed) resolution. */
export function physicalSizeMm(a: Pick<ArtworkRecord, "widthPx" | "heightPx" | "dpiX" | "dpiY">): {
  widthMm: number;
  heightMm: number;
} | null {
  if (!(a.dpiX > 0) || !(a.dpiY > 0)) return null;
  return { widthMm: (a.widthPx / a.dpiX) * 25.4, heightMm: (a.heightPx / a.dpiY) * 25.4 };
}

const mm = (v: number) => (Math.round(v * 10) / 10).toFixed(1);

/** "<w> × <h> mm" of the artwork, or "Not known" without one or without a resolution. */
export function materialUseText(a: ArtworkRecord | null): string {
  const size = a ? physicalSizeMm(a) : null;
  return size ? `${mm(size.widthMm)} × ${mm(size.heightMm)} mm` : "Not known";
}

export function physicalWidthText(a: ArtworkRecord): string {
  const size = physicalSizeMm(a);
  return size ? `${mm(size.widthMm)} mm wide` : "Physical width not known";
}

/** "PNG · DPI assumed" or "PNG · 300 DPI". */
export function formatText(a: Pick<ArtworkRecord, "format" | "dpiX" | "dpiAssumed">): string {
  return `${a.format.toUpperCase()} · ${a.dpiAssumed ? "DPI assumed" : `${Math.round(a.dpiX)} DPI`}`;
}

// The stock categories of the shop's material library, by their labels. The vinyls (heat-transfer
// ones included) are PVC-family films: never lasered, whatever the settings.
export const planningMaterials: readonly { id: string; label: string; vinyl?: true }[] = [
  { id: "PERMANENT_VINYL", label: "Permanent vinyl", vinyl: true },
  { id: "REMOVABLE_VINYL", label: "Removable vinyl", vinyl: true },
  { id: "HTV", label: "Heat-transfer vinyl (HTV)", vinyl: true },
  { id: "GLITTER_HTV", label: "Glitter HTV", vinyl: true },
  { id: "FLOCK", label: "Flock HTV", vinyl: true },
  { id: "PRINTABLE_VINYL", label: "Printable vinyl", vinyl: true },
  { id: "STICKER_PAPER", label: "Sticker paper" },
  { id: "CARDSTOCK", label: "Cardstock" },
  { id: "PAPER", label: "Paper" },
  { id: "FABRIC", label: "Fabric" },
  { id: "FELT", label: "Felt" },
  { id: "FAUX_LEATHER", label: "Faux leather" },
  { id: "LEATHER", label: "Leather" },
  { id: "ACETATE", label: "Acetate" },
  { id: "STENCIL", label: "Stencil material" },
  { id: "SPECIALTY", label: "Specialty" },
];

export const safetyAcknowledgementText =
  "I have checked that this material is safe to laser (no PVC or vinyl, which release hydrogen chloride) and that extraction is running.";

export type PlannedOperation = "ENGRAVE" | "CUT" | "SCORE" | "LINE";
export const plannedOperations: readonly { id: PlannedOperation; label: string }[] = [
  { id: "ENGRAVE", label: "Engrave (Fill)" },
  { id: "CUT", label: "Cut" },
  { id: "SCORE", label: "Score" },
  { id: "LINE", label: "Line" },
];

export type Plan = {
  operation: PlannedOperation;
  powerPercent: number;
  speedMmMin: number;
  passes: number;
  airAssist: boolean;
  material: string | null;
  acknowledged: boolean;
};

export const defaultPlan: Plan = {
  operation: "ENGRAVE",
  powerPercent: 20,
  speedMmMin: 300,
  passes: 1,
  airAssist: false,
  material: null,
  acknowledged: false,
};

/** True for a material the laser refuses outright (PVC and vinyl). */
export const refusedMaterial = (id: string | null): boolean =>
  planningMaterials.find((m) => m.id === id)?.vinyl === true;

/** A new material choice; the safety acknowledgement was for the old one, so it is cleared. */
export function chooseMaterial(plan: Plan, material: string | null): Plan {
  if (material === plan.material) return plan;
  return { ...plan, material, acknowledged: false };
}

export const ranges = {
  powerPercent: { min: 0, max: 100, label: "Power", unit: "%" },
  speedMmMin: { min: 1, max: 3000, label: "Speed", unit: " mm/min" },
  passes: { min: 1, max: 20, label: "Passes", unit: "" },
} as const;
type RangedKey = keyof typeof ranges;

/** Why a planned value is out of its range, or null; passes must also be whole. */
export function rangeProblem(key: RangedKey, value: number): string | null {
  const r = ranges[key];
  if (!Number.isFinite(value) || value < r.min || value > r.max)
    return `${r.label} must be between ${r.min}${r.unit} and ${r.max}${r.unit}.`;
  if (key === "passes" && !Number.isInteger(value)) return "Passes must be a whole number.";
  return null;
}

export type PreflightCheck = { label: string; met: boolean; detail: string };

/**
 * The six planning checks, unmet ones first (each group keeps its order). Machine connection and
 * toolpath validation belong to the Control tab, so they are never met here.
 */
export function planningPreflight(plan: Plan, artwork: ArtworkRecord | null): PreflightCheck[] {
  const material = planningMaterials.find((m) => m.id === plan.material) ?? null;
  const materialLabel = material?.label ?? null;
  const refused = material?.vinyl === true;
  const problems = (["powerPercent", "speedMmMin", "passes"] as const)
    .map((k) => rangeProblem(k, plan[k]))
    .filter((p): p is string => p !== null);
  const checks: PreflightCheck[] = [
    {
      label: "Artwork",
      met: artwork !== null,
      detail: artwork ? artwork.fileName : "No artwork is selected in the library.",
    },
    {
      label: "Material",
      met: materialLabel !== null && !refused,
      detail: refused ? `${materialLabel} — ${pvcVinylRefusal}` : (materialLabel ?? "No material is chosen."),
    },
    {
      label: "Material safety acknowledgement",
      met: materialLabel !== null && !refused && plan.acknowledged,
      detail:
        materialLabel === null
          ? "Choose a material first."
          : refused
            ? "This material is never safe to laser, so it cannot be acknowledged."
            : plan.acknowledged
              ? "Acknowledged for this material."
              : "Not acknowledged for this material.",
    },
    {
      label: "Power, speed and passes",
      met: problems.length === 0,
      detail: problems.length === 0 ? "Within range." : problems.join(" "),
    },
    {
      label: "Machine connection",
      met: false,
      detail: "Connect and query the machine in the Control tab; planning never talks to it.",
    },
    {
      label: "Toolpath validation",
      met: false,
      detail: "Programs are compiled and checked against the bed only in the Control tab.",
    },
  ];
  return [...checks.filter((c) => !c.met), ...checks.filter((c) => c.met)];
}

export function preflightVerdict(checks: readonly PreflightCheck[]): string {
  const unmet = checks.filter((c) => !c.met).length;
  return unmet === 0 ? "Ready" : `Review required · ${unmet} of ${checks.length} need attention`;
}
