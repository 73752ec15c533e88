// The job queue and what surrounds it: presets, print history and the maintenance log.
import { errorText } from "../../model/errorText";
import type { HistoryEntry, JobData, MaintenanceEvent, PresetData } from "../../api/records.gen";
import type { Outcome, Slice } from "../../store/slice";
import { asList, done, failed, readInto } from "../../store/slice";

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
  const { set, call, notify } = ctx;
  return {
    ...initialQueueState(),
    refreshJobs: () => readInto(ctx, "list_jobs", {}, (v) => ({ jobs: asList(v) }), "Could not load queue"),
    refreshPresets: () =>
      readInto(ctx, "list_presets", {}, (v) => ({ presets: asList(v) }), "Could not load presets"),
    async refreshHistory(options = {}) {
      try {
        const v = await call("list_history_entries", {});
        set({ historyEntries: asList(v), historyLoaded: true, historyReadFailed: false });
        return done;
      } catch (error) {
        set({ historyReadFailed: true });
        if (!options.silent) notify("error", `Could not load print history: ${errorText(error)}`);
        return failed(error);
      }
    },
    async refreshMaintenance() {
      try {
        const v = await call("list_maintenance_events", {});
        set({ maintenanceEvents: asList(v), maintenanceLoaded: true, maintenanceReadFailed: false });
        return done;
      } catch (error) {
        set({ maintenanceReadFailed: true });
        notify("error", `Could not load maintenance log: ${errorText(error)}`);
        return failed(error);
      }
    },
  };
};
