// The background clean-up dialog: removes a background by colour, cleans, feathers, defringes and
// trims the selected artwork's edges on the back end, and adds the result as a new artwork. Opened
// from any studio through the store's `cleanupOpen`; in the DTF print studio it is framed as taking
// a black box and white haze out of film artwork.
import { useId, useState } from "react";
import { Modal } from "../../components/Modal";
import { selectedArtworkOf } from "../artwork/state";
import { appStore, useApp } from "../../store/appStore";
import { assetUrl } from "../../store/platform";
import type { CleanupForm, TargetKind } from "./cleanupForm";
import {
  applyTitle,
  buildOps,
  canApply,
  cleanupDefaults,
  garmentColours,
  normaliseHex,
  validationMessage,
  withFeather,
} from "./cleanupForm";
import "./cleanup.css";

const garmentNames: Record<(typeof garmentColours)[number], string> = {
  "#17191d": "black",
  "#ffffff": "white",
  "#b7192f": "red",
  "#174f8a": "blue",
  "#d5b48c": "tan",
};

const targets: { kind: TargetKind; label: string }[] = [
  { kind: "AUTO_EDGE", label: "Detect edge background automatically" },
  { kind: "WHITE", label: "Near-white background" },
  { kind: "COLOR", label: "Specific colour" },
];

export function CleanupDialog({ onClose }: { onClose: () => void }) {
  const artwork = useApp(selectedArtworkOf);
  const processing = useApp((s) => s.processingArtwork);
  const processArtworkWith = useApp((s) => s.processArtworkWith);
  // The framing is chosen once, for where the dialog was opened.
  const [dtf] = useState(() => {
    const s = appStore.getState();
    return s.area === "PRINT" && s.printMode === "DTF";
  });
  const [form, setForm] = useState<CleanupForm>(() => cleanupDefaults(dtf));
  const [garment, setGarment] = useState<string>(garmentColours[0]);
  const ids = useId();
  if (!artwork) return null;

  const patch = (p: Partial<CleanupForm>) => setForm((f) => ({ ...f, ...p }));
  const message = validationMessage(form);
  const swatch = normaliseHex(form.colorHex);
  const removalOff = processing || !form.removeBackground;
  const picture = artwork.thumbPath || artwork.previewPath || null;
  const title = dtf ? "Remove black box & white haze" : "Remove background";

  const apply = async () => {
    const ops = buildOps(form);
    if (!ops || processing) return;
    await processArtworkWith(artwork.id, ops);
    onClose();
  };

  return (
    <Modal label={title} onClose={onClose} busy={processing} className="cleanup-dialog">
      <header className="cleanup-dialog__head modal__head">
        <h2>{title}</h2>
        <button type="button" aria-label="Close" disabled={processing} onClick={onClose}>
          ×
        </button>
      </header>
      <p className="cleanup-dialog__honesty">
        {dtf
          ? "DTF/DTG separation removes the selected background colour, unmixes the pale edge contamination that creates white haze, and keeps the original untouched. The clean result is added as a separate transparent artwork."
          : "Colour-based, not AI. The result goes into the library as a separate artwork and the original stays untouched. If this artwork is on the platen, the result is put there in its place, in the same spot."}
      </p>
      <div className="cleanup-dialog__source">
        {picture ? <img src={assetUrl(picture)} alt="" /> : <span className="muted">No preview</span>}
        <div>
          <strong>{artwork.fileName}</strong>
          <span>
            {artwork.widthPx} × {artwork.heightPx} px
          </span>
        </div>
      </div>
      <fieldset className="cleanup-dialog__body" disabled={processing}>
        {dtf && (
          <section className="cleanup-dialog__garment" aria-label="Garment preview">
            <h3>Garment preview</h3>
            <p className="muted">
              Switch shirt colours to expose a box or pale halo before applying. Apply the cleanup to see the
              transparent result on the DTF canvas.
            </p>
            <div className="cleanup-dialog__shirt" style={{ background: garment }}>
              {picture && <img src={assetUrl(picture)} alt="" />}
              <span>SHIRT</span>
            </div>
            <div className="cleanup-dialog__garments">
              {garmentColours.map((c) => (
                <button
                  key={c}
                  type="button"
                  aria-label={`Preview on ${garmentNames[c]} shirt`}
                  aria-pressed={garment === c}
                  style={{ background: c }}
                  onClick={() => setGarment(c)}
                />
              ))}
            </div>
          </section>
        )}
        <label className="cleanup-dialog__check">
          <input
            type="checkbox"
            checked={form.removeBackground}
            onChange={(e) => patch({ removeBackground: e.target.checked })}
          />
          <span>
            <strong>{dtf ? "Remove black box" : "Remove background"}</strong>
            <small>Makes pixels matching the target colour transparent.</small>
          </span>
        </label>
        <label className="cleanup-dialog__check">
          <input
            type="checkbox"
            checked={form.edgeConnectedOnly}
            disabled={removalOff}
            onChange={(e) => patch({ edgeConnectedOnly: e.target.checked })}
          />
          <span>
            <strong>Only where it touches the picture&apos;s edges</strong>
            <small>
              Removes just the background that can be reached from the edges, and keeps matching colour the
              design closes in — the holes in O, A and R, a white cloud or highlight — exactly as it is in the
              file. Off, every matching pixel goes, holes included, so the garment shows through them.
            </small>
          </span>
        </label>
        <div role="radiogroup" aria-label="Background to remove" className="cleanup-dialog__targets">
          {targets.map((t) => (
            <label key={t.kind}>
              <input
                type="radio"
                name={`${ids}-target`}
                checked={form.targetKind === t.kind}
                disabled={removalOff}
                onChange={() => patch({ targetKind: t.kind })}
              />
              {t.label}
              {t.kind === "COLOR" && (
                <span
                  className={`cleanup-dialog__swatch ${swatch ? "" : "is-invalid"}`}
                  style={swatch ? { background: swatch } : undefined}
                  aria-hidden="true"
                />
              )}
            </label>
          ))}
          <label className="cleanup-dialog__colour">
            Colour to remove (#rrggbb)
            <input
              type="text"
              maxLength={7}
              placeholder="#rrggbb"
              value={form.colorHex}
              disabled={removalOff || form.targetKind !== "COLOR"}
              aria-invalid={message !== null}
              aria-describedby={message ? `${ids}-colour` : undefined}
              onChange={(e) => patch({ colorHex: e.target.value })}
            />
          </label>
          {message && (
            <p id={`${ids}-colour`} role="alert" className="cleanup-dialog__error">
              {message}
            </p>
          )}
        </div>
        <label className="cleanup-dialog__slider">
          <span>
            Tolerance <output>{form.tolerance}</output>
          </span>
          <input
            type="range"
            min={0}
            max={100}
            step={1}
            value={form.tolerance}
            disabled={removalOff}
            onChange={(e) => patch({ tolerance: Number(e.target.value) })}
          />
          <small>
            Higher removes more colours close to the target. Too high starts taking pale parts of the design
            with it.
          </small>
        </label>
        <label className="cleanup-dialog__check">
          <input
            type="checkbox"
            checked={form.unmixEdges}
            disabled={removalOff}
            onChange={(e) => patch({ unmixEdges: e.target.checked })}
          />
          <span>
            <strong>{dtf ? "Remove white haze from edges" : "Clean the edges"}</strong>
            <small>
              A soft edge is part ink, part background, so after removal it stays as a solid pale rim that a
              dark shirt shows as an outline. This turns rim pixels into the ink&apos;s colour, partly
              see-through. It only changes a pixel that rises from the background toward a solid, clearly
              stronger version of its own colour in the same shape; flat areas are left as they are. A pale
              ink that runs straight into a darker ink of the same colour can be thinned as well.
            </small>
          </span>
        </label>
        <label className="cleanup-dialog__slider">
          <span>
            Feather edge <output>{form.featherPx} px</output>
          </span>
          <input
            type="range"
            min={0}
            max={10}
            step={1}
            value={form.featherPx}
            onChange={(e) => setForm((f) => withFeather(f, Number(e.target.value)))}
          />
          <small>
            Softens the edge further; 0 leaves it as it is.
            {form.removeBackground &&
              " With a background being removed, above 0 it brings back some removed pixels, still in the background's colour — so raising it from 0 also turns on Defringe edges."}
          </small>
        </label>
        <label className="cleanup-dialog__check">
          <input
            type="checkbox"
            checked={form.defringe}
            onChange={(e) => patch({ defringe: e.target.checked })}
          />
          <span>
            <strong>Defringe edges</strong>
            <small>
              Bleeds edge colours outward so semi-transparent pixels don&apos;t print a background-coloured
              halo. Works on existing transparency too — no removal required. Clean the edges recolours the
              rim pixels it finds ink for, but not the rest, and not removed pixels a feather brings back.
            </small>
          </span>
        </label>
        <label className="cleanup-dialog__check">
          <input
            type="checkbox"
            checked={form.autoTrim}
            onChange={(e) => patch({ autoTrim: e.target.checked })}
          />
          <span>
            <strong>Auto-trim transparent borders</strong>
            <small>Crops fully-transparent edges after processing.</small>
          </span>
        </label>
      </fieldset>
      <footer className="cleanup-dialog__foot modal__foot">
        <button type="button" disabled={processing} onClick={onClose}>
          Cancel
        </button>
        <button
          type="button"
          className="primary"
          disabled={processing || !canApply(form)}
          title={processing ? undefined : applyTitle(form)}
          onClick={() => void apply()}
        >
          {processing ? (
            <>
              <span className="spinner" aria-hidden="true" /> Processing…
            </>
          ) : (
            "Apply — original kept"
          )}
        </button>
      </footer>
    </Modal>
  );
}
