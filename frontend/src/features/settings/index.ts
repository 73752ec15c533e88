// What other parts of the application use of settings/: the window, the update card and its event.
export { SettingsWindow } from "./SettingsWindow";
export { UpdateCard } from "./UpdateCard";
export { shellUpdater } from "./shellUpdater";
export { checkUpdatesEvent } from "./updateCard";
