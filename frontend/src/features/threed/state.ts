// What the store knows of the 3D print workspace: no fields. The workspace and its printer link keep
// their state in controllers made while they are shown; the slice hands them the command client, and
// runs the stop bar's reading and its emergency stop.
import type { ControlSnapshot } from "../../api/records.gen";
import type { LinkStore } from "./printerLink";
import type { ThreeDDeps, ThreeDStore } from "./workspace";

export type ThreedSliceState = Record<never, never>;

export type ThreedSliceActions = {
  /** The 3D workspace's own store, made when it opens, on the dialogs the screen hands in. */
  openThreeDWorkspace(dialogs: Omit<ThreeDDeps, "call">): ThreeDStore;
  /** The printer link panel's own store, made when the panel opens. */
  openPrinterLink(): LinkStore;
  /** The supervised job's control snapshot for the stop bar's poll; throws when it cannot be read. */
  readPrinter3dControl(): Promise<ControlSnapshot | null>;
  /** M112 from the stop bar over the other workspaces: the snapshot after it, or the failure's text. */
  stopPrinter3dFromBar(): Promise<
    { kind: "done"; snapshot: ControlSnapshot } | { kind: "failed"; text: string }
  >;
};

export type ThreedSlice = ThreedSliceState & ThreedSliceActions;
