// The panel's calibration: the stored record for the open camera, platen and picture size, and
// marking the platen's four corners on the picture to make a new one.
import { useEffect, useMemo, useState, type MutableRefObject } from "react";
import type { Platen } from "../../model/records";
import { useApp } from "../../store/appStore";
import { addPick, checkPicks, solveCalibration, type Frame, type PicturePoint } from "./calibration";
import { standingNote, type InUse } from "./calibrationRecord";
import type { Chosen } from "./useCameraDevice";

export type CalibrationSection = ReturnType<typeof useCalibration>;

export function useCalibration({
  chosen,
  live,
  stream,
  platen,
  videoRef,
}: {
  chosen: Chosen | null;
  live: Frame | null;
  stream: MediaStream | null;
  platen: Platen | null;
  videoRef: MutableRefObject<HTMLVideoElement | null>;
}) {
  const find = useApp((s) => s.findCameraCalibration);
  const save = useApp((s) => s.saveCameraCalibration);
  const remove = useApp((s) => s.clearCameraCalibration);
  const [marking, setMarking] = useState(false);
  const [picks, setPicks] = useState<PicturePoint[]>([]);
  const [refusal, setRefusal] = useState<string | null>(null);
  const [inUse, setInUse] = useState<InUse | null>(null);
  const [calNote, setCalNote] = useState<string | null>(null);
  const [calError, setCalError] = useState<string | null>(null);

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
    void find(platenOwner, chosen, live, Date.now()).then((found) => {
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
  }, [chosen, platenOwner, live, stream, find]);

  const calibratedFits =
    !!inUse && !!live && inUse.frame.widthPx === live.widthPx && inUse.frame.heightPx === live.heightPx;
  const calibration = calibratedFits && inUse ? inUse.calibration : null;
  const verdict = checkPicks(picks);

  const endMarking = () => {
    setMarking(false);
    setPicks([]);
    setRefusal(null);
  };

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
    const now = Date.now();
    const note = await save(platenOwner, chosen, live, solved.value, now);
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
    endMarking();
  };

  const clear = async () => {
    if (!inUse) return;
    const r = inUse.record;
    setInUse(null);
    const out = await remove(r.platenId, r.cameraDeviceId, {
      widthPx: r.frameWidthPx,
      heightPx: r.frameHeightPx,
    });
    setCalNote(out.message);
  };

  return {
    marking,
    picks,
    refusal,
    inUse,
    calNote,
    calError,
    calibratedFits,
    calibration,
    verdict,
    onPictureClick,
    acceptCorners,
    clear,
    startMarking: () => {
      setMarking(true);
      setPicks([]);
      setRefusal(null);
      setCalError(null);
    },
    undoPick: () => {
      setPicks((p) => p.slice(0, -1));
      setRefusal(null);
    },
    cancelMarking: endMarking,
    /** The stream it belonged to was stopped: no calibration is in use and no marking goes on. */
    release: () => {
      setInUse(null);
      setCalNote(null);
      endMarking();
    },
    /** The camera left the system. */
    gone: () => setInUse(null),
  };
}
