// Messages between the Control tab and the worker that compiles the laser job, and the compile
// itself as the worker runs it. Raster samples cross once per source (by key), not on every change;
// the program comes back as the bytes it is sent as, handed over rather than copied, and only its
// first lines come back as text for the panel.
import { errorText } from "../../model/errorText";
import { compileJob } from "./jobCompiler";
import type { CompiledJob, LaserLayer } from "./jobCompiler";
import type { WorkArea } from "./gcodeWriter";
import { rasterBody } from "./raster";
import type { RasterSource } from "./raster";

/** A raster source whose samples were sent before under `key`. */
export type SourceRef = Omit<RasterSource, "kind" | "gray"> & { kind: "RASTER_REF"; key: number };
export type LayerMessage = Omit<LaserLayer, "source"> & { source: LaserLayer["source"] | SourceRef };

export type ToWorker =
  | { type: "source"; key: number; gray: ArrayLike<number> }
  | { type: "forget"; key: number }
  | { type: "compile"; seq: number; layers: LayerMessage[]; workAreaMm: WorkArea | null };

export const previewLines = 400;

/** A compiled job as the page holds it. */
export type CompiledView = Omit<CompiledJob, "gcode"> & {
  /** The first lines of the program, with their comments, for the panel. */
  preview: string[];
  /** How long the compile took in the worker. */
  compileMs: number;
};

export type FromWorker =
  { type: "result"; seq: number; job: CompiledView } | { type: "error"; seq: number; message: string };

export function toView(job: CompiledJob, startedMs: number): CompiledView {
  const { gcode, ...rest } = job;
  return { ...rest, preview: gcode.slice(0, previewLines), compileMs: performance.now() - startedMs };
}

/** What a reply hands over instead of copying. */
export const transferOf = (reply: FromWorker): Transferable[] =>
  reply.type === "result" ? [reply.job.sendBytes.buffer] : [];

/** Answers one message; the worker's table of samples is kept by the caller. */
export function answer(message: ToWorker, sources: Map<number, ArrayLike<number>>): FromWorker | null {
  if (message.type === "source") {
    sources.set(message.key, message.gray);
    return null;
  }
  if (message.type === "forget") {
    sources.delete(message.key);
    return null;
  }
  const startedMs = performance.now();
  try {
    const layers: LaserLayer[] = message.layers.map((l) => {
      if (l.source.kind !== "RASTER_REF") return l as LaserLayer;
      const { key, widthPx, heightPx, originMm, sizeMm } = l.source;
      const gray = sources.get(key);
      if (!gray) throw new Error(`The picture of layer "${l.name}" is not loaded; add the artwork again.`);
      const source: RasterSource = { kind: "RASTER", widthPx, heightPx, gray, originMm, sizeMm };
      return { ...l, source };
    });
    const job = compileJob(
      { layers, workAreaMm: message.workAreaMm, origin: "LOWER_LEFT" },
      { rasterToGcode: rasterBody, shownLines: previewLines },
    );
    return { type: "result", seq: message.seq, job: toView(job, startedMs) };
  } catch (e) {
    return { type: "error", seq: message.seq, message: errorText(e) };
  }
}
