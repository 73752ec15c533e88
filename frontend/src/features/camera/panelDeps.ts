// What the platen camera panel runs on in the application: the browser's camera, the camera slice's
// settings and snapshot write, the save dialog and the notices. The Camera workspace and the AI
// studio's shirt rescue both open the panel on these.
import { useMemo } from "react";
import { appStore, useApp } from "../../store/appStore";
import { saveFileDialog } from "../../store/platform";
import type { Settings } from "./calibrationRecord";
import type { PanelDeps } from "./PlatenCameraPanel";

const browserDeps = (settings: Settings, writeSnapshot: PanelDeps["writeSnapshot"]): PanelDeps => ({
  media: typeof navigator !== "undefined" ? navigator.mediaDevices : undefined,
  permission: async () => {
    const query = navigator.permissions?.query;
    if (!query) return "unknown";
    return (await navigator.permissions.query({ name: "camera" as PermissionName })).state;
  },
  settings,
  now: () => Date.now(),
  saveDialog: (defaultPath) =>
    saveFileDialog({ defaultPath, filters: [{ name: "PNG image", extensions: ["png"] }] }),
  writeSnapshot,
  notify: (kind, text) => appStore.getState().pushNotice(kind, text),
});

/** The panel's dependencies, made once per screen. */
export function useCameraPanelDeps(): PanelDeps {
  const settings = useApp((s) => s.cameraSettings);
  const writeSnapshot = useApp((s) => s.writeCameraSnapshot);
  return useMemo(() => browserDeps(settings, writeSnapshot), [settings, writeSnapshot]);
}
