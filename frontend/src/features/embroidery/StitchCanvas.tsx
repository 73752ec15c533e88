// The embroidery screen's middle: the hoop with the stitch path drawn up to the player's position.
import { useState } from "react";
import type { StitchFileReport } from "../../api/records.gen";
import { designSize, paletteColour, stitchPaths } from "./stitchModel";
import type { Shown } from "./shown";

type Props = {
  shown: Shown;
  position: number;
  colours: Record<number, string>;
};

export function StitchCanvas({ shown, position, colours }: Props) {
  const { report, sized, hoop, verdict } = shown;
  const points = shown.decoded?.points ?? [];
  const [zoom, setZoom] = useState(100);
  return (
    <section className="stitch-canvas" aria-label="Stitch path">
      <div className="stitch-canvas__bar">
        <span>
          {report && sized && points.length === 0
            ? `No drawable records found · ${sized.size.widthMm.toFixed(1)} × ${sized.size.heightMm.toFixed(1)} mm shown as its size only`
            : report
              ? report.label || report.fileName
              : "No stitch file open"}
        </span>
        <div role="group" aria-label="Zoom" className="stitch-zoom">
          <button
            type="button"
            aria-label="Zoom out"
            disabled={zoom <= 40}
            onClick={() => setZoom((z) => Math.max(40, z - 10))}
          >
            −
          </button>
          <span>{zoom}%</span>
          <button
            type="button"
            aria-label="Zoom in"
            disabled={zoom >= 180}
            onClick={() => setZoom((z) => Math.min(180, z + 10))}
          >
            +
          </button>
          <button type="button" onClick={() => setZoom(100)}>
            Fit
          </button>
        </div>
      </div>
      <StitchDrawing
        report={report}
        position={position}
        zoom={zoom}
        hoop={hoop}
        turned={verdict === "FITS_TURNED"}
        exceeds={verdict === "EXCEEDS"}
        colours={colours}
      />
    </section>
  );
}

type DrawingProps = {
  report: StitchFileReport | null;
  position: number;
  zoom: number;
  hoop: { widthMm: number; heightMm: number };
  turned: boolean;
  exceeds: boolean;
  colours: Record<number, string>;
};

/** The hoop with the stitch path (or, with no drawable points, the design's bounds) in screen millimetres. */
function StitchDrawing({ report, position, zoom, hoop, turned, exceeds, colours }: DrawingProps) {
  const size = designSize(report)?.size;
  const cx = size ? (size.plusXMm - size.minusXMm) / 2 : 0;
  const cy = size ? (size.minusYMm - size.plusYMm) / 2 : 0;
  const hw = turned ? hoop.heightMm : hoop.widthMm;
  const hh = turned ? hoop.widthMm : hoop.heightMm;
  const pad = Math.max(hw, hh) * 0.05;
  const vw = (hw + 2 * pad) / (zoom / 100);
  const vh = (hh + 2 * pad) / (zoom / 100);
  const paths = report ? stitchPaths(report.decoded.points, position) : [];
  return (
    <svg
      className="stitch-drawing"
      viewBox={`${cx - vw / 2} ${cy - vh / 2} ${vw} ${vh}`}
      role="img"
      aria-label={report ? "Stitch path in the hoop" : "Empty hoop"}
    >
      <rect
        className={exceeds ? "stitch-hoop stitch-hoop--exceeds" : "stitch-hoop"}
        x={cx - hw / 2}
        y={cy - hh / 2}
        width={hw}
        height={hh}
        rx={Math.min(hw, hh) * 0.08}
      />
      {report && size && report.decoded.points.length === 0 && (
        <rect
          className="stitch-bounds"
          x={-size.minusXMm}
          y={-size.plusYMm}
          width={size.widthMm}
          height={size.heightMm}
        />
      )}
      {paths.map((p) => (
        <g key={p.block} data-block={p.block}>
          <path className="stitch-under" d={p.d} />
          <path className="stitch-thread" d={p.d} stroke={colours[p.block] ?? paletteColour(p.block)} />
        </g>
      ))}
    </svg>
  );
}
