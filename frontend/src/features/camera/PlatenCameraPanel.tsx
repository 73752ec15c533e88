// The platen camera panel: the camera list, the live picture, marking the platen's four corners, and
// the outline drawn over the picture — a measurement once calibrated, a labelled drawing before.
// Once calibrated, the artwork is placed, measured and matched to a test print on the picture, and a
// placement snapshot can be saved. Every move goes through the job's own placement.
import { useCallback, useEffect, useId, useMemo, useRef, useState, type ReactNode } from "react";
import type { ArtworkRecord } from "../../api/records.gen";
import type { Placement, Platen } from "../../model/records";
import { lengthText, type Unit } from "../../model/units";
import {
  addPick,
  checkPicks,
  cornerAdvice,
  cornerNames,
  mapPoint,
  solveCalibration,
  toImage,
  toPlaten,
  type Frame,
  type Homography,
  type PicturePoint,
  type PlatenPoint,
  type Result,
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
  frameStats,
  isBlackFrame,
  permissionState,
  trackDescription,
  type CameraEntry,
  type PermissionState,
} from "./cameraAccess";
import {
  buildOverlay,
  cameraFailureState,
  overlayStatus,
  perspectiveMatrix,
  pointing,
  squareToQuad,
  stateMessage,
  type CameraState,
  type Shape,
} from "./overlay";
import {
  afterMove,
  belowCollar,
  centreLeftRight,
  centreOn,
  collarNote,
  defaultCollarGapMm,
  describeOffset,
  dragPlacement,
  gapText,
  gridChoices,
  gridLines,
  gridSpacingMm,
  mediumDateTime,
  measurement,
  noOverhangReport,
  nudge,
  nudgeDirection,
  nudgeStepMm,
  offsetFor,
  offsetAfterTap,
  offsetNotMeasured,
  parseGap,
  parsePrintOffset,
  placementSummary,
  printOffsetKey,
  printOffsetText,
  printingPlaten,
  resize,
  rotateBy,
  rotateTo,
  savedOffsetNote,
  sizeStep,
  tapPx,
  toPrintable,
  type Direction,
  type GridChoice,
  type PrintOffset,
  type PrintablePoint,
} from "./positioning";
import { captionLines, drawSnapshot, snapshotName, type OffsetState } from "./snapshot";

export type MediaLike = Pick<MediaDevices, "enumerateDevices" | "getUserMedia"> & {
  addEventListener?: MediaDevices["addEventListener"];
  removeEventListener?: MediaDevices["removeEventListener"];
};

export type PanelDeps = {
  media: MediaLike | undefined;
  permission: () => Promise<unknown>;
  settings: Settings;
  now: () => number;
  /** Where to save a snapshot, offered under a default name; null when the user cancelled. */
  saveDialog: (defaultName: string) => Promise<string | null>;
  writeSnapshot: (path: string, png: Uint8Array) => Promise<void>;
  notify: (kind: "info" | "success" | "error", text: string) => void;
};

export type PanelArtwork = Pick<ArtworkRecord, "widthPx" | "heightPx" | "fileName"> & { url: string | null };

type Offset = { dxMm: number; dyMm: number };
type Marker = { pic: PicturePoint; mm: PlatenPoint };
type Still = { url: string; deviceId: string; widthPx: number; heightPx: number; stream: MediaStream };
type Gesture = {
  id: number;
  x0: number;
  y0: number;
  pic: PicturePoint;
  placement: Placement;
  pending: Offset;
  moved: boolean;
};
type Tool = "PLACE" | "COLLAR" | "MEASURE";

const clampView = (x: number) => Math.min(2.5, Math.max(0.5, x));
const errText = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** The current picture drawn at the live size into a PNG. */
async function takeStill(v: HTMLVideoElement | null, live: Frame | null): Promise<Blob> {
  if (!v || !live) throw new Error("there is no camera picture yet");
  const c = document.createElement("canvas");
  c.width = live.widthPx;
  c.height = live.heightPx;
  const ctx = c.getContext("2d");
  if (!ctx) throw new Error("This build cannot draw to a canvas, so no still was taken.");
  ctx.drawImage(v, 0, 0, live.widthPx, live.heightPx);
  const blob = await new Promise<Blob | null>((done) => c.toBlob(done, "image/png"));
  if (!blob) throw new Error("the picture could not be encoded");
  return blob;
}

const loadImage = (url: string): Promise<HTMLImageElement> =>
  new Promise((done, fail) => {
    const img = new Image();
    img.onload = () => done(img);
    img.onerror = () => fail(new Error("the artwork picture could not be loaded"));
    img.src = url;
  });

type Chosen = { deviceId: string; label: string | null };

const noMedia = "This build has no access to media devices, so no camera can be listed or opened.";

const stopAll = (s: MediaStream | null) => s?.getTracks().forEach((t) => t.stop());

/** A picture the shirt rescue lays over the whole printable area of the live view. */
export type RescueOverlay = { url: string; widthPx: number; heightPx: number; opacity: number };

/** What the shirt rescue gets from the panel: the printing platen, the calibration and the live view. */
export type RescueSlot = {
  /** The platen with the print offset in use applied. */
  platen: Platen;
  /** Platen millimetres to live-picture pixels. */
  toImagePx: Homography;
  frame: Frame;
  video: () => HTMLVideoElement | null;
  showOverlay: (overlay: RescueOverlay | null) => void;
};

/** The platen camera panel; `rescue` is the slot the AI studio fills. */
export function PlatenCameraPanel({
  deps,
  platen,
  placement,
  artwork,
  place,
  unit,
  printerProfileId,
  rescue,
}: {
  deps: PanelDeps;
  platen: Platen | null;
  placement: Placement | null;
  artwork: PanelArtwork | null;
  /** Sets the job's placement exactly as given. */
  place: (p: Placement) => void;
  unit: Unit;
  printerProfileId: string | null;
  rescue?: (slot: RescueSlot) => ReactNode;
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
  const [tool, setTool] = useState<Tool>("PLACE");
  const [showArt, setShowArt] = useState(true);
  const [artOpacity, setArtOpacity] = useState(0.75);
  const [showOutlines, setShowOutlines] = useState(true);
  const [grid, setGrid] = useState<GridChoice>("Off");
  const [zoom, setZoom] = useState(1);
  const [brightness, setBrightness] = useState(1);
  const [contrast, setContrast] = useState(1);
  const [frozen, setFrozen] = useState<Still | null>(null);
  const [reference, setReference] = useState<Still | null>(null);
  const [ghost, setGhost] = useState(true);
  const [ghostOpacity, setGhostOpacity] = useState(0.45);
  const [blink, setBlink] = useState(false);
  const [blinkShown, setBlinkShown] = useState(true);
  const [measure, setMeasure] = useState<Marker[]>([]);
  const [collar, setCollar] = useState<Marker | null>(null);
  const [gapMm, setGapMm] = useState(defaultCollarGapMm);
  const [gapInput, setGapInput] = useState(() => gapText(defaultCollarGapMm, unit));
  const [moveNote, setMoveNote] = useState<string | null>(null);
  const [stillError, setStillError] = useState<string | null>(null);
  const [saved, setSaved] = useState<PrintOffset | null>(null);
  const [offsetError, setOffsetError] = useState<string | null>(null);
  const [offsetMessage, setOffsetMessage] = useState<string | null>(null);
  const [matching, setMatching] = useState(false);
  const [pending, setPending] = useState<Offset>({ dxMm: 0, dyMm: 0 });
  const [busy, setBusy] = useState(false);
  const [rescueOverlay, setRescueOverlay] = useState<RescueOverlay | null>(null);
  const gesture = useRef<Gesture | null>(null);
  const viewportRef = useRef<HTMLDivElement | null>(null);
  const frozenRef = useRef<HTMLImageElement | null>(null);
  const listId = useId();
  const gapId = useId();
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
      setState(cameraFailureState(e));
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
    setFrozen(null);
    setMeasure([]);
    setCollar(null);
    gesture.current = null;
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
      setState(cameraFailureState(e));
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

  // The print offset for this printer and platen; a change of either reloads it and ends matching.
  const platenKey = platen?.id ?? null;
  useEffect(() => {
    setMatching(false);
    setSaved(null);
    setOffsetError(null);
    setOffsetMessage(null);
    if (!platenKey) return;
    let current = true;
    deps.settings.get(printOffsetKey(printerProfileId, platenKey)).then(
      (text) => {
        if (current) setSaved(offsetFor(parsePrintOffset(text), printerProfileId, platenKey));
      },
      (e: unknown) => {
        if (current)
          setOffsetError(
            `The stored print offset could not be read (${errText(e)}), so none is applied. Match to a test print again, or check the app's settings storage.`,
          );
      },
    );
    return () => {
      current = false;
    };
  }, [deps, printerProfileId, platenKey]);

  const offsetInUse: Offset | null = matching ? pending : saved;
  const printing = useMemo(
    () => (platen ? printingPlaten(platen, offsetInUse) : null),
    [platen, offsetInUse],
  );

  // Picture addresses are released when replaced and when the panel goes away.
  useEffect(() => (frozen ? () => URL.revokeObjectURL(frozen.url) : undefined), [frozen]);
  useEffect(() => (reference ? () => URL.revokeObjectURL(reference.url) : undefined), [reference]);

  useEffect(() => setGapInput(gapText(gapMm, unit)), [gapMm, unit]);

  const referenceFits =
    !!reference &&
    !!chosen &&
    !!live &&
    reference.deviceId === chosen.deviceId &&
    reference.widthPx === live.widthPx &&
    reference.heightPx === live.heightPx;

  // Blink compare: the reference at full strength and hidden in turns.
  useEffect(() => {
    setBlinkShown(true);
    if (!blink || !referenceFits) return;
    const timer = window.setInterval(() => setBlinkShown((b) => !b), 700);
    return () => window.clearInterval(timer);
  }, [blink, referenceFits]);

  const overlay = useMemo(() => {
    if (!printing || !live) return null;
    const project = inUse
      ? (p: { xMm: number; yMm: number }) => {
          const m = mapPoint(inUse.calibration.toImagePx, p.xMm, p.yMm);
          return m && { xPx: m.x, yPx: m.y };
        }
      : null;
    return buildOverlay(printing, placement, live, project, inUse ? inUse.frame : null);
  }, [printing, placement, live, inUse]);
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

  const calibration = calibratedFits && inUse ? inUse.calibration : null;
  const canPosition = !!calibration && !!placement && !!artwork && !!printing;
  const point = pointing(
    !!stream && !!platen && !!placement && !!artwork && !!inUse,
    marking,
    live,
    inUse?.frame ?? null,
  );
  const armed = point.armed && canPosition;

  /** Where a pointer is on the picture, in picture pixels. */
  const picturePoint = (clientX: number, clientY: number): PicturePoint | null => {
    const rect = stageRef.current?.getBoundingClientRect();
    if (!rect || !live || !(rect.width > 0) || !(rect.height > 0)) return null;
    return {
      xPx: ((clientX - rect.left) / rect.width) * live.widthPx,
      yPx: ((clientY - rect.top) / rect.height) * live.heightPx,
    };
  };

  /** Puts an accepted move into the job's placement and says what it means; a refusal changes nothing. */
  const accept = (r: Result<Placement>, note: string | null = null) => {
    if (!r.ok) {
      setMoveNote(r.refusal.message);
      return;
    }
    place(r.value);
    const after = printing ? afterMove(printing, r.value) : noOverhangReport;
    setMoveNote([note, after].filter((x): x is string => !!x).join(" ") || null);
  };

  const printableAt = (pic: PicturePoint): PrintablePoint | null => {
    if (!calibration || !printing) return null;
    const r = toPrintable(calibration, printing, pic);
    if (!r.ok) {
      setMoveNote(r.refusal.message);
      return null;
    }
    return r.value;
  };

  const tap = (pic: PicturePoint) => {
    if (!calibration || !placement || !printing) return;
    if (tool === "MEASURE" && !matching) {
      const m = toPlaten(calibration, pic);
      if (!m.ok) {
        setMoveNote(m.refusal.message);
        return;
      }
      setMeasure((pts) => (pts.length >= 2 ? [{ pic, mm: m.value }] : [...pts, { pic, mm: m.value }]));
      return;
    }
    const at = printableAt(pic);
    if (!at) return;
    if (matching) {
      setPending((o) => offsetAfterTap(o, placement, at));
      return;
    }
    if (tool === "COLLAR") {
      const m = toPlaten(calibration, pic);
      if (m.ok) setCollar({ pic, mm: m.value });
      accept(belowCollar(placement, at, gapMm), collarNote(gapMm, unit));
      return;
    }
    accept(centreOn(placement, at));
  };

  const onPointerDown = (e: React.PointerEvent<HTMLDivElement>) => {
    if (marking || !armed || !placement || e.button !== 0) return;
    const pic = picturePoint(e.clientX, e.clientY);
    if (!pic) return;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    gesture.current = {
      id: e.pointerId,
      x0: e.clientX,
      y0: e.clientY,
      pic,
      placement,
      pending,
      moved: false,
    };
  };

  const onPointerMove = (e: React.PointerEvent<HTMLDivElement>) => {
    const g = gesture.current;
    if (!g || g.id !== e.pointerId) return;
    if (!g.moved && Math.hypot(e.clientX - g.x0, e.clientY - g.y0) <= tapPx) return;
    g.moved = true;
    // Only the placement gesture drags; measuring and the collar take taps.
    if (tool !== "PLACE" && !matching) return;
    const now = picturePoint(e.clientX, e.clientY);
    if (!now) return;
    const from = printableAt(g.pic);
    const to = from && printableAt(now);
    if (!from || !to) return;
    if (matching)
      setPending({ dxMm: g.pending.dxMm + to.xMm - from.xMm, dyMm: g.pending.dyMm + to.yMm - from.yMm });
    else accept(dragPlacement(g.placement, from, to));
  };

  const onPointerUp = (e: React.PointerEvent<HTMLDivElement>) => {
    const g = gesture.current;
    if (!g || g.id !== e.pointerId) return;
    gesture.current = null;
    if (!g.moved) tap(g.pic);
  };

  const doNudge = (d: Direction, large: boolean) => {
    if (!placement || !printing) return;
    const step = nudgeStepMm(unit, large);
    if (matching) {
      const [ux, uy] = calibration ? nudgeDirection(calibration, printing, placement, d) : [0, 0];
      setPending((o) => ({ dxMm: o.dxMm + ux * step, dyMm: o.dyMm + uy * step }));
      return;
    }
    accept(nudge(calibration, printing, placement, d, step));
  };

  const arrows: Record<string, Direction> = {
    ArrowUp: "up",
    ArrowDown: "down",
    ArrowLeft: "left",
    ArrowRight: "right",
  };
  const onKeyDown = (e: React.KeyboardEvent<HTMLDivElement>) => {
    const d = arrows[e.key];
    if (!d || !armed || (tool !== "PLACE" && !matching)) return;
    e.preventDefault();
    doNudge(d, e.shiftKey);
  };

  const commitGap = () => {
    const mm = parseGap(gapInput, unit);
    if (mm === null) setGapInput(gapText(gapMm, unit));
    else setGapMm(mm);
  };

  const freeze = async () => {
    if (frozen) {
      setFrozen(null);
      return;
    }
    setStillError(null);
    const s = stream;
    try {
      const blob = await takeStill(videoRef.current, live);
      // A still from a stream that has since been replaced belongs to nothing on screen.
      if (streamRef.current !== s || !s || !live || !chosen) return;
      setFrozen({ url: URL.createObjectURL(blob), deviceId: chosen.deviceId, ...live, stream: s });
    } catch (e) {
      setStillError(`The picture could not be frozen: ${errText(e)}`);
    }
  };

  const takeReference = async () => {
    setStillError(null);
    const s = stream;
    try {
      const blob = await takeStill(videoRef.current, live);
      if (streamRef.current !== s || !s || !live || !chosen) return;
      setReference({ url: URL.createObjectURL(blob), deviceId: chosen.deviceId, ...live, stream: s });
      setBlink(false);
    } catch (e) {
      setStillError(`The reference picture could not be taken: ${errText(e)}`);
    }
  };

  const startMatch = () => {
    setPending(saved ? { dxMm: saved.dxMm, dyMm: saved.dyMm } : { dxMm: 0, dyMm: 0 });
    setMatching(true);
    setShowArt(true);
    setMeasure([]);
    setOffsetMessage(null);
  };

  const saveOffset = async () => {
    if (!platen) return;
    const o: PrintOffset = {
      dxMm: pending.dxMm,
      dyMm: pending.dyMm,
      measuredAtMs: deps.now(),
      printerProfileId,
      platenId: platen.id,
    };
    try {
      await deps.settings.set(printOffsetKey(printerProfileId, platen.id), printOffsetText(o));
    } catch (e) {
      setOffsetMessage(
        `The print offset could not be saved (${errText(e)}). It is still being matched — try Save again.`,
      );
      return;
    }
    setSaved(o);
    setMatching(false);
    setOffsetError(null);
    setOffsetMessage("Print offset saved for this printer and platen.");
  };

  const clearOffset = async () => {
    if (!platen) return;
    try {
      await deps.settings.set(printOffsetKey(printerProfileId, platen.id), "");
    } catch (e) {
      setOffsetMessage(`The print offset could not be cleared: ${errText(e)}`);
      return;
    }
    setSaved(null);
    setOffsetMessage(null);
    deps.notify("info", "Print offset cleared: the overlay shows where the RIP places the artwork again.");
  };

  const saveSnapshot = async () => {
    if (!live || !stream) return;
    setBusy(true);
    try {
      const at = new Date(deps.now());
      const frozenShown = !!frozen && frozen.stream === stream && !!frozenRef.current;
      const source: CanvasImageSource | null = frozenShown ? frozenRef.current : videoRef.current;
      if (!source) throw new Error("there is no camera picture to save");
      const drawnShapes = overlay?.kind === "CALIBRATED" ? overlay.shapes : null;
      const quad =
        drawnShapes && overlay?.artworkCornersPx && placement
          ? squareToQuad(overlay.artworkCornersPx, placement.mirrored)
          : null;
      const artShown =
        !!drawnShapes && showArt && !!artwork?.url && !!overlay?.artworkCornersPx && !!placement;
      if (artShown && !quad)
        throw new Error("The artwork could not be drawn in perspective, so no snapshot was made.");
      const image = artShown && artwork?.url ? await loadImage(artwork.url) : null;
      const offsetState: OffsetState = matching
        ? { kind: "MATCHING", description: describeOffset(pending.dxMm, pending.dyMm, unit) }
        : saved
          ? { kind: "APPLIED", description: describeOffset(saved.dxMm, saved.dyMm, unit) }
          : { kind: "NONE" };
      const caption = captionLines({
        takenAt: mediumDateTime(at.getTime()),
        calibrated: !!drawnShapes,
        frozen: frozenShown,
        artwork:
          // Named only when something of it is on the picture: its picture or its outline.
          drawnShapes?.artwork && placement && (artShown || showOutlines || overlay?.overhang?.overhangs)
            ? {
                name: artwork?.fileName ?? null,
                widthMm: placement.widthMm,
                heightMm: placement.heightMm,
                rotationDeg: placement.rotationDeg,
                mirrored: placement.mirrored,
              }
            : null,
        overhangNote: overlay?.overhang?.note ?? null,
        offset: offsetState,
        unit,
      });
      const canvas = document.createElement("canvas");
      const failed = drawSnapshot(canvas, {
        widthPx: live.widthPx,
        heightPx: live.heightPx,
        source,
        drawn: drawnShapes
          ? {
              artwork:
                image && quad && artwork
                  ? {
                      image,
                      widthPx: artwork.widthPx,
                      heightPx: artwork.heightPx,
                      mapping: quad,
                      opacity: artOpacity,
                    }
                  : null,
              outlines: showOutlines,
              platen: drawnShapes.platen,
              printable: drawnShapes.printable,
              artworkOutline: drawnShapes.artwork,
              overhangs: !!overlay?.overhang?.overhangs,
            }
          : null,
        caption,
      });
      if (failed) throw new Error(failed);
      const blob = await new Promise<Blob | null>((done) => canvas.toBlob(done, "image/png"));
      if (!blob) throw new Error("the picture could not be encoded as a PNG");
      const bytes = new Uint8Array(await blob.arrayBuffer());
      const path = await deps.saveDialog(snapshotName(at, artwork?.fileName ?? null));
      if (!path) return;
      await deps.writeSnapshot(path, bytes);
      deps.notify("success", `Placement snapshot saved to ${path}.`);
    } catch (e) {
      deps.notify("error", `The placement snapshot was not saved: ${errText(e)}`);
    } finally {
      setBusy(false);
    }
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
  const printableCornersPx = useMemo(() => {
    if (!rescueOverlay || !printing || !inUse || overlay?.kind !== "CALIBRATED") return null;
    const l = printing.marginLeftMm;
    const t = printing.marginTopMm;
    const r = printing.widthMm - printing.marginRightMm;
    const b = printing.heightMm - printing.marginBottomMm;
    const pts = [
      [l, t],
      [r, t],
      [r, b],
      [l, b],
    ].map(([x, y]) => mapPoint(inUse.calibration.toImagePx, x!, y!));
    return pts.every((q) => q) ? pts.map((q) => ({ xPx: q!.x, yPx: q!.y })) : null;
  }, [rescueOverlay, printing, inUse, overlay]);
  const rescueMatrix =
    rescueOverlay && printableCornersPx
      ? perspectiveMatrix(rescueOverlay.widthPx, rescueOverlay.heightPx, printableCornersPx, false)
      : null;
  const outsideFrame = overlay?.kind === "CALIBRATED" && shapes && !shapes.platen.fullyInsideFrame;
  const u = (p: PicturePoint) => (live ? (p.xPx / live.widthPx) * 100 : 0);
  const v = (p: PicturePoint) => (live ? (p.yPx / live.heightPx) * 100 : 0);
  const viewFilter =
    brightness !== 1 || contrast !== 1 ? `brightness(${brightness}) contrast(${contrast})` : undefined;

  // The grid lies on the platen itself and is drawn through the calibration.
  const spacing = gridSpacingMm[grid];
  const gridPx = useMemo(() => {
    if (!calibration || !platen || spacing === null) return [];
    const out: { centre: boolean; at: { x1: number; y1: number; x2: number; y2: number } }[] = [];
    for (const l of gridLines(platen, spacing)) {
      const a = toImage(calibration, l.from);
      const b = toImage(calibration, l.to);
      if (!a || !b || !live) continue;
      out.push({
        centre: l.centre,
        at: {
          x1: (a.xPx / live.widthPx) * 100,
          y1: (a.yPx / live.heightPx) * 100,
          x2: (b.xPx / live.widthPx) * 100,
          y2: (b.yPx / live.heightPx) * 100,
        },
      });
    }
    return out;
  }, [calibration, platen, spacing, live]);

  // A raised zoom scrolls the artwork's centre, or the picture's, into the middle of the view.
  const artCentre = overlay?.artworkCornersPx
    ? {
        xPx: overlay.artworkCornersPx.reduce((t, p) => t + p.xPx, 0) / 4,
        yPx: overlay.artworkCornersPx.reduce((t, p) => t + p.yPx, 0) / 4,
      }
    : null;
  const zoomCentreRef = useRef<{ u: number; v: number }>({ u: 0.5, v: 0.5 });
  zoomCentreRef.current =
    artCentre && live ? { u: u(artCentre) / 100, v: v(artCentre) / 100 } : { u: 0.5, v: 0.5 };
  useEffect(() => {
    const vp = viewportRef.current;
    const st = stageRef.current;
    if (!vp || !st || zoom === 1) return;
    const c = zoomCentreRef.current;
    vp.scrollLeft = c.u * st.clientWidth - vp.clientWidth / 2;
    vp.scrollTop = c.v * st.clientHeight - vp.clientHeight / 2;
  }, [zoom]);

  const stageLabel = marking
    ? "Camera picture: click the next platen corner"
    : !armed
      ? "Camera picture"
      : matching
        ? "Camera picture: drag the artwork onto the printed ink or tap where its centre printed; arrow keys nudge it, Shift for a larger step"
        : tool === "MEASURE"
          ? "Camera picture: tap two points to measure between them"
          : tool === "COLLAR"
            ? "Camera picture: tap the centre of the collar"
            : "Camera picture: drag the artwork or tap where its centre should go; arrow keys nudge it, Shift for a larger step";

  const stepText = (large: boolean) =>
    unit === "in" ? (large ? "1/2 in" : "1/16 in") : lengthText(nudgeStepMm(unit, large), unit);
  const offsetNote = offsetError ? offsetError : saved ? savedOffsetNote(saved, unit) : offsetNotMeasured;
  const noMove = matching || !placement || !artwork;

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
        <li data-tone={saved ? "ok" : "idle"}>Print offset: {saved ? "Measured" : "Not measured"}</li>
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
        {moveNote && <p data-testid="camera-move-note">{moveNote}</p>}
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
        <div className="platen-camera__viewport" ref={viewportRef} hidden={!showStage}>
          <div
            ref={stageRef}
            className="platen-camera__stage"
            style={
              live
                ? {
                    aspectRatio: `${live.widthPx} / ${live.heightPx}`,
                    // At zoom 1 the whole picture fits the window's height as well as its width.
                    width: `calc(${zoom} * min(100%, calc((100vh - 240px) * ${live.widthPx / live.heightPx})))`,
                    maxWidth: `${960 * zoom}px`,
                  }
                : undefined
            }
            onClick={onPictureClick}
            onPointerDown={onPointerDown}
            onPointerMove={onPointerMove}
            onPointerUp={onPointerUp}
            onPointerCancel={() => {
              gesture.current = null;
            }}
            onKeyDown={onKeyDown}
            tabIndex={armed ? 0 : undefined}
            data-marking={marking || undefined}
            data-armed={armed || undefined}
            data-testid="camera-stage"
            role="group"
            aria-label={stageLabel}
          >
            <video
              ref={videoRef}
              muted
              playsInline
              data-testid="camera-video"
              style={viewFilter ? { filter: viewFilter } : undefined}
            />
            {frozen && frozen.stream === stream && (
              <img
                ref={frozenRef}
                className="platen-camera__layer"
                src={frozen.url}
                alt=""
                data-testid="camera-frozen"
                style={viewFilter ? { filter: viewFilter } : undefined}
              />
            )}
            {reference && referenceFits && ghost && (
              <img
                className="platen-camera__layer"
                src={reference.url}
                alt=""
                data-testid="camera-ghost"
                data-blink={blink || undefined}
                style={{ opacity: blink ? (blinkShown ? 1 : 0) : ghostOpacity }}
              />
            )}
            {rescueMatrix && rescueOverlay && (
              <img
                className="platen-camera__art"
                src={rescueOverlay.url}
                alt=""
                width={rescueOverlay.widthPx}
                height={rescueOverlay.heightPx}
                data-testid="camera-rescue-overlay"
                style={{
                  width: rescueOverlay.widthPx,
                  height: rescueOverlay.heightPx,
                  opacity: rescueOverlay.opacity,
                  transform: `scale(${live ? stageWidth / live.widthPx : 1}) matrix3d(${rescueMatrix.join(",")})`,
                }}
              />
            )}
            {!rescueMatrix && artMatrix && artwork?.url && showArt && (
              <img
                className="platen-camera__art"
                src={artwork.url}
                alt=""
                width={artwork.widthPx}
                height={artwork.heightPx}
                data-testid="camera-artwork"
                style={{
                  width: artwork.widthPx,
                  height: artwork.heightPx,
                  opacity: artOpacity,
                  transform: `scale(${live ? stageWidth / live.widthPx : 1}) matrix3d(${artMatrix.join(",")})`,
                }}
              />
            )}
            {shapes && live && (
              <svg viewBox="0 0 100 100" preserveAspectRatio="none" aria-hidden="true">
                {gridPx.map((l, i) => (
                  <g key={i} data-centre={l.centre || undefined}>
                    {l.centre && <line className="platen-camera__grid-under" {...l.at} />}
                    <line className="platen-camera__grid" {...l.at} />
                  </g>
                ))}
                {showOutlines && (
                  <>
                    <polygon className="platen-camera__platen" points={poly(shapes.platen)} />
                    <polygon className="platen-camera__printable" points={poly(shapes.printable)} />
                  </>
                )}
                {shapes.artwork && (showOutlines || overlay?.overhang?.overhangs) && (
                  <polygon
                    className="platen-camera__artwork"
                    data-overhangs={overlay?.overhang?.overhangs || undefined}
                    data-testid="camera-artwork-outline"
                    points={poly(shapes.artwork)}
                  />
                )}
                {measure.length === 2 && (
                  <line
                    className="platen-camera__measure"
                    x1={u(measure[0]!.pic)}
                    y1={v(measure[0]!.pic)}
                    x2={u(measure[1]!.pic)}
                    y2={v(measure[1]!.pic)}
                  />
                )}
              </svg>
            )}
            {live &&
              measure.map((m, i) => (
                <span
                  key={`m${i}`}
                  className="platen-camera__marker"
                  style={{ left: `${u(m.pic)}%`, top: `${v(m.pic)}%` }}
                >
                  {i === 0 ? "A" : "B"}
                </span>
              ))}
            {live && collar && (
              <span
                className="platen-camera__marker"
                style={{ left: `${u(collar.pic)}%`, top: `${v(collar.pic)}%` }}
              >
                Collar
              </span>
            )}
            {live &&
              picks.map((p, i) => (
                <span
                  key={i}
                  className="platen-camera__pick"
                  style={{
                    left: `${(p.xPx / live.widthPx) * 100}%`,
                    top: `${(p.yPx / live.heightPx) * 100}%`,
                  }}
                >
                  {i + 1}
                </span>
              ))}
          </div>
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
            {point.reason && <p>{point.reason}</p>}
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
      {stream && (
        <section className="platen-camera__tools" aria-label="Artwork positioning">
          <fieldset>
            <legend>Show</legend>
            <label>
              <input type="checkbox" checked={showArt} onChange={(e) => setShowArt(e.target.checked)} />{" "}
              Artwork picture
            </label>
            <label title="How solid the artwork picture looks over the garment">
              Opacity{" "}
              <input
                type="range"
                min={0.1}
                max={1}
                step={0.05}
                value={artOpacity}
                onChange={(e) => setArtOpacity(Number(e.target.value))}
              />
            </label>
            <label>
              <input
                type="checkbox"
                checked={showOutlines}
                onChange={(e) => setShowOutlines(e.target.checked)}
              />{" "}
              Outlines
            </label>
            <label>
              Grid{" "}
              <select value={grid} onChange={(e) => setGrid(e.target.value as GridChoice)}>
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
                <button key={z} type="button" aria-pressed={zoom === z} onClick={() => setZoom(z)}>
                  {z}×
                </button>
              ))}
            </span>
            <button
              type="button"
              aria-pressed={!!frozen}
              title="Hold the current picture still while you line up the artwork"
              onClick={() => void freeze()}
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
                  value={brightness}
                  onChange={(e) => setBrightness(clampView(Number(e.target.value)))}
                />
              </label>
              <label>
                Contrast{" "}
                <input
                  type="range"
                  min={0.5}
                  max={2.5}
                  step={0.05}
                  value={contrast}
                  onChange={(e) => setContrast(clampView(Number(e.target.value)))}
                />
              </label>
              <button
                type="button"
                disabled={brightness === 1 && contrast === 1}
                title="Display only — nothing measured or saved changes"
                onClick={() => {
                  setBrightness(1);
                  setContrast(1);
                }}
              >
                Reset
              </button>
            </fieldset>
          </fieldset>

          <fieldset>
            <legend>Position</legend>
            {!calibration ? (
              <p>
                Calibrate the platen corners first — until then the picture is not a measurement and nothing
                here can place artwork on it.
              </p>
            ) : !placement || !artwork ? (
              <p>Select artwork in the Print workspace to position it here.</p>
            ) : (
              <>
                <span role="radiogroup" aria-label="Pointer" className="platen-camera__buttons">
                  Pointer
                  {(
                    [
                      ["PLACE", "Drag to place"],
                      ["COLLAR", "Below collar"],
                      ["MEASURE", "Measure"],
                    ] as const
                  ).map(([t, label]) => (
                    <label key={t}>
                      <input
                        type="radio"
                        name={`${gapId}-tool`}
                        checked={tool === t}
                        disabled={matching}
                        onChange={() => setTool(t)}
                      />{" "}
                      {label}
                    </label>
                  ))}
                </span>
                {tool === "COLLAR" && (
                  <p>
                    <label htmlFor={gapId}>Gap below collar ({unit})</label>{" "}
                    <input
                      id={gapId}
                      inputMode="decimal"
                      value={gapInput}
                      onChange={(e) => setGapInput(e.target.value)}
                      onBlur={commitGap}
                      onKeyDown={(e) => {
                        if (e.key === "Enter") commitGap();
                      }}
                    />{" "}
                    Click the centre of the collar on the picture. The design is centred under it with its top
                    this far below.
                  </p>
                )}
                {tool === "MEASURE" && (
                  <p>
                    <span data-testid="camera-measured">
                      {measure.length === 2
                        ? measurement(measure[0]!.mm, measure[1]!.mm, unit)
                        : measure.length === 1
                          ? "Point A is marked. Tap point B."
                          : "Tap two points on the picture to measure between them."}
                    </span>{" "}
                    <button type="button" disabled={measure.length === 0} onClick={() => setMeasure([])}>
                      Clear
                    </button>
                  </p>
                )}
              </>
            )}
            <span role="group" aria-label="Nudge" className="platen-camera__buttons">
              {(
                [
                  ["up", "Nudge up"],
                  ["left", "Nudge left"],
                  ["right", "Nudge right"],
                  ["down", "Nudge down"],
                ] as const
              ).map(([d, label]) => (
                <button key={d} type="button" disabled={!canPosition} onClick={(e) => doNudge(d, e.shiftKey)}>
                  {label}
                </button>
              ))}
            </span>
            <p>
              {stepText(false)} per press, {stepText(true)} with Shift. Arrow keys work on the picture too, in
              the directions the picture shows.
            </p>
            <span role="group" aria-label="Size" className="platen-camera__buttons">
              Size
              <button
                type="button"
                disabled={noMove}
                onClick={() => placement && accept(resize(placement, 1 / sizeStep))}
              >
                −5%
              </button>
              <button
                type="button"
                disabled={noMove}
                onClick={() => placement && accept(resize(placement, sizeStep))}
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
                  onClick={() => placement && accept(rotateBy(placement, d))}
                >
                  {d > 0 ? `+${d}°` : `${d}°`}
                </button>
              ))}
              <button
                type="button"
                disabled={noMove}
                onClick={() => placement && accept(rotateTo(placement, 0))}
              >
                0°
              </button>
            </span>
            <button
              type="button"
              disabled={noMove}
              onClick={() => placement && printing && accept(centreLeftRight(printing, placement))}
            >
              Centre left–right on platen
            </button>
            {placement && <p data-testid="camera-placement-summary">{placementSummary(placement, unit)}</p>}
          </fieldset>

          <fieldset>
            <legend>Batch and records</legend>
            <button
              type="button"
              title="Keep a picture of this loaded garment to line the next one up with"
              onClick={() => void takeReference()}
            >
              Take reference picture
            </button>
            {reference && (
              <>
                <label>
                  <input type="checkbox" checked={ghost} onChange={(e) => setGhost(e.target.checked)} /> Ghost
                  over live
                </label>
                <label>
                  Ghost opacity{" "}
                  <input
                    type="range"
                    min={0.1}
                    max={0.9}
                    step={0.05}
                    value={ghostOpacity}
                    onChange={(e) => setGhostOpacity(Number(e.target.value))}
                  />
                </label>
                <button
                  type="button"
                  aria-pressed={blink}
                  title="Alternate the reference and live picture to reveal alignment changes"
                  onClick={() => setBlink((b) => !b)}
                >
                  Blink compare
                </button>
                <button
                  type="button"
                  onClick={() => {
                    setReference(null);
                    setBlink(false);
                  }}
                >
                  Discard
                </button>
              </>
            )}
            {reference && !referenceFits && (
              <p>
                The reference picture was taken with another camera or at another picture size, so it is not
                shown — it would line up with nothing.
              </p>
            )}
            {stillError && <p role="alert">{stillError}</p>}
            <button
              type="button"
              disabled={busy || !live}
              title="Save the picture with the artwork drawn on it, as a PNG"
              onClick={() => void saveSnapshot()}
            >
              Save placement snapshot…
            </button>
            <p>
              For a customer&apos;s approval or the job&apos;s record. It is a preview, and says so on it.
            </p>
          </fieldset>

          <fieldset>
            <legend>Print offset</legend>
            <p data-testid="camera-offset-note">{offsetNote}</p>
            {matching ? (
              <>
                <ol>
                  <li>Leave the test print on the platen and do not change the placement.</li>
                  <li>
                    Drag the artwork picture, or use the arrows, until it sits exactly on the printed ink — a
                    tap centres it on that spot.
                  </li>
                  <li>Save the offset.</li>
                </ol>
                <p role="status">Offset being matched: {describeOffset(pending.dxMm, pending.dyMm, unit)}.</p>
                <div className="platen-camera__buttons">
                  <button type="button" onClick={() => void saveOffset()}>
                    Save offset
                  </button>
                  <button type="button" onClick={() => setMatching(false)}>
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
                  onClick={startMatch}
                >
                  Match to test print
                </button>
                {saved && (
                  <button type="button" onClick={() => void clearOffset()}>
                    Clear offset
                  </button>
                )}
              </div>
            )}
            {offsetMessage && <p role="status">{offsetMessage}</p>}
          </fieldset>
        </section>
      )}
      {stream && calibratedFits && printing && inUse && live && rescue
        ? rescue({
            platen: printing,
            toImagePx: inUse.calibration.toImagePx,
            frame: live,
            video: () => videoRef.current,
            showOverlay: setRescueOverlay,
          })
        : null}
      {stream && !calibratedFits && platen && (
        <p>Rescue this shirt (AI) appears here once the platen corners are marked for this camera.</p>
      )}
      {stream && !platen && (
        <p>
          No platen is selected, so the overlay has nothing to draw. Choose one in Job setup above — an
          overlay is a claim about where ink lands, and it needs a platen to be a claim about.
        </p>
      )}
    </section>
  );
}
