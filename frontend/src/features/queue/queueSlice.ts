// The job queue and what surrounds it: presets, print history and the maintenance log.
import type { HistoryEntry, JobData, MaintenanceEvent, PresetData } from "../../api/records.gen";
import type { Outcome, Slice } from "../../store/slice";
import { asList, readInto } from "../../store/slice";

export type QueueState = {
  jobs: JobData[];
  presets: PresetData[];
  historyEntries: HistoryEntry[];
  historyLoaded: boolean;
  historyReadFailed: boolean;
  maintenanceEvents: MaintenanceEvent[];
  maintenanceLoaded: boolean;
  maintenanceReadFailed: boolean;
};

export type QueueActions = {
  refreshJobs(): Promise<Outcome>;
  refreshPresets(): Promise<Outcome>;
  refreshHistory(options?: { silent?: boolean }): Promise<Outcome>;
  refreshMaintenance(): Promise<Outcome>;
};

export type QueueSlice = QueueState & QueueActions;

export const initialQueueState = (): QueueState => ({
  jobs: [],
  presets: [],
  historyEntries: [],
  historyLoaded: false,
  historyReadFailed: false,
  maintenanceEvents: [],
  maintenanceLoaded: false,
  maintenanceReadFailed: false,
});

export const queueSlice: Slice<QueueSlice> = (ctx) => {
  return {
    ...initialQueueState(),
    refreshJobs: () => readInto(ctx, "list_jobs", {}, (v) => ({ jobs: asList(v) }), "Could not load queue"),
    refreshPresets: () =>
      readInto(ctx, "list_presets", {}, (v) => ({ presets: asList(v) }), "Could not load presets"),
    refreshHistory: (options = {}) =>
      readInto(
        ctx,
        "list_history_entries",
        {},
        (v) => ({ historyEntries: asList(v) }),
        "Could not load print history",
        { loaded: "historyLoaded", failed: "historyReadFailed", silent: options.silent },
      ),
    refreshMaintenance: () =>
      readInto(
        ctx,
        "list_maintenance_events",
        {},
        (v) => ({ maintenanceEvents: asList(v) }),
        "Could not load maintenance log",
        { loaded: "maintenanceLoaded", failed: "maintenanceReadFailed" },
      ),
  };
};
