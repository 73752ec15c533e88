// Drawing a flatten plan on a canvas: the whole output, or a strip of its rows (the same code on a
// worker, the target offset by the strip's top). Layers that must be composited as a whole (a
// semi-transparent path with fill and stroke, a filter the context cannot apply itself) are drawn on
// a canvas of their own, sized to the layer's pixel bounds within the target, never to the whole area.
import type { Area } from "../../model/design/operations";
import type { ClipReport, FlattenOp, FlattenPlan, PathOp, TextOp } from "../../model/design/flatten";
import { clipReport, neutralFilter, pathDataBoundsOf, placedBounds } from "../../model/design/flatten";
import type { PixelBox, StripRows } from "../../model/design/pngStrips";
import type { Measurer } from "../../model/design/textLayout";
import { emSizePx, fontString, graphemes, layoutText } from "../../model/design/textLayout";

export type Ctx = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;
type AnyCanvas = HTMLCanvasElement | OffscreenCanvas;

/**
 * Set by tests (and nothing else) on the page to treat the context's `filter` and `letterSpacing`
 * as missing, as in a web engine that lacks them.
 */
declare global {
  var __quorvexCanvasFallbacks: boolean | undefined;
}
const fallbacksForced = () => globalThis.__quorvexCanvasFallbacks === true;

export function makeCanvas(w: number, h: number): AnyCanvas {
  if (typeof OffscreenCanvas !== "undefined") return new OffscreenCanvas(w, h);
  const c = document.createElement("canvas");
  c.width = w;
  c.height = h;
  return c;
}

export function context(canvas: AnyCanvas): Ctx {
  const ctx = canvas.getContext("2d") as Ctx | null;
  if (!ctx) throw new Error("Could not obtain a 2D context for flattening.");
  return ctx;
}

/** Whether setting the property to `probe` takes effect on this context. */
export function takes(ctx: Ctx, property: "filter" | "letterSpacing", probe: string, reset: string): boolean {
  if (fallbacksForced() || typeof (ctx as unknown as Record<string, unknown>)[property] !== "string")
    return false;
  const c = ctx as unknown as Record<string, string>;
  c[property] = probe;
  const ok = c[property] === probe;
  c[property] = reset;
  return ok;
}

/** The measurer of a 2D context. */
export function contextMeasurer(ctx: Ctx): Measurer {
  return {
    width(font, text) {
      ctx.font = font;
      return ctx.measureText(text).width;
    },
    ascent(font, text) {
      ctx.font = font;
      return ctx.measureText(text).actualBoundingBoxAscent;
    },
  };
}

const filterForm =
  /^brightness\((\d+(?:\.\d+)?)%\) contrast\((\d+(?:\.\d+)?)%\) saturate\((\d+(?:\.\d+)?)%\)$/;

/** The filter's own pixel rules, for a context that cannot filter: brightness, contrast, then saturation. */
export function filterPixels(data: Uint8ClampedArray, filter: string): void {
  const m = filterForm.exec(filter);
  if (!m) throw new Error(`This window's web engine cannot apply the filter "${filter}" to the print file.`);
  const [b, c, s] = [m[1], m[2], m[3]].map((v) => Number(v) / 100) as [number, number, number];
  const clamp = (v: number) => (v < 0 ? 0 : v > 255 ? 255 : v);
  const offset = 127.5 * (1 - c);
  const [r0, r1, r2] = [0.213 + 0.787 * s, 0.715 - 0.715 * s, 0.072 - 0.072 * s];
  const [g0, g1, g2] = [0.213 - 0.213 * s, 0.715 + 0.285 * s, 0.072 - 0.072 * s];
  const [b0, b1, b2] = [0.213 - 0.213 * s, 0.715 - 0.715 * s, 0.072 + 0.928 * s];
  for (let i = 0; i < data.length; i += 4) {
    if (data[i + 3] === 0) continue;
    const r = clamp(clamp(data[i]! * b) * c + offset);
    const g = clamp(clamp(data[i + 1]! * b) * c + offset);
    const bl = clamp(clamp(data[i + 2]! * b) * c + offset);
    data[i] = r * r0 + g * r1 + bl * r2;
    data[i + 1] = r * g0 + g * g1 + bl * g2;
    data[i + 2] = r * b0 + g * b1 + bl * b2;
  }
}

const needsFilter = (op: FlattenOp) =>
  op.filter !== undefined && op.filter !== neutralFilter && op.filter !== "none";

/** The layer's placement in millimetres as the plan's op carries it. */
function opPlacement(op: TextOp | PathOp, dpi: number) {
  const mmPerPx = 25.4 / dpi;
  return {
    xMm: op.rect.x * mmPerPx,
    yMm: op.rect.y * mmPerPx,
    widthMm: op.boxMm.widthMm,
    heightMm: op.boxMm.heightMm,
    rotationDeg: op.rect.rotationDeg,
    mirrored: op.rect.mirrored,
  };
}

/** Pixel bounds of a layer on the output, widened by `pad`, clipped to the output; null when none is left. */
function layerBounds(op: FlattenOp, plan: FlattenPlan, pad: number) {
  const r = op.rect;
  const corners = [
    { x: 0, y: 0 },
    { x: r.w, y: 0 },
    { x: 0, y: r.h },
    { x: r.w, y: r.h },
  ];
  const b = placedBounds(
    { xMm: r.x, yMm: r.y, widthMm: r.w, heightMm: r.h, rotationDeg: r.rotationDeg, mirrored: false },
    corners,
    pad,
  )!;
  const x0 = Math.max(0, Math.floor(b.minX));
  const y0 = Math.max(0, Math.floor(b.minY));
  const x1 = Math.min(plan.widthPx, Math.ceil(b.maxX));
  const y1 = Math.min(plan.heightPx, Math.ceil(b.maxY));
  return x1 > x0 && y1 > y0 ? { x: x0, y: y0, w: x1 - x0, h: y1 - y0 } : null;
}

function clipToMask(ctx: Ctx, op: FlattenOp) {
  const clip = op.maskClip;
  if (!clip) return;
  const w = op.rect.w * (1 - 2 * clip.inset);
  const h = op.rect.h * (1 - 2 * clip.inset);
  ctx.beginPath();
  if (clip.mode === "ellipse") ctx.ellipse(0, 0, w / 2, h / 2, 0, 0, Math.PI * 2);
  else {
    const r = 0.12 * Math.min(w, h);
    const [l, t, rt, b] = [-w / 2, -h / 2, w / 2, h / 2];
    ctx.moveTo(l + r, t);
    ctx.lineTo(rt - r, t);
    ctx.quadraticCurveTo(rt, t, rt, t + r);
    ctx.lineTo(rt, b - r);
    ctx.quadraticCurveTo(rt, b, rt - r, b);
    ctx.lineTo(l + r, b);
    ctx.quadraticCurveTo(l, b, l, b - r);
    ctx.lineTo(l, t + r);
    ctx.quadraticCurveTo(l, t, l + r, t);
    ctx.closePath();
  }
  ctx.clip();
}

/** What drawing a plan needs besides the ops; `reports` collects text overhangs where they are wanted. */
export type Drawing = {
  plan: FlattenPlan;
  pictures: Map<string, CanvasImageSource>;
  letterSpacing: boolean;
  measurer: Measurer;
  reports: { area: Area; clipped: ClipReport[] } | null;
};

function drawPath(ctx: Ctx, op: PathOp, dpi: number) {
  const { w, h } = op.rect;
  const toBox = new DOMMatrix([w / op.sourceWidthMm, 0, 0, h / op.sourceHeightMm, -w / 2, -h / 2]);
  const source = new Path2D(op.pathData);
  if (!op.stroke) {
    // A fill alone can be drawn through the box's scale; a stroke must not be stretched by it.
    ctx.save();
    ctx.transform(toBox.a, 0, 0, toBox.d, toBox.e, toBox.f);
    ctx.fillStyle = op.fillHex!;
    ctx.fill(source, op.fillRule);
    ctx.restore();
    return;
  }
  const outline = new Path2D();
  outline.addPath(source, toBox);
  if (op.fillHex) {
    ctx.fillStyle = op.fillHex;
    ctx.fill(outline, op.fillRule);
  }
  ctx.strokeStyle = op.stroke.colorHex;
  ctx.lineWidth = (op.stroke.widthMm / 25.4) * dpi;
  ctx.lineJoin = "miter";
  ctx.lineCap = "butt";
  ctx.miterLimit = 4;
  ctx.stroke(outline);
}

/** The text's lines, and their box on the output in millimetres (null for no lines). */
export function textPlacement(op: TextOp, measurer: Measurer, dpi: number) {
  const layout = layoutText(measurer, op.text, op.style, op.boxMm);
  const size = op.style.fontSizeMm;
  const corners = layout.lines.flatMap((l) => [
    { x: l.xMm, y: l.topMm },
    { x: l.xMm + l.widthMm, y: l.topMm },
    { x: l.xMm, y: l.topMm + size },
    { x: l.xMm + l.widthMm, y: l.topMm + size },
  ]);
  return { layout, bounds: placedBounds(opPlacement(op, dpi), corners) };
}

/** A text layer's overhang of the area as laid out, or null. */
export function textReport(
  op: TextOp,
  placed: ReturnType<typeof textPlacement>,
  area: Area,
): ClipReport | null {
  return placed.bounds && clipReport({ id: op.objectId, label: op.label }, placed.bounds, area);
}

function drawText(ctx: Ctx, op: TextOp, d: Drawing) {
  const dpi = d.plan.dpi;
  const pxPerMm = dpi / 25.4;
  const style = op.style;
  const placed = textPlacement(op, d.measurer, dpi);
  const ctxMeasure = contextMeasurer(ctx);
  const font = fontString(style, emSizePx(ctxMeasure, style, style.fontSizeMm * pxPerMm));
  const spacingPx = style.letterSpacingMm * pxPerMm;
  ctx.font = font;
  ctx.fillStyle = style.colorHex;
  ctx.textAlign = "left";
  ctx.textBaseline = "alphabetic";
  const left = -op.rect.w / 2;
  const top = -op.rect.h / 2;
  for (const line of placed.layout.lines) {
    let x = left + line.xMm * pxPerMm;
    const y = top + (line.topMm + style.fontSizeMm) * pxPerMm;
    if (spacingPx === 0) ctx.fillText(line.text, x, y);
    else if (d.letterSpacing) {
      ctx.letterSpacing = `${spacingPx}px`;
      ctx.fillText(line.text, x, y);
      ctx.letterSpacing = "0px";
    } else
      for (const g of graphemes(line.text)) {
        ctx.fillText(g, x, y);
        x += ctx.measureText(g).width + spacingPx;
      }
  }
  const report = d.reports && textReport(op, placed, d.reports.area);
  if (report) d.reports!.clipped.push(report);
}

/** Draws one op's content about the rectangle's centre, `ox`, `oy` being the target's offset on the output. */
function drawOp(ctx: Ctx, op: FlattenOp, d: Drawing, ox: number, oy: number) {
  const r = op.rect;
  ctx.translate(r.x + r.w / 2 - ox, r.y + r.h / 2 - oy);
  ctx.rotate((r.rotationDeg * Math.PI) / 180);
  if (r.mirrored) ctx.scale(-1, 1);
  clipToMask(ctx, op);
  if (op.kind === "image") {
    const picture = d.pictures.get(op.artworkId);
    if (!picture) throw new Error(`Flatten could not load artwork ${op.artworkId}.`);
    ctx.drawImage(picture, -r.w / 2, -r.h / 2, r.w, r.h);
  } else if (op.kind === "path") drawPath(ctx, op, d.plan.dpi);
  else drawText(ctx, op, d);
}

const composite = (blend: string) => (blend === "normal" ? "source-over" : blend) as GlobalCompositeOperation;

/** A layer composited whole: its pixel bounds on the output, and whether its filter is applied by hand. */
type Whole = { filterByHand: boolean; bounds: PixelBox | null };

/** For each op, whether it is composited whole, and where, on a context that can filter or not. */
function wholeOpsOf(plan: FlattenPlan, filters: boolean): (Whole | null)[] {
  return plan.ops.map((op) => {
    const filterByHand = needsFilter(op) && !filters;
    const wholePath = op.kind === "path" && op.opacity < 1 && op.fillHex !== null && op.stroke !== null;
    if (!filterByHand && !wholePath) return null;
    const strokePx = op.kind === "path" && op.stroke ? (op.stroke.widthMm / 25.4) * plan.dpi : 0;
    return { filterByHand, bounds: layerBounds(op, plan, (strokePx / 2) * 4 + 2) };
  });
}

/** A box cut to rows; null when none of it is left. */
function withinRows(b: PixelBox | null, rows: StripRows): PixelBox | null {
  if (!b) return null;
  const y0 = Math.max(b.y, rows.y0);
  const y1 = Math.min(b.y + b.h, rows.y1);
  return y1 > y0 ? { x: b.x, y: y0, w: b.w, h: y1 - y0 } : null;
}

/**
 * Draws the plan's ops `indices`, in order, on `ctx`, a target holding the output's `rows`
 * (all of them for the whole output), the layers composited whole included, cut to those rows. Answers the scratch canvas's pixels (0 when none was needed);
 * `drawn` hears of each op once it is down.
 */
export function drawRows(
  ctx: Ctx,
  d: Drawing,
  indices: readonly number[],
  rows: StripRows,
  drawn: (op: FlattenOp, whole: boolean) => void = () => {},
): number {
  const filters = takes(ctx, "filter", "brightness(50%)", "none");
  const wholes = wholeOpsOf(d.plan, filters);
  // Layers composited whole share one scratch canvas, as large as the largest of them needs here.
  const here = indices.map((i) => {
    const w = wholes[i];
    return w ? { filterByHand: w.filterByHand, bounds: withinRows(w.bounds, rows) } : null;
  });
  const scratchW = Math.max(0, ...here.map((w) => w?.bounds?.w ?? 0));
  const scratchH = Math.max(0, ...here.map((w) => w?.bounds?.h ?? 0));
  const scratch = scratchW > 0 && scratchH > 0 ? makeCanvas(scratchW, scratchH) : null;
  const sctx = scratch && context(scratch);
  const oy = rows.y0;

  indices.forEach((i, k) => {
    const op = d.plan.ops[i]!;
    const whole = here[k] ?? null;
    ctx.save();
    ctx.globalAlpha = op.opacity;
    ctx.globalCompositeOperation = composite(op.blendMode);
    if (filters && needsFilter(op)) ctx.filter = op.filter!;
    if (!whole) drawOp(ctx, op, d, 0, oy);
    else if (whole.bounds && sctx && scratch) {
      // Drawn whole at full strength on the scratch canvas, then put down with the layer's opacity.
      const b = whole.bounds;
      sctx.setTransform(1, 0, 0, 1, 0, 0);
      sctx.clearRect(0, 0, b.w, b.h);
      sctx.save();
      drawOp(sctx, op, d, b.x, b.y);
      sctx.restore();
      if (whole.filterByHand) {
        const pixels = sctx.getImageData(0, 0, b.w, b.h);
        filterPixels(pixels.data, op.filter!);
        sctx.putImageData(pixels, 0, 0);
      }
      ctx.drawImage(scratch, 0, 0, b.w, b.h, b.x, b.y - oy, b.w, b.h);
      // Reading a pixel makes the target draw what it has recorded so far, which lets go of the
      // scratch canvas's picture: the next layer then draws on the scratch as it is, instead of on
      // a fresh copy of all of it. The target's pixels are the same either way.
      ctx.getImageData(0, 0, 1, 1);
    }
    ctx.restore();
    drawn(op, whole !== null);
  });
  return scratch ? scratchW * scratchH : 0;
}

/** A box in millimetres on the output as whole pixels, widened by `pad` pixels, cut to the output. */
function pixelBox(
  b: { minX: number; minY: number; maxX: number; maxY: number },
  scale: number,
  pad: number,
  plan: FlattenPlan,
): PixelBox | null {
  const x0 = Math.max(0, Math.floor(b.minX * scale - pad));
  const y0 = Math.max(0, Math.floor(b.minY * scale - pad));
  const x1 = Math.min(plan.widthPx, Math.ceil(b.maxX * scale + pad));
  const y1 = Math.min(plan.heightPx, Math.ceil(b.maxY * scale + pad));
  return x1 > x0 && y1 > y0 ? { x: x0, y: y0, w: x1 - x0, h: y1 - y0 } : null;
}

/** Anti-aliasing reaches a pixel past an edge; two keep clear of rounding. */
const edgePad = 2;

/**
 * The pixels an op may touch on the output, or null when it touches none: a photo's placed box; a
 * path's outline placed as drawn, widened by its stroke's reach at the miter limit; text's laid-out
 * lines (`placed`), widened by a type size for ascenders, descenders and slanted letters.
 */
export function opPixelBounds(
  op: FlattenOp,
  plan: FlattenPlan,
  placed?: ReturnType<typeof textPlacement>,
): PixelBox | null {
  if (op.kind === "image") return layerBounds(op, plan, edgePad);
  const pxPerMm = plan.dpi / 25.4;
  if (op.kind === "text") {
    const b = placed?.bounds;
    return b ? pixelBox(b, pxPerMm, op.style.fontSizeMm * pxPerMm + edgePad, plan) : null;
  }
  const b = pathDataBoundsOf(op.pathData).bounds;
  if (!b) return null;
  const r = op.rect;
  const sx = r.w / op.sourceWidthMm;
  const sy = r.h / op.sourceHeightMm;
  const corners = [
    { x: b.minX * sx, y: b.minY * sy },
    { x: b.maxX * sx, y: b.minY * sy },
    { x: b.minX * sx, y: b.maxY * sy },
    { x: b.maxX * sx, y: b.maxY * sy },
  ];
  const box = {
    xMm: r.x,
    yMm: r.y,
    widthMm: r.w,
    heightMm: r.h,
    rotationDeg: r.rotationDeg,
    mirrored: r.mirrored,
  };
  const strokePx = op.stroke ? (op.stroke.widthMm / 25.4) * plan.dpi : 0;
  const placedBox = placedBounds(box, corners);
  return placedBox && pixelBox(placedBox, 1, (strokePx / 2) * 4 + edgePad, plan);
}
