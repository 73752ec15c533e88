// The design's layers on the stage: their elements are the page's own, placed by `PlacedLayers`
// after each render, drawn with the library's pictures and the page's fonts. A face arriving draws
// the canvas again, and its text layers are measured again.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { ArtworkRecord } from "../../api/records.gen";
import type { DesignDoc, Group, Layer } from "../../model/design/document";
import { groupChain } from "../../model/design/document";
import { layerDrawing } from "./DesignLayers";
import { pageFontFaces, pageLayoutMeasurer, pageMeasurer } from "./pageFonts";
import { PlacedLayers } from "./placeLayers";

const noGroups: readonly never[] = [];

export function useStageLayers(doc: DesignDoc, groups: readonly Group[], artwork: readonly ArtworkRecord[]) {
  const [, setFontGeneration] = useState(0);
  const measurer = useMemo(() => pageMeasurer(() => setFontGeneration((n) => n + 1)), []);
  const layoutMeasurer = pageLayoutMeasurer();
  const fontFaces = pageFontFaces();
  useEffect(() => () => measurer.stop(), [measurer]);
  const pictures = useMemo(
    () => new Map(artwork.map((a) => [a.id, a.previewPath || a.thumbPath || null])),
    [artwork],
  );
  const groupKey = (l: Layer) => (l.groupId ? groupChain(groups, l.groupId) : noGroups);
  const placed = useRef<PlacedLayers | null>(null);
  const layersRef = useCallback((g: SVGGElement | null) => {
    placed.current = g ? new PlacedLayers(g) : null;
  }, []);
  const drawingOf = (l: Layer) =>
    layerDrawing(
      l,
      groupKey(l),
      l.kind === "image" ? (pictures.get(l.artworkId) ?? null) : null,
      layoutMeasurer,
      fontFaces,
    );
  useLayoutEffect(() => placed.current?.show(doc.objects, drawingOf));
  return { layersRef, measurer };
}
