// The flatten drawn and encoded in horizontal strips on a pool of workers, side by side, and joined
// into one PNG here. The plan, the text's overhang reports and the pictures' decoding are done once,
// on this thread; each worker draws only the layers that cross its strip, with the serial renderer's
// own drawing code, and deflates its rows.
import type { Area } from "../../model/design/operations";
import type { ClipReport, FlattenOp, FlattenPlan } from "../../model/design/flatten";
import { maxPngBytes } from "../../model/design/flatten";
import type { EncodedStrip, PixelBox, StripRows } from "../../model/design/pngStrips";
import { balancedRows, boxesByStrip, joinPng, pngSize } from "../../model/design/pngStrips";
import {
  context,
  contextMeasurer,
  makeCanvas,
  opPixelBounds,
  textPlacement,
  textReport,
} from "./flattenDraw";

/**
 * One strip to draw: the plan cut to the ops that cross it, and the pictures those ops place. Outlines
 * and pictures are sent to a worker once and kept there: when the worker has a layer's outline as it
 * is, its op comes with empty path data and the worker puts back its own copy; a picture it holds
 * comes as its key alone.
 */
export type StripMessage =
  | { type: "hello" }
  | {
      type: "strip";
      job: number;
      plan: FlattenPlan;
      rows: StripRows;
      last: boolean;
      /** By artwork id, the picture's key and, unless the worker holds it already, its pixels. */
      pictures: [string, string, ImageBitmap | null][];
      /** Whether the worker keeps the pictures it is sent for later flattens, or lets them go after this one. */
      keepPictures: boolean;
      fallbacks: boolean;
      /** Outlines (by layer id) and pictures (by key) the worker may let go of: this plan has them no more. */
      forget: { outlines: string[]; pictures: string[] };
    };
export type StripAnswer =
  | { type: "ready"; ok: boolean }
  | { type: "strip"; job: number; strip: EncodedStrip; extraPx: number; drawMs: number; encodeMs: number }
  | { type: "failed"; job: number; message: string };

type WorkerLike = Pick<Worker, "postMessage" | "terminate"> & {
  onmessage: ((event: MessageEvent<StripAnswer>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
};

export const makeStripWorker = (): WorkerLike =>
  new Worker(new URL("./flattenStrip.worker.ts", import.meta.url), { type: "module" }) as WorkerLike;

/** The pixels of pictures all strips may be sent together before the flatten is drawn here instead. */
export const pictureBudgetBytes = 256 * 1024 * 1024;
/**
 * The pixels of pictures the workers keep between flattens (sending one again costs a few
 * milliseconds a worker): a design whose pictures come to more has them sent each time, and let go
 * after, so that an idle page does not hold large photos on every worker.
 */
export const keptPictureBytes = 64 * 1024 * 1024;

type Pending = { resolve(answer: StripAnswer): void };

/**
 * The workers, started on first use and kept for later flattens: starting one, loading its module
 * and the fonts it draws with costs more than a strip of drawing, and a shop flattens again and again.
 */
class StripPool {
  private pending = new Map<number, Pending>();
  private nextJob = 1;
  /** By worker, the outline each layer's id has there, and the keys of the pictures it holds. */
  private readonly held: { outlines: Map<string, string>; pictures: Set<string> }[];
  private constructor(private readonly workers: WorkerLike[]) {
    this.held = workers.map(() => ({ outlines: new Map(), pictures: new Set() }));
  }

  static async start(count: number, make: () => WorkerLike): Promise<StripPool | null> {
    const workers: WorkerLike[] = [];
    try {
      for (let i = 0; i < count; i++) workers.push(make());
    } catch {
      for (const w of workers) w.terminate();
      return null;
    }
    const pool = new StripPool(workers);
    const answers = workers.map(
      (w) =>
        new Promise<boolean>((resolve) => {
          w.onerror = () => resolve(false);
          w.onmessage = (event) => resolve(event.data.type === "ready" && event.data.ok);
          w.postMessage({ type: "hello" } satisfies StripMessage);
        }),
    );
    if (!(await Promise.all(answers)).every(Boolean)) {
      pool.stop();
      return null;
    }
    for (const w of workers) {
      w.onmessage = (event) => pool.answered(event.data);
      // A worker that dies takes its strips with it; the flatten then draws on this thread.
      w.onerror = () => pool.stop();
    }
    return pool;
  }

  get size() {
    return this.workers.length;
  }

  /** Whether the worker holds the picture of this key. */
  holds(worker: number, key: string): boolean {
    return this.held[worker]!.pictures.has(key);
  }

  /**
   * Draws a strip on a worker; `pictures` are its pictures' keys by artwork id, `bitmap` gives the
   * pixels of one the worker does not hold, and `inPlan` tells the layers and keys of the whole plan
   * and whether its pictures are kept for later flattens.
   */
  run(
    worker: number,
    message: Omit<Extract<StripMessage, { type: "strip" }>, "job" | "forget" | "pictures" | "keepPictures">,
    pictures: readonly [string, string][],
    bitmap: (key: string) => ImageBitmap,
    inPlan: { layers: ReadonlySet<string>; pictures: ReadonlySet<string>; keepPictures: boolean },
  ): Promise<StripAnswer> {
    const job = this.nextJob++;
    const held = this.held[worker]!;
    const ops = message.plan.ops.map((op) => {
      if (op.kind !== "path") return op;
      if (held.outlines.get(op.objectId) === op.pathData) return { ...op, pathData: "" };
      held.outlines.set(op.objectId, op.pathData);
      return op;
    });
    const sent = pictures.map(([id, key]): [string, string, ImageBitmap | null] => {
      if (held.pictures.has(key)) return [id, key, null];
      if (inPlan.keepPictures) held.pictures.add(key);
      return [id, key, bitmap(key)];
    });
    const forget = {
      outlines: [...held.outlines.keys()].filter((id) => !inPlan.layers.has(id)),
      pictures: [...held.pictures].filter((key) => !inPlan.pictures.has(key)),
    };
    for (const id of forget.outlines) held.outlines.delete(id);
    for (const key of forget.pictures) held.pictures.delete(key);
    return new Promise((resolve) => {
      this.pending.set(job, { resolve });
      this.workers[worker]!.postMessage({
        ...message,
        plan: { ...message.plan, ops },
        pictures: sent,
        keepPictures: inPlan.keepPictures,
        forget,
        job,
      } satisfies StripMessage);
    });
  }

  stop() {
    for (const w of this.workers) w.terminate();
    this.broken();
  }

  private answered(answer: StripAnswer) {
    if (answer.type === "ready") return;
    const p = this.pending.get(answer.job);
    this.pending.delete(answer.job);
    p?.resolve(answer);
  }

  private broken() {
    if (pool === this) pool = null;
    for (const [job, p] of this.pending)
      p.resolve({ type: "failed", job, message: "a strip worker stopped" });
    this.pending.clear();
  }
}

let pool: StripPool | null = null;
let starting: Promise<StripPool | null> | null = null;
// Once workers could not start in this window they are not tried again.
let unavailable = false;

/** How many strips: one per worker, leaving a core for the page, at least two, at most eight. */
export const workerCount = (cores: number): number => Math.max(2, Math.min(8, cores - 1));

async function thePool(make: () => WorkerLike): Promise<StripPool | null> {
  if (pool) return pool;
  if (unavailable) return null;
  starting ??= StripPool.start(workerCount(navigator.hardwareConcurrency || 2), make).then((p) => {
    starting = null;
    pool = p;
    if (!p) unavailable = true;
    return p;
  });
  return starting;
}

const isImage = (p: CanvasImageSource): p is HTMLImageElement =>
  typeof HTMLImageElement !== "undefined" && p instanceof HTMLImageElement;

let flattens = 0;

/** A picture's size in pixels, or null for a source whose size cannot be told. */
function pictureSize(p: CanvasImageSource): { width: number; height: number } | null {
  if (isImage(p)) return { width: p.naturalWidth, height: p.naturalHeight };
  const { width, height } = p as { width?: unknown; height?: unknown };
  return typeof width === "number" && typeof height === "number" ? { width, height } : null;
}

/** Whether this window can draw in strips at all. */
const stripsPossible = () =>
  typeof Worker !== "undefined" &&
  typeof OffscreenCanvas !== "undefined" &&
  typeof createImageBitmap !== "undefined";

/**
 * Set by tests (and nothing else) on the page to draw every flatten on the page's own thread, as in a
 * web engine without workers.
 */
declare global {
  var __quorvexFlattenSerial: boolean | undefined;
}

export type StripsResult = {
  png: Uint8Array;
  clipped: ClipReport[];
  largestExtraCanvasPx: number;
  strips: number;
  /** The slowest strip's drawing and encoding, in milliseconds. */
  slowest: { drawMs: number; encodeMs: number };
};

/**
 * What drawing an op on a strip costs, in filled paths, as measured on the flatten's benchmark: a
 * layer composited whole, a photo and a text layer cost several; reading and deflating a row of
 * the strip, about half of one.
 */
const opCost = (op: FlattenOp) =>
  op.kind === "path" ? (op.stroke && op.opacity < 1 ? 6 : op.filter ? 4 : 1) : 8;
const rowCost = 0.5;

/** The strips' rows, their costs evened out, and for each strip the ops that cross it. */
export function stripsOf(plan: FlattenPlan, boxes: readonly (PixelBox | null)[], count: number) {
  const costs = plan.ops.map((op, i) => ({ box: boxes[i] ?? null, cost: opCost(op) }));
  const strips = balancedRows(costs, plan.heightPx, count, rowCost);
  return { strips, ops: boxesByStrip(boxes, strips) };
}

/**
 * The plan drawn in strips on the workers; null when it must be drawn on this thread instead (no
 * workers or no canvas on them, a worker that failed, pictures past the budget, or a PNG past the
 * import limit).
 */
export async function renderInStrips(
  plan: FlattenPlan,
  area: Area,
  pictures: ReadonlyMap<string, CanvasImageSource>,
  make: () => WorkerLike = makeStripWorker,
): Promise<StripsResult | null> {
  if (globalThis.__quorvexFlattenSerial === true || !stripsPossible()) return null;
  const workers = await thePool(make);
  if (!workers) return null;

  // Text is laid out here once: its overhang is reported once, and its lines bound it for the strips.
  const measurer = contextMeasurer(context(makeCanvas(1, 1)));
  const clipped: ClipReport[] = [];
  const boxes = plan.ops.map((op) => {
    if (op.kind !== "text") return opPixelBounds(op, plan);
    const placed = textPlacement(op, measurer, plan.dpi);
    const report = textReport(op, placed, area);
    if (report) clipped.push(report);
    return opPixelBounds(op, plan, placed);
  });
  const { strips, ops } = stripsOf(plan, boxes, workers.size);

  const used = (indices: readonly number[]) => [
    ...new Set(
      indices.flatMap((i) => {
        const op = plan.ops[i]!;
        return op.kind === "image" ? [op.artworkId] : [];
      }),
    ),
  ];
  // A picture's key: its artwork and the file it was decoded from, which an artwork never changes;
  // a picture of no file is this flatten's own.
  const keys = new Map<string, string>();
  const flatten = ++flattens;
  let bytes = 0;
  for (const indices of ops)
    for (const id of used(indices)) {
      const picture = pictures.get(id);
      if (!picture) throw new Error(`Flatten could not load artwork ${id}.`);
      const size = pictureSize(picture);
      if (!size) return null;
      bytes += size.width * size.height * 4;
      const file = isImage(picture) ? picture.currentSrc || picture.src : "";
      keys.set(id, file ? `${id} ${file}` : `${id} #${flatten}`);
    }
  if (bytes > pictureBudgetBytes) return null;
  // Decoded apart once each, for the workers that do not hold them yet.
  const bitmaps = new Map<string, ImageBitmap>();
  try {
    for (const [s, indices] of ops.entries())
      for (const id of used(indices)) {
        const key = keys.get(id)!;
        if (workers.holds(s, key) || bitmaps.has(key)) continue;
        bitmaps.set(key, await createImageBitmap(pictures.get(id)! as ImageBitmapSource));
      }
  } catch {
    // A picture this window cannot decode apart is drawn as the page's own drawing draws it.
    for (const b of bitmaps.values()) b.close();
    return null;
  }

  const fallbacks = globalThis.__quorvexCanvasFallbacks === true;
  const inPlan = {
    layers: new Set(plan.ops.map((op) => op.objectId)),
    pictures: new Set(keys.values()),
    keepPictures: bytes <= keptPictureBytes,
  };
  const answers = await Promise.all(
    strips.map((rows, s) => {
      const indices = ops[s]!;
      return workers.run(
        s,
        {
          type: "strip",
          plan: { ...plan, ops: indices.map((i) => plan.ops[i]!), skipped: [], clipped: [] },
          rows,
          last: s === strips.length - 1,
          fallbacks,
        },
        used(indices).map((id) => [id, keys.get(id)!]),
        (key) => bitmaps.get(key)!,
        inPlan,
      );
    }),
  );
  for (const b of bitmaps.values()) b.close();
  const encoded: EncodedStrip[] = [];
  let largestExtraCanvasPx = 0;
  const slowest = { drawMs: 0, encodeMs: 0 };
  for (const a of answers) {
    if (a.type !== "strip") return null;
    encoded.push(a.strip);
    largestExtraCanvasPx = Math.max(largestExtraCanvasPx, a.extraPx);
    slowest.drawMs = Math.max(slowest.drawMs, a.drawMs);
    slowest.encodeMs = Math.max(slowest.encodeMs, a.encodeMs);
  }
  // The strips' fast encoder packs less tightly than the canvas's own: a picture it leaves past the
  // import limit is drawn again on this thread, whose PNG may still fit, so that the flatten does
  // not drop to a lower resolution for the encoder's sake alone.
  if (pngSize(encoded) > maxPngBytes) return null;
  return {
    png: joinPng(plan.widthPx, plan.heightPx, encoded),
    clipped,
    largestExtraCanvasPx,
    strips: strips.length,
    slowest,
  };
}
