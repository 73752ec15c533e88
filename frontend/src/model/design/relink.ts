// Pointing an image layer at another library file: relinking a missing or replaced file (keeping
// the box, or its width with the new file's proportions), and switching a layer to its cleaned-up
// copy in the place the kept part of the picture had on the canvas.
import type { DesignState, ImageLayer, LayerPlacement } from "./document";
import { beginGesture, endGesture } from "./history";
import type { Area, ArtworkSize, DesignResult } from "./operations";
import { layerById, resizeFromFields, updateLayer } from "./operations";
import { formatNumber } from "./paths";

export type Notice = { kind: "success" | "warning"; text: string };
export type Relinked = { state: DesignState; notice: Notice };

const mm = (v: number) => formatNumber(v, 1);
const looksLikeFileName = /\.[A-Za-z0-9]{2,5}$/;

/** A layer named like a file takes the new file's name; any other name stays. */
export const relinkedName = (name: string, fileName: string): string =>
  looksLikeFileName.test(name) ? fileName : name;

/** Several operations as one undo step. */
function oneStep(state: DesignState, ...steps: ((s: DesignState) => DesignResult)[]): DesignState {
  let s = beginGesture(state);
  for (const step of steps) s = step(s).state;
  return endGesture(s);
}

const physicalAspect = (art: ArtworkSize): number | null => {
  const w = art.widthPx / art.dpiX;
  const h = art.heightPx / art.dpiY;
  return Number.isFinite(w) && Number.isFinite(h) && w > 0 && h > 0 ? w / h : null;
};

export function relinkLayer(
  state: DesignState,
  area: Area | null,
  layerId: string,
  art: ArtworkSize,
): Relinked {
  const layer = layerById(state.doc, layerId);
  if (layer?.kind !== "image")
    return {
      state,
      notice: { kind: "warning", text: "That layer is no longer in the design, so nothing was relinked." },
    };
  const old = layer.name;
  const to = art.fileName;
  const link = (s: DesignState) =>
    updateLayer(s, layerId, { artworkId: art.id, name: relinkedName(layer.name, art.fileName) });
  const { widthMm: w, heightMm: h } = layer.placement;
  const aspect = physicalAspect(art);
  if (aspect === null)
    return {
      state: oneStep(state, link),
      notice: {
        kind: "warning",
        text: `Relinked “${old}” to “${to}” at its saved size (${mm(w)} × ${mm(h)} mm). The file's pixel size is not known, so whether it is drawn stretched could not be checked — compare it with the original before printing.`,
      },
    };
  if (Math.abs(aspect / (w / h) - 1) <= 0.01)
    return {
      state: oneStep(state, link),
      notice: {
        kind: "success",
        text: `Relinked “${old}” to “${to}”. Its size, position and stacking were kept.`,
      },
    };
  const h2 = w / aspect;
  const resized = oneStep(state, link, (s) => resizeFromFields(s, area, layerId, w, h2));
  const now = layerById(resized.doc, layerId);
  if (now && Math.abs(now.placement.heightMm - h2) < 1e-9)
    return {
      state: resized,
      notice: {
        kind: "success",
        text: `Relinked “${old}” to “${to}”. Its width (${mm(w)} mm), position and stacking were kept; its height changed from ${mm(h)} to ${mm(h2)} mm to match the new file's proportions, so it is not stretched.`,
      },
    };
  const noArea = !(area && area.widthMm > 0 && area.heightMm > 0);
  return {
    state: resized,
    notice: {
      kind: "warning",
      text: `Relinked “${old}” to “${to}”, but its box is still ${mm(w)} × ${mm(h)} mm and the new file is a different shape, so it is drawn STRETCHED${noArea ? " (there is no printable area to resize it against)" : ""}. Set its height to ${mm(h2)} mm to print it in proportion.`,
    },
  };
}

/** The part of the source picture a clean-up kept, in its pixels. */
export type KeptRegion = {
  sourceWidthPx: number;
  sourceHeightPx: number;
  keptXPx: number;
  keptYPx: number;
  keptWidthPx: number;
  keptHeightPx: number;
};

/**
 * Where the kept part of the picture sits on the canvas: its share of the box, moved off the box
 * centre as the layer's mirroring and rotation move it. Null when the region is not a valid part of
 * the source; the same placement when it is the whole source.
 */
export function keptRegionPlacement(p: LayerPlacement, k: KeptRegion): LayerPlacement | null {
  const {
    sourceWidthPx: sw,
    sourceHeightPx: sh,
    keptXPx: kx,
    keptYPx: ky,
    keptWidthPx: kw,
    keptHeightPx: kh,
  } = k;
  const valid =
    [sw, sh, kx, ky, kw, kh].every(Number.isFinite) &&
    sw > 0 &&
    sh > 0 &&
    kw > 0 &&
    kh > 0 &&
    kx >= 0 &&
    ky >= 0 &&
    kx + kw <= sw &&
    ky + kh <= sh;
  if (!valid) return null;
  if (kx === 0 && ky === 0 && kw === sw && kh === sh) return p;
  const sx = p.widthMm / sw;
  const sy = p.heightMm / sh;
  let dx = (kx + kw / 2) * sx - p.widthMm / 2;
  const dy = (ky + kh / 2) * sy - p.heightMm / 2;
  if (p.mirrored) dx = -dx;
  const a = (p.rotationDeg * Math.PI) / 180;
  const cx = p.xMm + p.widthMm / 2 + dx * Math.cos(a) - dy * Math.sin(a);
  const cy = p.yMm + p.heightMm / 2 + dx * Math.sin(a) + dy * Math.cos(a);
  const widthMm = kw * sx;
  const heightMm = kh * sy;
  return { ...p, xMm: cx - widthMm / 2, yMm: cy - heightMm / 2, widthMm, heightMm };
}

/**
 * Switches an image layer to its cleaned-up copy in one undo step: the new file, and, when the kept
 * region is known, that region's place on the canvas. Without one the layer is relinked instead.
 */
export function switchToCleanedCopy(
  state: DesignState,
  area: Area | null,
  layerId: string,
  art: ArtworkSize,
  kept: KeptRegion | null,
): Relinked {
  const layer = layerById(state.doc, layerId);
  const placement = layer?.kind === "image" && kept ? keptRegionPlacement(layer.placement, kept) : null;
  if (!layer || layer.kind !== "image" || !placement) return relinkLayer(state, area, layerId, art);
  const name = relinkedName(layer.name, art.fileName);
  const next = oneStep(state, (s) => updateLayer(s, layerId, { artworkId: art.id, name, placement }));
  const now = layerById(next.doc, layerId) as ImageLayer | undefined;
  const ok =
    now?.artworkId === art.id &&
    (["xMm", "yMm", "widthMm", "heightMm"] as const).every(
      (key) => Math.abs(now.placement[key] - placement[key]) < 1e-9,
    );
  return {
    state: next,
    notice: ok
      ? {
          kind: "success",
          text: `“${layer.name}” now uses “${art.fileName}”, with its background removed. The rest of the picture is exactly where it was.`,
        }
      : {
          kind: "warning",
          text: `“${layer.name}” could not be fully switched to “${art.fileName}”. Check its size and position before printing.`,
        },
  };
}
