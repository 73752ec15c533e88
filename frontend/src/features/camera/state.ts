// What the store knows of the camera workspace: no fields, and the actions its panel reaches the back
// end through — the chosen camera, the stored calibrations and print offsets (all kept in the
// settings), and the placement snapshot's save. Each action words its own failure, because what a
// failed read means differs for a calibration and for a print offset.
import type { Outcome } from "../../store/slice";
import type { Calibration, Frame } from "./calibration";
import type { CameraOwner, Lookup, PlatenOwner } from "./calibrationRecord";
import type { PrintOffset } from "./positioning";

export type CameraState = Record<never, never>;

/** A stored print offset (null when none is stored for this printer and platen), or why it could not be read. */
export type OffsetRead = { kind: "read"; offset: PrintOffset | null } | { kind: "failed"; text: string };

export type CameraActions = {
  /** Remembers the camera chosen in the list; a failed write is not worth a word, the choice still holds. */
  rememberCamera(deviceId: string): Promise<void>;
  /** The camera remembered from an earlier choice, or null. */
  rememberedCamera(): Promise<string | null>;
  /** The calibration stored for a platen, camera and live picture size, or why there is none. */
  findCameraCalibration(
    platen: PlatenOwner,
    camera: CameraOwner,
    live: Frame,
    nowMs: number,
  ): Promise<Lookup>;
  /** Stores accepted corners; the answer is the note to show (null when all went well). */
  saveCameraCalibration(
    platen: PlatenOwner,
    camera: CameraOwner,
    live: Frame,
    calibration: Calibration,
    nowMs: number,
  ): Promise<string | null>;
  /** Removes a stored calibration; the answer is the message to show. */
  clearCameraCalibration(
    platenId: string,
    cameraId: string,
    live: Frame,
  ): Promise<{ ok: boolean; message: string }>;
  readPrintOffset(printerProfileId: string | null, platenId: string): Promise<OffsetRead>;
  savePrintOffset(offset: PrintOffset): Promise<Outcome>;
  /** Done raises the notice that the overlay shows the RIP's placement again. */
  clearPrintOffset(printerProfileId: string | null, platenId: string): Promise<Outcome>;
  /**
   * Draws the snapshot (`png`), asks where to save it under `defaultName` and writes it; the notice
   * says where it went, or why it was not saved. Refused when the save dialog was cancelled.
   */
  saveCameraSnapshot(defaultName: string, png: () => Promise<Uint8Array>): Promise<Outcome>;
};

export type CameraSlice = CameraState & CameraActions;
