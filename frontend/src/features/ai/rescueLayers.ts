// The rescue card's layers, worked out off the page's thread: the zones' outlines for the display
// and the composite of the new ink over the captured shirt, both following every setting.
import { useEffect, useState } from "react";
import type { Analysis, Composite, Mask, Mode, Rgba } from "./rescueImage";
import type { Captured, ZoneLines } from "./rescueJobs";
import { work } from "./rescueWorker";

export type LayerInputs = {
  analysis: Analysis | null;
  captured: Captured | null;
  picture: { rgba: Rgba; fromAi: boolean } | null;
  mode: Mode;
  tolerance: number;
  blending: boolean;
  blendMm: number;
  pxPerMm: number;
  confirmed: Set<number>;
  brush: Mask | null;
  /** The tolerance and the blend width in pixels. */
  t: number;
  b: number;
};

/**
 * The zones' outlines and the composite; a composite that cannot be made is told through `onError`,
 * which is to keep its identity (a state setter).
 */
export function useRescueLayers(inputs: LayerInputs, onError: (text: string) => void) {
  const { analysis, captured, picture, mode, tolerance, blending, blendMm, pxPerMm, confirmed, brush, t, b } =
    inputs;
  const [comp, setComp] = useState<Composite | null>(null);
  const [lines, setLines] = useState<ZoneLines | null>(null);
  const setError = onError;

  // The zones' outlines for the display, and the composite, follow every setting.
  useEffect(() => {
    if (!analysis) return setLines(null);
    let live = true;
    void work({ kind: "zones", job: { analysis, mode, t, b, confirmed: [...confirmed], brush } }).then(
      (r) => {
        if (live && r.ok) setLines(r.value as ZoneLines);
      },
    );
    return () => {
      live = false;
    };
  }, [analysis, mode, t, b, confirmed, brush]);

  useEffect(() => {
    if (!analysis || !captured || !picture) return setComp(null);
    let live = true;
    void work({
      kind: "composite",
      job: {
        photo: captured.photo,
        picture: picture.rgba,
        fromAi: picture.fromAi,
        analysis,
        mode,
        toleranceMm: tolerance,
        blending,
        blendMm,
        pxPerMm,
        confirmed: [...confirmed],
        brush,
      },
    }).then((r) => {
      if (!live) return;
      if (r.ok) setComp(r.value as Composite);
      else {
        setComp(null);
        setError(r.message);
      }
    });
    return () => {
      live = false;
    };
  }, [analysis, captured, picture, mode, tolerance, blending, blendMm, pxPerMm, confirmed, brush, setError]);

  return { lines, comp, clearComp: () => setComp(null) };
}
