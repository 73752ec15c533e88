// The separation lab's pixel work: knocking a shirt colour out of artwork (pushing the half-removed
// haze away from it), levels, gamma, hue/saturation/lightness and an optional halftone, over plain
// RGBA arrays so the preview, the full-size pass in a worker and the tests share one function.

export type DotShape = "CIRCLE" | "ELLIPSE" | "DIAMOND" | "SQUARE" | "LINE";
export const dotShapes: readonly DotShape[] = ["CIRCLE", "ELLIPSE", "DIAMOND", "SQUARE", "LINE"];

export type SeparationSettings = {
  knockout: boolean;
  knockoutHex: string;
  /** 0 … 60, on a 0 … 100 scale of RGB distance. */
  tolerance: number;
  /** 0 … 100 %. */
  hazeCleanup: number;
  blackPoint: number;
  whitePoint: number;
  gamma: number;
  /** Degrees, −180 … 180. */
  hue: number;
  /** %, 0 … 200. */
  saturation: number;
  /** %, −50 … 50. */
  lightness: number;
  halftone: boolean;
  lpi: number;
  angle: number;
  dotShape: DotShape;
};

export const defaultSeparation: SeparationSettings = {
  knockout: true,
  knockoutHex: "#000000",
  tolerance: 18,
  hazeCleanup: 70,
  blackPoint: 0,
  whitePoint: 255,
  gamma: 1,
  hue: 0,
  saturation: 100,
  lightness: 0,
  halftone: false,
  lpi: 30,
  angle: 22.5,
  dotShape: "CIRCLE",
};

export type ShirtPreset = "WHITE" | "BLACK" | "COLOR";
export const shirtPresets: Record<
  ShirtPreset,
  { label: string; background: string; hex: string; tolerance: number }
> = {
  WHITE: { label: "White", background: "#ffffff", hex: "#ffffff", tolerance: 12 },
  BLACK: { label: "Black", background: "#17191d", hex: "#000000", tolerance: 18 },
  COLOR: { label: "Color", background: "#b7192f", hex: "#b7192f", tolerance: 16 },
};

/** A shirt preset: its knockout colour and tolerance, with the screen back at its defaults. */
export const withPreset = (s: SeparationSettings, preset: ShirtPreset): SeparationSettings => ({
  ...s,
  knockoutHex: shirtPresets[preset].hex,
  tolerance: shirtPresets[preset].tolerance,
  lpi: 30,
  angle: 22.5,
  dotShape: "CIRCLE",
});

/** 0 below `lo`, 1 above `hi`, t²(3 − 2t) between; with equal edges 0 below and 1 at or above. */
export function smoothstep(lo: number, hi: number, x: number): number {
  if (hi <= lo) return x < lo ? 0 : 1;
  const t = Math.min(1, Math.max(0, (x - lo) / (hi - lo)));
  return t * t * (3 - 2 * t);
}

export function hexRgb(hex: string): [number, number, number] {
  const m = /^#?([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(hex.trim());
  return m ? [parseInt(m[1]!, 16), parseInt(m[2]!, 16), parseInt(m[3]!, 16)] : [0, 0, 0];
}

/** Pixels per halftone cell at `dpi` pixels per inch (300 when unknown), at least 3. */
export const halftoneCellPx = (dpi: number, lpi: number): number =>
  Math.max(3, (dpi > 0 ? dpi : 300) / Math.max(15, lpi));

/** The preview works on a copy whose longer side is at most 1800 pixels. */
export const previewScale = (widthPx: number, heightPx: number): number =>
  Math.min(1, 1800 / Math.max(1, widthPx, heightPx));

/** The distance from a cell's centre that a dot of `shape` measures. */
export function dotDistance(shape: DotShape, x: number, y: number): number {
  switch (shape) {
    case "CIRCLE":
      return Math.sqrt(x * x + y * y);
    case "SQUARE":
      return Math.max(Math.abs(x), Math.abs(y));
    case "DIAMOND":
      return (Math.abs(x) + Math.abs(y)) / 1.42;
    case "ELLIPSE":
      return Math.sqrt(x * x + 1.7 * y * (1.7 * y));
    case "LINE":
      return Math.abs(y);
  }
}

const clamp255 = (v: number) => (v < 0 ? 0 : v > 255 ? 255 : v);
const clamp01 = (v: number) => (v < 0 ? 0 : v > 1 ? 1 : v);

function hueToRgb(p: number, q: number, t: number): number {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1 / 6) return p + (q - p) * 6 * t;
  if (t < 1 / 2) return q;
  if (t < 2 / 3) return p + (q - p) * (2 / 3 - t) * 6;
  return p;
}

/** Turns hue by `dh` (a fraction of a turn, wrapping), scales saturation by `ks`, adds `dl`. */
export function adjustHsl(
  r: number,
  g: number,
  b: number,
  dh: number,
  ks: number,
  dl: number,
): [number, number, number] {
  r /= 255;
  g /= 255;
  b /= 255;
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  let h = 0;
  let s = 0;
  let l = (max + min) / 2;
  if (max !== min) {
    const d = max - min;
    s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
    h = max === r ? (g - b) / d + (g < b ? 6 : 0) : max === g ? (b - r) / d + 2 : (r - g) / d + 4;
    h /= 6;
  }
  h = (((h + dh) % 1) + 1) % 1;
  s = clamp01(s * ks);
  l = clamp01(l + dl);
  if (s === 0) return [l * 255, l * 255, l * 255];
  const q = l < 0.5 ? l * (1 + s) : l + s - l * s;
  const p = 2 * l - q;
  return [hueToRgb(p, q, h + 1 / 3) * 255, hueToRgb(p, q, h) * 255, hueToRgb(p, q, h - 1 / 3) * 255];
}

/**
 * Runs the separation over `src` (RGBA, `width` pixels a row) into `out` (may be `src`). `dpi` is
 * the resolution of these pixels: the artwork's own for the full size, scaled with a preview copy,
 * so the halftone dots are the same size on paper in both.
 */
export function separate(
  src: Uint8ClampedArray,
  out: Uint8ClampedArray,
  width: number,
  s: SeparationSettings,
  dpi: number,
): void {
  const [kr, kg, kb] = hexRgb(s.knockoutHex);
  const softness = Math.max(2, 7 + 0.16 * s.hazeCleanup);
  const lo = s.tolerance - softness;
  const hi = s.tolerance + softness;
  const haze = s.hazeCleanup / 100;
  const bp = s.blackPoint;
  const levelScale = 255 / Math.max(1, s.whitePoint - s.blackPoint);
  const levels = s.blackPoint !== 0 || s.whitePoint !== 255;
  const invGamma = 1 / Math.max(0.1, s.gamma);
  const gamma = invGamma !== 1;
  const hsl = s.hue !== 0 || s.saturation !== 100 || s.lightness !== 0;
  const dh = s.hue / 360;
  const ks = s.saturation / 100;
  const dl = s.lightness / 100;
  const n = halftoneCellPx(dpi, s.lpi);
  const theta = (s.angle * Math.PI) / 180;
  const cos = Math.cos(theta);
  const sin = Math.sin(theta);
  const half = n / 2;

  for (let i = 0, px = 0; i < src.length; i += 4, px++) {
    let r = src[i]!;
    let g = src[i + 1]!;
    let b = src[i + 2]!;
    let a = src[i + 3]! / 255;
    if (s.knockout && a > 0) {
      const d = Math.sqrt((r - kr) * (r - kr) + (g - kg) * (g - kg) + (b - kb) * (b - kb)) / 4.416;
      const u = smoothstep(lo, hi, d);
      if (haze > 0 && u > 0.02 && u < 0.98) {
        const push = (1 / Math.max(0.08, u) - 1) * haze;
        r = clamp255(r + (r - kr) * push);
        g = clamp255(g + (g - kg) * push);
        b = clamp255(b + (b - kb) * push);
      }
      a *= u;
    }
    if (levels) {
      r = clamp255((r - bp) * levelScale);
      g = clamp255((g - bp) * levelScale);
      b = clamp255((b - bp) * levelScale);
    }
    if (gamma) {
      r = 255 * Math.pow(r / 255, invGamma);
      g = 255 * Math.pow(g / 255, invGamma);
      b = 255 * Math.pow(b / 255, invGamma);
    }
    if (hsl) [r, g, b] = adjustHsl(r, g, b, dh, ks, dl);
    if (s.halftone && a > 0) {
      const x = px % width;
      const y = (px - x) / width;
      const rx = x * cos + y * sin;
      const ry = -x * sin + y * cos;
      const ox = rx - (Math.floor(rx / n) + 0.5) * n;
      const oy = ry - (Math.floor(ry / n) + 0.5) * n;
      const z = (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
      const radius = half * Math.sqrt(clamp01(a * (0.2 + 0.8 * z)));
      a = dotDistance(s.dotShape, ox, oy) <= radius ? 1 : 0;
    }
    out[i] = r;
    out[i + 1] = g;
    out[i + 2] = b;
    out[i + 3] = a * 255;
  }
}
