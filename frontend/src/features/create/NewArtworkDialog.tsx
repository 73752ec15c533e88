// "Create new artwork": design on the active platen, or on an artboard of a measured production size —
// a built-in one, one of the shop's saved sizes, or a custom size that can be saved.
import { useState } from "react";
import {
  artboardUnits,
  builtinSizes,
  deleteArtboardPreset,
  oriented,
  parseSizeField,
  presetSizeMm,
  readArtboardPresets,
  saveArtboardPreset,
  sizeCategories,
  sizeLabel,
  toMm,
  validSize,
  type ArtboardPreset,
  type ArtboardUnit,
} from "../../model/artboard";
import { Modal } from "../../components/Modal";
import { printableArea } from "../../model/placement";
import { useApp } from "../../store/appStore";
import { activePlatenOf } from "../artwork/state";
import type { ArtboardChoice } from "./newArtwork";

export function NewArtworkDialog({
  canGoBack,
  onBack,
  onCreate,
}: {
  canGoBack: boolean;
  onBack: () => void;
  onCreate: (choice: ArtboardChoice) => void;
}) {
  const platen = useApp(activePlatenOf);
  const [presets, setPresets] = useState<ArtboardPreset[]>(() => readArtboardPresets());
  const [custom, setCustom] = useState(false);
  const [builtinId, setBuiltinId] = useState(builtinSizes[0]!.id);
  const [chosenPresetId, setChosenPresetId] = useState<string | null>(null);
  const [width, setWidth] = useState("12");
  const [height, setHeight] = useState("16");
  const [unit, setUnit] = useState<ArtboardUnit>("in");
  const [dpi, setDpi] = useState("300");
  const [landscape, setLandscape] = useState(false);
  const [customGarment, setCustomGarment] = useState(false);
  const [presetName, setPresetName] = useState("");

  const builtin = builtinSizes.find((b) => b.id === builtinId) ?? builtinSizes[0]!;
  const dpiValue = parseSizeField(dpi);
  const customMm = oriented(
    toMm(parseSizeField(width), unit, dpiValue),
    toMm(parseSizeField(height), unit, dpiValue),
    landscape,
  );
  const size = custom ? customMm : oriented(builtin.widthMm, builtin.heightMm, landscape);
  const valid = validSize(size.widthMm, size.heightMm);
  const showGarment = custom ? customGarment : builtin.garment;
  const chosenPreset = presets.find((p) => p.id === chosenPresetId) ?? null;

  const savePreset = () => {
    if (!presetName.trim() || !valid) return;
    const list = saveArtboardPreset(presets, {
      name: presetName,
      width: parseSizeField(width),
      height: parseSizeField(height),
      unit,
      dpi: Number.isFinite(dpiValue) ? dpiValue : 300,
      landscape,
      showGarment: customGarment,
    });
    setPresets(list);
    setChosenPresetId(list[0]!.id);
    setPresetName("");
  };

  return (
    <Modal inline label="Create new artwork" onClose={onBack} className="new-artwork">
      <p className="kicker">DESIGN STUDIO</p>
      <h2 id="new-artwork-title">Create new artwork</h2>
      <p>Start with a measured production size. You can still change and position every layer later.</p>
      {canGoBack && (
        <button type="button" className="button button--ghost" onClick={onBack}>
          Back to design
        </button>
      )}
      {platen && (
        <button
          type="button"
          className="button new-artwork__platen"
          onClick={() => onCreate({ area: null, name: "Active printer platen", showGarment: true })}
        >
          Design on the active printer platen{" "}
          <span className="muted">
            {`${sizeLabel(printableArea(platen).widthMm, printableArea(platen).heightMm)} · ready to send to Print`}
          </span>
        </button>
      )}
      {presets.length > 0 && (
        <div className="new-artwork__presets">
          <h3>My presets</h3>
          {presets.map((p) => {
            const mm = presetSizeMm(p);
            return (
              <div key={p.id} className="new-artwork__card" aria-current={chosenPresetId === p.id}>
                <button
                  type="button"
                  className="button button--ghost"
                  onClick={() => {
                    setCustom(true);
                    setChosenPresetId(p.id);
                    setWidth(String(p.width));
                    setHeight(String(p.height));
                    setUnit(p.unit);
                    setDpi(String(p.dpi));
                    setLandscape(p.landscape);
                    setCustomGarment(p.showGarment);
                  }}
                >
                  <strong>{p.name}</strong>{" "}
                  <span className="muted">
                    {`${p.landscape ? "Landscape" : "Portrait"} · ${p.showGarment ? "Garment preview" : "Transparent artboard"}`}
                  </span>{" "}
                  <span>
                    {validSize(mm.widthMm, mm.heightMm) ? sizeLabel(mm.widthMm, mm.heightMm) : "Invalid size"}
                  </span>
                </button>
                <button
                  type="button"
                  className="button button--ghost"
                  aria-label={`Delete ${p.name}`}
                  onClick={() => {
                    setPresets(deleteArtboardPreset(presets, p.id));
                    if (chosenPresetId === p.id) setChosenPresetId(null);
                  }}
                >
                  ×
                </button>
              </div>
            );
          })}
        </div>
      )}
      {sizeCategories.map((cat) => (
        <div key={cat} className="new-artwork__category">
          <h3>{cat}</h3>
          {builtinSizes
            .filter((b) => b.category === cat)
            .map((b) => (
              <button
                key={b.id}
                type="button"
                className="button button--ghost"
                aria-pressed={!custom && builtinId === b.id}
                onClick={() => {
                  setBuiltinId(b.id);
                  setCustom(false);
                  setChosenPresetId(null);
                }}
              >
                <strong>{b.name}</strong> <span className="muted">{b.description}</span>{" "}
                <span>{sizeLabel(b.widthMm, b.heightMm)}</span>
              </button>
            ))}
        </div>
      ))}
      <fieldset className="new-artwork__setup">
        <legend>Artwork setup</legend>
        <label>
          <input type="radio" name="artboard-mode" checked={!custom} onChange={() => setCustom(false)} />
          {`Use the selected preset (${builtin.name})`}
        </label>
        <label>
          <input type="radio" name="artboard-mode" checked={custom} onChange={() => setCustom(true)} />
          Custom size <span className="muted">Enter exact production dimensions</span>
        </label>
        {custom && (
          <div className="new-artwork__fields">
            <label>
              Width{" "}
              <input
                type="number"
                min={0.01}
                step={0.1}
                value={width}
                onChange={(e) => setWidth(e.target.value)}
              />
            </label>
            <label>
              Height{" "}
              <input
                type="number"
                min={0.01}
                step={0.1}
                value={height}
                onChange={(e) => setHeight(e.target.value)}
              />
            </label>
            <label>
              Units{" "}
              <select value={unit} onChange={(e) => setUnit(e.target.value as ArtboardUnit)}>
                {artboardUnits.map((u) => (
                  <option key={u.id} value={u.id}>
                    {u.label}
                  </option>
                ))}
              </select>
            </label>
            <label>
              DPI / PPI{" "}
              <input
                type="number"
                min={36}
                max={2400}
                step={1}
                value={dpi}
                disabled={unit !== "px"}
                onChange={(e) => setDpi(e.target.value)}
              />
            </label>
          </div>
        )}
        <div className="segmented" role="group" aria-label="Orientation">
          <button type="button" aria-pressed={!landscape} onClick={() => setLandscape(false)}>
            Portrait
          </button>
          <button type="button" aria-pressed={landscape} onClick={() => setLandscape(true)}>
            Landscape
          </button>
        </div>
        <label>
          <input
            type="checkbox"
            checked={showGarment}
            disabled={!custom}
            onChange={(e) => setCustomGarment(e.target.checked)}
          />
          Show garment mockup <span className="muted">Preview only—never added to exported artwork.</span>
        </label>
        {custom && valid && (
          <div className="new-artwork__save">
            <input
              type="text"
              aria-label="Preset name"
              maxLength={48}
              value={presetName}
              onChange={(e) => setPresetName(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter") savePreset();
              }}
            />
            <button type="button" className="button" disabled={!presetName.trim()} onClick={savePreset}>
              Save preset
            </button>
          </div>
        )}
      </fieldset>
      <div className="new-artwork__summary" role="status">
        <strong>Transparent canvas</strong>{" "}
        <span>{valid ? sizeLabel(size.widthMm, size.heightMm) : "Enter a valid size"}</span>
        <p className="muted">
          Artwork stays transparent for DTG, DTF, vinyl and production export. The garment is a preview only.
        </p>
      </div>
      <button
        type="button"
        className="button primary"
        disabled={!valid}
        onClick={() =>
          onCreate({
            area: size,
            name: custom ? (chosenPreset?.name ?? "Custom artwork") : builtin.name,
            showGarment,
          })
        }
      >
        Create artwork
      </button>
    </Modal>
  );
}
