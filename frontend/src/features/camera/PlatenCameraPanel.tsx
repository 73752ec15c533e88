// The platen camera panel: the camera list, the live picture, marking the platen's four corners, and
// the outline drawn over the picture — a measurement once calibrated, a labelled drawing before.
import { useCallback, useEffect, useId, useMemo, useRef, useState, type ReactNode } from "react";
import type { ArtworkRecord } from "../../api/records.gen";
import type { Placement, Platen } from "../../model/records";
import {
  addPick,
  checkPicks,
  cornerAdvice,
  cornerNames,
  mapPoint,
  solveCalibration,
  type Frame,
  type PicturePoint,
} from "./calibration";
import {
  clearCalibration,
  findCalibration,
  saveCalibration,
  standingNote,
  type InUse,
  type Settings,
} from "./calibrationRecord";
import {
  blackPictureAdvice,
  cameraEntries,
  cameraListNote,
  cameraSettingKey,
  captureConstraints,
  chosenGone,
  explainFailure,
  frameStats,
  isBlackFrame,
  permissionState,
  trackDescription,
  type CameraEntry,
  type PermissionState,
} from "./cameraAccess";
import {
  buildOverlay,
  overlayStatus,
  perspectiveMatrix,
  stateMessage,
  type CameraState,
  type Shape,
} from "./overlay";

export type MediaLike = Pick<MediaDevices, "enumerateDevices" | "getUserMedia"> & {
  addEventListener?: MediaDevices["addEventListener"];
  removeEventListener?: MediaDevices["removeEventListener"];
};

export type PanelDeps = {
  media: MediaLike | undefined;
  permission: () => Promise<unknown>;
  settings: Settings;
  now: () => number;
};

type Chosen = { deviceId: string; label: string | null };

const noMedia = "This build has no access to media devices, so no camera can be listed or opened.";

function failureState(error: unknown): CameraState {
  const x = explainFailure(error);
  if (x.impliesPermission === "DENIED") return { kind: "PERMISSION_DENIED", detail: x.detail };
  return { kind: "STREAM_FAILED", detail: [x.headline, x.detail, x.nextAction].join(" ") };
}

const stopAll = (s: MediaStream | null) => s?.getTracks().forEach((t) => t.stop());

/** The platen camera panel; `rescue` is the slot the AI studio fills. */
export function PlatenCameraPanel({
  deps,
  platen,
  placement,
  artwork,
  rescue,
}: {
  deps: PanelDeps;
  platen: Platen | null;
  placement: Placement | null;
  artwork: (Pick<ArtworkRecord, "widthPx" | "heightPx"> & { url: string | null }) | null;
  rescue?: ReactNode;
}) {
  const [cameras, setCameras] = useState<CameraEntry[]>([]);
  const [permission, setPermission] = useState<PermissionState>("UNKNOWN");
  const [chosen, setChosen] = useState<Chosen | null>(null);
  const [stream, setStream] = useState<MediaStream | null>(null);
  const [state, setState] = useState<CameraState>({ kind: "NO_CAMERA_REQUESTED" });
  const [live, setLive] = useState<Frame | null>(null);
  const [trackNote, setTrackNote] = useState<string | null>(null);
  const [black, setBlack] = useState(false);
  const [marking, setMarking] = useState(false);
  const [picks, setPicks] = useState<PicturePoint[]>([]);
  const [refusal, setRefusal] = useState<string | null>(null);
  const [inUse, setInUse] = useState<InUse | null>(null);
  const [calNote, setCalNote] = useState<string | null>(null);
  const [calError, setCalError] = useState<string | null>(null);
  const [playError, setPlayError] = useState<string | null>(null);
  const listId = useId();
  const [stageWidth, setStageWidth] = useState(0);
  const stageRef = useRef<HTMLDivElement | null>(null);
  const videoRef = useRef<HTMLVideoElement | null>(null);
  const streamRef = useRef<MediaStream | null>(null);
  streamRef.current = stream;
  const chosenRef = useRef<Chosen | null>(null);
  chosenRef.current = chosen;

  const list = useCallback(async () => {
    if (!deps.media) {
      setState({ kind: "STREAM_FAILED", detail: noMedia });
      return;
    }
    let perm: PermissionState = "UNKNOWN";
    try {
      perm = permissionState(await deps.permission());
    } catch {
      perm = "UNKNOWN";
    }
    setPermission(perm);
    let found: CameraEntry[] = [];
    try {
      found = cameraEntries(await deps.media.enumerateDevices());
    } catch {
      found = [];
    }
    setCameras(found);
    // The open camera has gone when it left the list and its track is no longer live.
    const open = streamRef.current;
    const current = chosenRef.current;
    if (open && current && chosenGone(found, current.deviceId, open.getVideoTracks()[0])) {
      stopAll(open);
      setStream(null);
      setInUse(null);
      setState({ kind: "DEVICE_GONE", label: current.label });
    }
  }, [deps]);

  useEffect(() => {
    void list();
    const media = deps.media;
    const onChange = () => void list();
    media?.addEventListener?.("devicechange", onChange);
    return () => media?.removeEventListener?.("devicechange", onChange);
  }, [deps, list]);

  // The artwork picture is warped in picture pixels, then scaled to the stage's shown width.
  useEffect(() => {
    const el = stageRef.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(() => setStageWidth(el.clientWidth));
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  // Stop every track when the panel goes away.
  useEffect(() => () => stopAll(streamRef.current), []);

  const allowAccess = async () => {
    if (!deps.media) return;
    setState({ kind: "REQUESTING" });
    try {
      const s = await deps.media.getUserMedia({ video: true, audio: false });
      stopAll(s);
      setState({ kind: "NO_CAMERA_REQUESTED" });
    } catch (e) {
      setState(failureState(e));
    }
    await list();
  };

  /** Stops the stream and forgets everything tied to it: the calibration in use, the marking, the picture size. */
  const release = () => {
    stopAll(streamRef.current);
    setStream(null);
    setInUse(null);
    setCalNote(null);
    setMarking(false);
    setPicks([]);
    setRefusal(null);
    setLive(null);
    setBlack(false);
    setTrackNote(null);
  };

  const open = async (c: Chosen) => {
    if (!deps.media) return;
    release();
    setChosen(c);
    setState({ kind: "REQUESTING" });
    try {
      const s = await deps.media.getUserMedia(captureConstraints(c.deviceId));
      if (chosenRef.current?.deviceId !== c.deviceId) {
        stopAll(s);
        return;
      }
      setStream(s);
      setState({ kind: "LIVE" });
    } catch (e) {
      setState(failureState(e));
    }
    await list();
  };

  const choose = (deviceId: string) => {
    const entry = cameras.find((c) => c.deviceId === deviceId && c.selectable);
    if (!entry) return;
    void deps.settings.set(cameraSettingKey, entry.deviceId).catch(() => undefined);
    void open({ deviceId: entry.deviceId, label: entry.label });
  };

  const stop = () => {
    release();
    setState({ kind: "NO_CAMERA_REQUESTED" });
  };

  // The live picture: attach the stream and read its size whenever the video reports one.
  useEffect(() => {
    const v = videoRef.current;
    if (!v) return;
    v.srcObject = stream;
    if (!stream) return;
    const read = () => {
      if (v.videoWidth > 0 && v.videoHeight > 0)
        setLive((f) =>
          f && f.widthPx === v.videoWidth && f.heightPx === v.videoHeight
            ? f
            : { widthPx: v.videoWidth, heightPx: v.videoHeight },
        );
    };
    v.addEventListener("loadedmetadata", read);
    v.addEventListener("resize", read);
    v.play().then(
      () => setPlayError(null),
      (e: unknown) =>
        setPlayError(`The picture could not be played: ${e instanceof Error ? e.message : String(e)}.`),
    );
    read();
    return () => {
      v.removeEventListener("loadedmetadata", read);
      v.removeEventListener("resize", read);
    };
  }, [stream]);

  // Once a second: the track note, and a 32 × 18 sample of a hidden copy for the black-picture rule.
  useEffect(() => {
    if (!stream) return;
    const sampler = document.createElement("video");
    sampler.muted = true;
    sampler.playsInline = true;
    sampler.srcObject = stream;
    void sampler.play().catch(() => undefined);
    const canvas = document.createElement("canvas");
    canvas.width = 32;
    canvas.height = 18;
    const ctx = canvas.getContext("2d", { willReadFrequently: true });
    let blackRun = 0;
    const tick = () => {
      const track = stream.getVideoTracks()[0];
      if (!track) {
        setTrackNote("The stream carries no video track at all.");
      } else {
        const st = track.getSettings();
        setTrackNote(
          trackDescription({
            readyState: track.readyState,
            muted: track.muted,
            width: st.width,
            height: st.height,
            frameRate: st.frameRate,
          }),
        );
        if (track.readyState === "ended") void list();
      }
      if (ctx && sampler.videoWidth > 0) {
        ctx.drawImage(sampler, 0, 0, 32, 18);
        const isBlack = isBlackFrame(frameStats(ctx.getImageData(0, 0, 32, 18).data));
        blackRun = isBlack ? blackRun + 1 : 0;
        setBlack(blackRun >= 2);
      }
    };
    tick();
    const timer = window.setInterval(tick, 1000);
    return () => {
      window.clearInterval(timer);
      sampler.srcObject = null;
    };
  }, [stream, list]);

  const platenOwner = useMemo(
    () =>
      platen
        ? { id: platen.id, name: platen.name, widthMm: platen.widthMm, heightMm: platen.heightMm }
        : null,
    [platen],
  );

  // Look up the stored calibration whenever the camera, the platen or the picture size changes.
  useEffect(() => {
    if (!chosen || !platenOwner || !live || !stream) {
      setInUse(null);
      return;
    }
    let current = true;
    setInUse((u) =>
      u &&
      u.record.platenId === platenOwner.id &&
      u.record.platenWidthMm === platenOwner.widthMm &&
      u.record.platenHeightMm === platenOwner.heightMm &&
      u.record.cameraDeviceId === chosen.deviceId
        ? u
        : null,
    );
    void findCalibration(deps.settings, platenOwner, chosen, live, deps.now()).then((found) => {
      if (!current) return;
      if (found.kind === "USE") {
        setInUse(found.inUse);
        setCalNote(`${found.note} ${standingNote}`);
      } else {
        setInUse(null);
        setCalNote(found.kind === "NONE" ? found.note : found.refusal.message);
      }
    });
    return () => {
      current = false;
    };
  }, [chosen, platenOwner, live, stream, deps]);

  const calibratedFits =
    !!inUse && !!live && inUse.frame.widthPx === live.widthPx && inUse.frame.heightPx === live.heightPx;

  const overlay = useMemo(() => {
    if (!platen || !live) return null;
    const project = inUse
      ? (p: { xMm: number; yMm: number }) => {
          const m = mapPoint(inUse.calibration.toImagePx, p.xMm, p.yMm);
          return m && { xPx: m.x, yPx: m.y };
        }
      : null;
    return buildOverlay(platen, placement, live, project, inUse ? inUse.frame : null);
  }, [platen, placement, live, inUse]);
  const status = overlayStatus(overlay);
  const verdict = checkPicks(picks);

  const onPictureClick = (e: React.MouseEvent<HTMLDivElement>) => {
    if (!marking) return;
    const v = videoRef.current;
    const rect = e.currentTarget.getBoundingClientRect();
    if (!v || !live || !(rect.width > 0) || !(rect.height > 0)) {
      setRefusal(
        "That click could not be turned into a position in the camera picture. Wait for the picture to settle and try again.",
      );
      return;
    }
    const p = {
      xPx: ((e.clientX - rect.left) / rect.width) * live.widthPx,
      yPx: ((e.clientY - rect.top) / rect.height) * live.heightPx,
    };
    const r = addPick(picks, p);
    if (r.ok) {
      setPicks(r.value);
      setRefusal(null);
    } else setRefusal(r.refusal.message);
  };

  const acceptCorners = async () => {
    setCalError(null);
    if (!live) {
      setCalError(
        "The camera's frame size could not be read, so a calibration solved now could not be checked against the live picture later. Nothing was saved.",
      );
      return;
    }
    if (!platenOwner || !chosen) {
      setCalError(
        "No platen or no camera is selected, so there is nothing for these corners to be a calibration of. Nothing was saved.",
      );
      return;
    }
    const w = platenOwner.widthMm;
    const h = platenOwner.heightMm;
    const solved = solveCalibration(picks, [
      { xMm: 0, yMm: 0 },
      { xMm: w, yMm: 0 },
      { xMm: w, yMm: h },
      { xMm: 0, yMm: h },
    ]);
    if (!solved.ok) {
      setCalError(solved.refusal.message);
      return;
    }
    const now = deps.now();
    const note = await saveCalibration(deps.settings, platenOwner, chosen, live, solved.value, now);
    setCalError(note);
    setInUse({
      calibration: solved.value,
      frame: { ...live },
      record: {
        schemaVersion: 1,
        mmFrame: "PLATEN_ORIGIN",
        platenId: platenOwner.id,
        platenName: platenOwner.name,
        platenWidthMm: w,
        platenHeightMm: h,
        cameraDeviceId: chosen.deviceId,
        cameraLabel: chosen.label,
        frameWidthPx: live.widthPx,
        frameHeightPx: live.heightPx,
        imageCornersPx: solved.value.imageCornersPx,
        platenCornersMm: solved.value.platenCornersMm,
        capturedAtMs: now,
      },
    });
    setCalNote(null);
    setMarking(false);
    setPicks([]);
    setRefusal(null);
  };

  const clear = async () => {
    if (!inUse) return;
    const r = inUse.record;
    setInUse(null);
    const out = await clearCalibration(deps.settings, r.platenId, r.cameraDeviceId, {
      widthPx: r.frameWidthPx,
      heightPx: r.frameHeightPx,
    });
    setCalNote(out.message);
  };

  const selectable = cameras.some((c) => c.selectable);
  const listNote = cameraListNote(cameras, permission);
  const message = stateMessage(state);
  const showStage = state.kind === "LIVE" && !!stream;
  const headNotes = [calNote, trackNote].filter((x): x is string => !!x).join(" · ");

  const shapes = overlay?.kind === "CALIBRATED" ? overlay.shapes : overlay?.decorativeShapes;
  const poly = (s: Shape) => s.points.map((p) => `${p.u * 100},${p.v * 100}`).join(" ");
  const artMatrix =
    overlay?.kind === "CALIBRATED" && overlay.artworkCornersPx && artwork?.url && live && placement
      ? perspectiveMatrix(artwork.widthPx, artwork.heightPx, overlay.artworkCornersPx, placement.mirrored)
      : null;
  const outsideFrame = overlay?.kind === "CALIBRATED" && shapes && !shapes.platen.fullyInsideFrame;

  return (
    <section className="platen-camera" aria-label="Platen camera panel">
      <div className="platen-camera__bar">
        <label htmlFor={listId}>Camera</label>
        <select
          id={listId}
          value={chosen?.deviceId ?? ""}
          disabled={!selectable}
          onChange={(e) => choose(e.target.value)}
        >
          <option value="">Choose a camera…</option>
          {cameras.map((c) => (
            <option key={`${c.position}-${c.deviceId}`} value={c.deviceId} disabled={!c.selectable}>
              {c.displayName}
            </option>
          ))}
        </select>
        <button type="button" onClick={() => void list()}>
          Rescan
        </button>
        {!selectable && deps.media && (
          <button type="button" onClick={() => void allowAccess()}>
            Allow camera access
          </button>
        )}
        {stream && (
          <button type="button" onClick={stop}>
            Stop camera
          </button>
        )}
      </div>
      <ul className="platen-camera__chips" aria-label="Alignment readiness">
        <li data-tone={showStage ? "ok" : "idle"}>Camera: {showStage ? "Live picture" : "Not open"}</li>
        <li data-tone={calibratedFits ? "ok" : "warning"}>
          Calibration: {calibratedFits ? "Matches this frame" : "Four corners needed"}
        </li>
        <li data-tone={placement && artwork ? "ok" : "idle"}>
          Artwork: {placement && artwork ? "Ready to position" : "Nothing placed"}
        </li>
        <li data-tone="idle">Print offset: Not measured</li>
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
        {black && <p role="status">{blackPictureAdvice}</p>}
      </div>

      <div className="platen-camera__view" aria-label="Platen camera">
        <header>
          <strong>{chosen?.label ?? (chosen ? "Unnamed camera" : "No camera")}</strong>{" "}
          <span className="platen-camera__overlay-chip" data-tone={status.tone}>
            {status.label}
          </span>
          {headNotes && <p className="platen-camera__head-notes">{headNotes}</p>}
        </header>
        {!showStage && message && (
          <div className="platen-camera__state" role="status">
            <h3>{message.headline}</h3>
            <p>{message.detail}</p>
            {message.next && <p>{message.next}</p>}
            {chosen && (
              <button type="button" onClick={() => void open(chosen)}>
                Try again
              </button>
            )}
          </div>
        )}
        {state.kind === "LIVE" && !stream && (
          <div className="platen-camera__state" role="status">
            <h3>No picture</h3>
            <p>The camera reports as live but sent no video stream to this view.</p>
            <p>Select the camera again.</p>
          </div>
        )}
        <div
          ref={stageRef}
          className="platen-camera__stage"
          hidden={!showStage}
          style={
            live
              ? {
                  aspectRatio: `${live.widthPx} / ${live.heightPx}`,
                  // The whole picture fits the window's height as well as its width.
                  width: `min(100%, calc((100vh - 240px) * ${live.widthPx / live.heightPx}))`,
                }
              : undefined
          }
          onClick={onPictureClick}
          data-marking={marking || undefined}
          data-testid="camera-stage"
          role="group"
          aria-label={marking ? "Camera picture: click the next platen corner" : "Camera picture"}
        >
          <video ref={videoRef} muted playsInline data-testid="camera-video" />
          {artMatrix && artwork?.url && (
            <img
              className="platen-camera__art"
              src={artwork.url}
              alt=""
              width={artwork.widthPx}
              height={artwork.heightPx}
              style={{
                width: artwork.widthPx,
                height: artwork.heightPx,
                opacity: 0.75,
                transform: `scale(${live ? stageWidth / live.widthPx : 1}) matrix3d(${artMatrix.join(",")})`,
              }}
            />
          )}
          {shapes && live && (
            <svg viewBox="0 0 100 100" preserveAspectRatio="none" aria-hidden="true">
              <polygon className="platen-camera__platen" points={poly(shapes.platen)} />
              <polygon className="platen-camera__printable" points={poly(shapes.printable)} />
              {shapes.artwork && (
                <polygon
                  className="platen-camera__artwork"
                  data-overhangs={overlay?.overhang?.overhangs || undefined}
                  points={poly(shapes.artwork)}
                />
              )}
            </svg>
          )}
          {live &&
            picks.map((p, i) => (
              <span
                key={i}
                className="platen-camera__pick"
                style={{ left: `${(p.xPx / live.widthPx) * 100}%`, top: `${(p.yPx / live.heightPx) * 100}%` }}
              >
                {i + 1}
              </span>
            ))}
        </div>
        {showStage && (
          <div className="platen-camera__under">
            {overlay?.decorativeWarning && !marking && (
              <p>
                <strong>Decorative outline: this does not show where the ink will land.</strong>
                {overlay.decorativeWarning.slice(
                  "Decorative outline: this does not show where the ink will land.".length,
                )}
              </p>
            )}
            {overlay?.orderCaveat && <p>{overlay.orderCaveat}</p>}
            {overlay?.unavailableReason && <p role="alert">{overlay.unavailableReason}</p>}
            {!platen && (
              <p>
                No platen is selected, so nothing can be outlined on the picture. Choose a platen to see the
                printable area.
              </p>
            )}
            {platen && !live && (
              <p>
                {playError ? `${playError} ` : ""}Waiting for the camera to report its frame size. Nothing is
                drawn over the picture until it does — an outline scaled against an unknown frame would be
                meaningless.
              </p>
            )}
            {overlay?.overhang?.note && <p>{overlay.overhang.note}</p>}
            {overlay?.artworkOmittedReason && <p>{overlay.artworkOmittedReason}</p>}
            {outsideFrame && (
              <p>
                Part of the platen outline falls outside the picture — the camera is not showing the whole
                platen.
              </p>
            )}
          </div>
        )}
      </div>

      {showStage && (
        <div className="platen-camera__calibrate" aria-label="Calibration">
          {!marking ? (
            <div className="platen-camera__buttons">
              <button
                type="button"
                disabled={!platen || !live}
                onClick={() => {
                  setMarking(true);
                  setPicks([]);
                  setRefusal(null);
                  setCalError(null);
                }}
              >
                {inUse ? "Calibrate again" : "Calibrate platen corners"}
              </button>
              {inUse && (
                <button type="button" onClick={() => void clear()}>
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
              {(verdict.kind === "DEGENERATE" ||
                verdict.kind === "CROSSED" ||
                verdict.kind === "CONCAVE") && <p role="alert">{verdict.message}</p>}
              {verdict.kind === "PLAUSIBLE" && <p>{verdict.caveat}</p>}
              <div className="platen-camera__buttons">
                <button
                  type="button"
                  disabled={verdict.kind !== "PLAUSIBLE" || !platen}
                  onClick={() => void acceptCorners()}
                >
                  Use these corners
                </button>
                <button
                  type="button"
                  disabled={picks.length === 0}
                  onClick={() => {
                    setPicks((p) => p.slice(0, -1));
                    setRefusal(null);
                  }}
                >
                  Undo last corner
                </button>
                <button
                  type="button"
                  onClick={() => {
                    setMarking(false);
                    setPicks([]);
                    setRefusal(null);
                  }}
                >
                  Cancel
                </button>
              </div>
            </>
          )}
          <p>
            {calibratedFits
              ? "Recalibrate whenever the camera or the platen is moved — even slightly. The outline cannot tell that it has been."
              : "Marking the four platen corners is what turns the outline above from a drawing into a measurement."}
          </p>
        </div>
      )}
      {stream && (calibratedFits && platen ? rescue : null)}
      {stream && !calibratedFits && platen && (
        <p>Rescue this shirt (AI) appears here once the platen corners are marked for this camera.</p>
      )}
    </section>
  );
}
