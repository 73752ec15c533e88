// The session: which area and print mode are shown, the interface level and unit, the open dialogs,
// start-up and its reads, the panel widths and the notices every other slice raises.
import type { ArtworkSlice } from "../artwork/state";
import type { DraftRipSlice } from "../print/state";
import type { JobSettingsSlice } from "../jobSettings/state";
import type { PrintersSlice } from "../printers/state";
import type { QueueSlice } from "../queue/state";
import type { ShopSlice } from "../shop/state";
import { errorText } from "../../model/errorText";
import type { PanelName } from "../../model/frame";
import { clampPanelWidth } from "../../model/frame";
import { defaultJobSettings } from "../../model/jobSettings";
import { clearSetup, mismatchText } from "../../model/productionRecovery";
import { readText, writeText } from "../../model/safeStorage";
import { isUnit } from "../../model/units";
import { isUserMode } from "../../model/workspaces";
import type { HistoryEntry, JobData } from "../../api/records.gen";
import type { Outcome, Slice } from "../../store/slice";
import { asList } from "../../store/slice";
import {
  launchDecision,
  lastDeviceKey,
  rememberedDevice,
  skipChooserKey,
  skipFlag,
} from "../../model/deviceList";
import type { SessionSlice, SessionState } from "./state";

export const noticeLimit = 5;
export const noticeLifetimeMs = 5000;

const panelSettingKeys: Record<PanelName, string> = {
  sidebar: "ui.sidebarWidthPx",
  inspector: "ui.inspectorWidthPx",
};

const browserPreviewWhy =
  "this is the browser preview, which cannot see local libraries, USB or print queues";

export function initialSessionState(): SessionState {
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
    launchReason: null,
    bootTotal: 0,
    bootPending: [],
    bootFailed: [],
    panelWidths: { sidebar: 264, inspector: 304 },
    notices: [],
  };
}

/** What this slice reads or calls of the others; it writes only its own fields. */
type Reads = Pick<
  ArtworkSlice,
  "activePlatenId" | "applySetup" | "platens" | "refreshArtwork" | "refreshPlatens"
> &
  Pick<DraftRipSlice, "clearDraftRip"> &
  Pick<JobSettingsSlice, "jobSettings" | "loadSizeGrading" | "replaceJobSettings"> &
  Pick<
    PrintersSlice,
    | "activeProfileId"
    | "launchDeviceScan"
    | "markLaunchScanUnavailable"
    | "profiles"
    | "refreshAdapters"
    | "refreshProfiles"
    | "setActiveProfile"
  > &
  Pick<QueueSlice, "jobs" | "refreshJobs" | "refreshPresets"> &
  Pick<
    ShopSlice,
    | "loadCostProfile"
    | "refreshCustomers"
    | "refreshIccProfiles"
    | "refreshOrders"
    | "refreshSubstrates"
    | "treatListsAsRead"
  >;

export const sessionSlice: Slice<SessionSlice, Reads> = ({ set, get, deps, call, notify, draft }) => {
  let noticeCounter = 1;

  /** The printer profile of the newest job, queued or in history, whose profile still exists. */
  const pickRecentProfile = async () => {
    let history: HistoryEntry[] = [];
    try {
      history = asList<HistoryEntry>(await call("list_history_entries", {}));
    } catch {
      // no history is as good as an empty one for picking a profile
    }
    const known = new Set(get().profiles.map((p) => p.id));
    const candidates = [...get().jobs, ...history.map((h) => h.job).filter((j): j is JobData => !!j)].filter(
      (j) => j.printerProfileId && known.has(j.printerProfileId),
    );
    let newest: JobData | null = null;
    for (const job of candidates)
      if (!newest || String(job.createdAt ?? "") > String(newest.createdAt ?? "")) newest = job;
    if (newest && !get().activeProfileId && !get().startupApplied)
      get().setActiveProfile(newest.printerProfileId ?? null);
  };

  /** Reopens the device chosen last time when the owner asked not to be asked; else asks, keeping why. */
  const decideLaunch = async () => {
    let stored: { value: unknown } | { error: string };
    try {
      stored = { value: await call("get_setting", { key: lastDeviceKey }) };
    } catch (error) {
      stored = { error: errorText(error) };
    }
    let skip = false;
    try {
      skip = skipFlag(await call("get_setting", { key: skipChooserKey }));
    } catch {
      // an unreadable flag asks, as if it were not set
    }
    const remembered = rememberedDevice(stored);
    const decision = launchDecision(remembered, skip, get().profiles);
    set({ launchReason: decision.reason });
    if (decision.showChooser) {
      get().setChooserOpen(true);
      // The owner asked not to be asked: say why the question comes back anyway.
      if (
        decision.cause === "REMEMBERED_UNUSABLE" ||
        (decision.cause === "NOTHING_REMEMBERED" && remembered.note)
      )
        notify("warning", decision.reason);
    } else {
      const { area, profileId, printMode } = decision.application;
      get().applyStartupSelection({ area, profileId, printMode });
    }
  };

  return {
    ...initialSessionState(),

    async init() {
      if (!deps.insideShell()) {
        get().treatListsAsRead();
        get().markLaunchScanUnavailable(browserPreviewWhy);
        set({ startupReady: true, bootTotal: 0, bootPending: [] });
        return;
      }
      const a = get();
      const reads: [string, () => Promise<Outcome | void>][] = [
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
      set({ bootTotal: reads.length, bootPending: reads.map(([name]) => name), bootFailed: [] });
      await Promise.all(
        reads.map(async ([name, read]) => {
          let ok = false;
          try {
            const outcome = await read();
            ok = !outcome || outcome.kind === "done";
          } catch (error) {
            // Every read reports its own failure; this only guards against one that throws anyway.
            notify("error", `${name}: ${errorText(error)}`);
          } finally {
            set((s) => ({
              bootPending: s.bootPending.filter((n) => n !== name),
              bootFailed: ok ? s.bootFailed : [...s.bootFailed, name],
            }));
          }
        }),
      );
      await decideLaunch();
      const s = get();
      if (s.platens.length && !s.activePlatenId) get().applySetup({ activePlatenId: s.platens[0]!.id });
      if (get().profiles.length && !get().activeProfileId && !get().startupApplied) await pickRecentProfile();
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
      set({ printMode: mode });
      get().replaceJobSettings({ ...defaultJobSettings(mode), garmentColor });
      get().clearDraftRip();
    },
    setAdvancedOpen: (open) => set({ advancedOpen: open }),
    setChooserOpen: (open) =>
      set(open ? { chooserOpen: true, discoveryOpen: false } : { chooserOpen: false }),
    setDiscoveryOpen: (open) => set({ discoveryOpen: open }),
    setCleanupOpen: (open) => set({ cleanupOpen: open }),
    applyStartupSelection({ area, profileId = null, printMode = null }) {
      set({ area, chooserOpen: false, startupApplied: true, startupChoice: { profileId, printMode } });
      if (profileId) get().setActiveProfile(profileId);
      if (printMode && printMode !== get().printMode) get().setPrintMode(printMode);
      const recovered = get().recoveredDevice;
      if (recovered) {
        const text = mismatchText(recovered, { profileId, printMode });
        set({ recoveredDevice: null });
        if (text) notify("warning", text);
      }
    },
    applyRecovery(outcome) {
      if (outcome.kind === "stale") return;
      if (outcome.kind === "dropped") {
        clearSetup();
        notify("info", outcome.notice);
        return;
      }
      const f = outcome.fields;
      draft.generation++;
      get().applySetup({
        selectedArtworkId: f.selectedArtworkId,
        activePlatenId: f.activePlatenId,
        placement: f.placement,
        placementSizeSet: f.placementSizeSet,
        placementPreset: "CUSTOM",
      });
      if (f.activeProfileId !== undefined) get().setActiveProfile(f.activeProfileId);
      set({
        ...(f.printMode && { printMode: f.printMode }),
        recoveredDevice:
          outcome.partial || !f.activeProfileId || !f.printMode
            ? null
            : { profileId: f.activeProfileId, printMode: f.printMode },
      });
      if (f.jobSettings) get().replaceJobSettings(f.jobSettings);
      get().clearDraftRip();
      notify(outcome.partial ? "warning" : "info", outcome.notice);
    },

    pushNotice(kind, text) {
      const existing = get().notices.find((n) => n.kind === kind && n.text === text);
      if (existing) {
        set((s) => ({
          notices: s.notices.map((n) => (n === existing ? { ...n, repeats: n.repeats + 1 } : n)),
        }));
        return;
      }
      const id = noticeCounter++;
      set((s) => ({
        notices: [...s.notices, { id, kind, text, repeats: 1, shownAt: Date.now() }].slice(-noticeLimit),
      }));
      if (kind === "info" || kind === "success")
        deps.setTimer(() => get().dismissNotice(id), noticeLifetimeMs);
    },
    dismissNotice: (id) => set((s) => ({ notices: s.notices.filter((n) => n.id !== id) })),
    dismissNotices: (ids) => set((s) => ({ notices: s.notices.filter((n) => !ids.includes(n.id)) })),

    setPanelWidth(panel, width) {
      const w = clampPanelWidth(panel, width);
      if (get().panelWidths[panel] !== w) set((s) => ({ panelWidths: { ...s.panelWidths, [panel]: w } }));
    },
    async commitPanelWidth(panel) {
      try {
        await call("set_setting", { key: panelSettingKeys[panel], value: String(get().panelWidths[panel]) });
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
  };
};
