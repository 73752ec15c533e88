// The Cut Studio's workspace store, a slice of the application store: what outlives the area's
// screens (the unit, the loaded records, the open view; the project session and its save status come
// alive with the project editor). Other features and the window's close check read it from here.
import type { CraftMaterial, OwnedMachine } from "../../api/records.gen";
import type { Unit } from "./units";

export type CutViewName = "dashboard" | "editor" | "wizard" | "materials" | "machines";
/** The screen asked for; the record screens remember the view their "Back" returns to. */
export type CutView =
  | { name: "dashboard" | "editor" | "wizard" }
  | { name: "materials" | "machines"; back: "dashboard" | "editor" | "wizard" };

export type SaveStatus = {
  saving: boolean;
  failed: null | { key: string; fingerprint: string; auto: boolean; error: string };
};

export type CutState = {
  view: CutView;
  /** The open project session; null until the project editor opens one. */
  session: { key: string } | null;
  unit: Unit;
  unitLoaded: boolean;
  materials: CraftMaterial[];
  ownedMachines: OwnedMachine[];
  recordsLoaded: boolean;
  saveStatus: SaveStatus;
  wizardDraft: unknown;
  pxPrompt: unknown;
  /** A material or machine save is running ("Saving…"). */
  savingMaterial: boolean;
  savingMachine: boolean;
};

/** What a record save answered: the stored record; nothing sent because one is running; or the failure. */
export type RecordSave<T> =
  { kind: "saved"; record: T } | { kind: "busy" } | { kind: "failed"; text: string };
export type RecordDelete = { kind: "deleted" } | { kind: "failed"; text: string };

export type CutActions = {
  go(view: CutView): void;
  setSession(session: CutState["session"]): void;
  updateSession(change: (s: NonNullable<CutState["session"]>) => NonNullable<CutState["session"]>): void;
  updateSessionIf(
    key: string,
    change: (s: NonNullable<CutState["session"]>) => NonNullable<CutState["session"]>,
  ): boolean;
  setSaveStatus(status: SaveStatus): void;
  setWizardDraft(draft: unknown): void;
  setPxPrompt(prompt: unknown): void;
  setUnit(unit: Unit, loaded?: boolean): void;
  setRecords(materials: CraftMaterial[], ownedMachines: OwnedMachine[]): void;
  setMaterials(materials: CraftMaterial[]): void;
  setOwnedMachines(ownedMachines: OwnedMachine[]): void;
  /** Reads the stored unit once; anything but "in" or "mm", or a failed read, is inches. */
  loadUnit(): Promise<void>;
  /** Changes the workspace unit and remembers it for next time. */
  changeUnit(unit: Unit): Promise<void>;
  /** Reads the materials and the owned machines together, once. */
  loadRecords(): Promise<void>;
  saveMaterial(material: CraftMaterial): Promise<RecordSave<CraftMaterial>>;
  deleteMaterial(id: string): Promise<RecordDelete>;
  saveMachine(machine: OwnedMachine): Promise<RecordSave<OwnedMachine>>;
  deleteMachine(id: string): Promise<RecordDelete>;
};

export type CutSliceState = { cut: CutState };
export type CutSlice = CutSliceState & { cutActions: CutActions };

/** The view shown for the one asked for: the editor needs a session, the wizard a draft. */
export function routeView(view: CutView, hasSession: boolean, hasDraft: boolean): CutViewName {
  if (view.name === "editor") return hasSession ? "editor" : "dashboard";
  if (view.name === "wizard") return hasDraft ? "wizard" : "dashboard";
  return view.name;
}

/** Where a record screen's "Back" goes: where it came from while that can still be shown. */
export function backFrom(view: CutView, hasSession: boolean, hasDraft: boolean): CutView {
  if (view.name !== "materials" && view.name !== "machines") return { name: "dashboard" };
  return { name: routeView({ name: view.back }, hasSession, hasDraft) as "dashboard" | "editor" | "wizard" };
}
