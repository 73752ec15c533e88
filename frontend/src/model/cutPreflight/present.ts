// How the cut check is shown: the counts, the findings grouped by what they are about, the status
// footer's rows, the mirror instruction, the layers to re-assign after upload and the material line.
import type { LayerOperation } from "../design/document";
import type {
  Category,
  Finding,
  LayerFacts,
  MaterialUse,
  MirrorDecision,
  Preflight,
  Reassignment,
  Severity,
} from "./preflight";
import {
  cutLayers,
  cutOperationLabels,
  operationOrder,
  reassignments,
  sizeText,
  unionBounds,
} from "./preflight";

export type Counts = { errors: number; warnings: number; notes: number };

export function countFindings(findings: readonly Finding[]): Counts {
  const c = { errors: 0, warnings: 0, notes: 0 };
  for (const f of findings)
    if (f.severity === "error") c.errors++;
    else if (f.severity === "warning") c.warnings++;
    else c.notes++;
  return c;
}

const groupOrder: [Category, string][] = [
  ["operation", "Operations"],
  ["machine", "Machine"],
  ["size", "Size"],
  ["mirroring", "Mirroring"],
  ["material", "Material"],
  ["geometry", "Geometry"],
  ["path", "Paths"],
  ["export", "Export"],
];
const rank: Record<Severity, number> = { error: 0, warning: 1, info: 2 };

export type FindingGroup = { category: Category; label: string; worst: Severity; findings: Finding[] };

/** The findings by category, the groups with the worst findings first, the fixed order among equals. */
export function groupFindings(findings: readonly Finding[]): FindingGroup[] {
  const groups: FindingGroup[] = [];
  for (const [category, label] of groupOrder) {
    const mine = findings.filter((f) => f.category === category);
    if (mine.length === 0) continue;
    const worst = mine.reduce<Severity>((w, f) => (rank[f.severity] < rank[w] ? f.severity : w), "info");
    groups.push({ category, label, worst, findings: mine });
  }
  return groups
    .map((g, i) => ({ g, i }))
    .sort((a, b) => rank[a.g.worst] - rank[b.g.worst] || a.i - b.i)
    .map((x) => x.g);
}

export type StatusTone = "plain" | "marked" | "danger";
export type StatusRow = { label: string; value: string; tone: StatusTone };

export type StatusInput = {
  preflight: Preflight;
  /** The resolved machine and material (their labels and whether the project named none or a lost one). */
  machine: { status: "none" | "owned" | "profile" | "missing"; label: string };
  material: { status: "none" | "found" | "missing"; label: string };
};

/** "Basic Cut ×3 · Draw ×1 · 2 with no operation", or "Nothing on the artboard". */
export function operationsSummary(facts: readonly LayerFacts[]): string {
  const visible = facts.filter((f) => f.visible);
  if (visible.length === 0) return "Nothing on the artboard";
  const cut = cutLayers(facts);
  const parts = operationOrder
    .map((op) => [op, cut.filter((f) => f.operation === op).length] as [LayerOperation, number])
    .filter(([, n]) => n > 0)
    .map(([op, n]) => `${cutOperationLabels[op]} ×${n}`);
  const none = visible.filter((f) => f.operation === null).length;
  if (none > 0) parts.push(`${none} with no operation`);
  return parts.join(" · ");
}

export function statusRows({ preflight, machine, material }: StatusInput): StatusRow[] {
  const counts = countFindings(preflight.findings);
  const visibleBox = unionBounds(preflight.facts.filter((f) => f.visible).map((f) => f.bounds));
  const mirror = preflight.mirror.designSpace;
  const rows: StatusRow[] = [
    {
      label: "Machine",
      value: machine.label,
      tone: machine.status === "none" || machine.status === "missing" ? "marked" : "plain",
    },
    { label: "Operations", value: operationsSummary(preflight.facts), tone: "plain" },
    { label: "Material", value: material.label, tone: material.status === "missing" ? "marked" : "plain" },
    {
      label: "Design",
      value: visibleBox
        ? sizeText(visibleBox.maxX - visibleBox.minX, visibleBox.maxY - visibleBox.minY)
        : "Empty",
      tone: "plain",
    },
    {
      label: "Mirror",
      value:
        mirror === "ON"
          ? "Set ON in Design Space"
          : mirror === "OFF"
            ? "File pre-mirrored — set OFF in Design Space"
            : "Not needed",
      tone: mirror === "NOT_NEEDED" ? "plain" : "marked",
    },
    { label: "Warnings", value: String(counts.warnings), tone: counts.warnings > 0 ? "marked" : "plain" },
  ];
  if (counts.errors > 0) rows.push({ label: "Errors", value: String(counts.errors), tone: "danger" });
  return rows;
}

/** What the user sets in the cutting software; null when the mirror is not needed. */
export function mirrorInstruction(m: MirrorDecision): string | null {
  if (m.designSpace === "ON") return "Set Mirror ON for this mat in Design Space. The file is not mirrored.";
  if (m.designSpace === "OFF")
    return "Set Mirror OFF for this mat in Design Space. The file is already mirrored.";
  return null;
}

/** Layers whose operation must be set again after the upload. */
export const layersToReassign = (p: Preflight): { id: string; name: string; operation: string }[] =>
  reassignments(p.facts).map((r: Reassignment) => ({
    id: r.layer.id,
    name: r.layer.name,
    operation: cutOperationLabels[r.operation],
  }));

/**
 * "Required: 24 in, available: 10 in — short by 14 in.", the lengths written by `len` in the
 * workspace unit; null without a required length.
 */
export function materialLine(use: MaterialUse, len: (mm: number) => string): string | null {
  if (!use.ok) return null;
  const head = `Required: ${len(use.requiredMm)}`;
  if (use.remainingMm === null) return `${head}. Remaining length is not tracked for this material.`;
  if (use.shortfallMm !== null)
    return `${head}, available: ${len(use.remainingMm)} — short by ${len(use.shortfallMm)}.`;
  return `${head}, available: ${len(use.remainingMm)}.`;
}

/** The drawer's verdict on the findings. */
export function analysisLine(counts: Counts): { verdict: string; detail: string } {
  const verdict =
    counts.errors > 0 ? "Fix before export" : counts.warnings > 0 ? "Review before export" : "Ready to cut";
  return {
    verdict,
    detail: `${counts.errors} error${counts.errors === 1 ? "" : "s"} · ${counts.warnings} warning${counts.warnings === 1 ? "" : "s"}`,
  };
}
