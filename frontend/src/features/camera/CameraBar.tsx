// The panel's head: the camera list and its buttons, the readiness chips and the notes on access,
// calibration and the last move.
import { useId } from "react";
import { blackPictureAdvice, cameraListNote } from "./cameraAccess";
import type { CameraDevice } from "./useCameraDevice";

export function CameraBar({
  device,
  calibratedFits,
  artworkReady,
  offsetMeasured,
  calError,
  moveNote,
}: {
  device: CameraDevice;
  calibratedFits: boolean;
  /** Artwork is placed on the job. */
  artworkReady: boolean;
  offsetMeasured: boolean;
  calError: string | null;
  moveNote: string | null;
}) {
  const listId = useId();
  const { cameras, chosen, stream, permission } = device;
  const selectable = cameras.some((c) => c.selectable);
  const listNote = cameraListNote(cameras, permission);
  const showStage = device.state.kind === "LIVE" && !!stream;
  return (
    <>
      <div className="platen-camera__bar">
        <label htmlFor={listId}>Camera</label>
        <select
          id={listId}
          value={chosen?.deviceId ?? ""}
          disabled={!selectable}
          onChange={(e) => device.choose(e.target.value)}
        >
          <option value="">Choose a camera…</option>
          {cameras.map((c) => (
            <option key={`${c.position}-${c.deviceId}`} value={c.deviceId} disabled={!c.selectable}>
              {c.displayName}
            </option>
          ))}
        </select>
        <button type="button" onClick={() => void device.list()}>
          Rescan
        </button>
        {!selectable && device.hasMedia && (
          <button type="button" onClick={() => void device.allowAccess()}>
            Allow camera access
          </button>
        )}
        {stream && (
          <button type="button" onClick={device.stop}>
            Stop camera
          </button>
        )}
      </div>
      <ul className="platen-camera__chips" aria-label="Alignment readiness">
        <li data-tone={showStage ? "ok" : "idle"}>Camera: {showStage ? "Live picture" : "Not open"}</li>
        <li data-tone={calibratedFits ? "ok" : "warning"}>
          Calibration: {calibratedFits ? "Matches this frame" : "Four corners needed"}
        </li>
        <li data-tone={artworkReady ? "ok" : "idle"}>
          Artwork: {artworkReady ? "Ready to position" : "Nothing placed"}
        </li>
        <li data-tone={offsetMeasured ? "ok" : "idle"}>
          Print offset: {offsetMeasured ? "Measured" : "Not measured"}
        </li>
      </ul>
      <div className="platen-camera__notes">
        {listNote && <p>{listNote}</p>}
        {!selectable && (
          <p>
            No camera can be chosen until access is granted — the web view withholds the device identifiers,
            and a camera cannot be opened without one. Use Allow camera access; the system will ask once, and
            the list will fill in with real names.
          </p>
        )}
        {permission === "DENIED" && (
          <p>
            Camera access is denied for this app, so no device can be opened. Grant it in the desktop&apos;s
            privacy settings and in the window&apos;s camera permission.
          </p>
        )}
        {calError && <p role="alert">{calError}</p>}
        {device.black && <p role="status">{blackPictureAdvice}</p>}
        {moveNote && <p data-testid="camera-move-note">{moveNote}</p>}
      </div>
    </>
  );
}
