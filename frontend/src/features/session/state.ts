// What the store and the other slices know of the session slice: its state and actions.
import type { PanelName } from "../../model/frame";
import type { ReconcileOutcome, StartupChoice } from "../../model/productionRecovery";
import type { PrintMode } from "../../model/records";
import type { Unit } from "../../model/units";
import type { Area, UserMode } from "../../model/workspaces";
import type { NoticeKind } from "../../store/slice";

/** `shownAt`: when it was first raised, in milliseconds since the epoch. */
export type Notice = { id: number; kind: NoticeKind; text: string; repeats: number; shownAt: number };

export type SessionState = {
  area: Area;
  userMode: UserMode;
  unit: Unit;
  printMode: PrintMode;
  advancedOpen: boolean;
  chooserOpen: boolean;
  discoveryOpen: boolean;
  cleanupOpen: boolean;
  startupReady: boolean;
  startupApplied: boolean;
  startupChoice: StartupChoice | null;
  recoveredDevice: { profileId: string; printMode: PrintMode } | null;
  /** Why the device chooser was shown at launch, or that the last device was reopened. */
  launchReason: string | null;
  bootTotal: number;
  bootPending: string[];
  /** Start-up reads that failed, by their name; apart from the ones still pending or done. */
  bootFailed: string[];
  panelWidths: Record<PanelName, number>;
  notices: Notice[];
};

export type SessionActions = {
  init(): Promise<void>;
  setArea(area: Area): void;
  setUserMode(mode: UserMode): void;
  setUnit(unit: Unit): void;
  setPrintMode(mode: PrintMode): void;
  setAdvancedOpen(open: boolean): void;
  setChooserOpen(open: boolean): void;
  setDiscoveryOpen(open: boolean): void;
  setCleanupOpen(open: boolean): void;
  applyStartupSelection(choice: {
    area: Area;
    profileId?: string | null;
    printMode?: PrintMode | null;
  }): void;
  applyRecovery(outcome: ReconcileOutcome): void;
  pushNotice(kind: NoticeKind, text: string): void;
  dismissNotice(id: number): void;
  /** Dismisses the notices with these ids together (the older ones, or all of them). */
  dismissNotices(ids: number[]): void;
  setPanelWidth(panel: PanelName, width: unknown): void;
  commitPanelWidth(panel: PanelName): Promise<void>;
  loadPanelWidths(): Promise<void>;
};

export type SessionSlice = SessionState & SessionActions;
