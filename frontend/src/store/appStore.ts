// The application store: everything several screens share, one object of state and actions.
// Screens subscribe by selecting fields. Actions turn command failures into notices and leave the
// state consistent; nothing here lets a failure reach the screen.
import { createStore } from "zustand/vanilla";
import { useStore } from "zustand";
import { invoke as clientInvoke } from "../api/client";
import type { CommandName } from "../api/client";
import { errorText } from "../model/errorText";
import type { CostProfile } from "../model/costProfile";
import { costProfileKey, defaultCostProfile, readCostProfile } from "../model/costProfile";
import type { LaunchScan } from "../model/frame";
import { clampPanelWidth, launchScanFound } from "../model/frame";
import type { PanelName } from "../model/frame";
import {
  applyMaxWhite as maxWhiteOf,
  autoUnderbase,
  defaultJobSettings,
  maxWhiteChanges,
  sizesFor,
  defaultSizeFor,
} from "../model/jobSettings";
import type { PlacementPresetName } from "../model/placement";
import { fitPlacement, placementFromText, presetPlacement, printableArea } from "../model/placement";
import type { ProductionSetup, ReconcileOutcome, StartupChoice } from "../model/productionRecovery";
import { clearSetup, mismatchText } from "../model/productionRecovery";
import type {
  ArtworkRecord,
  ColorSettings,
  HistoryEntry,
  JobData,
  JobSettings,
  Placement,
  Platen,
  PrintMode,
  PrinterProfile,
  UnderbaseSettings,
} from "../model/records";
import { readJson, readText, writeText } from "../model/safeStorage";
import type { SizeGradeNote, SizeGrading } from "../model/sizeGrading";
import {
  gradeFactor,
  gradingKey,
  readSizeGrading,
  sizeGradeRescale,
  sizeGradingKey,
  writeSizeGrading,
} from "../model/sizeGrading";
import type { Unit } from "../model/units";
import { isUnit, physicalSizeMm } from "../model/units";
import type { Area, UserMode } from "../model/workspaces";
import { isUserMode } from "../model/workspaces";
import { insideShell } from "./platform";

export type NoticeKind = "info" | "success" | "warning" | "error";
export type Notice = { id: number; kind: NoticeKind; text: string; repeats: number };

export const appVersion = "0.1.38";
export const noticeLimit = 5;
export const noticeLifetimeMs = 5000;

const overlayKey = "quorvex.canvas.overlays";
const overlayNames = [
  "showGrid",
  "showSafeArea",
  "showCenterLines",
  "snapEnabled",
  "keepProportions",
] as const;
export type OverlayName = (typeof overlayNames)[number];
const panelSettingKeys: Record<PanelName, string> = {
  sidebar: "ui.sidebarWidthPx",
  inspector: "ui.inspectorWidthPx",
};

type Overlays = Record<OverlayName, boolean>;

export type AppState = {
  // session
  area: Area;
  userMode: UserMode;
  unit: Unit;
  printMode: PrintMode;
  advancedOpen: boolean;
  chooserOpen: boolean;
  discoveryOpen: boolean;
  cleanupOpen: boolean;
  // start-up
  startupReady: boolean;
  startupApplied: boolean;
  startupChoice: StartupChoice | null;
  recoveredDevice: { profileId: string; printMode: PrintMode } | null;
  bootTotal: number;
  bootPending: string[];
  launchScan: LaunchScan;
  // devices
  adapters: unknown[];
  connectedAdapterId: string | null;
  printerStatus: { state?: string; isSimulation?: boolean; [k: string]: unknown } | null;
  hardwareReport: unknown;
  discoveryRunning: boolean;
  // profiles, artwork, placement
  profiles: PrinterProfile[];
  activeProfileId: string | null;
  artwork: ArtworkRecord[];
  selectedArtworkId: string | null;
  importing: boolean;
  platens: Platen[];
  activePlatenId: string | null;
  placement: Placement | null;
  placementPreset: PlacementPresetName;
  placementSizeSet: boolean;
  zoom: number;
  // settings
  jobSettings: JobSettings;
  underbaseRestore: UnderbaseSettings | null;
  underbaseAutoNote: string | null;
  sizeGrading: SizeGrading | null;
  sizeGradeNote: SizeGradeNote | null;
  garmentView: "front" | "back";
  whiteOnlyPasses: number;
  yellowLayer: boolean;
  panelWidths: Record<PanelName, number>;
  designCanvas: unknown;
  createModeRequest: "DESIGN" | "PREPARE" | null;
  draftRip: unknown;
  aiPrepSessions: Record<string, unknown>;
  // queue and records
  jobs: JobData[];
  presets: unknown[];
  historyEntries: HistoryEntry[];
  historyLoaded: boolean;
  historyReadFailed: boolean;
  maintenanceEvents: unknown[];
  maintenanceLoaded: boolean;
  maintenanceReadFailed: boolean;
  costProfile: CostProfile;
  costProfileSaved: boolean;
  substrates: unknown[];
  customers: unknown[];
  customersLoaded: boolean;
  customersReadFailed: boolean;
  orders: { order?: { id?: string } }[];
  ordersLoaded: boolean;
  ordersReadFailed: boolean;
  selectedOrderId: string | null;
  iccProfiles: unknown[];
  notices: Notice[];
} & Overlays;

export type AppActions = {
  init(): Promise<void>;
  setArea(area: Area): void;
  setUserMode(mode: UserMode): void;
  setUnit(unit: Unit): void;
  setPrintMode(mode: PrintMode): void;
  setAdvancedOpen(open: boolean): void;
  setChooserOpen(open: boolean): void;
  setDiscoveryOpen(open: boolean): void;
  setCleanupOpen(open: boolean): void;
  setDesignCanvas(doc: unknown): void;
  requestCreateMode(mode: "DESIGN" | "PREPARE" | null): void;
  setActiveProfile(id: string | null): void;
  setGarmentView(view: "front" | "back"): void;
  dismissSizeGradeNote(): void;
  dismissUnderbaseAutoNote(): void;
  applyStartupSelection(choice: {
    area: Area;
    profileId?: string | null;
    printMode?: PrintMode | null;
  }): void;
  setAiPrepSession(session: { artworkId: string }): void;
  pushNotice(kind: NoticeKind, text: string): void;
  dismissNotice(id: number): void;
  // reads
  refreshAdapters(): Promise<void>;
  refreshProfiles(): Promise<void>;
  refreshPlatens(): Promise<void>;
  refreshArtwork(): Promise<void>;
  refreshJobs(): Promise<void>;
  refreshPresets(): Promise<void>;
  loadCostProfile(): Promise<void>;
  saveCostProfile(patch: Partial<CostProfile>): Promise<void>;
  refreshSubstrates(): Promise<void>;
  refreshCustomers(): Promise<void>;
  refreshOrders(): Promise<void>;
  refreshIccProfiles(): Promise<void>;
  loadSizeGrading(): Promise<void>;
  saveSizeGrading(grading: SizeGrading): Promise<boolean>;
  launchDeviceScan(): Promise<void>;
  runDiscovery(): Promise<void>;
  refreshHistory(options?: { silent?: boolean }): Promise<void>;
  refreshMaintenance(): Promise<void>;
  pollStatus(): Promise<void>;
  // artwork and placement
  importArtworkPaths(paths: string[]): Promise<void>;
  selectArtwork(id: string | null): void;
  setActivePlaten(id: string | null): void;
  placeArtworkExactly(p: Placement): void;
  updatePlacement(patch: Partial<Placement>): void;
  applyPreset(preset: PlacementPresetName): void;
  applyPlacementText(text: string): void;
  setZoom(z: number): void;
  toggleOverlay(name: OverlayName): void;
  setPanelWidth(panel: PanelName, width: unknown): void;
  commitPanelWidth(panel: PanelName): Promise<void>;
  loadPanelWidths(): Promise<void>;
  // job settings
  updateJobSettings(patch: Partial<JobSettings>): void;
  updateUnderbase(patch: Partial<UnderbaseSettings>): void;
  updateColorSettings(patch: Partial<ColorSettings>): void;
  applyMaxWhite(): void;
  restoreUnderbase(): void;
  setGarmentSize(size: string): void;
  setGarmentType(type: string): void;
  undoSizeGrade(): void;
  setYellowLayer(on: boolean): void;
  setWhiteOnlyPasses(n: unknown): void;
  // production-setup recovery
  applyRecovery(outcome: ReconcileOutcome): void;
};

export type AppStore = AppState & AppActions;

export type StoreDeps = {
  invoke: (name: CommandName, args?: Record<string, unknown>) => Promise<unknown>;
  insideShell: () => boolean;
  /** Schedules the removal of a short-lived notice. */
  setTimer: (fn: () => void, ms: number) => void;
};

function storedOverlays(): Overlays {
  const stored = readJson(overlayKey);
  const out = Object.fromEntries(overlayNames.map((n) => [n, true])) as Overlays;
  if (typeof stored === "object" && stored !== null)
    for (const n of overlayNames) {
      const v = (stored as Record<string, unknown>)[n];
      if (typeof v === "boolean") out[n] = v;
    }
  return out;
}

const browserPreviewWhy =
  "this is the browser preview, which cannot see local libraries, USB or print queues";

export function initialAppState(): AppState {
  const storedMode = readText("quorvex.ui.userMode");
  const storedUnit = readText("quorvex.ui.unit");
  return {
    area: "PRINT",
    userMode: isUserMode(storedMode) ? storedMode : "SIMPLE",
    unit: isUnit(storedUnit) ? storedUnit : "mm",
    printMode: "DTG",
    advancedOpen: false,
    chooserOpen: false,
    discoveryOpen: false,
    cleanupOpen: false,
    startupReady: false,
    startupApplied: false,
    startupChoice: null,
    recoveredDevice: null,
    bootTotal: 0,
    bootPending: [],
    launchScan: { kind: "NOT_STARTED" },
    adapters: [],
    connectedAdapterId: null,
    printerStatus: null,
    hardwareReport: null,
    discoveryRunning: false,
    profiles: [],
    activeProfileId: null,
    artwork: [],
    selectedArtworkId: null,
    importing: false,
    platens: [],
    activePlatenId: null,
    placement: null,
    placementPreset: "CENTER_CHEST",
    placementSizeSet: false,
    zoom: 1,
    ...storedOverlays(),
    jobSettings: defaultJobSettings("DTG"),
    underbaseRestore: null,
    underbaseAutoNote: null,
    sizeGrading: null,
    sizeGradeNote: null,
    garmentView: "front",
    whiteOnlyPasses: 0,
    yellowLayer: false,
    panelWidths: { sidebar: 264, inspector: 304 },
    designCanvas: null,
    createModeRequest: null,
    draftRip: null,
    aiPrepSessions: {},
    jobs: [],
    presets: [],
    historyEntries: [],
    historyLoaded: false,
    historyReadFailed: false,
    maintenanceEvents: [],
    maintenanceLoaded: false,
    maintenanceReadFailed: false,
    costProfile: defaultCostProfile,
    costProfileSaved: false,
    substrates: [],
    customers: [],
    customersLoaded: false,
    customersReadFailed: false,
    orders: [],
    ordersLoaded: false,
    ordersReadFailed: false,
    selectedOrderId: null,
    iccProfiles: [],
    notices: [],
  };
}

/** Whether an open design document holds an image of that artwork. */
function designHoldsArtwork(doc: unknown, artworkId: string): boolean {
  const objects = (doc as { objects?: unknown } | null)?.objects;
  return (
    Array.isArray(objects) &&
    objects.some((o) => (o as { type?: unknown; artworkId?: unknown })?.artworkId === artworkId)
  );
}

const asList = <T>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);
const fileNameOf = (path: string) => path.split(/[/\\]/).pop() ?? path;

export function createAppStore(deps: StoreDeps) {
  let noticeCounter = 1;
  // Bumped by every change that makes a running preview RIP's result out of date.
  const draft = { generation: 0 };
  let pollRunning = false;
  // Artwork ids that already have (or tried to get) a smoother copy this session.
  const smoothed = new Set<string>();

  return createStore<AppStore>()((set, get) => {
    const call = deps.invoke;
    const notify = (kind: NoticeKind, text: string) => get().pushNotice(kind, text);

    /** Reads one list into one field; a failure keeps the old value and raises the notice. */
    const refresh = async (
      command: CommandName,
      apply: (v: unknown) => Partial<AppState>,
      failure: string,
    ) => {
      try {
        set(apply(await call(command)));
      } catch (error) {
        notify("error", `${failure}: ${errorText(error)}`);
      }
    };

    const placementRules = (next: Placement) => {
      const before = get().placement;
      const sized =
        get().placementSizeSet ||
        !before ||
        Math.abs(before.widthMm - next.widthMm) > 0.000001 ||
        Math.abs(before.heightMm - next.heightMm) > 0.000001;
      set({ placement: next, placementPreset: "CUSTOM", placementSizeSet: sized });
    };

    const activePlaten = () => get().platens.find((p) => p.id === get().activePlatenId) ?? null;
    const selectedArtwork = () => get().artwork.find((a) => a.id === get().selectedArtworkId) ?? null;
    const currentGradeFactor = () =>
      gradeFactor(
        get().sizeGrading,
        gradingKey(get().jobSettings.garmentType, get().jobSettings.garmentSize),
      );

    const rescaleFor = (newType: string, newSize: string) => {
      const s = get();
      const platen = activePlaten();
      const outcome = sizeGradeRescale({
        grading: s.sizeGrading,
        garmentType: s.jobSettings.garmentType,
        garmentSize: s.jobSettings.garmentSize,
        newType,
        newSize,
        placement: s.placement,
        area: platen ? printableArea(platen) : null,
        unit: s.unit,
      });
      set({
        jobSettings: { ...s.jobSettings, garmentType: newType, garmentSize: newSize },
        placement: outcome.placement,
        sizeGradeNote: outcome.note,
      });
    };

    // Low-resolution artwork gets a 300 dpi copy once per session, placed where the original was.
    const smootherCopy = async (art: ArtworkRecord) => {
      const p = get().placement;
      if (!deps.insideShell() || !p || smoothed.has(art.id)) return;
      const dpi = art.widthPx / (p.widthMm / 25.4);
      if (!(dpi > 0) || dpi >= 300 - 0.000001) return;
      smoothed.add(art.id);
      try {
        const copy = (await call("upscale_artwork", {
          id: art.id,
          placedWidthMm: p.widthMm,
          targetDpi: 300,
        })) as ArtworkRecord;
        smoothed.add(copy.id);
        await get().refreshArtwork();
        if (!get().artwork.some((a) => a.id === copy.id)) set((s) => ({ artwork: [copy, ...s.artwork] }));
        const now = get();
        if (now.selectedArtworkId !== art.id || !now.placement) return;
        draft.generation++;
        set({ selectedArtworkId: copy.id, draftRip: null });
        notify(
          "info",
          `Improved for printing: "${art.fileName}" was ${Math.round(dpi)} dpi at this size, so Quorvex placed a smoother ${copy.widthPx} × ${copy.heightPx} px copy ("${copy.fileName}"). It adds no detail the file did not have. The original is unchanged in the library.`,
        );
      } catch (error) {
        notify(
          "warning",
          `Could not make a smoother copy of "${art.fileName}": ${errorText(error)}. It is placed as it is.`,
        );
      }
    };

    return {
      ...initialAppState(),

      async init() {
        if (!deps.insideShell()) {
          set({
            startupReady: true,
            ordersLoaded: true,
            customersLoaded: true,
            bootTotal: 0,
            bootPending: [],
            launchScan: { kind: "UNAVAILABLE", why: browserPreviewWhy },
          });
          return;
        }
        const a = get();
        const reads: [string, () => Promise<unknown>][] = [
          ["printer connections", a.refreshAdapters],
          ["printer profiles", a.refreshProfiles],
          ["platens", a.refreshPlatens],
          ["artwork", a.refreshArtwork],
          ["the job queue", a.refreshJobs],
          ["presets", a.refreshPresets],
          ["costing", a.loadCostProfile],
          ["substrates", a.refreshSubstrates],
          ["customers", a.refreshCustomers],
          ["orders", a.refreshOrders],
          ["ICC profiles", a.refreshIccProfiles],
          ["size grading", a.loadSizeGrading],
          ["connected machines", a.launchDeviceScan],
        ];
        set({ bootTotal: reads.length, bootPending: reads.map(([name]) => name) });
        await Promise.all(
          reads.map(async ([name, read]) => {
            try {
              await read();
            } catch (error) {
              // Every read reports its own failure; this only guards against one that throws anyway.
              notify("error", `${name}: ${errorText(error)}`);
            } finally {
              set((s) => ({ bootPending: s.bootPending.filter((n) => n !== name) }));
            }
          }),
        );

        const s = get();
        if (s.platens.length && !s.activePlatenId) set({ activePlatenId: s.platens[0]!.id });
        if (get().profiles.length && !get().activeProfileId && !get().startupApplied) {
          let history: HistoryEntry[] = [];
          try {
            history = asList<HistoryEntry>(await call("list_history_entries"));
          } catch {
            // no history is as good as an empty one for picking a profile
          }
          const known = new Set(get().profiles.map((p) => p.id));
          const candidates = [
            ...get().jobs,
            ...history.map((h) => h.job).filter((j): j is JobData => !!j),
          ].filter((j) => j.printerProfileId && known.has(j.printerProfileId));
          let newest: JobData | null = null;
          for (const job of candidates)
            if (!newest || String(job.createdAt ?? "") > String(newest.createdAt ?? "")) newest = job;
          if (newest && !get().activeProfileId && !get().startupApplied)
            set({ activeProfileId: newest.printerProfileId ?? null });
        }
        set({ startupReady: true });
      },

      setArea: (area) => set({ area, cleanupOpen: false }),
      setUserMode(mode) {
        writeText("quorvex.ui.userMode", mode);
        set({ userMode: mode });
      },
      setUnit(unit) {
        writeText("quorvex.ui.unit", unit);
        set({ unit });
      },
      setPrintMode(mode) {
        draft.generation++;
        const garmentColor = get().jobSettings.garmentColor;
        set({ printMode: mode, jobSettings: { ...defaultJobSettings(mode), garmentColor }, draftRip: null });
      },
      setAdvancedOpen: (open) => set({ advancedOpen: open }),
      setChooserOpen: (open) =>
        set(open ? { chooserOpen: true, discoveryOpen: false } : { chooserOpen: false }),
      setDiscoveryOpen: (open) => set({ discoveryOpen: open }),
      setCleanupOpen: (open) => set({ cleanupOpen: open }),
      setDesignCanvas: (doc) => set({ designCanvas: doc }),
      requestCreateMode: (mode) => set({ createModeRequest: mode }),
      setActiveProfile: (id) => set({ activeProfileId: id }),
      setGarmentView: (view) => set({ garmentView: view }),
      dismissSizeGradeNote: () => set({ sizeGradeNote: null }),
      dismissUnderbaseAutoNote: () => set({ underbaseAutoNote: null }),
      applyStartupSelection({ area, profileId = null, printMode = null }) {
        set({ area, chooserOpen: false, startupApplied: true, startupChoice: { profileId, printMode } });
        if (profileId) set({ activeProfileId: profileId });
        if (printMode && printMode !== get().printMode) get().setPrintMode(printMode);
        const recovered = get().recoveredDevice;
        if (recovered) {
          const text = mismatchText(recovered, { profileId, printMode });
          set({ recoveredDevice: null });
          if (text) notify("warning", text);
        }
      },
      setAiPrepSession: (session) =>
        set((s) => ({ aiPrepSessions: { ...s.aiPrepSessions, [session.artworkId]: session } })),

      pushNotice(kind, text) {
        const existing = get().notices.find((n) => n.kind === kind && n.text === text);
        if (existing) {
          set((s) => ({
            notices: s.notices.map((n) => (n === existing ? { ...n, repeats: n.repeats + 1 } : n)),
          }));
          return;
        }
        const id = noticeCounter++;
        set((s) => ({ notices: [...s.notices, { id, kind, text, repeats: 1 }].slice(-noticeLimit) }));
        if (kind === "info" || kind === "success")
          deps.setTimer(() => get().dismissNotice(id), noticeLifetimeMs);
      },
      dismissNotice: (id) => set((s) => ({ notices: s.notices.filter((n) => n.id !== id) })),

      refreshAdapters: () =>
        refresh("list_adapters", (v) => ({ adapters: asList(v) }), "Could not list adapters"),
      refreshProfiles: () =>
        refresh("list_printer_profiles", (v) => ({ profiles: asList(v) }), "Could not load printer profiles"),
      refreshPlatens: () =>
        refresh("list_platens", (v) => ({ platens: asList(v) }), "Could not load platens"),
      refreshArtwork: () =>
        refresh("list_artwork", (v) => ({ artwork: asList(v) }), "Could not load artwork library"),
      refreshJobs: () => refresh("list_jobs", (v) => ({ jobs: asList(v) }), "Could not load queue"),
      refreshPresets: () =>
        refresh("list_presets", (v) => ({ presets: asList(v) }), "Could not load presets"),
      refreshSubstrates: () =>
        refresh("list_substrates", (v) => ({ substrates: asList(v) }), "Could not load substrate library"),
      refreshIccProfiles: () =>
        refresh("list_icc_profiles", (v) => ({ iccProfiles: asList(v) }), "Could not load ICC profiles"),

      async refreshCustomers() {
        try {
          const v = await call("list_customers");
          set({ customers: asList(v), customersLoaded: true, customersReadFailed: false });
        } catch (error) {
          set({ customersReadFailed: true });
          notify("error", `Could not load customers: ${errorText(error)}`);
        }
      },
      async refreshOrders() {
        try {
          const orders = asList<{ order?: { id?: string } }>(await call("list_orders"));
          const selected = get().selectedOrderId;
          set({
            orders,
            ordersLoaded: true,
            ordersReadFailed: false,
            selectedOrderId: selected && orders.some((o) => o.order?.id === selected) ? selected : null,
          });
        } catch (error) {
          set({ ordersReadFailed: true });
          notify("error", `Could not load orders: ${errorText(error)}`);
        }
      },
      async refreshHistory(options = {}) {
        try {
          const v = await call("list_history_entries");
          set({ historyEntries: asList(v), historyLoaded: true, historyReadFailed: false });
        } catch (error) {
          set({ historyReadFailed: true });
          if (!options.silent) notify("error", `Could not load print history: ${errorText(error)}`);
        }
      },
      async refreshMaintenance() {
        try {
          const v = await call("list_maintenance_events");
          set({ maintenanceEvents: asList(v), maintenanceLoaded: true, maintenanceReadFailed: false });
        } catch (error) {
          set({ maintenanceReadFailed: true });
          notify("error", `Could not load maintenance log: ${errorText(error)}`);
        }
      },

      async loadCostProfile() {
        let text: unknown;
        try {
          text = await call("get_setting", { key: costProfileKey });
        } catch {
          return; // a failing read leaves the defaults, silently
        }
        const reading = readCostProfile(typeof text === "string" ? text : null);
        if (reading.kind === "unreadable")
          notify(
            "warning",
            "Saved cost profile could not be read — defaults restored. Re-enter your shop rates in the Costing tab.",
          );
        if (reading.kind !== "read") return;
        set({ costProfile: reading.profile, costProfileSaved: true });
        if (reading.invalid > 0)
          notify(
            "warning",
            `${reading.invalid} saved cost-profile value(s) were invalid and reverted to defaults — check the Costing tab.`,
          );
      },
      async saveCostProfile(patch) {
        const profile = { ...get().costProfile, ...patch };
        set({ costProfile: profile, costProfileSaved: true });
        try {
          await call("set_setting", { key: costProfileKey, value: JSON.stringify(profile) });
        } catch (error) {
          notify("error", `Could not save cost profile: ${errorText(error)}`);
        }
      },

      async loadSizeGrading() {
        try {
          const text = await call("get_setting", { key: sizeGradingKey });
          set({ sizeGrading: readSizeGrading(typeof text === "string" ? text : null) });
        } catch (error) {
          notify("error", `Could not load size grading: ${errorText(error)}`);
        }
      },
      async saveSizeGrading(grading) {
        try {
          await call("set_setting", { key: sizeGradingKey, value: writeSizeGrading(grading) });
          set({ sizeGrading: grading });
          return true;
        } catch (error) {
          notify("error", `Size grading was not saved: ${errorText(error)}`);
          return false;
        }
      },

      async launchDeviceScan() {
        if (!deps.insideShell()) {
          set({
            launchScan: {
              kind: "UNAVAILABLE",
              why: "this is the browser preview, which cannot see USB or print queues",
            },
          });
          return;
        }
        set({ launchScan: { kind: "SCANNING" } });
        try {
          const report = await call("discover_hardware");
          set({ hardwareReport: report, launchScan: { kind: "DONE", found: launchScanFound(report) } });
        } catch (error) {
          set({ launchScan: { kind: "UNAVAILABLE", why: errorText(error) } });
        }
      },
      async runDiscovery() {
        set({ discoveryRunning: true });
        try {
          set({ hardwareReport: await call("discover_hardware") });
        } catch (error) {
          notify("error", `Hardware discovery failed: ${errorText(error)}`);
        } finally {
          set({ discoveryRunning: false });
        }
      },

      async pollStatus() {
        if (pollRunning || !get().connectedAdapterId) return;
        pollRunning = true;
        try {
          const status = (await call("get_printer_status")) as AppState["printerStatus"];
          set({ printerStatus: status });
          const printingBefore = get().jobs.some((j) => j.status === "PRINTING");
          if (status?.state === "PRINTING" || printingBefore) {
            await get().refreshJobs();
            if (printingBefore && get().jobs.some((j) => j.status === "COMPLETE"))
              await get().refreshHistory({ silent: true });
          }
        } catch {
          // a missed poll is made up by the next one
        } finally {
          pollRunning = false;
        }
      },

      async importArtworkPaths(paths) {
        if (paths.length === 0) return;
        set({ importing: true });
        const failures: string[] = [];
        let imported = 0;
        let last: ArtworkRecord | null = null;
        for (const path of paths) {
          try {
            const record = (await call("import_artwork", { path })) as ArtworkRecord;
            imported++;
            last = record;
            set((s) => ({ artwork: [record, ...s.artwork.filter((a) => a.id !== record.id)] }));
          } catch (error) {
            const text = errorText(error);
            const reason = text.length > 160 ? `${text.slice(0, 157)}…` : text;
            failures.push(`${fileNameOf(path)} — ${reason}`);
          }
        }
        if (last) get().selectArtwork(last.id);
        const list =
          failures.slice(0, 3).join("; ") + (failures.length > 3 ? `; plus ${failures.length - 3} more` : "");
        if (failures.length === 0)
          notify("success", imported === 1 ? "Imported 1 file." : `Imported ${imported} files.`);
        else if (imported === 0)
          notify("error", `No files were imported. ${failures.length} failed: ${list}`);
        else
          notify(
            "warning",
            `Imported ${imported} of ${paths.length} files. ${failures.length} failed: ${list}`,
          );
        set({ importing: false });
      },

      selectArtwork(id) {
        const s = get();
        if (id !== null && id === s.selectedArtworkId && s.placement) return;
        const platen = activePlaten();
        const previous = selectedArtwork();
        if (previous && s.placement && platen && previous.id !== id) {
          const size = physicalSizeMm(previous);
          const fresh = presetPlacement(
            s.placementPreset,
            platen,
            size.widthMm,
            size.heightMm,
            currentGradeFactor(),
          );
          const now = s.placement;
          const moved =
            Math.abs(fresh.xMm - now.xMm) > 0.05 ||
            Math.abs(fresh.yMm - now.yMm) > 0.05 ||
            Math.abs(fresh.widthMm - now.widthMm) > 0.05 ||
            Math.abs(fresh.heightMm - now.heightMm) > 0.05 ||
            Math.abs(fresh.rotationDeg - now.rotationDeg) > 0.01;
          if (moved && !designHoldsArtwork(s.designCanvas, previous.id))
            notify(
              "warning",
              `The placement you set for "${previous.fileName}" was discarded — only one artwork sits on the print canvas at a time, and switching resets its position. Selecting it again gives the preset, not your positioning. To put several images on one print, use Add images on the Print canvas (or the Gang Sheet Builder for a DTF sheet).`,
            );
        }
        draft.generation++;
        const changed = id !== s.selectedArtworkId;
        let settings = s.jobSettings;
        if (changed) {
          // A brush mask and a mask-sourced texture belong to the artwork they were painted on.
          const texture = settings.texture as { source?: { kind?: string } } | null | undefined;
          settings = {
            ...settings,
            brushMask: null,
            ...(texture?.source?.kind === "BRUSH_MASK" && {
              texture: { ...texture, source: { kind: "ARTWORK_LUMINANCE" } },
            }),
          };
        }
        set({ selectedArtworkId: id, draftRip: null, jobSettings: settings });
        const art = selectedArtwork();
        if (art && platen) {
          const size = physicalSizeMm(art);
          set({
            placement: presetPlacement(
              get().placementPreset,
              platen,
              size.widthMm,
              size.heightMm,
              currentGradeFactor(),
            ),
            placementSizeSet: false,
          });
          void smootherCopy(art);
        } else if (id === null) set({ placement: null });
      },

      setActivePlaten(id) {
        draft.generation++;
        set({ activePlatenId: id, draftRip: null });
        const platen = activePlaten();
        const p = get().placement;
        if (platen && p) set({ placement: fitPlacement(p, printableArea(platen)) });
      },
      placeArtworkExactly: (p) => placementRules(p),
      updatePlacement(patch) {
        const p = get().placement;
        if (p) placementRules({ ...p, ...patch });
      },
      applyPreset(preset) {
        const art = selectedArtwork();
        const platen = activePlaten();
        if (!art || !platen) return;
        const size = physicalSizeMm(art);
        const kept = get().placementSizeSet ? get().placement : null;
        set({
          placementPreset: preset,
          placement: presetPlacement(preset, platen, size.widthMm, size.heightMm, currentGradeFactor(), kept),
        });
        if (preset === "FULL_BACK") set({ garmentView: "back" });
        else if (preset !== "SLEEVE" && preset !== "CUSTOM") set({ garmentView: "front" });
      },
      applyPlacementText(text) {
        const art = selectedArtwork();
        const platen = activePlaten();
        const p = get().placement;
        if (!art || !platen || !p) return;
        placementRules(placementFromText(p, text, physicalSizeMm(art), platen));
      },
      setZoom: (z) => set({ zoom: Math.min(8, Math.max(0.2, z)) }),
      toggleOverlay(name) {
        set((s) => ({ [name]: !s[name] }) as Partial<AppState>);
        const s = get();
        writeText(overlayKey, JSON.stringify(Object.fromEntries(overlayNames.map((n) => [n, s[n]]))));
      },
      setPanelWidth(panel, width) {
        const w = clampPanelWidth(panel, width);
        if (get().panelWidths[panel] !== w) set((s) => ({ panelWidths: { ...s.panelWidths, [panel]: w } }));
      },
      async commitPanelWidth(panel) {
        try {
          await call("set_setting", {
            key: panelSettingKeys[panel],
            value: String(get().panelWidths[panel]),
          });
        } catch {
          // the width stays for this session; the stored one is used next time
        }
      },
      async loadPanelWidths() {
        await Promise.all(
          (["sidebar", "inspector"] as const).map(async (panel) => {
            try {
              const v = await call("get_setting", { key: panelSettingKeys[panel] });
              if (typeof v === "string" && v.trim() !== "" && Number.isFinite(Number(v)))
                get().setPanelWidth(panel, Number(v));
            } catch {
              // the default width stays
            }
          }),
        );
      },

      updateJobSettings(patch) {
        let next = { ...get().jobSettings, ...patch };
        let note = get().underbaseAutoNote;
        if ("garmentColor" in patch || "mode" in patch) {
          const auto = autoUnderbase(next);
          if (auto) {
            next = { ...next, underbase: { ...next.underbase, enabled: auto.enabled } };
            note = auto.note;
          }
        }
        set({ jobSettings: next, underbaseAutoNote: note });
      },
      updateUnderbase(patch) {
        set((s) => ({
          jobSettings: { ...s.jobSettings, underbase: { ...s.jobSettings.underbase, ...patch } },
          underbaseAutoNote: "enabled" in patch ? null : s.underbaseAutoNote,
        }));
      },
      updateColorSettings: (patch) =>
        set((s) => ({ jobSettings: { ...s.jobSettings, color: { ...s.jobSettings.color, ...patch } } })),
      applyMaxWhite() {
        const u = get().jobSettings.underbase;
        if (maxWhiteChanges(u).length === 0) return;
        set((s) => ({
          underbaseRestore: { ...u },
          jobSettings: { ...s.jobSettings, underbase: maxWhiteOf(u) },
        }));
      },
      restoreUnderbase() {
        const saved = get().underbaseRestore;
        if (saved)
          set((s) => ({ jobSettings: { ...s.jobSettings, underbase: saved }, underbaseRestore: null }));
      },
      setGarmentSize: (size) => rescaleFor(get().jobSettings.garmentType, size),
      setGarmentType(type) {
        const size = get().jobSettings.garmentSize;
        rescaleFor(type, sizesFor(type).includes(size) ? size : defaultSizeFor(type));
      },
      undoSizeGrade() {
        const note = get().sizeGradeNote;
        if (!note) return;
        if (get().placement === note.placement)
          set((s) => ({
            placement: note.previous.placement,
            jobSettings: {
              ...s.jobSettings,
              garmentSize: note.previous.garmentSize,
              garmentType: note.previous.garmentType,
            },
            sizeGradeNote: null,
          }));
        else set({ sizeGradeNote: null });
      },
      setYellowLayer: (on) =>
        set((s) => ({
          yellowLayer: on,
          whiteOnlyPasses: on && s.whiteOnlyPasses < 1 ? 1 : s.whiteOnlyPasses,
        })),
      setWhiteOnlyPasses: (n) =>
        set({
          whiteOnlyPasses:
            typeof n === "number" && Number.isFinite(n) ? Math.min(3, Math.max(0, Math.round(n))) : 0,
        }),

      applyRecovery(outcome) {
        if (outcome.kind === "stale") return;
        if (outcome.kind === "dropped") {
          clearSetup();
          notify("info", outcome.notice);
          return;
        }
        const f = outcome.fields;
        draft.generation++;
        set({
          ...f,
          placementPreset: "CUSTOM",
          draftRip: null,
          recoveredDevice:
            outcome.partial || !f.activeProfileId || !f.printMode
              ? null
              : { profileId: f.activeProfileId, printMode: f.printMode },
        } as Partial<AppState>);
        notify(outcome.partial ? "warning" : "info", outcome.notice);
      },
    };
  });
}

/** The fields the production-setup save watches, or null while there is nothing worth keeping. */
export function productionSetupOf(s: AppState): ProductionSetup | null {
  if (!s.startupReady || !s.selectedArtworkId || !s.activePlatenId || !s.activeProfileId || !s.placement)
    return null;
  return {
    selectedArtworkId: s.selectedArtworkId,
    activePlatenId: s.activePlatenId,
    activeProfileId: s.activeProfileId,
    printMode: s.printMode,
    placement: s.placement,
    jobSettings: s.jobSettings,
    placementSizeSet: s.placementSizeSet,
  };
}

export const appStore = createAppStore({
  invoke: (name, args) => clientInvoke(name, args),
  insideShell,
  setTimer: (fn, ms) => void setTimeout(fn, ms),
});

export function useApp<T>(selector: (s: AppStore) => T): T {
  return useStore(appStore, selector);
}
