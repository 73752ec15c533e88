// The camera workspace's commands: the settings that hold the chosen camera, the calibrations and
// the print offsets, and the placement snapshot's write. The panel keeps its picture, marking and
// placement state itself while it is open; only these reach the back end.
import { errorText } from "../../model/errorText";
import { done, refused, type Slice } from "../../store/slice";
import { saveFileDialog } from "../../store/platform";
import { clearCalibration, findCalibration, saveCalibration, type Settings } from "./calibrationRecord";
import { cameraSettingKey } from "./cameraAccess";
import { offsetFor, parsePrintOffset, printOffsetKey, printOffsetText } from "./positioning";
import type { CameraSlice, CameraState } from "./state";

export const initialCameraState = (): CameraState => ({});

export const cameraSlice: Slice<CameraSlice> = ({ call, notify }) => {
  const settings: Settings = {
    get: (key) => call("get_setting", { key }),
    set: async (key, value) => {
      await call("set_setting", { key, value });
    },
  };
  return {
    rememberCamera: (deviceId) => settings.set(cameraSettingKey, deviceId).catch(() => undefined),
    rememberedCamera: () => settings.get(cameraSettingKey),
    findCameraCalibration: (platen, camera, live, nowMs) =>
      findCalibration(settings, platen, camera, live, nowMs),
    saveCameraCalibration: (platen, camera, live, calibration, nowMs) =>
      saveCalibration(settings, platen, camera, live, calibration, nowMs),
    clearCameraCalibration: (platenId, cameraId, live) =>
      clearCalibration(settings, platenId, cameraId, live),
    readPrintOffset: async (printerProfileId, platenId) => {
      try {
        const text = await settings.get(printOffsetKey(printerProfileId, platenId));
        return { kind: "read", offset: offsetFor(parsePrintOffset(text), printerProfileId, platenId) };
      } catch (e) {
        return {
          kind: "failed",
          text: `The stored print offset could not be read (${errorText(e)}), so none is applied. Match to a test print again, or check the app's settings storage.`,
        };
      }
    },
    savePrintOffset: async (o) => {
      try {
        await settings.set(printOffsetKey(o.printerProfileId, o.platenId), printOffsetText(o));
        return done;
      } catch (e) {
        return {
          kind: "failed",
          text: `The print offset could not be saved (${errorText(e)}). It is still being matched — try Save again.`,
        };
      }
    },
    clearPrintOffset: async (printerProfileId, platenId) => {
      try {
        await settings.set(printOffsetKey(printerProfileId, platenId), "");
      } catch (e) {
        return { kind: "failed", text: `The print offset could not be cleared: ${errorText(e)}` };
      }
      notify("info", "Print offset cleared: the overlay shows where the RIP places the artwork again.");
      return done;
    },
    saveCameraSnapshot: async (defaultName, png) => {
      try {
        const bytes = await png();
        const path = await saveFileDialog({
          defaultPath: defaultName,
          filters: [{ name: "PNG image", extensions: ["png"] }],
        });
        if (!path) return refused("The save dialog was cancelled.");
        await call("write_camera_snapshot", { path, pngBytes: Array.from(bytes) });
        notify("success", `Placement snapshot saved to ${path}.`);
        return done;
      } catch (e) {
        const text = errorText(e);
        notify("error", `The placement snapshot was not saved: ${text}`);
        return { kind: "failed", text };
      }
    },
  };
};
