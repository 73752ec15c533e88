// The two number controls the inspector sections share: a field in a display unit with steppers,
// and a labelled slider with its number box.
import { useState } from "react";
import type { FieldUnit } from "../../../model/units";
import { sliderValue } from "../../../model/inspector";
import {
  fieldDecimalsOf,
  fieldSuffixOf,
  isUnit,
  parseFieldText,
  stepField,
  toDisplay,
} from "../../../model/units";

export type UnitFieldProps = {
  label: string;
  valueBase: number;
  unit: FieldUnit;
  min?: number;
  max?: number;
  /** The arrow and stepper step in the shown unit; the unit's own step otherwise. */
  step?: number;
  disabled?: boolean;
  onCommit: (base: number) => void;
};

/**
 * A number typed in a unit: the typed text is kept while focused, Enter or leaving commits it when
 * it reads and differs, Escape drops it, arrows and the steppers step in the shown unit.
 */
export function UnitField({ label, valueBase, unit, min, max, step, disabled, onCommit }: UnitFieldProps) {
  const shown = (isUnit(unit) ? toDisplay(valueBase, unit) : valueBase).toFixed(fieldDecimalsOf(unit));
  const [text, setText] = useState<string | null>(null);
  const limits = { min, max };
  const take = (v: number | null) => {
    if (v !== null && v !== valueBase) onCommit(v);
  };
  const commit = () => {
    if (text === null) return;
    const v = parseFieldText(text, unit, limits);
    setText(null);
    take(v);
  };
  const stepBy = (n: number) => {
    setText(null);
    take(stepField(valueBase, n, unit, step, limits));
  };
  return (
    <label className="unit-field">
      {label}{" "}
      <input
        aria-label={label}
        value={text ?? shown}
        disabled={disabled}
        inputMode="decimal"
        onChange={(e) => setText(e.target.value)}
        onBlur={commit}
        onKeyDown={(e) => {
          if (e.key === "Enter") commit();
          else if (e.key === "Escape") {
            e.stopPropagation();
            setText(null);
          } else if (e.key === "ArrowUp" || e.key === "ArrowDown") {
            e.preventDefault();
            stepBy(e.key === "ArrowUp" ? 1 : -1);
          }
        }}
      />
      <span className="muted">{fieldSuffixOf(unit)}</span>
      <span className="unit-field__steppers">
        <button
          type="button"
          tabIndex={-1}
          disabled={disabled}
          aria-label={`Decrease ${label}`}
          onClick={() => stepBy(-1)}
        >
          −
        </button>
        <button
          type="button"
          tabIndex={-1}
          disabled={disabled}
          aria-label={`Increase ${label}`}
          onClick={() => stepBy(1)}
        >
          +
        </button>
      </span>
    </label>
  );
}

export type SliderFieldProps = {
  label: string;
  value: number;
  min: number;
  max: number;
  step?: number;
  decimals?: number;
  suffix?: string;
  disabled?: boolean;
  onCommit: (v: number) => void;
};

export function SliderField({
  label,
  value,
  min,
  max,
  step = 1,
  decimals = 0,
  suffix = "",
  disabled,
  onCommit,
}: SliderFieldProps) {
  const [text, setText] = useState<string | null>(null);
  const commit = () => {
    if (text === null) return;
    const v = sliderValue(text, min, max, decimals);
    setText(null);
    if (v !== null && v !== value) onCommit(v);
  };
  return (
    <div className="slider-field">
      <label>
        {label}{" "}
        <input
          aria-label={label}
          className="slider-field__number"
          value={text ?? value.toFixed(decimals)}
          disabled={disabled}
          onChange={(e) => setText(e.target.value)}
          onBlur={commit}
          onKeyDown={(e) => {
            if (e.key === "Enter") commit();
            else if (e.key === "Escape") {
              e.stopPropagation();
              setText(null);
            }
          }}
        />
        {suffix && <span className="muted">{suffix}</span>}
      </label>
      <input
        type="range"
        aria-label={`${label} slider`}
        min={min}
        max={max}
        step={step}
        value={value}
        disabled={disabled}
        onChange={(e) => onCommit(Number(e.target.value))}
      />
    </div>
  );
}
