// Queue routing and hand-off folders in the application store, and the hand-off commands the screens use.
import type { QueueSlice } from "../queue/state";
import type { HandoffDelivery, HandoffFolder } from "../../api/records.gen";
import { errorText } from "../../model/errorText";
import type { Slice } from "../../store/slice";
import type { Routing } from "./routing";
import { emptyRouting, readRouting, routingKey, withoutStaleOverrides } from "./routing";

export type RoutingState = {
  routing: Routing;
  /** null until read. */
  handoffFolders: HandoffFolder[] | null;
};

export type RoutingActions = {
  loadRouting(): Promise<void>;
  saveRouting(routing: Routing): Promise<boolean>;
  /** Reads the folders for the hand-off dialog; null when the read failed. */
  readHandoffFolders(): Promise<HandoffFolder[] | null>;
  addHandoffFolder(name: string, path: string): Promise<HandoffFolder | null>;
  deleteHandoffFolder(id: string): Promise<boolean>;
  handOffJob(jobId: string, folderId: string): Promise<HandoffDelivery | null>;
  /** The deliveries ledger; null when it could not be read (no notice). */
  readDeliveries(): Promise<HandoffDelivery[] | null>;
};

export type RoutingSlice = RoutingState & RoutingActions;

export const initialRoutingState = (): RoutingState => ({ routing: emptyRouting(), handoffFolders: null });

/** What this slice reads or calls of the others; it writes only its own fields. */
type Reads = Pick<QueueSlice, "jobs">;

export const routingSlice: Slice<RoutingSlice, Reads> = (ctx) => {
  const { set, get, call, notify } = ctx;

  /** Runs one command; a failure raises its own text as an error notice and answers null. */
  async function attempt<T>(run: () => Promise<T>): Promise<T | null> {
    try {
      return await run();
    } catch (error) {
      notify("error", errorText(error));
      return null;
    }
  }

  // Bumped by every local change. A read started before a change answers with what was stored
  // before it, so its answer is dropped rather than undoing the change on screen.
  let routingRevision = 0;
  let foldersRevision = 0;

  return {
    ...initialRoutingState(),

    async loadRouting() {
      const routingAt = routingRevision;
      try {
        const text = await call("get_setting", { key: routingKey });
        if (routingAt === routingRevision)
          set({ routing: readRouting(typeof text === "string" ? text : null) });
      } catch (error) {
        notify("error", `Could not load routing rules: ${errorText(error)}`);
      }
      const foldersAt = foldersRevision;
      try {
        const folders = await call("list_handoff_folders", {});
        if (foldersAt === foldersRevision) set({ handoffFolders: folders });
      } catch (error) {
        notify("error", `Could not load hand-off folders: ${errorText(error)}`);
      }
    },

    async saveRouting(routing) {
      const previous = get().routing;
      const next = withoutStaleOverrides(
        routing,
        get().jobs.map((j) => j.id),
      );
      const revision = ++routingRevision;
      set({ routing: next });
      try {
        await call("set_setting", { key: routingKey, value: JSON.stringify(next) });
        return true;
      } catch (error) {
        // A later change stands; only this one is taken back.
        if (revision === routingRevision) set({ routing: previous });
        notify("error", `Routing was not saved: ${errorText(error)}`);
        return false;
      }
    },

    async readHandoffFolders() {
      try {
        const folders = await call("list_handoff_folders", {});
        ++foldersRevision;
        set({ handoffFolders: folders });
        return folders;
      } catch (error) {
        notify("error", `Could not load handoff folders: ${errorText(error)}`);
        return null;
      }
    },

    addHandoffFolder: (name, path) =>
      attempt(() => call("save_handoff_folder", { id: null, name, path, note: null })),

    async deleteHandoffFolder(id) {
      const removed = await attempt(async () => {
        await call("delete_handoff_folder", { id });
        return true;
      });
      return removed === true;
    },

    handOffJob: (jobId, folderId) => attempt(() => call("handoff_job", { jobId, folderId })),

    async readDeliveries() {
      try {
        return await call("list_handoff_deliveries", {});
      } catch {
        return null;
      }
    },
  };
};
