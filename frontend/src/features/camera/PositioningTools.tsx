// The controls under the picture once a camera is open: what is shown, positioning the artwork, the
// batch reference and the placement snapshot, and the print offset.
import { useId } from "react";
import type { Placement, Platen } from "../../model/records";
import { lengthText, type Unit } from "../../model/units";
import type { Calibration } from "./calibration";
import {
  centreLeftRight,
  describeOffset,
  gridChoices,
  measurement,
  nudgeStepMm,
  offsetNotMeasured,
  placementSummary,
  resize,
  rotateBy,
  rotateTo,
  savedOffsetNote,
  sizeStep,
  type GridChoice,
} from "./positioning";
import type { PanelArtwork, ViewSettings } from "./useOverlay";
import type { PlacementGestures } from "./usePlacementGestures";
import type { PrintOffsetSection } from "./usePrintOffset";
import type { Stills } from "./useStills";

export function ShowControls({ view, stills }: { view: ViewSettings; stills: Stills }) {
  return (
    <fieldset>
      <legend>Show</legend>
      <label>
        <input type="checkbox" checked={view.showArt} onChange={(e) => view.setShowArt(e.target.checked)} />{" "}
        Artwork picture
      </label>
      <label title="How solid the artwork picture looks over the garment">
        Opacity{" "}
        <input
          type="range"
          min={0.1}
          max={1}
          step={0.05}
          value={view.artOpacity}
          onChange={(e) => view.setArtOpacity(Number(e.target.value))}
        />
      </label>
      <label>
        <input
          type="checkbox"
          checked={view.showOutlines}
          onChange={(e) => view.setShowOutlines(e.target.checked)}
        />{" "}
        Outlines
      </label>
      <label>
        Grid{" "}
        <select value={view.grid} onChange={(e) => view.setGrid(e.target.value as GridChoice)}>
          {gridChoices.map((g) => (
            <option key={g} value={g}>
              {g}
            </option>
          ))}
        </select>
      </label>
      <span role="group" aria-label="Zoom" className="platen-camera__buttons">
        Zoom
        {[1, 2, 3].map((z) => (
          <button key={z} type="button" aria-pressed={view.zoom === z} onClick={() => view.setZoom(z)}>
            {z}×
          </button>
        ))}
      </span>
      <button
        type="button"
        aria-pressed={!!stills.frozen}
        title="Hold the current picture still while you line up the artwork"
        onClick={() => void stills.freeze()}
      >
        Freeze picture
      </button>
      <fieldset title="Display only — nothing measured or saved changes">
        <legend>Visibility on dark garments — changes only what you see</legend>
        <label>
          Brightness{" "}
          <input
            type="range"
            min={0.5}
            max={2.5}
            step={0.05}
            value={view.brightness}
            onChange={(e) => view.setBrightness(Number(e.target.value))}
          />
        </label>
        <label>
          Contrast{" "}
          <input
            type="range"
            min={0.5}
            max={2.5}
            step={0.05}
            value={view.contrast}
            onChange={(e) => view.setContrast(Number(e.target.value))}
          />
        </label>
        <button
          type="button"
          disabled={view.brightness === 1 && view.contrast === 1}
          title="Display only — nothing measured or saved changes"
          onClick={view.resetLook}
        >
          Reset
        </button>
      </fieldset>
    </fieldset>
  );
}

const tools = [
  ["PLACE", "Drag to place"],
  ["COLLAR", "Below collar"],
  ["MEASURE", "Measure"],
] as const;

const nudges = [
  ["up", "Nudge up"],
  ["left", "Nudge left"],
  ["right", "Nudge right"],
  ["down", "Nudge down"],
] as const;

export function PositionControls({
  calibration,
  placement,
  artwork,
  printing,
  matching,
  canPosition,
  unit,
  gestures: g,
}: {
  calibration: Calibration | null;
  placement: Placement | null;
  artwork: PanelArtwork | null;
  printing: Platen | null;
  matching: boolean;
  canPosition: boolean;
  unit: Unit;
  gestures: PlacementGestures;
}) {
  const gapId = useId();
  const noMove = matching || !placement || !artwork;
  const stepText = (large: boolean) =>
    unit === "in" ? (large ? "1/2 in" : "1/16 in") : lengthText(nudgeStepMm(unit, large), unit);
  return (
    <fieldset>
      <legend>Position</legend>
      {!calibration ? (
        <p>
          Calibrate the platen corners first — until then the picture is not a measurement and nothing here
          can place artwork on it.
        </p>
      ) : !placement || !artwork ? (
        <p>Select artwork in the Print workspace to position it here.</p>
      ) : (
        <>
          <span role="radiogroup" aria-label="Pointer" className="platen-camera__buttons">
            Pointer
            {tools.map(([t, label]) => (
              <label key={t}>
                <input
                  type="radio"
                  name={`${gapId}-tool`}
                  checked={g.tool === t}
                  disabled={matching}
                  onChange={() => g.setTool(t)}
                />{" "}
                {label}
              </label>
            ))}
          </span>
          {g.tool === "COLLAR" && (
            <p>
              <label htmlFor={gapId}>Gap below collar ({unit})</label>{" "}
              <input
                id={gapId}
                inputMode="decimal"
                value={g.gapInput}
                onChange={(e) => g.setGapInput(e.target.value)}
                onBlur={g.commitGap}
                onKeyDown={(e) => {
                  if (e.key === "Enter") g.commitGap();
                }}
              />{" "}
              Click the centre of the collar on the picture. The design is centred under it with its top this
              far below.
            </p>
          )}
          {g.tool === "MEASURE" && (
            <p>
              <span data-testid="camera-measured">
                {g.measure.length === 2
                  ? measurement(g.measure[0]!.mm, g.measure[1]!.mm, unit)
                  : g.measure.length === 1
                    ? "Point A is marked. Tap point B."
                    : "Tap two points on the picture to measure between them."}
              </span>{" "}
              <button type="button" disabled={g.measure.length === 0} onClick={g.clearMeasure}>
                Clear
              </button>
            </p>
          )}
        </>
      )}
      <span role="group" aria-label="Nudge" className="platen-camera__buttons">
        {nudges.map(([d, label]) => (
          <button key={d} type="button" disabled={!canPosition} onClick={(e) => g.doNudge(d, e.shiftKey)}>
            {label}
          </button>
        ))}
      </span>
      <p>
        {stepText(false)} per press, {stepText(true)} with Shift. Arrow keys work on the picture too, in the
        directions the picture shows.
      </p>
      <span role="group" aria-label="Size" className="platen-camera__buttons">
        Size
        <button
          type="button"
          disabled={noMove}
          onClick={() => placement && g.accept(resize(placement, 1 / sizeStep))}
        >
          −5%
        </button>
        <button
          type="button"
          disabled={noMove}
          onClick={() => placement && g.accept(resize(placement, sizeStep))}
        >
          +5%
        </button>
      </span>
      <span role="group" aria-label="Rotate" className="platen-camera__buttons">
        Rotate
        {([-90, -1, 1, 90] as const).map((d) => (
          <button
            key={d}
            type="button"
            disabled={noMove}
            onClick={() => placement && g.accept(rotateBy(placement, d))}
          >
            {d > 0 ? `+${d}°` : `${d}°`}
          </button>
        ))}
        <button type="button" disabled={noMove} onClick={() => placement && g.accept(rotateTo(placement, 0))}>
          0°
        </button>
      </span>
      <button
        type="button"
        disabled={noMove}
        onClick={() => placement && printing && g.accept(centreLeftRight(printing, placement))}
      >
        Centre left–right on platen
      </button>
      {placement && <p data-testid="camera-placement-summary">{placementSummary(placement, unit)}</p>}
    </fieldset>
  );
}

export function RecordsControls({
  stills: s,
  canSave,
  onSave,
}: {
  stills: Stills;
  /** No snapshot is being made and the picture's size is known. */
  canSave: boolean;
  onSave: () => void;
}) {
  return (
    <fieldset>
      <legend>Batch and records</legend>
      <button
        type="button"
        title="Keep a picture of this loaded garment to line the next one up with"
        onClick={() => void s.takeReference()}
      >
        Take reference picture
      </button>
      {s.reference && (
        <>
          <label>
            <input type="checkbox" checked={s.ghost} onChange={(e) => s.setGhost(e.target.checked)} /> Ghost
            over live
          </label>
          <label>
            Ghost opacity{" "}
            <input
              type="range"
              min={0.1}
              max={0.9}
              step={0.05}
              value={s.ghostOpacity}
              onChange={(e) => s.setGhostOpacity(Number(e.target.value))}
            />
          </label>
          <button
            type="button"
            aria-pressed={s.blink}
            title="Alternate the reference and live picture to reveal alignment changes"
            onClick={s.toggleBlink}
          >
            Blink compare
          </button>
          <button type="button" onClick={s.discardReference}>
            Discard
          </button>
        </>
      )}
      {s.reference && !s.referenceFits && (
        <p>
          The reference picture was taken with another camera or at another picture size, so it is not shown —
          it would line up with nothing.
        </p>
      )}
      {s.stillError && <p role="alert">{s.stillError}</p>}
      <button
        type="button"
        disabled={!canSave}
        title="Save the picture with the artwork drawn on it, as a PNG"
        onClick={onSave}
      >
        Save placement snapshot…
      </button>
      <p>For a customer&apos;s approval or the job&apos;s record. It is a preview, and says so on it.</p>
    </fieldset>
  );
}

export function OffsetControls({
  offset: o,
  canPosition,
  unit,
}: {
  offset: PrintOffsetSection;
  canPosition: boolean;
  unit: Unit;
}) {
  const note = o.offsetError ? o.offsetError : o.saved ? savedOffsetNote(o.saved, unit) : offsetNotMeasured;
  return (
    <fieldset>
      <legend>Print offset</legend>
      <p data-testid="camera-offset-note">{note}</p>
      {o.matching ? (
        <>
          <ol>
            <li>Leave the test print on the platen and do not change the placement.</li>
            <li>
              Drag the artwork picture, or use the arrows, until it sits exactly on the printed ink — a tap
              centres it on that spot.
            </li>
            <li>Save the offset.</li>
          </ol>
          <p role="status">Offset being matched: {describeOffset(o.pending.dxMm, o.pending.dyMm, unit)}.</p>
          <div className="platen-camera__buttons">
            <button type="button" onClick={() => void o.saveOffset()}>
              Save offset
            </button>
            <button type="button" onClick={o.cancelMatch}>
              Cancel
            </button>
          </div>
        </>
      ) : (
        <div className="platen-camera__buttons">
          <button
            type="button"
            disabled={!canPosition}
            title="After a test print, drag the overlay onto the printed ink"
            onClick={o.startMatch}
          >
            Match to test print
          </button>
          {o.saved && (
            <button type="button" onClick={() => void o.clearOffset()}>
              Clear offset
            </button>
          )}
        </div>
      )}
      {o.offsetMessage && <p role="status">{o.offsetMessage}</p>}
    </fieldset>
  );
}
