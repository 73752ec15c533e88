// The raster engraver: a picture read into an 8-bit grey grid, placed on the bed in millimetres and
// scanned in rows at a fixed pitch, the power following the darkness of each cell. The program has
// the vector writer's header and footer so the job compiler can splice it. Every invalid input is
// refused with a whole sentence; nothing is guessed or nudged.
import { errorText } from "../../model/errorText";
import type { ArtworkRecord } from "../../api/records.gen";
import {
  defaultSMax,
  formatCoordinate,
  formatFeed,
  gcodeFooter,
  gcodePreamble,
  powerToS,
  spindleWordFor,
  wholePasses,
} from "./gcodeWriter";
import type { LaserOperation, Point } from "./gcodeWriter";
import { moveLength } from "./programMeasure";
import { numberWord, ProgramWriter, WordTable } from "./programWriter";
import type { NumberWord } from "./programWriter";

export const maxGraySamples = 40_000_000;
export const maxScanLines = 100_000;
const mmPerInch = 25.4;
const angleTolerance = 0.000000001;
const plain = (v: number) => String(v);

export type GrayGrid = { widthPx: number; heightPx: number; gray: Uint8Array };
export type Placement = {
  xMm: number;
  yMm: number;
  widthMm: number;
  heightMm: number;
  rotationDeg: number;
  mirrored: boolean;
};
export type RasterSource = {
  kind: "RASTER";
  widthPx: number;
  heightPx: number;
  gray: ArrayLike<number>;
  originMm: Point;
  sizeMm: { widthMm: number; heightMm: number };
};
export type RasterSettings = {
  operation: LaserOperation;
  powerPercent: number;
  speedMmMin: number;
  passes: number;
  lineIntervalMm: number;
  scanAngleDeg: number;
  overscanMm: number;
  constantPower?: boolean | null;
  sMax?: number;
  invert?: boolean;
  bidirectional?: boolean;
};
export type RasterRun = {
  kind: "BURN" | "TRAVEL" | "OVERSCAN";
  lineIndex: number;
  startMm: Point;
  endMm: Point;
  powerPercent: number;
  sWord: number;
};
export type ArtworkFacts = Pick<
  ArtworkRecord,
  "fileName" | "widthPx" | "heightPx" | "dpiX" | "dpiY" | "dpiAssumed"
>;

// ---- decoding and grey conversion ----

export type FitMode = "CONTAIN" | "COVER";

const wholeAtLeast = (v: number, min: number) => Number.isInteger(v) && v >= min;

/** The size a picture takes when fitted into a box, at least 1 px per axis. */
export function fitSize(
  sourceW: number,
  sourceH: number,
  boxW: number,
  boxH: number,
  mode: string = "CONTAIN",
): { widthPx: number; heightPx: number } {
  const checks: [string, number, number][] = [
    ["source width", sourceW, 0],
    ["source height", sourceH, 0],
    ["box width", boxW, 1],
    ["box height", boxH, 1],
  ];
  for (const [what, v, min] of checks)
    if (!wholeAtLeast(v, min))
      throw new Error(
        `Invalid ${what} (${v}); expected a whole number of pixels of ${min === 0 ? "zero" : "one"} or more.`,
      );
  if (mode !== "CONTAIN" && mode !== "COVER")
    throw new Error(`Unknown fit mode (${mode}); expected one of CONTAIN, COVER.`);
  if (sourceW === 0 || sourceH === 0) return { widthPx: 0, heightPx: 0 };
  const sx = boxW / sourceW;
  const sy = boxH / sourceH;
  const scale = mode === "CONTAIN" ? Math.min(sx, sy) : Math.max(sx, sy);
  return {
    widthPx: Math.max(1, Math.round(sourceW * scale)),
    heightPx: Math.max(1, Math.round(sourceH * scale)),
  };
}

export function checkSampleCount(widthPx: number, heightPx: number): void {
  const n = widthPx * heightPx;
  if (n > maxGraySamples)
    throw new Error(
      `Rasterising the artwork at ${widthPx}×${heightPx} px needs ${n} grey samples, more than the ${maxGraySamples} this app will allocate. Check the scan pitch that produced this size — it is a distance in millimetres (typically 0.05–0.2 mm), not an inch or a DPI figure.`,
    );
}

/** RGBA pixels to grey, transparent areas composited against the background grey. */
export function rgbaToGray(rgba: ArrayLike<number>, backgroundGray = 255): Uint8Array {
  if (rgba.length % 4 !== 0)
    throw new Error(
      `RGBA buffer has ${rgba.length} bytes, which is not a whole number of 4-byte pixels. Pass ImageData.data, not a slice of it.`,
    );
  if (!Number.isInteger(backgroundGray) || backgroundGray < 0 || backgroundGray > 255)
    throw new Error(
      `Invalid background grey (${backgroundGray}); expected a whole 0–255 value. It is the level transparent artwork composites against — 255 (white) means "no burn".`,
    );
  const out = new Uint8Array(rgba.length / 4);
  for (let i = 0, p = 0; p < out.length; i += 4, p++) {
    const alpha = rgba[i + 3]!;
    if (alpha === 0) {
      out[p] = backgroundGray;
      continue;
    }
    let r = rgba[i]!;
    let g = rgba[i + 1]!;
    let b = rgba[i + 2]!;
    if (alpha < 255) {
      const a = alpha / 255;
      r = r * a + backgroundGray * (1 - a);
      g = g * a + backgroundGray * (1 - a);
      b = b * a + backgroundGray * (1 - a);
    }
    const grey = Math.round(0.2126 * r + 0.7152 * g + 0.0722 * b);
    out[p] = Math.min(255, Math.max(0, grey));
  }
  return out;
}

type Decoded = { source: CanvasImageSource; width: number; height: number; close: () => void };

async function decode(url: string): Promise<Decoded> {
  if (typeof fetch === "function" && typeof createImageBitmap === "function") {
    try {
      const response = await fetch(url);
      if (response.ok) {
        const bitmap = await createImageBitmap(await response.blob());
        return { source: bitmap, width: bitmap.width, height: bitmap.height, close: () => bitmap.close() };
      }
    } catch {
      // Fall back to an image element below.
    }
  }
  if (typeof Image !== "function")
    throw new Error("loadArtworkGray needs a browser environment; no image decoder is available.");
  const image = new Image();
  await new Promise<void>((resolve, reject) => {
    image.onload = () => resolve();
    image.onerror = () => reject(new Error(`Could not load artwork image from ${url}.`));
    image.src = url;
  });
  return { source: image, width: image.naturalWidth, height: image.naturalHeight, close: () => undefined };
}

function context2d(
  width: number,
  height: number,
): OffscreenCanvasRenderingContext2D | CanvasRenderingContext2D {
  let context: OffscreenCanvasRenderingContext2D | CanvasRenderingContext2D | null;
  if (typeof OffscreenCanvas === "function") context = new OffscreenCanvas(width, height).getContext("2d");
  else if (typeof document !== "undefined") {
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    context = canvas.getContext("2d");
  } else throw new Error("loadArtworkGray needs a browser environment; no canvas is available.");
  if (!context) throw new Error("Could not get a 2D context from a canvas.");
  return context;
}

/** Decodes the picture at `url`, fits it into the box and reads it back as grey samples. */
export async function loadArtworkGray(
  url: string,
  boxW: number,
  boxH: number,
  options: { mode?: FitMode; backgroundGray?: number } = {},
): Promise<GrayGrid> {
  const decoded = await decode(url);
  try {
    if (!(decoded.width > 0) || !(decoded.height > 0))
      throw new Error(
        `The artwork at ${url} decoded to ${decoded.width}×${decoded.height} px, so it has no pixels to engrave.`,
      );
    const size = fitSize(decoded.width, decoded.height, boxW, boxH, options.mode ?? "CONTAIN");
    checkSampleCount(size.widthPx, size.heightPx);
    const context = context2d(size.widthPx, size.heightPx);
    context.imageSmoothingEnabled = true;
    context.imageSmoothingQuality = "high";
    context.drawImage(decoded.source, 0, 0, size.widthPx, size.heightPx);
    let pixels: ImageData;
    try {
      pixels = context.getImageData(0, 0, size.widthPx, size.heightPx);
    } catch (e) {
      throw new Error(
        `The artwork at ${url} could not be read back from the canvas (${errorText(e)}). The image tainted the canvas, so its pixels are unreadable and no engraving data can be produced from it.`,
      );
    }
    return { ...size, gray: rgbaToGray(pixels.data, options.backgroundGray ?? 255) };
  } finally {
    decoded.close();
  }
}

// ---- placement ----

const positive = (v: number) => Number.isFinite(v) && v > 0;

export function defaultPlacement(a: ArtworkFacts): Placement {
  if (!positive(a.widthPx) || !positive(a.heightPx))
    throw new Error(
      `Artwork "${a.fileName}" reports ${a.widthPx}×${a.heightPx} px, so it has no pixels to place on the bed. Re-import the file.`,
    );
  if (!positive(a.dpiX) || !positive(a.dpiY))
    throw new Error(
      `Artwork "${a.fileName}" reports ${a.dpiX}×${a.dpiY} dpi, so its physical size cannot be worked out from its pixels. Set a resolution on the artwork before placing it on the laser bed — this app will not assume one, because an assumed size is an assumed burn area.`,
    );
  return {
    xMm: 0,
    yMm: 0,
    widthMm: (a.widthPx * mmPerInch) / a.dpiX,
    heightMm: (a.heightPx * mmPerInch) / a.dpiY,
    rotationDeg: 0,
    mirrored: false,
  };
}

export const dpiAssumedNote = (a: ArtworkFacts): string | null =>
  a.dpiAssumed
    ? `"${a.fileName}" carries no resolution of its own, so its ${a.dpiX}×${a.dpiY} dpi was assumed at import and the size on the bed follows from that assumption. Check the width and height in millimetres against the real artwork before burning.`
    : null;

/** The grid an artwork is read into: its own size, or reduced to the sample limit with a note. */
export function sampleGrid(a: ArtworkFacts): { widthPx: number; heightPx: number; note: string | null } {
  const { widthPx: w, heightPx: h } = a;
  if (!wholeAtLeast(w, 1) || !wholeAtLeast(h, 1))
    throw new Error(
      `Artwork "${a.fileName}" reports ${w}×${h} px, which is not a grid of samples that can be engraved.`,
    );
  const samples = w * h;
  if (samples <= maxGraySamples) return { widthPx: w, heightPx: h, note: null };
  const k = Math.sqrt(maxGraySamples / samples);
  const rw = Math.max(1, Math.floor(w * k));
  const rh = Math.max(1, Math.floor(h * k));
  return {
    widthPx: rw,
    heightPx: rh,
    note: `"${a.fileName}" is ${w}×${h} px (${samples} samples), more than this app will hold in memory at once, so it will be engraved from a reduced ${rw}×${rh} px grid. The engraving will carry less detail than the file does.`,
  };
}

/** Whether a placement rotation is a half turn; any angle but 0° and 180° is refused. */
export function halfTurnOf(rotationDeg: number): boolean {
  if (!Number.isFinite(rotationDeg))
    throw new Error(
      `Placement rotation is ${rotationDeg}, which is not an angle. Rotation is refused rather than treated as 0°, because silently unrotating artwork engraves it in the wrong orientation.`,
    );
  const wrapped = ((rotationDeg % 360) + 360) % 360;
  if (wrapped < angleTolerance || Math.abs(wrapped - 360) < angleTolerance) return false;
  if (Math.abs(wrapped - 180) < angleTolerance) return true;
  throw new Error(
    `Placement rotation ${rotationDeg}° (${wrapped}° once wrapped) is NOT APPLIED and this job is refused. Only 0° and 180° are implemented: a half turn is a point reflection and means the same thing whichever way the bed's Y axis runs, so it can be applied without guessing. A quarter turn cannot — its direction flips with the Y convention, and the laser workspace has not fixed one, so a 90° here could just as easily come out 90° the other way. Rotate the artwork before importing it, or place it unrotated. The mirror flag is unaffected and is still applied.`,
  );
}

export function rasterSourceFrom(
  a: Pick<ArtworkFacts, "fileName">,
  placement: Placement,
  grid: GrayGrid,
  dpiForRaster: number | null,
): RasterSource {
  for (const [what, v] of [
    ["width", placement.widthMm],
    ["height", placement.heightMm],
  ] as const)
    if (!positive(v))
      throw new Error(
        `Placement ${what} is ${v} mm. An extent must be greater than zero — it is refused rather than nudged to something plausible, because a substituted size engraves at a size nobody asked for.`,
      );
  for (const [what, v] of [
    ["X", placement.xMm],
    ["Y", placement.yMm],
  ] as const)
    if (!Number.isFinite(v))
      throw new Error(
        `Placement ${what} is ${v}, which is not a finite millimetre value. A coordinate that is not a number cannot be placed on a bed, and a laser will not be pointed at a guess.`,
      );
  const halfTurn = halfTurnOf(placement.rotationDeg);
  const { widthPx: w, heightPx: h, gray } = grid;
  for (const [what, v] of [
    ["width", w],
    ["height", h],
  ] as const)
    if (!wholeAtLeast(v, 1))
      throw new Error(
        `Grey buffer ${what} is ${v}. Pixel dimensions must be whole numbers greater than zero; an image with no pixels means the decode produced nothing, and engraving nothing quietly hides that.`,
      );
  if (gray.length !== w * h)
    throw new Error(
      `Grey buffer has ${gray.length} samples but ${w}×${h} px needs ${w * h}. Pass the buffer together with the dimensions it was actually measured at — a buffer read against the wrong width is engraved as a sheared image.`,
    );
  if (dpiForRaster !== null) {
    if (!positive(dpiForRaster))
      throw new Error(
        `dpiForRaster is ${dpiForRaster}. It must be a positive, finite sampling rate, or null when the caller does not wish to declare one.`,
      );
    const ew = Math.round((placement.widthMm / mmPerInch) * dpiForRaster);
    const eh = Math.round((placement.heightMm / mmPerInch) * dpiForRaster);
    if (Math.abs(ew - w) > 1 || Math.abs(eh - h) > 1) {
      const rx = (w / (placement.widthMm / mmPerInch)).toFixed(1);
      const ry = (h / (placement.heightMm / mmPerInch)).toFixed(1);
      throw new Error(
        `Artwork "${a.fileName}" was declared as sampled at ${dpiForRaster} dpi, which over ${placement.widthMm}×${placement.heightMm} mm would be ${ew}×${eh} px — but the buffer is ${w}×${h} px, i.e. ${rx}×${ry} dpi. The buffer and the declared rate describe different images. Re-sample the artwork for this placement, or pass the rate it was really sampled at (or null to skip this check).`,
      );
    }
  }
  const flipColumns = placement.mirrored !== halfTurn;
  let out: Uint8Array = gray;
  if (halfTurn || flipColumns) {
    out = new Uint8Array(w * h);
    for (let y = 0; y < h; y++) {
      const from = (halfTurn ? h - 1 - y : y) * w;
      const to = y * w;
      if (flipColumns) for (let x = 0; x < w; x++) out[to + x] = gray[from + w - 1 - x]!;
      else out.set(gray.subarray(from, from + w), to);
    }
  }
  return {
    kind: "RASTER",
    widthPx: w,
    heightPx: h,
    gray: out,
    originMm: { x: placement.xMm, y: placement.yMm },
    sizeMm: { widthMm: placement.widthMm, heightMm: placement.heightMm },
  };
}

// ---- scan geometry and runs ----

export type ScanGeometry = {
  angle: 0 | 90;
  lineCount: number;
  /** Position of line 0 along the stack axis; line i is at firstLine + i × pitch. */
  firstLine: number;
  pitch: number;
  /** Position of line i along the stack axis. */
  lineAt: (i: number) => number;
  cells: number;
  scanStart: number;
  scanExtent: number;
  /** Index into the grey buffer of cell c on line i. */
  sampleIndex: (i: number, c: number) => number;
  /** Cell c of line i is at index base + c × stride. */
  lineStart: (i: number) => { base: number; stride: number };
};

const clampCell = (v: number, n: number) => Math.min(n - 1, Math.max(0, v));

/** The grey buffer index of cell 0 of the scan line at `stack` (see `ScanGeometry.lineStart`).
 * A plain function, so the scan loop calls the same code on every compile. */
function lineBase(source: RasterSource, angle: 0 | 90, stack: number): number {
  const { widthPx: pw, heightPx: ph } = source;
  if (angle === 0) {
    const { y: oy } = source.originMm;
    const hMm = source.sizeMm.heightMm;
    return clampCell(Math.floor(((oy + hMm - stack) / hMm) * ph), ph) * pw;
  }
  const { x: ox } = source.originMm;
  const wMm = source.sizeMm.widthMm;
  return (ph - 1) * pw + clampCell(Math.floor(((stack - ox) / wMm) * pw), pw);
}

export function scanGeometry(source: RasterSource, pitch: number, angle: 0 | 90): ScanGeometry {
  const { x: ox, y: oy } = source.originMm;
  const { widthMm: wMm, heightMm: hMm } = source.sizeMm;
  const { widthPx: pw, heightPx: ph } = source;
  const scanExtent = angle === 0 ? wMm : hMm;
  const stackExtent = angle === 0 ? hMm : wMm;
  const stackStart = angle === 0 ? oy : ox;
  // 25.4 / 0.1 is 253.99999999999997 in binary: the tolerance keeps the line such a quotient means.
  const lineCount = Math.max(1, Math.floor(stackExtent / pitch + 1e-6));
  if (lineCount > maxScanLines)
    throw new Error(
      `A ${pitch} mm pitch across ${stackExtent} mm needs ${lineCount} scan lines, more than the ${maxScanLines} this engraver will generate. Check the pitch — it is a distance in millimetres (typically 0.05–0.2 mm), not an inch or a DPI figure.`,
    );
  const first = stackStart + (stackExtent - (lineCount - 1) * pitch) / 2;
  const lineAt = (i: number) => first + i * pitch;
  const stride = angle === 0 ? 1 : -pw;
  const lineStart = (i: number) => ({ base: lineBase(source, angle, lineAt(i)), stride });
  const sampleIndex = (i: number, c: number) => lineBase(source, angle, lineAt(i)) + c * stride;
  return {
    angle,
    lineCount,
    firstLine: first,
    pitch,
    lineAt,
    cells: angle === 0 ? pw : ph,
    scanStart: angle === 0 ? ox : oy,
    scanExtent,
    sampleIndex,
    lineStart,
  };
}

function checkSource(source: RasterSource, settings: RasterSettings): 0 | 90 {
  const { widthPx: w, heightPx: h } = source;
  if (!Number.isInteger(w) || !Number.isInteger(h) || w < 0 || h < 0)
    throw new Error(`Invalid raster dimensions (${w}×${h} px); both must be non-negative whole numbers.`);
  if (source.gray.length !== w * h)
    throw new Error(
      `Grey buffer has ${source.gray.length} samples but ${w}×${h} px needs ${w * h}. Pass the buffer together with the dimensions it was measured with.`,
    );
  if (!Number.isFinite(source.originMm.x) || !Number.isFinite(source.originMm.y))
    throw new Error(
      `Invalid raster origin (${source.originMm.x}, ${source.originMm.y}); the image's lower-left corner must be a finite mm coordinate.`,
    );
  if (!positive(source.sizeMm.widthMm) || !positive(source.sizeMm.heightMm))
    throw new Error(
      `Invalid raster size (${source.sizeMm.widthMm}×${source.sizeMm.heightMm} mm); both extents must be positive — an image with no size has no scan geometry.`,
    );
  if (!positive(settings.lineIntervalMm))
    throw new Error(
      `Invalid line interval (${settings.lineIntervalMm} mm); the scan pitch must be a positive distance — set it from the beam's effective step (commonly 0.05–0.2 mm on a diode laser).`,
    );
  if (!Number.isFinite(settings.overscanMm) || settings.overscanMm < 0)
    throw new Error(`Invalid overscan (${settings.overscanMm} mm); it must be zero or a positive distance.`);
  if (settings.scanAngleDeg !== 0 && settings.scanAngleDeg !== 90)
    throw new Error(
      `Unsupported scan angle (${settings.scanAngleDeg}°). This engraver implements 0° and 90° only; it refuses rather than silently scanning at 0° and rotating the grain of your artwork without telling you.`,
    );
  return settings.scanAngleDeg;
}

/** The S word of each grey level at the layer's power. */
function sTable(settings: RasterSettings, sMax: number): Int32Array {
  const power = Math.min(100, Math.max(0, settings.powerPercent));
  if (!Number.isFinite(settings.powerPercent))
    throw new Error(`Invalid power (${settings.powerPercent}%); expected a finite 0–100 value.`);
  const table = new Int32Array(256);
  for (let g = 0; g < 256; g++) {
    const darkness = settings.invert ? g / 255 : (255 - g) / 255;
    table[g] = powerToS(darkness * power, sMax);
  }
  return table;
}

const burnRun = 0;
const travelRun = 1;
const overscanRun = 2;
const runKinds = ["BURN", "TRAVEL", "OVERSCAN"] as const;

/** The runs of a raster in columns, in program order. A run goes along the scan from the point
 * `fromEnd` on line `fromLine` (the line before, for the step between lines) to the point `toEnd`
 * on line `line`. A point is a cell edge's number, or −(k + 1) for `offEdge[k]`, a position off the
 * edges (an overscan's end): so each position's text is formatted once per raster. */
class RunTable {
  count = 0;
  kind: Uint8Array;
  line: Int32Array;
  fromLine: Int32Array;
  fromEnd: Int32Array;
  toEnd: Int32Array;
  s: Int32Array;
  offEdge = new Float64Array(64);
  /** How many positions off the edges `offEdge` holds. */
  offCount = 0;

  constructor(capacity: number) {
    this.kind = new Uint8Array(capacity);
    this.line = new Int32Array(capacity);
    this.fromLine = new Int32Array(capacity);
    this.fromEnd = new Int32Array(capacity);
    this.toEnd = new Int32Array(capacity);
    this.s = new Int32Array(capacity);
  }

  /** The point for a position off the cell edges. */
  off(along: number): number {
    if (this.offCount === this.offEdge.length) {
      const wider = new Float64Array(this.offCount * 2);
      wider.set(this.offEdge);
      this.offEdge = wider;
    }
    this.offEdge[this.offCount] = along;
    return -++this.offCount;
  }

  /** No runs, no positions off the edges: the table as a new one, its columns kept. */
  clear() {
    this.count = 0;
    this.offCount = 0;
  }

  /** Room for at least `total` runs. */
  ensure(total: number) {
    if (total > this.kind.length) this.grow(total);
  }

  /** Room for `more` runs after the last, the table at least doubled when it grows. */
  reserve(more: number) {
    const total = this.count + more;
    if (total > this.kind.length) this.grow(Math.max(total, this.kind.length * 2));
  }

  push(kind: number, fromLine: number, fromEnd: number, line: number, toEnd: number, s: number) {
    if (this.count === this.kind.length) this.grow(this.count * 2);
    const r = this.count++;
    this.kind[r] = kind;
    this.fromLine[r] = fromLine;
    this.fromEnd[r] = fromEnd;
    this.line[r] = line;
    this.toEnd[r] = toEnd;
    this.s[r] = s;
  }

  private grow(n: number) {
    const widen = <T extends Uint8Array | Int32Array>(a: T, make: (n: number) => T): T => {
      const b = make(n);
      b.set(a);
      return b;
    };
    this.kind = widen(this.kind, (k) => new Uint8Array(k));
    this.line = widen(this.line, (k) => new Int32Array(k));
    this.fromLine = widen(this.fromLine, (k) => new Int32Array(k));
    this.fromEnd = widen(this.fromEnd, (k) => new Int32Array(k));
    this.toEnd = widen(this.toEnd, (k) => new Int32Array(k));
    this.s = widen(this.s, (k) => new Int32Array(k));
  }
}

type Scan = {
  angle: 0 | 90;
  geo: ScanGeometry;
  sMax: number;
  /** Position along the scan of each cell edge, 0 … cells. */
  edges: Float64Array;
  runs: RunTable;
  /** The scan lines that carry a burn, in order. */
  engravedLines: Int32Array;
  stats: RasterStats;
};

// The run table of the last scan that was used up, kept for the next scan: its columns hold
// hundreds of thousands of runs, and making them afresh for every compile (and collecting them
// again) took a fifth of the compile's time. A table belongs to one live scan or is kept here,
// never both.
let spareRuns: RunTable | null = null;

function runTableFor(capacity: number): RunTable {
  const kept = spareRuns;
  if (!kept) return new RunTable(capacity);
  spareRuns = null;
  kept.clear();
  kept.ensure(capacity);
  return kept;
}

/** Hands a used-up scan's run table on to the next scan; the scan must not be read again. */
function release(scan: Scan): void {
  spareRuns = scan.runs;
}

function scanRaster(source: RasterSource, settings: RasterSettings): Scan | null {
  const angle = checkSource(source, settings);
  const sMax = settings.sMax ?? defaultSMax;
  const table = sTable(settings, sMax);
  if (source.widthPx === 0 || source.heightPx === 0) return null;
  const geo = scanGeometry(source, settings.lineIntervalMm, angle);
  const gray = source.gray;
  const checked = gray instanceof Uint8Array || gray instanceof Uint8ClampedArray;
  const bidirectional = settings.bidirectional ?? true;
  const overscan = settings.overscanMm;
  const { cells, scanStart, scanExtent } = geo;
  const edges = new Float64Array(cells + 1);
  for (let c = 0; c <= cells; c++) edges[c] = scanStart + (c / cells) * scanExtent;
  const runs = runTableFor(Math.max(16, Math.min(1 << 20, geo.lineCount * 8)));
  const engravedLines = new Int32Array(geo.lineCount);
  const scanner = new LineScanner({
    source,
    angle,
    geo,
    table,
    edges,
    checked,
    bidirectional,
    overscan,
    runs,
    engravedLines,
  });
  for (let i = 0; i < geo.lineCount; i++) scanner.scan(i);
  const engraved = scanner.engraved;
  const { burnRuns, burnMm, travelMm, overscanMm } = scanner;
  const stats: RasterStats = { lines: engraved, burnRuns, burnMm, travelMm, overscanMm };
  return { angle, geo, sMax, edges, runs, engravedLines: engravedLines.subarray(0, engraved), stats };
}

type ScanInput = {
  source: RasterSource;
  angle: 0 | 90;
  geo: ScanGeometry;
  table: Int32Array;
  edges: Float64Array;
  checked: boolean;
  bidirectional: boolean;
  overscan: number;
  runs: RunTable;
  engravedLines: Int32Array;
};

/** Whether two positions print alike to the thousandth: equal, or close enough to round to one
 * text (values 0.002 apart never do, so most pairs are told apart without formatting). */
const sameText = (a: number, b: number) =>
  a === b || (Math.abs(a - b) < 0.002 && a.toFixed(3) === b.toFixed(3));

/** The equal-S segments of a line's cells from the one at `first` to the one at `last` (sample
 * indices, `step` apart, in scan order), written from run `r` on as the edge each ends on and its
 * S word; returns the run after them. The cell k steps from `first` begins at edge
 * `firstEdge + k × dir`. Neighbouring cells mostly share a grey level: the table is read only
 * where the grey changes. A row's cells are read in a plain counted loop. */
function segmentEnds(
  samples: ArrayLike<number>,
  first: number,
  last: number,
  step: number,
  dir: number,
  firstEdge: number,
  table: Int32Array,
  toEnd: Int32Array,
  s: Int32Array,
  r: number,
  quads: Int32Array | null,
): number {
  let grey = samples[first]!;
  let v = table[grey]!;
  if (quads && step === 1) {
    // Four cells at a time where they lie in one aligned word of the grey they continue.
    let same = Math.imul(grey, 0x01010101);
    for (let at = first + 1; at <= last;) {
      if ((at & 3) === 0 && at + 3 <= last && quads[at >> 2] === same) {
        at += 4;
        continue;
      }
      const g = samples[at]!;
      if (g !== grey) {
        grey = g;
        same = Math.imul(g, 0x01010101);
        const next = table[g]!;
        if (next !== v) {
          toEnd[r] = firstEdge + (at - first) * dir;
          s[r++] = v;
          v = next;
        }
      }
      at++;
    }
  } else if (quads && step === -1) {
    let same = Math.imul(grey, 0x01010101);
    for (let at = first - 1; at >= last;) {
      if ((at & 3) === 3 && at - 3 >= last && quads[at >> 2] === same) {
        at -= 4;
        continue;
      }
      const g = samples[at]!;
      if (g !== grey) {
        grey = g;
        same = Math.imul(g, 0x01010101);
        const next = table[g]!;
        if (next !== v) {
          toEnd[r] = firstEdge + (first - at) * dir;
          s[r++] = v;
          v = next;
        }
      }
      at--;
    }
  } else if (step === 1) {
    for (let at = first + 1; at <= last; at++) {
      const g = samples[at]!;
      if (g === grey) continue;
      grey = g;
      const next = table[g]!;
      if (next === v) continue;
      toEnd[r] = firstEdge + (at - first) * dir;
      s[r++] = v;
      v = next;
    }
  } else if (step === -1) {
    for (let at = first - 1; at >= last; at--) {
      const g = samples[at]!;
      if (g === grey) continue;
      grey = g;
      const next = table[g]!;
      if (next === v) continue;
      toEnd[r] = firstEdge + (first - at) * dir;
      s[r++] = v;
      v = next;
    }
  } else {
    const cells = (last - first) / step;
    for (let k = 1, at = first + step; k <= cells; k++, at += step) {
      const g = samples[at]!;
      if (g === grey) continue;
      grey = g;
      const next = table[g]!;
      if (next === v) continue;
      toEnd[r] = firstEdge + k * dir;
      s[r++] = v;
      v = next;
    }
  }
  toEnd[r] = firstEdge + ((last - first) / step + 1) * dir;
  s[r++] = v;
  return r;
}

/** A byte array read four bytes to a word (byte k in word k >> 2), or null when its bytes do not
 * start on a word. The words hold the same bytes whatever the byte order: a word of four equal
 * bytes is the same number either way. */
function quadsOf(bytes: Uint8Array | Uint8ClampedArray): Int32Array | null {
  if (bytes.byteOffset % 4 !== 0) return null;
  return new Int32Array(bytes.buffer, bytes.byteOffset, bytes.length >> 2);
}

/** Scans the picture into runs one line per call. A function called once per line is optimised
 * early in the first compile and stays so; one long loop per compile would be optimised afresh by
 * each of the first few compiles (on the loop, then on entry), and the code after such a loop has
 * no type feedback when the loop is first optimised, so reaching it throws that code away. */
class LineScanner {
  engraved = 0;
  // The per-pass figures, summed run by run in program order as `rasterStats` sums them.
  burnRuns = 0;
  burnMm = 0;
  travelMm = 0;
  overscanMm = 0;
  private prevLine = -1;
  private prevAlong = 0;
  private prevEnd = -1;
  private readonly stride: number;
  /** A plain array's samples are checked and rounded a line at a time, in scan order. */
  private readonly row: Uint8Array | null;
  /** The samples (or the row) four to a word, sample k in word k >> 2, where bytes line up so. */
  private readonly quads: Int32Array | null;
  private readonly rowQuads: Int32Array | null;

  constructor(private readonly input: ScanInput) {
    const cells = input.geo.cells;
    this.stride = input.angle === 0 ? 1 : -input.source.widthPx;
    this.row = input.checked ? null : new Uint8Array(cells);
    this.quads = input.checked ? quadsOf(input.source.gray as Uint8Array) : null;
    this.rowQuads = this.row ? quadsOf(this.row) : null;
  }

  scan(i: number): void {
    const { source, angle, geo, table, edges, bidirectional, overscan, runs, engravedLines } = this.input;
    const row = this.row;
    const cells = geo.cells;
    const reversed = bidirectional && this.engraved % 2 === 1;
    const dir = reversed ? -1 : 1;
    const stack = geo.firstLine + i * geo.pitch;
    let samples: ArrayLike<number> = source.gray;
    let base = lineBase(source, angle, stack);
    let stride = this.stride;
    if (row) {
      for (let k = 0; k < cells; k++) {
        const c = reversed ? cells - 1 - k : k;
        const sample = samples[base + c * stride]!;
        if (!(Number.isFinite(sample) && sample >= 0 && sample <= 255))
          throw new Error(
            `Invalid grey sample (${sample}); expected a finite 0–255 value from an 8-bit greyscale buffer.`,
          );
        row[c] = Math.round(sample);
      }
      samples = row;
      base = 0;
      stride = 1;
    }
    // In scan order, cell k is the sample at start + k × step and begins at edge lineEdge + k × dir.
    // The line runs from its first burning cell to its last: the equal-S segments between them are
    // the line's runs, the unlit ones at either end are never written.
    const step = reversed ? -stride : stride;
    const start = reversed ? base + (cells - 1) * stride : base;
    const lineEdge = reversed ? cells : 0;
    let first = 0;
    let at = start;
    while (first < cells && table[samples[at]!] === 0) {
      first++;
      at += step;
    }
    if (first === cells) return;
    let last = cells - 1;
    while (table[samples[start + last * step]!] === 0) last--;
    const startEdge = lineEdge + first * dir;
    const runway = edges[startEdge]! - overscan * dir;
    // Without overscan the runway is its edge (x − 0 is x, and no edge is −0).
    const runwayEnd = overscan > 0 ? runs.off(runway) : startEdge;
    const prevLine = this.prevLine;
    runs.reserve(last - first + 4);
    if (prevLine >= 0) {
      const prevAlong = this.prevAlong;
      const prevStack = geo.firstLine + prevLine * geo.pitch;
      if (!(sameText(prevAlong, runway) && sameText(prevStack, stack))) {
        runs.push(travelRun, prevLine, this.prevEnd, i, runwayEnd, 0);
        const along = runway - prevAlong;
        const across = stack - prevStack;
        this.travelMm += angle === 0 ? moveLength(along, across) : moveLength(across, along);
      }
    }
    if (overscan > 0) {
      runs.push(overscanRun, i, runwayEnd, i, startEdge, 0);
      this.overscanMm += Math.abs(edges[startEdge]! - runway);
    }
    // The segments, written straight into the table's columns (room was made above): their ends
    // and S words first, in one tight pass over the cells, then the rest of each run.
    const { kind, line, fromLine, fromEnd, toEnd, s } = runs;
    const r0 = runs.count;
    const quads = samples === source.gray ? this.quads : row ? this.rowQuads : null;
    const r1 = segmentEnds(
      samples,
      at,
      start + last * step,
      step,
      dir,
      startEdge,
      table,
      toEnd,
      s,
      r0,
      quads,
    );
    let burnRuns = this.burnRuns;
    let burnMm = this.burnMm;
    let travelMm = this.travelMm;
    let from = startEdge;
    for (let r = r0; r < r1; r++) {
      const to = toEnd[r]!;
      const length = Math.abs(edges[to]! - edges[from]!);
      fromLine[r] = i;
      fromEnd[r] = from;
      line[r] = i;
      if (s[r]! > 0) {
        kind[r] = burnRun;
        burnRuns++;
        burnMm += length;
      } else {
        kind[r] = travelRun;
        travelMm += length;
      }
      from = to;
    }
    runs.count = r1;
    this.burnRuns = burnRuns;
    this.burnMm = burnMm;
    this.travelMm = travelMm;
    const endEdge = from;
    this.prevLine = i;
    let endPoint = endEdge;
    let endAlong = edges[endPoint]!;
    if (overscan > 0) {
      const end = endAlong + overscan * dir;
      const endOff = runs.off(end);
      runs.push(overscanRun, i, endPoint, i, endOff, 0);
      this.overscanMm += Math.abs(end - endAlong);
      endAlong = end;
      endPoint = endOff;
    }
    this.prevAlong = endAlong;
    this.prevEnd = endPoint;
    engravedLines[this.engraved++] = i;
    // Room for the rest of the picture at the density so far, so the columns are seldom copied.
    if (this.engraved === 8) runs.ensure(Math.ceil((runs.count / (i + 1)) * geo.lineCount * 1.25));
  }
}

export function rasterRuns(source: RasterSource, settings: RasterSettings): RasterRun[] {
  const scan = scanRaster(source, settings);
  if (!scan) return [];
  const { angle, geo, sMax, runs, edges } = scan;
  const alongOf = (end: number) => (end >= 0 ? edges[end]! : runs.offEdge[-end - 1]!);
  const point = (along: number, stack: number): Point =>
    angle === 0 ? { x: along, y: stack } : { x: stack, y: along };
  const out: RasterRun[] = [];
  for (let r = 0; r < runs.count; r++) {
    const s = runs.s[r]!;
    const kind = runKinds[runs.kind[r]!]!;
    out.push({
      kind,
      lineIndex: runs.line[r]!,
      startMm: point(alongOf(runs.fromEnd[r]!), geo.lineAt(runs.fromLine[r]!)),
      endMm: point(alongOf(runs.toEnd[r]!), geo.lineAt(runs.line[r]!)),
      powerPercent: kind === "BURN" ? (s / sMax) * 100 : 0,
      sWord: s,
    });
  }
  release(scan);
  return out;
}

export type RasterStats = {
  lines: number;
  burnRuns: number;
  burnMm: number;
  travelMm: number;
  overscanMm: number;
};

export function rasterStats(runs: readonly RasterRun[]): RasterStats {
  const lines = new Set<number>();
  const stats: RasterStats = { lines: 0, burnRuns: 0, burnMm: 0, travelMm: 0, overscanMm: 0 };
  for (const run of runs) {
    lines.add(run.lineIndex);
    const length = moveLength(run.endMm.x - run.startMm.x, run.endMm.y - run.startMm.y);
    if (run.kind === "BURN") {
      stats.burnRuns++;
      stats.burnMm += length;
    } else if (run.kind === "TRAVEL") stats.travelMm += length;
    else stats.overscanMm += length;
  }
  stats.lines = lines.size;
  return stats;
}

/** A raster layer's program between the standard header and footer, checked and laid out when it
 * is made and written into a program on demand. */
export type RasterBody = { write: (out: ProgramWriter) => void };

export function rasterBody(source: RasterSource, settings: RasterSettings): RasterBody {
  const feed = formatFeed(settings.speedMmMin);
  const passes = wholePasses(settings.passes);
  const op = settings.operation;
  const word =
    op === "OFF"
      ? null
      : typeof settings.constantPower === "boolean"
        ? settings.constantPower
          ? "M3"
          : "M4"
        : spindleWordFor(op);
  const sMax = settings.sMax ?? defaultSMax;
  const scan = scanRaster(source, settings);
  const stats: RasterStats = scan?.stats ?? {
    lines: 0,
    burnRuns: 0,
    burnMm: 0,
    travelMm: 0,
    overscanMm: 0,
  };
  const c = formatCoordinate;
  const head = [
    `; RASTER ${op} — ${source.widthPx}×${source.heightPx} px at ${c(source.sizeMm.widthMm)}×${c(source.sizeMm.heightMm)} mm, origin (${c(source.originMm.x)}, ${c(source.originMm.y)})`,
    `; scan pitch ${plain(settings.lineIntervalMm)} mm at ${settings.scanAngleDeg}°, overscan ${plain(settings.overscanMm)} mm, ${(settings.bidirectional ?? true) ? "bidirectional" : "unidirectional"}${settings.invert ? ", INVERTED (white burns)" : ""}`,
  ];
  const shown = Math.min(100, Math.max(0, settings.powerPercent));
  head.push(
    word
      ? `; ${word} power up to ${shown}% = S${powerToS(settings.powerPercent, sMax)} of ${sMax}, feed ${feed} mm/min, ${passes} pass(es)`
      : `; operation ${op} — the laser NEVER fires here: no M3/M4 and no S word is emitted`,
  );
  head.push(
    `; ${stats.lines} scan line(s), ${stats.burnRuns} burn run(s); burn ${stats.burnMm.toFixed(1)} mm, travel ${stats.travelMm.toFixed(1)} mm, overscan ${stats.overscanMm.toFixed(1)} mm — per pass`,
  );
  const count = scan?.runs.count ?? 0;
  if (count === 0) head.push("; nothing to engrave — the image is empty or contains no ink at this power");
  const feedWord = numberWord(feed);
  // The scan is used up by the first write, which hands its run table on; a body written again
  // scans its picture again.
  let kept = scan;
  return {
    write(out) {
      const now = kept ?? (scan ? scanRaster(source, settings) : null);
      kept = null;
      const words = now ? scanWords(now) : null;
      out.expect(passes * (now?.runs.count ?? 0) * 24);
      for (const line of head) out.line(line);
      for (let pass = 1; pass <= passes; pass++) {
        if (passes > 1) out.line(`; pass ${pass} of ${passes}`);
        if (!now || !words) continue;
        const writer = new PassWriter(out, now, words, word, feedWord);
        for (let r = 0; r < now.runs.count;) r = writer.writeLine(r);
        if (writer.armed) out.line("M5 ; laser off at the end of the raster");
      }
      if (now) release(now);
    },
  };
}

export function rasterToGcode(source: RasterSource, settings: RasterSettings): string[] {
  const body = rasterBody(source, settings);
  const out = new ProgramWriter();
  for (const line of gcodePreamble()) out.line(line);
  body.write(out);
  for (const line of gcodeFooter(true)) out.line(line);
  return out.shown;
}

/** The words of a scan's coordinates: each cell edge once, each engraved scan line's position once,
 * and one word per text, so two coordinates print alike exactly when they are the same word. */
type ScanWords = {
  edges: NumberWord[];
  edgeTable: WordTable;
  lines: NumberWord[];
  /** The words of the positions off the edges, by their number in the run table. */
  offEdges: NumberWord[];
};

// Coordinate words are kept from one compile to the next: a change of power or speed moves no
// edge and no scan line, and each new word costs a formatting and a reading of its text. A word
// is a pure function of its value, and there is one word per text among all that are kept, so
// identical texts remain one word within a scan. The tables start afresh (between scans only)
// once they grow large.
const wordsByText = new Map<string, NumberWord>();
const wordsByValue = new Map<number, NumberWord>();
const keptWords = 1 << 18;
/** The last scan's edge words and their table, used again when a scan's edges are the same words. */
let lastEdgeTable = new WordTable([]);

function wordAt(v: number): NumberWord {
  let w = wordsByValue.get(v);
  if (w) return w;
  const text = formatCoordinate(v);
  w = wordsByText.get(text);
  if (!w) {
    w = numberWord(text);
    wordsByText.set(text, w);
  }
  wordsByValue.set(v, w);
  return w;
}

/** The word of a run's end along the scan: its edge's, or its own off the edges (overscan). */
const alongWord = (words: ScanWords, end: number) =>
  end >= 0 ? words.edges[end]! : words.offEdges[-end - 1]!;

function scanWords({ geo, edges, engravedLines, runs }: Scan): ScanWords {
  if (wordsByValue.size > keptWords || wordsByText.size > keptWords) {
    wordsByValue.clear();
    wordsByText.clear();
  }
  const lines: NumberWord[] = [];
  for (const i of engravedLines) lines[i] = wordAt(geo.firstLine + i * geo.pitch);
  const kept = lastEdgeTable.words;
  let same = kept.length === edges.length;
  const edgeWords: NumberWord[] = new Array<NumberWord>(edges.length);
  for (let c = 0; c < edges.length; c++) {
    const w = wordAt(edges[c]!);
    edgeWords[c] = w;
    same = same && kept[c] === w;
  }
  if (!same) lastEdgeTable = new WordTable(edgeWords);
  const offEdges: NumberWord[] = [];
  for (let k = 0; k < runs.offCount; k++) offEdges.push(wordAt(runs.offEdge[k]!));
  return { edges: edgeWords, edgeTable: lastEdgeTable, lines, offEdges };
}

/** Writes one pass of a scan's runs, one scan line per call (see `LineScanner` for why). */
class PassWriter {
  armed = false;
  private atX: NumberWord | null = null;
  private atY: NumberWord | null = null;
  private feedLine = -1;
  private prevLine = -1;

  constructor(
    private readonly out: ProgramWriter,
    private readonly scan: Scan,
    private readonly words: ScanWords,
    private readonly word: string | null,
    private readonly feed: NumberWord,
  ) {}

  /** Writes the runs of the scan line that starts at run `from`; returns the run after them. */
  writeLine(from: number): number {
    const { out, words, word, feed } = this;
    const { angle, runs } = this.scan;
    const along0 = angle === 0;
    const line = runs.line[from]!;
    let { atX, atY, armed, feedLine, prevLine } = this;
    let r = from;
    for (; r < runs.count && runs.line[r] === line; r++) {
      const fromAlong = alongWord(words, runs.fromEnd[r]!);
      const fromStack = words.lines[runs.fromLine[r]!]!;
      const sx = along0 ? fromAlong : fromStack;
      const sy = along0 ? fromStack : fromAlong;
      if (sx !== atX || sy !== atY) {
        if (armed) {
          out.line("M5 ; laser off before repositioning");
          armed = false;
        }
        // Written as text: the first move of a program comes from an unknown position, which the
        // measure takes apart from its usual path, and the hot path never sees it.
        out.line(`G0 X${sx.text} Y${sy.text} ; move to the start of the raster`);
        atX = sx;
        atY = sy;
      }
      const toAlong = alongWord(words, runs.toEnd[r]!);
      const toStack = words.lines[line]!;
      const ex = along0 ? toAlong : toStack;
      const ey = along0 ? toStack : toAlong;
      const x = ex !== atX ? ex : null;
      const y = ey !== atY ? ey : null;
      if (!x && !y) continue;
      const firstFeed = line !== feedLine;
      const kind = runs.kind[r]!;
      if (kind === travelRun) {
        if (armed) {
          out.line("M5 ; laser off for a rapid — the beam is never lit during a travel");
          armed = false;
        }
        out.move(
          true,
          x,
          y,
          null,
          -1,
          line === prevLine
            ? "rapid across blank material (never dragged at S0)"
            : `step to scan line ${line}`,
        );
      } else if (kind === overscanRun) {
        if (armed) {
          out.line("M5 ; laser off for the overscan runway");
          armed = false;
        }
        out.move(
          false,
          x,
          y,
          firstFeed ? feed : null,
          -1,
          "overscan — accelerate/decelerate off the artwork, laser OFF",
        );
        feedLine = line;
      } else {
        if (word && !armed) {
          out.line(`${word} S0 ; laser armed at zero power; every burn below carries its own S`);
          armed = true;
        }
        out.move(false, x, y, firstFeed ? feed : null, word ? runs.s[r]! : -1, null);
        feedLine = line;
        // The burns that follow on this line, each starting where the last ended and moving along
        // the scan only, are plain "G1 X<x> S<s>" lines (Y at 90°): written in one go.
        let last = r;
        let lastWord = toAlong;
        while (last + 1 < runs.count) {
          const k = last + 1;
          const end = runs.toEnd[k]!;
          if (
            runs.kind[k] !== burnRun ||
            runs.line[k] !== line ||
            runs.fromEnd[k] !== runs.toEnd[last] ||
            end < 0 ||
            words.edges[end] === lastWord
          )
            break;
          last = k;
          lastWord = words.edges[end]!;
        }
        if (last > r) {
          out.feedsAlong(along0, words.edgeTable, runs.toEnd, word ? runs.s : null, r + 1, last + 1);
          r = last;
          atX = along0 ? lastWord : ex;
          atY = along0 ? ey : lastWord;
          prevLine = line;
          continue;
        }
      }
      atX = ex;
      atY = ey;
      prevLine = line;
    }
    Object.assign(this, { atX, atY, armed, feedLine, prevLine });
    return r;
  }
}
