import { describe, expect, it } from "vitest";
import { dockItemIds } from "../model/frame";
import type { KeyValueStore } from "../model/safeStorage";
import { createUiStore } from "./uiStore";

function memory(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  const storage: KeyValueStore = {
    getItem: (k) => data.get(k) ?? null,
    setItem: (k, v) => void data.set(k, v),
    removeItem: (k) => void data.delete(k),
  };
  return { data, storage };
}

function make(initial: Record<string, string> = {}, width = 1440) {
  const { data, storage } = memory(initial);
  const applied: { zoom: number[]; motion: boolean[] } = { zoom: [], motion: [] };
  const store = createUiStore({
    storage,
    windowWidth: () => width,
    applyReduceMotion: (on) => applied.motion.push(on),
    applyZoom: (f) => applied.zoom.push(f),
  });
  return { store, data, applied };
}

describe("interface store", () => {
  it("reads stored preferences leniently and applies scale and motion at load", () => {
    const { store, applied } = make({
      "quorvex.ui.recentWorkspaces": '["dtf","dtf",7,"nowhere","uv"]',
      "quorvex.ui.interfaceScale": "1.25",
      "quorvex.ui.reduceMotion": "true",
    });
    expect(store.getState()).toMatchObject({
      recents: ["dtf", "uv"],
      interfaceScale: "1.25",
      reduceMotion: true,
    });
    expect(applied).toEqual({ zoom: [1.25], motion: [true] });
  });

  it("collapses the dock by default only in a narrow window", () => {
    expect(make({}, 1200).store.getState().dockCollapsed).toBe(true);
    expect(make({}, 1440).store.getState().dockCollapsed).toBe(false);
    expect(make({ "quorvex.ui.workspaceDockCollapsed": "false" }, 1200).store.getState().dockCollapsed).toBe(
      false,
    );
  });

  it("refuses to hide the last dock item and stores nothing for it", () => {
    const { store, data } = make();
    for (const id of dockItemIds.slice(0, 13)) store.getState().setDockHidden(id, true);
    expect(store.getState().dockHidden).toHaveLength(13);
    const stored = data.get("quorvex.ui.dockHidden");
    store.getState().setDockHidden(dockItemIds[13]!, true);
    expect(store.getState().dockHidden).toHaveLength(13);
    expect(data.get("quorvex.ui.dockHidden")).toBe(stored);
  });

  it("keeps launcher and palette exclusive and ignores unknown destinations", () => {
    const { store, data } = make();
    store.getState().setLauncherOpen(true);
    store.getState().setPaletteOpen(true);
    expect(store.getState()).toMatchObject({ launcherOpen: false, paletteOpen: true });
    store.getState().recordRecent("nowhere");
    store.getState().toggleFavorite("nowhere");
    expect(data.size).toBe(0);
    store.getState().toggleFavorite("laser");
    store.getState().toggleFavorite("laser");
    expect(store.getState().favorites).toEqual([]);
  });

  it("clears a toast only by its own id", () => {
    const { store } = make();
    store.getState().showToast("one");
    const first = store.getState().toast!.id;
    store.getState().showToast("two");
    store.getState().clearToast(first);
    expect(store.getState().toast?.text).toBe("two");
  });
});
