// The craft records as the Cut Studio shows and edits them: machine and material labels, owned
// machine drafts and their checks, and the material form with its conversion to and from the stored
// record.
import type { CraftMaterial, CraftMaterialCategory, OwnedMachine } from "../../api/records.gen";
import type { MachineProfile } from "./catalogue";
import { displayName, heatTransferKinds, machineById } from "./catalogue";
import type { LengthBaseline, Unit } from "./units";
import { formatLength, formatNumber, parseLength } from "./units";

export const categoryLabels: Record<CraftMaterialCategory, string> = {
  PERMANENT_VINYL: "Permanent vinyl",
  REMOVABLE_VINYL: "Removable vinyl",
  HTV: "Heat-transfer vinyl (HTV)",
  GLITTER_HTV: "Glitter HTV",
  FLOCK: "Flock HTV",
  PRINTABLE_VINYL: "Printable vinyl",
  STICKER_PAPER: "Sticker paper",
  CARDSTOCK: "Cardstock",
  PAPER: "Paper",
  FABRIC: "Fabric",
  FELT: "Felt",
  FAUX_LEATHER: "Faux leather",
  LEATHER: "Leather",
  ACETATE: "Acetate",
  STENCIL: "Stencil material",
  SPECIALTY: "Specialty",
};

export const isHeatTransfer = (category: string): boolean =>
  (heatTransferKinds as readonly string[]).includes(category);

export type MachineLabel = {
  status: "none" | "owned" | "profile" | "missing";
  owned: OwnedMachine | null;
  profile: MachineProfile | null;
  label: string;
};

export function machineLabel(id: string | null | undefined, owned: readonly OwnedMachine[]): MachineLabel {
  if (!id) return { status: "none", owned: null, profile: null, label: "No machine chosen" };
  const mine = owned.find((m) => m.id === id);
  if (mine) {
    const profile = machineById(mine.profileId);
    return {
      status: "owned",
      owned: mine,
      profile,
      label: `${mine.nickname} ${profile ? `(${displayName(profile)})` : "(unknown model)"}`,
    };
  }
  const profile = machineById(id);
  if (profile) return { status: "profile", owned: null, profile, label: displayName(profile) };
  return { status: "missing", owned: null, profile: null, label: "Machine no longer available" };
}

export type MaterialLabel = {
  status: "none" | "found" | "missing";
  material: CraftMaterial | null;
  label: string;
};

export function materialLabel(
  id: string | null | undefined,
  materials: readonly CraftMaterial[],
): MaterialLabel {
  if (!id) return { status: "none", material: null, label: "No material chosen" };
  const found = materials.find((m) => m.id === id);
  if (!found) return { status: "missing", material: null, label: "Material no longer in the library" };
  return { status: "found", material: found, label: materialText(found) };
}

/** "Oracal 651 — Black"; the name alone when no colour is recorded, never a dash with nothing after it. */
export function materialText(m: Pick<CraftMaterial, "name" | "colorName">): string {
  const colour = m.colorName.trim();
  return colour ? `${m.name} — ${colour}` : m.name;
}

export function newOwnedMachine(profileId: string, isDefault: boolean): OwnedMachine {
  const profile = machineById(profileId);
  return {
    id: "",
    profileId,
    nickname: profile ? `My ${profile.model}` : "",
    isDefault,
    notes: "",
    favoriteMaterialIds: [],
  };
}

export const nameLimit = 200;
export const tooLong = "The name is longer than 200 characters.";

export function checkOwnedMachine(m: OwnedMachine): string[] {
  const problems: string[] = [];
  if (!machineById(m.profileId)) problems.push("Choose the machine model from the list.");
  const nickname = m.nickname.trim();
  if (nickname === "") problems.push("Give the machine a name you know it by.");
  if (nickname.length > nameLimit) problems.push(tooLong);
  return problems;
}

export const cleanOwnedMachine = (m: OwnedMachine): OwnedMachine => ({
  ...m,
  nickname: m.nickname.trim(),
  favoriteMaterialIds: [...m.favoriteMaterialIds],
});

/** The machine new projects start with: the one marked default, or none. */
export const defaultOwnedMachine = (owned: readonly OwnedMachine[]): OwnedMachine | null =>
  owned.find((m) => m.isDefault) ?? null;

// ---- The material form ----

export type LengthField = "width" | "remaining" | "sheet" | "thickness";
export const unitLengthFields: readonly LengthField[] = ["width", "remaining", "sheet"];
const lengthLabels: Record<LengthField, string> = {
  width: "Width",
  remaining: "Remaining length",
  sheet: "Sheet length",
  thickness: "Thickness",
};
const lengthKeys = {
  width: "widthMm",
  remaining: "remainingLengthMm",
  sheet: "sheetLengthMm",
  thickness: "thicknessMm",
} as const;

export type MaterialForm = {
  id: string;
  name: string;
  category: CraftMaterialCategory;
  manufacturer: string;
  productLine: string;
  hasColor: boolean;
  colorHex: string;
  colorName: string;
  finish: string;
  lengths: Record<LengthField, string>;
  baseline: Partial<Record<LengthField, LengthBaseline>>;
  notes: string;
  settingsNotes: string;
  toolIds: string[];
  createdAt?: string;
};

export const newMaterialForm = (): MaterialForm => ({
  id: "",
  name: "",
  category: "PERMANENT_VINYL",
  manufacturer: "",
  productLine: "",
  hasColor: false,
  colorHex: "#000000",
  colorName: "",
  finish: "",
  lengths: { width: "", remaining: "", sheet: "", thickness: "" },
  baseline: {},
  notes: "",
  settingsNotes: "",
  toolIds: [],
});

/** Thickness is always millimetres, shown with up to four decimals. */
const fieldUnit = (field: LengthField, unit: Unit): Unit => (field === "thickness" ? "mm" : unit);
const showLength = (field: LengthField, mm: number, unit: Unit) =>
  field === "thickness" ? formatNumber(mm, 4) : formatLength(mm, unit);

export function formFromMaterial(m: CraftMaterial, unit: Unit): MaterialForm {
  const lengths = { width: "", remaining: "", sheet: "", thickness: "" };
  const baseline: MaterialForm["baseline"] = {};
  for (const field of [...unitLengthFields, "thickness"] as LengthField[]) {
    const mm = m[lengthKeys[field]];
    const text = typeof mm === "number" ? showLength(field, mm, unit) : "";
    lengths[field] = text;
    baseline[field] = { text, unit: fieldUnit(field, unit), mm: typeof mm === "number" ? mm : null };
  }
  const hex = typeof m.colorHex === "string" ? m.colorHex : null;
  return {
    id: m.id ?? "",
    name: m.name,
    category: m.category,
    manufacturer: m.manufacturer,
    productLine: m.productLine,
    hasColor: hex !== null,
    colorHex: hex ?? "#000000",
    colorName: m.colorName,
    finish: m.finish,
    lengths,
    baseline,
    notes: m.notes,
    settingsNotes: m.settingsNotes,
    toolIds: [...m.toolIds],
    createdAt: m.createdAt,
  };
}

/** Rewrites the open form's unit lengths in the new unit; text that does not parse is left as typed. */
export function convertFormUnit(form: MaterialForm, from: Unit, to: Unit): MaterialForm {
  if (from === to) return form;
  const lengths = { ...form.lengths };
  const baseline = { ...form.baseline };
  for (const field of unitLengthFields) {
    const text = lengths[field];
    const kept = baseline[field];
    const parsed = parseLength(text, from, { optional: true, allowNegative: true }, kept);
    if (!parsed.ok || parsed.mm === null) continue;
    const next = formatLength(parsed.mm, to);
    lengths[field] = next;
    if (kept && kept.text === text && kept.unit === from)
      baseline[field] = { text: next, unit: to, mm: kept.mm };
    else delete baseline[field];
  }
  return { ...form, lengths, baseline };
}

const hexPattern = /^#[0-9a-fA-F]{6}$/;

export type BuiltMaterial = { ok: true; material: CraftMaterial } | { ok: false; problems: string[] };

/** Checks the form and builds the record to store, listing every problem. */
export function materialFromForm(form: MaterialForm, unit: Unit): BuiltMaterial {
  const problems: string[] = [];
  const name = form.name.trim();
  if (name === "") problems.push("Give the material a name.");
  if (name.length > nameLimit) problems.push(tooLong);
  if (form.hasColor && !hexPattern.test(form.colorHex.trim()))
    problems.push("The swatch colour is not a #rrggbb colour.");
  const mm: Partial<Record<LengthField, number | null>> = {};
  for (const field of [...unitLengthFields, "thickness"] as LengthField[]) {
    const parsed = parseLength(
      form.lengths[field],
      fieldUnit(field, unit),
      { label: lengthLabels[field], optional: true },
      form.baseline[field],
    );
    if (parsed.ok) mm[field] = parsed.mm;
    else problems.push(parsed.error);
  }
  if (problems.length > 0) return { ok: false, problems };
  return {
    ok: true,
    material: {
      id: form.id,
      name,
      category: form.category,
      manufacturer: form.manufacturer.trim(),
      productLine: form.productLine.trim(),
      colorHex: form.hasColor ? form.colorHex.trim().toLowerCase() : null,
      colorName: form.colorName.trim(),
      finish: form.finish.trim(),
      widthMm: mm.width ?? null,
      remainingLengthMm: mm.remaining ?? null,
      sheetLengthMm: mm.sheet ?? null,
      thicknessMm: mm.thickness ?? null,
      notes: form.notes,
      settingsNotes: form.settingsNotes,
      toolIds: [...new Set(form.toolIds)],
      ...(form.createdAt ? { createdAt: form.createdAt } : {}),
    },
  };
}
