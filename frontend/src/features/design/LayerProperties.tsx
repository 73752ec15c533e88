// The selected layer's properties in the side panel (opacity, blend mode, production role, mask,
// tonal adjustments) and the batch editor for several layers. A slider drag is one undo step from
// its start to its release: the drag runs as a gesture, so the history takes the document from
// before the drag and the one at its release, not every value the slider passed through.
import { useEffect, useRef, useState } from "react";
import type { Adjustments, DesignState, Layer, Mask } from "../../model/design/document";
import { blendModes, productionRoles } from "../../model/design/document";
import { beginGesture, endGesture } from "../../model/design/history";
import type { DesignResult, LayerPatch } from "../../model/design/operations";
import { updateLayer, updateSelection } from "../../model/design/operations";
import type { FieldRange } from "../../model/design/numberField";
import { readField, showField, stepField } from "../../model/design/numberField";
import {
  adjustmentsOf,
  maskShapeOf,
  neutralAdjustments,
  newUniformMask,
  presetActive,
  revealOf,
  tonalPresets,
  withMaskShape,
  withReveal,
} from "../../model/design/properties";

export type PanelStore = {
  /** The design as it is now (not as it was when the panel last rendered). */
  get: () => DesignState;
  /** Puts a state in place (gestures and typing runs). */
  set: (s: DesignState) => void;
  apply: (r: DesignResult) => void;
};

/**
 * A number field: focus selects it, typing edits a draft, Enter or leaving reads it and applies it
 * when it differs, Escape drops the draft, Up and Down step within the range.
 */
export function NumberField({
  label,
  value,
  range,
  step,
  decimals,
  suffix,
  disabled,
  onValue,
}: {
  label: string;
  value: number;
  range: FieldRange;
  step: number;
  decimals: number;
  suffix?: string;
  disabled?: boolean;
  onValue: (v: number) => void;
}) {
  const [draft, setDraft] = useState<string | null>(null);
  const settle = () => {
    if (draft === null) return;
    const v = readField(draft, range);
    setDraft(null);
    if (v !== null && v !== value) onValue(v);
  };
  return (
    <label className="design-field">
      <span>{label}</span>
      <input
        type="text"
        inputMode="decimal"
        aria-label={label}
        disabled={disabled}
        value={draft ?? showField(value, decimals)}
        onFocus={(e) => e.currentTarget.select()}
        onChange={(e) => setDraft(e.target.value)}
        onBlur={settle}
        onKeyDown={(e) => {
          e.stopPropagation();
          if (e.key === "Enter") settle();
          else if (e.key === "Escape") setDraft(null);
          else if (e.key === "ArrowUp" || e.key === "ArrowDown") {
            e.preventDefault();
            const from = draft === null ? value : (readField(draft, range) ?? value);
            setDraft(null);
            const v = stepField(from, step, e.key === "ArrowUp" ? 1 : -1, range);
            if (v !== value) onValue(v);
          }
        }}
      />
      {suffix && <span className="design-field__suffix">{suffix}</span>}
    </label>
  );
}

/** A 0..max % slider whose drag is one gesture; keyboard changes are a step each. */
export function PercentSlider({
  label,
  value,
  max = 100,
  store,
  onValue,
}: {
  label: string;
  /** 0..max/100. */
  value: number;
  max?: number;
  store: PanelStore;
  onValue: (s: DesignState, fraction: number) => DesignResult;
}) {
  const dragging = useRef(false);
  const storeRef = useRef(store);
  storeRef.current = store;
  useEffect(() => {
    const end = () => {
      if (!dragging.current) return;
      dragging.current = false;
      storeRef.current.set(endGesture(storeRef.current.get()));
    };
    window.addEventListener("pointerup", end);
    window.addEventListener("pointercancel", end);
    return () => {
      window.removeEventListener("pointerup", end);
      window.removeEventListener("pointercancel", end);
      end();
    };
  }, []);
  const percent = Math.round(value * 100);
  const set = (p: number) => {
    const r = onValue(store.get(), p / 100);
    if (dragging.current) store.set(r.state);
    else store.apply(r);
  };
  return (
    <div className="design-slider">
      <label>
        <span>{label}</span>
        <input
          type="range"
          min={0}
          max={max}
          step={1}
          value={percent}
          aria-label={label}
          onPointerDown={() => {
            dragging.current = true;
            store.set(beginGesture(store.get()));
          }}
          onChange={(e) => set(Number(e.target.value))}
        />
      </label>
      <NumberField
        label={`${label} (%)`}
        value={percent}
        range={{ min: 0, max }}
        step={1}
        decimals={0}
        suffix="%"
        onValue={(p) => store.apply(onValue(store.get(), p / 100))}
      />
    </div>
  );
}

const spaced = (s: string) => s.replace(/-/g, " ");

function MaskControls({ layer, store }: { layer: Layer; store: PanelStore }) {
  const setMask = (s: DesignState, m: Mask | null) => updateLayer(s, layer.id, { mask: m });
  const mask = layer.mask;
  if (!mask)
    return (
      <button type="button" onClick={() => store.apply(setMask(store.get(), newUniformMask))}>
        Add uniform mask
      </button>
    );
  const shape = maskShapeOf(mask);
  const now = (s: DesignState): Mask => s.doc.objects.find((o) => o.id === layer.id)?.mask ?? mask;
  return (
    <div className="design-props__mask">
      <div className="design-props__row">
        <strong>Uniform mask</strong>
        <button type="button" onClick={() => store.apply(setMask(store.get(), null))}>
          Remove
        </button>
      </div>
      <label>
        <input
          type="checkbox"
          checked={mask.enabled}
          onChange={(e) => store.apply(setMask(store.get(), { ...mask, enabled: e.target.checked }))}
        />
        Enable mask
      </label>
      {shape === "uniform" && (
        <label>
          <input
            type="checkbox"
            checked={mask.inverted}
            onChange={(e) => store.apply(setMask(store.get(), { ...mask, inverted: e.target.checked }))}
          />
          Invert uniform reveal
        </label>
      )}
      <div role="group" aria-label="Mask shape" className="design-props__row">
        {(
          [
            ["uniform", "Whole layer"],
            ["ellipse", "Ellipse"],
            ["rounded-rect", "Rounded rectangle"],
          ] as const
        ).map(([id, name]) => (
          <button
            key={id}
            type="button"
            aria-pressed={shape === id}
            onClick={() => store.apply(setMask(store.get(), withMaskShape(mask, id)))}
          >
            {name}
          </button>
        ))}
      </div>
      {shape !== "uniform" && (
        <PercentSlider
          label="Shape inset"
          value={mask.inset ?? 0}
          max={45}
          store={store}
          onValue={(s, f) => setMask(s, { ...now(s), inset: Math.min(0.45, Math.max(0, f)) })}
        />
      )}
      <PercentSlider
        label="Reveal"
        value={revealOf(mask)}
        store={store}
        onValue={(s, f) => setMask(s, withReveal(now(s), f))}
      />
      <p className="design-panel__note">
        Shape masks clip within the layer&apos;s own bounds and follow its moves, turns and mirroring. Every
        mask stays editable: nothing is cut from the picture.
      </p>
    </div>
  );
}

function AdjustmentControls({ layer, store }: { layer: Layer; store: PanelStore }) {
  const set = (s: DesignState, a: Adjustments | null) => updateLayer(s, layer.id, { adjustments: a });
  const a = layer.adjustments;
  if (!a)
    return (
      <button type="button" onClick={() => store.apply(set(store.get(), neutralAdjustments))}>
        Add tonal adjustments
      </button>
    );
  const now = (s: DesignState): Adjustments => s.doc.objects.find((o) => o.id === layer.id)?.adjustments ?? a;
  return (
    <div className="design-props__adjust">
      <div className="design-props__row">
        <strong>Tonal adjustments</strong>
        <button type="button" onClick={() => store.apply(set(store.get(), null))}>
          Remove
        </button>
      </div>
      <PresetButtons active={(p) => presetActive(p, a)} onPick={(p) => store.apply(set(store.get(), p))} />
      {(["brightness", "contrast", "saturation"] as const).map((k) => (
        <PercentSlider
          key={k}
          label={k[0]!.toUpperCase() + k.slice(1)}
          value={a[k]}
          max={200}
          store={store}
          onValue={(s, f) => set(s, { ...now(s), [k]: f })}
        />
      ))}
      <button type="button" onClick={() => store.apply(set(store.get(), neutralAdjustments))}>
        Reset adjustments
      </button>
    </div>
  );
}

function PresetButtons({
  active,
  onPick,
}: {
  active: (p: Adjustments) => boolean;
  onPick: (a: Adjustments) => void;
}) {
  return (
    <div role="group" aria-label="Tonal presets" className="design-props__presets">
      {tonalPresets.map((p) => (
        <button
          key={p.id}
          type="button"
          aria-pressed={active(p)}
          title={p.description}
          onClick={() => onPick(adjustmentsOf(p))}
        >
          {p.name}
        </button>
      ))}
    </div>
  );
}

export function LayerProperties({
  layer,
  store,
  cleanup,
}: {
  layer: Layer;
  store: PanelStore;
  /** Starts the background clean-up of an image layer whose file is in the library, when offered. */
  cleanup: (() => void) | null;
}) {
  const patch = (p: LayerPatch) => store.apply(updateLayer(store.get(), layer.id, p));
  return (
    <section aria-labelledby="design-panel-props" className="design-props">
      <header className="design-panel__head">
        <h3 id="design-panel-props">Properties</h3>
      </header>
      <PercentSlider
        label="Opacity"
        value={layer.opacity}
        store={store}
        onValue={(s, f) => updateLayer(s, layer.id, { opacity: f })}
      />
      <label className="design-field">
        <span>Blend mode</span>
        <select
          value={layer.blendMode ?? "normal"}
          onChange={(e) =>
            patch({ blendMode: e.target.value === "normal" ? null : (e.target.value as Layer["blendMode"]) })
          }
        >
          {blendModes.map((m) => (
            <option key={m} value={m}>
              {spaced(m)}
            </option>
          ))}
        </select>
      </label>
      <label className="design-field">
        <span>Production role</span>
        <select
          value={layer.productionRole ?? "artwork"}
          onChange={(e) =>
            patch({
              productionRole:
                e.target.value === "artwork" ? null : (e.target.value as Layer["productionRole"]),
            })
          }
        >
          {productionRoles.map((r) => (
            <option key={r} value={r}>
              {spaced(r)}
            </option>
          ))}
        </select>
      </label>
      {cleanup && (
        <button
          type="button"
          title="Make the background transparent. A new copy is saved to the library and this layer switches to it; the original file is kept."
          onClick={cleanup}
        >
          Remove background…
        </button>
      )}
      <MaskControls layer={layer} store={store} />
      <AdjustmentControls layer={layer} store={store} />
      <p className="design-panel__note">
        Guides and non-print layers remain visible while editing but are left out of production output.
      </p>
    </section>
  );
}

export function BatchEditor({ layers, store }: { layers: Layer[]; store: PanelStore }) {
  return (
    <section aria-labelledby="design-panel-batch" className="design-props">
      <header className="design-panel__head">
        <h3 id="design-panel-batch">{layers.length} layers selected</h3>
        <span>Batch edit</span>
      </header>
      <p className="design-panel__note">
        Apply one reversible tonal starting point to the entire selection. This is recorded as one undo step,
        and every layer remains independently editable afterward.
      </p>
      <PresetButtons
        active={(p) => layers.every((l) => presetActive(p, l.adjustments))}
        onPick={(a) => store.apply(updateSelection(store.get(), { adjustments: a }))}
      />
      <button
        type="button"
        disabled={!layers.some((l) => l.adjustments)}
        onClick={() => store.apply(updateSelection(store.get(), { adjustments: null }))}
      >
        Remove adjustments from selection
      </button>
    </section>
  );
}
