// The 3D print workspace's way to the back end: the controllers of the workspace and of its printer
// link run their commands through this slice's client, and the stop bar reads and stops through it.
import { errorText } from "../../model/errorText";
import type { Slice } from "../../store/slice";
import { createLinkStore } from "./printerLink";
import type { ThreedSlice, ThreedSliceState } from "./state";
import { createThreeDStore } from "./workspace";

export const initialThreedState = (): ThreedSliceState => ({});

export const threedSlice: Slice<ThreedSlice> = ({ call }) => ({
  openThreeDWorkspace: (dialogs) => createThreeDStore({ ...dialogs, call }),
  openPrinterLink: () => createLinkStore(call),
  readPrinter3dControl: () => call("printer3d_control_snapshot", {}),
  async stopPrinter3dFromBar() {
    try {
      return { kind: "done", snapshot: await call("printer3d_control_act", { action: { kind: "stop" } }) };
    } catch (e) {
      return { kind: "failed", text: errorText(e) };
    }
  },
});
