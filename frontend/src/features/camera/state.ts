// What the store knows of the camera workspace: the ports its panel reaches the back end through —
// the settings it keeps the chosen camera, the calibrations and the print offsets in, and the write of
// a placement snapshot. Each throws the back end's own error; the panel words every failure itself,
// because what a failed read means differs for a calibration and for a print offset.
import type { Settings } from "./calibrationRecord";

export type CameraState = Record<never, never>;

export type CameraActions = {
  cameraSettings: Settings;
  /** Writes a placement snapshot's PNG bytes to the path the user chose. */
  writeCameraSnapshot(path: string, png: Uint8Array): Promise<void>;
};

export type CameraSlice = CameraState & CameraActions;
