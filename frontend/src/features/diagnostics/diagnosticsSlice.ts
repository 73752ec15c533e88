// The live probe's read-only exchanges and the protocol lab's candidate streams. Probe failures stay
// with the card that asked (no notice); a stream build raises a notice either way.
import { errorText } from "../../model/errorText";
import type { TransportLogEntry } from "../../api/records.gen";
import type { Slice } from "../../store/slice";
import { done, failed, reading } from "../../store/slice";
import { exportedNotice, exportFailedNotice } from "./diagnosticsPage";
import type { MaintenanceActions } from "../maintenance/state";
import type { ShopActions } from "../shop/state";
import { defaultStreamName, streamSavePath } from "./labModel";
import type { DiagnosticsSlice, DiagnosticsState } from "./state";

export const initialDiagnosticsState = (): DiagnosticsState => ({
  liveDeviceId: null,
  liveDeviceIdRunning: false,
  liveDeviceIdError: null,
  liveStatusProbe: null,
  liveStatusProbeRunning: false,
  liveStatusProbeError: null,
  probeDryRun: null,
  probeDryRunRunning: false,
  probeDryRunError: null,
  candidateStreams: [],
  candidateStreamsLoading: false,
  transportLog: [],
  inspection: null,
  inspectionRunning: false,
  vendorReport: null,
  vendorScanRunning: false,
  vendorIccImporting: null,
});

export const entryKey = (e: TransportLogEntry) =>
  `${e.timestamp}|${e.operation}|${e.commandClass}|${e.direction}|${e.length}|${e.result}|${e.printerState}`;

/**
 * A cheap fingerprint of the log: its length and its first and last entries. The log only grows at
 * its end and drops from its front, so an unchanged fingerprint is an unchanged list.
 */
export const transportLogFingerprint = (log: TransportLogEntry[]) =>
  log.length === 0 ? "0" : `${log.length}#${entryKey(log[0]!)}#${entryKey(log[log.length - 1]!)}`;

export const diagnosticsSlice: Slice<
  DiagnosticsSlice,
  MaintenanceActions & Pick<ShopActions, "refreshIccProfiles">
> = (ctx) => {
  const { set, get, call, notify } = ctx;
  // A probe that reached the bus leaves a stored run: the evidence panels read it again.
  const afterProbe = () =>
    Promise.all([get().refreshProbeEvidence(), get().refreshInkHistory()]).then(() => undefined);
  return {
    ...initialDiagnosticsState(),

    async readLiveDeviceId() {
      if (get().liveDeviceIdRunning) return;
      set({ liveDeviceIdRunning: true, liveDeviceIdError: null });
      try {
        set({ liveDeviceId: await call("read_usb_device_id", {}) });
      } catch (error) {
        set({ liveDeviceId: null, liveDeviceIdError: errorText(error) });
      }
      set({ liveDeviceIdRunning: false });
      await afterProbe();
    },

    async runLiveStatusProbe() {
      if (get().liveStatusProbeRunning) return;
      set({ liveStatusProbeRunning: true, liveStatusProbeError: null });
      try {
        set({ liveStatusProbe: await call("run_status_probe", {}) });
      } catch (error) {
        set({ liveStatusProbe: null, liveStatusProbeError: errorText(error) });
      }
      set({ liveStatusProbeRunning: false });
      await afterProbe();
    },

    async previewProbeBytes() {
      set({ probeDryRunRunning: true, probeDryRunError: null });
      try {
        set({ probeDryRun: await call("preview_status_probe", {}) });
      } catch (error) {
        set({ probeDryRun: null, probeDryRunError: errorText(error) });
      }
      set({ probeDryRunRunning: false });
    },

    async refreshCandidateStreams() {
      set({ candidateStreamsLoading: true });
      try {
        set({ candidateStreams: await call("list_candidate_streams", {}) });
      } catch (error) {
        notify("error", `Could not list candidate streams: ${errorText(error)}`);
      }
      set({ candidateStreamsLoading: false });
    },

    async candidateStreamSavePath(kind) {
      try {
        return streamSavePath(await call("documents_folder", {}), kind);
      } catch (error) {
        notify("warning", `Type a full path to save to: ${errorText(error)}`);
        return defaultStreamName(kind);
      }
    },

    async buildCandidateStreamTo(kind, targetPath) {
      try {
        const built = await call("build_candidate_stream", { kind, targetPath });
        notify(
          "success",
          `Candidate stream written to ${built.path} — BUILT, NOT SENT (nothing touched the printer)`,
        );
        return built;
      } catch (error) {
        notify("error", `Candidate stream build failed: ${errorText(error)}`);
        return null;
      }
    },

    async refreshTransportLog() {
      try {
        const log = await call("list_transport_log", {});
        if (transportLogFingerprint(log) !== transportLogFingerprint(get().transportLog))
          set({ transportLog: log });
      } catch {
        // The card shows the last list it had; the next refresh tries again.
      }
    },

    async runInspection() {
      set({ inspectionRunning: true });
      try {
        set({ inspection: await call("run_hardware_inspection", {}) });
      } catch (error) {
        notify("error", `Hardware inspection failed: ${errorText(error)}`);
      }
      set({ inspectionRunning: false });
    },

    async exportInspection(dir) {
      try {
        const files = await call("export_hardware_inspection", { dir });
        notify("success", `Hardware report exported: ${files.join(", ")}`);
      } catch (error) {
        notify("error", `Export failed: ${errorText(error)}`);
      }
    },

    async scanVendorPackage(rootPath) {
      set({ vendorScanRunning: true });
      try {
        set({ vendorReport: await call("inspect_vendor_package", { rootPath }) });
      } catch (error) {
        notify("error", `Vendor package scan failed: ${errorText(error)}`);
      }
      set({ vendorScanRunning: false });
    },

    async exportVendorReport(dir) {
      try {
        const files = await call("export_vendor_package_report", { dir });
        notify("success", `Vendor report exported: ${files.join(", ")}`);
      } catch (error) {
        notify("error", `Export failed: ${errorText(error)}`);
      }
    },

    async importVendorIccFrom(rootPath, relPath) {
      if (get().vendorIccImporting !== null) return;
      set({ vendorIccImporting: relPath });
      try {
        const record = await call("import_vendor_icc", { rootPath, relPath });
        await get().refreshIccProfiles();
        notify("success", `ICC profile "${record.name}" imported from the vendor package`);
      } catch (error) {
        notify("error", `ICC import failed: ${errorText(error)}`);
      }
      set({ vendorIccImporting: null });
    },

    async exportTransportLogTo(path, redact) {
      try {
        await call("export_transport_log", { path, redact });
        notify(
          "success",
          redact
            ? `Transport log exported (identifiers redacted) to ${path}`
            : `Transport log exported to ${path}`,
        );
        return true;
      } catch (error) {
        notify("error", `Export failed: ${errorText(error)}`);
        return false;
      }
    },

    inspectMatJob: (filePath) =>
      reading(async () => {
        const report = await call("inspect_mat_job", { filePath });
        const preview = await call("render_mat_preview", { filePath }).catch(() => null);
        return { report, preview };
      }),

    composeInspectorTarget: () =>
      reading(() =>
        call("compose_registration_target", { platen: "14x16", dpi: 600, machine: "GT361", dir: null }),
      ),

    collectSupportPackage: () => reading(() => call("get_diagnostics", {})),

    async exportSupportPackage(path) {
      try {
        await call("export_diagnostics", { path });
        notify("success", exportedNotice(path));
        return done;
      } catch (error) {
        notify("error", exportFailedNotice(errorText(error)));
        return failed(error);
      }
    },
  };
};
