// The live probe's read-only exchanges and the protocol lab's candidate streams. Probe failures stay
// with the card that asked (no notice); a stream build raises a notice either way.
import { errorText } from "../../model/errorText";
import type { Slice } from "../../store/slice";
import type { MaintenanceActions } from "../maintenance/state";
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
});

export const diagnosticsSlice: Slice<DiagnosticsSlice, MaintenanceActions> = (ctx) => {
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
  };
};
