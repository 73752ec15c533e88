// The Cut Studio's workspace store, a slice of the application store: what outlives the area's
// screens (the unit, the loaded records, the open view; the project session and its save status come
// alive with the project editor). Other features and the window's close check read it from here.
import type {
  CraftMaterial,
  CraftProjectKind,
  CraftProjectSummary,
  CraftProjectVersionSummary,
  OwnedMachine,
} from "../../api/records.gen";
import type { DesignState } from "../../model/design/document";
import type { CutCheck, ExportDeps, ExportRequest } from "./cutExport";
import type { CraftProject } from "./projects";
import type { Session } from "./projects";
import type { SaveAnswer, SaveRequest, SaveStatus } from "./saveQueue";
import type { Unit } from "./units";

export type CutViewName = "dashboard" | "editor" | "wizard" | "materials" | "machines";
/** The screen asked for; the record screens remember the view their "Back" returns to. */
export type CutView =
  | { name: "dashboard" | "editor" | "wizard" }
  | { name: "materials" | "machines"; back: "dashboard" | "editor" | "wizard" };

export type CutState = {
  view: CutView;
  /** The open project session; it outlives the editor view (the dashboard's "Continue editing"). */
  session: Session | null;
  unit: Unit;
  unitLoaded: boolean;
  materials: CraftMaterial[];
  ownedMachines: OwnedMachine[];
  recordsLoaded: boolean;
  saveStatus: SaveStatus;
  wizardDraft: unknown;
  /** The px question of an SVG import, shown over any view until answered. */
  pxPrompt: PxPrompt | null;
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
  setSession(session: Session | null): void;
  updateSession(change: (s: Session) => Session): void;
  updateSessionIf(key: string, change: (s: Session) => Session): boolean;
  setSaveStatus(status: SaveStatus): void;
  setWizardDraft(draft: unknown): void;
  setPxPrompt(prompt: PxPrompt | null): void;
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

export type PxPrompt = { name: string; options: { label: string; detail: string; size: string }[] };

/** What the project list and its actions answered. */
export type ProjectsRead =
  { kind: "read"; projects: CraftProjectSummary[] } | { kind: "failed"; text: string };

export type ProjectActions = {
  /** Starts a session over the project and opens the editor; the wizard draft is cleared. */
  startProject(project: CraftProject, saved: boolean, canvas?: DesignState): void;
  /** A new project of the kind on a 12 × 12 in artboard with the default owned machine. */
  newProjectOfKind(kind: CraftProjectKind): void;
  /**
   * The studio's first visit, once per page: the recovery copy of unsaved work when there is one,
   * else (once the owned machines are read) a new vinyl decal, unless a session was started meanwhile.
   */
  startFirstProject(): Promise<void>;
  /** Whether the first visit has taken up the recovery copy; until then nothing may replace it. */
  recoveryTaken(): boolean;
  /** Reads a stored project and opens it; answers the refusal or failure text, or null. */
  openProject(id: string): Promise<string | null>;
  listProjects(): Promise<ProjectsRead>;
  /** Deletes a project after any running save; the open one becomes unsaved. */
  deleteProject(id: string, name: string): Promise<boolean>;
  requestSave(request: SaveRequest): Promise<SaveAnswer>;
  saveBusy(): boolean;
  whenSaveIdle(): Promise<void>;
  /** Replaces the live design of the open session (the canvas's change). */
  setCanvas(key: string, canvas: DesignState): void;
  /** Changes the open project's settings (machine, material, mirror, artboard, notes). */
  changeProject(change: (p: CraftProject) => CraftProject): void;
  listVersions(projectId: string): Promise<CraftProjectVersionSummary[]>;
  /** Restores a saved version into the session it was asked from; answers the error or null. */
  restoreVersion(key: string, versionId: number, savedAt: string): Promise<string | null>;
  /** Asks for an SVG file and adds it to the open project. */
  importSvgIntoProject(): Promise<void>;
  /** Asks for an SVG file and starts a new project from it. */
  newProjectFromSvg(): Promise<void>;
  /** Answers the px question with a reading's index, or null to cancel the import. */
  answerPxPrompt(choice: number | null): void;
};

/** The hand-off to the cutting software; every outcome is told by a notice. */
export type HandoffActions = {
  /** Whether Cricut Design Space is installed; false when that cannot be found out. */
  designSpaceInstalled(): Promise<boolean>;
  /** Opens the download page the shop set (the maker's own otherwise), as told on the dashboard or after an export. */
  openDesignSpaceDownload(from: "dashboard" | "export"): Promise<void>;
  /**
   * Checks and writes the open project's export the request asks for; `flatten` draws the design
   * over its artboard for a print-then-cut export (it renders on the page, so the screen hands it in).
   */
  exportForCut(request: ExportRequest, check: CutCheck, flatten: ExportDeps["flatten"]): Promise<void>;
  /** Asks Design Space to open the exported file. */
  launchDesignSpaceWith(path: string): Promise<void>;
  /** Shows the exported file in the file manager. */
  revealCutExport(path: string): Promise<void>;
};

export type CutSliceState = { cut: CutState };
export type CutSlice = CutSliceState & { cutActions: CutActions & ProjectActions & HandoffActions };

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
