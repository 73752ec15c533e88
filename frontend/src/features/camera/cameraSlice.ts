// The camera workspace's commands: its settings and the placement snapshot's write. The panel keeps
// its picture, marking and placement state itself while it is open; only these reach the back end.
import type { Slice } from "../../store/slice";
import type { CameraSlice, CameraState } from "./state";

export const initialCameraState = (): CameraState => ({});

export const cameraSlice: Slice<CameraSlice> = ({ call }) => ({
  cameraSettings: {
    get: (key) => call("get_setting", { key }),
    set: async (key, value) => {
      await call("set_setting", { key, value });
    },
  },
  writeCameraSnapshot: async (path, png) => {
    await call("write_camera_snapshot", { path, pngBytes: Array.from(png) });
  },
});
