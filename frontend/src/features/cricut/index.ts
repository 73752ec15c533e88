// What the frame uses of the Cut Studio: the window's close question for the open project, and the
// recovery copy's upkeep with its clean-up when the window closes.
import type { appStore } from "../../store/appStore";
import { askYesNo } from "../../store/platform";
import { cutProjectMayClose } from "./closeCheck";

export function cutMayClose(store: typeof appStore): Promise<boolean> {
  const cut = () => store.getState().cutActions;
  return cutProjectMayClose({
    session: () => store.getState().cut.session,
    busy: () => cut().saveBusy(),
    autosave: () => cut().requestSave({ kind: "auto" }),
    ask: askYesNo,
    timeout: (ms) => new Promise((resolve) => window.setTimeout(resolve, ms)),
  });
}

export { cutClosingStep, installCutUpkeep } from "./upkeep";
