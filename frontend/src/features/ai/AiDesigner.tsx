// The AI Designer: a new picture from an idea, or an edit of a library artwork, added to the
// library and the Print canvas at a chosen width in one press.
import { useEffect, useId, useMemo, useRef, useState } from "react";
import { assetUrl } from "../../store/platform";
import { appStore, useApp } from "../../store/appStore";
import {
  addResult,
  checkPrintWidth,
  designName,
  engineSize,
  shapes,
  widthNote,
  type DesignResult,
  type Shape,
} from "./engineMath";
import { errorText } from "../../model/errorText";
import { isReady, type EngineController, type EngineState } from "./engineController";
import { canvasOf, loadImage, pngOf } from "./pictures";

const maxIdea = 2000;

export function AiDesigner({ state, controller }: { state: EngineState; controller: EngineController }) {
  const ideaId = useId();
  const sourceId = useId();
  const shapeId = useId();
  const widthId = useId();
  const widthNoteId = useId();
  const library = useApp((s) => s.artwork);
  const [idea, setIdea] = useState("");
  const [sourceArtId, setSourceArtId] = useState("");
  const [shape, setShape] = useState<Shape>("SQUARE");
  const [error, setError] = useState<string | null>(null);
  const [results, setResults] = useState<DesignResult[]>([]);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [widthText, setWidthText] = useState("254");
  const [saving, setSaving] = useState(false);
  const counter = useRef(0);
  const urls = useRef(new Set<string>());
  useEffect(
    () => () => {
      for (const u of urls.current) URL.revokeObjectURL(u);
    },
    [],
  );

  const source = library.find((a) => a.id === sourceArtId) ?? null;
  const size = useMemo(() => {
    if (source) return engineSize(source.widthPx, source.heightPx);
    const s = shapes.find((x) => x.id === shape)!;
    return engineSize(s.w, s.h);
  }, [source, shape]);
  const ready = isReady(state);
  const selected = results.find((r) => r.id === selectedId) ?? null;
  const width = selected ? checkPrintWidth(widthText, selected.width) : null;

  const make = async () => {
    setError(null);
    try {
      let sourcePng: Uint8Array | null = null;
      if (source) {
        const path = source.previewPath ?? source.thumbPath;
        if (!path) throw new Error("This artwork has no preview to edit.");
        const img = await loadImage(assetUrl(path));
        const [canvas, g] = canvasOf(size.width, size.height);
        g.fillStyle = "#ffffff";
        g.fillRect(0, 0, size.width, size.height);
        g.drawImage(img, 0, 0, size.width, size.height);
        sourcePng = await pngOf(canvas);
      }
      const png = await controller.run({
        prompt: idea,
        sourcePng,
        maskPng: null,
        width: size.width,
        height: size.height,
      });
      if (!png) return;
      const bitmap = await createImageBitmap(new Blob([png as BlobPart], { type: "image/png" })).catch(() => {
        throw new Error("The AI result is not a picture this program can read.");
      });
      const url = URL.createObjectURL(new Blob([png as BlobPart], { type: "image/png" }));
      urls.current.add(url);
      const r: DesignResult = {
        id: String(++counter.current),
        url,
        png,
        width: bitmap.width,
        height: bitmap.height,
        idea,
      };
      bitmap.close();
      const next = addResult(results, r);
      for (const d of next.dropped) {
        URL.revokeObjectURL(d.url);
        urls.current.delete(d.url);
      }
      setResults(next.list);
      setSelectedId(r.id);
      setWidthText(
        source && source.dpiX > 0 ? String(Math.round((source.widthPx / source.dpiX) * 25.4)) : "254",
      );
    } catch (e) {
      setError(errorText(e));
    }
  };

  const add = async (cleanup: boolean) => {
    if (!selected || !width?.ok) return;
    setSaving(true);
    const name = designName(selected.idea);
    try {
      const app = appStore.getState();
      await app.importPicture(selected.png, name, width.dpi);
      app.setArea("PRINT");
      if (cleanup) app.setCleanupOpen(true);
      app.pushNotice(
        "success",
        `"${name}" is in your library at ${width.mm} mm wide (${Math.round(width.dpi)} dpi) and on the Print canvas.`,
      );
    } catch (e) {
      appStore.getState().pushNotice("error", `Could not add the image: ${errorText(e)}`);
    } finally {
      setSaving(false);
    }
  };

  const canMake = ready && !state.busy && idea.trim() !== "";
  return (
    <section className="ai-designer" aria-label="AI Designer">
      <h3>AI Designer</h3>
      <label htmlFor={ideaId}>Your design idea</label>
      <textarea
        id={ideaId}
        maxLength={maxIdea}
        rows={3}
        placeholder="e.g. a tiger made of sunset clouds, bold flat colours, on a plain background"
        value={idea}
        onChange={(e) => setIdea(e.target.value.slice(0, maxIdea))}
      />
      <label htmlFor={sourceId}>Start from</label>
      <select id={sourceId} value={sourceArtId} onChange={(e) => setSourceArtId(e.target.value)}>
        <option value="">Nothing — a new image</option>
        {library.map((a) => (
          <option key={a.id} value={a.id}>
            Edit: {a.fileName}
          </option>
        ))}
      </select>
      {!source && (
        <>
          <label htmlFor={shapeId}>Shape</label>
          <select id={shapeId} value={shape} onChange={(e) => setShape(e.target.value as Shape)}>
            {shapes.map((s) => (
              <option key={s.id} value={s.id}>
                {s.label}
              </option>
            ))}
          </select>
        </>
      )}
      <div className="ai-designer__buttons">
        <button type="button" disabled={!canMake} onClick={() => void make()}>
          {state.busy ? "Making…" : source ? "Make edited image" : "Make image"}
        </button>
        {state.busy && (
          <button type="button" onClick={() => void controller.cancel()}>
            Stop (Esc)
          </button>
        )}
      </div>
      <p role="status" className="ai-status-line">
        {state.busy ? state.progress : !ready ? "Set up the AI engine first in AI engine." : ""}
      </p>
      {error && (
        <p role="alert" className="ai-warning">
          {error}
        </p>
      )}
      {selected && (
        <div className="ai-designer__result">
          <img
            src={selected.url}
            alt={`AI result: ${selected.idea}`}
            width={selected.width}
            height={selected.height}
          />
          <label htmlFor={widthId}>Print width (mm)</label>
          <input
            id={widthId}
            inputMode="decimal"
            value={widthText}
            aria-invalid={!width?.ok}
            aria-describedby={widthNoteId}
            onChange={(e) => setWidthText(e.target.value)}
          />
          <p id={widthNoteId} className={width?.ok ? "ai-note" : "ai-warning"}>
            {width?.ok ? widthNote(selected.width, width.mm) : width?.message}
          </p>
          <div className="ai-designer__buttons">
            <button type="button" disabled={saving || !width?.ok} onClick={() => void add(false)}>
              Add to library and open Print
            </button>
            <button type="button" disabled={saving || !width?.ok} onClick={() => void add(true)}>
              Add and remove background…
            </button>
          </div>
          <p className="ai-note">AI pictures have a solid background, and it prints as ink.</p>
        </div>
      )}
      {results.length > 1 && (
        <div className="ai-designer__strip" role="group" aria-label="Made this session">
          <h4>Made this session</h4>
          {results.map((r) => (
            <button
              key={r.id}
              type="button"
              aria-pressed={r.id === selectedId}
              onClick={() => setSelectedId(r.id)}
              title={r.idea}
            >
              <img src={r.url} alt={r.idea} width={64} height={Math.round((64 * r.height) / r.width)} />
            </button>
          ))}
        </div>
      )}
    </section>
  );
}
