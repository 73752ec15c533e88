// The Print Readiness card's rows: measured facts about one artwork at its placed size, each with a
// status, a badge and a sentence. The basic rows come from the record, the placement and the platen;
// the deep rows from the back end's deep preflight report. Nothing here scores or guesses.
import type { DeepPreflightReport, ThinLineBand } from "../api/records.gen";
import type { PrinterProfile } from "./records";
import { profileHasWhite } from "./jobSettings";
import { entirelyOutside, rotatedBounds, type Area } from "./placement";
import { keyOutApplies, keyOutFinding, type WhiteCensus } from "./pureWhite";
import { effectiveDpi, lengthText, sizeText, type Unit } from "./units";

export const readinessTargetDpi = 300;
export const readinessFloorDpi = 150;
const blurSharpBand = 150;
const blurSoftBand = 50;
const tolerance = 1e-6;

export type CheckStatus = "good" | "warning" | "poor";
export type CheckRow = { id: string; label: string; status: CheckStatus; badge: string; detail: string };

// --- formatting ---------------------------------------------------------------------------------

export const countText = (n: number): string => n.toLocaleString();
export const plural = (n: number, noun: string): string => `${countText(n)} ${noun}${n === 1 ? "" : "s"}`;
export const dotWidthText = (dots: number, mm: number, dpi: number): string =>
  `${dots} dots (~${mm.toFixed(2)} mm at ${Math.round(dpi)} dpi)`;
export function shareText(p: number | null | undefined): string {
  if (p === null || p === undefined || !Number.isFinite(p)) return "—";
  if (p > 0 && p < 0.1) return "<0.1%";
  return `${p.toFixed(1)}%`;
}

// --- basic rows ---------------------------------------------------------------------------------

export type ReadinessArtwork = {
  id: string;
  widthPx: number;
  heightPx: number;
  dpiX: number;
  dpiY: number;
  dpiAssumed: boolean;
  hasAlpha: boolean;
};
export type ReadinessPlacement = {
  xMm: number;
  yMm: number;
  widthMm: number;
  heightMm: number;
  rotationDeg: number;
};
export type ReadinessPlaten = { name: string; area: Area };

export type BasicInputs = {
  artwork: ReadinessArtwork;
  placement: ReadinessPlacement | null;
  platen: ReadinessPlaten | null;
  printMode: string;
  garmentColor: string;
  unit: Unit;
};

const nativeMm = (px: number, dpi: number) => (dpi > 0 && Number.isFinite(dpi) ? (px / dpi) * 25.4 : 0);

/** The pixels per inch the artwork prints at: at its placed width, or its own width when not placed. */
export function readinessDpi(a: ReadinessArtwork, placement: ReadinessPlacement | null) {
  const placed = !!placement && placement.widthMm > 0;
  const widthMm = placed ? placement.widthMm : nativeMm(a.widthPx, a.dpiX);
  return { placed, widthMm, dpi: effectiveDpi(a.widthPx, widthMm) };
}

export type DpiStatus = CheckStatus;
export const dpiStatus = (dpi: number): DpiStatus =>
  dpi >= readinessTargetDpi ? "good" : dpi >= readinessFloorDpi ? "warning" : "poor";

function resolutionRow(i: BasicInputs): CheckRow {
  const { placed, widthMm, dpi } = readinessDpi(i.artwork, i.placement);
  const status = dpiStatus(dpi);
  const badge = { good: "GOOD", warning: "FAIR", poor: "POOR" }[status];
  const tail = {
    good: " — at or above the 300 DPI target for crisp output.",
    warning: " — below the 300 DPI target; fine detail may soften.",
    poor: " — under 150 DPI; expect visible pixelation at this size.",
  }[status];
  const where = placed ? "" : " (native size — no placement set yet)";
  return {
    id: "dpi",
    label: "Effective resolution",
    status,
    badge,
    detail: `${Math.round(dpi)} DPI at ${lengthText(widthMm, i.unit)} wide${where}${tail}`,
  };
}

function metadataRow(a: ReadinessArtwork): CheckRow {
  if (a.dpiAssumed)
    return {
      id: "meta",
      label: "Resolution metadata",
      status: "warning",
      badge: "ASSUMED",
      detail: "No DPI metadata found; 300 DPI assumed — verify physical size.",
    };
  return {
    id: "meta",
    label: "Resolution metadata",
    status: "good",
    badge: "PRESENT",
    detail: `File reports ${Math.round(a.dpiX)} × ${Math.round(a.dpiY)} DPI.`,
  };
}

function transparencyRow(a: ReadinessArtwork, printMode: string): CheckRow {
  const row = (status: CheckStatus, badge: string, detail: string): CheckRow => ({
    id: "alpha",
    label: "Transparency",
    status,
    badge,
    detail,
  });
  if (a.hasAlpha)
    return row(
      "good",
      "ALPHA",
      "Alpha channel present — transparent areas print no ink. Deep checks measure how much of it is only partly transparent (halo risk under white ink).",
    );
  if (printMode === "DTG")
    return row(
      "warning",
      "NO ALPHA",
      "No alpha channel — the full rectangle will print. Use Improve for Print or Remove background to create a transparent copy.",
    );
  return row("good", "OPAQUE", "No alpha channel — the full image rectangle prints as-is.");
}

function fitRow(i: BasicInputs): CheckRow {
  const row = (status: CheckStatus, badge: string, detail: string): CheckRow => ({
    id: "fit",
    label: "Platen fit",
    status,
    badge,
    detail,
  });
  if (!i.platen)
    return row("warning", "NO PLATEN", "No platen selected — choose one in the PRINT area to check fit.");
  const w = nativeMm(i.artwork.widthPx, i.artwork.dpiX);
  const h = nativeMm(i.artwork.heightPx, i.artwork.dpiY);
  const { widthMm: W, heightMm: H } = i.platen.area;
  if (w <= W + tolerance && h <= H + tolerance)
    return row(
      "good",
      "FITS",
      `Native ${sizeText(w, h, i.unit)} fits the ${i.platen.name} printable area (${sizeText(W, H, i.unit)}).`,
    );
  const p = Math.round(Math.max(0, (1 - Math.min(W / w, H / h)) * 100));
  return row(
    "warning",
    "DOWNSCALE",
    `Native size exceeds the ${i.platen.name} printable area — needs about ${p}% downscale to fit.`,
  );
}

function boundsRow(placement: ReadinessPlacement, platen: ReadinessPlaten, unit: Unit): CheckRow {
  const row = (status: CheckStatus, badge: string, detail: string): CheckRow => ({
    id: "bounds",
    label: "Print area",
    status,
    badge,
    detail,
  });
  const area = platen.area;
  if (entirelyOutside({ ...placement, mirrored: false }, area))
    return row(
      "poor",
      "OFF AREA",
      `The placed artwork lies entirely outside the ${platen.name} printable area — nothing would print.`,
    );
  const b = rotatedBounds(placement);
  const sides: [string, number][] = [
    ["left", -b.minX],
    ["top", -b.minY],
    ["right", b.maxX - area.widthMm],
    ["bottom", b.maxY - area.heightMm],
  ];
  const amounts = sides
    .filter(([, mm]) => mm > tolerance)
    .map(([side, mm]) => `${lengthText(mm, unit)} on the ${side}`);
  if (amounts.length === 0)
    return row("good", "INSIDE", `The placed artwork sits inside the ${platen.name} printable area.`);
  return row(
    "warning",
    "CROPPED",
    `The placed artwork extends past the ${platen.name} printable area by ${amounts.join(", ")} — that part will be cut off when printed.`,
  );
}

/** The basic rows, in their fixed order; the print-area and white-ink rows only where they apply. */
export function basicRows(i: BasicInputs): CheckRow[] {
  const rows = [resolutionRow(i), metadataRow(i.artwork), transparencyRow(i.artwork, i.printMode), fitRow(i)];
  if (i.placement && i.platen) rows.push(boundsRow(i.placement, i.platen, i.unit));
  const garment = i.garmentColor.trim().toLowerCase();
  if (i.printMode === "DTG" && garment !== "" && garment !== "white")
    rows.push({
      id: "white",
      label: "White ink",
      status: "warning",
      badge: "AT RIP",
      detail: "White underbase will be generated when this job is RIPped.",
    });
  return rows;
}

// --- deep checks --------------------------------------------------------------------------------

export type DeepContext = { artworkId: string; widthMm: number; heightMm: number; quality: string };
export type Freshness = "fresh" | "stale" | "other-artwork" | null;

/** Whether a stored report speaks for the artwork, size and quality shown now. */
export function deepFreshness(made: DeepContext | null, now: DeepContext | null): Freshness {
  if (!made || !now) return null;
  if (made.artworkId !== now.artworkId) return "other-artwork";
  return made.widthMm === now.widthMm && made.heightMm === now.heightMm && made.quality === now.quality
    ? "fresh"
    : "stale";
}

export type DeepInputs = {
  report: DeepPreflightReport;
  printMode: string;
  underbaseEnabled: boolean;
  profile: PrinterProfile | null;
  hasAlpha: boolean;
};

function censusOf(r: DeepPreflightReport): WhiteCensus {
  const w = r.pureWhite;
  const share = (n: number) => (w.nonTransparentPx > 0 ? (100 * n) / w.nonTransparentPx : null);
  return {
    sourceWidthPx: w.sourceWidthPx,
    sourceHeightPx: w.sourceHeightPx,
    nonTransparentPx: w.nonTransparentPx,
    pureWhitePx: w.pureWhitePx,
    nearWhitePx: w.nearWhitePx,
    nearWhiteMin: w.nearWhiteMin,
    pureWhitePct: w.pureWhitePct ?? share(w.pureWhitePx),
    nearWhitePct: w.nearWhitePct ?? share(w.nearWhitePx),
  };
}

function semiRow(i: DeepInputs): CheckRow | null {
  const v = i.report.visual;
  if (!(v.nonTransparentPx > 0)) return null;
  const row = (status: CheckStatus, badge: string, detail: string): CheckRow => ({
    id: "deep-semi",
    label: "Semi-transparency",
    status,
    badge,
    detail,
  });
  if (v.semiTransparentPx === 0)
    return row("good", "NONE", "Every visible pixel is fully opaque — no partial-alpha edges or fades.");
  const semi = `${countText(v.semiTransparentPx)} px (${shareText(v.semiTransparentPct)} of visible pixels) are partly transparent`;
  if (v.softAreaPx === 0)
    return row(
      "good",
      "EDGES ONLY",
      `${semi}, all within 2 px of opaque artwork — anti-aliased edges, not fades or glows.`,
    );
  const counts = `${semi}; ${countText(v.softAreaPx)} px (${shareText(v.softAreaPct)}) sit in fades, glows or shadows more than 2 px from opaque artwork.`;
  const whiteLaid =
    i.printMode === "DTF" || (i.underbaseEnabled && !!i.profile && profileHasWhite(i.profile));
  if (whiteLaid)
    return row(
      "warning",
      "HALO RISK",
      `${counts} White ink is laid under partly transparent pixels in proportion to their alpha, so a fade prints as a pale haze around the artwork (a halo). Make those areas fully opaque or fully transparent, or halftone the fade. The semi-transparent heatmap shows where they are.`,
    );
  return row(
    "good",
    "SOFT AREAS",
    `${counts} No white ink is laid on this job, so these print as lighter colour coverage over the substrate.`,
  );
}

function blurRow(r: DeepPreflightReport): CheckRow {
  const b = r.blur;
  const v = b.varianceOfLaplacian;
  const score = `Variance-of-Laplacian ${v >= 100 ? v.toFixed(0) : v.toFixed(1)}`;
  const bands = `heuristic bands: ≥${blurSharpBand} sharp, ${blurSoftBand}–${blurSharpBand} soft, <${blurSoftBand} likely blurry — a standard metric, not ground truth`;
  const sample = ` Measured over ${countText(b.inkSamplePx)} inked pixels (${b.inkSamplePct.toFixed(1)}% of the analysed copy).`;
  const row = (status: CheckStatus, badge: string, detail: string): CheckRow => ({
    id: "deep-blur",
    label: "Sharpness",
    status,
    badge,
    detail,
  });
  switch (b.classification) {
    case "SHARP":
      return row("good", "SHARP", `${score} — high-frequency detail present (${bands}).${sample}`);
    case "SOFT":
      return row(
        "warning",
        "SOFT",
        `${score} — borderline; judge visually at print size (${bands}).${sample}`,
      );
    case "LIKELY_BLURRY":
      return row(
        "poor",
        "BLURRY?",
        `${score} — little high-frequency detail; edges may print soft (${bands}).${sample}`,
      );
    default:
      return row(
        "warning",
        "NOT MEASURED",
        `Not enough inked artwork to judge sharpness — only ${countText(b.inkSamplePx)} pixels were sampled, so no sharpness verdict is claimed. Judge the artwork visually at print size.`,
      );
  }
}

function thinRow(r: DeepPreflightReport): CheckRow {
  const t = r.thinLines;
  const dots = (band: ThinLineBand) => dotWidthText(band.maxDots, band.maxWidthMm, t.targetDpi);
  const stroke =
    t.minStrokeWidthMm !== null && t.minStrokeWidthMm !== undefined && Number.isFinite(t.minStrokeWidthMm)
      ? ` Thinnest estimated stroke ≈ ${t.minStrokeWidthMm.toFixed(2)} mm.`
      : "";
  const suffixes =
    (t.downsampled ? " Analysis grid was capped — features near one coarse pixel may be missed." : "") +
    (t.sourceUndersampled
      ? " The artwork has more pixels than the dot grid — strokes thinner than one dot are counted as one dot, so estimated widths are a floor."
      : "");
  const row = (status: CheckStatus, badge: string, detail: string): CheckRow => ({
    id: "deep-thin",
    label: "Thin features",
    status,
    badge,
    detail,
  });
  if (!(t.totalInkPx > 0))
    return row(
      "warning",
      "NO INK",
      `No ink coverage detected (nothing exceeds the transparency/near-white ink thresholds) — nothing to measure.${suffixes}`,
    );
  const two = t.band2Dots.featureCount;
  const four = t.band4Dots.featureCount;
  if (two > 0) {
    const more = four - two;
    const moreText = more > 0 ? ` ${plural(more, "more feature")} under ${dots(t.band4Dots)}.` : "";
    return row(
      "warning",
      "THIN",
      `${plural(two, "feature")} thinner than ${dots(t.band2Dots)} — ${t.band2Dots.inkAreaPct.toFixed(1)}% of ink area; these may not hold reliably.${moreText}${stroke}${suffixes}`,
    );
  }
  if (four > 0)
    return row(
      "warning",
      "FINE",
      `${plural(four, "feature")} thinner than ${dots(t.band4Dots)}; none under ${dots(t.band2Dots)}.${stroke}${suffixes}`,
    );
  return row(
    "good",
    "OK",
    `No features thinner than ${dots(t.band4Dots)} across ${plural(t.totalFeatures, "ink feature")}.${stroke}${suffixes}`,
  );
}

function edgeRow(r: DeepPreflightReport): CheckRow {
  const v = r.visual;
  const sides: [string, number, number][] = [
    ["top", v.edgeTopPx, v.sourceWidthPx],
    ["bottom", v.edgeBottomPx, v.sourceWidthPx],
    ["left", v.edgeLeftPx, v.sourceHeightPx],
    ["right", v.edgeRightPx, v.sourceHeightPx],
  ];
  const touching = sides.filter(([, n]) => n > 0);
  if (touching.length === 0)
    return {
      id: "deep-edge",
      label: "Canvas edges",
      status: "good",
      badge: "CLEAR",
      detail: "No visible pixels on the canvas edge — the artwork has a transparent margin all round.",
    };
  const list = touching
    .map(([side, n, total]) => `${side} (${countText(n)} of ${countText(total)} px)`)
    .join(", ");
  return {
    id: "deep-edge",
    label: "Canvas edges",
    status: "warning",
    badge: "TOUCHES EDGE",
    detail: `Visible artwork runs to the canvas edge on the ${list}. It will print with a hard straight edge there — check the design was not cropped by its canvas.`,
  };
}

/** The deep rows in their fixed order. */
export function deepRows(i: DeepInputs): CheckRow[] {
  const rows: CheckRow[] = [];
  const white = keyOutFinding(censusOf(i.report), keyOutApplies(i.underbaseEnabled, i.profile), i.hasAlpha);
  if (white) rows.push(white);
  const semi = semiRow(i);
  if (semi) rows.push(semi);
  rows.push(blurRow(i.report), thinRow(i.report), edgeRow(i.report));
  return rows;
}

// --- heatmaps -----------------------------------------------------------------------------------

export const semiHeatColour: readonly [number, number, number] = [236, 0, 140];
export const thinHeatColour: readonly [number, number, number] = [255, 140, 0];

/**
 * The RGBA pixels of one heat layer, one pixel per cell, alpha round(value × 0.85); null when the
 * array does not hold exactly width × height cells.
 */
export function heatPixels(
  values: readonly number[],
  width: number,
  height: number,
  colour: readonly [number, number, number],
): Uint8ClampedArray | null {
  if (!(width > 0) || !(height > 0) || values.length !== width * height) return null;
  const out = new Uint8ClampedArray(width * height * 4);
  for (let k = 0; k < values.length; k++) {
    const v = values[k] ?? 0;
    if (!(v > 0)) continue;
    out[k * 4] = colour[0];
    out[k * 4 + 1] = colour[1];
    out[k * 4 + 2] = colour[2];
    out[k * 4 + 3] = Math.round(v * 0.85);
  }
  return out;
}

export const heatNote = (lowDpiOn: boolean, dpi: number): string =>
  "Each cell is marked when any pixel in it qualifies; stronger colour = larger share." +
  (lowDpiOn
    ? ` Effective resolution is the same everywhere in one raster image — ${Math.round(dpi)} DPI at the placed width — so the whole artwork is marked.`
    : "");
