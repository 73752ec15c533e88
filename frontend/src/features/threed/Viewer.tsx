// The 3D view: a WebGL canvas with the orbiting camera, its presets and Fit, drag to orbit
// (Shift-drag or another button pans), the wheel and + / − to zoom and the arrow keys to turn.
import { useEffect, useRef, useState } from "react";
import type { KeyboardEvent, PointerEvent, WheelEvent } from "react";
import type { PrinterProfile } from "./catalogue";
import type { Camera, CameraPreset } from "./camera";
import {
  eyePosition,
  fitCamera,
  orbit,
  pan,
  presetCamera,
  turn,
  viewProjection,
  wheelZoom,
  zoomBy,
} from "./camera";
import type { Vec3 } from "./placement";
import type { Ray } from "./pick";
import { clickRay } from "./pick";
import type { CutPlane, DrawnModel, Renderer } from "./renderer";
import { NoWebGl, cannotStartText, createRenderer } from "./renderer";
import type { Toolpath } from "./toolpath";

/** Draw timings for the browser benchmark; only kept when the page set the object up. */
type Timings = { firstDrawMs?: number; modelFirstDrawMs?: number; drawMs?: number; draws?: number };
declare global {
  interface Window {
    __quorvexThreeDTimings?: Timings;
  }
}

export type ViewerProps = {
  printer: PrinterProfile;
  toolpath: Toolpath | null;
  /** When the toolpath reply arrived (performance.now()), for the first-draw timing. */
  toolpathArrivedAt: number | null;
  gcode: boolean;
  showTravel: boolean;
  layerZ: number | null;
  models?: readonly DrawnModel[];
  meshes?: ReadonlyMap<string, Float32Array>;
  overhangs?: boolean;
  /** The box of every placed model (min x, y, z, max x, y, z), for Fit. */
  modelBounds?: readonly number[] | null;
  /** A click that moved less than 4 pixels: where it points. */
  onPick?: (pick: { ndc: [number, number]; ray: Ray; viewProjection: Float32Array; eye: Vec3 }) => void;
  onEscape?: () => void;
  /** When the latest mesh reply arrived (performance.now()), for the first-draw timing. */
  meshArrivedAt?: number | null;
  /** The plane a cut would take, or null. */
  cutPlane?: CutPlane | null;
};

const noModels: readonly DrawnModel[] = [];
const noMeshes: ReadonlyMap<string, Float32Array> = new Map();

const presets: CameraPreset[] = ["Iso", "Top", "Front"];

export function Viewer({
  printer,
  toolpath,
  toolpathArrivedAt,
  gcode,
  showTravel,
  layerZ,
  models = noModels,
  meshes = noMeshes,
  overhangs = false,
  modelBounds = null,
  onPick,
  onEscape,
  meshArrivedAt = null,
  cutPlane = null,
}: ViewerProps) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const rendererRef = useRef<Renderer | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [camera, setCamera] = useState<Camera>(() => presetCamera("Iso", printer.volume));
  const [size, setSize] = useState<[number, number]>([0, 0]);
  const drag = useRef<{ x: number; y: number; x0: number; y0: number; pan: boolean } | null>(null);
  const firstDrawPending = useRef(false);
  const modelDrawPending = useRef(false);

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    try {
      rendererRef.current = createRenderer(canvas);
    } catch (error) {
      setFailure(
        error instanceof NoWebGl
          ? error.message
          : cannotStartText(String((error as Error)?.message ?? error)),
      );
      return;
    }
    const observer = new ResizeObserver(() => {
      const ratio = window.devicePixelRatio || 1;
      const w = Math.max(1, Math.round(canvas.clientWidth * ratio));
      const h = Math.max(1, Math.round(canvas.clientHeight * ratio));
      if (canvas.width !== w || canvas.height !== h) {
        canvas.width = w;
        canvas.height = h;
      }
      setSize([w, h]);
    });
    observer.observe(canvas);
    return () => {
      observer.disconnect();
      rendererRef.current?.dispose();
      rendererRef.current = null;
    };
  }, []);

  useEffect(() => {
    rendererRef.current?.setBed(printer.volume, printer.footprint);
    setCamera(presetCamera("Iso", printer.volume));
  }, [printer]);

  useEffect(() => {
    rendererRef.current?.setToolpath(toolpath);
    firstDrawPending.current = toolpath !== null;
  }, [toolpath]);

  useEffect(() => {
    rendererRef.current?.setMeshes(meshes);
    modelDrawPending.current = meshes.size > 0;
  }, [meshes]);

  useEffect(() => {
    const renderer = rendererRef.current;
    if (!renderer || size[0] === 0) return;
    const timings = window.__quorvexThreeDTimings;
    const start = performance.now();
    renderer.draw({
      viewProjection: viewProjection(camera, size[0] / size[1]),
      gcode,
      showTravel,
      layerZ,
      models,
      overhangs,
      cutPlane,
    });
    if (timings) {
      renderer.finish();
      const end = performance.now();
      timings.drawMs = end - start;
      timings.draws = (timings.draws ?? 0) + 1;
      if (firstDrawPending.current && toolpathArrivedAt !== null && gcode)
        timings.firstDrawMs = end - toolpathArrivedAt;
      if (modelDrawPending.current && meshArrivedAt !== null && models.length > 0) {
        timings.modelFirstDrawMs = end - meshArrivedAt;
        modelDrawPending.current = false;
      }
    }
    if (gcode) firstDrawPending.current = false;
  }, [
    camera,
    size,
    gcode,
    showTravel,
    layerZ,
    toolpath,
    printer,
    toolpathArrivedAt,
    models,
    overhangs,
    meshes,
    meshArrivedAt,
    cutPlane,
  ]);

  const fit = () => {
    const v = printer.volume;
    const boxes = [
      ...(toolpath && toolpath.count > 0 ? [toolpath.bounds] : []),
      ...(modelBounds ? [modelBounds] : []),
    ];
    const b =
      boxes.length > 0
        ? [0, 1, 2, 3, 4, 5].map((i) =>
            i < 3 ? Math.min(...boxes.map((x) => x[i]!)) : Math.max(...boxes.map((x) => x[i]!)),
          )
        : [v.minXMm, v.minYMm, v.minZMm, v.maxXMm, v.maxYMm, v.maxZMm];
    setCamera((c) => fitCamera(c, b));
  };

  const onPointerDown = (e: PointerEvent<HTMLCanvasElement>) => {
    e.currentTarget.setPointerCapture(e.pointerId);
    drag.current = {
      x: e.clientX,
      y: e.clientY,
      x0: e.clientX,
      y0: e.clientY,
      pan: e.shiftKey || e.button !== 0,
    };
  };
  const onPointerMove = (e: PointerEvent<HTMLCanvasElement>) => {
    const d = drag.current;
    if (!d) return;
    const dx = e.clientX - d.x,
      dy = e.clientY - d.y;
    d.x = e.clientX;
    d.y = e.clientY;
    const height = e.currentTarget.clientHeight;
    setCamera((c) => (d.pan ? pan(c, dx, dy, height) : orbit(c, dx, dy)));
  };
  const onPointerUp = (e: PointerEvent<HTMLCanvasElement>) => {
    const d = drag.current;
    drag.current = null;
    if (!d || !onPick || Math.hypot(e.clientX - d.x0, e.clientY - d.y0) >= 4) return;
    const rect = e.currentTarget.getBoundingClientRect();
    const ndc: [number, number] = [
      ((e.clientX - rect.left) / rect.width) * 2 - 1,
      1 - ((e.clientY - rect.top) / rect.height) * 2,
    ];
    const aspect = rect.width / Math.max(1, rect.height);
    onPick({
      ndc,
      ray: clickRay(camera, ndc[0], ndc[1], aspect),
      viewProjection: viewProjection(camera, aspect),
      eye: eyePosition(camera),
    });
  };
  const onWheel = (e: WheelEvent<HTMLCanvasElement>) => setCamera((c) => wheelZoom(c, e.deltaY));
  const onKeyDown = (e: KeyboardEvent<HTMLCanvasElement>) => {
    const step: Record<string, (c: Camera) => Camera> = {
      ArrowLeft: (c) => turn(c, -10, 0),
      ArrowRight: (c) => turn(c, 10, 0),
      ArrowUp: (c) => turn(c, 0, 8),
      ArrowDown: (c) => turn(c, 0, -8),
      "+": (c) => zoomBy(c, 1 / 1.2),
      "=": (c) => zoomBy(c, 1 / 1.2),
      "-": (c) => zoomBy(c, 1.2),
    };
    if (e.key === "Escape") onEscape?.();
    const change = step[e.key];
    if (!change) return;
    e.preventDefault();
    setCamera(change);
  };

  return (
    <div className="threed-viewer">
      <div className="threed-viewer__tools" role="toolbar" aria-label="Camera">
        {presets.map((p) => (
          <button
            key={p}
            type="button"
            onClick={() => setCamera(presetCamera(p, printer.volume))}
            disabled={!!failure}
          >
            {p}
          </button>
        ))}
        <button type="button" onClick={fit} disabled={!!failure}>
          Fit
        </button>
      </div>
      {failure ? (
        <p className="threed-viewer__failure" role="alert" data-testid="threed-no-view">
          {failure}
        </p>
      ) : null}
      <canvas
        ref={canvasRef}
        className="threed-viewer__canvas"
        data-testid="threed-canvas"
        hidden={!!failure}
        tabIndex={0}
        role="img"
        aria-label={`3D view of the ${printer.displayName} build plate. Drag to turn, Shift-drag to pan, the wheel or + and − to zoom, the arrow keys to turn.`}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={() => (drag.current = null)}
        onWheel={onWheel}
        onKeyDown={onKeyDown}
        onContextMenu={(e) => e.preventDefault()}
      />
    </div>
  );
}
