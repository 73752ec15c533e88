// What the store and the other slices know of the maintenance slice: the stored probe evidence, the
// ink reading history and the channel map, with the actions that read and record them.
import type {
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
};

export type MaintenanceSlice = MaintenanceState & MaintenanceActions;
