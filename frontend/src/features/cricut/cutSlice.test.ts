import { describe, expect, it } from "vitest";
import { createStore } from "zustand/vanilla";
import type { CraftMaterial } from "../../api/records.gen";
import type { Call, SliceContext } from "../../store/slice";
import { cutSlice, recordsUnread, unitNotKept } from "./cutSlice";
import type { CutSlice } from "./state";
import { backFrom, routeView } from "./state";

type Calls = { name: string; args: unknown }[];

function storeWith(answer: (name: string, args: unknown) => Promise<unknown>) {
  const calls: Calls = [];
  const notices: string[] = [];
  const call = ((name: string, args: unknown) => {
    calls.push({ name, args });
    return answer(name, args);
  }) as Call;
  const store = createStore<CutSlice>()((set, get) => {
    const ctx: SliceContext<CutSlice, CutSlice> = {
      set,
      get,
      call,
      deps: { call, insideShell: () => false, setTimer: () => undefined },
      notify: (_kind, text) => notices.push(text),
      draft: { generation: 0 },
    };
    return cutSlice(ctx);
  });
  return { store, calls, notices };
}

const vinyl: CraftMaterial = {
  name: "Vinyl",
  category: "PERMANENT_VINYL",
  manufacturer: "",
  productLine: "",
  colorName: "",
  finish: "",
  notes: "",
  settingsNotes: "",
  toolIds: [],
};

describe("the cut workspace slice", () => {
  it("sends one save for a double press and says so while it runs", async () => {
    let release: (v: unknown) => void = () => undefined;
    const held = new Promise((r) => (release = r));
    const { store, calls } = storeWith(async (name) => (name === "save_craft_material" ? held : []));
    const first = store.getState().cutActions.saveMaterial(vinyl);
    const second = store.getState().cutActions.saveMaterial(vinyl);
    expect(store.getState().cut.savingMaterial).toBe(true);
    expect(await second).toEqual({ kind: "busy" });
    release({ ...vinyl, id: "m1" });
    expect(await first).toMatchObject({ kind: "saved", record: { id: "m1" } });
    expect(calls.filter((c) => c.name === "save_craft_material")).toHaveLength(1);
    expect(store.getState().cut.savingMaterial).toBe(false);
  });

  it("guards the machine save the same way and lists a refusal's text", async () => {
    let release: (e: Error) => void = () => undefined;
    const held = new Promise((_, reject) => (release = reject));
    const { store, calls } = storeWith(async (name) => (name === "save_owned_machine" ? held : []));
    const machine = {
      id: "",
      profileId: "cricut-joy",
      nickname: "J",
      isDefault: true,
      notes: "",
      favoriteMaterialIds: [],
    };
    const first = store.getState().cutActions.saveMachine(machine);
    expect(await store.getState().cutActions.saveMachine(machine)).toEqual({ kind: "busy" });
    release(new Error("nickname taken"));
    expect(await first).toEqual({ kind: "failed", text: "nickname taken" });
    expect(calls.filter((c) => c.name === "save_owned_machine")).toHaveLength(1);
  });

  it.each([
    ["mm", "mm"],
    ["cm", "in"],
    [null, "in"],
  ])("reads the stored unit %j once as %s", async (stored, unit) => {
    const { store, calls } = storeWith(async () => stored);
    await Promise.all([store.getState().cutActions.loadUnit(), store.getState().cutActions.loadUnit()]);
    expect(store.getState().cut).toMatchObject({ unit, unitLoaded: true });
    expect(calls).toHaveLength(1);
  });

  it("warns when a unit change cannot be remembered, keeping the change", async () => {
    const { store, notices } = storeWith(async () => {
      throw new Error("disk full");
    });
    await store.getState().cutActions.changeUnit("mm");
    expect(store.getState().cut.unit).toBe("mm");
    expect(notices).toEqual([unitNotKept("disk full")]);
  });

  it("reads both record lists, or says it could not", async () => {
    const good = storeWith(async (name) => (name === "list_craft_materials" ? [vinyl] : []));
    await good.store.getState().cutActions.loadRecords();
    expect(good.store.getState().cut).toMatchObject({
      recordsLoaded: true,
      materials: [vinyl],
      ownedMachines: [],
    });
    const bad = storeWith(async (name) => {
      if (name === "list_owned_machines") throw new Error("locked");
      return [];
    });
    await bad.store.getState().cutActions.loadRecords();
    expect(bad.store.getState().cut.recordsLoaded).toBe(false);
    expect(bad.notices).toEqual([recordsUnread("locked")]);
  });

  it.each([
    [{ name: "editor" } as const, false, false, "dashboard"],
    [{ name: "editor" } as const, true, false, "editor"],
    [{ name: "wizard" } as const, false, true, "wizard"],
    [{ name: "materials", back: "editor" } as const, true, false, "materials"],
  ])("routes %j", (view, session, draft, name) => {
    expect(routeView(view, session, draft)).toBe(name);
  });

  it.each([
    [{ name: "materials", back: "editor" } as const, true, false, "editor"],
    [{ name: "machines", back: "editor" } as const, false, false, "dashboard"],
    [{ name: "machines", back: "wizard" } as const, false, true, "wizard"],
  ])("goes back from %j", (view, session, draft, name) => {
    expect(backFrom(view, session, draft)).toEqual({ name });
  });
});
