// The white mask painter: strokes of soft round dabs over the artwork, saved as a colour-coded PNG
// that the RIP reads when it builds the white plane, beside the draft RIP's white plane.
import { useEffect, useRef, useState } from "react";
import type { ArtworkRecord, BrushMaskRef } from "../../../api/records.gen";
import { Modal } from "../../../components/Modal";
import type { MaskHistory, MaskTool, Point, Stroke } from "../../../model/brushMask";
import {
  addStroke,
  brushRadiusPx,
  clearStroke,
  dabSpacing,
  dabStops,
  emptyHistory,
  isBlankMask,
  maskSize,
  maskToolRgb,
  maskTools,
  pointerToMask,
  redoStroke,
  segmentDabs,
  strokeDabs,
  undoStroke,
} from "../../../model/brushMask";
import { errorText } from "../../../model/errorText";
import { useApp } from "../../../store/appStore";
import { draftIsStale } from "../draftRipSlice";
import { AssetImage } from "./AssetImage";
import { assetUrl } from "./assetUrl";
import { SliderField } from "./fields";

function paintDab(ctx: CanvasRenderingContext2D, s: Stroke, p: Point) {
  if (s.radius <= 0) return;
  const [r, g, b] = maskToolRgb(s.tool);
  const gradient = ctx.createRadialGradient(p.x, p.y, 0, p.x, p.y, s.radius);
  for (const stop of dabStops(s.hardness))
    gradient.addColorStop(stop.at, `rgba(${r},${g},${b},${stop.alpha})`);
  ctx.fillStyle = gradient;
  ctx.beginPath();
  ctx.arc(p.x, p.y, s.radius, 0, Math.PI * 2);
  ctx.fill();
}

function paintStroke(ctx: CanvasRenderingContext2D, s: Stroke) {
  if (s.clear) {
    ctx.fillStyle = "#000";
    ctx.fillRect(0, 0, ctx.canvas.width, ctx.canvas.height);
    return;
  }
  for (const p of strokeDabs(s.points, dabSpacing(s.radius))) paintDab(ctx, s, p);
}

function blackCanvas(width: number, height: number): HTMLCanvasElement {
  const c = document.createElement("canvas");
  c.width = width;
  c.height = height;
  const ctx = c.getContext("2d")!;
  ctx.fillStyle = "#000";
  ctx.fillRect(0, 0, width, height);
  return c;
}

async function decodePng(bytes: ArrayBuffer): Promise<ImageBitmap> {
  try {
    return await createImageBitmap(new Blob([bytes], { type: "image/png" }));
  } catch {
    throw new Error("The saved mask could not be decoded.");
  }
}

function encodePng(canvas: HTMLCanvasElement): Promise<Uint8Array> {
  return new Promise((resolve, reject) =>
    canvas.toBlob((blob) => {
      if (!blob) return reject(new Error("The mask picture could not be encoded."));
      blob.arrayBuffer().then((b) => resolve(new Uint8Array(b)), reject);
    }, "image/png"),
  );
}

export function MaskPainter({ artwork, onClose }: { artwork: ArtworkRecord; onClose: () => void }) {
  const placement = useApp((s) => s.placement);
  const mask = useApp((s) => (s.jobSettings.brushMask ?? null) as BrushMaskRef | null);
  const underbaseOn = useApp((s) => s.jobSettings.underbase.enabled);
  const draft = useApp((s) => s.draftRip);
  const running = useApp((s) => s.draftRipRunning);
  const stale = useApp(draftIsStale);
  const updateJob = useApp((s) => s.updateJobSettings);
  const generate = useApp((s) => s.generateDraftRip);
  const pushNotice = useApp((s) => s.pushNotice);
  const readMask = useApp((s) => s.readBrushMask);
  const saveMask = useApp((s) => s.saveBrushMask);

  const size = maskSize(artwork.widthPx, artwork.heightPx);
  const [tool, setTool] = useState<MaskTool>("ADD");
  const [sizeMm, setSizeMm] = useState(10);
  const [hardness, setHardness] = useState(70);
  const [showMask, setShowMask] = useState(true);
  const [saving, setSaving] = useState(false);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [askDiscard, setAskDiscard] = useState(false);
  const [history, setHistory] = useState<MaskHistory>(emptyHistory);
  const [base, setBase] = useState<HTMLCanvasElement>(() => blackCanvas(size.width, size.height));
  const canvas = useRef<HTMLCanvasElement>(null);
  const live = useRef<Stroke | null>(null);
  const unsaved = history.strokes.length > 0;
  const radius = brushRadiusPx(sizeMm, size.width, placement?.widthMm ?? null);

  // The stored mask of this artwork is the base; another artwork's mask is not loaded.
  const maskSha = mask && mask.artworkSha256 === artwork.sha256 ? mask.sha256 : null;
  useEffect(() => {
    if (!maskSha) return;
    let current = true;
    readMask(maskSha)
      .then(decodePng)
      .then((bitmap) => {
        if (!current) return;
        const c = blackCanvas(size.width, size.height);
        c.getContext("2d")!.drawImage(bitmap, 0, 0, size.width, size.height);
        setBase(c);
      })
      .catch((error: unknown) => current && setLoadError(errorText(error)));
    return () => {
      current = false;
    };
  }, [maskSha, readMask, size.width, size.height]);

  // The visible picture is the base with every stroke since the last save painted over it.
  useEffect(() => {
    const ctx = canvas.current?.getContext("2d");
    if (!ctx) return;
    ctx.drawImage(base, 0, 0);
    for (const s of history.strokes) paintStroke(ctx, s);
  }, [base, history]);

  const close = () => (unsaved ? setAskDiscard(true) : onClose());
  const undo = () => setHistory(undoStroke);
  const redo = () => setHistory(redoStroke);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.preventDefault();
        e.stopImmediatePropagation();
        if (askDiscard) setAskDiscard(false);
        else close();
      } else if ((e.metaKey || e.ctrlKey) && e.key.toLowerCase() === "z") {
        e.preventDefault();
        e.stopImmediatePropagation();
        if (e.shiftKey) redo();
        else undo();
      }
    };
    window.addEventListener("keydown", onKey, { capture: true });
    return () => window.removeEventListener("keydown", onKey, { capture: true });
  });

  const toMask = (e: React.PointerEvent<HTMLCanvasElement>): Point => {
    const r = e.currentTarget.getBoundingClientRect();
    return pointerToMask({ x: e.clientX - r.left, y: e.clientY - r.top }, r, size);
  };

  const save = async () => {
    const c = canvas.current;
    if (!c) return;
    setSaving(true);
    try {
      const ctx = c.getContext("2d")!;
      if (isBlankMask(ctx.getImageData(0, 0, c.width, c.height).data)) {
        updateJob({ brushMask: null });
      } else {
        const ref = await saveMask(artwork.id, await encodePng(c));
        updateJob({ brushMask: ref });
      }
      const kept = blackCanvas(c.width, c.height);
      kept.getContext("2d")!.drawImage(c, 0, 0);
      setBase(kept);
      setHistory(emptyHistory());
      void generate();
    } catch (error) {
      pushNotice("error", `Could not save the white mask: ${errorText(error)}`);
    } finally {
      setSaving(false);
    }
  };

  const background = artwork.previewPath ?? artwork.thumbPath ?? null;
  const backgroundUrl = background ? assetUrl(background) : null;
  return (
    <Modal label="White mask" onClose={close} className="mask-painter">
      <h2>White mask</h2>
      <p>Paint where the white layer should be added, removed or knocked out on “{artwork.fileName}”.</p>
      {!underbaseOn && (
        <p className="field-warning">
          White Ink Underbase is off, so Add white and Remove white change nothing yet. Knock out still
          removes colour.
        </p>
      )}
      {loadError && <p className="field-warning">{loadError} You can paint a new mask.</p>}
      {!placement && (
        <p className="field-warning">
          Place the artwork on the print first, so brush sizes can be shown in millimetres.
        </p>
      )}
      <div role="group" aria-label="Brush" className="segmented">
        {maskTools.map((t) => (
          <button key={t.tool} type="button" aria-pressed={tool === t.tool} onClick={() => setTool(t.tool)}>
            {t.label}
          </button>
        ))}
      </div>
      <SliderField label="Size" min={1} max={100} suffix=" mm" value={sizeMm} onCommit={setSizeMm} />
      <SliderField label="Hardness" min={0} max={100} suffix="%" value={hardness} onCommit={setHardness} />
      <div className="button-row">
        <button type="button" disabled={!history.strokes.length} onClick={undo}>
          Undo
        </button>
        <button type="button" disabled={!history.redo.length} onClick={redo}>
          Redo
        </button>
        <button type="button" onClick={() => setHistory((h) => addStroke(h, clearStroke()))}>
          Clear
        </button>
        <label>
          <input type="checkbox" checked={showMask} onChange={(e) => setShowMask(e.target.checked)} /> Show
          mask
        </label>
      </div>
      <div className="mask-painter__panes">
        <figure>
          <div
            className="mask-painter__stage checkerboard"
            style={{
              aspectRatio: `${size.width} / ${size.height}`,
              backgroundImage: backgroundUrl ? `url("${backgroundUrl}")` : undefined,
            }}
          >
            <canvas
              ref={canvas}
              width={size.width}
              height={size.height}
              aria-label="Mask painting area"
              style={{
                visibility: showMask ? "visible" : "hidden",
                opacity: 0.6,
                width: "100%",
                height: "100%",
              }}
              onPointerDown={(e) => {
                if (e.button !== 0 || !placement) return;
                e.currentTarget.setPointerCapture(e.pointerId);
                const p = toMask(e);
                const stroke: Stroke = { tool, radius, hardness: hardness / 100, points: [p], clear: false };
                live.current = stroke;
                paintDab(e.currentTarget.getContext("2d")!, stroke, p);
              }}
              onPointerMove={(e) => {
                const stroke = live.current;
                if (!stroke) return;
                const p = toMask(e);
                const from = stroke.points[stroke.points.length - 1]!;
                stroke.points.push(p);
                const ctx = e.currentTarget.getContext("2d")!;
                for (const d of segmentDabs(from, p, dabSpacing(stroke.radius))) paintDab(ctx, stroke, d);
              }}
              onPointerUp={() => {
                const stroke = live.current;
                live.current = null;
                if (stroke) setHistory((h) => addStroke(h, stroke));
              }}
              onPointerCancel={() => {
                const stroke = live.current;
                live.current = null;
                if (stroke) setHistory((h) => addStroke(h, stroke));
              }}
            />
          </div>
          <figcaption>Red adds white, green removes white, blue knocks out colour and white.</figcaption>
        </figure>
        <figure>
          <div className="preview-frame preview-frame--dark" data-testid="mask-white-preview">
            {running ? (
              <p className="muted">RIPping preview…</p>
            ) : !draft ? (
              <p className="muted">No preview yet. Press Update white preview.</p>
            ) : stale || !draft.previewWhite ? (
              <p className="muted">Out of date. Press Update white preview.</p>
            ) : (
              <AssetImage path={draft.previewWhite} alt="White layer" />
            )}
          </div>
          <figcaption>
            White layer from the RIP (180 dpi draft), after the mask and choke/spread. Uses the saved mask.
          </figcaption>
        </figure>
      </div>
      <footer className="button-row">
        <p className="muted">
          {unsaved ? "Unsaved strokes are discarded when you close." : "The mask is saved with this job."}
        </p>
        <button type="button" disabled={running} onClick={() => void generate()}>
          Update white preview
        </button>
        <button type="button" disabled={!unsaved || saving} onClick={() => void save()}>
          {saving ? "Saving…" : "Save mask"}
        </button>
        <button type="button" onClick={close}>
          Close
        </button>
      </footer>
      {askDiscard && (
        <div role="alertdialog" aria-label="Discard unsaved strokes?" className="card">
          <p>Discard unsaved strokes?</p>
          <button type="button" autoFocus onClick={onClose}>
            Discard
          </button>
          <button type="button" onClick={() => setAskDiscard(false)}>
            Keep painting
          </button>
        </div>
      )}
    </Modal>
  );
}
