// The brand colour library kept in local storage (the shop's approved colours by name), and the
// colours a design already uses, front to back.
import type { DesignDoc } from "./document";
import { normaliseColor } from "./brush";

export type BrandColor = { id: string; name: string; hex: string };

export const brandColorsKey = "quorvex.design.brand-colors.v1";
export const brandColorLimit = 24;
export const documentColorLimit = 16;

type KeyValue = Pick<Storage, "getItem" | "setItem">;
const storage = (): KeyValue | null => {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
};

/** One stored entry as a brand colour, or null when it misses a name, a colour or an id. */
function readEntry(v: unknown): BrandColor | null {
  if (typeof v !== "object" || v === null) return null;
  const r = v as Record<string, unknown>;
  const id = typeof r.id === "string" ? r.id.trim().slice(0, 80) : "";
  const name = typeof r.name === "string" ? r.name.trim().slice(0, 40) : "";
  const hex = normaliseColor(r.hex);
  return id && name && hex ? { id, name, hex } : null;
}

/** The stored list; unreadable text or a storage failure reads as empty. */
export function readBrandColors(store: KeyValue | null = storage()): BrandColor[] {
  try {
    const parsed: unknown = JSON.parse(store?.getItem(brandColorsKey) ?? "[]");
    if (!Array.isArray(parsed)) return [];
    return parsed
      .map(readEntry)
      .filter((c): c is BrandColor => c !== null)
      .slice(0, brandColorLimit);
  } catch {
    return [];
  }
}

export type BrandSave = { ok: true; list: BrandColor[]; changed: boolean } | { ok: false };

/**
 * A colour saved under a name: entries with the same hex or the same name (ignoring case) give way,
 * the new one goes first with a fresh id, and 24 are kept. Needs a name and a valid colour.
 */
export function saveBrandColor(
  list: readonly BrandColor[],
  name: string,
  color: string,
  newId: () => string = () => crypto.randomUUID(),
): BrandSave {
  const n = name.trim().slice(0, 40);
  const hex = normaliseColor(color);
  if (!n || !hex) return { ok: false };
  const rest = list.filter((c) => c.hex !== hex && c.name.toLowerCase() !== n.toLowerCase());
  const next = [{ id: newId(), name: n, hex }, ...rest].slice(0, brandColorLimit);
  const changed =
    next.length !== list.length || next.some((c, i) => c.name !== list[i]?.name || c.hex !== list[i]?.hex);
  return { ok: true, list: next, changed };
}

/** Stores the list; a failed write is ignored. */
export function writeBrandColors(list: readonly BrandColor[], store: KeyValue | null = storage()): void {
  try {
    store?.setItem(brandColorsKey, JSON.stringify(list));
  } catch {
    // The library is a convenience; the colour in use is already set.
  }
}

/** Up to 16 distinct colours of the layers, front to back: text colour; a path's fill, then outline. */
export function documentColors(doc: DesignDoc): string[] {
  const out: string[] = [];
  const add = (c: unknown) => {
    const hex = normaliseColor(c);
    if (hex && !out.includes(hex) && out.length < documentColorLimit) out.push(hex);
  };
  for (let i = doc.objects.length - 1; i >= 0; i--) {
    const l = doc.objects[i]!;
    if (l.kind === "text") add(l.style?.colorHex);
    else if (l.kind === "path") {
      add(l.fillHex);
      add(l.stroke?.colorHex);
    }
  }
  return out;
}
