// The cut slice's hand-off to the cutting machine's own software: whether it is installed, its
// download page, and the export, launch and reveal of the checked file. The dashboard and the
// prepare dialog both run these, so each says the same wherever it was pressed.
import { errorText } from "../../model/errorText";
import type { Call, NoticeKind } from "../../store/slice";
import { saveFileDialog } from "../../store/platform";
import type { CutCheck, ExportDeps } from "./cutExport";
import { exportCut, launchDesignSpace, openDownloadPage, revealExport } from "./cutExport";
import { machineLabel, materialLabel } from "./records";
import type { CutSliceState, HandoffActions } from "./state";

/** Where "Get Design Space" sends the user; a setting, so that a shop can point it elsewhere. */
export const downloadPageKey = "cricut.designSpaceDownloadUrl";
export const defaultDownloadPage = "https://design.cricut.com/";

/** What the dashboard says of the download page; the prepare dialog adds that the export stays saved. */
const dashboardTexts = {
  opened: "The official Cricut Design Space download page was opened in your browser.",
  notOpened: "The desktop did not open the Cricut Design Space download page.",
  failed: (e: string) => `Could not open the official Cricut download page: ${e}`,
};

export function handoffActions(
  call: Call,
  notify: (kind: NoticeKind, text: string) => void,
  get: () => CutSliceState,
  updateSessionIf: ExportDeps["updateSessionIf"],
): HandoffActions {
  const exportDeps = (check: CutCheck, flatten: ExportDeps["flatten"]): ExportDeps => ({
    call,
    notify,
    check,
    session: () => get().cut.session,
    updateSessionIf,
    saveDialog: (defaultPath) =>
      saveFileDialog({ defaultPath, filters: [{ name: "SVG", extensions: ["svg"] }] }),
    flatten,
    machine: (s) => machineLabel(s.project.machineProfileId, get().cut.ownedMachines).profile,
    materialName: (s) => materialLabel(s.project.materialId, get().cut.materials).material?.name ?? null,
    now: () => new Date(),
  });
  const downloadPage = async () => {
    try {
      const stored = await call("get_setting", { key: downloadPageKey });
      if (typeof stored === "string" && stored.trim() !== "") return stored.trim();
    } catch {
      // the maker's own page
    }
    return defaultDownloadPage;
  };
  return {
    designSpaceInstalled: () =>
      call("list_external_apps", {}).then(
        (apps) => apps.some((a) => a.id === "cricut-design-space" && !!a.installedPath),
        () => false,
      ),
    openDesignSpaceDownload: async (from) => {
      const url = await downloadPage();
      if (from === "export") return openDownloadPage({ call, notify }, url);
      try {
        const opened = await call("open_external_url", { url });
        notify(opened ? "success" : "error", opened ? dashboardTexts.opened : dashboardTexts.notOpened);
      } catch (error) {
        notify("error", dashboardTexts.failed(errorText(error)));
      }
    },
    exportForCut: async (req, check, flatten) => {
      await exportCut(exportDeps(check, flatten), req);
    },
    launchDesignSpaceWith: (path) => launchDesignSpace({ call, notify }, path),
    revealCutExport: (path) => revealExport({ call, notify }, path),
  };
}
