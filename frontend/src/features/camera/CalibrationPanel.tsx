// Marking the platen's four corners on the picture: the button that starts it, the corners marked
// so far and what is wrong with them, and clearing a stored calibration.
import { cornerAdvice, cornerNames } from "./calibration";
import type { CalibrationSection } from "./useCalibration";

export function CalibrationPanel({
  calibration: c,
  canStart,
  hasPlaten,
}: {
  calibration: CalibrationSection;
  /** A platen is chosen and the picture's size is known. */
  canStart: boolean;
  hasPlaten: boolean;
}) {
  const { marking, picks, verdict, refusal } = c;
  return (
    <div className="platen-camera__calibrate" aria-label="Calibration">
      {!marking ? (
        <div className="platen-camera__buttons">
          <button type="button" disabled={!canStart} onClick={c.startMarking}>
            {c.inUse ? "Calibrate again" : "Calibrate platen corners"}
          </button>
          {c.inUse && (
            <button type="button" onClick={() => void c.clear()}>
              Clear calibration
            </button>
          )}
        </div>
      ) : (
        <>
          <p role="status">
            {verdict.kind === "INCOMPLETE"
              ? verdict.prompt
              : picks.length === 4
                ? "All four corners marked."
                : ""}
          </p>
          <ol className="platen-camera__corners">
            {cornerNames.map((n, i) => (
              <li key={n} data-marked={i < picks.length || undefined}>
                {i < picks.length ? "✓ " : ""}
                {n}
              </li>
            ))}
          </ol>
          <p>{cornerAdvice}</p>
          <p>Corners are marked by clicking the picture.</p>
          {refusal && <p role="alert">{refusal}</p>}
          {(verdict.kind === "DEGENERATE" || verdict.kind === "CROSSED" || verdict.kind === "CONCAVE") && (
            <p role="alert">{verdict.message}</p>
          )}
          {verdict.kind === "PLAUSIBLE" && <p>{verdict.caveat}</p>}
          <div className="platen-camera__buttons">
            <button
              type="button"
              disabled={verdict.kind !== "PLAUSIBLE" || !hasPlaten}
              onClick={() => void c.acceptCorners()}
            >
              Use these corners
            </button>
            <button type="button" disabled={picks.length === 0} onClick={c.undoPick}>
              Undo last corner
            </button>
            <button type="button" onClick={c.cancelMarking}>
              Cancel
            </button>
          </div>
        </>
      )}
      <p>
        {c.calibratedFits
          ? "Recalibrate whenever the camera or the platen is moved — even slightly. The outline cannot tell that it has been."
          : "Marking the four platen corners is what turns the outline above from a drawing into a measurement."}
      </p>
    </div>
  );
}
