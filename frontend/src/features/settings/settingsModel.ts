// The settings window's sections, its search index and the shortcut list. The window leads to
// where most production settings live; these tables are what it shows and searches.
import { skipChooserKey } from "../../model/deviceList";
import { errorText } from "../../model/errorText";

export type SectionId =
  | "general"
  | "appearance"
  | "workspaces"
  | "canvas"
  | "keyboard"
  | "devices"
  | "production"
  | "rip"
  | "color"
  | "materials"
  | "camera"
  | "ai"
  | "files"
  | "notifications"
  | "maintenance"
  | "diagnostics"
  | "updates"
  | "developer";

export const sectionGroups: { group: string; sections: { id: SectionId; label: string }[] }[] = [
  {
    group: "General",
    sections: [
      { id: "general", label: "General" },
      { id: "appearance", label: "Appearance & accessibility" },
    ],
  },
  {
    group: "Workspace",
    sections: [
      { id: "workspaces", label: "Workspaces" },
      { id: "canvas", label: "Design & canvas" },
      { id: "keyboard", label: "Keyboard & commands" },
    ],
  },
  {
    group: "Production",
    sections: [
      { id: "devices", label: "Devices & machines" },
      { id: "production", label: "Production" },
      { id: "rip", label: "RIP & print" },
      { id: "color", label: "Color management" },
      { id: "materials", label: "Materials" },
      { id: "camera", label: "Camera & vision" },
    ],
  },
  { group: "Artwork", sections: [{ id: "ai", label: "Improve for Print" }] },
  {
    group: "System",
    sections: [
      { id: "files", label: "Files & storage" },
      { id: "notifications", label: "Notifications" },
      { id: "maintenance", label: "Maintenance" },
      { id: "diagnostics", label: "Diagnostics" },
      { id: "updates", label: "Updates" },
    ],
  },
  { group: "Advanced", sections: [{ id: "developer", label: "Developer & experimental" }] },
];

export const sectionLabels = Object.fromEntries(
  sectionGroups.flatMap((g) => g.sections.map((s) => [s.id, s.label])),
) as Record<SectionId, string>;

export const isSectionId = (v: unknown): v is SectionId => typeof v === "string" && v in sectionLabels;

type IndexEntry = { section: SectionId; entry: string; keywords: string };

export const searchIndex: IndexEntry[] = [
  {
    section: "general",
    entry: "Units (mm, cm, inches)",
    keywords: "measurement millimetres centimetres inch",
  },
  {
    section: "general",
    entry: "Interface level (Simple, Pro, Technician)",
    keywords: "user mode expert advanced",
  },
  {
    section: "general",
    entry: "Startup device & workspace",
    keywords: "launch start chooser default printer",
  },
  { section: "general", entry: "Ask which device at startup", keywords: "chooser skip launch prompt" },
  { section: "appearance", entry: "Reduce motion", keywords: "animation accessibility" },
  { section: "appearance", entry: "Show workspace labels", keywords: "dock labels collapsed" },
  { section: "appearance", entry: "Interface size (zoom)", keywords: "scale zoom bigger smaller text size" },
  {
    section: "appearance",
    entry: "Dark theme, high contrast (not yet)",
    keywords: "theme dark contrast colours",
  },
  { section: "workspaces", entry: "Show, hide and reorder dock workspaces", keywords: "dock hide order" },
  {
    section: "canvas",
    entry: "Grid, safe area, centre lines, snapping, keep proportions",
    keywords: "guides snap overlay center aspect ratio",
  },
  {
    section: "keyboard",
    entry: "Keyboard shortcuts & command palette",
    keywords: "keys hotkeys shortcuts palette",
  },
  {
    section: "devices",
    entry: "Add a printer, machines, startup device",
    keywords: "printer discovery machine usb",
  },
  {
    section: "devices",
    entry: "Printer profiles (signed catalog)",
    keywords: "catalog catalogue models signed",
  },
  {
    section: "production",
    entry: "Cost profile, queue, handoff folders",
    keywords: "costing queue hand-off jobs",
  },
  {
    section: "rip",
    entry: "Presets, white ink underbase, size grading",
    keywords: "rip underbase white grading",
  },
  {
    section: "color",
    entry: "ICC profiles, rendering intent, ink limits",
    keywords: "icc colour color profile intent ink limit channel map",
  },
  {
    section: "materials",
    entry: "Substrate library, craft materials",
    keywords: "substrate garment vinyl material",
  },
  {
    section: "camera",
    entry: "Platen camera calibration & print offset",
    keywords: "camera calibration offset",
  },
  { section: "ai", entry: "Improve for Print targets", keywords: "dpi upscale resolution improve" },
  { section: "files", entry: "Crash recovery", keywords: "autosave restore files storage" },
  { section: "notifications", entry: "Notifications (not yet)", keywords: "alerts notices" },
  {
    section: "maintenance",
    entry: "Maintenance log, white-ink setup, channel map",
    keywords: "maintenance clean nozzle white",
  },
  {
    section: "diagnostics",
    entry: "Diagnostics, hardware inspector, release checklist",
    keywords: "diagnostics probe usb transport log support",
  },
  { section: "updates", entry: "App updates", keywords: "update version upgrade" },
  {
    section: "developer",
    entry: "Technician mode, experimental workspaces",
    keywords: "developer beta experimental",
  },
];

export type SearchHit = { section: SectionId; text: string };

/** The index entries whose "{section} {entry} {keywords}" holds the trimmed, lower-cased query. */
export function searchSettings(query: string): SearchHit[] {
  const q = query.trim().toLowerCase();
  if (!q) return [];
  return searchIndex
    .filter((e) => `${sectionLabels[e.section]} ${e.entry} ${e.keywords}`.toLowerCase().includes(q))
    .map((e) => ({ section: e.section, text: `${sectionLabels[e.section]} → ${e.entry}` }));
}

export const noMatchText = "No setting matches. Try a machine, material or feature name.";

export const shortcuts: [string, string][] = [
  ["Ctrl+K", "Command palette (everywhere)"],
  ["Ctrl+,", "Settings"],
  ["Ctrl+= / Ctrl+− / Ctrl+0", "Interface size: zoom in / out / actual size"],
  ["Ctrl+Z / Shift+Ctrl+Z", "Undo / redo (Design)"],
  ["V · B · E", "Select, brush, eraser tools (Design)"],
  ["[ / ]", "Smaller / larger brush (Design, brush tool)"],
  ["Space + drag", "Pan the artboard (Design)"],
  ["Alt while dragging", "Move without snapping (Design)"],
  ["Ctrl + scroll", "Zoom the print canvas"],
  ["Scroll · Shift + scroll", "Pan the print canvas up/down · sideways"],
  ["Esc", "Close a dialog or panel"],
  ["Ctrl+Q", "Quit Quorvex"],
];

/** The shortcuts that act where the page runs: quitting is the desktop app's, a browser tab has none. */
export const shortcutsFor = (desktop: boolean): [string, string][] =>
  desktop ? shortcuts : shortcuts.filter(([keys]) => keys !== "Ctrl+Q");

export const interfaceSizeLabels: Record<string, string> = {
  "0.9": "Smaller (90%)",
  "1": "Standard (100%)",
  "1.1": "Larger (110%)",
  "1.25": "Large (125%)",
  "1.5": "Largest (150%)",
};

/** Whether a dock item's visible box can be changed: the last visible one cannot be hidden. */
export const canToggleDockItem = (id: string, hidden: readonly string[], all: readonly string[]) =>
  hidden.includes(id) || all.filter((d) => !hidden.includes(d)).length > 1;

// The start-up device choice owns the key; the settings window writes the same one.
export { skipChooserKey };

type SettingCall = {
  (name: "get_setting", args: { key: string }): Promise<string | null>;
  (name: "set_setting", args: { key: string; value: string }): Promise<null>;
};

/**
 * Writes the start-up chooser setting for a newly ticked or unticked box: ticked asks at start-up
 * ("false"), unticked skips ("true"). Answers the box's state afterwards: the new one when written,
 * the previous one when the write failed, with the failure.
 */
export async function writeAskAtStartup(
  call: SettingCall,
  ask: boolean,
): Promise<{ ask: boolean; error: string | null }> {
  try {
    await call("set_setting", { key: skipChooserKey, value: ask ? "false" : "true" });
    return { ask, error: null };
  } catch (error) {
    return { ask: !ask, error: errorText(error) };
  }
}

/** The box's state from the stored value: asked unless "true". */
export const askAtStartupOf = (stored: string | null) => stored !== "true";
