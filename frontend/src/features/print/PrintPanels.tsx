// The three panels of the print studio.
import { useState } from "react";
import { printableArea } from "../../model/placement";
import type { FieldUnit } from "../../model/units";
import {
  displayNumber,
  fieldDecimalsOf,
  fieldSuffixOf,
  isUnit,
  linkedSize,
  parseFieldText,
  physicalSizeMm,
  toDisplay,
} from "../../model/units";
import { useApp } from "../../store/appStore";
import { activePlatenOf, selectedArtworkOf } from "../artwork/artworkSlice";
import { StartupReads } from "../placeholder/NotBuiltYet";

export { ArtworkLibraryPanel } from "./ArtworkLibraryPanel";
export { PrintCanvas } from "./PrintCanvas";

export function InspectorPanel() {
  const platens = useApp((s) => s.platens);
  const platen = useApp(activePlatenOf);
  const unit = useApp((s) => s.unit);
  const setActivePlaten = useApp((s) => s.setActivePlaten);
  return (
    <aside id="inspector-panel" className="panel panel--inspector" aria-label="Inspector">
      <h2 className="panel__title">Inspector</h2>
      <section aria-label="Printer">
        <h3>Printer</h3>
        <label>
          Platen{" "}
          <select value={platen?.id ?? ""} onChange={(e) => setActivePlaten(e.target.value || null)}>
            {platens.length === 0 ? (
              <option value="">No platens</option>
            ) : (
              <>
                <option value="">No platen</option>
                {platens.map((p) => (
                  <option key={p.id} value={p.id}>
                    {p.name}
                  </option>
                ))}
              </>
            )}
          </select>
        </label>
        {platen && (
          <p className="muted">
            {displayNumber(platen.widthMm, unit)} × {displayNumber(platen.heightMm, unit)} {unit}
          </p>
        )}
      </section>
      <SizePositionSection />
      <StartupReads />
    </aside>
  );
}

/** A number typed in a unit, taken on Enter or when focus leaves; unreadable text keeps the value. */
function UnitField({
  label,
  valueBase,
  unit,
  min,
  max,
  onCommit,
}: {
  label: string;
  valueBase: number;
  unit: FieldUnit;
  min?: number;
  max?: number;
  onCommit: (base: number) => void;
}) {
  const shown = (isUnit(unit) ? toDisplay(valueBase, unit) : valueBase).toFixed(fieldDecimalsOf(unit));
  const [text, setText] = useState<string | null>(null);
  const commit = () => {
    if (text === null) return;
    const v = parseFieldText(text, unit, { min, max });
    setText(null);
    if (v !== null) onCommit(v);
  };
  return (
    <label className="unit-field">
      {label}{" "}
      <input
        aria-label={label}
        value={text ?? shown}
        onChange={(e) => setText(e.target.value)}
        onBlur={commit}
        onKeyDown={(e) => e.key === "Enter" && commit()}
      />
      <span className="muted">{fieldSuffixOf(unit)}</span>
    </label>
  );
}

function SizePositionSection() {
  const placement = useApp((s) => s.placement);
  const art = useApp(selectedArtworkOf);
  const platen = useApp(activePlatenOf);
  const unit = useApp((s) => s.unit);
  const keep = useApp((s) => s.keepProportions);
  const update = useApp((s) => s.updatePlacement);
  const toggleOverlay = useApp((s) => s.toggleOverlay);
  if (!placement) {
    return (
      <section aria-label="Size & position">
        <h3>Size &amp; position</h3>
        <p className="muted">Place artwork to set its size.</p>
      </section>
    );
  }
  const size = art ? physicalSizeMm(art) : null;
  const aspect = size && size.heightMm > 0 ? size.widthMm / size.heightMm : null;
  const sized = (change: { widthMm: number } | { heightMm: number }) =>
    update(keep ? linkedSize(placement, change, aspect) : change);
  const area = platen ? printableArea(platen) : null;
  const larger =
    area && (placement.widthMm > area.widthMm + 0.01 || placement.heightMm > area.heightMm + 0.01);
  return (
    <section aria-label="Size & position">
      <h3>Size &amp; position</h3>
      <UnitField
        label="W"
        unit={unit}
        min={1}
        valueBase={placement.widthMm}
        onCommit={(v) => sized({ widthMm: v })}
      />
      <button
        type="button"
        aria-pressed={keep}
        aria-label="Keep proportions"
        onClick={() => toggleOverlay("keepProportions")}
      >
        {keep ? "linked" : "free"}
      </button>
      <UnitField
        label="H"
        unit={unit}
        min={1}
        valueBase={placement.heightMm}
        onCommit={(v) => sized({ heightMm: v })}
      />
      <UnitField label="X" unit={unit} valueBase={placement.xMm} onCommit={(v) => update({ xMm: v })} />
      <UnitField label="Y" unit={unit} valueBase={placement.yMm} onCommit={(v) => update({ yMm: v })} />
      <UnitField
        label="Rotation"
        unit="deg"
        min={-360}
        max={360}
        valueBase={placement.rotationDeg}
        onCommit={(v) => update({ rotationDeg: v })}
      />
      <label>
        <input
          type="checkbox"
          checked={placement.mirrored}
          onChange={(e) => update({ mirrored: e.target.checked })}
        />{" "}
        Mirror
      </label>
      {larger && area && (
        <p role="status">
          This design is larger than the {Math.round(area.widthMm)} × {Math.round(area.heightMm)} mm printable
          area.
        </p>
      )}
    </section>
  );
}
