// Packing models on build plates: rows of footprints, deepest first, on a rectangular bed or inside
// a round one; then the toolbar's Arrange, which spills what does not fit onto new plates.
import type { PrinterProfile } from "./catalogue";
import { bedCentre } from "./catalogue";
import type { Extent } from "./placement";

export const gap = 5;
export const maxPlates = 50;
const fitTolerance = 0.000001;

export type Move = { dx: number; dy: number };
export type PlateFit = {
  /** Per extent: its offset, or null when it was left over. */
  moves: (Move | null)[];
  leftOver: number[];
};

type Item = { index: number; w: number; d: number; e: Extent };

/** Packs the extents on one empty plate. */
export function arrangePlate(extents: readonly Extent[], printer: PrinterProfile): PlateFit {
  const moves: (Move | null)[] = extents.map(() => null);
  const items: Item[] = [];
  extents.forEach((e, index) => {
    const w = e.max[0] - e.min[0];
    const d = e.max[1] - e.min[1];
    if (Number.isFinite(w) && Number.isFinite(d) && w >= 0 && d >= 0) items.push({ index, w, d, e });
  });
  items.sort((a, b) => b.d - a.d || b.w - a.w);
  let remaining = items;
  const v = printer.volume;
  const [cx, cy] = bedCentre(v);

  // Opens a row with the first remaining item whose width fits `width(its depth)`, then adds every
  // later one that still fits beside it; null when none can open.
  const buildRow = (width: (depth: number) => number): { row: Item[]; depth: number } | null => {
    const at = remaining.findIndex((it) => it.w <= width(it.d) + fitTolerance);
    if (at < 0) return null;
    const opener = remaining[at]!;
    const room = width(opener.d);
    const row = [opener];
    let used = opener.w;
    for (const it of remaining.slice(at + 1)) {
      if (used + gap + it.w <= room + fitTolerance) {
        row.push(it);
        used += gap + it.w;
      }
    }
    remaining = remaining.filter((it) => !row.includes(it));
    return { row, depth: opener.d };
  };

  const placeRow = (row: Item[], depth: number, y0: number) => {
    const used = row.reduce((s, it) => s + it.w, 0) + gap * (row.length - 1);
    let x = cx - used / 2;
    for (const it of row) {
      moves[it.index] = { dx: x - it.e.min[0], dy: y0 + (depth - it.d) / 2 - it.e.min[1] };
      x += it.w + gap;
    }
  };

  if (printer.footprint === "CIRCULAR") {
    const radius = (v.maxXMm - v.minXMm) / 2;
    const chord = (far: number) => (far >= radius ? -Infinity : 2 * Math.sqrt(radius * radius - far * far));
    let up = 0;
    let down = 0;
    // A piece wider than the circle at half its depth (a disc, say) can still fit whole: it goes
    // first, in the middle when it fits there, and the bands grow from its edges.
    const wide = remaining.find((it) => it.w > chord(it.d / 2) + fitTolerance);
    const wideFits =
      wide && (wide.e.ownRadius <= radius + fitTolerance || wide.e.maxRadius <= radius + fitTolerance);
    if (wide && wideFits) {
      remaining = remaining.filter((it) => it !== wide);
      if (wide.e.ownRadius <= radius + fitTolerance) {
        moves[wide.index] = {
          dx: cx - (wide.e.min[0] + wide.e.max[0]) / 2,
          dy: cy - (wide.e.min[1] + wide.e.max[1]) / 2,
        };
        up = down = wide.d / 2;
      } else {
        moves[wide.index] = { dx: 0, dy: 0 };
        up = wide.e.max[1] - cy;
        down = cy - wide.e.min[1];
      }
    } else {
      const first = buildRow((d) => chord(d / 2));
      if (!first) return { moves, leftOver: leftOverOf(moves) };
      placeRow(first.row, first.depth, cy - first.depth / 2);
      up = down = first.depth / 2;
    }
    while (remaining.length > 0) {
      const sides: ("up" | "down")[] = up <= down ? ["up", "down"] : ["down", "up"];
      let placed = false;
      for (const side of sides) {
        const band = side === "up" ? up : down;
        const r = buildRow((d) => chord(band + gap + d));
        if (!r) continue;
        if (side === "up") {
          placeRow(r.row, r.depth, cy + up + gap);
          up += gap + r.depth;
        } else {
          placeRow(r.row, r.depth, cy - down - gap - r.depth);
          down += gap + r.depth;
        }
        placed = true;
        break;
      }
      if (!placed) break;
    }
  } else {
    const width = v.maxXMm - v.minXMm;
    const depth = v.maxYMm - v.minYMm;
    const rows: { row: Item[]; depth: number; start: number }[] = [];
    let start = 0;
    while (remaining.length > 0) {
      const room = start;
      const r = buildRow((d) => (room + d <= depth + fitTolerance ? width : -Infinity));
      if (!r) break;
      rows.push({ ...r, start });
      start += r.depth + gap;
    }
    const stack = rows.length > 0 ? start - gap : 0;
    const bottom = cy - stack / 2;
    for (const r of rows) placeRow(r.row, r.depth, bottom + r.start);
  }
  return { moves, leftOver: leftOverOf(moves) };
}

const leftOverOf = (moves: (Move | null)[]) => moves.flatMap((m, i) => (m ? [] : [i]));

export type ArrangeItem = { name: string; extent: Extent };
export type ArrangeResult =
  | { ok: true; moves: { dx: number; dy: number; plate: number }[]; notice: string }
  | { ok: false; error: string };

const itThey = (n: number) => (n === 1 ? "it" : "they");
const itThem = (n: number) => (n === 1 ? "it" : "them");

/** Packs the current plate's models on it, sending what does not fit to new plates after the highest
 *  one in use. Either every model gets its move or none does. */
export function arrangeCurrentPlate(
  items: readonly ArrangeItem[],
  plate: number,
  highestUsed: number,
  printer: PrinterProfile,
): ArrangeResult {
  const alone = items.filter((it) => arrangePlate([it.extent], printer).leftOver.length > 0);
  if (alone.length > 0) {
    const k = alone.length;
    return {
      ok: false,
      error: `Nothing was moved: Arrange cannot fit ${alone.map((it) => it.name).join(", ")} even on an empty plate. Scale or turn ${itThem(k)}, or move ${itThem(k)} to another plate, then arrange again.`,
    };
  }
  const moves: ({ dx: number; dy: number; plate: number } | null)[] = items.map(() => null);
  let pending = items.map((_, i) => i);
  let target = plate;
  const elsewhere = new Set<number>();
  while (pending.length > 0) {
    if (target >= maxPlates) {
      return {
        ok: false,
        error: "Nothing was moved: arranging needs more than the 50 plates a project can hold.",
      };
    }
    const fit = arrangePlate(
      pending.map((i) => items[i]!.extent),
      printer,
    );
    fit.moves.forEach((m, k) => {
      if (!m) return;
      moves[pending[k]!] = { ...m, plate: target };
      if (target !== plate) elsewhere.add(target);
    });
    pending = fit.leftOver.map((k) => pending[k]!);
    target = target === plate ? Math.max(plate, highestUsed) + 1 : target + 1;
  }
  const done = moves as { dx: number; dy: number; plate: number }[];
  const here = done.filter((m) => m.plate === plate).length;
  let notice = `Arranged ${here} model(s) on plate ${plate + 1}.`;
  const away = done.length - here;
  if (away > 0) {
    const list = [...elsewhere].sort((a, b) => a - b).map((p) => String(p + 1));
    notice += ` ${away} did not fit, so ${itThey(away)} went to plate ${list.join(", ")}.`;
  }
  return { ok: true, moves: done, notice };
}
