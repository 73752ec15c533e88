// The application's action registry and the frame's own actions. Ids are the native menu's item
// ids where the menu has the action. A workspace adds its actions with `actions.register([...])`;
// an action registered again under the same id replaces the frame's own.
import { actions, garmentPlacementId, restartActionId, workspaceActionId } from "../actions/actions";
import type { Action } from "../actions/registry";
import type { Outcome } from "../store/slice";
import { steppedScale } from "../model/frame";
import { menuActionOf } from "../model/menu";
import { unitLongNames, units } from "../model/units";
import {
  areas,
  destinations,
  findDestination,
  groupInfo,
  userModeLabels,
  userModes,
} from "../model/workspaces";
import { appStore } from "../store/appStore";
import { uiStore } from "../store/uiStore";
import { checkUpdatesEvent } from "../features/settings";
import { designUseActionId, designUseEnabled, flattenDesignToPrint } from "../features/design";
import { quitFlow, restartFlow } from "./closeGuard";
import { exportDiagnosticsFlow, importArtworkFlow, openJobFlow, saveJobFlow } from "./menuActions";
import { openWorkspace, workspaceSupportLabel } from "./workspace";

export { actions, garmentPlacementId, workspaceActionId };

const app = () => appStore.getState();
const ui = () => uiStore.getState();

function workspaceActions(): Action[] {
  const list: Action[] = destinations.map((d) => ({
    id: workspaceActionId(d.id),
    label: d.label,
    palette: "Workspaces",
    hint: () => workspaceSupportLabel(d),
    keywords: [d.shortName, d.tagline, groupInfo[d.group].label, ...d.keywords],
    perform: () => openWorkspace(d),
  }));
  list.splice(4, 0, {
    id: garmentPlacementId,
    label: "Garment placement",
    palette: "Workspaces",
    hint: "DTG Studio",
    keywords: ["garment", "placement", "shirt", "platen", "chest", "sleeve", "pocket"],
    perform: () => openWorkspace(findDestination("dtg")!, ["Placement", "Garment"]),
  });
  return list;
}

function commandActions(): Action[] {
  return [
    {
      id: "launcher.open",
      label: "Show all workspaces",
      palette: "Commands",
      perform: () => ui().setLauncherOpen(true),
    },
    { id: "file.import", label: "Import artwork…", palette: "Commands", perform: importArtworkFlow },
    {
      id: "project.open",
      label: "Open project…",
      palette: "Commands",
      keywords: ["job", "quorvex", "load"],
      perform: () => openJobFlow("Quorvex Project", "Could not open project"),
    },
    {
      id: "machine.add",
      label: "Add printer…",
      palette: "Commands",
      perform: () => app().setDiscoveryOpen(true),
    },
    {
      id: "machine.workspace",
      label: "Choose device & startup workspace…",
      palette: "Commands",
      perform: () => app().setChooserOpen(true),
    },
    {
      id: "settings.open",
      label: "All settings…",
      palette: "Commands",
      shortcut: { key: ",", mod: true },
      perform: () => ui().openSettings("general"),
    },
    {
      id: "dock.labels",
      label: () => (ui().dockCollapsed ? "Show dock labels" : "Hide dock labels"),
      palette: "Commands",
      perform: () => ui().setDockCollapsed(!ui().dockCollapsed),
    },
    ...units.map((u): Action => ({
      id: `unit.${u}`,
      label: `Measure in ${unitLongNames[u]}`,
      palette: "Commands",
      hidden: () => app().unit === u,
      perform: () => app().setUnit(u),
    })),
    ...userModes.map((m): Action => ({
      id: `mode.${m}`,
      label: `Switch to ${userModeLabels[m]} mode`,
      palette: "Commands",
      hidden: () => app().userMode === m,
      perform: () => app().setUserMode(m),
    })),
    // Reached from the menu, the dock and the keyboard only.
    {
      id: "palette.toggle",
      label: "Command palette",
      shortcut: { key: "k", mod: true },
      perform: () => ui().setPaletteOpen(!ui().paletteOpen),
    },
    {
      id: "settings.keyboard",
      label: "Keyboard shortcuts",
      perform: () => ui().openSettings("keyboard"),
    },
    {
      id: "settings.updates",
      label: "Check for updates",
      perform() {
        ui().openSettings("updates");
        window.dispatchEvent(new Event(checkUpdatesEvent));
      },
    },
    {
      id: "design.open",
      label: "Open design…",
      perform() {
        app().requestCreateMode("DESIGN");
        app().setArea("CREATE");
        app().pushNotice("info", "Use Open… on the Design tab to choose a saved design.");
      },
    },
    {
      id: "design.save",
      label: "Save design",
      perform() {
        app().requestCreateMode("DESIGN");
        app().setArea("CREATE");
        app().pushNotice(
          "info",
          "Use Save design on the Design tab — it saves the layers that are on the canvas.",
        );
      },
    },
    {
      // The Design toolbar's button runs the same action.
      id: designUseActionId,
      label: "Use this design",
      palette: "Commands",
      hint: "CREATE",
      keywords: ["flatten", "design", "print", "png", "import"],
      enabled: designUseEnabled,
      perform: () => flattenDesignToPrint(),
    },
    { id: "project.save", label: "Save project…", perform: saveJobFlow },
    { id: "diagnostics.export", label: "Export diagnostics…", perform: exportDiagnosticsFlow },
    { id: "app.quit", label: "Quit", perform: quitFlow },
    { id: restartActionId, label: "Restart", perform: restartFlow },
    ...(
      [
        ["view.zoomIn", "Zoom in", 1],
        ["view.zoomOut", "Zoom out", -1],
        ["view.zoomReset", "Actual size", 0],
      ] as const
    ).map(([id, label, step]): Action => ({
      id,
      label,
      perform: () => ui().setInterfaceScale(steppedScale(ui().interfaceScale, step)),
    })),
    ...areas.map((a): Action => ({ id: `area.${a}`, label: a, perform: () => app().setArea(a) })),
  ];
}

/** The frame's actions, registered once at start; answers their removal. */
export function registerFrameActions(): () => void {
  return actions.register([...workspaceActions(), ...commandActions()]);
}

/** Handles one "menu" event: a known item id runs its action; anything else is ignored. */
export function onMenuEvent(payload: unknown): Promise<Outcome> | undefined {
  if (!menuActionOf(payload)) return undefined;
  return actions.perform(payload as string);
}

/** Runs a keyboard shortcut's action; true when the key belonged to one. */
export function onShortcut(event: KeyboardEvent): boolean {
  const action = actions.forKey(event);
  if (!action) return false;
  event.preventDefault();
  void actions.perform(action.id);
  return true;
}
