// The UV studio's raised texture, its mask painter's geometry and history, the texture export's
// file name and the studio's preflight. Object, height and clearance are planning values: nothing
// here claims to know a UV machine, its bed or a cure result.
import type { TextureSettings } from "../../api/records.gen";
import { maskSize } from "../../model/brushMask";

export const maxLevels = 8;
export const defaultTexture: TextureSettings = {
  source: { kind: "ARTWORK_LUMINANCE" },
  levels: 4,
  invert: false,
  threshold: 0,
};

const clampRound = (v: unknown, min: number, max: number, fallback: number): number => {
  const n = typeof v === "string" ? (v.trim() === "" ? NaN : Number(v)) : typeof v === "number" ? v : NaN;
  return Number.isFinite(n) ? Math.min(max, Math.max(min, Math.round(n))) : fallback;
};

/** Levels rounded into 1..8 and the threshold into 0..255; what is not a number takes the default. */
export function normaliseTexture(t: {
  source: TextureSettings["source"];
  levels?: unknown;
  invert?: boolean;
  threshold?: unknown;
}): TextureSettings {
  return {
    source: t.source,
    levels: clampRound(t.levels, 1, maxLevels, defaultTexture.levels),
    invert: t.invert ?? false,
    threshold: clampRound(t.threshold, 0, 255, 0),
  };
}

/** The note under the texture controls: what the RIP makes of the texture with this profile. */
export function textureNote(hasVarnish: boolean, levels: number): string[] {
  return [
    hasVarnish
      ? "Your printer profile has a varnish channel: the RIP adds one varnish pass. Extra height passes must be run by the printer's software from the exported file."
      : "This printer profile has no varnish channel, so the texture is exported as a separate grayscale file for your printer's software. Nothing is sent.",
    `Each of the ${levels} ${levels === 1 ? "pass" : "passes"} covers every pixel at that gray step or lighter.`,
  ];
}

/** The default file name of a texture export: the job's or artwork's name, made safe, then the suffixes. */
export function textureFileName(name: string | null, draft: boolean): string {
  const base = (name ?? "").replace(/\.[^./\\]*$/, "") || "texture";
  const safe = base.replace(/[^A-Za-z0-9_.-]+/g, "-");
  return `${safe}-texture${draft ? "-180dpi-draft" : ""}.png`;
}

/** The mask painter's picture size: the artwork's aspect, its longer side at most 2048 px. */
export const painterMaskSize = maskSize;

/** The brush radius in mask pixels for a size in percent of the artwork's longer side. */
export const painterRadius = (mask: { width: number; height: number }, sizePercent: number): number =>
  Math.max(0.5, (Math.max(mask.width, mask.height) * sizePercent) / 200);

export type MaskFill = "#fff" | "#808080" | "#000";
export const maskBrushes: readonly { fill: MaskFill; label: string }[] = [
  { fill: "#fff", label: "Raise (white)" },
  { fill: "#808080", label: "Half height (gray)" },
  { fill: "#000", label: "Flat / erase (black)" },
];
export type MaskStroke = {
  fill: MaskFill;
  radius: number;
  points: { x: number; y: number }[];
  all?: boolean;
};
export type PainterHistory = { strokes: MaskStroke[]; redo: MaskStroke[] };

export const pushStroke = (h: PainterHistory, s: MaskStroke): PainterHistory => ({
  strokes: [...h.strokes, s],
  redo: [],
});
export const undo = (h: PainterHistory): PainterHistory =>
  h.strokes.length === 0
    ? h
    : { strokes: h.strokes.slice(0, -1), redo: [h.strokes[h.strokes.length - 1]!, ...h.redo] };
export const redo = (h: PainterHistory): PainterHistory =>
  h.redo.length === 0 ? h : { strokes: [...h.strokes, h.redo[0]!], redo: h.redo.slice(1) };

export type CheckState = "PASS" | "FAIL" | "UNKNOWN";
export type UvRow = { state: CheckState; label: string; detail: string };

export const temporaryObjects = [
  "Phone Case · temporary selection",
  "Coaster · temporary selection",
  "Keychain · temporary selection",
] as const;
export const objects = [...temporaryObjects, "Custom object · user configured"] as const;

/** An object height typed in millimetres: a number of 0 or more, else not entered. */
export function objectHeight(text: string): number | null {
  const v = text.trim() === "" ? NaN : Number(text);
  return Number.isFinite(v) && v >= 0 ? v : null;
}

export function uvPreflight(p: {
  artworkName: string | null;
  object: string;
  heightText: string;
  white: boolean;
  outputProfile: string;
  output: readonly { ok: boolean; label: string; detail: string }[];
}): UvRow[] {
  const h = objectHeight(p.heightText);
  const temporary = (temporaryObjects as readonly string[]).includes(p.object);
  return [
    {
      state: p.artworkName ? "PASS" : "FAIL",
      label: "Artwork selected",
      detail: p.artworkName ?? "Import or select artwork",
    },
    {
      state: temporary ? "UNKNOWN" : "PASS",
      label: "Object identified",
      detail: temporary ? "Temporary selection" : p.object,
    },
    {
      state: h === null ? "UNKNOWN" : "PASS",
      label: "Object height entered",
      detail: h === null ? "Height not measured" : `${h} mm · user configured`,
    },
    {
      state: p.white ? "PASS" : "UNKNOWN",
      label: "White layer enabled",
      detail: p.white ? "Planning layer enabled" : "No white underbase",
    },
    {
      state: p.outputProfile === "Not assigned" ? "UNKNOWN" : "PASS",
      label: "ICC assigned",
      detail: p.outputProfile === "Not assigned" ? "No verified profile" : p.outputProfile,
    },
    { state: "FAIL", label: "Bed and head clearance", detail: "Printer limits and jig height are not known" },
    { state: "UNKNOWN", label: "Live printer state", detail: "Not known · not asked yet" },
    ...p.output.map((r): UvRow => ({ state: r.ok ? "PASS" : "FAIL", label: r.label, detail: r.detail })),
  ];
}
