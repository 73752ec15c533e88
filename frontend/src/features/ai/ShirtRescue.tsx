// The shirt rescue card: photograph the printable area at true size, find the shirt, the print
// and the stray marks, make new ink around the design or over the marks (from the engine or a
// fill picture), preview it on the live shirt, and place the layer exactly over the printable area.
import { useEffect, useMemo, useState } from "react";
import { errorText } from "../../model/errorText";
import { useApp } from "../../store/appStore";
import { askYesNo, openFileDialog } from "../../store/platform";
import type { RescueSlot } from "../camera";
import { engineSide, engineSize, layerSide, openAiPadding, shirtDesignName } from "./engineMath";
import { isReady, type EngineController, type EngineState } from "./engineController";
import { builtInFill, fillNames, type FillName } from "./fills";
import { canvasOf, decodePicture, rgbaPng } from "./pictures";
import {
  coverCrop,
  crop,
  editMask,
  needsCoverageWarning,
  outsideWarning,
  padPicture,
  places,
  rescuePrompt,
  scaleNearest,
  sourcePicture,
  type Analysis,
  type Mask,
  type Mode,
  type Rgba,
} from "./rescueImage";
import type { Captured, ZoneLines } from "./rescueJobs";
import { work } from "./rescueWorker";
import { IdeaStep, PreviewStep } from "./RescueSteps";
import { useRescueLayers } from "./rescueLayers";
import { CapturedShirt, type Picture, type Tool } from "./CapturedShirt";

type Fill = { name: string; source: Rgba };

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
  const [warning, setWarning] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [working, setWorking] = useState(false);
  const [saving, setSaving] = useState(false);
  const readFillPicture = useApp((s) => s.readFillPicture);
  const placePrintOverLayer = useApp((s) => s.placePrintOverLayer);
  const analysis: Analysis | null = captured?.analysis ?? null;
  const t = Math.max(0, Math.round(tolerance * pxPerMm));
  const b =
    blending && (!picture || picture.fromAi) ? Math.max(0, Math.round(Math.min(8, blendMm) * pxPerMm)) : 0;

  const { lines, comp, clearComp } = useRescueLayers(
    { analysis, captured, picture, mode, tolerance, blending, blendMm, pxPerMm, confirmed, brush, t, b },
    setError,
  );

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
    clearComp();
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

  const toggle = (id: number) =>
    setConfirmed((s) => {
      const n = new Set(s);
      if (n.has(id)) n.delete(id);
      else n.add(id);
      return n;
    });

  const ready = isReady(state);
  const canMake = !!analysis && ready && !state.busy && !working && idea.trim() !== "";
  const makeNote = !ready
    ? "Set up the AI engine first (below)."
    : !analysis
      ? "Capture the shirt first (step 1)."
      : idea.trim() === ""
        ? "Type your design idea first (step 2)."
        : "";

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
        <CapturedShirt
          captured={captured}
          analysis={analysis}
          picture={picture}
          comp={comp}
          lines={lines}
          brush={brush}
          setBrush={setBrush}
          undo={undo}
          setUndo={setUndo}
          confirmed={confirmed}
          toggle={toggle}
          tool={tool}
          setTool={setTool}
          brushMm={brushMm}
          setBrushMm={setBrushMm}
          showWhole={showWhole}
          setShowWhole={setShowWhole}
          showLive={showLive}
          opacity={opacity}
          pxPerMm={pxPerMm}
          showOverlay={slot.showOverlay}
        />
      )}
      <IdeaStep
        idea={idea}
        setIdea={setIdea}
        mode={mode}
        setMode={setMode}
        tolerance={tolerance}
        setTolerance={setTolerance}
        blending={blending}
        setBlending={setBlending}
        blendMm={blendMm}
        setBlendMm={setBlendMm}
      />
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
        <PreviewStep
          comp={comp}
          fromAi={picture.fromAi}
          pxPerMm={pxPerMm}
          showLive={showLive}
          setShowLive={setShowLive}
          opacity={opacity}
          setOpacity={setOpacity}
          blending={blending}
          saving={saving}
          onPlace={() => void placeLayer()}
        />
      )}
      {engineCard}
    </details>
  );
}
