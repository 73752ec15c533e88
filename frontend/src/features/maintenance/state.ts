// What the store and the other slices know of the maintenance slice: the stored probe evidence, the
// ink reading history and the channel map, with the actions that read and record them.
import type {
  CupsQueueInfo,
  NativeJobPlan,
  NativePrintReply,
  NativeRecordInput,
  NativeSetupView,
  NativeTestInput,
  PrinterCommandList,
  RunPrinterCommandReply,
  SlotAssignment,
  CompatibilityReport,
  ChannelIdentityProbe,
  ChannelMapEntry,
  Escp2Channel,
  InkReadingHistory,
  ObservedInk,
  ProbeEvidenceSummary,
  RegistrationTargetFile,
} from "../../api/records.gen";

export type ObservationInput = {
  colorbyte: number;
  observedInk: ObservedInk;
  observedOther: string | null;
  media: string;
  streamSha256: string | null;
  notes: string | null;
  operator: string | null;
};

/** A reply the screen shows in its own place, or the text that says why there is none. */
export type Answer<T> = { kind: "done"; value: T } | { kind: "failed"; text: string };

/** The operating system's print queues as the Maintenance tab listed them when it opened. */
export type QueueListing =
  { kind: "reading" } | { kind: "failed"; error: string } | { kind: "read"; queues: CupsQueueInfo[] };

/** What the own-driver dialog prints: a job on a printer, with its white options. */
export type NativeJobChoice = {
  jobId: string;
  profileId: string;
  extraWhitePasses: number;
  onePass: boolean;
};

export type MaintenanceState = {
  probeEvidence: ProbeEvidenceSummary | null;
  probeEvidenceLoading: boolean;
  probeEvidenceError: string | null;
  inkHistory: InkReadingHistory | null;
  inkHistoryLoading: boolean;
  inkHistoryError: string | null;
  channelMap: ChannelMapEntry[];
  channelMapLoading: boolean;
  channelMapError: string | null;
  /** The compatibility report's last reply. */
  compatReport: CompatibilityReport | null;
  compatReportError: string | null;
  /** Own-driver streams (print passes, calibration tests) being handed to a print queue now. */
  nativeSendsRunning: number;
};

export type MaintenanceActions = {
  refreshProbeEvidence(): Promise<void>;
  refreshInkHistory(): Promise<void>;
  refreshChannelMap(): Promise<void>;
  refreshCompatReport(): Promise<void>;
  /** Writes the report's text to `path`; a notice says where, or why not. */
  exportCompatReport(path: string): Promise<void>;
  /** Writes a single-channel identity stream to a file; nothing is sent. The result, or null. */
  buildChannelIdentityProbeTo(
    channel: Escp2Channel,
    targetPath: string,
  ): Promise<ChannelIdentityProbe | null>;
  recordChannelObservation(observation: ObservationInput): Promise<boolean>;
  /** Writes the GT-3's registration target for a platen size; only a file. The file, or null
   *  (the notice says why). */
  composeRegistrationTarget(platen: string): Promise<RegistrationTargetFile | null>;

  /** The OS print queues, read when the Maintenance tab opens. */
  listPrintQueues(): Promise<QueueListing>;
  /** The maintenance commands one queue's PPD declares. */
  listPrinterCommands(queue: string): Promise<Answer<PrinterCommandList>>;
  /** Sends one declared command; the maintenance log is read again after it. A failure is raised as
   *  a notice and answers null. */
  runPrinterCommand(queue: string, command: string): Promise<RunPrinterCommandReply | null>;

  /** The passes the own driver would print a job in, or why it cannot. */
  nativeJobPlan(choice: NativeJobChoice): Promise<Answer<NativeJobPlan>>;
  /** Prints one pass of the plan (the user confirmed it). */
  printNativePass(choice: NativeJobChoice, passIndex: number): Promise<Answer<NativePrintReply>>;

  /** One printer's white-ink setup, and the steps that change it. */
  readNativeSetup(profileId: string): Promise<Answer<NativeSetupView>>;
  recordNativeSetup(profileId: string, record: NativeRecordInput): Promise<Answer<NativeSetupView>>;
  /** Prints one setup test (the user confirmed it). */
  sendNativeTest(profileId: string, test: NativeTestInput): Promise<Answer<NativePrintReply>>;
  saveNativeSetup(
    profileId: string,
    engineId: string | null,
    queue: string | null,
    assignment: SlotAssignment[],
  ): Promise<Answer<NativeSetupView>>;
};

export type MaintenanceSlice = MaintenanceState & MaintenanceActions;
