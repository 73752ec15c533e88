// The Cut Studio's workspace slice: the unit setting, the craft records and their saves.
import type { CraftMaterial, OwnedMachine } from "../../api/records.gen";
import { errorText } from "../../model/errorText";
import type { Slice } from "../../store/slice";
import { commit } from "../../model/design/history";
import { newDesignState } from "../../model/design/document";
import { defaultOwnedMachine } from "./records";
import type { Session } from "./projects";
import { defaultProjectName, newProject, openStoredProject, squareArtboard, startSession } from "./projects";
import { createSaveQueue, localTime } from "./saveQueue";
import type { SvgReading } from "./svgImportRun";
import { readSvgOffThread } from "./svgImportRun";
import { openFileDialog } from "../../store/platform";
import type { Imported } from "./svgIntoProject";
import { addImport, artboardFor, svgName } from "./svgIntoProject";
import { formatPair } from "./units";
import type {
  CutActions,
  CutSlice,
  CutSliceState,
  CutState,
  ProjectActions,
  RecordDelete,
  RecordSave,
} from "./state";
import { readUnit, unitSettingKey } from "./units";
import { readCutRecovery, recoveredProjectText } from "./recovery";
import { handoffActions } from "./handoff";

export const initialCutState = (): CutSliceState => ({
  cut: {
    view: { name: "dashboard" },
    session: null,
    unit: "in",
    unitLoaded: false,
    materials: [],
    ownedMachines: [],
    recordsLoaded: false,
    saveStatus: { saving: false, failed: null },
    wizardDraft: null,
    pxPrompt: null,
    savingMaterial: false,
    savingMachine: false,
  },
});

export const unitNotKept = (e: string) =>
  `The unit changed, but it could not be remembered for next time: ${e}`;
export const recordsUnread = (e: string) => `Could not read your Cricut materials and machines: ${e}`;

export const openFailed = (e: string) => `Could not open the project: ${e}`;
export const projectsUnread = (e: string) => `Could not read your Cricut projects: ${e}`;
export const deletedNotice = (name: string) => `Deleted “${name}” and its saved versions.`;
export const deleteFailed = (name: string, e: string) => `Could not delete “${name}”: ${e}`;
export const restoredNotice = (savedAt: string) =>
  `Restored the version saved ${localTime(savedAt)}. Undo brings back the design you had; the machine, material, size and mirror settings were restored from that version too.`;
export const restoreFailed = (e: string) => `Could not restore that version: ${e}`;

export const cutSlice: Slice<CutSlice> = (ctx) => {
  const { set, get, call, notify } = ctx;
  const patch = (p: Partial<CutState>) => set((s) => ({ cut: { ...s.cut, ...p } }));
  let unitAsked = false;
  // The records' read while it runs, so that a second caller waits for the same answer.
  let recordsReading: Promise<void> | null = null;
  let firstVisit: Promise<void> | null = null;
  let recoveryTaken = false;
  // Taken before the first request, not when the "Saving…" state reaches the screen: a double press
  // lands before React re-renders and would otherwise send a second save of a new record.
  const running = { material: false, machine: false };

  async function guardedSave<T>(
    which: "material" | "machine",
    save: () => Promise<T>,
    reload: () => Promise<void>,
  ): Promise<RecordSave<T>> {
    if (running[which]) return { kind: "busy" };
    running[which] = true;
    const flag = which === "material" ? "savingMaterial" : "savingMachine";
    patch({ [flag]: true });
    try {
      const record = await save();
      await reload();
      return { kind: "saved", record };
    } catch (error) {
      return { kind: "failed", text: errorText(error) };
    } finally {
      running[which] = false;
      patch({ [flag]: false });
    }
  }

  async function removal(remove: () => Promise<unknown>, reload: () => Promise<void>): Promise<RecordDelete> {
    try {
      await remove();
      await reload();
      return { kind: "deleted" };
    } catch (error) {
      return { kind: "failed", text: errorText(error) };
    }
  }

  // A reload after a save or delete that fails keeps the old list; the change itself went through.
  const reloadMaterials = async () => {
    try {
      actions.setMaterials(await call("list_craft_materials", {}));
    } catch (error) {
      notify("error", recordsUnread(errorText(error)));
    }
  };
  const reloadMachines = async () => {
    try {
      actions.setOwnedMachines(await call("list_owned_machines", {}));
    } catch (error) {
      notify("error", recordsUnread(errorText(error)));
    }
  };

  const actions: CutActions = {
    go: (view) => patch({ view }),
    setSession: (session) => patch({ session }),
    updateSession: (change) => {
      const s = get().cut.session;
      if (s) patch({ session: change(s) });
    },
    updateSessionIf: (key, change) => {
      const s = get().cut.session;
      if (!s || s.key !== key) return false;
      patch({ session: change(s) });
      return true;
    },
    setSaveStatus: (saveStatus) => patch({ saveStatus }),
    setWizardDraft: (wizardDraft) => patch({ wizardDraft }),
    setPxPrompt: (pxPrompt) => patch({ pxPrompt }),
    setUnit: (unit, loaded = true) => patch({ unit, unitLoaded: loaded }),
    setRecords: (materials, ownedMachines) => patch({ materials, ownedMachines, recordsLoaded: true }),
    setMaterials: (materials) => patch({ materials }),
    setOwnedMachines: (ownedMachines) => patch({ ownedMachines }),

    async loadUnit() {
      if (unitAsked || get().cut.unitLoaded) return;
      unitAsked = true;
      let stored: unknown = null;
      try {
        stored = await call("get_setting", { key: unitSettingKey });
      } catch {
        stored = null;
      }
      // A change made while the read ran wins over what was stored before it.
      if (!get().cut.unitLoaded) actions.setUnit(readUnit(stored));
    },

    async changeUnit(unit) {
      actions.setUnit(unit);
      try {
        await call("set_setting", { key: unitSettingKey, value: unit });
      } catch (error) {
        notify("warning", unitNotKept(errorText(error)));
      }
    },

    loadRecords() {
      if (get().cut.recordsLoaded) return Promise.resolve();
      // A failed read is tried again by the next caller.
      recordsReading ??= (async () => {
        try {
          const [materials, machines] = await Promise.all([
            call("list_craft_materials", {}),
            call("list_owned_machines", {}),
          ]);
          actions.setRecords(materials, machines);
        } catch (error) {
          notify("error", recordsUnread(errorText(error)));
        } finally {
          recordsReading = null;
        }
      })();
      return recordsReading;
    },

    saveMaterial: (material: CraftMaterial) =>
      guardedSave("material", () => call("save_craft_material", { material }), reloadMaterials),
    deleteMaterial: (id) => removal(() => call("delete_craft_material", { id }), reloadMaterials),
    saveMachine: (machine: OwnedMachine) =>
      guardedSave("machine", () => call("save_owned_machine", { machine }), reloadMachines),
    deleteMachine: (id) => removal(() => call("delete_owned_machine", { id }), reloadMachines),
  };

  const updateSessionIf = (key: string, change: (s: Session) => Session) =>
    actions.updateSessionIf(key, change);
  const queue = createSaveQueue({
    save: (project) => call("save_craft_project", { project }),
    list: () => call("list_craft_projects", {}),
    session: () => get().cut.session,
    updateSessionIf,
    status: () => get().cut.saveStatus,
    setStatus: (saveStatus) => patch({ saveStatus }),
    notify,
  });

  /** The open px question's answer, and whether a newer import replaced it. */
  let pxAnswer: ((choice: number | null) => void) | null = null;

  async function readSvg(): Promise<{ path: string; text: string } | null> {
    const [path] = await openFileDialog({
      multiple: false,
      filters: [{ name: "SVG", extensions: ["svg"] }],
      title: "Import SVG",
    });
    if (!path) return null;
    try {
      return { path, text: await call("read_text_file", { path }) };
    } catch (error) {
      notify("error", `Could not read the SVG: ${errorText(error)}`);
      return null;
    }
  }

  /** Imports at 96 px per inch; a px-sized file asks which program made it. Null: nothing to add. */
  async function importFile(name: string, text: string): Promise<Imported | null> {
    let reading: SvgReading;
    try {
      reading = await readSvgOffThread(text);
    } catch (error) {
      notify("error", `“${name}” could not be imported: ${errorText(error)}`);
      return null;
    }
    const { first, candidates } = reading;
    if (!first.ok) {
      notify("error", `“${name}” could not be imported: ${first.error}`);
      return null;
    }
    if (!first.pxSized || candidates.length === 0) return first;
    pxAnswer?.(-1);
    const unit = get().cut.unit;
    const choice = await new Promise<number | null>((resolve) => {
      pxAnswer = resolve;
      patch({
        pxPrompt: {
          name,
          options: candidates.map((c) => ({
            label: c.label,
            detail: c.detail,
            size: formatPair(c.result.sizeMm.widthMm, c.result.sizeMm.heightMm, unit),
          })),
        },
      });
    });
    if (choice === -1) return null; // a newer import took the question's place
    pxAnswer = null;
    patch({ pxPrompt: null });
    if (choice === null) {
      notify("info", `Import of “${name}” cancelled; nothing was added.`);
      return null;
    }
    return candidates[choice]!.result;
  }

  const projects: ProjectActions = {
    startProject(project, saved, canvas) {
      patch({ session: startSession(project, saved, canvas), wizardDraft: null, view: { name: "editor" } });
    },
    newProjectOfKind(kind) {
      const machine = defaultOwnedMachine(get().cut.ownedMachines);
      projects.startProject(
        newProject({
          name: defaultProjectName(kind),
          kind,
          artboard: squareArtboard,
          machineProfileId: machine?.id ?? null,
          materialId: null,
        }),
        false,
      );
    },
    startFirstProject() {
      firstVisit ??= (async () => {
        // Work a crash or a reload left comes back before anything else can start a session.
        const recovered = readCutRecovery();
        recoveryTaken = true;
        if (get().cut.session) return;
        if (recovered) {
          const { project, savedAt, warnings } = recovered;
          projects.startProject(project, false);
          // A warning, which stays until dismissed: the studio may open under the launch splash,
          // which outlasts an information notice, and the work is not saved until it is.
          notify("warning", recoveredProjectText(project.name, savedAt, project.id !== ""));
          if (warnings.length > 0) notify("warning", warnings.join(" "));
          return;
        }
        // The new decal takes the default owned machine, so it waits for the machines to be read.
        await actions.loadRecords();
        const cut = get().cut;
        if (!cut.session && cut.view.name === "dashboard") projects.newProjectOfKind("VINYL_DECAL");
      })();
      return firstVisit;
    },
    recoveryTaken: () => recoveryTaken,
    async openProject(id) {
      try {
        const opened = openStoredProject(await call("get_craft_project", { id }));
        if (!opened.ok) {
          notify("error", opened.error);
          return opened.error;
        }
        projects.startProject(opened.project, true);
        if (opened.warnings.length > 0) notify("warning", opened.warnings.join(" "));
        return null;
      } catch (error) {
        const text = openFailed(errorText(error));
        notify("error", text);
        return text;
      }
    },
    async listProjects() {
      try {
        return { kind: "read", projects: await call("list_craft_projects", {}) };
      } catch (error) {
        const text = projectsUnread(errorText(error));
        notify("error", text);
        return { kind: "failed", text };
      }
    },
    async deleteProject(id, name) {
      // A save still running could answer after the delete and hand the session back an id that no
      // longer exists; wait for it, delete, and wait for anything it started.
      await queue.whenIdle();
      try {
        await call("delete_craft_project", { id });
      } catch (error) {
        notify("error", deleteFailed(name, errorText(error)));
        return false;
      }
      await queue.whenIdle();
      actions.updateSession((s) =>
        s.project.id === id ? { ...s, project: { ...s.project, id: "" }, savedFingerprint: null } : s,
      );
      notify("success", deletedNotice(name));
      return true;
    },
    requestSave: (request) => queue.request(request),
    saveBusy: () => queue.busy(),
    whenSaveIdle: () => queue.whenIdle(),
    setCanvas(key, canvas) {
      actions.updateSessionIf(key, (s) => ({ ...s, canvas }));
    },
    changeProject(change) {
      actions.updateSession((s) => {
        const project = change({ ...s.project, doc: s.canvas.doc });
        return { ...s, project };
      });
    },
    listVersions: (projectId) => call("list_craft_project_versions", { projectId }),
    answerPxPrompt(choice) {
      pxAnswer?.(choice);
    },
    async importSvgIntoProject() {
      const file = await readSvg();
      if (!file) return;
      const name = svgName(file.path);
      const result = await importFile(name, file.text);
      const session = get().cut.session;
      if (!result || !session) return;
      const done = addImport(session.canvas, session.project.artboard, result, name, get().cut.unit);
      if (done.added > 0) actions.updateSessionIf(session.key, (s) => ({ ...s, canvas: done.state }));
      notify(done.notice.kind, done.notice.text);
    },
    async newProjectFromSvg() {
      const file = await readSvg();
      if (!file) return;
      const name = svgName(file.path);
      const result = await importFile(name, file.text);
      if (!result) return;
      const artboard = artboardFor(result.sizeMm);
      const project = newProject({
        name,
        kind: "CUSTOM",
        artboard,
        machineProfileId: defaultOwnedMachine(get().cut.ownedMachines)?.id ?? null,
        materialId: null,
      });
      const done = addImport(newDesignState(project.doc), artboard, result, name, get().cut.unit);
      notify(done.notice.kind, done.notice.text);
      if (done.added > 0) projects.startProject({ ...project, doc: done.state.doc }, false, done.state);
    },
    async restoreVersion(key, versionId, savedAt) {
      try {
        const opened = openStoredProject(await call("get_craft_project_version", { versionId }));
        if (!opened.ok) {
          notify("error", opened.error);
          return opened.error;
        }
        const v = opened.project;
        const applied = actions.updateSessionIf(key, (s) => {
          const canvas = commit(s.canvas, { ...v.doc, selectedIds: [] });
          return {
            ...s,
            canvas,
            project: {
              ...s.project,
              doc: canvas.doc,
              artboard: v.artboard,
              machineProfileId: v.machineProfileId,
              materialId: v.materialId,
              mirrorOverride: v.mirrorOverride,
              notes: v.notes,
            },
          };
        });
        if (applied) notify("info", restoredNotice(savedAt));
        return null;
      } catch (error) {
        const text = restoreFailed(errorText(error));
        notify("error", text);
        return text;
      }
    },
  };

  const handoff = handoffActions(call, notify, get, (key, change) => actions.updateSessionIf(key, change));
  return { ...initialCutState(), cutActions: { ...actions, ...projects, ...handoff } };
};
