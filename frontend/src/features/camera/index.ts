// What other features use of camera/: one still from the remembered camera, and the panel with its
// shirt-rescue slot, for the AI studio and for the frame, which fills the slot in the Camera workspace.
import { appStore } from "../../store/appStore";
import { captureStill } from "./cameraAccess";

/** One still photo, as PNG bytes, from the camera chosen in the Camera workspace. */
export const takeStill = (): Promise<Uint8Array> =>
  captureStill({
    rememberedId: () => appStore.getState().rememberedCamera(),
    getUserMedia: (c) => navigator.mediaDevices.getUserMedia(c),
    document,
  });

export { PlatenCameraPanel, type RescueOverlay, type RescueSlot } from "./PlatenCameraPanel";
