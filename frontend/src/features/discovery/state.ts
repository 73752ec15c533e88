// What the store does for the discovery wizard: a printer's next step from the hardware report
// (which reads the report again afterwards), and the read-only exchanges of "On your network".
import type {
  Credential,
  NetworkPrinterDevice,
  NetworkPrinterKind,
  NetworkScanRecord,
  NetworkStatusReading,
  PrinterEntry,
} from "../../api/records.gen";
import type { Outcome, Reading } from "../../store/slice";
import type { PrinterAction } from "./wizard";

export type DiscoveryState = Record<never, never>;

/** A network printer's address as the back end keys its credential. */
export type NetworkAddress = { family: NetworkPrinterKind; host: string; port: number };

export type DiscoveryActions = {
  /** Runs one of a listed printer's actions; a failure is a notice. The hardware is scanned again afterwards either way. */
  runPrinterAction(action: PrinterAction, printer: PrinterEntry): Promise<void>;
  scanNetworkPrinters(): Promise<Reading<NetworkScanRecord>>;
  /** Adds a printer by address once it answered as the family said. */
  checkNetworkPrinterAddress(args: {
    family: NetworkPrinterKind;
    address: string;
    port: number;
    apiKey: string | null;
  }): Promise<Reading<NetworkPrinterDevice>>;
  /** Hands the printer its credential and reads its status with it. */
  readNetworkPrinterWith(at: NetworkAddress, credential: Credential): Promise<Reading<NetworkStatusReading>>;
  forgetNetworkPrinterCredential(at: NetworkAddress): Promise<Outcome>;
  /** The back end forgets the address and its credential; a failure is silent. */
  forgetNetworkPrinterAddress(at: NetworkAddress): Promise<void>;
};

export type DiscoverySlice = DiscoveryState & DiscoveryActions;
