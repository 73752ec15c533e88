// What the store and the other features know of the identification slice: reading a device
// read-only, the saved identifications and the owner's printer drafts, and the printer report.
import type {
  AddPrinterForm,
  DeviceIdentification,
  DeviceRef,
  Draft,
  DraftInput,
  DraftListing,
  SavedDevices,
  SerialDeviceInfo,
} from "../../api/records.gen";
import type { SendOutcome } from "./identificationModel";

export type IdentificationState = {
  /** Bumped whenever a fingerprint or a draft was stored or removed, so open lists read again. */
  identificationChanges: number;
};

export type IdentificationActions = {
  /** Reads the device read-only and stores its fingerprint; throws the back end's text. */
  identifyDevice(device: DeviceRef): Promise<DeviceIdentification>;
  listUsbSerialPorts(): Promise<SerialDeviceInfo[]>;
  listDeviceFingerprints(): Promise<SavedDevices>;
  forgetDeviceFingerprint(deviceKey: string): Promise<void>;
  listPrinterDrafts(): Promise<DraftListing>;
  loadAddPrinterForm(deviceKey: string): Promise<AddPrinterForm>;
  savePrinterDraft(input: DraftInput): Promise<Draft>;
  deletePrinterDraft(deviceKey: string): Promise<void>;
  /** The report of the device as it would be sent: indented JSON text. */
  printerReportText(deviceKey: string): Promise<string>;
  /** Sends the report when it still equals the preview; keeps it in the data folder when not sent. */
  sendPrinterReport(deviceKey: string, preview: string): Promise<SendOutcome>;
  /** Asks where to save the report; the path, or null when the owner cancelled. */
  savePrinterReportFile(text: string): Promise<string | null>;
  /** Opens the maker's privacy page in the system's browser. */
  openPrivacyPolicy(): Promise<void>;
};

export type IdentificationSlice = IdentificationState & IdentificationActions;
