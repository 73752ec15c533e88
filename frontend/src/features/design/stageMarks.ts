// What the editor works out from the design for its marks: the overhang banner's reports and the
// selected layer's size chip, placed clear of the other layers.
import type { ScreenTransform } from "../../model/design/canvasGeometry";
import { chipPlacement, chipSizePx, chipText } from "../../model/design/canvasGeometry";
import type { DesignDoc, Group, Layer } from "../../model/design/document";
import { effectiveState } from "../../model/design/document";
import type { Area, OverhangReport } from "../../model/design/operations";
import { overhangReports } from "../../model/design/operations";
import { rotatedBounds } from "../../model/placement";
import type { Chip } from "./stageParts";

// The overhang banner's reports, worked out once per document and area: not again on every render
// a view change or a tool causes, nor when the canvas is shown again on the same document.
const overhangsKept = new WeakMap<DesignDoc, { area: Area; reports: OverhangReport[] }>();
export function keptOverhangs(doc: DesignDoc, area: Area): OverhangReport[] {
  const kept = overhangsKept.get(doc);
  if (kept && kept.area.widthMm === area.widthMm && kept.area.heightMm === area.heightMm) return kept.reports;
  const reports = overhangReports(doc, area);
  overhangsKept.set(doc, { area, reports });
  return reports;
}

/** The single selected layer's size chip in screen pixels; null without one or a scale. */
export function sizeChip(
  single: Layer | null,
  doc: DesignDoc,
  groups: readonly Group[],
  t: ScreenTransform | null,
): Chip | null {
  const s = t?.scale ?? 0;
  if (!single || !t || s <= 0) return null;
  const toScreen = (b: { minX: number; minY: number; maxX: number; maxY: number }) => ({
    minX: b.minX * s + t.offsetX,
    minY: b.minY * s + t.offsetY,
    maxX: b.maxX * s + t.offsetX,
    maxY: b.maxY * s + t.offsetY,
  });
  const text = chipText(single.placement.widthMm, single.placement.heightMm);
  const size = chipSizePx(text);
  const others = doc.objects
    .filter((o) => o.id !== single.id && effectiveState(o, groups).visible)
    .map((o) => toScreen(rotatedBounds(o.placement)));
  return { text, size, ...chipPlacement(toScreen(rotatedBounds(single.placement)), others, size) };
}
