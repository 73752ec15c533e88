// The floating artwork panel's size, kept in local storage, and the thumbnail size that follows
// from its width.
import type { KeyValueStore } from "./safeStorage";
import { readJson, writeText } from "./safeStorage";

export const cardSizeKey = "quorvex.ui.artworkCardSize";
export type CardSize = { w: number; h: number | null };
export const defaultCardSize: CardSize = { w: 280, h: null };

const clampW = (w: number) => Math.round(Math.min(720, Math.max(240, w)));
const clampH = (h: number) => Math.round(Math.max(220, h));

/** Width clamped to 240…720 and rounded; height at least 220 and rounded, or null for automatic. */
export function clampCardSize(size: CardSize): CardSize {
  return { w: clampW(size.w), h: size.h === null ? null : clampH(size.h) };
}

/** The stored size; a missing, unreadable or malformed value gives the default. */
export function readCardSize(store?: KeyValueStore | null): CardSize {
  const v = readJson(cardSizeKey, store) as { w?: unknown; h?: unknown } | null;
  if (typeof v !== "object" || v === null || typeof v.w !== "number" || !Number.isFinite(v.w))
    return defaultCardSize;
  if (v.h !== null && (typeof v.h !== "number" || !Number.isFinite(v.h))) return defaultCardSize;
  return clampCardSize({ w: v.w, h: v.h });
}

/** Clamps and stores the size; a failed write is ignored. Answers the clamped size. */
export function storeCardSize(size: CardSize, store?: KeyValueStore | null): CardSize {
  const clamped = clampCardSize(size);
  writeText(cardSizeKey, JSON.stringify(clamped), store);
  return clamped;
}

/** Thumbnail side in pixels: grows with the panel's width (the smaller of stored and measured). */
export function thumbSizePx(storedW: number, measuredW: number | null): number {
  const w = measuredW === null ? storedW : Math.min(storedW, measuredW);
  return Math.min(140, Math.max(52, Math.round(52 + (w - 280) * 0.25)));
}

/** The size after an arrow key on the resize handle (10 px, 40 px with Shift); null for other keys. */
export function resizedByKey(
  size: CardSize,
  measuredH: number,
  key: string,
  shift: boolean,
): CardSize | null {
  const step = shift ? 40 : 10;
  const h = size.h ?? measuredH;
  switch (key) {
    case "ArrowRight":
      return clampCardSize({ ...size, w: size.w + step });
    case "ArrowLeft":
      return clampCardSize({ ...size, w: size.w - step });
    case "ArrowDown":
      return clampCardSize({ ...size, h: h + step });
    case "ArrowUp":
      return clampCardSize({ ...size, h: h - step });
    default:
      return null;
  }
}
