// Splitting one placed design into a grid of overlapping tiles that each fit the film, the roll or
// the platen. Pure arithmetic in design pixels at the tiling resolution: the dialog shows this plan
// and its problems, and the back end cuts exactly these spans (same rounding, same limits), so a
// plan without problems is one the back end accepts.
import type { PrintMedia } from "./records";
import { rollProblem, rollUnavailable } from "./media";

export const tileDpi = 300;
export const defaultOverlapMm = 10;
export const defaultGrid = { cols: 2, rows: 2 } as const;
/** The strip around each tile that holds its crop marks and label. */
export const marksMarginMm = 6;
export const maxTileRows = 26;
export const maxTileCols = 99;
export const maxTiles = 50;
/** The longest raster side the back end renders: each tile, with its margin, is one such raster. */
export const maxRasterSidePx = 12_000;
/** The longest sheet one raster holds at the tiling resolution (12000 px at 300 dpi). */
export const maxSheetSideMm = 1016;
/** The back end takes film sheets (and tiles on a platen) of at most this side. */
export const maxFilmSideMm = 1000;
const tolerance = 0.000001;

export const mmToPx = (mm: number, dpi: number): number => Math.round((mm / 25.4) * dpi);
export const pxToMm = (px: number, dpi: number): number => (px / dpi) * 25.4;

export type TileTarget = {
  artworkId: string;
  widthMm: number;
  heightMm: number;
  rotationDeg: number;
  mirrored: boolean;
  onPlaten: boolean;
};

export type SplitChoice =
  { kind: "grid"; cols: number; rows: number } | { kind: "size"; maxTileWMm: number; maxTileHMm: number };

export type AreaName = "printable area" | "roll" | "film sheet";
export type AvailableArea = { name: AreaName; widthMm: number; heightMm: number };

export type Tile = {
  label: string;
  row: number;
  col: number;
  xPx: number;
  yPx: number;
  wPx: number;
  hPx: number;
};
export type TilePlan = {
  tiles: Tile[];
  cols: number;
  rows: number;
  designWPx: number;
  designHPx: number;
  overlapPx: number;
  tileWPx: number;
  tileHPx: number;
  marginPx: number;
  problems: string[];
};

type PlatenSize = {
  widthMm: number;
  heightMm: number;
  marginLeftMm: number;
  marginRightMm: number;
  marginTopMm: number;
  marginBottomMm: number;
};
type Bed = { bedWidthMm: number; bedHeightMm: number };

const positive = (n: number | null | undefined): n is number =>
  typeof n === "number" && Number.isFinite(n) && n > 0;

export const isRollFilm = (media: PrintMedia | null | undefined): media is PrintMedia =>
  media?.kind === "ROLL_FILM";

/**
 * The largest a tile may be. On a platen: its printable area (a tile on a platen is one sheet, so
 * at most 1000 mm a side like any other). On roll film: the roll's width, never wider than one
 * raster nor than the media the printer takes (none when its profile records no width, as a roll is
 * checked on that width); 1016 mm long. On film
 * sheets: the profile's bed, at most 1000 mm a side. Anything else is not known (0 × 0).
 */
export function availableArea(args: {
  onPlaten: boolean;
  platen: PlatenSize | null;
  media: PrintMedia | null | undefined;
  profile: Bed | null;
}): AvailableArea {
  const { onPlaten, platen, media, profile } = args;
  if (onPlaten) {
    if (!platen) return { name: "printable area", widthMm: 0, heightMm: 0 };
    const w = platen.widthMm - platen.marginLeftMm - platen.marginRightMm;
    const h = platen.heightMm - platen.marginTopMm - platen.marginBottomMm;
    return {
      name: "printable area",
      widthMm: Math.max(0, Math.min(w, maxFilmSideMm)),
      heightMm: Math.max(0, Math.min(h, maxFilmSideMm)),
    };
  }
  if (isRollFilm(media)) {
    let width = Math.min(positive(media.rollWidthMm) ? media.rollWidthMm : 0, maxSheetSideMm);
    if (profile) width = positive(profile.bedWidthMm) ? Math.min(width, profile.bedWidthMm) : 0;
    return { name: "roll", widthMm: width, heightMm: maxSheetSideMm };
  }
  if (profile && positive(profile.bedWidthMm) && positive(profile.bedHeightMm))
    return {
      name: "film sheet",
      widthMm: Math.min(profile.bedWidthMm, maxSheetSideMm, maxFilmSideMm),
      heightMm: Math.min(profile.bedHeightMm, maxSheetSideMm, maxFilmSideMm),
    };
  return { name: "film sheet", widthMm: 0, heightMm: 0 };
}

/** Tiles along a side of `length` px whose usable tile is `usable` px: null when no count works. */
function countAlong(length: number, usable: number, overlap: number): number | null {
  if (length <= usable) return 1;
  if (!(usable > overlap)) return null;
  return Math.ceil((length - overlap) / (usable - overlap));
}

type Span = { start: number; length: number };

/** `count` spans over `length` px sharing `overlap` px; null when an edge tile would be only overlap. */
function cut(length: number, count: number, overlap: number): Span[] | null {
  const r = Math.ceil((length + (count - 1) * overlap) / count);
  if (count > 1 && r <= overlap) return null;
  const step = r - overlap;
  const spans: Span[] = [];
  for (let k = 0; k < count; k++) spans.push({ start: k * step, length: Math.min(r, length - k * step) });
  if (count > 1 && spans[count - 1]!.length <= overlap) return null;
  return spans;
}

export const tileLabel = (row: number, col: number): string => `${String.fromCharCode(65 + row)}${col + 1}`;

export function planTiles(args: {
  designWidthMm: number;
  designHeightMm: number;
  dpi?: number;
  area: { widthMm: number; heightMm: number };
  split: SplitChoice;
  overlapMm: number;
  marks: boolean;
  labels: boolean;
}): TilePlan {
  const dpi = args.dpi ?? tileDpi;
  const { area, split } = args;
  const whole = (n: number) => (Number.isFinite(n) ? n : 0);
  const W = whole(mmToPx(args.designWidthMm, dpi));
  const H = whole(mmToPx(args.designHeightMm, dpi));
  const O = Math.max(0, whole(mmToPx(args.overlapMm, dpi)));
  const M = args.marks || args.labels ? mmToPx(marksMarginMm, dpi) : 0;
  const plan: TilePlan = {
    tiles: [],
    cols: 0,
    rows: 0,
    designWPx: W,
    designHPx: H,
    overlapPx: O,
    tileWPx: 0,
    tileHPx: 0,
    marginPx: M,
    problems: [],
  };
  const stop = (problem: string) => {
    plan.problems.push(problem);
    return plan;
  };
  if (W < 1 || H < 1) return stop("The design has no size yet.");
  if (!(area.widthMm > 0) || !(area.heightMm > 0))
    return stop(
      "The film or printable area size is unknown (0 mm). Measure the bed and edit the printer profile first.",
    );

  let cols: number | null;
  let rows: number | null;
  if (split.kind === "grid") {
    cols = Math.floor(split.cols);
    rows = Math.floor(split.rows);
  } else {
    const usable = (max: number, side: number) => Math.floor((Math.min(max, side) / 25.4) * dpi) - 2 * M;
    cols = countAlong(W, usable(split.maxTileWMm, area.widthMm), O);
    rows = countAlong(H, usable(split.maxTileHMm, area.heightMm), O);
  }
  if (cols === null || rows === null || !(cols > 0) || !(rows > 0))
    return stop("The overlap is as large as a tile. Use a smaller overlap or a larger tile.");
  plan.cols = cols;
  plan.rows = rows;
  const n = cols * rows;
  if (rows > maxTileRows || cols > maxTileCols || n > maxTiles)
    return stop(
      `${cols} × ${rows} = ${n} tiles is too many (at most ${maxTileRows} rows, ${maxTileCols} columns and ${maxTiles} tiles).`,
    );

  const across = cut(W, cols, O);
  const down = cut(H, rows, O);
  if (!across || !down)
    return stop(
      "With this overlap an edge tile would hold nothing but overlap. Use fewer tiles or a smaller overlap.",
    );
  for (let row = 0; row < rows; row++)
    for (let col = 0; col < cols; col++)
      plan.tiles.push({
        label: tileLabel(row, col),
        row,
        col,
        xPx: across[col]!.start,
        yPx: down[row]!.start,
        wPx: across[col]!.length,
        hPx: down[row]!.length,
      });
  plan.tileWPx = across[0]!.length;
  plan.tileHPx = down[0]!.length;
  const wMm = pxToMm(plan.tileWPx + 2 * M, dpi);
  const hMm = pxToMm(plan.tileHPx + 2 * M, dpi);
  if (wMm > area.widthMm + tolerance || hMm > area.heightMm + tolerance)
    plan.problems.push(
      `Each tile is ${wMm.toFixed(1)} × ${hMm.toFixed(1)} mm${M > 0 ? " with its marks margin" : ""}, larger than the ${Math.round(area.widthMm)} × ${Math.round(area.heightMm)} mm available. Use more tiles.`,
    );
  // Each tile is rendered as one raster; the design as a whole never is.
  const wPx = plan.tileWPx + 2 * M;
  const hPx = plan.tileHPx + 2 * M;
  if (wPx > maxRasterSidePx || hPx > maxRasterSidePx)
    plan.problems.push(
      `Each tile is ${wPx} × ${hPx} px at ${dpi} dpi${M > 0 ? " with its marks margin" : ""}, more than the ${maxRasterSidePx} px a side one tile is rendered in. Use more tiles.`,
    );
  return plan;
}

/** The size of the first (largest) tile with its marks margin, in millimetres; null without tiles. */
export function firstTileMm(plan: TilePlan, dpi = tileDpi): { widthMm: number; heightMm: number } | null {
  if (plan.tiles.length === 0) return null;
  return {
    widthMm: pxToMm(plan.tileWPx + 2 * plan.marginPx, dpi),
    heightMm: pxToMm(plan.tileHPx + 2 * plan.marginPx, dpi),
  };
}

/** The back end cuts tiles upright only: a whole number of turns. */
export function isUpright(rotationDeg: number): boolean {
  let r = rotationDeg % 360;
  if (r < 0) r += 360;
  return !(Math.abs(r) > 1e-9);
}

/**
 * Everything that stops the set from being queued, in the order the dialog lists it: the target's
 * orientation first, then the plan, the roll the printer would refuse, and what is missing.
 */
export function dialogProblems(args: {
  target: Pick<TileTarget, "rotationDeg" | "mirrored" | "onPlaten">;
  plan: TilePlan;
  media: PrintMedia | null | undefined;
  profile: Bed | null;
  hasPlaten: boolean;
  artworkPresent: boolean;
  overlapMm: number;
}): string[] {
  const { target, plan, media, profile } = args;
  const problems: string[] = [];
  if (target.mirrored) problems.push("Tiles are cut unmirrored. Turn Mirror off first.");
  if (!isUpright(target.rotationDeg)) problems.push("Tiles are cut upright. Set the rotation to 0 first.");
  problems.push(...plan.problems);
  if (!target.onPlaten && isRollFilm(media) && profile) {
    const roll =
      rollUnavailable(profile) ?? rollProblem(media, profile.bedWidthMm, null, profile.bedHeightMm);
    if (roll) problems.push(roll);
  }
  if (!profile) problems.push("Select a printer profile first.");
  if (target.onPlaten && !args.hasPlaten) problems.push("Choose a platen in the Printer section first.");
  if (!args.artworkPresent) problems.push("This artwork is no longer in the library.");
  if (!(args.overlapMm >= 0)) problems.push("Overlap cannot be negative.");
  return problems;
}

/** The name the set is queued under: as typed, trimmed, or "Design". */
export const setName = (typed: string): string => typed.trim() || "Design";

/** The file name without its extension, or "Design". */
export function startingName(fileName: string | null | undefined): string {
  if (!fileName) return "Design";
  const dot = fileName.lastIndexOf(".");
  return (dot > 0 ? fileName.slice(0, dot) : fileName) || "Design";
}

/** The first tile's job name: "owl - tile A1 (1 of 3)", with N while there are no tiles. */
export const firstTileName = (name: string, tileCount: number): string =>
  `${setName(name)} - tile A1 (1 of ${tileCount > 0 ? tileCount : "N"})`;

export const queueLabel = (tileCount: number): string =>
  `Queue ${tileCount} tile${tileCount === 1 ? "" : "s"}`;
