// The parts drawn on the design stage over and under the layers: the garment behind the design,
// the platen's frame, the grid and the printable area, the brush's outline and symmetry lines, the
// snap guides, the selection's frames with their handles and the size chip.
import type { Handle } from "../../model/canvasView";
import { handles } from "../../model/canvasView";
import type { BrushState } from "../../model/design/brush";
import type { Rect } from "../../model/design/canvasGeometry";
import { gridSpacingMm } from "../../model/design/canvasGeometry";
import type { DesignDoc, Group } from "../../model/design/document";
import { effectiveState } from "../../model/design/document";
import type { Guide, Tool } from "../../model/design/gestures";
import type { Area } from "../../model/design/operations";
import { layerById } from "../../model/design/operations";
import type { GarmentShape, garmentDrawColour } from "../../model/garmentMockup";

const handleCursor: Record<Handle, string> = {
  nw: "nwse-resize",
  se: "nwse-resize",
  ne: "nesw-resize",
  sw: "nesw-resize",
  n: "ns-resize",
  s: "ns-resize",
  e: "ew-resize",
  w: "ew-resize",
};

/** The garment's drop shadow, in the stage's definitions. */
export function GarmentShadow({ garment }: { garment: GarmentShape | null }) {
  return (
    <defs>
      <filter id="design-garment-shadow" x="-20%" y="-20%" width="140%" height="140%">
        {garment && (
          <feDropShadow
            dx={0}
            dy={garment.bounds.height * 0.012}
            stdDeviation={garment.bounds.width * 0.012}
            floodColor="#000"
            floodOpacity={0.35}
          />
        )}
      </filter>
    </defs>
  );
}

export function GarmentDrawing({
  garment,
  colour: garmentColour,
  ink: garmentInk,
  area,
  s,
}: {
  garment: GarmentShape;
  colour: ReturnType<typeof garmentDrawColour>;
  ink: string;
  area: Area;
  s: number;
}) {
  return (
    <g className="design-garment" data-testid="garment" pointerEvents="none">
      <path d={garment.outline} fill={garmentColour.css} filter="url(#design-garment-shadow)" />
      <g fill="none" stroke={garmentColour.known ? garmentInk : "#9aa4b2"} strokeOpacity={0.7}>
        <path d={garment.outline} vectorEffect="non-scaling-stroke" />
        <path d={garment.detail} vectorEffect="non-scaling-stroke" />
      </g>
      {!garmentColour.known && (
        <text
          x={area.widthMm / 2}
          y={garment.bounds.y + garment.bounds.height - 12 / s}
          fontSize={12 / s}
          textAnchor="middle"
          fill="#6b7280"
        >
          Unknown garment colour — drawn in grey
        </text>
      )}
    </g>
  );
}

/** The platen's frame, the grid when shown and the printable area. */
export function AreaFrames({
  frame,
  area,
  grid,
  zoom,
}: {
  frame: Rect;
  area: Area;
  grid: boolean;
  zoom: number;
}) {
  const view = { grid, zoom };
  return (
    <>
      <rect
        className="design-frame"
        x={frame.x}
        y={frame.y}
        width={frame.width}
        height={frame.height}
        fill="none"
        stroke="#9aa4b2"
        strokeDasharray="6 4"
        vectorEffect="non-scaling-stroke"
        pointerEvents="none"
      />
      {view.grid && <Grid area={area} spacing={gridSpacingMm(view.zoom)} />}
      <rect
        className="design-printable"
        data-testid="printable-area"
        x={0}
        y={0}
        width={area.widthMm}
        height={area.heightMm}
        fill="none"
        stroke="#3b82f6"
        vectorEffect="non-scaling-stroke"
        pointerEvents="none"
      />
    </>
  );
}

/** The brush's outline under the pointer (while no stroke is drawn) and its symmetry lines. */
export function BrushMarks({
  tool,
  brush,
  cursor,
  area,
}: {
  tool: Tool;
  brush: BrushState;
  cursor: { x: number; y: number } | null;
  area: Area;
}) {
  const cursorShown = tool === "brush" && cursor;
  return (
    <>
      {cursorShown && (
        <ellipse
          className="design-brush-cursor"
          cx={cursor.x}
          cy={cursor.y}
          rx={brush.sizeMm / 2}
          ry={(brush.sizeMm * brush.tipAspect) / 2}
          transform={`rotate(${brush.tipAngleDeg} ${cursor.x} ${cursor.y})`}
          fill="none"
          stroke="#111"
          vectorEffect="non-scaling-stroke"
          pointerEvents="none"
        />
      )}
      {tool === "brush" && brush.symmetry !== "NONE" && (
        <g className="design-symmetry" stroke="#a855f7" strokeDasharray="4 4" pointerEvents="none">
          {(brush.symmetry === "VERTICAL" || brush.symmetry === "QUADRANT") && (
            <line
              x1={area.widthMm / 2}
              y1={0}
              x2={area.widthMm / 2}
              y2={area.heightMm}
              vectorEffect="non-scaling-stroke"
            />
          )}
          {(brush.symmetry === "HORIZONTAL" || brush.symmetry === "QUADRANT") && (
            <line
              x1={0}
              y1={area.heightMm / 2}
              x2={area.widthMm}
              y2={area.heightMm / 2}
              vectorEffect="non-scaling-stroke"
            />
          )}
        </g>
      )}
    </>
  );
}

export function SnapGuides({ guides, area }: { guides: readonly Guide[]; area: Area }) {
  return (
    <>
      {guides.map((g) =>
        g.axis === "x" ? (
          <line
            key={`x${g.mm}`}
            className="snap-guide"
            x1={g.mm}
            y1={0}
            x2={g.mm}
            y2={area.heightMm}
            stroke="#f0b429"
            vectorEffect="non-scaling-stroke"
            pointerEvents="none"
          />
        ) : (
          <line
            key={`y${g.mm}`}
            className="snap-guide"
            x1={0}
            y1={g.mm}
            x2={area.widthMm}
            y2={g.mm}
            stroke="#f0b429"
            vectorEffect="non-scaling-stroke"
            pointerEvents="none"
          />
        ),
      )}
    </>
  );
}

/** Each selected layer's frame, with the resize handles of a single unlocked one. */
export function SelectionFrames({
  selection,
  doc,
  groups,
  s,
  hs,
  keepProportions,
}: {
  selection: readonly string[];
  doc: DesignDoc;
  groups: readonly Group[];
  s: number;
  hs: number;
  keepProportions: boolean;
}) {
  return (
    <>
      {selection.map((id) => {
        const l = layerById(doc, id)!;
        const locked = effectiveState(l, groups).locked;
        const p = l.placement;
        const out = s > 0 ? 3.5 / s : hs * 0.4;
        return (
          <g
            key={id}
            className="design-selection"
            data-selected-id={id}
            transform={`translate(${p.xMm + p.widthMm / 2} ${p.yMm + p.heightMm / 2}) rotate(${p.rotationDeg})`}
          >
            <rect
              x={-p.widthMm / 2 - out}
              y={-p.heightMm / 2 - out}
              width={p.widthMm + 2 * out}
              height={p.heightMm + 2 * out}
              fill="none"
              stroke={locked ? "#9aa4b2" : "#3b82f6"}
              strokeDasharray={locked ? "4 3" : undefined}
              vectorEffect="non-scaling-stroke"
              pointerEvents="none"
            />
            {!locked &&
              selection.length === 1 &&
              handles.map((h) => {
                const hx = (h.includes("w") ? -0.5 : h.includes("e") ? 0.5 : 0) * p.widthMm;
                const hy = (h.includes("n") ? -0.5 : h.includes("s") ? 0.5 : 0) * p.heightMm;
                return (
                  <rect
                    key={h}
                    data-handle={h}
                    x={hx - hs / 2}
                    y={hy - hs / 2}
                    width={hs}
                    height={hs}
                    fill="#fff"
                    stroke="#3b82f6"
                    vectorEffect="non-scaling-stroke"
                    style={{ cursor: handleCursor[h] }}
                  >
                    <title>
                      {keepProportions
                        ? "Drag to resize in proportion — hold Shift to stretch freely"
                        : "Drag to resize freely — hold Shift to keep proportions"}
                    </title>
                  </rect>
                );
              })}
          </g>
        );
      })}
    </>
  );
}

export type Chip = { text: string; size: { width: number; height: number }; x: number; y: number };

/** The selected layer's size, in screen pixels beside it. */
export function SizeChip({ chip }: { chip: Chip }) {
  return (
    <g className="design-chip" transform={`translate(${chip.x} ${chip.y})`} pointerEvents="none">
      <rect width={chip.size.width} height={chip.size.height} rx={6} fill="#111827" fillOpacity={0.85} />
      <text x={chip.size.width / 2} y={15} textAnchor="middle" fill="#fff" fontSize={12}>
        {chip.text}
      </text>
    </g>
  );
}

export function Grid({ area, spacing }: { area: Area; spacing: number }) {
  const d: string[] = [];
  for (let x = spacing; x < area.widthMm; x += spacing) d.push(`M${x} 0V${area.heightMm}`);
  for (let y = spacing; y < area.heightMm; y += spacing) d.push(`M0 ${y}H${area.widthMm}`);
  return (
    <path
      className="design-grid"
      data-spacing={spacing}
      d={d.join("")}
      stroke="#9aa4b2"
      strokeOpacity={0.35}
      vectorEffect="non-scaling-stroke"
      pointerEvents="none"
    />
  );
}
