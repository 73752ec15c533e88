// The panel's camera: the device list and access, the chosen camera's stream, its state, the live
// picture's size, the track note and the black-picture watch. Whatever else is tied to the stream
// (the calibration in use, the marking, the stills) is forgotten through `onRelease` and `onGone`.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../../model/errorText";
import type { Frame } from "./calibration";
import {
  cameraEntries,
  captureConstraints,
  chosenGone,
  frameStats,
  isBlackFrame,
  permissionState,
  trackDescription,
  type CameraEntry,
  type PermissionState,
} from "./cameraAccess";
import { cameraFailureState, type CameraState } from "./overlay";

export type MediaLike = Pick<MediaDevices, "enumerateDevices" | "getUserMedia"> & {
  addEventListener?: MediaDevices["addEventListener"];
  removeEventListener?: MediaDevices["removeEventListener"];
};

export type Chosen = { deviceId: string; label: string | null };

/** What the panel opens cameras through: the browser's media devices and its permission query. */
export type CameraBrowser = { media: MediaLike | undefined; permission: () => Promise<unknown> };

export const browserCamera = (): CameraBrowser => ({
  media: typeof navigator !== "undefined" ? navigator.mediaDevices : undefined,
  permission: async () => {
    const query = navigator.permissions?.query;
    if (!query) return "unknown";
    return (await navigator.permissions.query({ name: "camera" as PermissionName })).state;
  },
});

const noMedia = "This build has no access to media devices, so no camera can be listed or opened.";

export const stopAll = (s: MediaStream | null) => s?.getTracks().forEach((t) => t.stop());

export type CameraDevice = ReturnType<typeof useCameraDevice>;

export function useCameraDevice({
  browser,
  remember,
  onRelease,
  onGone,
}: {
  browser: CameraBrowser;
  /** Keeps the chosen camera for the next time. */
  remember: (deviceId: string) => void;
  /** The stream was stopped or replaced: forget everything tied to it. */
  onRelease: () => void;
  /** The open camera left the system. */
  onGone: () => void;
}) {
  const [cameras, setCameras] = useState<CameraEntry[]>([]);
  const [permission, setPermission] = useState<PermissionState>("UNKNOWN");
  const [chosen, setChosen] = useState<Chosen | null>(null);
  const [stream, setStream] = useState<MediaStream | null>(null);
  const [state, setState] = useState<CameraState>({ kind: "NO_CAMERA_REQUESTED" });
  const [live, setLive] = useState<Frame | null>(null);
  const [trackNote, setTrackNote] = useState<string | null>(null);
  const [black, setBlack] = useState(false);
  const [playError, setPlayError] = useState<string | null>(null);
  const videoRef = useRef<HTMLVideoElement | null>(null);
  const streamRef = useRef<MediaStream | null>(null);
  streamRef.current = stream;
  const chosenRef = useRef<Chosen | null>(null);
  chosenRef.current = chosen;
  // The latest handlers, so the device list's callback stays the same from one render to the next.
  const onGoneRef = useRef(onGone);
  onGoneRef.current = onGone;

  const list = useCallback(async () => {
    if (!browser.media) {
      setState({ kind: "STREAM_FAILED", detail: noMedia });
      return;
    }
    let perm: PermissionState = "UNKNOWN";
    try {
      perm = permissionState(await browser.permission());
    } catch {
      perm = "UNKNOWN";
    }
    setPermission(perm);
    let found: CameraEntry[] = [];
    try {
      found = cameraEntries(await browser.media.enumerateDevices());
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
      onGoneRef.current();
      setState({ kind: "DEVICE_GONE", label: current.label });
    }
  }, [browser]);

  useEffect(() => {
    void list();
    const media = browser.media;
    const onChange = () => void list();
    media?.addEventListener?.("devicechange", onChange);
    return () => media?.removeEventListener?.("devicechange", onChange);
  }, [browser, list]);

  // Stop every track when the panel goes away.
  useEffect(() => () => stopAll(streamRef.current), []);

  const allowAccess = async () => {
    if (!browser.media) return;
    setState({ kind: "REQUESTING" });
    try {
      const s = await browser.media.getUserMedia({ video: true, audio: false });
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
    setLive(null);
    setBlack(false);
    setTrackNote(null);
    onRelease();
  };

  const open = async (c: Chosen) => {
    if (!browser.media) return;
    release();
    setChosen(c);
    setState({ kind: "REQUESTING" });
    try {
      const s = await browser.media.getUserMedia(captureConstraints(c.deviceId));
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
    remember(entry.deviceId);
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
      (e: unknown) => setPlayError(`The picture could not be played: ${errorText(e)}.`),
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

  return {
    hasMedia: !!browser.media,
    cameras,
    permission,
    chosen,
    stream,
    state,
    live,
    trackNote,
    black,
    playError,
    videoRef,
    streamRef,
    list,
    allowAccess,
    open,
    choose,
    stop,
  };
}
