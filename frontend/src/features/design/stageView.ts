// The design stage's view: the sizes of the stage and the bars over it, the garment drawn behind
// the design, the zoom and pan fitted to what is shown, and the wheel's zoom about the pointer.
import { useEffect, useMemo, useRef, useState } from "react";
import type { RefObject } from "react";
import type { PlatenData } from "../../api/records.gen";
import type { Fitted, ViewState } from "../../model/design/canvasGeometry";
import {
  contentBox,
  dockCompact,
  fitView,
  fittedBox,
  initialView,
  screenTransform,
  wheelFactor,
  zoomAbout,
} from "../../model/design/canvasGeometry";
import type { DesignDoc } from "../../model/design/document";
import type { Area } from "../../model/design/operations";
import type { GarmentView } from "../../model/garmentMockup";
import { contrastInk, garmentDrawColour, garmentShape, newMarkColour } from "../../model/garmentMockup";
import { useSize } from "./stageSize";

const garmentTypeOfStyle: Record<string, string> = {
  tee: "T-Shirt",
  "long-sleeve": "Long Sleeve Tee",
  hoodie: "Hoodie",
  tote: "Tote",
  cap: "Cap",
  apron: "Apron",
};

export type StageView = ReturnType<typeof useStageView>;

export function useStageView({
  area,
  givenArea,
  platen,
  doc,
  showGarment: garmentAsked,
  garmentColor,
  garmentView,
  svgRef,
}: {
  area: Area;
  givenArea: boolean;
  platen: PlatenData | null;
  doc: DesignDoc;
  showGarment: boolean;
  garmentColor: string | null | undefined;
  garmentView: GarmentView;
  svgRef: RefObject<SVGSVGElement>;
}) {
  const [stageRef, stage] = useSize("stage");
  const [hudRef, hud] = useSize("hud");
  const [dockRef, dock] = useSize("dock");
  const compact = dockCompact(stage);
  const [view, setView] = useState<ViewState>(initialView);
  const viewRef = useRef(view);
  viewRef.current = view;
  const showGarment = garmentAsked && doc.garment.visible;
  const { widthMm, heightMm } = area;
  const style = doc.garment.style;
  // Worked out again for a new size, not for every new object of the same area.
  const garment = useMemo(() => {
    if (!showGarment) return null;
    const shape = garmentShape(garmentTypeOfStyle[style] ?? style, { widthMm, heightMm }, garmentView);
    return shape && shape.bounds.width > 0 ? shape : null;
  }, [showGarment, style, widthMm, heightMm, garmentView]);
  const garmentColour = garmentDrawColour(garmentColor || doc.garment.colorHex);
  const garmentInk = contrastInk(garmentColour.css) === "dark" ? "#1e2228" : "#e6e9ee";
  // New text and shapes take a colour that shows on the garment drawn behind them.
  const markHex = newMarkColour(garment && garmentColour.known ? garmentColour.css : null);
  const frame =
    !givenArea && platen
      ? { x: -platen.marginLeftMm, y: -platen.marginTopMm, width: platen.widthMm, height: platen.heightMm }
      : { x: 0, y: 0, width: area.widthMm, height: area.heightMm };
  const resetKey = `${area.widthMm}x${area.heightMm}|${doc.garment.style}|${garmentView}|${showGarment}`;
  useEffect(
    () =>
      setView((v) => {
        const f = fitView(v);
        return f.zoom === v.zoom && f.panX === v.panX && f.panY === v.panY && f.grid === v.grid ? v : f;
      }),
    [resetKey],
  );
  const fitted: Fitted | null = fittedBox(
    stage,
    contentBox(frame, garment?.bounds ?? null),
    hud.height,
    compact ? 0 : dock.height,
  );
  const t = fitted ? screenTransform(fitted, view) : null;
  const fittedRef = useRef(fitted);
  fittedRef.current = fitted;

  // The wheel is heard on the stage itself, once it is drawn: it must be able to refuse the
  // page's scroll, which React's passive listener cannot.
  const staged = t !== null;
  useEffect(() => {
    const svg = svgRef.current;
    if (!svg) return;
    const onWheel = (e: WheelEvent) => {
      const f = fittedRef.current;
      if (!f) return;
      e.preventDefault();
      const r = svg.getBoundingClientRect();
      const dy = e.deltaMode === 1 ? e.deltaY * 16 : e.deltaMode === 2 ? e.deltaY * 400 : e.deltaY;
      setView((v) => zoomAbout(f, v, wheelFactor(dy), e.clientX - r.left, e.clientY - r.top));
    };
    svg.addEventListener("wheel", onWheel, { passive: false });
    return () => svg.removeEventListener("wheel", onWheel);
  }, [staged, svgRef]);

  const zoomCentre = (factor: number) => {
    const f = fittedRef.current;
    if (f) setView((v) => zoomAbout(f, v, factor, f.box.x + f.box.width / 2, f.box.y + f.box.height / 2));
  };
  const zoomTo = (z: number) => zoomCentre(z / viewRef.current.zoom);

  return {
    stageRef,
    hudRef,
    dockRef,
    stage,
    compact,
    view,
    setView,
    garment,
    garmentColour,
    garmentInk,
    markHex,
    frame,
    t,
    fittedRef,
    zoomCentre,
    zoomTo,
  };
}
