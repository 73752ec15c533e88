// What the store and the other slices know of the printers slice: its state and actions.
import type { LaunchScan } from "../../model/frame";
import type { AdapterInfo, PrinterProfileData, PrinterStatus } from "../../api/records.gen";
import type { Outcome } from "../../store/slice";

export type { PrinterStatus };

export type PrintersState = {
  launchScan: LaunchScan;
  adapters: AdapterInfo[];
  connectedAdapterId: string | null;
  printerStatus: PrinterStatus | null;
  /** discover_hardware's report, read by model/frame and the support request. */
  hardwareReport: unknown;
  discoveryRunning: boolean;
  profiles: PrinterProfileData[];
  activeProfileId: string | null;
};

export type PrintersActions = {
  refreshAdapters(): Promise<Outcome>;
  refreshProfiles(): Promise<Outcome>;
  launchDeviceScan(): Promise<Outcome>;
  /** Records why no launch scan can run here (the browser preview). */
  markLaunchScanUnavailable(why: string): void;
  runDiscovery(): Promise<Outcome>;
  /**
   * Connects one adapter. A failed connect leaves nothing connected, here and in the back end, and a
   * reading that was on its way from the earlier connection is dropped.
   */
  connectAdapter(id: string): Promise<Outcome>;
  disconnectAdapter(): Promise<void>;
  pollStatus(): Promise<void>;
  setActiveProfile(id: string | null): void;
  saveProfile(profile: PrinterProfileData): Promise<Outcome>;
  simulatorScenario(scenario: string): Promise<Outcome>;
};

export type PrintersSlice = PrintersState & PrintersActions;
