// The stored form of a platen camera calibration: one record per platen, camera and picture size in
// the settings table, an index of the sizes saved for a platen and camera, and the refusals a record
// can earn. A record from another camera, platen size or picture size is never rescaled or reused,
// and a failed read never falls back to an older calibration.
import { errorText } from "../../model/errorText";
import { isFiniteNumber, joinList, shown } from "../../model/text";
import {
  solveCalibration,
  type Calibration,
  type Frame,
  type PicturePoint,
  type PlatenPoint,
  type Refusal,
  type Result,
} from "./calibration";

export type CalibrationRecord = {
  schemaVersion: 1;
  mmFrame: "PLATEN_ORIGIN";
  platenId: string;
  platenName: string | null;
  platenWidthMm: number;
  platenHeightMm: number;
  cameraDeviceId: string;
  cameraLabel: string | null;
  frameWidthPx: number;
  frameHeightPx: number;
  imageCornersPx: PicturePoint[];
  platenCornersMm: PlatenPoint[];
  capturedAtMs: number;
};

export type PlatenOwner = { id: string; name: string; widthMm: number; heightMm: number };
export type CameraOwner = { deviceId: string; label: string | null };

const part = (s: string) => `${Array.from(s).length}:${s}`;

export const calibrationKey = (platenId: string, cameraId: string, f: Frame) =>
  `camera.platenCalibration.k1/${part(platenId)}/${part(cameraId)}/${part(String(f.widthPx))}/${part(String(f.heightPx))}`;

export const framesIndexKey = (platenId: string, cameraId: string) =>
  `camera.platenCalibrationFrames.k1/${part(platenId)}/${part(cameraId)}`;

export const commonSizes: readonly Frame[] = [
  [640, 480],
  [1280, 720],
  [1920, 1080],
  [320, 240],
  [640, 360],
  [800, 600],
  [960, 540],
  [1024, 768],
  [1280, 960],
  [1600, 1200],
  [2592, 1944],
  [3840, 2160],
].map(([w, h]) => ({ widthPx: w!, heightPx: h! }));

/** Text from a record squeezed to single spaces and cut to 48 characters. */
export function quoted(s: string): string {
  const t = s.replace(/\s+/g, " ").trim();
  const chars = Array.from(t);
  return chars.length > 48 ? `${chars.slice(0, 48).join("")}…` : t;
}

const again = "Mark the four platen corners again to make a new calibration.";
const refuse = (kind: string, message: string, solve?: Refusal) => ({
  ok: false as const,
  refusal: { kind, message, ...(solve ? { solve } : {}) },
});

export const nothingStored =
  "This platen has not been calibrated with this camera at this picture size. Mark the four platen corners to calibrate; until then the outline is decorative and does not show where the print will land.";

const isWhole = (x: unknown) => isFiniteNumber(x) && Number.isInteger(x) && x > 0;

/** The fields of a stored text, checked in order; the first failure wins. */
export function parseRecord(text: string | null | undefined): Result<CalibrationRecord> {
  if (text == null || text.trim() === "") return refuse("NOTHING_STORED", nothingStored);
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch (e) {
    return refuse(
      "MALFORMED_JSON",
      `The saved calibration is not readable JSON (${quoted(errorText(e))}). ${again}`,
    );
  }
  if (typeof raw !== "object" || raw === null || Array.isArray(raw))
    return refuse("NOT_AN_OBJECT", `The saved calibration is not a record. ${again}`);
  const r = raw as Record<string, unknown>;
  const missing = (f: string) => refuse("MISSING_FIELD", `The saved calibration has no "${f}". ${again}`);
  if (!("schemaVersion" in r)) return missing("schemaVersion");
  if (r.schemaVersion !== 1)
    return refuse(
      "UNSUPPORTED_SCHEMA",
      `The saved calibration is of schema ${quoted(shown(r.schemaVersion, JSON.stringify) ?? "")}, which this app does not read; it is not guessed at. ${again}`,
    );
  if (r.mmFrame !== "PLATEN_ORIGIN")
    return refuse(
      "UNKNOWN_MM_FRAME",
      `The saved calibration measures the platen from "${quoted(shown(r.mmFrame, String)!)}", not from the platen's outer corner. It is not converted: the margins it was written with are not in the record. ${again}`,
    );
  for (const f of ["platenId", "cameraDeviceId"] as const) {
    if (typeof r[f] !== "string") return missing(f);
    if ((r[f] as string).trim() === "")
      return refuse("BLANK_IDENTIFIER", `The saved calibration's "${f}" is blank. ${again}`);
  }
  for (const f of ["frameWidthPx", "frameHeightPx"] as const) if (!(f in r)) return missing(f);
  if (!isWhole(r.frameWidthPx) || !isWhole(r.frameHeightPx))
    return refuse(
      "UNUSABLE_FRAME",
      `The saved calibration's picture size (${quoted(shown(r.frameWidthPx, String)!)}×${quoted(shown(r.frameHeightPx, String)!)}) is not two positive whole numbers of pixels. ${again}`,
    );
  for (const f of ["platenWidthMm", "platenHeightMm"] as const) if (!(f in r)) return missing(f);
  if (!(
    isFiniteNumber(r.platenWidthMm) &&
    r.platenWidthMm > 0 &&
    isFiniteNumber(r.platenHeightMm) &&
    r.platenHeightMm > 0
  ))
    return refuse(
      "UNUSABLE_PLATEN",
      `The saved calibration's platen size is not a positive width and height. ${again}`,
    );
  if (!("capturedAtMs" in r)) return missing("capturedAtMs");
  if (!(isFiniteNumber(r.capturedAtMs) && r.capturedAtMs >= 0))
    return refuse("BAD_TIMESTAMP", `The saved calibration's time is not a time. ${again}`);
  const lists = [
    ["imageCornersPx", "xPx", "yPx"],
    ["platenCornersMm", "xMm", "yMm"],
  ] as const;
  for (const [f, kx, ky] of lists) {
    if (!(f in r)) return missing(f);
    const list = r[f];
    if (!Array.isArray(list) || list.length !== 4)
      return refuse("CORNER_COUNT", `The saved calibration's "${f}" is not a list of four corners. ${again}`);
    for (const c of list as unknown[]) {
      const o = c as Record<string, unknown> | null;
      if (
        typeof o !== "object" ||
        o === null ||
        Array.isArray(o) ||
        !(kx in o) ||
        !(ky in o) ||
        typeof o[kx] !== "number" ||
        typeof o[ky] !== "number"
      )
        return refuse(
          "CORNER_MALFORMED",
          `A corner in the saved calibration's "${f}" is not a point. ${again}`,
        );
      if (!Number.isFinite(o[kx]) || !Number.isFinite(o[ky]))
        return refuse(
          "NON_FINITE",
          `A corner in the saved calibration's "${f}" is not a finite position. ${again}`,
        );
    }
  }
  return {
    ok: true,
    value: {
      schemaVersion: 1,
      mmFrame: "PLATEN_ORIGIN",
      platenId: r.platenId as string,
      platenName: typeof r.platenName === "string" ? r.platenName : null,
      platenWidthMm: r.platenWidthMm as number,
      platenHeightMm: r.platenHeightMm as number,
      cameraDeviceId: r.cameraDeviceId as string,
      cameraLabel: typeof r.cameraLabel === "string" ? r.cameraLabel : null,
      frameWidthPx: r.frameWidthPx as number,
      frameHeightPx: r.frameHeightPx as number,
      imageCornersPx: (r.imageCornersPx as PicturePoint[]).map((p) => ({ xPx: p.xPx, yPx: p.yPx })),
      platenCornersMm: (r.platenCornersMm as PlatenPoint[]).map((p) => ({ xMm: p.xMm, yMm: p.yMm })),
      capturedAtMs: r.capturedAtMs as number,
    },
  };
}

export type InUse = { calibration: Calibration; frame: Frame; record: CalibrationRecord };

/** A parsed record checked against the platen, camera and picture size in use, and solved again. */
export function matchRecord(
  rec: CalibrationRecord,
  platen: PlatenOwner,
  camera: CameraOwner,
  live: Frame,
): Result<InUse> {
  if (rec.platenId !== platen.id)
    return refuse(
      "WRONG_PLATEN",
      `This saved calibration was made for platen "${quoted(rec.platenId)}" (${rec.platenName === null ? "no name recorded" : quoted(rec.platenName)}), not for "${quoted(platen.id)}". It has NOT been used. ${again}`,
    );
  if (rec.cameraDeviceId !== camera.deviceId)
    return refuse(
      "WRONG_CAMERA",
      `This saved calibration was made with another camera (${quoted(rec.cameraLabel ?? rec.cameraDeviceId)}), not the one in use. It has NOT been used: another camera sees the platen from another place. ${again}`,
    );
  if (rec.frameWidthPx !== live.widthPx || rec.frameHeightPx !== live.heightPx)
    return refuse(
      "FRAME_SIZE_CHANGED",
      `This saved calibration was fitted against a ${rec.frameWidthPx}×${rec.frameHeightPx} picture and the camera is now sending ${live.widthPx}×${live.heightPx}. It has NOT been rescaled: a format change can alter the field of view, not just the pixel count. ${again}`,
    );
  if (rec.platenWidthMm !== platen.widthMm || rec.platenHeightMm !== platen.heightMm)
    return refuse(
      "PLATEN_RESIZED",
      `This saved calibration was made for a ${rec.platenWidthMm.toFixed(1)} × ${rec.platenHeightMm.toFixed(1)} mm platen, and the platen is now ${platen.widthMm.toFixed(1)} × ${platen.heightMm.toFixed(1)} mm. It has NOT been stretched to fit. ${again}`,
    );
  const solved = solveCalibration(rec.imageCornersPx, rec.platenCornersMm);
  if (!solved.ok)
    return refuse(
      "UNSOLVABLE",
      `The saved corners no longer produce a usable calibration: ${solved.refusal.message}`,
      solved.refusal,
    );
  return { ok: true, value: { calibration: solved.value, frame: { ...live }, record: rec } };
}

/** A record for corners just accepted, with the same checks as a stored one. */
export function buildRecord(
  platen: PlatenOwner,
  camera: CameraOwner,
  live: Frame,
  c: Calibration,
  nowMs: number,
): Result<CalibrationRecord> {
  const rec: CalibrationRecord = {
    schemaVersion: 1,
    mmFrame: "PLATEN_ORIGIN",
    platenId: platen.id,
    platenName: platen.name || null,
    platenWidthMm: platen.widthMm,
    platenHeightMm: platen.heightMm,
    cameraDeviceId: camera.deviceId,
    cameraLabel: camera.label,
    frameWidthPx: live.widthPx,
    frameHeightPx: live.heightPx,
    imageCornersPx: c.imageCornersPx,
    platenCornersMm: c.platenCornersMm,
    capturedAtMs: nowMs,
  };
  return parseRecord(JSON.stringify(rec));
}

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"} ago`;

/** How long ago a record was made, by this computer's clock. */
export function ageWording(capturedAtMs: number, nowMs: number): string {
  if (!isFiniteNumber(capturedAtMs) || !isFiniteNumber(nowMs))
    return "made at an unknown time relative to now";
  const ms = nowMs - capturedAtMs;
  if (ms < 0)
    return "made at a time later than now according to this computer's clock, so its age cannot be stated. That is a fact about the clock, not about the calibration.";
  const minutes = Math.floor(ms / 60000);
  if (minutes < 1) return "less than a minute ago";
  if (minutes < 60) return plural(minutes, "minute");
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return plural(hours, "hour");
  return plural(Math.floor(hours / 24), "day");
}

export const standingNote =
  "HOW OLD THIS CALIBRATION IS SAYS NOTHING ABOUT WHETHER IT IS STILL CORRECT. Nothing here expires and no confidence fades with time: a calibration made a minute ago is wrong if the camera was knocked since, and one made a year ago is right if nothing moved. The only real check is a point measured on the platen.";

/** The sizes in a frames index; anything unreadable counts as none. */
export function parseFramesIndex(text: string | null | undefined): Frame[] {
  if (!text) return [];
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(raw)) return [];
  const out: Frame[] = [];
  // Sizes already listed, by "width×height": a long index is read in one pass, not compared with
  // every size before it.
  const listed = new Set<string>();
  for (const f of raw as unknown[]) {
    const o = f as Record<string, unknown> | null;
    if (!o || typeof o !== "object" || !isWhole(o.widthPx) || !isWhole(o.heightPx)) return [];
    const size = `${o.widthPx as number}×${o.heightPx as number}`;
    if (!listed.has(size)) {
      listed.add(size);
      out.push({ widthPx: o.widthPx as number, heightPx: o.heightPx as number });
    }
  }
  return out;
}

export type Settings = {
  get: (key: string) => Promise<string | null>;
  set: (key: string, value: string) => Promise<void>;
};

export type Lookup =
  | { kind: "USE"; inUse: InUse; note: string }
  | { kind: "NONE"; note: string }
  | { kind: "REFUSED"; refusal: Refusal };

const size = (f: Frame) => `${f.widthPx}×${f.heightPx}`;

/** The calibration for a platen, camera and live picture size, or why there is none. */
export async function findCalibration(
  settings: Settings,
  platen: PlatenOwner,
  camera: CameraOwner,
  live: Frame,
  nowMs: number,
): Promise<Lookup> {
  let text: string | null;
  try {
    text = await settings.get(calibrationKey(platen.id, camera.deviceId, live));
  } catch (e) {
    return {
      kind: "NONE",
      note: `Saved calibrations could not be read (${errorText(e)}), so none is in use. Mark the four platen corners to calibrate.`,
    };
  }
  if (text == null || text.trim() === "") {
    let index: Frame[] = [];
    try {
      index = parseFramesIndex(await settings.get(framesIndexKey(platen.id, camera.deviceId)));
    } catch {
      index = [];
    }
    const tried: Frame[] = [];
    const found: Frame[] = [];
    for (const f of [...index, ...commonSizes]) {
      if (
        (f.widthPx === live.widthPx && f.heightPx === live.heightPx) ||
        tried.some((t) => t.widthPx === f.widthPx && t.heightPx === f.heightPx)
      )
        continue;
      tried.push(f);
      let other: string | null = null;
      try {
        other = await settings.get(calibrationKey(platen.id, camera.deviceId, f));
      } catch {
        continue;
      }
      const parsed = parseRecord(other);
      if (parsed.ok && matchRecord(parsed.value, platen, camera, f).ok) found.push(f);
    }
    if (found.length === 0)
      return {
        kind: "NONE",
        note: `No calibration is saved for this camera and platen at ${size(live)}. Mark the four platen corners to make one.`,
      };
    const many = found.length > 1;
    return {
      kind: "NONE",
      note: `A calibration for this camera and platen is saved at ${joinList(found.map(size))}, but the camera now delivers ${size(live)} — mark the corners again. A calibration only holds for the picture size it was marked in, so it has NOT been rescaled; ${many ? "they are" : "it is"} kept and used again if the camera delivers ${many ? "one of those sizes" : "that size"}.`,
    };
  }
  const parsed = parseRecord(text);
  if (!parsed.ok) return { kind: "REFUSED", refusal: parsed.refusal };
  const matched = matchRecord(parsed.value, platen, camera, live);
  if (!matched.ok) return { kind: "REFUSED", refusal: matched.refusal };
  return {
    kind: "USE",
    inUse: matched.value,
    note: `Using the calibration saved for this camera and platen (${ageWording(parsed.value.capturedAtMs, nowMs)}).`,
  };
}

/** Adds or removes one size in the frames index; failures are ignored, the index is only a hint. */
export async function updateFramesIndex(
  settings: Settings,
  platenId: string,
  cameraId: string,
  f: Frame,
  add: boolean,
): Promise<void> {
  try {
    const key = framesIndexKey(platenId, cameraId);
    const list = parseFramesIndex(await settings.get(key)).filter(
      (x) => x.widthPx !== f.widthPx || x.heightPx !== f.heightPx,
    );
    if (add) list.push({ widthPx: f.widthPx, heightPx: f.heightPx });
    await settings.set(key, JSON.stringify(list));
  } catch {
    // The index only speeds up finding other sizes; the records themselves are what count.
  }
}

/** Saves accepted corners; the answer is the note to show (null when all went well). */
export async function saveCalibration(
  settings: Settings,
  platen: PlatenOwner,
  camera: CameraOwner,
  live: Frame,
  c: Calibration,
  nowMs: number,
): Promise<string | null> {
  const rec = buildRecord(platen, camera, live, c, nowMs);
  if (!rec.ok)
    return `This calibration is in use now but was not saved, so it will be gone after a reload: ${rec.refusal.message}`;
  try {
    await settings.set(calibrationKey(platen.id, camera.deviceId, live), JSON.stringify(rec.value));
  } catch {
    return "This calibration is in use now but could not be saved, so it will be gone after a reload.";
  }
  await updateFramesIndex(settings, platen.id, camera.deviceId, live, true);
  return null;
}

/** Clears the stored calibration; the answer is the message to show. */
export async function clearCalibration(
  settings: Settings,
  platenId: string,
  cameraId: string,
  live: Frame,
): Promise<{ ok: boolean; message: string }> {
  try {
    await settings.set(calibrationKey(platenId, cameraId, live), "");
  } catch (e) {
    return {
      ok: false,
      message: `The calibration was cleared from this session but could not be removed from storage (${errorText(e)}), so it will be used again the next time this camera opens at ${size(live)}.`,
    };
  }
  await updateFramesIndex(settings, platenId, cameraId, live, false);
  return {
    ok: true,
    message: `The saved calibration for this camera and platen at ${size(live)} was cleared.`,
  };
}
