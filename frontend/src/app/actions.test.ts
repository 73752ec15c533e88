// The frame's actions as the menu, the palette and the keyboard reach them, on the real stores.
import { beforeAll, describe, expect, it } from "vitest";
import { appStore } from "../store/appStore";
import { uiStore } from "../store/uiStore";
import { actions, onMenuEvent, onShortcut, registerFrameActions } from "./actions";

const keyDown = (init: KeyboardEventInit) => {
  let prevented = false;
  const event = { ...init, key: init.key ?? "", preventDefault: () => (prevented = true) };
  const handled = onShortcut(event as unknown as KeyboardEvent);
  return { handled, prevented };
};

beforeAll(() => {
  registerFrameActions();
});

describe("frame actions", () => {
  it("opens the same workspace from the menu and from the palette", async () => {
    appStore.setState({ area: "HOME" });
    await onMenuEvent("workspace.dtf");
    expect(appStore.getState()).toMatchObject({ area: "PRINT", printMode: "DTF" });

    appStore.setState({ area: "HOME" });
    const entry = actions.paletteEntries().find((a) => a.label === "DTF Studio")!;
    await actions.perform(entry.id);
    expect(appStore.getState()).toMatchObject({ area: "PRINT", printMode: "DTF" });
  });

  it("toggles the palette with Ctrl+K, as the dock's button does", async () => {
    uiStore.setState({ paletteOpen: false });
    expect(keyDown({ key: "k", ctrlKey: true })).toEqual({ handled: true, prevented: true });
    expect(uiStore.getState().paletteOpen).toBe(true);
    await actions.perform("palette.toggle");
    expect(uiStore.getState().paletteOpen).toBe(false);
    expect(keyDown({ key: "k" }).handled).toBe(false);
  });

  it("opens the device chooser from the menu and from any control, closing the discovery wizard", async () => {
    appStore.setState({ notices: [], chooserOpen: false, discoveryOpen: true });
    expect(await actions.perform("machine.workspace")).toEqual({ kind: "done" });
    expect(appStore.getState()).toMatchObject({ chooserOpen: true, discoveryOpen: false });
    appStore.setState({ chooserOpen: false });
    await onMenuEvent("machine.workspace");
    expect(appStore.getState().chooserOpen).toBe(true);
    expect(appStore.getState().notices).toEqual([]);
  });

  it("opens the discovery wizard from the menu's Add printer", async () => {
    appStore.setState({ discoveryOpen: false });
    await onMenuEvent("machine.add");
    expect(appStore.getState().discoveryOpen).toBe(true);
  });

  it("offers each unit but the current one and ignores menu ids it does not know", async () => {
    appStore.getState().setUnit("mm");
    const labels = actions.paletteEntries().map((a) => a.label);
    expect(labels).toContain("Measure in inches");
    expect(labels).not.toContain("Measure in millimetres");
    await onMenuEvent("unit.in");
    expect(onMenuEvent("unit.furlong")).toBeUndefined();
    expect(appStore.getState().unit).toBe("in");
  });
});
