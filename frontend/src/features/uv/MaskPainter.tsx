// The raised texture's mask painter: paint where varnish builds up on the selected artwork (white is
// the top level, black is flat) and store the mask for this job's RIP. A stroke draws only its new
// discs on each pointer move; undo and redo repaint the mask from its strokes.
import { useCallback, useEffect, useRef, useState } from "react";
import type { KeyboardEvent as ReactKeyboardEvent, PointerEvent as ReactPointerEvent } from "react";
import type { ArtworkRecord, TextureSettings } from "../../api/records.gen";
import { dabSpacing, segmentDabs } from "../../model/brushMask";
import { Modal } from "../../components/Modal";
import { useApp } from "../../store/appStore";
import { askYesNo } from "../../store/platform";
import { maskBrushes, painterMaskSize, painterRadius, pushStroke, redo, undo } from "./uvModel";
import type { MaskFill, MaskStroke, PainterHistory } from "./uvModel";

type Props = { art: ArtworkRecord; texture: TextureSettings | null; onClose: () => void };

function disc(ctx: CanvasRenderingContext2D, fill: string, x: number, y: number, r: number) {
  ctx.fillStyle = fill;
  ctx.beginPath();
  ctx.arc(x, y, r, 0, Math.PI * 2);
  ctx.fill();
}

function paintStroke(ctx: CanvasRenderingContext2D, s: MaskStroke) {
  if (s.all) {
    ctx.fillStyle = s.fill;
    ctx.fillRect(0, 0, ctx.canvas.width, ctx.canvas.height);
    return;
  }
  const spacing = dabSpacing(s.radius);
  s.points.forEach((p, i) => {
    if (i === 0) disc(ctx, s.fill, p.x, p.y, s.radius);
    else for (const d of segmentDabs(s.points[i - 1]!, p, spacing)) disc(ctx, s.fill, d.x, d.y, s.radius);
  });
}

export function MaskPainter({ art, texture, onClose }: Props) {
  const size = painterMaskSize(art.widthPx, art.heightPx);
  const canvas = useRef<HTMLCanvasElement>(null);
  const base = useRef<HTMLImageElement | null>(null);
  const current = useRef<MaskStroke | null>(null);
  const [fill, setFill] = useState<MaskFill>("#fff");
  const [brushSize, setBrushSize] = useState(5);
  const [history, setHistory] = useState<PainterHistory>({ strokes: [], redo: [] });
  const [saving, setSaving] = useState(false);
  const loadTextureMask = useApp((s) => s.loadTextureMask);
  const saveTextureMask = useApp((s) => s.saveTextureMask);
  const radius = painterRadius(size, brushSize);
  // The strokes so far, for a stored mask that arrives after painting has begun.
  const strokesNow = useRef<readonly MaskStroke[]>([]);
  strokesNow.current = history.strokes;

  const repaint = useCallback((strokes: readonly MaskStroke[]) => {
    const ctx = canvas.current?.getContext("2d");
    if (!ctx) return;
    ctx.fillStyle = "#000";
    ctx.fillRect(0, 0, ctx.canvas.width, ctx.canvas.height);
    if (base.current) ctx.drawImage(base.current, 0, 0, ctx.canvas.width, ctx.canvas.height);
    for (const s of strokes) paintStroke(ctx, s);
  }, []);

  // The stored mask, when the texture uses one, is the starting picture; a mask that cannot be
  // read leaves the painter flat with a warning.
  const storedSha = texture?.source.kind === "BRUSH_MASK" ? texture.source.sha256 : null;
  useEffect(() => {
    repaint([]);
    if (!storedSha) return;
    let alive = true;
    void loadTextureMask(
      storedSha,
      async (bytes) => {
        const url = URL.createObjectURL(new Blob([bytes], { type: "image/png" }));
        const img = new Image();
        img.src = url;
        await img.decode();
        URL.revokeObjectURL(url);
        if (!alive) return;
        base.current = img;
        repaint(current.current ? [...strokesNow.current, current.current] : strokesNow.current);
      },
      () => alive,
    );
    return () => {
      alive = false;
    };
  }, [storedSha, repaint, loadTextureMask]);

  const apply = (next: PainterHistory) => {
    setHistory(next);
    repaint(next.strokes);
  };

  const at = (e: ReactPointerEvent<HTMLCanvasElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    return {
      x: ((e.clientX - r.left) / r.width) * size.width,
      y: ((e.clientY - r.top) / r.height) * size.height,
    };
  };
  const down = (e: ReactPointerEvent<HTMLCanvasElement>) => {
    e.currentTarget.setPointerCapture?.(e.pointerId);
    const p = at(e);
    current.current = { fill, radius, points: [p] };
    const ctx = canvas.current?.getContext("2d");
    if (ctx) disc(ctx, fill, p.x, p.y, radius);
  };
  const move = (e: ReactPointerEvent<HTMLCanvasElement>) => {
    const s = current.current;
    if (!s) return;
    const p = at(e);
    const last = s.points[s.points.length - 1]!;
    s.points.push(p);
    const ctx = canvas.current?.getContext("2d");
    if (ctx)
      for (const d of segmentDabs(last, p, dabSpacing(s.radius))) disc(ctx, s.fill, d.x, d.y, s.radius);
  };
  const up = () => {
    const s = current.current;
    current.current = null;
    if (s) setHistory((h) => pushStroke(h, s));
  };
  const whole = (f: MaskFill) => apply(pushStroke(history, { fill: f, radius: 0, points: [], all: true }));

  const close = async () => {
    if (
      history.strokes.length > 0 &&
      !(await askYesNo("Discard unsaved strokes?", {
        title: "Raised texture mask",
        yes: "Discard",
        no: "Keep",
      }))
    )
      return;
    onClose();
  };

  const save = async () => {
    const c = canvas.current;
    if (!c || !texture) return;
    setSaving(true);
    try {
      const saved = await saveTextureMask(
        () =>
          new Promise<Uint8Array>((resolve, reject) =>
            c.toBlob(
              (b) =>
                b
                  ? b.arrayBuffer().then((x) => resolve(new Uint8Array(x)), reject)
                  : reject(new Error("the mask could not be encoded")),
              "image/png",
            ),
          ),
      );
      if (saved.kind !== "done") return;
      setHistory({ strokes: [], redo: [] });
      onClose();
    } finally {
      setSaving(false);
    }
  };

  // Escape and Tab are the dialog's; Ctrl+Z and Ctrl+Shift+Z step through the strokes.
  const keys = (e: ReactKeyboardEvent) => {
    if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "z") {
      e.preventDefault();
      apply(e.shiftKey ? redo(history) : undo(history));
    }
  };

  return (
    <Modal label="Raised texture mask" className="uv-painter" onClose={() => void close()} busy={saving}>
      <div onKeyDown={keys}>
        <h2>Raised texture mask</h2>
        <p>Paint where varnish should build up on “{art.fileName}”. White is the top level, black is flat.</p>
        <div role="group" aria-label="Brush" className="segmented">
          {maskBrushes.map((b) => (
            <button key={b.fill} type="button" aria-pressed={fill === b.fill} onClick={() => setFill(b.fill)}>
              {b.label}
            </button>
          ))}
        </div>
        <label>
          Brush size <output>{brushSize}</output> % of artwork
          <input
            type="range"
            min={1}
            max={30}
            value={brushSize}
            onChange={(e) => setBrushSize(Number(e.target.value))}
          />
        </label>
        <canvas
          ref={canvas}
          width={size.width}
          height={size.height}
          className="uv-painter__canvas"
          aria-label={`Texture mask, ${size.width} × ${size.height} px`}
          role="img"
          onPointerDown={down}
          onPointerMove={move}
          onPointerUp={up}
          onPointerCancel={up}
        />
        <div className="uv-painter__actions">
          <button type="button" disabled={history.strokes.length === 0} onClick={() => apply(undo(history))}>
            Undo
          </button>
          <button type="button" disabled={history.redo.length === 0} onClick={() => apply(redo(history))}>
            Redo
          </button>
          <button type="button" onClick={() => whole("#000")}>
            Clear (all flat)
          </button>
          <button type="button" onClick={() => whole("#fff")}>
            Fill (all raised)
          </button>
          <button
            type="button"
            className="primary"
            disabled={history.strokes.length === 0 || saving}
            onClick={() => void save()}
          >
            {saving ? "Saving…" : "Save mask"}
          </button>
          <button type="button" onClick={() => void close()}>
            Close
          </button>
        </div>
        <p className="muted">
          {history.strokes.length > 0
            ? "Unsaved painting is discarded when you close."
            : "Saved masks are reused by this job's RIP."}
        </p>
      </div>
    </Modal>
  );
}
