// The inspector's placement: the garment presets, the placement described in words, and the
// artwork's size and position with the split into tiles when it is larger than the printable area.
import { useState } from "react";
import { InspectorSection } from "../../../components/InspectorSection";
import { sectionDefaultOpen } from "../../../model/frame";
import { pickerPresets, placementPresets, printableArea } from "../../../model/placement";
import { linkedSize, physicalSizeMm } from "../../../model/units";
import { useApp } from "../../../store/appStore";
import { activePlatenOf, selectedArtworkOf } from "../../artwork";
import { tileRequestFor, useFilmTools } from "../filmTools";
import { UnitField } from "./fields";

export function PlacementSection() {
  const art = useApp(selectedArtworkOf);
  const placement = useApp((s) => s.placement);
  const preset = useApp((s) => s.placementPreset);
  const applyPreset = useApp((s) => s.applyPreset);
  const applyText = useApp((s) => s.applyPlacementText);
  const userMode = useApp((s) => s.userMode);
  const [text, setText] = useState("");
  return (
    <InspectorSection title="Placement" defaultOpen={sectionDefaultOpen("Placement", userMode)}>
      <div className="preset-buttons" role="group" aria-label="Placement presets">
        {pickerPresets.map((name) => (
          <button
            key={name}
            type="button"
            aria-pressed={preset === name}
            disabled={!art}
            onClick={() => applyPreset(name)}
          >
            {placementPresets[name].label}
          </button>
        ))}
      </div>
      {!art && <p className="muted">Import and select artwork to use placement presets.</p>}
      <label>
        Describe placement{" "}
        <input
          value={text}
          disabled={!placement}
          placeholder={'"11 inches wide, centered, 3 inches below collar"'}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && text.trim() !== "") {
              applyText(text);
              setText("");
            }
          }}
        />
      </label>
    </InspectorSection>
  );
}

export function SizePositionSection() {
  const placement = useApp((s) => s.placement);
  const art = useApp(selectedArtworkOf);
  const platen = useApp(activePlatenOf);
  const unit = useApp((s) => s.unit);
  const keep = useApp((s) => s.keepProportions);
  const update = useApp((s) => s.updatePlacement);
  const toggleOverlay = useApp((s) => s.toggleOverlay);
  const userMode = useApp((s) => s.userMode);
  const mode = useApp((s) => s.printMode);
  const setTile = useFilmTools((s) => s.setTile);
  const open = sectionDefaultOpen("Size & position", userMode);
  if (!placement) {
    return (
      <InspectorSection title="Size & position" defaultOpen={open}>
        <p className="muted">Place artwork to set its size.</p>
      </InspectorSection>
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
    <InspectorSection title="Size & position" defaultOpen={open}>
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
        title="Keep proportions: a new width sets the height, and a new height the width"
        onClick={() => toggleOverlay("keepProportions")}
      >
        {keep ? "Proportions linked" : "Proportions free"}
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
        <div className="card card--warning">
          <p role="status">
            This design is larger than the {Math.round(area.widthMm)} × {Math.round(area.heightMm)} mm
            printable area.
          </p>
          {art && (
            <button type="button" onClick={() => setTile(tileRequestFor(art.id, placement, mode))}>
              Split into tiles...
            </button>
          )}
        </div>
      )}
    </InspectorSection>
  );
}
