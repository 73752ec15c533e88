// Opening a workspace: the one operation behind the menu, the launcher, the dock and the palette.
import type { WorkspaceDestination } from "../model/workspaces";
import { currentDestination, findDestination, supportLabels } from "../model/workspaces";
import { appStore } from "../store/appStore";
import { uiStore } from "../store/uiStore";

export { findDestination };

// Destinations whose workspace this build has; each workspace's module adds itself when it is built.
const builtWorkspaces = new Set<string>();
export const markWorkspaceBuilt = (id: string) => void builtWorkspaces.add(id);
export const workspaceBuilt = (dest: WorkspaceDestination) => builtWorkspaces.has(dest.id);

export const notBuiltLabel = "Not built yet";

/** The badge of a destination: its support level once built, "Not built yet" until then. */
export const workspaceSupportLabel = (dest: WorkspaceDestination) =>
  workspaceBuilt(dest) ? supportLabels[dest.support] : notBuiltLabel;

export function openWorkspace(dest: WorkspaceDestination, focusSections: string[] = []): void {
  const app = appStore.getState();
  const ui = uiStore.getState();
  const before = currentDestination(app.area, app.printMode).id;
  const noted = before === "create" ? ui.lastCreateId : before;
  const areaBefore = app.area;
  if (dest.printMode && dest.printMode !== app.printMode) app.setPrintMode(dest.printMode);
  if (dest.createMode) {
    app.requestCreateMode(dest.createMode);
    ui.setLastCreateId(dest.id);
  }
  app.setArea(dest.area);
  ui.recordRecent(dest.id);
  if (focusSections.length) ui.focusInspector(focusSections);
  if (dest.id !== noted || dest.area !== areaBefore) ui.showToast(`Switched to ${dest.label}`);
}

export function openWorkspaceById(id: string, focusSections: string[] = []): void {
  const dest = findDestination(id);
  if (dest) openWorkspace(dest, focusSections);
}
