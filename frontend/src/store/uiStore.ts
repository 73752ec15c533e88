// The interface store: state of the workspace chrome (launcher, palette, dock, toast, settings
// window, reduced motion, interface scale). Stored preferences are read once when the page loads.
import { createStore } from "zustand/vanilla";
import { useStore } from "zustand";
import type { InterfaceScale } from "../model/frame";
import {
  dockItemIds,
  isDockItemId,
  isInterfaceScale,
  movedDockOrder,
  readIdList,
  withRecent,
} from "../model/frame";
import type { KeyValueStore } from "../model/safeStorage";
import { readText, writeText } from "../model/safeStorage";
import { isDestinationId } from "../model/workspaces";
import { insideShell, setWebViewZoom } from "./platform";

const keys = {
  dockCollapsed: "quorvex.ui.workspaceDockCollapsed",
  recents: "quorvex.ui.recentWorkspaces",
  favorites: "quorvex.ui.favoriteWorkspaces",
  dockHidden: "quorvex.ui.dockHidden",
  dockOrder: "quorvex.ui.dockOrder",
  reduceMotion: "quorvex.ui.reduceMotion",
  interfaceScale: "quorvex.ui.interfaceScale",
};

export type UiState = {
  launcherOpen: boolean;
  paletteOpen: boolean;
  dockCollapsed: boolean;
  recents: string[];
  favorites: string[];
  lastCreateId: string;
  toast: { text: string; id: number } | null;
  inspectorFocus: { titles: string[]; token: number } | null;
  settingsSection: string | null;
  dockHidden: string[];
  dockOrder: string[];
  reduceMotion: boolean;
  interfaceScale: InterfaceScale;
};

export type UiActions = {
  setLauncherOpen(open: boolean): void;
  setPaletteOpen(open: boolean): void;
  setDockCollapsed(collapsed: boolean): void;
  recordRecent(id: string): void;
  toggleFavorite(id: string): void;
  setLastCreateId(id: string): void;
  showToast(text: string): void;
  clearToast(id: number): void;
  focusInspector(titles: string[]): void;
  openSettings(section?: string): void;
  closeSettings(): void;
  setDockHidden(id: string, hidden: boolean): void;
  moveDockItem(id: string, step: number): void;
  resetDock(): void;
  setReduceMotion(on: boolean): void;
  setInterfaceScale(scale: InterfaceScale): void;
};

export type UiStore = UiState & UiActions;

export type UiDeps = {
  storage?: KeyValueStore | null;
  windowWidth: () => number;
  applyReduceMotion: (on: boolean) => void;
  applyZoom: (factor: number) => void;
};

export function createUiStore(deps: UiDeps) {
  const read = (key: string) => readText(key, deps.storage);
  const write = (key: string, value: string) => writeText(key, value, deps.storage);
  let toastCounter = 0;
  let focusCounter = 0;

  const storedCollapsed = read(keys.dockCollapsed);
  const storedScale = read(keys.interfaceScale);
  const initial: UiState = {
    launcherOpen: false,
    paletteOpen: false,
    dockCollapsed:
      storedCollapsed === "true" ? true : storedCollapsed === "false" ? false : deps.windowWidth() < 1360,
    recents: readIdList(read(keys.recents), isDestinationId),
    favorites: readIdList(read(keys.favorites), isDestinationId),
    lastCreateId: "design",
    toast: null,
    inspectorFocus: null,
    settingsSection: null,
    dockHidden: readIdList(read(keys.dockHidden), isDockItemId),
    dockOrder: readIdList(read(keys.dockOrder), isDockItemId),
    reduceMotion: read(keys.reduceMotion) === "true",
    interfaceScale: isInterfaceScale(storedScale) ? storedScale : "1",
  };
  deps.applyReduceMotion(initial.reduceMotion);
  if (initial.interfaceScale !== "1") deps.applyZoom(Number(initial.interfaceScale));

  return createStore<UiStore>()((set, get) => ({
    ...initial,
    setLauncherOpen: (open) =>
      set(open ? { launcherOpen: true, paletteOpen: false } : { launcherOpen: false }),
    setPaletteOpen: (open) => set(open ? { paletteOpen: true, launcherOpen: false } : { paletteOpen: false }),
    setDockCollapsed(collapsed) {
      write(keys.dockCollapsed, collapsed ? "true" : "false");
      set({ dockCollapsed: collapsed });
    },
    recordRecent(id) {
      if (!isDestinationId(id)) return;
      const next = withRecent(get().recents, id);
      if (next.join("\n") === get().recents.join("\n")) return;
      write(keys.recents, JSON.stringify(next));
      set({ recents: next });
    },
    toggleFavorite(id) {
      if (!isDestinationId(id)) return;
      const cur = get().favorites;
      const next = cur.includes(id) ? cur.filter((f) => f !== id) : [...cur, id];
      write(keys.favorites, JSON.stringify(next));
      set({ favorites: next });
    },
    setLastCreateId: (id) => set({ lastCreateId: id }),
    showToast: (text) => set({ toast: { text, id: ++toastCounter } }),
    clearToast(id) {
      if (get().toast?.id === id) set({ toast: null });
    },
    focusInspector: (titles) => set({ inspectorFocus: { titles, token: ++focusCounter } }),
    openSettings: (section = "general") =>
      set({ settingsSection: section, launcherOpen: false, paletteOpen: false }),
    closeSettings: () => set({ settingsSection: null }),
    setDockHidden(id, hidden) {
      if (!isDockItemId(id)) return;
      const cur = get().dockHidden;
      const next = hidden ? (cur.includes(id) ? cur : [...cur, id]) : cur.filter((h) => h !== id);
      // Hiding every item would leave no way back through the dock.
      if (dockItemIds.every((d) => next.includes(d))) return;
      write(keys.dockHidden, JSON.stringify(next));
      set({ dockHidden: next });
    },
    moveDockItem(id, step) {
      const next = movedDockOrder(get().dockOrder, id, step);
      if (!next) return;
      write(keys.dockOrder, JSON.stringify(next));
      set({ dockOrder: next });
    },
    resetDock() {
      write(keys.dockOrder, "[]");
      write(keys.dockHidden, "[]");
      set({ dockOrder: [], dockHidden: [] });
    },
    setReduceMotion(on) {
      write(keys.reduceMotion, on ? "true" : "false");
      deps.applyReduceMotion(on);
      set({ reduceMotion: on });
    },
    setInterfaceScale(scale) {
      write(keys.interfaceScale, scale);
      deps.applyZoom(Number(scale));
      set({ interfaceScale: scale });
    },
  }));
}

export const uiStore = createUiStore({
  windowWidth: () => (typeof window === "undefined" ? 1440 : window.innerWidth),
  applyReduceMotion(on) {
    if (typeof document !== "undefined") document.documentElement.classList.toggle("reduce-motion", on);
  },
  applyZoom(factor) {
    if (insideShell()) setWebViewZoom(factor);
  },
});

export function useUi<T>(selector: (s: UiStore) => T): T {
  return useStore(uiStore, selector);
}
