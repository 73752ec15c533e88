// Printers and machines: adapters and the connected one, printer profiles, the polled status, and
// the hardware report of the launch scan and the discovery wizard.
import type { QueueSlice } from "../queue/state";
import { errorText } from "../../model/errorText";
import { launchScanFound } from "../../model/frame";
import type { AdapterInfo, PrinterProfileData } from "../../api/records.gen";
import type { Slice } from "../../store/slice";
import { asList, done, failed, readInto, refused } from "../../store/slice";
import type { PrintersSlice, PrintersState } from "./state";

export const initialPrintersState = (): PrintersState => ({
  launchScan: { kind: "NOT_STARTED" },
  adapters: [],
  connectedAdapterId: null,
  printerStatus: null,
  hardwareReport: null,
  discoveryRunning: false,
  profiles: [],
  activeProfileId: null,
});

/** What this slice reads or calls of the others; it writes only its own fields. */
type Reads = Pick<QueueSlice, "jobs" | "refreshHistory" | "refreshJobs">;

export const printersSlice: Slice<PrintersSlice, Reads> = (ctx) => {
  const { set, get, deps, call, notify } = ctx;
  let pollRunning = false;
  // Connects under way: while one runs, the adapter list does not say which one is connected.
  let connecting = 0;
  // Bumped on every change of connection: a status read under an older connection is not this one's.
  let connection = 0;
  const forget = () => {
    connection++;
    set({ connectedAdapterId: null, printerStatus: null });
  };
  return {
    ...initialPrintersState(),
    // The list also says which adapter the back end holds connected: a page loaded again (or one
    // whose connection the back end dropped) shows that, unless a connect of its own is under way.
    refreshAdapters: () => {
      const asked = connection;
      return readInto(
        ctx,
        "list_adapters",
        {},
        (v) => {
          const adapters = asList<AdapterInfo>(v);
          if (asked !== connection || connecting) return { adapters };
          const held = adapters.find((a) => a.connected)?.id ?? null;
          if (held === get().connectedAdapterId) return { adapters };
          connection++;
          return { adapters, connectedAdapterId: held, printerStatus: null };
        },
        "Could not list adapters",
      );
    },
    refreshProfiles: () =>
      readInto(
        ctx,
        "list_printer_profiles",
        {},
        (v) => ({ profiles: asList(v) }),
        "Could not load printer profiles",
      ),
    markLaunchScanUnavailable: (why) => set({ launchScan: { kind: "UNAVAILABLE", why } }),
    async launchDeviceScan() {
      if (!deps.insideShell()) {
        const why = "this is the browser preview, which cannot see USB or print queues";
        set({ launchScan: { kind: "UNAVAILABLE", why } });
        return { kind: "refused", text: why };
      }
      set({ launchScan: { kind: "SCANNING" } });
      try {
        const report = await call("discover_hardware", {});
        set({ hardwareReport: report, launchScan: { kind: "DONE", found: launchScanFound(report) } });
        return done;
      } catch (error) {
        set({ launchScan: { kind: "UNAVAILABLE", why: errorText(error) } });
        return failed(error);
      }
    },
    async runDiscovery() {
      set({ discoveryRunning: true });
      try {
        set({ hardwareReport: await call("discover_hardware", {}) });
        return done;
      } catch (error) {
        notify("error", `Hardware discovery failed: ${errorText(error)}`);
        return failed(error);
      } finally {
        set({ discoveryRunning: false });
      }
    },
    async connectAdapter(id) {
      forget();
      const mine = connection;
      connecting++;
      try {
        const status = await call("connect_printer", { adapterId: id }).finally(() => connecting--);
        if (mine !== connection) return refused("Another connection was made meanwhile.");
        set({ connectedAdapterId: id, printerStatus: status });
        return done;
      } catch (error) {
        if (mine === connection) forget();
        notify("error", `Connect failed: ${errorText(error)}`);
        // The back end may still hold the adapter it had before; this app shows none, so it holds none.
        try {
          await call("disconnect_printer", {});
        } catch {
          // nothing was connected there either
        }
        return failed(error);
      }
    },
    async disconnectAdapter() {
      forget();
      await call("disconnect_printer", {});
    },
    async pollStatus() {
      if (pollRunning || !get().connectedAdapterId) return;
      pollRunning = true;
      const mine = connection;
      try {
        const status = await call("get_printer_status", {});
        if (mine !== connection) return;
        set({ printerStatus: status });
        const printingBefore = get().jobs.some((j) => j.status === "PRINTING");
        if (status?.state === "PRINTING" || printingBefore) {
          await get().refreshJobs();
          if (printingBefore && get().jobs.some((j) => j.status === "COMPLETE"))
            await get().refreshHistory({ silent: true });
        }
      } catch {
        // a missed poll is made up by the next one
      } finally {
        pollRunning = false;
      }
    },
    setActiveProfile: (id) => set({ activeProfileId: id }),
    async simulatorScenario(scenario) {
      const mine = connection;
      try {
        const status = await call("simulator_control", { scenario });
        if (mine === connection && get().connectedAdapterId) set({ printerStatus: status });
        return done;
      } catch (error) {
        notify("error", errorText(error));
        return failed(error);
      }
    },
    async saveProfile(profile) {
      let saved: PrinterProfileData;
      try {
        saved = await call("save_printer_profile", { profile });
      } catch (error) {
        notify("error", `Could not save the printer profile: ${errorText(error)}`);
        return failed(error);
      }
      await get().refreshProfiles();
      // An edited built-in profile is stored as a copy under a new id; the operator goes on with
      // the copy that holds the edit, not the untouched original.
      if (saved.id !== profile.id && get().activeProfileId === profile.id) set({ activeProfileId: saved.id });
      return done;
    },
  };
};
