// The Cut Studio's workspace slice: the unit setting, the craft records and their saves.
import type { CraftMaterial, OwnedMachine } from "../../api/records.gen";
import { errorText } from "../../model/errorText";
import type { Slice } from "../../store/slice";
import type { CutActions, CutSlice, CutSliceState, CutState, RecordDelete, RecordSave } from "./state";
import { readUnit, unitSettingKey } from "./units";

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

export const cutSlice: Slice<CutSlice> = (ctx) => {
  const { set, get, call, notify } = ctx;
  const patch = (p: Partial<CutState>) => set((s) => ({ cut: { ...s.cut, ...p } }));
  let unitAsked = false;
  let recordsAsked = false;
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

    async loadRecords() {
      if (recordsAsked || get().cut.recordsLoaded) return;
      recordsAsked = true;
      try {
        const [materials, machines] = await Promise.all([
          call("list_craft_materials", {}),
          call("list_owned_machines", {}),
        ]);
        actions.setRecords(materials, machines);
      } catch (error) {
        recordsAsked = false;
        notify("error", recordsUnread(errorText(error)));
      }
    },

    saveMaterial: (material: CraftMaterial) =>
      guardedSave("material", () => call("save_craft_material", { material }), reloadMaterials),
    deleteMaterial: (id) => removal(() => call("delete_craft_material", { id }), reloadMaterials),
    saveMachine: (machine: OwnedMachine) =>
      guardedSave("machine", () => call("save_owned_machine", { machine }), reloadMachines),
    deleteMachine: (id) => removal(() => call("delete_owned_machine", { id }), reloadMachines),
  };

  return { ...initialCutState(), cutActions: actions };
};
