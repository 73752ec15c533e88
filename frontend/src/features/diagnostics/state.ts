// What the store and the other slices know of the diagnostics slice: the live probe's three
// read-only exchanges, the protocol lab's candidate streams and the Inspector's evidence.
import type {
  BuiltStream,
  CandidateStreamInfo,
  CandidateStreamKind,
  DeviceIdReport,
  DiagnosticsBundle,
  HardwareInspection,
  MatJobReport,
  MatPreview,
  ProbePreview,
  RegistrationTargetFile,
  StatusProbeReport,
  TransportLogEntry,
  VendorPackageReport,
} from "../../api/records.gen";
import type { Outcome, Reading } from "../../store/slice";

/** An opened GT-3 job file: its report, and its preview where one could be drawn. */
export type OpenedMatJob = { report: MatJobReport; preview: MatPreview | null };

export type DiagnosticsState = {
  liveDeviceId: DeviceIdReport | null;
  liveDeviceIdRunning: boolean;
  liveDeviceIdError: string | null;
  liveStatusProbe: StatusProbeReport | null;
  liveStatusProbeRunning: boolean;
  liveStatusProbeError: string | null;
  probeDryRun: ProbePreview | null;
  probeDryRunRunning: boolean;
  probeDryRunError: string | null;
  candidateStreams: CandidateStreamInfo[];
  candidateStreamsLoading: boolean;
  /** Every printer-facing operation this session, oldest first. */
  transportLog: TransportLogEntry[];
  /** The hardware inspection run this session, or null. */
  inspection: HardwareInspection | null;
  inspectionRunning: boolean;
  /** The vendor package scanned this session, or null. */
  vendorReport: VendorPackageReport | null;
  vendorScanRunning: boolean;
  /** The relative path of the vendor profile being imported; one import runs at a time. */
  vendorIccImporting: string | null;
};

export type DiagnosticsActions = {
  /** One GET_DEVICE_ID request; afterwards the stored evidence and ink history are read again. */
  readLiveDeviceId(): Promise<void>;
  /** The read-only D4 status session; afterwards the stored evidence and ink history are read again. */
  runLiveStatusProbe(): Promise<void>;
  /** Every byte the status session would send, built against a scripted peer; no hardware. */
  previewProbeBytes(): Promise<void>;
  refreshCandidateStreams(): Promise<void>;
  /** Writes a candidate stream to a file; nothing is sent. The result, or null. */
  buildCandidateStreamTo(kind: CandidateStreamKind, targetPath: string): Promise<BuiltStream | null>;
  /** The full path a save prompt offers for a candidate stream: in the user's Documents folder,
   *  or the bare file name (with a notice saying why) when that folder cannot be had. */
  candidateStreamSavePath(kind: CandidateStreamKind): Promise<string>;
  /** Reads the transport log; the list is replaced only when it changed. Failures are silent. */
  refreshTransportLog(): Promise<void>;
  exportTransportLogTo(path: string, redact: boolean): Promise<boolean>;
  /** The read-only hardware inspection; a failure leaves the earlier one shown, with a notice. */
  runInspection(): Promise<void>;
  /** Writes the stored inspection's two report files into `dir`; a notice names them or the failure. */
  exportInspection(dir: string): Promise<void>;
  /** Catalogues a vendor folder read-only; a failure leaves the earlier report shown, with a notice. */
  scanVendorPackage(rootPath: string): Promise<void>;
  /** Writes the stored vendor report's two files into `dir`; a notice names them or the failure. */
  exportVendorReport(dir: string): Promise<void>;
  /** Copies one of the package's CMYK profiles into the colour store, then reads the ICC list again. */
  importVendorIccFrom(rootPath: string, relPath: string): Promise<void>;
  /** Reads a GT-3 job file read-only; a preview that cannot be drawn only leaves the picture out. */
  inspectMatJob(filePath: string): Promise<Reading<OpenedMatJob>>;
  /** Writes the registration target for the 14×16 platen at 600 dpi; contacts no printer. */
  composeInspectorTarget(): Promise<Reading<RegistrationTargetFile>>;
  /** Collects the support package's facts. */
  collectSupportPackage(): Promise<Reading<DiagnosticsBundle>>;
  /** Writes the support package to `path`; a notice names the file or the failure. */
  exportSupportPackage(path: string): Promise<Outcome>;
};

export type DiagnosticsSlice = DiagnosticsState & DiagnosticsActions;
