// What the store and the other slices know of the queue slice: its state and actions.
import type {
  HistoryEntry,
  JobData,
  MaintenanceEvent,
  NozzleRowInput,
  PresetData,
  PrintPageExport,
  SpoolerQuery,
} from "../../api/records.gen";
import type { QueueAction } from "../../model/jobRules";
import type { Outcome } from "../../store/slice";
import type { QueueReading } from "./jobsPanelRules";

export type QueueState = {
  jobs: JobData[];
  presets: PresetData[];
  historyEntries: HistoryEntry[];
  historyLoaded: boolean;
  historyReadFailed: boolean;
  maintenanceEvents: MaintenanceEvent[];
  maintenanceLoaded: boolean;
  maintenanceReadFailed: boolean;
  /** Jobs whose RIP is running now. */
  rippingJobIds: string[];
};

export type QueueActions = {
  /** Saves one job as a project file at `path`; the notice says where, or why not. */
  saveJobProject(jobId: string, path: string): Promise<Outcome>;
  /** Saves the page a send to the GT-3 would print as a PNG at `dest`; a failure's text is the
   *  print-file dialog's to show, so it raises no notice. */
  exportPrintPage(
    jobId: string,
    dest: string,
  ): Promise<{ kind: "done"; saved: PrintPageExport } | { kind: "failed"; text: string }>;
  /** Opens a saved print page in the system's viewer; a failure raises no notice either. */
  openPrintPage(path: string): Promise<Outcome>;
  /** The print queues as the spooler reports them now, for the Jobs panel's poll. */
  readSpoolers(queries: SpoolerQuery[]): Promise<QueueReading>;
  refreshJobs(): Promise<Outcome>;
  refreshPresets(): Promise<Outcome>;
  refreshHistory(options?: { silent?: boolean }): Promise<Outcome>;
  /** Reads the RIP results of jobs printed in the last two days, for the figures that use them. */
  prefetchHistoryRasters(): Promise<void>;
  refreshMaintenance(): Promise<Outcome>;
  /** Writes one operator record to the shop maintenance log, then reads the log again. */
  logMaintenanceEvent(eventType: string, notes: string, printerId?: string | null): Promise<Outcome>;
  /** Attaches a photo to a log entry: a file path, or the PNG bytes of a camera still. */
  attachMaintenancePhoto(eventId: string, source: string | Uint8Array): Promise<Outcome>;
  /** Measures a nozzle-check photo in the rows drawn on it (an estimate). */
  analyzeNozzlePhoto(eventId: string, photoId: string, rows: NozzleRowInput[]): Promise<boolean>;
  ripJob(id: string): Promise<boolean>;
  /** Creates a job of the current setup and RIPs it; the new job's id, or null. */
  addJobToQueue(name: string, quantity: number): Promise<string | null>;
  /**
   * The job to print the current setup from: the one this setup was last queued as while it still
   * waits in the queue (ready or held), else a new job of one piece, RIPped. Printing the same setup
   * again never leaves a second copy behind.
   */
  queueSetupOnce(name: string): Promise<string | null>;
  jobAction(id: string, action: QueueAction): Promise<Outcome>;
  removeJob(id: string): Promise<Outcome>;
  reorderJobs(ids: string[]): Promise<Outcome>;
  reprintFromHistory(historyId: string): Promise<Outcome>;
};

export type { QueueAction };

export type QueueSlice = QueueState & QueueActions;
