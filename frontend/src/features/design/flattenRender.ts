// Draws a flatten plan on one canvas of the printable area and encodes it as PNG: in strips on
// workers where the window has them (flattenStrips.ts), else here on the page's thread.
import type { Area } from "../../model/design/operations";
import type { ClipReport, FlattenOp, FlattenPlan } from "../../model/design/flatten";
import { maxPngBytes, mib } from "../../model/design/flatten";
import type { FontLoader } from "../../model/design/fonts";
import type { Ctx, Drawing } from "./flattenDraw";
import { context, contextMeasurer, drawRows, makeCanvas, takes } from "./flattenDraw";
import { renderInStrips } from "./flattenStrips";

/** A PNG past the import limit; the caller may try again at a lower resolution. */
export class PngTooLarge extends Error {
  constructor(readonly bytes: number) {
    super(
      `The flattened design encoded to ${mib(bytes)} MB, past the ${mib(maxPngBytes)} MB import limit. Flatten at a lower DPI.`,
    );
  }
}

export type RenderDeps = {
  /** A drawable picture of an artwork; each distinct artwork is asked for once. */
  loadArtwork(id: string): Promise<CanvasImageSource | null>;
  fonts: FontLoader;
};

export type RenderResult = {
  png: Uint8Array;
  /** Overhangs of text as it was laid out and drawn. */
  clipped: ClipReport[];
  /** The largest scratch canvas drawn besides the output, in pixels (0 when none was needed). */
  largestExtraCanvasPx: number;
  /** How many strips it was drawn in on workers; 0 when it was drawn on the page's thread. */
  strips: number;
};

/** The distinct artworks of a plan, in the order it draws them first. */
export const artworkIdsOf = (plan: Pick<FlattenPlan, "ops">): string[] => [
  ...new Set(plan.ops.flatMap((op) => (op.kind === "image" ? [op.artworkId] : []))),
];

/**
 * The plan's pictures, by artwork id, once its fonts have loaded too. Artworks and fonts load side
 * by side; each distinct artwork and family is asked for once, and a failure is the first in the
 * plan's order, as if they had loaded one after another.
 */
export async function loadInputs(plan: Pick<FlattenPlan, "ops">, deps: RenderDeps) {
  const artworkIds = artworkIdsOf(plan);
  const loads = artworkIds.map((id) => deps.loadArtwork(id));
  const fonts = Promise.all(
    [...new Set(plan.ops.flatMap((op) => (op.kind === "text" ? [op.style.fontFamily] : [])))].map((f) =>
      deps.fonts.load(f),
    ),
  );
  // Failures are answered below in order; none is left unheard meanwhile.
  for (const load of [...loads, fonts]) load.catch(() => {});
  const pictures = new Map<string, CanvasImageSource>();
  for (const [i, id] of artworkIds.entries()) {
    const picture = await loads[i]!;
    if (picture) pictures.set(id, picture);
  }
  await fonts;
  return pictures;
}

/**
 * Set by a benchmark (and nothing else) on the page: the flatten's time by stage, in milliseconds.
 * Each stage ends by reading a pixel of the output, so that what the canvas has recorded is drawn
 * within the stage that recorded it; without the benchmark nothing is read.
 */
declare global {
  var __quorvexFlattenStages: Record<string, number> | undefined;
}

function stageClock(ctx: () => Ctx | null) {
  const stages = globalThis.__quorvexFlattenStages;
  let last = performance.now();
  return (stage: string) => {
    if (!stages) return;
    ctx()?.getImageData(0, 0, 1, 1);
    const now = performance.now();
    stages[stage] = (stages[stage] ?? 0) + now - last;
    last = now;
  };
}

const stageOf = (op: FlattenOp, whole: boolean) =>
  whole ? `${op.kind} composited whole` : op.kind === "path" && op.stroke ? "path with stroke" : op.kind;

/** Draws the plan and encodes it; throws `PngTooLarge` past the import limit. */
export async function renderFlatten(plan: FlattenPlan, area: Area, deps: RenderDeps): Promise<RenderResult> {
  let output: Ctx | null = null;
  const stage = stageClock(() => output);
  const pictures = await loadInputs(plan, deps);
  stage("loading inputs");
  const inStrips = await renderInStrips(plan, area, pictures);
  if (inStrips) {
    stage("strips drawn and deflated on workers, joined");
    const stages = globalThis.__quorvexFlattenStages;
    if (stages) {
      // Within the stage above: its slowest strip's own drawing and deflating.
      stages["(slowest strip: draw"] = inStrips.slowest.drawMs;
      stages["deflate)"] = inStrips.slowest.encodeMs;
    }
    return {
      png: inStrips.png,
      clipped: inStrips.clipped,
      largestExtraCanvasPx: inStrips.largestExtraCanvasPx,
      strips: inStrips.strips,
    };
  }

  const canvas = makeCanvas(plan.widthPx, plan.heightPx);
  const ctx = context(canvas);
  output = ctx;
  const d: Drawing = {
    plan,
    pictures,
    letterSpacing: takes(ctx, "letterSpacing", "1px", "0px"),
    measurer: contextMeasurer(context(makeCanvas(1, 1))),
    reports: { area, clipped: [] },
  };
  stage("canvases");
  const largestExtraCanvasPx = drawRows(
    ctx,
    d,
    plan.ops.map((_, i) => i),
    { y0: 0, y1: plan.heightPx },
    (op, whole) => stage(stageOf(op, whole)),
  );

  const blob =
    "toBlob" in canvas
      ? await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png"))
      : await canvas.convertToBlob({ type: "image/png" });
  output = null;
  stage("PNG");
  if (!blob || blob.size === 0) throw new Error("Canvas produced no PNG data.");
  if (blob.size > maxPngBytes) throw new PngTooLarge(blob.size);
  const png = new Uint8Array(await blob.arrayBuffer());
  stage("PNG bytes");
  return { png, clipped: d.reports!.clipped, largestExtraCanvasPx, strips: 0 };
}
