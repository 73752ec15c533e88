import { describe, expect, it } from "vitest";
import { createAppStore } from "../../store/appStore";
import { backEnd } from "../../store/fakeBackEnd";

describe("the 3D stop bar's stop", () => {
  it("sends M112 as the stop action and answers the snapshot after it", async () => {
    const { deps, args } = backEnd({ printer3d_control_act: { emergencyStopped: true } });
    const store = createAppStore(deps);
    expect(await store.getState().stopPrinter3dFromBar()).toEqual({
      kind: "done",
      snapshot: { emergencyStopped: true },
    });
    expect(args).toEqual([{ name: "printer3d_control_act", args: { action: { kind: "stop" } } }]);
  });

  it("a refused stop answers the back end's text for the bar, not a notice", async () => {
    const { deps } = backEnd({
      printer3d_control_act: () => {
        throw new Error("No printer is connected");
      },
    });
    const store = createAppStore(deps);
    expect(await store.getState().stopPrinter3dFromBar()).toEqual({
      kind: "failed",
      text: "No printer is connected",
    });
    expect(store.getState().notices).toEqual([]);
  });
});
