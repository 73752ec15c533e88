// The brush's controls in the toolbar: preset, colour (well, hex field, recent swatches), symmetry,
// the brand colour library, size, smoothing and opacity. Moving a value by hand makes the preset
// custom.
import { useEffect, useState } from "react";
import type { BrushState, Symmetry } from "../../model/design/brush";
import { BrandColorButton } from "./BrandColorButton";
import {
  brushPresets,
  brushSizeRange,
  choosePreset,
  normaliseColor,
  withSize,
} from "../../model/design/brush";

const symmetries: { id: Symmetry; label: string }[] = [
  { id: "NONE", label: "Off" },
  { id: "VERTICAL", label: "Left ↔ right" },
  { id: "HORIZONTAL", label: "Top ↔ bottom" },
  { id: "QUADRANT", label: "Four-way" },
];

const pct = (v: number) => `${Math.round(v * 100)}%`;

export function BrushControls({
  brush,
  recent,
  documentColors,
  onChange,
  onColor,
}: {
  brush: BrushState;
  recent: readonly string[];
  documentColors: readonly string[];
  onChange: (next: BrushState) => void;
  /** A valid colour was used: it becomes the brush colour and goes first among the recent ones. */
  onColor: (hex: string) => void;
}) {
  const [hex, setHex] = useState(brush.colorHex);
  useEffect(() => setHex(brush.colorHex), [brush.colorHex]);
  const valid = normaliseColor(hex) !== null;
  const apply = () => {
    const c = normaliseColor(hex);
    if (c) onColor(c);
  };
  return (
    <span className="brush-controls" role="group" aria-label="Brush settings">
      <label>
        Brush
        <select
          aria-label="Brush"
          value={brush.presetId}
          onChange={(e) => onChange(choosePreset(brush, e.target.value))}
        >
          {brush.presetId === "custom" && <option value="custom">Custom</option>}
          {brushPresets.map((p) => (
            <option key={p.id} value={p.id} title={p.description}>
              {p.name}
            </option>
          ))}
        </select>
      </label>
      <label>
        Color
        <input type="color" value={brush.colorHex} onChange={(e) => onColor(e.target.value)} />
      </label>
      <input
        type="text"
        aria-label="Brush colour hex"
        maxLength={7}
        value={hex}
        aria-invalid={!valid}
        onChange={(e) => setHex(e.target.value)}
        onBlur={apply}
        onKeyDown={(e) => {
          if (e.key === "Enter") apply();
          else if (e.key === "Escape") setHex(brush.colorHex);
        }}
      />
      {recent.slice(0, 5).map((c) => (
        <button
          key={c}
          type="button"
          className="brush-controls__swatch"
          style={{ background: c }}
          aria-label={`Use ${c}`}
          title={c}
          onClick={() => onColor(c)}
        />
      ))}
      <BrandColorButton
        label="Brand colors"
        current={brush.colorHex}
        documentColors={documentColors}
        onUse={onColor}
      />
      <label title="Reflect each new brush stroke around the physical artboard centre">
        Symmetry
        <select
          aria-label="Symmetry"
          value={brush.symmetry}
          onChange={(e) => onChange({ ...brush, symmetry: e.target.value as Symmetry })}
        >
          {symmetries.map((s) => (
            <option key={s.id} value={s.id}>
              {s.label}
            </option>
          ))}
        </select>
      </label>
      <label>
        Size
        <input
          type="range"
          min={brushSizeRange.min}
          max={brushSizeRange.max}
          step={brushSizeRange.step}
          value={brush.sizeMm}
          onChange={(e) => onChange(withSize(brush, Number(e.target.value)))}
        />
        <output>{brush.sizeMm.toFixed(1)} mm</output>
      </label>
      <label>
        Smooth
        <input
          type="range"
          min={0}
          max={0.85}
          step={0.05}
          value={brush.smoothing}
          onChange={(e) => onChange({ ...brush, smoothing: Number(e.target.value), presetId: "custom" })}
        />
        <output>{pct(brush.smoothing)}</output>
      </label>
      <label>
        Opacity
        <input
          type="range"
          min={0.05}
          max={1}
          step={0.05}
          value={brush.opacity}
          onChange={(e) => onChange({ ...brush, opacity: Number(e.target.value), presetId: "custom" })}
        />
        <output>{pct(brush.opacity)}</output>
      </label>
    </span>
  );
}
