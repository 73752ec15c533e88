// Opening a workspace: the one operation behind the menu, the launcher, the dock and the palette.
import type { WorkspaceDestination } from "../model/workspaces";
import { currentDestination, findDestination } from "../model/workspaces";
import { appStore } from "../store/appStore";
import { uiStore } from "../store/uiStore";

export { findDestination };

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
