// The discovery wizard's commands. Nothing on "On your network" changes a printer: the exchanges
// are read-only, and a credential stays in the back end's memory.
import { errorText } from "../../model/errorText";
import type { Slice } from "../../store/slice";
import { done, failed, reading } from "../../store/slice";
import type { PrintersActions } from "../printers/state";
import type { DiscoverySlice, DiscoveryState } from "./state";
import { setUpNotice } from "./wizard";

type Reads = Pick<PrintersActions, "runDiscovery"> & {
  ensurePrinterReady(queue: string, askAgain?: boolean): Promise<boolean>;
};

export const initialDiscoveryState = (): DiscoveryState => ({});

export const discoverySlice: Slice<DiscoverySlice, Reads> = ({ get, call, notify }) => ({
  ...initialDiscoveryState(),
  runPrinterAction: async (action, p) => {
    const queue = p.queue ?? "";
    try {
      switch (action) {
        case "SET_UP":
          notify("info", setUpNotice(await call("add_gt3_queue", {})));
          break;
        case "OPEN_SETTINGS":
          await call("open_printer_settings", {});
          break;
        case "CHOOSE_MODEL":
          await get().ensurePrinterReady(queue);
          break;
        case "CHANGE_MODEL":
          await get().ensurePrinterReady(queue, true);
      }
    } catch (error) {
      notify("error", errorText(error));
    }
    void get().runDiscovery();
  },
  scanNetworkPrinters: () => reading(() => call("scan_network_printers", {})),
  checkNetworkPrinterAddress: (args) => reading(() => call("check_network_printer_address", args)),
  readNetworkPrinterWith: (at, credential) =>
    reading(async () => {
      await call("set_network_printer_credential", { ...at, credential });
      return call("read_network_printer_status", at);
    }),
  forgetNetworkPrinterCredential: async (at) => {
    try {
      await call("set_network_printer_credential", { ...at, credential: null });
      return done;
    } catch (error) {
      return failed(error);
    }
  },
  forgetNetworkPrinterAddress: async (at) => {
    await call("forget_network_printer_address", at).catch(() => undefined);
  },
});
