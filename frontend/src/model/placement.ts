// Where artwork sits on a platen: printable area, fitting, overhang, garment presets, placements
// typed in words, and carrying a placement over to a trimmed copy.
import type { Placement, Platen } from "./records";
import { isFiniteNumber, joinList } from "./text";
import { mmPerInch } from "./units";

const tolerance = 0.000001;

export type Area = { widthMm: number; heightMm: number };

export function printableArea(platen: Platen): Area {
  return {
    widthMm: Math.max(0, platen.widthMm - platen.marginLeftMm - platen.marginRightMm),
    heightMm: Math.max(0, platen.heightMm - platen.marginTopMm - platen.marginBottomMm),
  };
}

export const isValidPlaten = (p: Platen): boolean =>
  isFiniteNumber(p.widthMm) &&
  isFiniteNumber(p.heightMm) &&
  p.widthMm > 0 &&
  p.heightMm > 0 &&
  [p.marginLeftMm, p.marginTopMm, p.marginRightMm, p.marginBottomMm].every(isFiniteNumber);

export const isValidPlacement = (p: Placement): boolean =>
  [p.xMm, p.yMm, p.widthMm, p.heightMm, p.rotationDeg].every(isFiniteNumber) &&
  p.widthMm > 0 &&
  p.heightMm > 0;

export type Bounds = { minX: number; minY: number; maxX: number; maxY: number };

/** The box around the rectangle turned about its centre. */
export function rotatedBounds(
  p: Pick<Placement, "xMm" | "yMm" | "widthMm" | "heightMm" | "rotationDeg">,
): Bounds {
  const theta = (p.rotationDeg * Math.PI) / 180;
  const cos = Math.abs(Math.cos(theta));
  const sin = Math.abs(Math.sin(theta));
  const hx = (p.widthMm / 2) * cos + (p.heightMm / 2) * sin;
  const hy = (p.widthMm / 2) * sin + (p.heightMm / 2) * cos;
  const cx = p.xMm + p.widthMm / 2;
  const cy = p.yMm + p.heightMm / 2;
  return { minX: cx - hx, minY: cy - hy, maxX: cx + hx, maxY: cy + hy };
}

/** Shrinks (never grows) a placement into the printable area and moves it inside; rotation is ignored. */
export function fitPlacement(p: Placement, area: Area): Placement {
  const width0 = Math.min(p.widthMm, area.widthMm);
  const scale = p.widthMm === 0 ? 1 : width0 / p.widthMm;
  let width = width0;
  let height = p.heightMm * scale;
  if (height > area.heightMm) {
    const down = height === 0 ? 1 : area.heightMm / height;
    width *= down;
    height = area.heightMm;
  }
  const x = Math.max(0, Math.min(p.xMm, area.widthMm - width));
  const y = Math.max(0, Math.min(p.yMm, area.heightMm - height));
  return { ...p, xMm: x, yMm: y, widthMm: width, heightMm: height };
}

const beyond = (b: Bounds, area: Area) =>
  b.minX < -tolerance ||
  b.minY < -tolerance ||
  b.maxX > area.widthMm + tolerance ||
  b.maxY > area.heightMm + tolerance;

export const rectangleBeyond = (p: Placement, area: Area): boolean =>
  beyond({ minX: p.xMm, minY: p.yMm, maxX: p.xMm + p.widthMm, maxY: p.yMm + p.heightMm }, area);

export const boundsBeyond = (p: Placement, area: Area): boolean => beyond(rotatedBounds(p), area);

export function entirelyOutside(p: Placement, area: Area): boolean {
  if (!(area.widthMm > 0) || !(area.heightMm > 0)) return true;
  const b = rotatedBounds(p);
  const overlaps =
    b.minX < area.widthMm - tolerance &&
    b.minY < area.heightMm - tolerance &&
    b.maxX > tolerance &&
    b.maxY > tolerance;
  return !overlaps;
}

export type OverhangReport = {
  leftMm: number;
  topMm: number;
  rightMm: number;
  bottomMm: number;
  overhangs: boolean;
  note: string | null;
};

export function overhangReport(platen: Platen, p: Placement): OverhangReport | null {
  if (!isValidPlaten(platen) || !isValidPlacement(p)) return null;
  const area = printableArea(platen);
  if (!(area.widthMm > 0) || !(area.heightMm > 0)) return null;
  const b = rotatedBounds(p);
  const sides = {
    left: Math.max(0, -b.minX),
    top: Math.max(0, -b.minY),
    right: Math.max(0, b.maxX - area.widthMm),
    bottom: Math.max(0, b.maxY - area.heightMm),
  };
  const phrases = Object.entries(sides)
    .filter(([, mm]) => mm > tolerance)
    .map(([side, mm]) => `${mm.toFixed(1)} mm past the ${side} edge`);
  const overhangs = phrases.length > 0;
  return {
    leftMm: sides.left,
    topMm: sides.top,
    rightMm: sides.right,
    bottomMm: sides.bottom,
    overhangs,
    note: overhangs
      ? `The artwork extends outside the printable area: ${joinList(phrases)}. It has not been moved or resized to fit — printing it as placed will crop it.`
      : null,
  };
}

// Garment presets: width and distance from the printable area's top in inches.
export type PlacementPresetName =
  "CENTER_CHEST" | "FULL_FRONT" | "FULL_BACK" | "LEFT_CHEST" | "RIGHT_CHEST" | "SLEEVE" | "POCKET" | "CUSTOM";
type Align = "center" | "left" | "right";
export type PlacementPreset = { label: string; widthIn: number; topIn: number; align: Align };

export const placementPresets: Record<PlacementPresetName, PlacementPreset> = {
  CENTER_CHEST: { label: "Center chest", widthIn: 10, topIn: 3, align: "center" },
  FULL_FRONT: { label: "Full front", widthIn: 12, topIn: 2, align: "center" },
  FULL_BACK: { label: "Full back", widthIn: 12, topIn: 2.5, align: "center" },
  LEFT_CHEST: { label: "Left chest", widthIn: 3.5, topIn: 3, align: "left" },
  RIGHT_CHEST: { label: "Right chest", widthIn: 3.5, topIn: 3, align: "right" },
  SLEEVE: { label: "Sleeve", widthIn: 3, topIn: 1, align: "center" },
  POCKET: { label: "Pocket", widthIn: 3.5, topIn: 5, align: "center" },
  CUSTOM: { label: "", widthIn: 8, topIn: 2, align: "center" },
};

/** The picker's order. */
export const pickerPresets: readonly PlacementPresetName[] = [
  "FULL_FRONT",
  "FULL_BACK",
  "CENTER_CHEST",
  "LEFT_CHEST",
  "RIGHT_CHEST",
  "POCKET",
  "SLEEVE",
];

/**
 * Places artwork by a garment preset. With `kept`, the kept size, rotation and mirroring stay and
 * only the position follows the preset.
 */
export function presetPlacement(
  presetName: PlacementPresetName,
  platen: Platen,
  artworkWidthMm: number,
  artworkHeightMm: number,
  gradeFactor: number,
  kept?: Placement | null,
): Placement {
  const preset = placementPresets[presetName];
  const area = printableArea(platen);
  const factor = isFiniteNumber(gradeFactor) && gradeFactor > 0 ? gradeFactor : 1;
  const target = Math.min(preset.widthIn * mmPerInch * factor, area.widthMm);
  let w: number, h: number;
  if (kept) {
    w = kept.widthMm;
    h = kept.heightMm;
  } else if (artworkWidthMm > 0) {
    w = target;
    h = (artworkHeightMm * target) / artworkWidthMm;
  } else {
    w = 0;
    h = 0;
  }
  const rotationDeg = kept ? kept.rotationDeg : 0;
  const mirrored = kept ? kept.mirrored : false;
  const b = rotatedBounds({ xMm: 0, yMm: 0, widthMm: w, heightMm: h, rotationDeg });
  const m = b.maxX - b.minX;
  const t = b.maxY - b.minY;
  const left =
    preset.align === "center"
      ? (area.widthMm - m) / 2
      : preset.align === "left"
        ? 0.75 * area.widthMm - m / 2
        : 0.25 * area.widthMm - m / 2;
  const top = Math.min(preset.topIn * mmPerInch, Math.max(0, area.heightMm - t));
  if (kept) {
    const clampedLeft = Math.max(0, Math.min(left, area.widthMm - m));
    return {
      xMm: clampedLeft + (m - w) / 2,
      yMm: top + (t - h) / 2,
      widthMm: w,
      heightMm: h,
      rotationDeg,
      mirrored,
    };
  }
  return fitPlacement(
    { xMm: left, yMm: top, widthMm: w, heightMm: h, rotationDeg: 0, mirrored: false },
    area,
  );
}

// Placement typed in plain words ("11 inches wide, centered, 3 in below the collar").
const lengthPattern = String.raw`(\d+(?:\.\d+)?)\s*(inches|inch|in|"|millimeters|millimeter|mm|centimeters|centimeter|cm)`;
const wordPatterns = {
  width: new RegExp(`${lengthPattern}\\s*(?:wide|width)`),
  height: new RegExp(`${lengthPattern}\\s*(?:tall|high|height)`),
  collar: new RegExp(`${lengthPattern}\\s*(?:below|under)\\s*(?:the\\s+)?(?:collar|neck)`),
  top: new RegExp(`${lengthPattern}\\s*(?:from|below)\\s*(?:the\\s+)?top`),
  left: new RegExp(`${lengthPattern}\\s*from\\s*(?:the\\s+)?left`),
};

function lengthMm(match: RegExpExecArray | null): number | undefined {
  if (!match) return undefined;
  const n = Number(match[1]);
  const u = match[2]!;
  if (u.startsWith("in") || u === '"') return n * mmPerInch;
  if (u.startsWith("c")) return n * 10;
  return n;
}

export type PlacementWords = {
  widthMm?: number;
  heightMm?: number;
  centered: boolean;
  belowCollarMm?: number;
  fromTopMm?: number;
  fromLeftMm?: number;
};

export function readPlacementWords(text: string): PlacementWords {
  const t = text.toLowerCase();
  return {
    widthMm: lengthMm(wordPatterns.width.exec(t)),
    heightMm: lengthMm(wordPatterns.height.exec(t)),
    centered: /\bcenter(?:ed)?\b/.test(t),
    belowCollarMm: lengthMm(wordPatterns.collar.exec(t)),
    fromTopMm: lengthMm(wordPatterns.top.exec(t)),
    fromLeftMm: lengthMm(wordPatterns.left.exec(t)),
  };
}

/** Applies typed words to the current placement, before the fit to the platen. */
export function applyPlacementWords(
  current: Placement,
  words: PlacementWords,
  artwork: { widthMm: number; heightMm: number },
  area: Area,
): Placement {
  const aspect = artwork.widthMm > 0 ? artwork.heightMm / artwork.widthMm : 1;
  const p = { ...current };
  if (words.widthMm !== undefined) {
    p.widthMm = words.widthMm;
    p.heightMm = words.heightMm !== undefined ? words.heightMm : words.widthMm * aspect;
  } else if (words.heightMm !== undefined) {
    p.heightMm = words.heightMm;
    if (aspect > 0) p.widthMm = words.heightMm / aspect;
  }
  if (words.centered) p.xMm = (area.widthMm - p.widthMm) / 2;
  if (words.belowCollarMm !== undefined) p.yMm = words.belowCollarMm;
  if (words.fromTopMm !== undefined) p.yMm = words.fromTopMm;
  if (words.fromLeftMm !== undefined) p.xMm = words.fromLeftMm;
  return p;
}

export const placementFromText = (
  current: Placement,
  text: string,
  artwork: { widthMm: number; heightMm: number },
  platen: Platen,
): Placement => {
  const area = printableArea(platen);
  return fitPlacement(applyPlacementWords(current, readPlacementWords(text), artwork, area), area);
};

export type KeptRegion = {
  sourceWidthPx: number;
  sourceHeightPx: number;
  keptXPx: number;
  keptYPx: number;
  keptWidthPx: number;
  keptHeightPx: number;
};

/** Where a trimmed copy must sit so that its pixels print exactly where they printed before. */
export function carryPlacement(p: Placement, r: KeptRegion): Placement | null {
  const all = [r.sourceWidthPx, r.sourceHeightPx, r.keptXPx, r.keptYPx, r.keptWidthPx, r.keptHeightPx];
  if (!all.every(isFiniteNumber)) return null;
  if (!(r.sourceWidthPx > 0 && r.sourceHeightPx > 0 && r.keptWidthPx > 0 && r.keptHeightPx > 0)) return null;
  if (r.keptXPx < 0 || r.keptYPx < 0) return null;
  if (r.keptXPx + r.keptWidthPx > r.sourceWidthPx || r.keptYPx + r.keptHeightPx > r.sourceHeightPx)
    return null;
  if (
    r.keptXPx === 0 &&
    r.keptYPx === 0 &&
    r.keptWidthPx === r.sourceWidthPx &&
    r.keptHeightPx === r.sourceHeightPx
  )
    return p;
  const gx = p.widthMm / r.sourceWidthPx;
  const gy = p.heightMm / r.sourceHeightPx;
  let dx = (r.keptXPx + r.keptWidthPx / 2) * gx - p.widthMm / 2;
  const dy = (r.keptYPx + r.keptHeightPx / 2) * gy - p.heightMm / 2;
  if (p.mirrored) dx = -dx;
  const theta = (p.rotationDeg * Math.PI) / 180;
  const cx = p.xMm + p.widthMm / 2 + dx * Math.cos(theta) - dy * Math.sin(theta);
  const cy = p.yMm + p.heightMm / 2 + dx * Math.sin(theta) + dy * Math.cos(theta);
  const widthMm = r.keptWidthPx * gx;
  const heightMm = r.keptHeightPx * gy;
  return { ...p, xMm: cx - widthMm / 2, yMm: cy - heightMm / 2, widthMm, heightMm };
}
