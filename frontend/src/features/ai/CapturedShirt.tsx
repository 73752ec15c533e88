// The captured shirt of the rescue card: the photo with its zones, the suspected mistakes and the
// brushed marks drawn over it (and handed to the live view), and the tools that pick and paint them.
import { useEffect, useId, useMemo, useRef } from "react";
import type { Analysis, Composite, Mask, Rgba } from "./rescueImage";
import { components, mistakeLine } from "./rescueImage";
import type { Captured, ZoneLines } from "./rescueJobs";

export type Tool = "SELECT" | "BRUSH" | "ERASE";
export type Picture = { rgba: Rgba; fromAi: boolean };
/** The picture laid over the live camera view, or null for none. */
type Overlay = { url: string; widthPx: number; heightPx: number; opacity: number };

const colours = {
  protect: [229, 72, 77],
  blend: [245, 158, 11],
  work: [234, 200, 0],
  confirmed: [217, 70, 239],
  unconfirmed: [120, 120, 120],
} as const;
const css = (c: readonly number[]) => `rgb(${c.join(",")})`;
const maxUndo = 20;

export function CapturedShirt({
  captured,
  analysis,
  picture,
  comp,
  lines,
  brush,
  setBrush,
  undo,
  setUndo,
  confirmed,
  toggle,
  tool,
  setTool,
  brushMm,
  setBrushMm,
  showWhole,
  setShowWhole,
  showLive,
  opacity,
  pxPerMm,
  showOverlay,
}: {
  captured: Captured;
  analysis: Analysis;
  picture: Picture | null;
  comp: Composite | null;
  lines: ZoneLines | null;
  brush: Mask | null;
  setBrush: React.Dispatch<React.SetStateAction<Mask | null>>;
  undo: (Mask | null)[];
  setUndo: React.Dispatch<React.SetStateAction<(Mask | null)[]>>;
  confirmed: Set<number>;
  toggle: (id: number) => void;
  tool: Tool;
  setTool: (tool: Tool) => void;
  brushMm: number;
  setBrushMm: (mm: number) => void;
  showWhole: boolean;
  setShowWhole: (on: boolean) => void;
  showLive: boolean;
  opacity: number;
  pxPerMm: number;
  showOverlay: (overlay: Overlay | null) => void;
}) {
  const ids = { brush: useId() };
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const stroke = useRef<boolean>(false);

  // Draw the captured picture with its overlays, and hand it to the live view.
  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas || !captured || !analysis) return;
    const { width: w, height: h } = captured.photo;
    canvas.width = w;
    canvas.height = h;
    const g = canvas.getContext("2d");
    if (!g) return;
    const base = showWhole && picture ? picture.rgba : captured.photo;
    const img = new ImageData(new Uint8ClampedArray(base.data), w, h);
    const d = img.data;
    for (let k = 0; k < w * h; k++) {
      const o = k * 4;
      if (comp && comp.layer.data[o + 3]) d.set(comp.layer.data.subarray(o, o + 4), o);
      else if (brush?.[k]) {
        const a = 90 / 255;
        for (let c = 0; c < 3; c++) d[o + c] = d[o + c]! * (1 - a) + colours.work[c]! * a;
        d[o + 3] = 255;
      }
      if (lines?.protectLine[k]) d.set([...colours.protect, 255], o);
      else if (lines?.interiorLine?.[k] && ((k % w) + Math.floor(k / w)) % 8 < 4)
        d.set([...colours.blend, 255], o);
      else if (lines?.workLine?.[k]) d.set([...colours.work, 255], o);
    }
    g.putImageData(img, 0, 0);
    for (const m of analysis.marks) {
      const on = confirmed.has(m.id);
      g.strokeStyle = css(on ? colours.confirmed : colours.unconfirmed);
      g.lineWidth = 2;
      g.setLineDash(on ? [] : [4, 3]);
      g.beginPath();
      g.arc(m.cx, m.cy, Math.max(8, m.r + 5), 0, Math.PI * 2);
      g.stroke();
      g.setLineDash([]);
      const r = Math.max(8, m.r + 5);
      g.fillStyle = css(on ? colours.confirmed : colours.unconfirmed);
      g.beginPath();
      g.arc(m.cx + r * 0.7, m.cy - r * 0.7, 7, 0, Math.PI * 2);
      g.fill();
      g.fillStyle = "#fff";
      g.font = "bold 10px Inter, system-ui, sans-serif";
      g.textAlign = "center";
      g.textBaseline = "middle";
      g.fillText(String(m.id), m.cx + r * 0.7, m.cy - r * 0.7);
    }
    if (showLive && comp)
      showOverlay({ url: canvas.toDataURL("image/png"), widthPx: w, heightPx: h, opacity });
    else showOverlay(null);
  }, [captured, analysis, picture, comp, brush, lines, confirmed, showWhole, showLive, opacity, showOverlay]);

  const pointAt = (e: React.PointerEvent<HTMLCanvasElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    const w = e.currentTarget.width;
    const h = e.currentTarget.height;
    return { x: ((e.clientX - r.left) / r.width) * w, y: ((e.clientY - r.top) / r.height) * h };
  };
  const paint = (x: number, y: number, base: Mask | null) => {
    if (!captured) return base;
    const { width: w, height: h } = captured.photo;
    const m = base ? new Uint8Array(base) : new Uint8Array(w * h);
    const rad = Math.max(1, (brushMm / 2) * pxPerMm);
    for (let yy = Math.max(0, Math.floor(y - rad)); yy <= Math.min(h - 1, Math.ceil(y + rad)); yy++)
      for (let xx = Math.max(0, Math.floor(x - rad)); xx <= Math.min(w - 1, Math.ceil(x + rad)); xx++)
        if ((xx - x) ** 2 + (yy - y) ** 2 <= rad * rad) m[yy * w + xx] = tool === "BRUSH" ? 1 : 0;
    return m;
  };
  const onPointerDown = (e: React.PointerEvent<HTMLCanvasElement>) => {
    if (!analysis) return;
    const { x, y } = pointAt(e);
    if (tool === "SELECT") {
      const hit = analysis.marks.find((m) => Math.hypot(m.cx - x, m.cy - y) <= Math.max(10, m.r + 8));
      if (hit) toggle(hit.id);
      return;
    }
    e.currentTarget.setPointerCapture?.(e.pointerId);
    stroke.current = true;
    setUndo((u) => [...u, brush].slice(-maxUndo));
    setBrush((m) => paint(x, y, m));
  };
  const onPointerMove = (e: React.PointerEvent<HTMLCanvasElement>) => {
    if (!stroke.current) return;
    const { x, y } = pointAt(e);
    setBrush((m) => paint(x, y, m));
  };
  const endStroke = () => {
    stroke.current = false;
  };

  const brushRegions = useMemo(
    () => (brush && captured ? components(brush, captured.photo.width, captured.photo.height).n : 0),
    [brush, captured],
  );

  return (
    <figure className="ai-rescue__picture">
      <canvas
        ref={canvasRef}
        data-testid="rescue-canvas"
        aria-label="Captured shirt"
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={endStroke}
        onPointerCancel={endStroke}
        style={{ touchAction: "none" }}
      />
      <figcaption>
        Captured shirt, true size. Red outline: protected artwork. Numbered circles: suspected mistakes.
        Yellow: work zone.
      </figcaption>
      <p role="status">{mistakeLine(analysis.marks.length, confirmed.size, brushRegions)}</p>
      {analysis.marks.length > 0 && (
        <div role="group" aria-label="Suspected mistakes">
          {analysis.marks.map((m) => (
            <button key={m.id} type="button" aria-pressed={confirmed.has(m.id)} onClick={() => toggle(m.id)}>
              {m.id}: {confirmed.has(m.id) ? "mistake" : "not a mistake"}
            </button>
          ))}
        </div>
      )}
      <div role="radiogroup" aria-label="Tool">
        {(
          [
            ["SELECT", "Pick mistakes"],
            ["BRUSH", "Mark a mistake"],
            ["ERASE", "Eraser"],
          ] as const
        ).map(([id, label]) => (
          <label key={id}>
            <input type="radio" checked={tool === id} onChange={() => setTool(id)} /> {label}
          </label>
        ))}
        <label htmlFor={ids.brush}>Brush (mm)</label>
        <input
          id={ids.brush}
          type="number"
          min={1}
          max={20}
          value={brushMm}
          onChange={(e) => setBrushMm(Math.min(20, Math.max(1, Number(e.target.value) || 1)))}
        />
        <button
          type="button"
          disabled={undo.length === 0}
          onClick={() => {
            setBrush(undo[undo.length - 1] ?? null);
            setUndo((u) => u.slice(0, -1));
          }}
        >
          Undo
        </button>
      </div>
      {picture && (
        <label>
          <input type="checkbox" checked={showWhole} onChange={(e) => setShowWhole(e.target.checked)} />{" "}
          {picture.fromAi === false ? "Show the whole fill picture" : "Show the AI's whole picture"}
        </label>
      )}
    </figure>
  );
}
