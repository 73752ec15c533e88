// Measured production sizes for new artwork: the built-in sizes, the size arithmetic of the
// new-artwork dialog, and the shop's own saved sizes kept in local storage.
import { readJson, writeText, type KeyValueStore } from "./safeStorage";

export type ArtboardUnit = "in" | "cm" | "mm" | "px";
export const artboardUnits: readonly { id: ArtboardUnit; label: string }[] = [
  { id: "in", label: "Inches" },
  { id: "cm", label: "Centimeters" },
  { id: "mm", label: "Millimeters" },
  { id: "px", label: "Pixels" },
];

export type BuiltinSize = {
  id: string;
  name: string;
  description: string;
  category: "Garments" | "Transfers" | "Merchandise" | "Production";
  widthMm: number;
  heightMm: number;
  garment: boolean;
};

const inch = (
  id: string,
  name: string,
  description: string,
  category: BuiltinSize["category"],
  w: number,
  h: number,
  garment: boolean,
): BuiltinSize => ({ id, name, description, category, widthMm: w * 25.4, heightMm: h * 25.4, garment });

export const builtinSizes: readonly BuiltinSize[] = [
  inch("adult-front", "Adult full front", "Standard centered shirt graphic", "Garments", 12, 16, true),
  inch("adult-oversized", "Adult oversized", "Large statement print", "Garments", 14, 18, true),
  inch("left-chest", "Left chest", "Logo or pocket placement", "Garments", 3.5, 3.5, true),
  inch("youth-front", "Youth front", "Scaled youth garment artwork", "Garments", 9, 12, true),
  inch("sleeve", "Sleeve", "Long vertical sleeve graphic", "Garments", 3, 11, true),
  inch("hoodie-front", "Hoodie front", "Front artwork above the pocket", "Garments", 12, 10, true),
  inch("dtf-transfer", "DTF transfer", "Single transparent transfer", "Transfers", 12, 16, false),
  inch("gang-sheet", "Gang sheet", "Arrange multiple transfers", "Transfers", 22, 60, false),
  inch("vinyl-decal", "Vinyl decal", "Cut-ready decal artwork", "Transfers", 12, 12, false),
  inch("sticker", "Sticker sheet", "Print-and-cut sticker layout", "Merchandise", 8.5, 11, false),
  inch("tote", "Tote bag", "Centered tote decoration", "Merchandise", 10, 12, true),
  inch("hat", "Hat graphic", "Low-profile cap artwork", "Merchandise", 4.5, 2.25, true),
  inch("sublimation", "Sublimation", "Transfer-paper artwork", "Production", 13, 19, false),
  inch("uv", "UV artwork", "Rigid-object print area", "Production", 11.7, 16.5, false),
  {
    id: "laser",
    name: "Laser artwork",
    description: "Engraving or cutting layout",
    category: "Production",
    widthMm: 400,
    heightMm: 400,
    garment: false,
  },
];
export const sizeCategories = ["Garments", "Transfers", "Merchandise", "Production"] as const;

/** A length in millimetres; 0 for anything that is not a finite length above 0. */
export function toMm(value: number, unit: ArtboardUnit, dpi: number): number {
  if (!Number.isFinite(value) || !(value > 0)) return 0;
  switch (unit) {
    case "in":
      return value * 25.4;
    case "cm":
      return value * 10;
    case "mm":
      return value;
    case "px":
      return Number.isFinite(dpi) && dpi > 0 ? (value / dpi) * 25.4 : 0;
  }
}

export const minSideMm = 2;
export const maxSideMm = 5000;
export const validSize = (widthMm: number, heightMm: number): boolean =>
  [widthMm, heightMm].every((v) => v >= minSideMm && v <= maxSideMm);

export const oriented = (widthMm: number, heightMm: number, landscape: boolean) =>
  landscape ? { widthMm: heightMm, heightMm: widthMm } : { widthMm, heightMm };

const inchText = (mm: number) => {
  const v = mm / 25.4;
  return Math.abs(v - Math.round(v)) <= 0.001 ? String(Math.round(v)) : v.toFixed(1);
};
/** "12 × 16 in · 305 × 406 mm". */
export const sizeLabel = (widthMm: number, heightMm: number): string =>
  `${inchText(widthMm)} × ${inchText(heightMm)} in · ${Math.round(widthMm)} × ${Math.round(heightMm)} mm`;

/** A number typed into a size field: plain decimals only, so "1e3" or "abc" is not a size. */
export function parseSizeField(text: string): number {
  const t = text.trim();
  if (!/^\d*\.?\d+$|^\d+\.$/.test(t)) return Number.NaN;
  return Number(t);
}

// --- saved sizes --------------------------------------------------------------------------------

export const artboardPresetsKey = "quorvex.design.artboard-presets.v1";
export const maxArtboardPresets = 20;

export type ArtboardPreset = {
  id: string;
  name: string;
  width: number;
  height: number;
  unit: ArtboardUnit;
  dpi: number;
  landscape: boolean;
  showGarment: boolean;
};

const isUnit = (u: unknown): u is ArtboardUnit => u === "in" || u === "cm" || u === "mm" || u === "px";
const positive = (n: unknown): n is number => typeof n === "number" && Number.isFinite(n) && n > 0;

function presetOf(v: unknown): ArtboardPreset | null {
  if (typeof v !== "object" || v === null) return null;
  const o = v as Record<string, unknown>;
  if (typeof o.id !== "string" || typeof o.name !== "string") return null;
  const id = o.id.trim();
  const name = o.name.trim();
  if (id.length === 0 || id.length > 80 || name.length === 0 || name.length > 48) return null;
  if (!positive(o.width) || !positive(o.height) || !isUnit(o.unit)) return null;
  if (typeof o.dpi !== "number" || !Number.isFinite(o.dpi) || o.dpi < 36 || o.dpi > 2400) return null;
  if (typeof o.landscape !== "boolean" || typeof o.showGarment !== "boolean") return null;
  return {
    id,
    name,
    width: o.width,
    height: o.height,
    unit: o.unit,
    dpi: o.dpi,
    landscape: o.landscape,
    showGarment: o.showGarment,
  };
}

/** The saved sizes, newest first; elements that break a rule are dropped, unreadable storage reads empty. */
export function readArtboardPresets(store?: KeyValueStore | null): ArtboardPreset[] {
  const raw = readJson(artboardPresetsKey, store);
  if (!Array.isArray(raw)) return [];
  return raw
    .map(presetOf)
    .filter((p): p is ArtboardPreset => p !== null)
    .slice(0, maxArtboardPresets);
}

const freshId = (): string =>
  typeof crypto !== "undefined" && typeof crypto.randomUUID === "function"
    ? crypto.randomUUID()
    : `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;

/** Saves a new size first, replacing an older one of the same name (any case); answers the new list. */
export function saveArtboardPreset(
  existing: readonly ArtboardPreset[],
  preset: Omit<ArtboardPreset, "id">,
  store?: KeyValueStore | null,
): ArtboardPreset[] {
  const name = preset.name.trim().slice(0, 48);
  const fresh: ArtboardPreset = { ...preset, name, id: freshId() };
  const key = name.toLowerCase();
  const list = [fresh, ...existing.filter((p) => p.name.trim().toLowerCase() !== key)].slice(
    0,
    maxArtboardPresets,
  );
  writeText(artboardPresetsKey, JSON.stringify(list), store);
  return list;
}

export function deleteArtboardPreset(
  existing: readonly ArtboardPreset[],
  id: string,
  store?: KeyValueStore | null,
): ArtboardPreset[] {
  const list = existing.filter((p) => p.id !== id);
  writeText(artboardPresetsKey, JSON.stringify(list), store);
  return list;
}

export const presetSizeMm = (p: Pick<ArtboardPreset, "width" | "height" | "unit" | "dpi" | "landscape">) =>
  oriented(toMm(p.width, p.unit, p.dpi), toMm(p.height, p.unit, p.dpi), p.landscape);
