// The printer evidence of the maintenance tab: stored probe runs, the ink reading history and the
// channel map. Reads keep their own error (no notice): the panels say what could not be read.
import type { ChannelMapEntry } from "../../api/records.gen";
import { errorText } from "../../model/errorText";
import type { Slice } from "../../store/slice";
import type { QueueSlice } from "../queue/state";
import type { Answer, MaintenanceSlice, MaintenanceState } from "./state";

/** Maintenance tab reads are answered where they are shown: the failure's text, no notice. */
const answer = async <T>(work: () => Promise<T>): Promise<Answer<T>> => {
  try {
    return { kind: "done", value: await work() };
  } catch (error) {
    return { kind: "failed", text: errorText(error) };
  }
};

export const initialMaintenanceState = (): MaintenanceState => ({
  probeEvidence: null,
  probeEvidenceLoading: false,
  probeEvidenceError: null,
  inkHistory: null,
  inkHistoryLoading: false,
  inkHistoryError: null,
  channelMap: [],
  channelMapLoading: false,
  channelMapError: null,
  compatReport: null,
  compatReportError: null,
  nativeSendsRunning: 0,
});

const hex2 = (n: number) => n.toString(16).padStart(2, "0");

type Reads = Pick<QueueSlice, "refreshMaintenance">;

export const maintenanceSlice: Slice<MaintenanceSlice, Reads> = (ctx) => {
  const { set, get, call, notify } = ctx;
  /** A send to the printer, counted while it runs so that closing the window can ask about it. */
  const sending = async <T>(work: () => Promise<Answer<T>>): Promise<Answer<T>> => {
    set({ nativeSendsRunning: get().nativeSendsRunning + 1 });
    try {
      return await work();
    } finally {
      set({ nativeSendsRunning: get().nativeSendsRunning - 1 });
    }
  };
  return {
    ...initialMaintenanceState(),

    async composeRegistrationTarget(platen) {
      try {
        return await call("compose_registration_target", { platen, dpi: 600, machine: "GT361", dir: null });
      } catch (error) {
        notify("error", errorText(error));
        return null;
      }
    },

    async refreshProbeEvidence() {
      set({ probeEvidenceLoading: true, probeEvidenceError: null });
      try {
        set({ probeEvidence: await call("latest_probe_evidence", {}) });
      } catch (error) {
        set({ probeEvidence: null, probeEvidenceError: errorText(error) });
      }
      set({ probeEvidenceLoading: false });
    },

    async refreshInkHistory() {
      set({ inkHistoryLoading: true, inkHistoryError: null });
      try {
        set({ inkHistory: await call("ink_reading_history", {}) });
      } catch (error) {
        set({ inkHistory: null, inkHistoryError: errorText(error) });
      }
      set({ inkHistoryLoading: false });
    },

    async refreshChannelMap() {
      set({ channelMapLoading: true, channelMapError: null });
      try {
        const list = await call("list_channel_map", {});
        set({ channelMap: Array.isArray(list) ? (list as ChannelMapEntry[]) : [] });
      } catch (error) {
        set({ channelMap: [], channelMapError: errorText(error) });
      }
      set({ channelMapLoading: false });
    },

    async refreshCompatReport() {
      try {
        set({ compatReport: await call("get_compatibility_report", {}), compatReportError: null });
      } catch (error) {
        const text = errorText(error);
        set({ compatReportError: text });
        notify("error", `Could not build the compatibility report: ${text}`);
      }
    },

    async exportCompatReport(path) {
      try {
        await call("export_compatibility_report", { path });
        notify("success", `Compatibility report exported to ${path}`);
      } catch (error) {
        notify("error", `Export failed: ${errorText(error)}`);
      }
    },

    async buildChannelIdentityProbeTo(channel, targetPath) {
      try {
        const result = await call("build_channel_identity_probe", { channel, targetPath });
        notify(
          "success",
          `Channel ${result.colorbyteHex} identity test written to ${result.stream.path} — BUILT, NOT SENT (nothing touched the printer)`,
        );
        return result;
      } catch (error) {
        notify("error", `Channel identity build failed: ${errorText(error)}`);
        return null;
      }
    },

    async recordChannelObservation(o) {
      try {
        await call("record_channel_observation", { ...o });
      } catch (error) {
        notify("error", `Could not record observation: ${errorText(error)}`);
        return false;
      }
      notify("success", `Observation recorded for colorbyte ${hex2(o.colorbyte)}`);
      // The report's command may not exist yet: its failure is the report's own, not the record's.
      await Promise.all([get().refreshChannelMap(), get().refreshCompatReport()]);
      return true;
    },

    async listPrintQueues() {
      try {
        return { kind: "read", queues: await call("list_system_print_queues", {}) };
      } catch (error) {
        return { kind: "failed", error: errorText(error) };
      }
    },

    listPrinterCommands: (queue) => answer(() => call("list_printer_commands", { queue })),

    async runPrinterCommand(queue, command) {
      let reply;
      try {
        reply = await call("run_printer_command", { queue, command });
      } catch (error) {
        notify("error", `“${command}” was not sent to ${queue}: ${errorText(error)}`);
        return null;
      }
      await get().refreshMaintenance();
      return reply;
    },

    nativeJobPlan: (choice) => answer(() => call("native_job_plan", { ...choice })),
    printNativePass: (choice, passIndex) =>
      sending(() => answer(() => call("native_print_pass", { ...choice, passIndex, confirmed: true }))),

    readNativeSetup: (profileId) => answer(() => call("native_setup_get", { profileId })),
    recordNativeSetup: (profileId, record) =>
      answer(() => call("native_setup_record", { profileId, record })),
    sendNativeTest: (profileId, test) =>
      sending(() => answer(() => call("native_send_test", { profileId, test, confirmed: true }))),
    saveNativeSetup: (profileId, engineId, queue, assignment) =>
      answer(() => call("native_setup_save", { profileId, engineId, queue, assignment })),
  };
};
