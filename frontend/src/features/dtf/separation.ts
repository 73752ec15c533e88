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

/**
 * Turns hue by `dh` (a fraction of a turn, wrapping), scales saturation by `ks`, adds `dl`; the
 * result goes into `out` (no array made per pixel: this runs for every pixel of a large picture).
 */
function adjustHslInto(
  r: number,
  g: number,
  b: number,
  dh: number,
  ks: number,
  dl: number,
  out: Float64Array,
): void {
  r /= 255;
  g /= 255;
  b /= 255;
  const max = r > g ? (r > b ? r : b) : g > b ? g : b;
  const min = r < g ? (r < b ? r : b) : g < b ? g : b;
  let h = 0;
  let s = 0;
  let l = (max + min) / 2;
  if (max !== min) {
    const d = max - min;
    s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
    h = max === r ? (g - b) / d + (g < b ? 6 : 0) : max === g ? (b - r) / d + 2 : (r - g) / d + 4;
    h /= 6;
  }
  h += dh;
  h -= Math.floor(h);
  s = clamp01(s * ks);
  l = clamp01(l + dl);
  if (s === 0) {
    out[0] = out[1] = out[2] = l * 255;
    return;
  }
  const q = l < 0.5 ? l * (1 + s) : l + s - l * s;
  const p = 2 * l - q;
  out[0] = hueToRgb(p, q, h + 1 / 3) * 255;
  out[1] = hueToRgb(p, q, h) * 255;
  out[2] = hueToRgb(p, q, h - 1 / 3) * 255;
}

export function adjustHsl(
  r: number,
  g: number,
  b: number,
  dh: number,
  ks: number,
  dl: number,
): [number, number, number] {
  const out = new Float64Array(3);
  adjustHslInto(r, g, b, dh, ks, dl, out);
  return [out[0]!, out[1]!, out[2]!];
}

// Gamma is read from a table of 16 steps per unit, between which it is interpolated: a power per
// channel per pixel costs more than the rest of the pass together, and the table is off by far
// less than the one unit the result is rounded to.
const gammaSteps = 16;
function gammaTable(invGamma: number): Float64Array {
  const table = new Float64Array(255 * gammaSteps + 2);
  for (let i = 0; i < table.length; i++)
    table[i] = 255 * Math.pow(Math.min(1, i / gammaSteps / 255), invGamma);
  return table;
}
const gammaOf = (table: Float64Array, c: number): number => {
  const x = c * gammaSteps;
  const i = x | 0;
  const f = x - i;
  return table[i]! + (table[i + 1]! - table[i]!) * f;
};

const littleEndian = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;

const shapeCode: Record<DotShape, number> = { CIRCLE: 0, SQUARE: 1, DIAMOND: 2, ELLIPSE: 3, LINE: 4 };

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
  // Squared bounds on the raw RGB distance, so most pixels need no square root.
  const lo2 = lo > 0 ? (lo * 4.416) ** 2 : -1;
  const hi2 = (hi * 4.416) ** 2;
  const haze = s.hazeCleanup / 100;
  const bp = s.blackPoint;
  const levelScale = 255 / Math.max(1, s.whitePoint - s.blackPoint);
  const levels = s.blackPoint !== 0 || s.whitePoint !== 255;
  const invGamma = 1 / Math.max(0.1, s.gamma);
  const gamma = invGamma !== 1 ? gammaTable(invGamma) : null;
  const hsl = s.hue !== 0 || s.saturation !== 100 || s.lightness !== 0;
  const dh = s.hue / 360;
  const ks = s.saturation / 100;
  const dl = s.lightness / 100;
  const rgb = new Float64Array(3);
  const toneOn = levels || gamma !== null || hsl;
  // Levels, gamma and hue/saturation/lightness of one colour, into `rgb`.
  const tone = (r: number, g: number, b: number) => {
    if (levels) {
      r = clamp255((r - bp) * levelScale);
      g = clamp255((g - bp) * levelScale);
      b = clamp255((b - bp) * levelScale);
    }
    if (gamma) {
      r = gammaOf(gamma, r);
      g = gammaOf(gamma, g);
      b = gammaOf(gamma, b);
    }
    if (hsl) adjustHslInto(r, g, b, dh, ks, dl, rgb);
    else {
      rgb[0] = r;
      rgb[1] = g;
      rgb[2] = b;
    }
  };
  const cacheKeys = new Int32Array(toneOn ? 65536 : 0).fill(-1);
  const cacheTone = new Float64Array(toneOn ? 65536 * 3 : 0);
  const n = halftoneCellPx(dpi, s.lpi);
  const theta = (s.angle * Math.PI) / 180;
  const cos = Math.cos(theta);
  const sin = Math.sin(theta);
  const half2 = (n / 2) * (n / 2);
  const perCell = 1 / n;
  const shape = shapeCode[s.dotShape];
  const knockout = s.knockout;
  const screen = s.halftone;
  let x = 0;
  let y = 0;

  // Whole pixels are read, and transparent ones written, as one 32-bit word where the memory
  // allows it (little-endian, aligned): most of a knocked-out picture is such pixels.
  const words =
    littleEndian && src.byteOffset % 4 === 0 && out.byteOffset % 4 === 0
      ? {
          src: new Uint32Array(src.buffer, src.byteOffset, src.length >> 2),
          out: new Uint32Array(out.buffer, out.byteOffset, out.length >> 2),
        }
      : null;

  for (let i = 0, j = 0; i < src.length; i += 4, j++) {
    let r: number;
    let g: number;
    let b: number;
    let a: number;
    if (words) {
      const p = words.src[j]!;
      r = p & 255;
      g = (p >>> 8) & 255;
      b = (p >>> 16) & 255;
      a = (p >>> 24) / 255;
    } else {
      r = src[i]!;
      g = src[i + 1]!;
      b = src[i + 2]!;
      a = src[i + 3]! / 255;
    }
    let pushed = false;
    if (knockout && a > 0) {
      const d2 = (r - kr) * (r - kr) + (g - kg) * (g - kg) + (b - kb) * (b - kb);
      if (d2 < lo2) a = 0;
      else if (d2 < hi2) {
        const u = smoothstep(lo, hi, Math.sqrt(d2) / 4.416);
        if (haze > 0 && u > 0.02 && u < 0.98) {
          const push = (1 / Math.max(0.08, u) - 1) * haze;
          r = clamp255(r + (r - kr) * push);
          g = clamp255(g + (g - kg) * push);
          b = clamp255(b + (b - kb) * push);
          pushed = true;
        }
        a *= u;
      }
    }
    // A fully transparent pixel's colour is never seen (a canvas, and so the saved PNG, keeps no
    // colour under alpha 0): the tone and screen stages are skipped for it.
    if (a === 0) {
      if (words) words.out[j] = r | (g << 8) | (b << 16);
      else {
        out[i] = r;
        out[i + 1] = g;
        out[i + 2] = b;
        out[i + 3] = 0;
      }
      if (++x === width) {
        x = 0;
        y++;
      }
      continue;
    }
    if (toneOn) {
      // Flat artwork repeats few colours: an unpushed colour's tone is looked up once per colour.
      if (pushed) {
        tone(r, g, b);
        r = rgb[0]!;
        g = rgb[1]!;
        b = rgb[2]!;
      } else {
        const key = (r << 16) | (g << 8) | b;
        const slot = Math.imul(key, 0x9e3779b1) >>> 16;
        const at = slot * 3;
        if (cacheKeys[slot] !== key) {
          tone(r, g, b);
          cacheKeys[slot] = key;
          cacheTone[at] = rgb[0]!;
          cacheTone[at + 1] = rgb[1]!;
          cacheTone[at + 2] = rgb[2]!;
        }
        r = cacheTone[at]!;
        g = cacheTone[at + 1]!;
        b = cacheTone[at + 2]!;
      }
    }
    if (screen) {
      const rx = x * cos + y * sin;
      const ry = -x * sin + y * cos;
      const ox = rx - (Math.floor(rx * perCell) + 0.5) * n;
      const oy = ry - (Math.floor(ry * perCell) + 0.5) * n;
      const z = (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
      // Distance and radius are compared squared: both are never negative.
      const radius2 = half2 * clamp01(a * (0.2 + 0.8 * z));
      const ax = ox < 0 ? -ox : ox;
      const ay = oy < 0 ? -oy : oy;
      const m = shape === 1 ? (ax > ay ? ax : ay) : shape === 2 ? (ax + ay) / 1.42 : ay;
      const dist2 = shape === 0 ? ox * ox + oy * oy : shape === 3 ? ox * ox + 1.7 * oy * (1.7 * oy) : m * m;
      a = dist2 <= radius2 ? 1 : 0;
    }
    out[i] = r;
    out[i + 1] = g;
    out[i + 2] = b;
    out[i + 3] = a * 255;
    if (++x === width) {
      x = 0;
      y++;
    }
  }
}
