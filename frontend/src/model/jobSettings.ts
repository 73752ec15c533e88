// What a fresh job-settings record holds per print mode, the garment vocabulary the settings
// screens offer, and the advice derived from it.
import type { InkSystem, JobSettings, PrintMode, PrinterProfile, UnderbaseSettings } from "./records";

export function defaultJobSettings(mode: PrintMode): JobSettings {
  return {
    mode,
    quality: "PRODUCTION",
    inkOrder: mode === "DTF" ? "COLOR_THEN_WHITE" : "WHITE_THEN_COLOR",
    color: {
      cmykIccId: null,
      renderingIntent: "PERCEPTUAL",
      totalInkLimit: 320,
      channelLimitC: 100,
      channelLimitM: 100,
      channelLimitY: 100,
      channelLimitK: 100,
    },
    underbase: {
      enabled: true,
      density: 80,
      maxWhite: 100,
      minWhite: 0,
      chokeMm: 0.15,
      spreadMm: 0,
      gamma: 1,
      threshold: 8,
      highlightWhite: false,
      blackKnockout: true,
      transparencyCompensation: 0,
    },
    inkDensity: 100,
    garmentType: "T-Shirt",
    garmentColor: "Black",
    garmentSize: "L",
    substrate: null,
    objectHeightMm: null,
    substrateId: null,
  };
}

export const printModeLabels: Record<PrintMode, string> = {
  DTG: "DTG",
  DTF: "DTF",
  UV_FLATBED: "UV Flatbed",
};

export const qualities: readonly { value: string; label: string }[] = [
  { value: "DRAFT", label: "Draft" },
  { value: "PRODUCTION", label: "Production" },
  { value: "HIGH_QUALITY", label: "High quality" },
  { value: "FINE_DETAIL", label: "Fine detail" },
  { value: "PHOTO", label: "Photo" },
  { value: "CUSTOM", label: "Custom" },
];

/** The label of a print quality; a value this build does not know is shown as it came. */
export const qualityLabel = (value: string): string =>
  qualities.find((q) => q.value === value)?.label ?? value;

export const garmentTypes: readonly string[] = [
  "T-Shirt",
  "Long Sleeve Tee",
  "Tank Top",
  "V-Neck Tee",
  "Ringer Tee",
  "Youth Tee",
  "Toddler Tee",
  "Onesie",
  "Polo",
  "Hoodie",
  "Zip Hoodie",
  "Crewneck Sweatshirt",
  "Quarter-Zip",
  "Jogger",
  "Sweatpants",
  "Shorts",
  "Apron",
  "Tote",
  "Drawstring Bag",
  "Cap",
  "Beanie",
  "Bandana",
  "Tea Towel",
  "Pillow Cover",
  "Blanket",
  "Custom",
];

export type SizeGroup = "Adult" | "Youth" | "Toddler" | "Baby";
export const sizeGroups: Record<SizeGroup, { sizes: readonly string[]; defaultSize: string }> = {
  Adult: { sizes: ["XS", "S", "M", "L", "XL", "2XL", "3XL", "4XL"], defaultSize: "L" },
  Youth: { sizes: ["YXS", "YS", "YM", "YL", "YXL"], defaultSize: "YM" },
  Toddler: { sizes: ["2T", "3T", "4T", "5T"], defaultSize: "3T" },
  Baby: { sizes: ["NB", "6M", "12M", "18M", "24M"], defaultSize: "12M" },
};

export const oneSize = "One size";
export const oneSizeProducts: readonly string[] = [
  "Apron",
  "Tote",
  "Drawstring Bag",
  "Cap",
  "Beanie",
  "Bandana",
  "Tea Towel",
  "Pillow Cover",
  "Blanket",
];

export function sizeGroupOf(garmentType: string): SizeGroup {
  if (garmentType === "Youth Tee") return "Youth";
  if (garmentType === "Toddler Tee") return "Toddler";
  if (garmentType === "Onesie") return "Baby";
  return "Adult";
}

export const sizesFor = (garmentType: string): readonly string[] =>
  oneSizeProducts.includes(garmentType) ? [oneSize] : sizeGroups[sizeGroupOf(garmentType)].sizes;

export const defaultSizeFor = (garmentType: string): string =>
  oneSizeProducts.includes(garmentType) ? oneSize : sizeGroups[sizeGroupOf(garmentType)].defaultSize;

export const garmentColors: readonly { name: string; css: string }[] = [
  ["White", "#ffffff"],
  ["Natural", "#efe7d6"],
  ["Sand", "#dfd0b8"],
  ["Ash", "#d5d7d8"],
  ["Light Pink", "#f2c9d4"],
  ["Powder Blue", "#bcd6e8"],
  ["Butter", "#f5e6a3"],
  ["Mint", "#bfe3cf"],
  ["Lavender", "#cdc3e3"],
  ["Sport Grey", "#a8a9ad"],
  ["Heather Grey", "#9b9ea2"],
  ["Silver", "#c3c6c9"],
  ["Yellow", "#f2c500"],
  ["Gold", "#d8a318"],
  ["Orange", "#e0641f"],
  ["Safety Orange", "#f24e13"],
  ["Coral", "#e2665c"],
  ["Pink", "#e05a8e"],
  ["Carolina Blue", "#7ba7d7"],
  ["Sky", "#6fb4dd"],
  ["Kelly Green", "#2f9e56"],
  ["Lime", "#8bc63f"],
  ["Tan", "#b99a70"],
  ["Red", "#b3262e"],
  ["Cardinal", "#8c2431"],
  ["Maroon", "#6b2233"],
  ["Burgundy", "#5a1f2c"],
  ["Royal Blue", "#1f4bd8"],
  ["Navy", "#1f2a4a"],
  ["Purple", "#54307c"],
  ["Forest Green", "#22503a"],
  ["Military Green", "#4a5238"],
  ["Brown", "#5a3f2e"],
  ["Charcoal", "#3f4246"],
  ["Dark Heather", "#4b4f55"],
  ["Black", "#17181a"],
].map(([name, css]) => ({ name: name!, css: css! }));

export const uvSubstrates: readonly string[] = [
  "Acrylic",
  "Glass",
  "Metal",
  "Wood",
  "Coated plastic",
  "PET",
  "PVC",
  "ABS",
  "Phone case",
];
export const customSubstrateValue = "__CUSTOM__";

/** "#rrggbb" for a hex colour (3 or 6 digits, "#" optional) or a known garment colour name. */
export function garmentColorCss(value: string): string | null {
  const hex = /^#?([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(value.trim());
  if (hex) {
    const digits = hex[1]!.toLowerCase();
    const six = digits.length === 3 ? [...digits].map((d) => d + d).join("") : digits;
    return `#${six}`;
  }
  const wanted = value.trim().toLowerCase();
  return garmentColors.find((c) => c.name.toLowerCase() === wanted)?.css ?? null;
}

export function relativeLuminance(css: string): number {
  const channel = (offset: number) => {
    const c = parseInt(css.slice(offset, offset + 2), 16) / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(1) + 0.7152 * channel(3) + 0.0722 * channel(5);
}

export type GarmentTone = "LIGHT" | "MID" | "DARK" | "UNKNOWN";

export function garmentTone(value: string): GarmentTone {
  const css = garmentColorCss(value);
  if (!css) return "UNKNOWN";
  const l = relativeLuminance(css);
  if (l >= 0.55) return "LIGHT";
  if (l <= 0.18) return "DARK";
  return "MID";
}

const underbaseAdviceText: Record<GarmentTone, string> = {
  DARK: "This garment is dark — colour printed on it without a white underbase will look muddy or vanish.",
  LIGHT: "This garment is light — CMYK alone usually reads on it, and an underbase costs ink and cure time.",
  MID: "This garment is a mid tone — whether it needs an underbase depends on the artwork and your ink. Print one and look at it.",
  UNKNOWN: "This app does not recognise this colour, so it has no view on whether an underbase is needed.",
};

export const underbaseAdvice = (mode: PrintMode, garmentColor: string): string | null =>
  mode === "DTG" ? underbaseAdviceText[garmentTone(garmentColor)] : null;

export function isWhiteGarment(value: string): boolean {
  if (value.trim().toLowerCase() === "white") return true;
  return /^#?([0-9a-f]{3}|[0-9a-f]{6})$/i.test(value.trim()) && garmentColorCss(value) === "#ffffff";
}

export const inkSystemLabels: Record<InkSystem, { short: string; long: string }> = {
  DTG_TEXTILE: { short: "DTG Textile", long: "DTG textile (water-based)" },
  DTF_PIGMENT: { short: "DTF Pigment", long: "DTF pigment (film transfer)" },
  UV: { short: "UV", long: "UV-curable" },
  CUSTOM: { short: "Custom", long: "Custom / unknown" },
};
const expectedInkSystem: Record<PrintMode, InkSystem> = {
  DTG: "DTG_TEXTILE",
  DTF: "DTF_PIGMENT",
  UV_FLATBED: "UV",
};

/** Why a profile cannot print a mode with the ink it has installed, or null when it can. */
export function inkSystemRefusal(profile: PrinterProfile, mode: PrintMode): string | null {
  const label = printModeLabels[mode];
  if (!(profile.supportedModes ?? []).includes(mode))
    return `Printer profile "${profile.name}" does not support ${label} mode`;
  if (profile.inkSystem === "CUSTOM")
    return `Installed ink system (Custom) cannot be assumed to match ${label} mode — verify the physically installed chemistry and configure the printer profile accordingly`;
  if (profile.inkSystem !== expectedInkSystem[mode]) {
    const short = profile.inkSystem ? inkSystemLabels[profile.inkSystem].short : String(profile.inkSystem);
    return `Installed ink system (${short}) does not match ${label} mode — switching chemistries requires physical flushing/reconfiguration`;
  }
  return null;
}

export const inkRoles = [
  { role: "CYAN", code: "C", name: "Cyan" },
  { role: "MAGENTA", code: "M", name: "Magenta" },
  { role: "YELLOW", code: "Y", name: "Yellow" },
  { role: "BLACK", code: "K", name: "Black" },
  { role: "WHITE", code: "W", name: "White" },
  { role: "WHITE2", code: "W2", name: "White 2" },
  { role: "VARNISH", code: "V", name: "Varnish" },
  { role: "UNASSIGNED", code: "—", name: "Unassigned" },
] as const;

export const profileHasWhite = (profile: PrinterProfile): boolean =>
  (profile.channels ?? []).some((c) => c.role === "WHITE" || c.role === "WHITE2");

export const isGt3Profile = (profile: PrinterProfile): boolean =>
  `${profile.baseEngine ?? ""} ${profile.printerType ?? ""}`.toUpperCase().includes("GT-3");

export const jobStatusOrder = [
  "PRINTING",
  "READY",
  "PREPARING",
  "RIP",
  "PAUSED",
  "HELD",
  "ERROR",
  "COMPLETE",
  "CANCELED",
] as const;

export const simulatedPrinterStates = [
  "READY",
  "BUSY",
  "OFFLINE",
  "ERROR",
  "PAPER_ERROR",
  "HEAD_ERROR",
  "MAINTENANCE_ALERT",
  "USB_DISCONNECT",
] as const;

// The underbase that emits the most white ink; threshold, choke and spread are left alone because
// they decide where the white sits against the artwork edge.
type MaxWhiteField = {
  field: keyof UnderbaseSettings;
  value: boolean | number | string;
  label: string;
  percent: boolean;
};
export const maxWhiteFields: readonly MaxWhiteField[] = [
  { field: "enabled", value: true, label: "Generate white underbase", percent: false },
  { field: "density", value: 100, label: "Density", percent: true },
  { field: "maxWhite", value: 100, label: "Max white", percent: true },
  { field: "minWhite", value: 100, label: "Min white", percent: true },
  { field: "gamma", value: 2, label: "Gamma", percent: false },
  { field: "transparencyCompensation", value: 100, label: "Transparency comp.", percent: true },
  { field: "highlightWhite", value: true, label: "Highlight white", percent: false },
  { field: "blackKnockout", value: false, label: "Black knockout", percent: false },
  { field: "source", value: "TRANSPARENCY", label: "White follows", percent: false },
];

/** The notes shown beside the Max White control, in this order. */
export const maxWhiteNotes: readonly string[] = [
  "Sets every white control to the value that emits the most ink. It does NOT change the alpha threshold, choke or spread — those decide where the white sits relative to the artwork edge, and widening them makes white show past the design.",
  "On a system-print job only two of these reach the driver: the underbase switch itself (ArInk=WhiteColor vs ColorOnly) and Density (as ArHighlight and ArMask). The rest shape the white plane this app separates, which that path does not run.",
  "Min white at 100% alone saturates the plane our separation computes — the other values start to matter again as soon as you bring Min white back down.",
];

function maxWhiteValueText(f: MaxWhiteField, value: unknown): string {
  if (typeof value === "boolean") return value ? "on" : "off";
  if (f.field === "source") return value === "LUMINANCE" ? "Luminance" : "Transparency";
  if (f.field === "gamma" && typeof value === "number") return value.toFixed(2);
  return `${String(value)}${f.percent ? "%" : ""}`;
}

export type MaxWhiteChange = { field: keyof UnderbaseSettings; label: string; from: string; to: string };

/** The fields that Max White would change; empty when the underbase is already at Max White. */
export function maxWhiteChanges(u: UnderbaseSettings): MaxWhiteChange[] {
  return maxWhiteFields
    .filter((f) => (f.field === "source" ? (u.source ?? "TRANSPARENCY") : u[f.field]) !== f.value)
    .map((f) => ({
      field: f.field,
      label: f.label,
      from: maxWhiteValueText(f, f.field === "source" ? (u.source ?? "TRANSPARENCY") : u[f.field]),
      to: maxWhiteValueText(f, f.value),
    }));
}

export function applyMaxWhite(u: UnderbaseSettings): UnderbaseSettings {
  const next: Record<string, unknown> = { ...u };
  for (const change of maxWhiteChanges(u)) {
    next[change.field] = maxWhiteFields.find((f) => f.field === change.field)!.value;
  }
  return next as UnderbaseSettings;
}

export const underbaseOffNote =
  "White underbase switched OFF — this garment is light, so CMYK alone usually reads and white would only cost ink and cure time. Turn it back on if you want it.";
export const underbaseOnNote =
  "White underbase switched back ON — this garment is dark, and colour printed on it without white will look muddy or vanish. Turn it off if you meant to print without.";

/** The automatic underbase switch for a DTG garment colour; null when nothing changes. */
export function autoUnderbase(settings: JobSettings): { enabled: boolean; note: string } | null {
  if (settings.mode !== "DTG") return null;
  const tone = garmentTone(settings.garmentColor ?? "");
  if (tone === "LIGHT" && settings.underbase.enabled) return { enabled: false, note: underbaseOffNote };
  if (tone === "DARK" && !settings.underbase.enabled) return { enabled: true, note: underbaseOnNote };
  return null;
}
