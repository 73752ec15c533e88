// The 3D workspace's own state: it lives while the workspace is shown and goes when it is left.
// The chosen printer, the checked G-code file (its report and toolpath), the layer view and the
// filament settings; every back-end answer is taken only while it is still the latest asked for.
import { createStore } from "zustand/vanilla";
import type { StoreApi } from "zustand/vanilla";
import { errorText } from "../../model/errorText";
import type { KeyValueStore } from "../../model/safeStorage";
import type { Call } from "../../store/slice";
import type { PrinterProfile } from "./catalogue";
import { defaultPrinter, findPrinter } from "./catalogue";
import type { FileFilamentValues } from "./facts";
import type { FilamentField, FilamentSettings } from "./filament";
import { checkFilamentField, readFilamentSettings, settingFromFile, writeFilamentSettings } from "./filament";
import type { ModelActions, ModelDeps, ModelState } from "./models";
import { emptyModelState, modelSlice } from "./models";
import type { OpsActions, OpsDeps, OpsState } from "./plateOps";
import { emptyOpsState, opsSlice } from "./plateOps";
import type { GcodeReport } from "./report";
import { asReport } from "./report";
import type { Toolpath } from "./toolpath";
import { parseToolpath } from "./toolpath";

export type ViewMode = "SOLID" | "GCODE";

export type ThreeDState = {
  printer: PrinterProfile;
  busy: string | null;
  error: string | null;
  notice: string | null;
  report: GcodeReport | null;
  /** The printer whose volume the report's verdict answers for. */
  reportPrinterId: string | null;
  toolpath: Toolpath | null;
  /** When the toolpath reply arrived (performance.now()). */
  toolpathArrivedAt: number | null;
  layer: number;
  showTravel: boolean;
  view: ViewMode;
  settings: FilamentSettings;
  fromFile: FileFilamentValues;
  fieldErrors: Partial<Record<FilamentField, string>>;
};

export type ThreeDActions = {
  choosePrinter(id: string): Promise<void>;
  checkGcode(): Promise<void>;
  setLayer(index: number): void;
  stepLayer(delta: number): void;
  setShowTravel(on: boolean): void;
  setView(view: ViewMode): void;
  editFilament(field: FilamentField, typed: string): boolean;
};

type All = ThreeDState & ThreeDActions & ModelState & ModelActions & OpsState & OpsActions;
export type ThreeDStore = StoreApi<All>;

export type ThreeDDeps = {
  call: Call;
  /** The chosen G-code file's path, or null when the user cancelled. */
  chooseGcodeFile: () => Promise<string | null>;
  storage?: KeyValueStore | null;
} & Partial<Omit<ModelDeps, "call">> &
  Partial<Omit<OpsDeps, "call" | "newId">>;

export const gcodeFilter = { name: "G-code", extensions: ["gcode", "gco", "g"] };
export const readingGcode = "Reading G-code…";

const noFileValues: FileFilamentValues = { diameterMm: null, densityGcm3: null };

export function createThreeDStore(deps: ThreeDDeps): ThreeDStore {
  // Each check and re-check takes a number; an answer counts only while its number is the latest.
  let latest = 0;
  const modelDeps: ModelDeps = {
    call: deps.call,
    chooseModelFiles: deps.chooseModelFiles ?? (() => Promise.resolve([])),
    chooseProjectFile: deps.chooseProjectFile ?? (() => Promise.resolve(null)),
    chooseProjectSavePath: deps.chooseProjectSavePath ?? (() => Promise.resolve(null)),
    confirm: deps.confirm ?? (() => Promise.resolve(false)),
    newId: deps.newId,
  };
  const opsDeps: OpsDeps = {
    call: deps.call,
    chooseStlSavePath: deps.chooseStlSavePath ?? (() => Promise.resolve(null)),
    chooseFolder: deps.chooseFolder ?? (() => Promise.resolve(null)),
    newId: deps.newId,
  };
  return createStore<All>()((set, get) => {
    const fail = (ask: number, error: unknown) => {
      if (ask !== latest) return;
      set({
        busy: null,
        error: errorText(error),
        report: null,
        reportPrinterId: null,
        toolpath: null,
        toolpathArrivedAt: null,
        fromFile: noFileValues,
        layer: 0,
        view: "SOLID",
      });
    };

    return {
      printer: defaultPrinter,
      busy: null,
      error: null,
      notice: null,
      report: null,
      reportPrinterId: null,
      toolpath: null,
      toolpathArrivedAt: null,
      layer: 0,
      showTravel: false,
      view: "SOLID",
      settings: readFilamentSettings(deps.storage),
      fromFile: noFileValues,
      fieldErrors: {},
      ...emptyModelState,
      ...modelSlice(set, get, modelDeps),
      ...emptyOpsState,
      ...opsSlice(set, get, opsDeps),

      async choosePrinter(id) {
        const printer = findPrinter(id);
        if (!printer || printer.id === get().printer.id) return;
        set({ printer, notice: null });
        const filePath = get().report?.filePath;
        if (!filePath) return;
        // The shown verdict answered for the previous printer: check the same file against this one.
        const ask = ++latest;
        set({ busy: `Checking against ${printer.displayName}…`, error: null });
        try {
          const report = asReport(
            await deps.call("inspect_sliced_gcode", { filePath, buildVolume: printer.volume }),
          );
          if (ask !== latest) return;
          set({ report, reportPrinterId: printer.id, busy: null });
        } catch (error) {
          fail(ask, error);
        }
      },

      async checkGcode() {
        const filePath = await deps.chooseGcodeFile();
        if (!filePath) return;
        const ask = ++latest;
        const printer = get().printer;
        set({ busy: readingGcode, error: null, notice: null });
        try {
          const report = asReport(
            await deps.call("inspect_sliced_gcode", { filePath, buildVolume: printer.volume }),
          );
          if (ask !== latest) return;
          const fromFile: FileFilamentValues = {
            diameterMm: settingFromFile(report, "filament_diameter"),
            densityGcm3: settingFromFile(report, "filament_density"),
          };
          const reply = await deps.call("load_gcode_toolpath", { filePath });
          const toolpathArrivedAt = performance.now();
          if (ask !== latest) return;
          const toolpath = parseToolpath(reply);
          set({
            busy: null,
            report,
            reportPrinterId: printer.id,
            fromFile,
            toolpath,
            toolpathArrivedAt,
            layer: Math.max(0, toolpath.layers.length - 1),
            view: "GCODE",
          });
        } catch (error) {
          fail(ask, error);
        }
      },

      setLayer(index) {
        const n = get().toolpath?.layers.length ?? 0;
        set({ layer: Math.min(Math.max(0, Math.round(index)), Math.max(0, n - 1)) });
      },
      stepLayer(delta) {
        get().setLayer(get().layer + delta);
      },
      setShowTravel(on) {
        set({ showTravel: on });
      },
      setView(view) {
        if (view === "GCODE" && !get().toolpath) return;
        set({ view });
      },

      editFilament(field, typed) {
        const checked = checkFilamentField(field, typed);
        if (!checked.ok) {
          set({ fieldErrors: { ...get().fieldErrors, [field]: checked.text } });
          return false;
        }
        const settings = { ...get().settings, [field]: checked.value };
        const fieldErrors = { ...get().fieldErrors };
        delete fieldErrors[field];
        const fromFile = { ...get().fromFile };
        if (field === "diameterMm") fromFile.diameterMm = null;
        if (field === "densityGcm3") fromFile.densityGcm3 = null;
        writeFilamentSettings(settings, deps.storage);
        set({ settings, fieldErrors, fromFile });
        return true;
      },
    };
  });
}
