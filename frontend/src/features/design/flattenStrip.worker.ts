// The worker that draws one strip of a flatten and deflates its rows, so that the strips of one
// picture are drawn and encoded side by side. It keeps the fonts it has loaded for later strips.
import { createFontLoader } from "../../model/design/fonts";
import { encodeStrip } from "../../model/design/pngStrips";
import { errorText } from "../../model/errorText";
import type { Drawing } from "./flattenDraw";
import { context, contextMeasurer, drawRows, makeCanvas, takes } from "./flattenDraw";
import type { StripAnswer, StripMessage } from "./flattenStrips";
import { fontFacesInto } from "./pageFonts";

const fonts = createFontLoader(fontFacesInto((self as unknown as { fonts: FontFaceSet }).fonts));

// The outlines of the layers drawn so far, by layer id: a path op that comes without its data is
// drawn with its layer's outline as it was last sent.
const outlines = new Map<string, string>();
// The pictures sent so far, by key.
const held = new Map<string, ImageBitmap>();

const answer = (a: StripAnswer, transfer: Transferable[] = []) => self.postMessage(a, { transfer });

function canDraw(): boolean {
  try {
    return typeof OffscreenCanvas !== "undefined" && new OffscreenCanvas(1, 1).getContext("2d") !== null;
  } catch {
    return false;
  }
}

/**
 * Encodes a small picture of runs and edges a few times, so that the engine has compiled the
 * encoder's inner loop before the first strip: otherwise each worker's first few strips (one a
 * flatten) run it several times slower.
 */
function warmEncoder() {
  const width = 2048;
  const rows = 8;
  const rgba = new Uint8ClampedArray(width * rows * 4);
  for (let i = 0; i < rgba.length; i++)
    rgba[i] = (i >> 8) % 3 === 0 ? (i * 2654435761) >>> 24 : (i >> 10) & 255;
  for (let n = 0; n < 12; n++) encodeStrip(rgba, width, rows, { first: n % 2 === 0, last: n % 3 === 0 });
}

self.onmessage = async (event: MessageEvent<StripMessage>) => {
  const m = event.data;
  if (m.type === "hello") {
    warmEncoder();
    answer({ type: "ready", ok: canDraw() });
    return;
  }
  for (const id of m.forget.outlines) outlines.delete(id);
  for (const key of m.forget.pictures) {
    held.get(key)?.close();
    held.delete(key);
  }
  const pictures = new Map<string, ImageBitmap>();
  // Pictures sent for this strip alone, let go of once it is drawn.
  const once: ImageBitmap[] = [];
  for (const [id, key, bitmap] of m.pictures) {
    if (bitmap && !m.keepPictures) {
      once.push(bitmap);
      pictures.set(id, bitmap);
      continue;
    }
    if (bitmap) {
      held.get(key)?.close();
      held.set(key, bitmap);
    }
    const picture = held.get(key);
    if (picture) pictures.set(id, picture);
  }
  for (const op of m.plan.ops)
    if (op.kind === "path") {
      if (op.pathData === "") op.pathData = outlines.get(op.objectId) ?? "";
      else outlines.set(op.objectId, op.pathData);
    }
  try {
    globalThis.__quorvexCanvasFallbacks = m.fallbacks;
    const families = new Set(m.plan.ops.flatMap((op) => (op.kind === "text" ? [op.style.fontFamily] : [])));
    await Promise.all([...families].map((f) => fonts.load(f)));
    const started = performance.now();
    const width = m.plan.widthPx;
    const rows = m.rows.y1 - m.rows.y0;
    const ctx = context(makeCanvas(width, rows));
    const d: Drawing = {
      plan: m.plan,
      pictures,
      letterSpacing: takes(ctx, "letterSpacing", "1px", "0px"),
      measurer: contextMeasurer(context(makeCanvas(1, 1))),
      reports: null,
    };
    const extraPx = drawRows(
      ctx,
      d,
      m.plan.ops.map((_, i) => i),
      m.rows,
    );
    const pixels = ctx.getImageData(0, 0, width, rows).data;
    const drawn = performance.now();
    const strip = encodeStrip(pixels, width, rows, { first: m.rows.y0 === 0, last: m.last });
    answer(
      {
        type: "strip",
        job: m.job,
        strip,
        extraPx,
        drawMs: drawn - started,
        encodeMs: performance.now() - drawn,
      },
      [strip.deflated.buffer],
    );
  } catch (error) {
    answer({ type: "failed", job: m.job, message: errorText(error) });
  } finally {
    for (const b of once) b.close();
  }
};
