// How the front end finds, remembers and opens a camera through the web view's media devices,
// explains a failure without guessing, and takes one still photo.

export type PermissionState = "GRANTED" | "DENIED" | "PROMPT" | "UNKNOWN";

/** The platform's camera permission answer, read trimmed and in any case. */
export function permissionState(raw: unknown): PermissionState {
  const s = typeof raw === "string" ? raw.trim().toLowerCase() : "";
  if (s === "granted") return "GRANTED";
  if (s === "denied") return "DENIED";
  if (s === "prompt") return "PROMPT";
  return "UNKNOWN";
}

export type CameraEntry = {
  deviceId: string;
  label: string | null;
  displayName: string;
  position: number;
  selectable: boolean;
};

/** The video inputs of a device enumeration, numbered from 1. */
export function cameraEntries(devices: { kind: string; deviceId: string; label: string }[]): CameraEntry[] {
  return devices
    .filter((d) => d.kind === "videoinput")
    .map((d, i) => {
      const label = d.label.trim() ? d.label : null;
      return {
        deviceId: d.deviceId,
        label,
        displayName: label ?? `Camera ${i + 1}`,
        position: i + 1,
        selectable: d.deviceId.trim() !== "",
      };
    });
}

/** What the list says about itself: missing names, ids withheld, ids reported twice; "" when all is plain. */
export function cameraListNote(cameras: CameraEntry[], permission: PermissionState): string {
  const granted = permission === "GRANTED";
  const n = cameras.length;
  const out: string[] = [];
  if (n === 0)
    out.push(
      granted
        ? "No camera was reported. Camera access is granted, so this is the platform saying there is nothing attached."
        : "No camera was reported. That may mean nothing is attached, or that the platform is withholding the whole list until camera access is granted — this app cannot tell which.",
    );
  const unnamed = cameras.filter((c) => c.label === null).length;
  if (n > 0 && unnamed === n)
    out.push(
      (n === 1
        ? `${n} camera is present, but its name is not available`
        : `${n} cameras are present, but their names are not available`) +
        (granted
          ? ": camera access is granted and the platform still supplied no name."
          : " because camera access has not been granted. Grant access and read the list again to see real names."),
    );
  else if (unnamed > 0)
    out.push(
      `${unnamed} of ${n} cameras have no name` +
        (granted ? "; the platform supplied none for them." : " until camera access is granted."),
    );
  const blocked = cameras.filter((c) => !c.selectable).length;
  if (blocked > 0)
    out.push(
      `${blocked} of them cannot be chosen yet: the platform withheld the device identifier, and a camera cannot be opened without one.`,
    );
  const ids = cameras.filter((c) => c.selectable).map((c) => c.deviceId);
  const repeated = new Set(ids.filter((id, i) => ids.indexOf(id) !== i)).size;
  if (repeated > 0)
    out.push(
      repeated === 1
        ? "1 device identifier was reported more than once, so a remembered camera cannot be matched unambiguously. Choose the camera again."
        : `${repeated} device identifiers were reported more than once, so a remembered camera cannot be matched unambiguously. Choose the camera again.`,
    );
  return out.join(" ");
}

/** The open camera has gone when it left the list and its video track is no longer live. */
export const chosenGone = (
  cameras: readonly CameraEntry[],
  chosenId: string,
  track: { readyState: string } | undefined,
): boolean => !cameras.some((c) => c.deviceId === chosenId) && (!track || track.readyState !== "live");

/** One line on what the open video track is doing. */
export function trackDescription(t: {
  readyState: string;
  muted: boolean;
  width?: number | undefined;
  height?: number | undefined;
  frameRate?: number | undefined;
}): string {
  const size = t.width && t.height ? `${t.width}×${t.height}` : "not reported";
  const rate =
    t.frameRate && Number.isFinite(t.frameRate) ? `${Math.round(t.frameRate)} fps` : "rate not reported";
  return (
    `Track: ${t.readyState}, ${size} at ${rate}` +
    (t.muted
      ? " — MUTED, meaning the camera is not delivering frames right now. Another app may hold the camera, and on some cameras a closed privacy shutter does this; this app cannot tell which."
      : " — delivering.")
  );
}

export const blackPictureAdvice =
  "The picture is black. If this camera has a privacy cover, slide it open — a covered lens can still send a picture, just a black one. If it is open, check the camera is not facing something dark and that the room has light.";

/** The request for one camera: its exact id is the only hard requirement. */
export const captureConstraints = (deviceId: string): MediaStreamConstraints => ({
  video: {
    deviceId: { exact: deviceId },
    width: { ideal: 1920 },
    height: { ideal: 1080 },
    frameRate: { ideal: 30 },
  },
  audio: false,
});

/** An id collapsed to single blanks and cut to 24 characters. */
export function shortId(id: string): string {
  const s = id.replace(/\s+/g, " ").trim();
  return s.length > 24 ? `${s.slice(0, 24)}…` : s;
}

export type RememberedCamera =
  | { kind: "NOT_CHOSEN"; reason: string }
  | { kind: "ACTIVE"; camera: CameraEntry }
  | { kind: "AMBIGUOUS"; reason: string }
  | { kind: "IDENTITY_WITHHELD"; reason: string }
  | { kind: "LOST"; cause: "NO_CAMERAS_AT_ALL" | "STILL_OTHER_CAMERAS"; reason: string };

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);
const why =
  "It may have been disconnected (a phone taken out of range, a lid closed, a cable pulled), or the platform may have issued it a new identifier since it was remembered. This app cannot tell those apart.";
const nothingChosen =
  "No other camera has been selected in its place — a different camera would show a different scene while everything else on screen stayed the same.";

/** The remembered camera looked for in the current list. */
export function resolveRemembered(
  remembered: { deviceId: string; label: string | null } | null,
  cameras: CameraEntry[],
  permission: PermissionState,
): RememberedCamera {
  if (!remembered || !remembered.deviceId)
    return {
      kind: "NOT_CHOSEN",
      reason:
        "No camera has been chosen yet. Nothing is opened until one is picked — this app does not select a camera on the operator's behalf.",
    };
  const name = remembered.label
    ? `"${remembered.label}"`
    : `the camera stored as ${shortId(remembered.deviceId)}`;
  const matches = cameras.filter((c) => c.selectable && c.deviceId === remembered.deviceId);
  if (matches.length === 1) return { kind: "ACTIVE", camera: matches[0]! };
  if (matches.length > 1)
    return {
      kind: "AMBIGUOUS",
      reason: `${matches.length} cameras report the same identifier (${shortId(remembered.deviceId)}), so which one was chosen cannot be worked out. No camera has been opened: picking the first match would be a coin toss dressed up as a memory. Choose the camera again.`,
    };
  const selectable = cameras.filter((c) => c.selectable);
  if (cameras.length > 0 && selectable.length === 0)
    return {
      kind: "IDENTITY_WITHHELD",
      reason: `${cameras.length} ${plural(cameras.length, "camera is present but the platform withheld its identifier", "cameras are present but the platform withheld their identifiers")}, so ${name} could not be looked for. This is not a report that it has gone. Grant camera access and read the list again.`,
    };
  if (cameras.length === 0)
    return {
      kind: "LOST",
      cause: "NO_CAMERAS_AT_ALL",
      reason:
        `${name} is not available, and no camera at all is currently listed. ${why} ${nothingChosen}` +
        (permission !== "GRANTED"
          ? " Note also that camera access has not been granted, and some platforms withhold the entire device list until it is."
          : ""),
    };
  const sameName = remembered.label ? selectable.filter((c) => c.label === remembered.label).length : 0;
  return {
    kind: "LOST",
    cause: "STILL_OTHER_CAMERAS",
    reason:
      `${name} is no longer in the camera list. ${selectable.length} other ${plural(selectable.length, "camera is", "cameras are")} available. ${why} ${nothingChosen}` +
      (sameName > 0
        ? ` ${sameName} present ${plural(sameName, "camera carries", "cameras carry")} the same name; that is a suggestion to confirm, not proof it is the same device.`
        : ""),
  };
}

export type FailureExplanation = {
  errorName: string;
  impliesPermission: "DENIED" | "NO_DEVICES" | null;
  headline: string;
  detail: string;
  nextAction: string;
};

const exactIdOnly =
  "The only hard requirement of the request is the camera's exact id; its size and frame rate are preferences.";

/** What a failed camera request means, by the error's name; nothing is guessed beyond it. */
export function explainFailure(error: unknown): FailureExplanation {
  const e = error as { name?: unknown; constraint?: unknown } | null;
  const errorName = typeof e?.name === "string" ? e.name : "";
  const constraint = typeof e?.constraint === "string" ? e.constraint : "";
  switch (errorName) {
    case "NotAllowedError":
      return {
        errorName,
        impliesPermission: "DENIED",
        headline: "The camera request was refused",
        detail: "The platform refused camera access before any camera was opened.",
        nextAction:
          "Allow this application to use the camera in the desktop's privacy settings and in the web view's own camera permission, then quit and reopen it. The desktop and the web view keep their own refusal records, which this app cannot see, and no control in this window can make the prompt appear again. A program run outside its installed application has no identity the desktop can attribute the request to, so the request is refused without a prompt and nothing is added to the permission list: run the installed application instead.",
      };
    case "NotFoundError":
    case "DevicesNotFoundError":
      return {
        errorName,
        impliesPermission: "NO_DEVICES",
        headline: "No camera matched the request",
        detail: "The platform found no camera that could answer the request.",
        nextAction:
          "Refresh the camera list and choose again. Do not assume the previously chosen camera is still attached.",
      };
    case "NotReadableError":
    case "TrackStartError":
      return {
        errorName,
        impliesPermission: null,
        headline: "The camera exists but could not be started",
        detail:
          "The camera was found, but the platform could not start it; something else may be holding it.",
        nextAction:
          "Close anything else using the camera (video calls, a camera app, a capture utility) and try again.",
      };
    case "OverconstrainedError":
    case "ConstraintNotSatisfiedError":
      return {
        errorName,
        impliesPermission: null,
        headline: "The camera could not meet the request",
        detail:
          (constraint === "deviceId"
            ? "The platform has no camera with the exact id asked for."
            : constraint
              ? `The platform could not satisfy the constraint "${constraint}".`
              : "The platform did not name the constraint it could not satisfy.") + ` ${exactIdOnly}`,
        nextAction:
          "Rescan the camera list and choose the camera again. Do not assume it is still attached under the id it had before.",
      };
    case "SecurityError":
      return {
        errorName,
        impliesPermission: null,
        headline: "Camera use was blocked before it reached the device",
        detail: "The page's security rules stopped the request before it reached any camera.",
        nextAction:
          "Check that the app is running from its packaged secure origin before changing any system privacy setting.",
      };
    case "AbortError":
      return {
        errorName,
        impliesPermission: null,
        headline: "The camera request was aborted",
        detail: "The platform abandoned the request without saying why.",
        nextAction: "Try again.",
      };
    default:
      return {
        errorName,
        impliesPermission: null,
        headline: "The camera could not be opened",
        detail: `The platform reported ${errorName ? `"${errorName}"` : "(no error name)"}, which this app does not interpret.`,
        nextAction:
          "Refresh the camera list and try again; if it persists, record the error name above with the diagnostics bundle.",
      };
  }
}

/** Mean and maximum luma of RGBA pixels; null for an empty frame. */
export function frameStats(rgba: Uint8ClampedArray): { mean: number; max: number } | null {
  const n = Math.floor(rgba.length / 4);
  if (n === 0) return null;
  let sum = 0;
  let max = 0;
  for (let i = 0; i < n * 4; i += 4) {
    const y = 0.299 * rgba[i]! + 0.587 * rgba[i + 1]! + 0.114 * rgba[i + 2]!;
    sum += y;
    if (y > max) max = y;
  }
  return { mean: sum / n, max };
}

export const isBlackFrame = (s: { mean: number; max: number } | null) => !!s && s.mean <= 6 && s.max <= 20;

export const cameraSettingKey = "camera.selectedDeviceId";

export type StillDeps = {
  /** The remembered camera id, or null. */
  rememberedId: () => Promise<string | null>;
  getUserMedia: (constraints: MediaStreamConstraints) => Promise<MediaStream>;
  document: Document;
};

/** One still from the remembered camera as PNG bytes; every track is stopped whatever happens. */
export async function captureStill(deps: StillDeps): Promise<Uint8Array> {
  const id = (await deps.rememberedId())?.trim();
  if (!id)
    throw new Error(
      "No camera has been chosen yet. Pick one in the Camera workspace, or import a photo file.",
    );
  let stream: MediaStream;
  try {
    stream = await deps.getUserMedia(captureConstraints(id));
  } catch (error) {
    const x = explainFailure(error);
    throw new Error(`${x.headline}. ${x.nextAction}`);
  }
  try {
    const video = deps.document.createElement("video");
    video.muted = true;
    video.playsInline = true;
    video.srcObject = stream;
    await video.play();
    if (!video.videoWidth)
      await new Promise<void>((resolve, reject) => {
        video.addEventListener("loadeddata", () => resolve(), { once: true });
        video.addEventListener(
          "error",
          () => reject(new Error("The camera gave no picture, so no photo was taken.")),
          {
            once: true,
          },
        );
      });
    const canvas = deps.document.createElement("canvas");
    canvas.width = video.videoWidth;
    canvas.height = video.videoHeight;
    const context = canvas.getContext("2d");
    if (!context || canvas.width === 0) throw new Error("The camera gave no picture, so no photo was taken.");
    context.drawImage(video, 0, 0);
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png"));
    if (!blob) throw new Error("The photo could not be encoded.");
    return new Uint8Array(await blob.arrayBuffer());
  } finally {
    for (const track of stream.getTracks()) track.stop();
  }
}
