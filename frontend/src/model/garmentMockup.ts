// Garment mock-ups drawn around the printable area: the style a garment type is drawn as, its
// outline and decorative detail as SVG paths in printable-area millimetres, and the colours used.
import { garmentColors, relativeLuminance } from "./jobSettings";

export type GarmentStyle = "tee" | "long-sleeve" | "hoodie" | "tote" | "cap" | "apron" | "none";
export type GarmentView = "front" | "back";

const styleOfType: Record<string, GarmentStyle> = {
  "T-Shirt": "tee",
  "V-Neck Tee": "tee",
  "Ringer Tee": "tee",
  "Youth Tee": "tee",
  "Toddler Tee": "tee",
  "Tank Top": "tee",
  Polo: "tee",
  Onesie: "tee",
  "Long Sleeve Tee": "long-sleeve",
  "Crewneck Sweatshirt": "long-sleeve",
  Hoodie: "hoodie",
  "Zip Hoodie": "hoodie",
  "Quarter-Zip": "hoodie",
  Tote: "tote",
  "Drawstring Bag": "tote",
  Cap: "cap",
  Apron: "apron",
};

export const garmentStyleOf = (garmentType: string | null | undefined): GarmentStyle =>
  styleOfType[garmentType ?? ""] ?? "none";

/** Only these styles draw a back view; the others always draw their front. */
export const hasBackView = (style: GarmentStyle): boolean =>
  style === "tee" || style === "long-sleeve" || style === "hoodie" || style === "tote";

export type Box = { x: number; y: number; width: number; height: number };

export type GarmentShape = {
  style: Exclude<GarmentStyle, "none">;
  view: GarmentView;
  /** Everything drawn: sleeve tips, neckline or hood, hem, handles. */
  bounds: Box;
  /** The body between its sides, from the shoulder (or the neck, whichever is lower) to the hem. */
  body: Box;
  outline: string;
  detail: string;
  scale: number;
};

type Shirt = {
  bodyWidth: number;
  aspect: number;
  drop: number;
  hemGap: number;
  sideGap: number;
  neckHalf: number;
  neckDepth: { front: number; back: number };
  shoulderDrop: number;
  armpit: number;
  sleeveOut: number;
  sleeveTop: number;
  sleeveHem: number;
  sleeveTaper: number;
  cuff: number;
  cuffRise: number;
  flare: number;
  hemBulge: number;
  hood: boolean;
  pocket: boolean;
  cuffRib: boolean;
};

const shirts: Record<"tee" | "long-sleeve" | "hoodie", Shirt> = {
  tee: {
    bodyWidth: 508,
    aspect: 1.32,
    drop: 0.15,
    hemGap: 0.12,
    sideGap: 0.09,
    neckHalf: 0.115,
    neckDepth: { front: 0.075, back: 0.025 },
    shoulderDrop: 0.045,
    armpit: 0.3,
    sleeveOut: 0.2,
    sleeveTop: 0.11,
    sleeveHem: 0.34,
    sleeveTaper: 0.03,
    cuff: 0.14,
    cuffRise: 0.02,
    flare: 0.02,
    hemBulge: 0.03,
    hood: false,
    pocket: false,
    cuffRib: false,
  },
  "long-sleeve": {
    bodyWidth: 508,
    aspect: 1.32,
    drop: 0.15,
    hemGap: 0.12,
    sideGap: 0.09,
    neckHalf: 0.115,
    neckDepth: { front: 0.075, back: 0.025 },
    shoulderDrop: 0.045,
    armpit: 0.3,
    sleeveOut: 0.3,
    sleeveTop: 0.12,
    sleeveHem: 0.9,
    sleeveTaper: 0.08,
    cuff: 0.1,
    cuffRise: 0.04,
    flare: 0.02,
    hemBulge: 0.03,
    hood: false,
    pocket: false,
    cuffRib: true,
  },
  hoodie: {
    bodyWidth: 545,
    aspect: 1.26,
    drop: 0.19,
    hemGap: 0.13,
    sideGap: 0.1,
    neckHalf: 0.13,
    neckDepth: { front: 0.055, back: 0.02 },
    shoulderDrop: 0.05,
    armpit: 0.32,
    sleeveOut: 0.3,
    sleeveTop: 0.13,
    sleeveHem: 0.88,
    sleeveTaper: 0.08,
    cuff: 0.1,
    cuffRise: 0.04,
    flare: 0.005,
    hemBulge: 0.015,
    hood: true,
    pocket: true,
    cuffRib: true,
  },
};

const r2 = (v: number) => Math.round(v * 100) / 100;
const n = (v: number) => String(r2(v));
const pt = (x: number, y: number) => `${n(x)},${n(y)}`;

/** The scale that lets the printable fractions of a nominal body hold the area, never below 1. */
export const mockupScale = (
  area: { widthMm: number; heightMm: number },
  bodyWidth: number,
  printableWidthFraction: number,
  printableHeightFraction: number,
): number =>
  Math.max(
    1,
    area.widthMm / (bodyWidth * printableWidthFraction),
    area.heightMm / (bodyWidth * printableHeightFraction),
  );

function boxOf(xs: number[], ys: number[]): Box {
  const x = Math.min(...xs);
  const y = Math.min(...ys);
  return { x: r2(x), y: r2(y), width: r2(Math.max(...xs) - x), height: r2(Math.max(...ys) - y) };
}

function shirtShape(
  style: "tee" | "long-sleeve" | "hoodie",
  area: { widthMm: number; heightMm: number },
  view: GarmentView,
): GarmentShape {
  const p = shirts[style];
  const scale = mockupScale(area, p.bodyWidth, 1 - 2 * p.sideGap, p.aspect - p.drop - p.hemGap);
  const W = p.bodyWidth * scale;
  const f = (v: number) => v * W;
  const cx = area.widthMm / 2;
  const shoulderY = -f(p.drop);
  const hemY = shoulderY + f(p.aspect);
  const neckDepth = f(view === "front" ? p.neckDepth.front : p.neckDepth.back);
  const half = W / 2;
  const neck = f(p.neckHalf);
  const shoulderTipY = shoulderY + f(p.shoulderDrop);
  const sleeveTop = { x: half + f(p.sleeveOut), y: shoulderY + f(p.sleeveTop) };
  const sleeveHem = { x: sleeveTop.x - f(p.sleeveTaper), y: shoulderY + f(p.sleeveHem) };
  const cuff = { x: sleeveHem.x - f(p.cuff), y: sleeveHem.y - f(p.cuffRise) };
  const armpitY = shoulderY + f(p.armpit);
  const hemX = half + f(p.flare);
  // One side, from the neck out to the sleeve and down to the hem, as offsets from the centre.
  const side: [number, number][] = [
    [half, shoulderTipY],
    [sleeveTop.x, sleeveTop.y],
    [sleeveHem.x, sleeveHem.y],
    [cuff.x, cuff.y],
    [half, armpitY],
    [hemX, hemY],
  ];
  const left = side.map(([dx, y]) => pt(cx - dx, y));
  const right = [...side].reverse().map(([dx, y]) => pt(cx + dx, y));
  const outline =
    `M${pt(cx - neck, shoulderY)} L${left.join(" L")} ` +
    `Q${pt(cx, hemY + 2 * f(p.hemBulge))} ${right[0]} L${right.slice(1).join(" L")} ` +
    `L${pt(cx + neck, shoulderY)} Q${pt(cx, shoulderY + 2 * neckDepth)} ${pt(cx - neck, shoulderY)} Z`;

  let top = shoulderY;
  const parts: string[] = [];
  const hoodHeight = f(0.3);
  const hoodHalf = neck * 1.35;
  if (p.hood) {
    // A closed rounded hood above the neckline; its cubic's peak is 3/4 of the control height.
    parts.push(
      `M${pt(cx - neck, shoulderY)} C${pt(cx - hoodHalf, shoulderY - hoodHeight)} ${pt(cx + hoodHalf, shoulderY - hoodHeight)} ${pt(cx + neck, shoulderY)} Q${pt(cx, shoulderY + neckDepth)} ${pt(cx - neck, shoulderY)} Z`,
    );
    top = shoulderY - 0.75 * hoodHeight;
  }
  const detail: string[] = [];
  // Side seams, collar rib and hem line.
  detail.push(
    `M${pt(cx - half, armpitY)} L${pt(cx - hemX, hemY)} M${pt(cx + half, armpitY)} L${pt(cx + hemX, hemY)}`,
  );
  const rib = f(0.02);
  detail.push(
    `M${pt(cx - neck - rib, shoulderY)} Q${pt(cx, shoulderY + 2 * (neckDepth + rib))} ${pt(cx + neck + rib, shoulderY)}`,
  );
  const hemLine = hemY - f(0.03);
  detail.push(`M${pt(cx - hemX, hemLine)} Q${pt(cx, hemLine + 2 * f(p.hemBulge))} ${pt(cx + hemX, hemLine)}`);
  if (p.cuffRib)
    for (const s of [-1, 1]) {
      const a = { x: cx + s * sleeveHem.x, y: sleeveHem.y - f(0.04) };
      const b = { x: cx + s * cuff.x, y: cuff.y - f(0.04) };
      detail.push(`M${pt(a.x, a.y)} L${pt(b.x, b.y)}`);
    }
  if (p.hood && view === "front") {
    detail.push(
      `M${pt(cx - neck * 0.8, shoulderY)} C${pt(cx - hoodHalf * 0.75, shoulderY - hoodHeight * 0.7)} ${pt(cx + hoodHalf * 0.75, shoulderY - hoodHeight * 0.7)} ${pt(cx + neck * 0.8, shoulderY)}`,
    );
    const stringTop = shoulderY + neckDepth;
    const stringLength = f(0.12);
    detail.push(
      `M${pt(cx - f(0.04), stringTop)} L${pt(cx - f(0.045), stringTop + stringLength)} M${pt(cx + f(0.04), stringTop)} L${pt(cx + f(0.045), stringTop + stringLength)}`,
    );
    // The pouch pocket sits below the printable area when there is room for it.
    const pocketHeight = f(0.2);
    const pocketTop = hemY - f(0.05) - pocketHeight;
    if (pocketTop >= area.heightMm) {
      const wide = f(0.3);
      const narrow = f(0.2);
      detail.push(
        `M${pt(cx - narrow, pocketTop)} L${pt(cx + narrow, pocketTop)} L${pt(cx + wide, pocketTop + pocketHeight)} L${pt(cx - wide, pocketTop + pocketHeight)} Z`,
      );
    }
  }
  const xs = [cx - sleeveTop.x, cx + sleeveTop.x, cx - sleeveHem.x, cx + sleeveHem.x];
  return {
    style,
    view,
    bounds: boxOf(xs, [top, hemY + f(p.hemBulge)]),
    body: boxOf([cx - half, cx + half], [Math.max(shoulderTipY, shoulderY + neckDepth), hemY]),
    outline: [outline, ...parts].join(" "),
    detail: detail.join(" "),
    scale,
  };
}

function roundedRect(x: number, y: number, w: number, h: number, r: number): string {
  return (
    `M${pt(x + r, y)} L${pt(x + w - r, y)} Q${pt(x + w, y)} ${pt(x + w, y + r)} L${pt(x + w, y + h - r)} ` +
    `Q${pt(x + w, y + h)} ${pt(x + w - r, y + h)} L${pt(x + r, y + h)} Q${pt(x, y + h)} ${pt(x, y + h - r)} ` +
    `L${pt(x, y + r)} Q${pt(x, y)} ${pt(x + r, y)} Z`
  );
}

function toteShape(area: { widthMm: number; heightMm: number }, view: GarmentView): GarmentShape {
  const t = { bodyWidth: 400, aspect: 1.1, drop: 0.2, hemGap: 0.2, sideGap: 0.12, corner: 0.05 };
  const handle = { rise: 0.34, inner: 0.06, outer: 0.3, width: 0.035, band: 0.055 };
  const scale = mockupScale(area, t.bodyWidth, 1 - 2 * t.sideGap, t.aspect - t.drop - t.hemGap);
  const W = t.bodyWidth * scale;
  const f = (v: number) => v * W;
  const cx = area.widthMm / 2;
  const topY = -f(t.drop);
  const bottomY = topY + f(t.aspect);
  const parts = [roundedRect(cx - W / 2, topY, W, f(t.aspect), f(t.corner))];
  // Two looped handles: the near one from the outer feet, the far one set in by the inner offset.
  for (const [inset, rise] of [
    [0, handle.rise],
    [handle.inner, handle.rise * 0.9],
  ] as const) {
    const outerFoot = f(handle.outer - inset);
    const innerFoot = outerFoot - f(handle.width);
    const peak = topY - f(rise);
    const innerPeak = peak + f(handle.width) * 1.5;
    parts.push(
      `M${pt(cx - outerFoot, topY)} C${pt(cx - outerFoot, peak)} ${pt(cx + outerFoot, peak)} ${pt(cx + outerFoot, topY)} ` +
        `L${pt(cx + innerFoot, topY)} C${pt(cx + innerFoot, innerPeak)} ${pt(cx - innerFoot, innerPeak)} ${pt(cx - innerFoot, topY)} Z`,
    );
  }
  const bandY = topY + f(handle.band);
  return {
    style: "tote",
    view,
    bounds: boxOf([cx - W / 2, cx + W / 2], [topY - 0.75 * f(handle.rise), bottomY]),
    body: boxOf([cx - W / 2, cx + W / 2], [topY, bottomY]),
    outline: parts.join(" "),
    detail: `M${pt(cx - W / 2, bandY)} L${pt(cx + W / 2, bandY)}`,
    scale,
  };
}

function capShape(area: { widthMm: number; heightMm: number }): GarmentShape {
  const c = { crownWidth: 150, crownHeight: 0.62, brimDepth: 0.2, brimOverhang: 0.14, pw: 0.762, ph: 0.381 };
  const scale = mockupScale(area, c.crownWidth, c.pw, c.ph);
  const W = c.crownWidth * scale;
  const f = (v: number) => v * W;
  const cx = area.widthMm / 2;
  // The printable box sits low on the crown, centred across it.
  const crownBottom = area.heightMm + (f(c.ph) - area.heightMm) / 2 + f(0.04);
  const crownTop = crownBottom - f(c.crownHeight);
  const half = W / 2;
  const crown =
    `M${pt(cx - half, crownBottom)} C${pt(cx - half, crownTop + f(0.12))} ${pt(cx - f(0.3), crownTop)} ${pt(cx, crownTop)} ` +
    `C${pt(cx + f(0.3), crownTop)} ${pt(cx + half, crownTop + f(0.12))} ${pt(cx + half, crownBottom)} Z`;
  const brimHalf = half + f(c.brimOverhang);
  const brimLow = crownBottom + f(c.brimDepth);
  const brim =
    `M${pt(cx - brimHalf, crownBottom)} Q${pt(cx, crownBottom + 2 * f(c.brimDepth))} ${pt(cx + brimHalf, crownBottom)} ` +
    `Q${pt(cx, crownBottom + f(c.brimDepth) * 0.6)} ${pt(cx - brimHalf, crownBottom)} Z`;
  return {
    style: "cap",
    view: "front",
    bounds: boxOf([cx - brimHalf, cx + brimHalf], [crownTop, brimLow]),
    body: boxOf([cx - half, cx + half], [crownTop, crownBottom]),
    outline: `${crown} ${brim}`,
    detail: `M${pt(cx, crownTop)} L${pt(cx, crownBottom)}`,
    scale,
  };
}

function apronShape(area: { widthMm: number; heightMm: number }): GarmentShape {
  const a = { bodyWidth: 609.6, aspect: 1.25, bibWidth: 0.56, bibHeight: 0.34, neckRise: 0.16, corner: 0.04 };
  // The print goes on the bib and the skirt's top below it.
  const scale = mockupScale(area, a.bodyWidth, a.bibWidth * 0.9, a.aspect * 0.6);
  const W = a.bodyWidth * scale;
  const f = (v: number) => v * W;
  const cx = area.widthMm / 2;
  const bibTop = -f(0.04);
  const waistY = bibTop + f(a.bibHeight);
  const bottomY = bibTop + f(a.aspect);
  const bib = f(a.bibWidth) / 2;
  const half = W / 2;
  const r = f(a.corner);
  const outline =
    `M${pt(cx - bib, bibTop)} L${pt(cx + bib, bibTop)} L${pt(cx + bib, waistY - f(0.05))} Q${pt(cx + bib, waistY)} ${pt(cx + half, waistY)} ` +
    `L${pt(cx + half, bottomY - r)} Q${pt(cx + half, bottomY)} ${pt(cx + half - r, bottomY)} L${pt(cx - half + r, bottomY)} ` +
    `Q${pt(cx - half, bottomY)} ${pt(cx - half, bottomY - r)} L${pt(cx - half, waistY)} Q${pt(cx - bib, waistY)} ${pt(cx - bib, waistY - f(0.05))} Z`;
  const neckTop = bibTop - f(a.neckRise);
  const detail =
    `M${pt(cx - bib * 0.8, bibTop)} C${pt(cx - bib * 0.8, neckTop)} ${pt(cx + bib * 0.8, neckTop)} ${pt(cx + bib * 0.8, bibTop)} ` +
    `M${pt(cx - half, waistY + f(0.02))} L${pt(cx - half - f(0.12), waistY + f(0.15))} ` +
    `M${pt(cx + half, waistY + f(0.02))} L${pt(cx + half + f(0.12), waistY + f(0.15))}`;
  return {
    style: "apron",
    view: "front",
    bounds: boxOf([cx - half - f(0.12), cx + half + f(0.12)], [bibTop - 0.75 * f(a.neckRise), bottomY]),
    body: boxOf([cx - half, cx + half], [waistY, bottomY]),
    outline,
    detail,
    scale,
  };
}

/** The mock-up of a garment type around a printable area, or null for a type drawn without one. */
export function garmentShape(
  garmentType: string | null | undefined,
  area: { widthMm: number; heightMm: number },
  view: GarmentView,
): GarmentShape | null {
  const style = garmentStyleOf(garmentType);
  const v: GarmentView = hasBackView(style) ? view : "front";
  switch (style) {
    case "tee":
    case "long-sleeve":
    case "hoodie":
      return shirtShape(style, area, v);
    case "tote":
      return toteShape(area, v);
    case "cap":
      return capShape(area);
    case "apron":
      return apronShape(area);
    case "none":
      return null;
  }
}

export const unknownGarmentColourNotice =
  "This app does not recognise this garment colour, so the mockup is drawn in a neutral grey. That grey is not your blank — do not judge white ink against it.";

/** The colour a garment is drawn in: hex as given, a known name's colour, else neutral grey. */
export function garmentDrawColour(value: string | null | undefined): { css: string; known: boolean } {
  const v = (value ?? "").trim();
  if (/^#([0-9a-f]{3}|[0-9a-f]{6})$/i.test(v)) return { css: v, known: true };
  const named = garmentColors.find((c) => c.name.toLowerCase() === v.toLowerCase());
  return named ? { css: named.css, known: true } : { css: "#e6e6e6", known: false };
}

/** The luminance where black and white contrast equally: above it marks are dark, else light. */
export const contrastThreshold = 0.1791;

/** The relative luminance of a "#rgb" or "#rrggbb" drawing colour. */
export function drawColourLuminance(css: string): number {
  const six = /^#[0-9a-f]{3}$/i.test(css) ? `#${[...css.slice(1)].map((d) => d + d).join("")}` : css;
  return relativeLuminance(six);
}

/** The ink for marks drawn on the garment, from its colour's relative luminance. */
export function contrastInk(css: string): "dark" | "light" {
  return drawColourLuminance(css) > contrastThreshold ? "dark" : "light";
}

/**
 * The colour a new text or shape takes so that it shows on the garment drawn behind it: white on
 * a dark garment, black on a light one, and black with no garment shown (or none known).
 */
export function newMarkColour(garmentCss: string | null): "#000000" | "#ffffff" {
  return garmentCss !== null && contrastInk(garmentCss) === "light" ? "#ffffff" : "#000000";
}
