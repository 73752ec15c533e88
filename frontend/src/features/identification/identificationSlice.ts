// Identification, drafts and printer reports as the discovery wizard asks for them. Failures are
// thrown with the back end's text and shown by the control that asked; nothing is retried.
import { privacyPolicyUrl, reportServiceBase } from "../../api/buildSettings.gen";
import { errorText } from "../../model/errorText";
import type { Slice } from "../../store/slice";
import { reportText, sendReport } from "./identificationModel";
import type { IdentificationSlice, IdentificationState } from "./state";

export const initialIdentificationState = (): IdentificationState => ({ identificationChanges: 0 });

export const identificationSlice: Slice<IdentificationSlice> = ({ set, call }) => {
  const changed = () => set((s) => ({ identificationChanges: s.identificationChanges + 1 }));
  const payloadText = async (deviceKey: string) =>
    reportText(await call("printer_report_payload", { deviceKey }));
  return {
    ...initialIdentificationState(),

    async identifyDevice(device) {
      const result = await call("identify_device", { device });
      changed();
      return result;
    },
    listUsbSerialPorts: () => call("list_serial_ports", {}),
    listDeviceFingerprints: () => call("list_device_fingerprints", {}),
    async forgetDeviceFingerprint(deviceKey) {
      await call("forget_device_fingerprint", { deviceKey });
      changed();
    },
    listPrinterDrafts: () => call("list_printer_drafts", {}),
    loadAddPrinterForm: (deviceKey) => call("get_add_printer_form", { deviceKey }),
    async savePrinterDraft(input) {
      const draft = await call("save_printer_draft", { input });
      changed();
      return draft;
    },
    async deletePrinterDraft(deviceKey) {
      await call("delete_printer_draft", { deviceKey });
      changed();
    },
    printerReportText: payloadText,
    sendPrinterReport: (deviceKey, preview) =>
      sendReport(preview, {
        serviceBase: reportServiceBase,
        fetch: (url, init) => fetch(url, init),
        payload: () => call("printer_report_payload", { deviceKey }),
        keep: (json) => call("write_printer_report", { json, toFile: false }),
        errorText,
      }),
    savePrinterReportFile: (json) => call("write_printer_report", { json, toFile: true }),
    async openPrivacyPolicy() {
      if (!privacyPolicyUrl) throw new Error("No privacy page is configured in this build.");
      try {
        await call("open_external_url", { url: privacyPolicyUrl });
      } catch {
        window.open(privacyPolicyUrl, "_blank", "noopener");
      }
    },
  };
};
