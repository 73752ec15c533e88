// The shirt rescue card: photograph the printable area at true size, find the shirt, the print
// and the stray marks, make new ink around the design or over the marks (from the engine or a
// fill picture), preview it on the live shirt, and place the layer exactly over the printable area.
import { useEffect, useId, useMemo, useRef, useState } from "react";
import { errorText } from "../../model/errorText";
import { useApp } from "../../store/appStore";
import { askYesNo, openFileDialog } from "../../store/platform";
import type { RescueSlot } from "../camera";
import { engineSide, engineSize, layerSide, openAiPadding, shirtDesignName } from "./engineMath";
import { isReady, type EngineController, type EngineState } from "./engineController";
import { builtInFill, fillNames, type FillName } from "./fills";
import { canvasOf, decodePicture, rgbaPng } from "./pictures";
import {
  addIdea,
  components,
  coverCrop,
  crop,
  editMask,
  ideaShortcuts,
  mistakeLine,
  needsCoverageWarning,
  outsideWarning,
  padPicture,
  places,
  previewSentence,
  rescuePrompt,
  scaleNearest,
  sourcePicture,
  type Analysis,
  type Composite,
  type Mask,
  type Mode,
  type Rgba,
} from "./rescueImage";
import type { Captured, ZoneLines } from "./rescueJobs";
import { work } from "./rescueWorker";

type Tool = "SELECT" | "BRUSH" | "ERASE";
type Picture = { rgba: Rgba; fromAi: boolean };
type Fill = { name: string; source: Rgba };

const colours = {
  protect: [229, 72, 77],
  blend: [245, 158, 11],
  work: [234, 200, 0],
  confirmed: [217, 70, 239],
  unconfirmed: [120, 120, 120],
} as const;
const css = (c: readonly number[]) => `rgb(${c.join(",")})`;
const maxUndo = 20;

export function ShirtRescue({
  slot,
  title,
  state,
  controller,
  engineCard,
}: {
  slot: RescueSlot;
  title: string;
  state: EngineState;
  controller: EngineController;
  engineCard: React.ReactNode;
}) {
  const ids = { idea: useId(), tol: useId(), blend: useId(), brush: useId(), opacity: useId() };
  const p = slot.platen;
  const area = useMemo(
    () => ({
      leftMm: p.marginLeftMm,
      topMm: p.marginTopMm,
      widthMm: p.widthMm - p.marginLeftMm - p.marginRightMm,
      heightMm: p.heightMm - p.marginTopMm - p.marginBottomMm,
    }),
    [p.marginLeftMm, p.marginTopMm, p.widthMm, p.heightMm, p.marginRightMm, p.marginBottomMm],
  );
  const size = useMemo(() => engineSize(area.widthMm, area.heightMm), [area.widthMm, area.heightMm]);
  const pxPerMm = size.width / area.widthMm;

  const [idea, setIdea] = useState("");
  const [mode, setMode] = useState<Mode>("AROUND");
  const [tolerance, setTolerance] = useState(2);
  const [blending, setBlending] = useState(false);
  const [blendMm, setBlendMm] = useState(3);
  const [tool, setTool] = useState<Tool>("SELECT");
  const [brushMm, setBrushMm] = useState(4);
  const [showWhole, setShowWhole] = useState(false);
  const [showLive, setShowLive] = useState(true);
  const [opacity, setOpacity] = useState(0.85);
  const [captured, setCaptured] = useState<Captured | null>(null);
  const [confirmed, setConfirmed] = useState<Set<number>>(new Set());
  const [brush, setBrush] = useState<Mask | null>(null);
  const [undo, setUndo] = useState<(Mask | null)[]>([]);
  const [picture, setPicture] = useState<Picture | null>(null);
  const [fill, setFill] = useState<Fill | null>(null);
  const [comp, setComp] = useState<Composite | null>(null);
  const [lines, setLines] = useState<ZoneLines | null>(null);
  const [warning, setWarning] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [working, setWorking] = useState(false);
  const [saving, setSaving] = useState(false);
  const readFillPicture = useApp((s) => s.readFillPicture);
  const placePrintOverLayer = useApp((s) => s.placePrintOverLayer);
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const stroke = useRef<boolean>(false);
  const analysis: Analysis | null = captured?.analysis ?? null;
  const t = Math.max(0, Math.round(tolerance * pxPerMm));
  const b =
    blending && (!picture || picture.fromAi) ? Math.max(0, Math.round(Math.min(8, blendMm) * pxPerMm)) : 0;

  // The zones' outlines for the display, and the composite, follow every setting.
  useEffect(() => {
    if (!analysis) return setLines(null);
    let live = true;
    void work({ kind: "zones", job: { analysis, mode, t, b, confirmed: [...confirmed], brush } }).then(
      (r) => {
        if (live && r.ok) setLines(r.value as ZoneLines);
      },
    );
    return () => {
      live = false;
    };
  }, [analysis, mode, t, b, confirmed, brush]);

  useEffect(() => {
    if (!analysis || !captured || !picture) return setComp(null);
    let live = true;
    void work({
      kind: "composite",
      job: {
        photo: captured.photo,
        picture: picture.rgba,
        fromAi: picture.fromAi,
        analysis,
        mode,
        toleranceMm: tolerance,
        blending,
        blendMm,
        pxPerMm,
        confirmed: [...confirmed],
        brush,
      },
    }).then((r) => {
      if (!live) return;
      if (r.ok) setComp(r.value as Composite);
      else {
        setComp(null);
        setError(r.message);
      }
    });
    return () => {
      live = false;
    };
  }, [analysis, captured, picture, mode, tolerance, blending, blendMm, pxPerMm, confirmed, brush]);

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
      slot.showOverlay({ url: canvas.toDataURL("image/png"), widthPx: w, heightPx: h, opacity });
    else slot.showOverlay(null);
  }, [captured, analysis, picture, comp, brush, lines, confirmed, showWhole, showLive, opacity, slot]);

  const { showOverlay } = slot;
  useEffect(() => () => showOverlay(null), [showOverlay]);

  const capture = async () => {
    setError(null);
    setWarning(null);
    const v = slot.video();
    if (!v || v.videoWidth === 0) return setError("There is no camera picture to capture.");
    const [, g] = canvasOf(v.videoWidth, v.videoHeight);
    g.drawImage(v, 0, 0);
    const f = g.getImageData(0, 0, v.videoWidth, v.videoHeight);
    setCaptured(null);
    setPicture(null);
    setBrush(null);
    setUndo([]);
    setComp(null);
    setWorking(true);
    try {
      const r = await work({
        kind: "capture",
        job: {
          frame: { width: f.width, height: f.height, data: f.data },
          toImagePx: slot.toImagePx,
          area,
          width: size.width,
          height: size.height,
          pxPerMm,
        },
      });
      if (!r.ok) return setError(r.message);
      const c = r.value as Captured;
      setCaptured(c);
      setConfirmed(new Set(c.analysis.marks.map((m) => m.id)));
      if (fill) setPicture({ rgba: coverCrop(fill.source, size.width, size.height), fromAi: false });
      if (c.outside > 0.02) setWarning(outsideWarning);
    } finally {
      setWorking(false);
    }
  };

  const chooseFill = (f: Fill) => {
    setFill(f);
    setError(null);
    if (captured) {
      setPicture({ rgba: coverCrop(f.source, size.width, size.height), fromAi: false });
      setShowLive(true);
    }
  };

  const fillFromFile = async () => {
    const [path] = await openFileDialog({
      multiple: false,
      filters: [{ name: "Picture", extensions: ["png", "jpg", "jpeg", "webp"] }],
    });
    if (!path) return;
    const read = await readFillPicture(path);
    if (read.kind !== "done") return setError(read.text);
    try {
      const source = await decodePicture(read.value, "fill picture");
      chooseFill({ name: path.split(/[\\/]/).pop() ?? path, source });
    } catch (e) {
      setError(errorText(e));
    }
  };

  const makeInk = async () => {
    if (!captured || !analysis) return;
    setError(null);
    const { width: w, height: h } = captured.photo;
    // The zones as the settings stand now, not as the display last drew them.
    const zr = await work({ kind: "zones", job: { analysis, mode, t, b, confirmed: [...confirmed], brush } });
    if (!zr.ok) return setError(zr.message);
    const { work: workZone, protect } = zr.value as ZoneLines;
    if (mode === "FIX_MARKS" && !workZone.some((v) => v))
      return setError("Confirm at least one mistake, or mark one with the brush, first.");
    const prompt = rescuePrompt(idea, mode, blending, mode === "FIX_MARKS" ? places(workZone, w, h) : "");
    if (!prompt.ok) return setError(prompt.message);
    try {
      const source = sourcePicture(captured.photo, analysis.shirt);
      const openai = state.engine === "OPENAI";
      const pad = openai ? openAiPadding(w, h) : { width: w, height: h, left: 0, top: 0 };
      let sourcePng: Uint8Array;
      let maskPng: Uint8Array | null = null;
      if (openai) {
        sourcePng = await rgbaPng(
          padPicture(source, pad.width, pad.height, pad.left, pad.top, [...analysis.shirt, 255]),
        );
        const open: Mask = mode === "FIX_MARKS" ? workZone : protect.map((v) => (v ? 0 : 1));
        maskPng = await rgbaPng(editMask(open, w, h, pad.width, pad.height, pad.left, pad.top));
      } else sourcePng = await rgbaPng(source);
      const png = await controller.run({
        prompt: prompt.value,
        sourcePng,
        maskPng,
        width: engineSide(pad.width),
        height: engineSide(pad.height),
      });
      if (!png) return;
      const reply = await decodePicture(png, "AI result");
      const rgba = crop(scaleNearest(reply, pad.width, pad.height), pad.left, pad.top, w, h);
      setPicture({ rgba, fromAi: true });
      setFill(null);
      setShowLive(true);
    } catch (e) {
      setError(errorText(e));
    }
  };

  const placeLayer = async () => {
    if (!comp || !picture) return;
    if (needsCoverageWarning(comp, picture.fromAi)) {
      const pct = Math.round(comp.coverage * 100);
      const yes = await askYesNo(
        `This would print on ${pct}% of the bare shirt in the printable area — far more than fixing marks or decorating around a design usually needs. Use it anyway?`,
        { title: "A lot of new ink", yes: "Yes, use it", no: "Go back" },
      );
      if (!yes) return;
    }
    setSaving(true);
    const name = shirtDesignName(new Date());
    const layer = comp.layer;
    const png = () => rgbaPng(scaleNearest(layer, layerSide(area.widthMm), layerSide(area.heightMm)));
    const placed = await placePrintOverLayer(png, name, area);
    if (placed.kind === "done") setShowLive(false);
    setSaving(false);
  };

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
  const toggle = (id: number) =>
    setConfirmed((s) => {
      const n = new Set(s);
      if (n.has(id)) n.delete(id);
      else n.add(id);
      return n;
    });
  const brushRegions = useMemo(
    () => (brush && captured ? components(brush, captured.photo.width, captured.photo.height).n : 0),
    [brush, captured],
  );

  const ready = isReady(state);
  const canMake = !!analysis && ready && !state.busy && !working && idea.trim() !== "";
  const makeNote = !ready
    ? "Set up the AI engine first (below)."
    : !analysis
      ? "Capture the shirt first (step 1)."
      : idea.trim() === ""
        ? "Type your design idea first (step 2)."
        : "";
  const wholeLabel =
    picture?.fromAi === false ? "Show the whole fill picture" : "Show the AI's whole picture";

  return (
    <details className="ai-rescue" open aria-label={title}>
      <summary>{title}</summary>
      <ul className="ai-rescue__warnings">
        <li>Ink only adds. It cannot erase a mark, only cover or decorate it.</li>
        <li>Do not move the shirt after capturing. Re-loading it can shift it 1–3 mm.</li>
        <li>Try it on a scrap shirt first.</li>
        <li>White ink printed over cured ink is untested.</li>
      </ul>
      <section aria-label="Step 1">
        <button type="button" disabled={working || state.busy} onClick={() => void capture()}>
          {captured ? "Capture again" : "1. Capture the shirt"}
        </button>
        <p className="ai-note">
          Captures the printable area ({Math.round(area.widthMm)} × {Math.round(area.heightMm)} mm), true
          size.
        </p>
        {warning && <p className="ai-warning">{warning}</p>}
      </section>
      {captured && analysis && (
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
                <button
                  key={m.id}
                  type="button"
                  aria-pressed={confirmed.has(m.id)}
                  onClick={() => toggle(m.id)}
                >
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
              {wholeLabel}
            </label>
          )}
        </figure>
      )}
      <section aria-label="Step 2">
        <label htmlFor={ids.idea}>2. Your design idea</label>
        <textarea
          id={ids.idea}
          maxLength={1500}
          rows={2}
          placeholder="e.g. add flying birds and a sunset sky around the painting"
          value={idea}
          onChange={(e) => setIdea(e.target.value.slice(0, 1500))}
        />
        <div role="group" aria-label="Idea shortcuts">
          {ideaShortcuts.map((s) => (
            <button
              key={s.label}
              type="button"
              onClick={() => setIdea((i) => addIdea(i, s.idea).slice(0, 1500))}
            >
              {s.label}
            </button>
          ))}
        </div>
        <div role="radiogroup" aria-label="Where the new ink goes">
          <label>
            <input type="radio" checked={mode === "AROUND"} onChange={() => setMode("AROUND")} /> Around the
            design
          </label>
          <label>
            <input type="radio" checked={mode === "FIX_MARKS"} onChange={() => setMode("FIX_MARKS")} /> Over
            the mistakes
          </label>
        </div>
        <label htmlFor={ids.tol}>Keep away from the print (mm)</label>
        <input
          id={ids.tol}
          type="number"
          min={0}
          max={5}
          step={0.5}
          value={tolerance}
          onChange={(e) => setTolerance(Math.min(5, Math.max(0, Number(e.target.value) || 0)))}
        />
        <label>
          <input type="checkbox" checked={blending} onChange={(e) => setBlending(e.target.checked)} /> Blend
          into the print&apos;s edge
        </label>
        {blending && (
          <>
            <label htmlFor={ids.blend}>Blend width (mm)</label>
            <input
              id={ids.blend}
              type="number"
              min={1}
              max={8}
              step={0.5}
              value={blendMm}
              onChange={(e) => setBlendMm(Math.min(8, Math.max(1, Number(e.target.value) || 1)))}
            />
          </>
        )}
      </section>
      <section aria-label="Step 3">
        <button type="button" disabled={!canMake} onClick={() => void makeInk()}>
          {state.busy ? "Making…" : "3. Make the new ink"}
        </button>
        <p role="status" className="ai-status-line">
          {state.busy ? state.progress : makeNote}
        </p>
        <div role="group" aria-label="Fill pictures">
          {fillNames.map((n: FillName) => (
            <button
              key={n}
              type="button"
              disabled={state.busy}
              onClick={() => chooseFill({ name: n, source: builtInFill(n, size.width, size.height) })}
            >
              {n}
            </button>
          ))}
          <button type="button" disabled={state.busy} onClick={() => void fillFromFile()}>
            Or fill with a picture…
          </button>
        </div>
        <p className="ai-note">
          {fill
            ? `Filling with "${fill.name}" — no AI, no blending into the print. It stays chosen for the next shirt you capture.`
            : "A fill picture covers the bare shirt, never the existing print, the same way on every shirt. Parts close to the shirt colour are not printed."}
        </p>
        {error && (
          <p role="alert" className="ai-warning">
            {error}
          </p>
        )}
      </section>
      {comp && picture && (
        <section aria-label="Step 4">
          <h4>4. Preview on the shirt</h4>
          <p role="status">{previewSentence(comp, pxPerMm, picture.fromAi)}</p>
          <label>
            <input type="checkbox" checked={showLive} onChange={(e) => setShowLive(e.target.checked)} /> Show
            on the live camera picture
          </label>
          <label htmlFor={ids.opacity}>Opacity</label>
          <input
            id={ids.opacity}
            type="range"
            min={0.2}
            max={1}
            step={0.05}
            value={opacity}
            onChange={(e) => setOpacity(Number(e.target.value))}
          />
          <p className="ai-note">
            Check on the live picture that the new ink sits where you want it and that the red line runs
            around the existing print{blending ? " (dashed orange: where blending stops)" : ""}. If the shirt
            has moved, capture again.
          </p>
          <button
            type="button"
            disabled={saving || comp.layerPx === 0 || !showLive}
            onClick={() => void placeLayer()}
          >
            Looks right — use this layer
          </button>
        </section>
      )}
      {engineCard}
    </details>
  );
}
