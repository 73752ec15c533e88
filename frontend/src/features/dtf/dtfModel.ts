// The DTF studio's reading of the store: its card facts, whether a job can be
// queued, and the preflight with what nothing measures said as not known.
import type { ArtworkRecord, InkOrder, InkOutput, JobSettings } from "../../api/records.gen";
import type { SummaryRow } from "../../model/media";
import { outputSummary } from "../../model/media";
import { effectiveDpi, mmFromPx } from "../../model/units";

export const baseName = (fileName: string): string => fileName.replace(/\.[^.]+$/, "") || fileName;

export type CardFacts = { px: string; mm: string; dpi: string; badge: "Transparent" | "Background" };

export function cardFacts(
  a: Pick<ArtworkRecord, "widthPx" | "heightPx" | "dpiX" | "dpiY" | "dpiAssumed" | "hasAlpha">,
): CardFacts {
  const dpiX = a.dpiX > 0 ? a.dpiX : 300;
  const dpiY = a.dpiY > 0 ? a.dpiY : dpiX;
  return {
    px: `${a.widthPx} × ${a.heightPx} px`,
    mm: `${mmFromPx(a.widthPx, dpiX).toFixed(1)} × ${mmFromPx(a.heightPx, dpiY).toFixed(1)} mm`,
    dpi: a.dpiAssumed ? "DPI assumed" : `${Math.round(a.dpiX)} DPI`,
    badge: a.hasAlpha ? "Transparent" : "Background",
  };
}

/** Why "Add to Queue" cannot run now, or null when it can. */
export const queueRefusal = (hasArtwork: boolean, placed: boolean, hasProfile = true): string | null =>
  !hasArtwork
    ? "Select artwork first"
    : !placed
      ? "No platen selected"
      : !hasProfile
        ? "No printer profile selected"
        : null;

export type PreflightInput = {
  artwork: Pick<ArtworkRecord, "fileName" | "widthPx" | "hasAlpha"> | null;
  settings: Pick<JobSettings, "underbase" | "media" | "color"> & {
    inkOutput?: InkOutput;
    inkOrder?: InkOrder;
  };
  placement: { widthMm: number; heightMm: number } | null;
  profileHasWhite: boolean;
  bedWidthMm: number;
  bedHeightMm: number;
};

export function dtfPreflight(p: PreflightInput): SummaryRow[] {
  const a = p.artwork;
  const s = p.settings;
  const colourOnly = s.inkOutput === "COLOR_ONLY";
  const dpi =
    a && p.placement && p.placement.widthMm > 0
      ? Math.round(effectiveDpi(a.widthPx, p.placement.widthMm))
      : null;
  const icc = !!s.color?.cmykIccId;
  return [
    { ok: a !== null, label: "Artwork selected", detail: a ? a.fileName : "Import artwork to begin" },
    {
      ok: !!a?.hasAlpha,
      label: "Transparency present",
      detail: !a ? "Not checked" : a.hasAlpha ? "Alpha channel detected" : "No alpha channel detected",
    },
    {
      ok: s.underbase.enabled || colourOnly,
      label: "White underbase enabled",
      detail: colourOnly
        ? "Not used: colour only"
        : s.underbase.enabled
          ? "Generated during RIP"
          : "White layer is off",
    },
    {
      ok: s.inkOrder === "COLOR_THEN_WHITE",
      label: "DTF ink order",
      detail: s.inkOrder === "COLOR_THEN_WHITE" ? "Color then white" : "Review ink order",
    },
    {
      ok: dpi !== null && dpi >= 150,
      label: "Effective resolution",
      detail: dpi === null ? "Not calculated" : `${dpi} DPI at placed size`,
    },
    { ok: icc, label: "Output ICC profile", detail: icc ? "Assigned" : "Built-in uncalibrated separation" },
    ...outputSummary({
      settings: s,
      mode: "DTF",
      profileHasWhite: p.profileHasWhite,
      placement: p.placement,
      printerWidthMm: p.bedWidthMm,
      printerFixedLengthMm: p.bedHeightMm,
    }),
  ];
}

// The formats the browser decodes itself; a TIFF original (or any other) is read as its preview.
const browserDecodes = new Set(["PNG", "JPEG", "GIF", "WEBP", "BMP"]);

/**
 * The file the lab works from: the library's copy of the original, or the preview where the browser
 * cannot decode the original's format (TIFF). The imported file's own path is outside what the
 * page may read.
 */
export function labSourceFile(
  art: Pick<ArtworkRecord, "format" | "originalPath" | "previewPath">,
): string | null {
  if (art.originalPath && browserDecodes.has(art.format.toUpperCase())) return art.originalPath;
  return art.previewPath || null;
}
