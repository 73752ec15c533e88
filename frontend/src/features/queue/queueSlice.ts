// The job queue and what surrounds it: presets, print history and the maintenance log.
import type { ArtworkSlice } from "../artwork/state";
import type { BusinessSlice } from "../business/state";
import type { JobSettingsSlice } from "../jobSettings/state";
import type { PrintersSlice } from "../printers/state";
import type { JobData } from "../../api/records.gen";
import { errorText } from "../../model/errorText";
import { clearSetup } from "../../model/productionRecovery";
import type { Outcome, Slice } from "../../store/slice";
import { asList, done, failed, readInto } from "../../store/slice";
import { readingOf } from "./jobsPanelRules";
import type { QueueSlice, QueueState } from "./state";

/**
 * What the current setup still lacks before it can be queued, named: "Select a printer profile
 * first." when only the profile is missing; null when nothing is.
 */
export function queueMissingText(has: {
  artwork: boolean;
  platen: boolean;
  placed: boolean;
  profile: boolean;
}): string | null {
  const missing = [
    ...(has.artwork ? [] : ["artwork"]),
    ...(has.platen ? [] : ["a platen"]),
    ...(has.profile ? [] : ["a printer profile"]),
  ];
  if (missing.length > 0) {
    const list =
      missing.length === 1 ? missing[0]! : `${missing.slice(0, -1).join(", ")} and ${missing.at(-1)!}`;
    return `Select ${list} first.`;
  }
  return has.placed ? null : "Place the artwork on the platen first.";
}

export const initialQueueState = (): QueueState => ({
  jobs: [],
  presets: [],
  historyEntries: [],
  historyLoaded: false,
  historyReadFailed: false,
  maintenanceEvents: [],
  maintenanceLoaded: false,
  maintenanceReadFailed: false,
  rippingJobIds: [],
});

const recentHistoryMs = 172_800_000;
const prefetchLimit = 100;

/** The back end refuses PRINT with this when the job's raster is missing or out of date. */
const ripRequired = "Invalid input: RIP required:";

/** What makes two setups the same print: everything a job is made of. */
const setupKey = (s: QueueContext, name: string) =>
  JSON.stringify([
    name,
    s.selectedArtworkId,
    s.activePlatenId,
    s.activeProfileId,
    s.placement,
    s.jobSettings,
  ]);
/** A value's JSON with object keys in order and null members left out: the job the back end
 *  lists and the setup it was made from then read alike, whatever order their members came in. */
const canonical = (value: unknown): string =>
  JSON.stringify(value, (_key, v: unknown) =>
    v && typeof v === "object" && !Array.isArray(v)
      ? Object.fromEntries(
          Object.entries(v)
            .filter(([, m]) => m !== null && m !== undefined)
            .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)),
        )
      : v,
  );

/** Whether `job` is a single untouched copy of the setup, still waiting to be printed. */
const queuedFromSetup = (job: JobData, s: QueueContext, name: string) =>
  (job.status === "READY" || job.status === "HELD") &&
  job.name === name &&
  job.artworkId === s.selectedArtworkId &&
  job.platenId === s.activePlatenId &&
  job.printerProfileId === s.activeProfileId &&
  job.quantity === 1 &&
  job.completedQuantity === 0 &&
  canonical(job.placement) === canonical(s.placement) &&
  canonical(job.settings) === canonical(s.jobSettings);

type QueueContext = Pick<ArtworkSlice, "selectedArtworkId" | "activePlatenId" | "placement"> &
  Pick<PrintersSlice, "activeProfileId"> &
  Pick<JobSettingsSlice, "jobSettings">;

/** What this slice reads or calls of the others; it writes only its own fields. */
type Reads = Pick<ArtworkSlice, "activePlatenId" | "artworkSettled" | "placement" | "selectedArtworkId"> &
  Pick<BusinessSlice, "fetchRipInfos" | "forgetJob" | "rememberRipInfo" | "ripInfoByJob"> &
  Pick<JobSettingsSlice, "jobSettings"> &
  Pick<PrintersSlice, "activeProfileId">;

export const queueSlice: Slice<QueueSlice, Reads> = (ctx) => {
  const { set, get, call, notify } = ctx;
  let lastQueued: { key: string; jobId: string } | null = null;
  // The setups being queued now: a second ask while the first is still creating and ripping
  // waits for that job instead of making another.
  const queueing = new Map<string, Promise<string | null>>();

  /** Runs one change, then reloads the jobs whatever happened; a failure raises its own text. */
  async function change(run: () => Promise<unknown>): Promise<Outcome> {
    try {
      await run();
      return done;
    } catch (error) {
      notify("error", errorText(error));
      return failed(error);
    } finally {
      await get().refreshJobs();
    }
  }

  return {
    ...initialQueueState(),
    async saveJobProject(jobId, path) {
      try {
        await call("save_project", { path, jobId });
        notify("success", `Saved project to ${path}`);
        return done;
      } catch (error) {
        notify("error", `Could not save project: ${errorText(error)}`);
        return failed(error);
      }
    },
    async exportPrintPage(jobId, dest) {
      try {
        return { kind: "done", saved: await call("export_print_page", { id: jobId, dest }) };
      } catch (error) {
        return { kind: "failed", text: errorText(error) };
      }
    },
    async openPrintPage(path) {
      try {
        await call("open_print_page", { path });
        return done;
      } catch (error) {
        return failed(error);
      }
    },
    async readSpoolers(queries) {
      try {
        return readingOf(await call("spooler_status", { queries }));
      } catch (error) {
        return { kind: "failed", error: errorText(error) };
      }
    },
    refreshJobs: () => readInto(ctx, "list_jobs", {}, (v) => ({ jobs: asList(v) }), "Could not load queue"),
    refreshPresets: () =>
      readInto(ctx, "list_presets", {}, (v) => ({ presets: asList(v) }), "Could not load presets"),
    async refreshHistory(options = {}) {
      const outcome = await readInto(
        ctx,
        "list_history_entries",
        {},
        (v) => ({ historyEntries: asList(v) }),
        "Could not load print history",
        { loaded: "historyLoaded", failed: "historyReadFailed", silent: options.silent },
      );
      if (outcome.kind === "done") await get().prefetchHistoryRasters();
      return outcome;
    },
    async prefetchHistoryRasters() {
      const since = Date.now() - recentHistoryMs;
      const { historyEntries, ripInfoByJob, fetchRipInfos } = get();
      const ids = new Set<string>();
      for (const e of historyEntries) {
        const t = Date.parse(e.completedAt);
        if (!Number.isNaN(t) && t >= since && !(e.job.id in ripInfoByJob)) ids.add(e.job.id);
      }
      await fetchRipInfos([...ids].slice(0, prefetchLimit));
    },
    refreshMaintenance: () =>
      readInto(
        ctx,
        "list_maintenance_events",
        {},
        (v) => ({ maintenanceEvents: asList(v) }),
        "Could not load maintenance log",
        { loaded: "maintenanceLoaded", failed: "maintenanceReadFailed" },
      ),

    async logMaintenanceEvent(eventType, notes, printerId = null) {
      try {
        await ctx.call("log_maintenance_event", { eventType, notes, operator: null, printerId });
      } catch (error) {
        ctx.notify("error", errorText(error));
        return failed(error);
      }
      await get().refreshMaintenance();
      ctx.notify("success", "Maintenance event recorded");
      return done;
    },

    async attachMaintenancePhoto(eventId, source) {
      const fromFile = typeof source === "string";
      try {
        await ctx.call("attach_maintenance_photo", {
          eventId,
          path: fromFile ? source : null,
          pngBytes: fromFile ? null : Array.from(source),
          source: fromFile ? "IMPORTED" : "CAMERA",
        });
      } catch (error) {
        ctx.notify("error", `Could not attach the photo: ${errorText(error)}`);
        return failed(error);
      }
      await get().refreshMaintenance();
      ctx.notify("success", "Photo attached");
      return done;
    },

    async analyzeNozzlePhoto(eventId, photoId, rows) {
      try {
        await ctx.call("analyze_nozzle_photo", { eventId, photoId, rows });
      } catch (error) {
        ctx.notify("error", `Could not measure the photo: ${errorText(error)}`);
        return false;
      }
      await get().refreshMaintenance();
      ctx.notify("success", "Photo measured (estimate)");
      return true;
    },

    async ripJob(id) {
      set((s) => ({ rippingJobIds: [...s.rippingJobIds, id] }));
      try {
        const result = await call("rip_job", { id });
        get().rememberRipInfo(id, result);
        return true;
      } catch (error) {
        notify("error", `RIP failed: ${errorText(error)}`);
        return false;
      } finally {
        await get().refreshJobs();
        set((s) => ({ rippingJobIds: s.rippingJobIds.filter((j) => j !== id) }));
      }
    },

    async addJobToQueue(name, quantity) {
      const s = get();
      const missing = queueMissingText({
        artwork: Boolean(s.selectedArtworkId),
        platen: Boolean(s.activePlatenId),
        placed: s.placement !== null,
        profile: Boolean(s.activeProfileId),
      });
      if (missing || !s.selectedArtworkId || !s.activePlatenId || !s.placement || !s.activeProfileId) {
        notify("warning", missing ?? "Select artwork, a platen and a printer profile first.");
        return null;
      }
      let job: JobData;
      try {
        job = await call("create_job", {
          payload: {
            name,
            artworkId: s.selectedArtworkId,
            platenId: s.activePlatenId,
            printerProfileId: s.activeProfileId,
            placement: s.placement,
            settings: s.jobSettings,
            quantity,
          },
        });
      } catch (error) {
        notify("error", `Could not create job: ${errorText(error)}`);
        return null;
      }
      // The setup now lives in the job; nothing is left to recover after a restart.
      clearSetup();
      await get().refreshJobs();
      notify("success", `Job "${name}" added to queue — RIPping…`);
      await get().ripJob(job.id);
      return job.id;
    },

    async queueSetupOnce(name) {
      // A smoother copy under way replaces the selected artwork when it lands; a job queued from
      // the original before that would not be the setup the page then shows, and the next ask
      // would queue the copy's job as well.
      await get().artworkSettled();
      const s = get();
      const key = setupKey(s, name);
      const running = queueing.get(key);
      if (running) return running;
      const earlier = lastQueued?.key === key ? s.jobs.find((j) => j.id === lastQueued!.jobId) : undefined;
      if (earlier && (earlier.status === "READY" || earlier.status === "HELD")) return earlier.id;
      // The queue may already hold it: queued before a reload, or by another of the print paths.
      const listed = s.jobs.filter((j) => queuedFromSetup(j, s, name)).at(-1);
      if (listed) {
        lastQueued = { key, jobId: listed.id };
        return listed.id;
      }
      const run = get()
        .addJobToQueue(name, 1)
        .then((id) => {
          lastQueued = id ? { key, jobId: id } : null;
          return id;
        })
        .finally(() => queueing.delete(key));
      queueing.set(key, run);
      return run;
    },

    async jobAction(id, action) {
      try {
        await call("queue_action", { id, action });
        await get().refreshJobs();
        return done;
      } catch (error) {
        const text = errorText(error);
        if (action !== "PRINT" || !text.startsWith(ripRequired)) {
          notify("error", text);
          await get().refreshJobs();
          return failed(error);
        }
      }
      notify("info", "Raster out of date — re-RIPping before printing…");
      if (!(await get().ripJob(id))) return { kind: "failed", text: "RIP failed" };
      return change(() => call("queue_action", { id, action }));
    },

    removeJob: (id) =>
      change(async () => {
        await call("delete_job", { id });
        get().forgetJob(id);
      }),

    reorderJobs: (ids) => change(() => call("reorder_queue", { ids })),

    async reprintFromHistory(historyId) {
      let reply;
      try {
        reply = await call("reprint_history", { historyId });
      } catch (error) {
        notify("error", `Reprint failed: ${errorText(error)}`);
        return failed(error);
      }
      for (const warning of reply.warnings) notify("warning", warning);
      await get().refreshJobs();
      notify("success", `"${reply.job.name}" recreated at the end of the queue — RIPping…`);
      await get().ripJob(reply.job.id);
      return done;
    },
  };
};
