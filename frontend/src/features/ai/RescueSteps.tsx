// The rescue card's steps that only take settings: the design idea with where the new ink goes, and
// the preview on the shirt with the layer's hand-over.
import { useId } from "react";
import type { Composite, Mode } from "./rescueImage";
import { addIdea, ideaShortcuts, previewSentence } from "./rescueImage";

export function IdeaStep({
  idea,
  setIdea,
  mode,
  setMode,
  tolerance,
  setTolerance,
  blending,
  setBlending,
  blendMm,
  setBlendMm,
}: {
  idea: string;
  setIdea: (change: (idea: string) => string) => void;
  mode: Mode;
  setMode: (mode: Mode) => void;
  tolerance: number;
  setTolerance: (mm: number) => void;
  blending: boolean;
  setBlending: (on: boolean) => void;
  blendMm: number;
  setBlendMm: (mm: number) => void;
}) {
  const ids = { idea: useId(), tol: useId(), blend: useId() };
  return (
    <section aria-label="Step 2">
      <label htmlFor={ids.idea}>2. Your design idea</label>
      <textarea
        id={ids.idea}
        maxLength={1500}
        rows={2}
        placeholder="e.g. add flying birds and a sunset sky around the painting"
        value={idea}
        onChange={(e) => {
          const text = e.target.value.slice(0, 1500);
          setIdea(() => text);
        }}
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
          <input type="radio" checked={mode === "FIX_MARKS"} onChange={() => setMode("FIX_MARKS")} /> Over the
          mistakes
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
  );
}

export function PreviewStep({
  comp,
  fromAi,
  pxPerMm,
  showLive,
  setShowLive,
  opacity,
  setOpacity,
  blending,
  saving,
  onPlace,
}: {
  comp: Composite;
  fromAi: boolean;
  pxPerMm: number;
  showLive: boolean;
  setShowLive: (on: boolean) => void;
  opacity: number;
  setOpacity: (opacity: number) => void;
  blending: boolean;
  saving: boolean;
  onPlace: () => void;
}) {
  const ids = { opacity: useId() };
  return (
    <section aria-label="Step 4">
      <h4>4. Preview on the shirt</h4>
      <p role="status">{previewSentence(comp, pxPerMm, fromAi)}</p>
      <label>
        <input type="checkbox" checked={showLive} onChange={(e) => setShowLive(e.target.checked)} /> Show on
        the live camera picture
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
        Check on the live picture that the new ink sits where you want it and that the red line runs around
        the existing print{blending ? " (dashed orange: where blending stops)" : ""}. If the shirt has moved,
        capture again.
      </p>
      <button type="button" disabled={saving || comp.layerPx === 0 || !showLive} onClick={onPlace}>
        Looks right — use this layer
      </button>
    </section>
  );
}
