// The path editor of the side panel: fill on or off with its colour, the fill rule, and an outline
// with its colour and width in millimetres. Turning the fill off and on again brings the last fill
// colour back; an outline colour picked while there is no outline is kept for adding one.
import { useState } from "react";
import type { PathLayer } from "../../model/design/document";
import type { LayerPatch } from "../../model/design/operations";
import { updateLayer } from "../../model/design/operations";
import { readOutlineWidth } from "../../model/design/properties";
import { showField } from "../../model/design/numberField";
import { BrandColorButton } from "./BrandColorButton";
import type { PanelStore } from "./LayerProperties";
import { ColourWell } from "./TextEditor";

export function PathEditor({
  layer,
  locked,
  store,
  documentColors,
}: {
  layer: PathLayer;
  locked: boolean;
  store: PanelStore;
  documentColors: readonly string[];
}) {
  const [lastFill, setLastFill] = useState(layer.fillHex ?? "#000000");
  const [outlineColour, setOutlineColour] = useState(layer.stroke?.colorHex ?? "#000000");
  const [widthDraft, setWidthDraft] = useState<string | null>(null);
  const patch = (p: LayerPatch) => store.apply(updateLayer(store.get(), layer.id, p));
  const stroke = layer.stroke;
  const widthText = widthDraft ?? (stroke ? showField(stroke.widthMm, 2) : "1");
  const width = readOutlineWidth(widthText);
  const setFill = (hex: string) => {
    setLastFill(hex);
    patch({ fillHex: hex });
  };
  const setOutline = (hex: string) => {
    setOutlineColour(hex);
    if (layer.stroke) patch({ stroke: { ...layer.stroke, colorHex: hex } });
  };
  const applyWidth = () => {
    if (!width.ok || !stroke) return;
    setWidthDraft(null);
    if (width.widthMm !== stroke.widthMm) patch({ stroke: { ...stroke, widthMm: width.widthMm } });
  };
  const outlineShown = stroke?.colorHex ?? outlineColour;
  return (
    <section aria-labelledby="design-panel-path" className="design-props">
      <header className="design-panel__head">
        <h3 id="design-panel-path">Path</h3>
      </header>
      {locked && <p className="design-panel__note">This layer is locked. Unlock it to change its paint.</p>}
      <fieldset disabled={locked} className="design-props__fields">
        <div className="design-props__row">
          <label>
            <input
              type="checkbox"
              checked={layer.fillHex !== null}
              onChange={(e) => patch({ fillHex: e.target.checked ? lastFill : null })}
            />
            Fill
          </label>
          <ColourWell
            label="Fill colour"
            value={layer.fillHex ?? lastFill}
            disabled={layer.fillHex === null}
            store={store}
            onColour={(s, hex) => {
              setLastFill(hex);
              return updateLayer(s, layer.id, { fillHex: hex }).state;
            }}
          />
          <span className="design-path__fill">{layer.fillHex ?? "No fill"}</span>
          <BrandColorButton
            label="Use brand fill"
            current={layer.fillHex ?? lastFill}
            documentColors={documentColors}
            onUse={setFill}
          />
        </div>
        <label className="design-field">
          <span>Fill rule</span>
          <select
            value={layer.fillRule}
            onChange={(e) => patch({ fillRule: e.target.value as PathLayer["fillRule"] })}
          >
            <option value="nonzero">Non-zero — overlapping shapes stay filled</option>
            <option value="evenodd">Even-odd — overlaps become holes</option>
          </select>
        </label>
        <div className="design-props__row">
          <span>Outline</span>
          <ColourWell
            label="Outline colour"
            value={outlineShown}
            store={store}
            onColour={(s, hex) => {
              setOutlineColour(hex);
              const now = s.doc.objects.find((o) => o.id === layer.id);
              return now?.kind === "path" && now.stroke
                ? updateLayer(s, layer.id, { stroke: { ...now.stroke, colorHex: hex } }).state
                : s;
            }}
          />
          <label className="design-field">
            <span>Outline width</span>
            <input
              type="text"
              inputMode="decimal"
              aria-label="Outline width"
              aria-invalid={!width.ok}
              value={widthText}
              onFocus={(e) => e.currentTarget.select()}
              onChange={(e) => setWidthDraft(e.target.value)}
              onBlur={applyWidth}
              onKeyDown={(e) => {
                e.stopPropagation();
                if (e.key === "Enter") applyWidth();
                else if (e.key === "Escape") setWidthDraft(null);
              }}
            />
            <span className="design-field__suffix">mm</span>
          </label>
          {stroke ? (
            <button type="button" title="Remove the outline" onClick={() => patch({ stroke: null })}>
              Remove
            </button>
          ) : (
            <button
              type="button"
              disabled={!width.ok}
              title={width.ok ? "Add an outline at this width" : width.message}
              onClick={() => {
                if (!width.ok) return;
                setWidthDraft(null);
                patch({ stroke: { colorHex: outlineColour, widthMm: width.widthMm } });
              }}
            >
              Add
            </button>
          )}
          <BrandColorButton
            label="Use brand outline"
            current={outlineShown}
            documentColors={documentColors}
            onUse={setOutline}
          />
        </div>
        {!width.ok && (
          <p className="design-panel__error" role="alert">
            {width.message}
          </p>
        )}
      </fieldset>
      {layer.fillHex === null && !stroke && (
        <p className="design-panel__warning">
          This path has no fill and no outline, so it leaves no ink when printed. It is still in the design.
        </p>
      )}
      <p className="design-panel__note">
        The outline width is in the path’s own size; resizing the layer scales it with the shape, exactly as
        the flattened print does.
      </p>
    </section>
  );
}
