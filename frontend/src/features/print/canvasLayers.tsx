// The print canvas's drawn layers, back to front: the platen with its garment mock-up, grid, printable
// and safe areas, centre lines and collar mark; the placed artwork with its selection frame and
// handles; snap guides; then, in screen pixels, the distance lines, the rulers and the placement's
// notes. Each takes what it draws; none reads the store.
import type { PointerEvent as ReactPointerEvent } from "react";
import type { DimensionLayout, Guide, Handle, Rect, View } from "../../model/canvasView";
import { frameOffsetPx, handles, rulerPx, rulerTicks } from "../../model/canvasView";
import type { GarmentShape } from "../../model/garmentMockup";
import type { Area } from "../../model/placement";
import { rotatedBounds } from "../../model/placement";
import type { Placement } from "../../model/records";
import type { Unit } from "../../model/units";
import { displayNumber } from "../../model/units";
import { assetUrl } from "../../store/platform";

/** World millimetres that measure `screen` pixels at this scale. */
const pxAt = (scale: number) => (screen: number) => (scale > 0 ? screen / scale : 0);

/** The picture drawn in the placed box: the artwork's preview, else its thumbnail. */
const artPicture = (a: { previewPath?: string | null; thumbPath?: string | null }) =>
  a.previewPath || a.thumbPath || null;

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

/** Everything under the artwork: the platen, the garment, the guides of the printable area. */
export function PlatenLayers({
  slab,
  area,
  scale,
  dtg,
  garment,
  garmentColour,
  garmentInk,
  garmentView,
  showGrid,
  showSafeArea,
  showCenterLines,
}: {
  slab: Rect;
  area: Area;
  scale: number;
  dtg: boolean;
  garment: GarmentShape | null;
  garmentColour: { css: string; known: boolean };
  garmentInk: string;
  garmentView: "front" | "back";
  showGrid: boolean;
  showSafeArea: boolean;
  showCenterLines: boolean;
}) {
  const px = pxAt(scale);
  return (
    <>
      <rect
        className="platen-slab"
        x={slab.x}
        y={slab.y}
        width={slab.width}
        height={slab.height}
        rx={4}
        fill="#3a3f47"
      />
      {dtg &&
        garmentColour.known &&
        (garment ? (
          <path className="garment-fill" d={garment.outline} fill={garmentColour.css} pointerEvents="none" />
        ) : (
          <rect
            className="garment-fill"
            x={slab.x}
            y={slab.y}
            width={slab.width}
            height={slab.height}
            rx={4}
            fill={garmentColour.css}
            pointerEvents="none"
          />
        ))}
      {showGrid && <Grid area={area} />}
      <rect
        className="printable-area"
        data-testid="printable-area"
        x={0}
        y={0}
        width={area.widthMm}
        height={area.heightMm}
        fill="none"
        stroke="#9aa4b2"
        vectorEffect="non-scaling-stroke"
      />
      {showSafeArea && area.widthMm > 10 && area.heightMm > 10 && (
        <rect
          x={5}
          y={5}
          width={area.widthMm - 10}
          height={area.heightMm - 10}
          fill="none"
          stroke="#6fb3ff"
          strokeDasharray="4 4"
          vectorEffect="non-scaling-stroke"
        />
      )}
      {showCenterLines && (
        <g stroke="#6fb3ff" strokeOpacity={0.6} vectorEffect="non-scaling-stroke">
          <line
            x1={area.widthMm / 2}
            y1={0}
            x2={area.widthMm / 2}
            y2={area.heightMm}
            vectorEffect="non-scaling-stroke"
          />
          <line
            x1={0}
            y1={area.heightMm / 2}
            x2={area.widthMm}
            y2={area.heightMm / 2}
            vectorEffect="non-scaling-stroke"
          />
        </g>
      )}
      {garment && (
        <g
          className="garment-outline"
          data-testid="garment-outline"
          fill="none"
          stroke={garmentColour.known ? garmentInk : "#c9d1db"}
          pointerEvents="none"
        >
          <path d={garment.outline} vectorEffect="non-scaling-stroke" />
          <path d={garment.detail} strokeOpacity={0.6} vectorEffect="non-scaling-stroke" />
        </g>
      )}
      {dtg && (
        <g className="collar-marker" pointerEvents="none">
          <line
            x1={slab.x - px(10)}
            y1={0}
            x2={0}
            y2={0}
            stroke="#f0b429"
            strokeDasharray="3 3"
            vectorEffect="non-scaling-stroke"
          />
          <text
            x={slab.x - px(12)}
            y={px(4)}
            fontSize={px(11)}
            textAnchor="end"
            fill="#f0b429"
            data-testid="collar-label"
          >
            {(garment?.view ?? garmentView) === "back" ? "back collar" : "collar"}
          </text>
        </g>
      )}
    </>
  );
}

export type DragStart = (e: ReactPointerEvent, kind: "move" | "resize" | "rotate", handle?: Handle) => void;

/** The placed artwork, and unless hidden its selection frame with the rotate knob and resize handles. */
export function PlacedArtwork({
  placement,
  art,
  scale,
  frameHidden,
  out,
  keepProportions,
  begin,
}: {
  placement: Placement;
  art: { fileName: string; previewPath?: string | null; thumbPath?: string | null };
  scale: number;
  frameHidden: boolean;
  /** The box reaches beyond the printable area. */
  out: boolean;
  keepProportions: boolean;
  begin: DragStart;
}) {
  const px = pxAt(scale);
  return (
    <g
      transform={`rotate(${placement.rotationDeg} ${placement.xMm + placement.widthMm / 2} ${placement.yMm + placement.heightMm / 2})`}
    >
      <g
        className="placed-artwork"
        data-testid="placed-artwork"
        onPointerDown={(e) => begin(e, "move")}
        style={{ cursor: "move" }}
      >
        {artPicture(art) ? (
          <image
            href={assetUrl(artPicture(art)!)}
            x={placement.xMm}
            y={placement.yMm}
            width={placement.widthMm}
            height={placement.heightMm}
            preserveAspectRatio="none"
            transform={
              placement.mirrored
                ? `translate(${2 * placement.xMm + placement.widthMm} 0) scale(-1 1)`
                : undefined
            }
          />
        ) : (
          <>
            <rect
              x={placement.xMm}
              y={placement.yMm}
              width={placement.widthMm}
              height={placement.heightMm}
              fill="#d9dee5"
              fillOpacity={0.85}
            />
            <text
              x={placement.xMm + placement.widthMm / 2}
              y={placement.yMm + placement.heightMm / 2}
              fontSize={px(12)}
              textAnchor="middle"
              transform={
                placement.mirrored
                  ? `translate(${2 * placement.xMm + placement.widthMm} 0) scale(-1 1)`
                  : undefined
              }
            >
              {art.fileName}
            </text>
          </>
        )}
      </g>
      {!frameHidden && (
        <g className={`selection-frame ${out ? "is-out" : ""}`}>
          <rect
            x={placement.xMm - px(3.5)}
            y={placement.yMm - px(3.5)}
            width={placement.widthMm + px(7)}
            height={placement.heightMm + px(7)}
            fill="none"
            stroke={out ? "#e5484d" : "#3b82f6"}
            vectorEffect="non-scaling-stroke"
            pointerEvents="none"
          />
          <line
            x1={placement.xMm + placement.widthMm / 2}
            y1={placement.yMm - px(3.5)}
            x2={placement.xMm + placement.widthMm / 2}
            y2={placement.yMm - px(26)}
            stroke="#3b82f6"
            vectorEffect="non-scaling-stroke"
          />
          <circle
            data-testid="rotate-knob"
            cx={placement.xMm + placement.widthMm / 2}
            cy={placement.yMm - px(26)}
            r={px(10)}
            fill="transparent"
            style={{ cursor: "grab" }}
            onPointerDown={(e) => begin(e, "rotate")}
          />
          <circle
            cx={placement.xMm + placement.widthMm / 2}
            cy={placement.yMm - px(26)}
            r={px(4.5)}
            fill="#3b82f6"
            pointerEvents="none"
          />
          {handles.map((h) => {
            const hx = placement.xMm + (h.includes("w") ? 0 : h.includes("e") ? 1 : 0.5) * placement.widthMm;
            const hy = placement.yMm + (h.includes("n") ? 0 : h.includes("s") ? 1 : 0.5) * placement.heightMm;
            return (
              <g
                key={h}
                data-handle={h}
                style={{ cursor: handleCursor[h] }}
                onPointerDown={(e) => begin(e, "resize", h)}
              >
                <title>
                  {keepProportions
                    ? "Drag to resize in proportion — hold Shift to stretch freely"
                    : "Drag to resize freely — hold Shift to keep proportions"}
                </title>
                <rect x={hx - px(8)} y={hy - px(8)} width={px(16)} height={px(16)} fill="transparent" />
                <rect
                  x={hx - px(4)}
                  y={hy - px(4)}
                  width={px(8)}
                  height={px(8)}
                  fill="#fff"
                  stroke="#3b82f6"
                  vectorEffect="non-scaling-stroke"
                />
              </g>
            );
          })}
        </g>
      )}
    </g>
  );
}

/** The lines a move snapped to, across the whole slab. */
export function SnapGuides({ guides, slab }: { guides: readonly Guide[]; slab: Rect }) {
  return (
    <>
      {guides.map((g) =>
        g.axis === "x" ? (
          <line
            key={`x${g.mm}`}
            className="snap-guide"
            x1={g.mm}
            y1={slab.y}
            x2={g.mm}
            y2={slab.y + slab.height}
            stroke="#f0b429"
            vectorEffect="non-scaling-stroke"
          />
        ) : (
          <line
            key={`y${g.mm}`}
            className="snap-guide"
            x1={slab.x}
            y1={g.mm}
            x2={slab.x + slab.width}
            y2={g.mm}
            stroke="#f0b429"
            vectorEffect="non-scaling-stroke"
          />
        ),
      )}
    </>
  );
}

/** The screen-space notes under and over the box: its size and position, and "Exceeds printable area". */
export function PlacementNotes({
  placement,
  view,
  unit,
  out,
  showChips,
}: {
  placement: Placement;
  view: View;
  unit: Unit;
  out: boolean;
  /** The distance chips show the position, so the readout leaves it out. */
  showChips: boolean;
}) {
  const b = rotatedBounds(placement);
  const centreX = view.offsetX + ((b.minX + b.maxX) / 2) * view.scale;
  const angle = Math.round(placement.rotationDeg * 10) / 10;
  return (
    <>
      {out && (
        <text
          x={view.offsetX + b.minX * view.scale}
          y={view.offsetY + b.minY * view.scale - 34}
          fill="#e5484d"
          fontSize={12}
        >
          Exceeds printable area
        </text>
      )}
      <text
        className="placement-readout"
        x={centreX}
        y={view.offsetY + b.maxY * view.scale + 8 + frameOffsetPx + 12}
        textAnchor="middle"
        fontSize={11}
        fill="#e6e9ee"
      >
        <tspan>
          {displayNumber(placement.widthMm, unit)} × {displayNumber(placement.heightMm, unit)} {unit}
        </tspan>
        {!showChips && (
          <tspan className="placement-readout__position" x={centreX} dy={14}>
            X {displayNumber(placement.xMm, unit)} · Y {displayNumber(placement.yMm, unit)}
            {angle !== 0 ? ` · ∠ ${angle}°` : ""}
          </tspan>
        )}
      </text>
    </>
  );
}

export function Grid({ area }: { area: { widthMm: number; heightMm: number } }) {
  const lines = [];
  for (let x = 10; x < area.widthMm; x += 10)
    lines.push(
      <line
        key={`x${x}`}
        x1={x}
        y1={0}
        x2={x}
        y2={area.heightMm}
        strokeOpacity={x % 50 === 0 ? 0.35 : 0.15}
      />,
    );
  for (let y = 10; y < area.heightMm; y += 10)
    lines.push(
      <line
        key={`y${y}`}
        x1={0}
        y1={y}
        x2={area.widthMm}
        y2={y}
        strokeOpacity={y % 50 === 0 ? 0.35 : 0.15}
      />,
    );
  return (
    <g stroke="#fff" vectorEffect="non-scaling-stroke" pointerEvents="none">
      {lines}
    </g>
  );
}

export function Rulers({
  view,
  width,
  height,
  unit,
}: {
  view: View;
  width: number;
  height: number;
  unit: "mm" | "cm" | "in";
}) {
  const top = rulerTicks(view.scale, unit, view.offsetX, rulerPx, width);
  const left = rulerTicks(view.scale, unit, view.offsetY, rulerPx, height);
  const far = (p: number, origin: number) => Math.abs(p - origin) > 24;
  return (
    <g className="rulers" fontSize={11} fill="#c9d1db" stroke="#8b95a3" pointerEvents="none">
      <rect x={0} y={0} width={width} height={rulerPx} fill="#1e2228" stroke="none" />
      <rect x={0} y={0} width={rulerPx} height={height} fill="#1e2228" stroke="none" />
      {top.map((t) => (
        <g key={`t${t.px}`}>
          <line x1={t.px} y1={rulerPx} x2={t.px} y2={rulerPx - (t.label ? 9 : 5)} />
          {t.label && far(t.px, view.offsetX) && (
            <text x={t.px + 3} y={11} stroke="none">
              {t.label}
            </text>
          )}
        </g>
      ))}
      {left.map((t) => (
        <g key={`l${t.px}`}>
          <line x1={rulerPx} y1={t.px} x2={rulerPx - (t.label ? 9 : 5)} y2={t.px} />
          {t.label && far(t.px, view.offsetY) && (
            <text x={11} y={t.px - 3} stroke="none" transform={`rotate(-90 11 ${t.px - 3})`}>
              {t.label}
            </text>
          )}
        </g>
      ))}
      <rect x={0} y={0} width={rulerPx} height={rulerPx} fill="#1e2228" stroke="none" />
      <text x={4} y={15} stroke="none">
        {unit}
      </text>
    </g>
  );
}

/** The distance lines from the printable area's left and top edges to the box, with their chips. */
export function DimensionLines({
  placement: p,
  view,
  dims,
}: {
  placement: Placement;
  view: View;
  dims: DimensionLayout;
}) {
  const sx = (mm: number) => view.offsetX + mm * view.scale;
  const sy = (mm: number) => view.offsetY + mm * view.scale;
  const left = sx(0);
  const top = sy(0);
  const midY = sy(p.yMm + p.heightMm / 2);
  const quarterX = sx(p.xMm + p.widthMm / 4);
  const boxLeft = sx(p.xMm);
  const boxTop = sy(p.yMm);
  const chip = (testId: string, text: string, width: number, x: number, y: number) => (
    <g className="dimension-chip" data-testid={testId} stroke="none">
      <rect x={x} y={y} width={width} height={20} rx={4} fill="#1e2228" fillOpacity={0.9} />
      <text x={x + width / 2} y={y + 14} textAnchor="middle" fontSize={11} fill="#e6e9ee">
        {text}
      </text>
    </g>
  );
  return (
    <g className="dimension-lines" stroke="#9aa4b2" pointerEvents="none">
      <line x1={left} y1={midY} x2={boxLeft} y2={midY} />
      <line x1={left} y1={midY - 4} x2={left} y2={midY + 4} />
      <line x1={quarterX} y1={top} x2={quarterX} y2={boxTop} />
      <line x1={quarterX - 4} y1={top} x2={quarterX + 4} y2={top} />
      {dims.xChip === "above" &&
        chip("dimension-x", dims.xText, dims.xChipWidth, (left + boxLeft - dims.xChipWidth) / 2, midY - 24)}
      {dims.xChip === "outside-left" &&
        chip("dimension-x", dims.xText, dims.xChipWidth, left - 6 - dims.xChipWidth, midY - 10)}
      {dims.yChip === "left" &&
        chip(
          "dimension-y",
          dims.yText,
          dims.yChipWidth,
          quarterX - 6 - dims.yChipWidth,
          (top + boxTop) / 2 - 10,
        )}
      {dims.yChip === "above" &&
        chip("dimension-y", dims.yText, dims.yChipWidth, quarterX - dims.yChipWidth / 2, top - 24)}
    </g>
  );
}
