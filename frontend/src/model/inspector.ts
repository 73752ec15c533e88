// The print inspector's rules: the bed measurement form, the quality table, the suggested ICC
// profile, the ink tone curve, screening, size-grading status and the white-underbase captions.
import { defaultJobSettings, qualities } from "./jobSettings";
import type { ColorSettings, JobSettings, PrintMode } from "./records";
import type { SizeGrading } from "./sizeGrading";
import { gradingKey, percentOf, percentText } from "./sizeGrading";

/** The job's colour settings with the defaults filled in where the record leaves a field out. */
export const colorSettingsOf = (
  js: JobSettings,
): Required<Omit<ColorSettings, "cmykIccId">> & {
  cmykIccId: string | null;
} => {
  const c = { brightness: 0, contrast: 0, toneCurve: [], ...defaultJobSettings(js.mode).color, ...js.color };
  return {
    cmykIccId: c.cmykIccId ?? null,
    renderingIntent: c.renderingIntent ?? "PERCEPTUAL",
    totalInkLimit: c.totalInkLimit ?? 320,
    channelLimitC: c.channelLimitC ?? 100,
    channelLimitM: c.channelLimitM ?? 100,
    channelLimitY: c.channelLimitY ?? 100,
    channelLimitK: c.channelLimitK ?? 100,
    brightness: c.brightness ?? 0,
    contrast: c.contrast ?? 0,
    toneCurve: c.toneCurve ?? [],
  };
};

/** A length in millimetres rounded to 0.1, without a trailing ".0". */
export const mmText = (mm: number): string => String(Math.round(mm * 10) / 10);

/** Typed slider text: a comma counts as a decimal point, clamped and rounded; null when unreadable. */
export function sliderValue(text: string, min: number, max: number, decimals: number): number | null {
  const v = Number(text.trim().replace(",", "."));
  if (text.trim() === "" || !Number.isFinite(v)) return null;
  const f = 10 ** decimals;
  return Math.round(Math.min(max, Math.max(min, v)) * f) / f;
}

// --- bed measurement -----------------------------------------------------------------------------

export type BedCheck = { problems: string[]; warnings: string[]; widthMm: number; heightMm: number };

/** The typed bed size checked: problems block the save, warnings are raised after it. */
export function checkBedMeasurement(
  widthText: string,
  heightText: string,
  platen: { name: string; widthMm: number; heightMm: number } | null,
): BedCheck {
  const problems: string[] = [];
  const read = (text: string, side: "Width" | "Height"): number => {
    const value = text.trim() === "" ? NaN : Number(text.trim().replace(",", "."));
    if (!Number.isFinite(value)) problems.push(`${side} is not a number.`);
    else if (value <= 0)
      problems.push(`${side} must be greater than zero — zero is how this app stores "not measured".`);
    return value;
  };
  const widthMm = read(widthText, "Width");
  const heightMm = read(heightText, "Height");
  const warnings: string[] = [];
  if (problems.length === 0 && platen && (platen.widthMm > widthMm || platen.heightMm > heightMm))
    warnings.push(
      `The "${platen.name}" platen is ${mmText(platen.widthMm)} × ${mmText(platen.heightMm)} mm, which does not fit a bed of ${mmText(widthMm)} × ${mmText(heightMm)} mm. One of the two is wrong and this app cannot tell which — check both before relying on either.`,
    );
  return { problems, warnings, widthMm, heightMm };
}

/** The profile's notes with the operator's measurement appended after a blank line. */
export function notesWithBedMeasurement(
  notes: string,
  isoNow: string,
  widthMm: number,
  heightMm: number,
): string {
  const line = `${isoNow.slice(0, 10)}: bed measured by the operator at ${mmText(widthMm)} × ${mmText(heightMm)} mm. OPERATOR MEASUREMENT — not a vendor figure, and exactly as good as the tape and the person holding it. This supersedes any earlier note here saying the bed had never been measured.`;
  return notes.trim() === "" ? line : `${notes}\n\n${line}`;
}

const unmeasuredWords = /unconfirmed|unmeasured|not measured|not set/i;
const unmeasuredEnding = /\s*[—–-]\s*bed size\s+(unconfirmed|unmeasured|not measured|not set)\s*$/i;

/**
 * What the form offers about a profile name that says the bed was never measured: nothing, a rename
 * that drops a trailing "— bed size not set" (the name itself when nothing would be left), or a hint.
 */
export function bedNameAdvice(
  name: string,
): { kind: "none" } | { kind: "rename"; name: string } | { kind: "hint" } {
  if (!unmeasuredWords.test(name)) return { kind: "none" };
  if (!unmeasuredEnding.test(name)) return { kind: "hint" };
  const shorter = name.replace(unmeasuredEnding, "").trim();
  return { kind: "rename", name: shorter === "" ? name : shorter };
}

// --- quality ------------------------------------------------------------------------------------

type Halftone = "ordered screen" | "error diffusion";
export const qualityRaster: Record<string, { dpi: number; halftone: Halftone }> = {
  DRAFT: { dpi: 360, halftone: "ordered screen" },
  PRODUCTION: { dpi: 720, halftone: "error diffusion" },
  HIGH_QUALITY: { dpi: 1440, halftone: "error diffusion" },
  FINE_DETAIL: { dpi: 1440, halftone: "error diffusion" },
  PHOTO: { dpi: 1440, halftone: "error diffusion" },
  CUSTOM: { dpi: 720, halftone: "error diffusion" },
};

export const qualityDpi = (quality: string): number => qualityRaster[quality]?.dpi ?? 720;

/** "a", "a and b", "a, b and c". */
export function andList(names: readonly string[]): string {
  if (names.length <= 1) return names.join("");
  return `${names.slice(0, -1).join(", ")} and ${names[names.length - 1]}`;
}

/** The note naming the other qualities that give the very same raster, or null. */
export function sameRasterNote(quality: string): string | null {
  const own = qualityRaster[quality];
  if (!own) return null;
  const others = qualities.filter(
    (q) =>
      q.value !== quality &&
      qualityRaster[q.value]?.dpi === own.dpi &&
      qualityRaster[q.value]?.halftone === own.halftone,
  );
  if (others.length === 0) return null;
  return `This produces exactly the same raster as ${andList(others.map((q) => q.label))}: ${own.dpi} dpi, ${own.halftone}. The name is the only difference — resolution and halftone are the only things quality changes.`;
}

// --- ICC profiles -------------------------------------------------------------------------------

/** The "made for" links of an ICC profile. */
export type IccLinks = {
  printerProfileId?: string | null;
  inkSet?: string | null;
  substrateId?: string | null;
};

const linked = (v: string | null | undefined): boolean => typeof v === "string" && v !== "";

/**
 * The ICC profile made for this printer and substrate: links must be empty or match, each set link
 * scores one, the highest score wins (the first on a tie) and a profile without links never does.
 */
export function suggestedIccProfile<P extends IccLinks>(
  profiles: readonly P[],
  printerProfileId: string | null,
  substrateId: string | null | undefined,
): P | null {
  let best: P | null = null;
  let bestScore = 0;
  for (const p of profiles) {
    if (linked(p.printerProfileId) && p.printerProfileId !== printerProfileId) continue;
    if (linked(p.substrateId) && p.substrateId !== substrateId) continue;
    const score = [p.printerProfileId, p.inkSet, p.substrateId].filter(linked).length;
    if (score > bestScore) {
      best = p;
      bestScore = score;
    }
  }
  return best;
}

// --- tone curve ---------------------------------------------------------------------------------

export type CurvePoint = [number, number];
export const curveInputs = [0, 25, 50, 75, 100] as const;

/** The curve's output at `x` percent: sorted points, ends added where missing, linear between. */
export function curveAt(curve: readonly CurvePoint[], x: number): number {
  const pts = [...curve].sort((a, b) => a[0] - b[0]);
  if (pts.length === 0 || pts[0]![0] > 0) pts.unshift([0, 0]);
  if (pts[pts.length - 1]![0] < 100) pts.push([100, 100]);
  if (x <= pts[0]![0]) return pts[0]![1];
  for (let i = 1; i < pts.length; i++) {
    const [x1, y1] = pts[i]!;
    const [x0, y0] = pts[i - 1]!;
    if (x <= x1) return x1 === x0 ? y1 : y0 + ((y1 - y0) * (x - x0)) / (x1 - x0);
  }
  return pts[pts.length - 1]![1];
}

/** The five slider values: the curve at 0, 25, 50, 75 and 100 %, rounded. */
export const curveSliderValues = (curve: readonly CurvePoint[]): number[] =>
  curveInputs.map((x) => Math.round(curveAt(curve, x)));

/** The curve after one slider moved: five points, or none when all five lie on the diagonal. */
export function curveWithSlider(curve: readonly CurvePoint[], index: number, value: number): CurvePoint[] {
  const values = curveSliderValues(curve);
  values[index] = Math.min(100, Math.max(0, Math.round(value)));
  if (values.every((v, i) => v === curveInputs[i])) return [];
  return curveInputs.map((x, i): CurvePoint => [x, values[i]!]);
}

/** How many points sit at inputs the five sliders do not show. */
export const customCurvePoints = (curve: readonly CurvePoint[]): number =>
  curve.filter(([x]) => !(curveInputs as readonly number[]).includes(x)).length;

// --- screening ----------------------------------------------------------------------------------

export type ScreeningSettings = {
  method: "AUTO" | "ERROR_DIFFUSION" | "ORDERED" | "AM";
  lpi: number;
  angleDeg: number;
  dotShape: "ROUND" | "ELLIPTICAL";
  softFeelPct: number;
};

export const defaultScreening: ScreeningSettings = {
  method: "AUTO",
  lpi: 45,
  angleDeg: 22.5,
  dotShape: "ROUND",
  softFeelPct: 0,
};

export const screeningOf = (s: ScreeningSettings | null | undefined): ScreeningSettings =>
  s ?? defaultScreening;

/** The record to store after a change: null for the quality default without soft feel. */
export function nextScreening(
  current: ScreeningSettings | null | undefined,
  patch: Partial<ScreeningSettings>,
): ScreeningSettings | null {
  const next = { ...screeningOf(current), ...patch };
  return next.method === "AUTO" && next.softFeelPct === 0 ? null : next;
}

export const autoScreeningKind = (quality: string): string =>
  quality === "DRAFT" ? "ordered" : "error diffusion";

export const amCellHint = (quality: string, lpi: number): string => {
  const dpi = qualityDpi(quality);
  return `Angle is the Black and White screen; Cyan, Magenta and Yellow are offset by −30°, +30° and +45°. One cell is ${(dpi / lpi).toFixed(1)} px at ${dpi} dpi.`;
};

// --- size grading -------------------------------------------------------------------------------

export function sizeGradingStatus(grading: SizeGrading | null, garmentType: string, size: string): string {
  if (!grading)
    return "Not set up yet: the print stays the same size whatever product or size you pick. Enter your sizes once and it resizes by itself from then on.";
  if (!grading.enabled)
    return "Size grading is off: the print stays the same size for every product and size.";
  const key = gradingKey(garmentType, size);
  const p = percentOf(grading, key);
  return p === null
    ? `${key} has no percentage in your size grading, so the print is not resized for it.`
    : `Print size follows the product and size: ${key} is ${percentText(p)} in your size grading.`;
}

// --- sections -----------------------------------------------------------------------------------

export type InspectorPart =
  | "Placement"
  | "Size & position"
  | "Garment"
  | "DTF Film"
  | "UV Substrate"
  | "Substrate"
  | "Color Management"
  | "Screening"
  | "White Ink Underbase"
  | "Printer"
  | "Presets"
  | "Combine"
  | "Advanced";

/** The inspector's parts in their order, for the print mode, the job's own mode and the user mode. */
export function inspectorParts(
  printMode: PrintMode,
  jobMode: PrintMode,
  garmentColor: string,
  userMode: string,
): InspectorPart[] {
  const parts: (InspectorPart | false)[] = [
    "Placement",
    "Size & position",
    printMode === "DTG" && "Garment",
    printMode === "DTF" && "DTF Film",
    printMode === "UV_FLATBED" && "UV Substrate",
    "Substrate",
    "Color Management",
    "Screening",
    showsWhiteSection(printMode, garmentColor) && "White Ink Underbase",
    "Printer",
    "Presets",
    jobMode !== "DTF" && "Combine",
    (userMode === "PRO" || userMode === "TECHNICIAN") && "Advanced",
  ];
  return parts.filter((p): p is InspectorPart => p !== false);
}

// --- white ink ----------------------------------------------------------------------------------

/**
 * Which white-layer controls a job may use: white-only layers need white first and a profile that
 * declares a white channel; the yellow layer needs white first and no profile that lacks white.
 */
export function whiteLayerRules(
  inkOrder: string | null | undefined,
  profileHasWhiteChannel: boolean | null,
): { layersAllowed: boolean; yellowAllowed: boolean; caption: "COLOR_FIRST" | "NO_WHITE" | null } {
  const whiteFirst = (inkOrder ?? "WHITE_THEN_COLOR") === "WHITE_THEN_COLOR";
  const lacksWhite = profileHasWhiteChannel === false;
  return {
    layersAllowed: whiteFirst && profileHasWhiteChannel === true,
    yellowAllowed: whiteFirst && !lacksWhite,
    caption: !whiteFirst ? "COLOR_FIRST" : lacksWhite ? "NO_WHITE" : null,
  };
}

/** Whether the White Ink Underbase section shows: not for a DTG job on a white garment. */
export function showsWhiteSection(mode: PrintMode, garmentColor: string): boolean {
  if (mode !== "DTG") return true;
  const c = garmentColor.trim().toLowerCase();
  return !(c === "white" || c === "#fff" || c === "#ffffff");
}

const plural = (n: number) => (n === 1 ? "" : "s");

/** What the white-only layers do with the underbase on or off, for n layers above 0. */
export function whiteLayerCaption(n: number, underbaseOn: boolean, density: number): string {
  const head = underbaseOn
    ? `${n} white-only layer${plural(n)}, then the colour pass with its own underbase — ${n + 1} layers of white in all. Turn the underbase off for exactly ${n}.`
    : `${n} white-only layer${plural(n)}, then colour with no further white — ${n} layer${plural(n)} of white in all.`;
  return `${head} Each layer is laid at Density ${Math.round(density)}%. Each layer is a separate print job on the SAME garment: leave it on the platen and do not move it between them. One copy at a time.`;
}

/** How the white mask stands against the selected artwork. */
export function brushMaskCaption(
  mask: { artworkSha256: string } | null | undefined,
  artworkSha256: string | null | undefined,
): string {
  if (!mask) return "No mask. Paint one to add or remove white by hand, or knock out colour and white.";
  return mask.artworkSha256 === artworkSha256
    ? "A painted mask is in use: it adds, removes or knocks out white where you painted."
    : "The painted mask belongs to a different artwork. Remove it or paint a new one.";
}
