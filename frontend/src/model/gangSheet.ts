// Gang sheets laid out in the front end: copies of library designs packed onto film sheets (or a
// roll cut into sheets, or a platen's printable area) by shelves, the waste and the film's cost.
// Pure: the builder shows these numbers and sends them to the back end as they are.
import type { PrintMedia } from "./records";
import { rollLayout, rollLengthMm, segmentLimitMm } from "./media";

export type NestItem = { id: string; widthMm: number; heightMm: number; copies: number };
export type NestOptions = {
  sheetWidthMm: number;
  sheetHeightMm: number;
  spacingMm: number;
  allowRotate: boolean;
  marginMm?: number;
};
/** A copy on the sheet: top-left from the sheet's top-left corner, size after the turn. */
export type PlacedCopy = {
  id: string;
  xMm: number;
  yMm: number;
  widthMm: number;
  heightMm: number;
  rotated: boolean;
};
export type IdCount = { id: string; count: number };
export type SheetLayout = {
  placed: PlacedCopy[];
  unplaced: IdCount[];
  usedHeightMm: number;
  utilization: number;
};
export type MultiSheetLayout = { sheets: SheetLayout[]; unplaced: IdCount[]; overLimit: IdCount[] };
export type FilmPrice = { perMetre: number | null; perSheet: number | null };

export const filmPriceKey = "gangsheet.filmPrice";
export const defaultSheetMm = { width: 297, height: 420 } as const;
export const defaultSpacingMm = 3;
export const compositeDpi = 300;
export const previewScale = 1.5;
export const maxCopies = 999;
export const filmSheetLimit = 50;
export const autoLayoutCopies = 2000;
export const autoLayoutDelayMs = 150;
export const veryLongRollMm = 3000;
const tolerance = 0.000001;

const positive = (n: number | null | undefined): n is number =>
  typeof n === "number" && Number.isFinite(n) && n > 0;

type Copy = { id: string; w: number; h: number };
type Orientation = { w: number; h: number; rotated: boolean };
type Shelf = { y: number; height: number; cursor: number };

const compareText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

function orientations(c: Copy, allowRotate: boolean): Orientation[] {
  const given = { w: c.w, h: c.h, rotated: false };
  return allowRotate && c.w !== c.h ? [given, { w: c.h, h: c.w, rotated: true }] : [given];
}

/** Shelf packing of every copy of the items onto one sheet. */
export function packSheet(items: readonly NestItem[], options: NestOptions): SheetLayout {
  const m = positive(options.marginMm) ? options.marginMm : 0;
  const W = options.sheetWidthMm - 2 * m;
  const H = options.sheetHeightMm - 2 * m;
  const valid = Number.isFinite(W) && Number.isFinite(H) && W > 0 && H > 0;
  const s = positive(options.spacingMm) ? options.spacingMm : 0;

  const missed = new Map<string, number>();
  const miss = (id: string, n: number) => missed.set(id, (missed.get(id) ?? 0) + n);
  const copies: Copy[] = [];
  for (const item of items) {
    const c = Math.floor(item.copies);
    if (!positive(c)) continue;
    if (!positive(item.widthMm) || !positive(item.heightMm) || !valid) {
      miss(item.id, c);
      continue;
    }
    for (let k = 0; k < c; k++) copies.push({ id: item.id, w: item.widthMm, h: item.heightMm });
  }
  const first = (c: Copy) => (options.allowRotate ? Math.min(c.w, c.h) : c.h);
  copies.sort(
    (a, b) => first(b) - first(a) || Math.max(b.w, b.h) - Math.max(a.w, a.h) || compareText(a.id, b.id),
  );

  const shelves: Shelf[] = [];
  const placed: PlacedCopy[] = [];
  for (const copy of copies) {
    const turns = orientations(copy, options.allowRotate);
    let done = false;
    for (let i = 0; i < shelves.length && !done; i++) {
      const shelf = shelves[i]!;
      const x = shelf.cursor === 0 ? 0 : shelf.cursor + s;
      let best: { o: Orientation; growth: number } | null = null;
      for (const o of turns) {
        if (x + o.w > W + tolerance || shelf.y + o.h > H + tolerance) continue;
        const growth = Math.max(0, o.h - shelf.height);
        if (growth > tolerance && i !== shelves.length - 1) continue;
        if (
          !best ||
          growth < best.growth - tolerance ||
          (Math.abs(growth - best.growth) <= tolerance && o.w < best.o.w)
        )
          best = { o, growth };
      }
      if (!best) continue;
      placed.push({
        id: copy.id,
        xMm: x,
        yMm: shelf.y,
        widthMm: best.o.w,
        heightMm: best.o.h,
        rotated: best.o.rotated,
      });
      shelf.cursor = x + best.o.w;
      shelf.height = Math.max(shelf.height, best.o.h);
      done = true;
    }
    if (done) continue;
    const last = shelves[shelves.length - 1];
    const y = last ? last.y + last.height + s : 0;
    let lowest: Orientation | null = null;
    for (const o of turns) {
      if (o.w > W + tolerance || y + o.h > H + tolerance) continue;
      if (!lowest || o.h < lowest.h) lowest = o;
    }
    if (!lowest) {
      miss(copy.id, 1);
      continue;
    }
    shelves.push({ y, height: lowest.h, cursor: lowest.w });
    placed.push({
      id: copy.id,
      xMm: 0,
      yMm: y,
      widthMm: lowest.w,
      heightMm: lowest.h,
      rotated: lowest.rotated,
    });
  }

  const unplaced: IdCount[] = [];
  for (const item of items) {
    const count = missed.get(item.id);
    if (count === undefined) continue;
    unplaced.push({ id: item.id, count });
    missed.delete(item.id);
  }
  for (const p of placed) {
    p.xMm += m;
    p.yMm += m;
  }
  const last = shelves[shelves.length - 1];
  const area = placed.reduce((sum, p) => sum + p.widthMm * p.heightMm, 0);
  return {
    placed,
    unplaced,
    usedHeightMm: last ? last.y + last.height + 2 * m : 0,
    utilization: valid ? area / (options.sheetWidthMm * options.sheetHeightMm) : 0,
  };
}

/** Sheet after sheet until every copy is placed or `limit` sheets are full. */
export function packSheets(
  items: readonly NestItem[],
  options: NestOptions,
  limit: number = filmSheetLimit,
): MultiSheetLayout {
  const unplaced: IdCount[] = [];
  let remaining: NestItem[] = [];
  for (const item of items) {
    const copies = Math.floor(item.copies);
    if (!positive(copies)) continue;
    if (packSheet([{ ...item, copies: 1 }], options).placed.length === 0)
      unplaced.push({ id: item.id, count: copies });
    else remaining.push({ ...item, copies });
  }
  const sheets: SheetLayout[] = [];
  while (remaining.some((i) => i.copies > 0) && sheets.length < limit) {
    const sheet = packSheet(remaining, options);
    if (sheet.placed.length === 0) break;
    sheets.push(sheet);
    const used = new Map<string, number>();
    for (const p of sheet.placed) used.set(p.id, (used.get(p.id) ?? 0) + 1);
    remaining = remaining
      .map((i) => {
        const take = Math.min(i.copies, used.get(i.id) ?? 0);
        used.set(i.id, (used.get(i.id) ?? 0) - take);
        return { ...i, copies: i.copies - take };
      })
      .filter((i) => i.copies > 0);
  }
  return { sheets, unplaced, overLimit: remaining.map((i) => ({ id: i.id, count: i.copies })) };
}

/** One sheet sent to the back end: its length of film and its copies from its own top edge. */
export type OutputSheet = { startMm: number; heightMm: number; placed: PlacedCopy[] };

/** A sheet of sheet film is one output sheet of the entered height. */
export const sheetFilmOutput = (sheet: SheetLayout, heightMm: number): OutputSheet[] => [
  { startMm: 0, heightMm, placed: sheet.placed },
];

/** A packed roll sheet cut into output sheets between rows; null when a row alone is too long. */
export function rollOutputSheets(
  sheet: SheetLayout,
  media: PrintMedia,
  marginMm: number,
  dpi: number = compositeDpi,
): OutputSheet[] | null {
  const segments = rollLayout(media, sheet.placed, sheet.usedHeightMm, dpi, marginMm);
  if (!segments) return null;
  return segments.map((s) => ({
    startMm: s.startMm,
    heightMm: s.lengthMm,
    placed: s.items.map((p) => ({ ...p, yMm: p.yMm - s.startMm })),
  }));
}

/** The height the packer gets for a roll: its length, capped, or the longest roll sheet. */
export const rollPackHeightMm = (media: PrintMedia): number => rollLengthMm(media);

/** The widest roll one composite can hold at `dpi`. */
export const widestRollMm = (dpi: number = compositeDpi): number => segmentLimitMm(dpi);

/** Whether a roll this wide can be built as sheets at `dpi`. */
export const rollFitsComposite = (widthMm: number, dpi: number = compositeDpi): boolean =>
  widthMm <= widestRollMm(dpi) + tolerance;

/** 1 − placed area ÷ film area, within 0..1; null when the film's size is unknown. */
export function waste(placedAreaMm2: number, sheetWidthMm: number, filmLengthMm: number): number | null {
  const film = sheetWidthMm * filmLengthMm;
  if (!Number.isFinite(film) || !(sheetWidthMm > 0) || !(filmLengthMm > 0)) return null;
  return Math.min(1, Math.max(0, 1 - placedAreaMm2 / film));
}

/** One output sheet's film cost; null when the price (or a roll sheet's length) is unknown. */
export function sheetFilmCost(price: FilmPrice, roll: boolean, lengthMm: number): number | null {
  if (roll) {
    if (price.perMetre === null || price.perMetre < 0 || !(lengthMm > 0)) return null;
    return (lengthMm / 1000) * price.perMetre;
  }
  if (price.perSheet === null || price.perSheet < 0) return null;
  return price.perSheet;
}

/** The sum of the sheets' costs, only when every one is known. */
export function totalFilmCost(costs: readonly (number | null)[]): number | null {
  if (costs.length === 0 || costs.some((c) => c === null)) return null;
  return (costs as number[]).reduce((a, b) => a + b, 0);
}

const priceValue = (v: unknown): number | null =>
  typeof v === "number" && Number.isFinite(v) && v >= 0 ? v : null;

/** The stored film price (the setting's JSON text, or its parsed value); anything unusable is null. */
export function readFilmPrice(stored: unknown): FilmPrice {
  let value = stored;
  if (typeof stored === "string") {
    try {
      value = JSON.parse(stored) as unknown;
    } catch {
      value = null;
    }
  }
  const record = value !== null && typeof value === "object" ? (value as Record<string, unknown>) : {};
  return { perMetre: priceValue(record.perMetre), perSheet: priceValue(record.perSheet) };
}

/** The setting's text of a price: each member a number of at least 0 or null. */
export const filmPriceText = (price: FilmPrice): string =>
  JSON.stringify({ perMetre: priceValue(price.perMetre), perSheet: priceValue(price.perSheet) });

/** A typed number of copies as a whole number within 0..999. */
export function clampCopies(input: unknown): number {
  const n = typeof input === "number" ? input : Number(input);
  if (!Number.isFinite(n)) return 0;
  return Math.min(maxCopies, Math.max(0, Math.trunc(n)));
}

/** The film form's starting sheet: A3 portrait, no larger than the printer's bed. */
export function defaultFilmSheet(bed: { bedWidthMm: number; bedHeightMm: number } | null): {
  widthMm: number;
  heightMm: number;
} {
  const w = bed && bed.bedWidthMm > 0 ? Math.min(defaultSheetMm.width, bed.bedWidthMm) : defaultSheetMm.width;
  const h =
    bed && bed.bedHeightMm > 0 ? Math.min(defaultSheetMm.height, bed.bedHeightMm) : defaultSheetMm.height;
  return { widthMm: w, heightMm: h };
}

/** An artwork's size at its own resolution, in millimetres (0 for an unknown side). */
export function nativeSizeMm(a: { widthPx: number; heightPx: number; dpiX: number; dpiY: number }): {
  widthMm: number;
  heightMm: number;
} {
  const w = a.dpiX > 0 ? (a.widthPx / a.dpiX) * 25.4 : 0;
  const h = a.dpiY > 0 ? (a.heightPx / a.dpiY) * 25.4 : 0;
  return { widthMm: w, heightMm: h };
}

/** The printed height of a design printed `widthMm` wide, in the proportions of its native size. */
export const heightForWidth = (native: { widthMm: number; heightMm: number }, widthMm: number): number =>
  native.widthMm > 0 ? (widthMm * native.heightMm) / native.widthMm : 0;

/** The jobs' names: the trimmed name (or `fallback`), numbered "(i of n)" when there are several. */
export function sheetNames(name: string, fallback: string, count: number): string[] {
  const base = name.trim() || fallback;
  if (count <= 1) return [base];
  return Array.from({ length: count }, (_, i) => `${base} (${i + 1} of ${count})`);
}
