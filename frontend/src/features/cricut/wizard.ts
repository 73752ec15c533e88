// The four-step "New Cricut Project" wizard as data: its answers, the problem each step still has,
// where the user may go, the custom size with its unit, and the project it makes.
import type { CraftProjectKind } from "../../api/records.gen";
import type { Artboard, CraftProject } from "./projects";
import { defaultProjectName, newProject } from "./projects";
import type { Unit } from "./units";
import { formatLength, parseLength } from "./units";

export type Later = "later";
export type SizeChoice = "12x12" | "12x24" | "letter" | "custom";

export type WizardDraft = {
  step: 1 | 2 | 3 | 4;
  kind: CraftProjectKind | null;
  name: string;
  /** An owned machine's or catalogue model's id, "later", or not answered. */
  machine: string | Later | null;
  material: string | Later | null;
  size: SizeChoice | null;
  custom: { width: string; height: string; unit: Unit };
};

export const sizes: readonly { id: SizeChoice; label: string; hint: string; board?: Artboard }[] = [
  {
    id: "12x12",
    label: "12 × 12 in",
    hint: "A square 12-inch artboard",
    board: { widthMm: 304.8, heightMm: 304.8 },
  },
  {
    id: "12x24",
    label: "12 × 24 in",
    hint: "A long 12 × 24-inch artboard",
    board: { widthMm: 304.8, heightMm: 609.6 },
  },
  { id: "letter", label: "8.5 × 11 in", hint: "US Letter paper", board: { widthMm: 215.9, heightMm: 279.4 } },
  { id: "custom", label: "Custom size", hint: "Width and height in inches or millimetres." },
];

export const stepTitles = ["What are you making?", "Machine", "Material", "Project size"] as const;

export function newWizardDraft(
  defaultMachineId: string | null,
  unit: Unit,
  kind?: CraftProjectKind,
): WizardDraft {
  return {
    step: 1,
    kind: kind ?? null,
    name: "",
    machine: defaultMachineId,
    material: null,
    size: null,
    custom: { width: "", height: "", unit },
  };
}

/** The custom size in millimetres, or the first length error. */
export function customBoard(d: WizardDraft): { ok: true; board: Artboard } | { ok: false; error: string } {
  const w = parseLength(d.custom.width, d.custom.unit, { label: "Width" });
  if (!w.ok) return { ok: false, error: w.error };
  const h = parseLength(d.custom.height, d.custom.unit, { label: "Height" });
  if (!h.ok) return { ok: false, error: h.error };
  return { ok: true, board: { widthMm: w.mm!, heightMm: h.mm! } };
}

export function stepProblem(d: WizardDraft, step: 1 | 2 | 3 | 4): string | null {
  switch (step) {
    case 1:
      return d.kind ? null : "Choose what you are making.";
    case 2:
      return d.machine ? null : "Choose a machine, or “Decide later”.";
    case 3:
      return d.material ? null : "Choose a material, or “Decide later”.";
    case 4: {
      if (!d.size) return "Choose a project size.";
      if (d.size !== "custom") return null;
      const c = customBoard(d);
      return c.ok ? null : c.error;
    }
  }
}

const steps = [1, 2, 3, 4] as const;
export const allSettled = (d: WizardDraft): boolean => steps.every((s) => stepProblem(d, s) === null);

/** Back freely; forward only when every step before the target is settled. */
export function mayGoTo(d: WizardDraft, target: 1 | 2 | 3 | 4): boolean {
  if (target <= d.step) return true;
  return steps.filter((s) => s < target).every((s) => stepProblem(d, s) === null);
}

/** Switches the custom size's unit, converting each typed value that parses; others stay as typed. */
export function switchCustomUnit(d: WizardDraft, unit: Unit): WizardDraft {
  const from = d.custom.unit;
  if (from === unit) return d;
  const convert = (text: string) => {
    const parsed = parseLength(text, from, { optional: true, allowNegative: true });
    return parsed.ok && parsed.mm !== null ? formatLength(parsed.mm, unit) : text;
  };
  return { ...d, custom: { width: convert(d.custom.width), height: convert(d.custom.height), unit } };
}

export function boardOf(d: WizardDraft): Artboard | null {
  if (d.size === "custom") {
    const c = customBoard(d);
    return c.ok ? c.board : null;
  }
  return sizes.find((s) => s.id === d.size)?.board ?? null;
}

/** The project "Create project" makes; null while a step has a problem. */
export function projectFromWizard(d: WizardDraft): CraftProject | null {
  const board = boardOf(d);
  if (!allSettled(d) || !d.kind || !board) return null;
  return newProject({
    name: d.name.trim() || defaultProjectName(d.kind),
    kind: d.kind,
    artboard: board,
    machineProfileId: d.machine === "later" ? null : d.machine,
    materialId: d.material === "later" ? null : d.material,
  });
}
