// The one action registry of the application. Screens run an action by id through it; the frame and
// each workspace register theirs at start.
import { appStore } from "../store/appStore";
import { createActionRegistry } from "./registry";

export const actions = createActionRegistry((kind, text) => appStore.getState().pushNotice(kind, text));

/** The palette id of a destination's action, also the native menu's "workspace.<id>". */
export const workspaceActionId = (id: string) => `workspace.${id}`;
export const garmentPlacementId = "garment-placement";
/** The update card's restart, which the frame runs through the close questions. */
export const restartActionId = "app.restart";
