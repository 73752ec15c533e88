// What other features use of camera/: one still from the remembered camera.
import { call } from "../../api/commands";
import { cameraSettingKey, captureStill } from "./cameraAccess";

/** One still photo, as PNG bytes, from the camera chosen in the Camera workspace. */
export const takeStill = (): Promise<Uint8Array> =>
  captureStill({
    rememberedId: () => call("get_setting", { key: cameraSettingKey }),
    getUserMedia: (c) => navigator.mediaDevices.getUserMedia(c),
    document,
  });

// The panel, for the AI studio, which fills its shirt-rescue slot.
export { PlatenCameraPanel, type PanelDeps, type RescueOverlay, type RescueSlot } from "./PlatenCameraPanel";
export { useCameraPanelDeps } from "./panelDeps";
