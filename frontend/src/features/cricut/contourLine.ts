// The traced contour as a layer: a path over the whole artboard that cuts and never prints.
import type { DesignState } from "../../model/design/document";
import { replaceDoc } from "../../model/design/history";
import type { AddPathsResult } from "../../model/design/operations";
import { addPaths } from "../../model/design/operations";
import type { TraceResult } from "../../model/contourTrace";

export const contourLayerName = "Contour cut line";
export const contourColour = "#087479";
export const contourAdded = "Added the contour cut line. It cuts but never prints.";
export const contourNote =
  "The line is added as a cut path that is never printed. It goes into the Cut SVG and the Print Then Cut paths SVG, lined up with the printed PNG.";

/** Adds the traced line as one undo step; refusals come back as the add's own. */
export function addContourLine(
  state: DesignState,
  artboard: { widthMm: number; heightMm: number },
  trace: TraceResult,
): AddPathsResult {
  const r = addPaths(state, artboard, [
    {
      name: contourLayerName,
      pathData: trace.pathData,
      sourceWidthMm: artboard.widthMm,
      sourceHeightMm: artboard.heightMm,
      fillHex: null,
      fillRule: "evenodd",
      stroke: { colorHex: contourColour, widthMm: 0.25 },
      operation: "basic-cut",
      placement: { xMm: 0, yMm: 0, widthMm: artboard.widthMm, heightMm: artboard.heightMm },
    },
  ]);
  if (!r.changed || r.ids.length === 0) return r;
  const added = new Set(r.ids);
  const doc = {
    ...r.state.doc,
    objects: r.state.doc.objects.map((o) =>
      added.has(o.id) ? { ...o, productionRole: "non-print" as const } : o,
    ),
  };
  return { ...r, state: replaceDoc(r.state, doc) };
}
