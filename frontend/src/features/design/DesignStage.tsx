// The design stage: the SVG on which the layers are edited in real millimetres, scaled and panned
// by the view, with the garment behind them and the selection, guides and brush marks over them.
import type { RefObject } from "react";
import type { BrushState } from "../../model/design/brush";
import type { Rect, ScreenTransform, Size } from "../../model/design/canvasGeometry";
import { toMm } from "../../model/design/canvasGeometry";
import type { DesignDoc, Group } from "../../model/design/document";
import type { Guide, Tool } from "../../model/design/gestures";
import type { Area } from "../../model/design/operations";
import type { GarmentShape, garmentDrawColour } from "../../model/garmentMockup";
import type { StageGestures } from "./stageGestures";
import type { Chip } from "./stageParts";
import {
  AreaFrames,
  BrushMarks,
  GarmentDrawing,
  GarmentShadow,
  SelectionFrames,
  SizeChip,
  SnapGuides,
} from "./stageParts";

export type DesignStageProps = {
  svgRef: RefObject<SVGSVGElement>;
  layersRef: (g: SVGGElement | null) => void;
  t: ScreenTransform;
  size: Size;
  tool: Tool;
  hand: boolean;
  gestures: StageGestures;
  /** A right-click on the stage, at its place in millimetres. */
  onContextMenu: (at: { x: number; y: number }, client: { x: number; y: number }) => void;
  area: Area;
  frame: Rect;
  view: { grid: boolean; zoom: number };
  garment: { shape: GarmentShape; colour: ReturnType<typeof garmentDrawColour>; ink: string } | null;
  brush: BrushState;
  cursor: { x: number; y: number } | null;
  guides: readonly Guide[];
  selection: readonly string[];
  doc: DesignDoc;
  groups: readonly Group[];
  handleSize: number;
  keepProportions: boolean;
  chip: Chip | null;
};

export function DesignStage(props: DesignStageProps) {
  const { t, area, brush, gestures, garment } = props;
  const s = t.scale;
  return (
    <svg
      ref={props.svgRef}
      className={`design-stage design-stage--${props.hand ? "hand" : props.tool}`}
      width={props.size.width}
      height={props.size.height}
      tabIndex={0}
      role="application"
      aria-label="Design stage"
      aria-roledescription="design canvas"
      data-scale={s}
      data-offset-x={t.offsetX}
      data-offset-y={t.offsetY}
      {...gestures.handlers}
      onContextMenu={(e) => {
        e.preventDefault();
        const p = gestures.local(e);
        props.onContextMenu(toMm(t, p.x, p.y), { x: e.clientX, y: e.clientY });
      }}
    >
      <GarmentShadow garment={garment?.shape ?? null} />
      <g transform={`translate(${t.offsetX} ${t.offsetY}) scale(${s})`}>
        {garment && (
          <GarmentDrawing
            garment={garment.shape}
            colour={garment.colour}
            ink={garment.ink}
            area={area}
            s={s}
          />
        )}
        <AreaFrames frame={props.frame} area={area} grid={props.view.grid} zoom={props.view.zoom} />
        <g className="design-layers" ref={props.layersRef} />
        <BrushMarks tool={props.tool} brush={brush} cursor={props.cursor} area={area} />
        <g
          ref={gestures.previewRef}
          className="design-stroke-preview"
          pointerEvents="none"
          opacity={brush.opacity}
          fill={brush.colorHex}
        />
        <SnapGuides guides={props.guides} area={area} />
        <SelectionFrames
          selection={props.selection}
          doc={props.doc}
          groups={props.groups}
          s={s}
          hs={props.handleSize}
          keepProportions={props.keepProportions}
        />
      </g>
      {props.chip && <SizeChip chip={props.chip} />}
    </svg>
  );
}
