import { describe, expect, it } from "vitest";
import { createStore } from "zustand/vanilla";
import type { CraftProjectSummary, StoredCraftProject } from "../../api/records.gen";
import { undo } from "../../model/design/history";
import { addPaths } from "../../model/design/operations";
import type { Answers } from "../../store/fakeBackEnd";
import { backEnd } from "../../store/fakeBackEnd";
import type { SliceContext } from "../../store/slice";
import { cutSlice, deletedNotice } from "./cutSlice";
import { newProject } from "./projects";
import { deletedElsewhere, savedElsewhere, savedNotice } from "./saveQueue";
import type { CutSlice } from "./state";

function storeWith(answers: Answers) {
  const back = backEnd(answers);
  const notices: string[] = [];
  const store = createStore<CutSlice>()((set, get) => {
    const ctx: SliceContext<CutSlice, CutSlice> = {
      set,
      get,
      call: back.deps.call,
      deps: back.deps,
      notify: (_kind, text) => notices.push(text),
      draft: { generation: 0 },
    };
    return cutSlice(ctx);
  });
  const act = () => store.getState().cutActions;
  const session = () => store.getState().cut.session!;
  const saves = () => back.args.filter((a) => a.name === "save_craft_project");
  return { store, back, notices, act, session, saves };
}

/** A promise and the function that settles it: a reply held until the test lets it go. */
function held<T>() {
  let release: (v: T) => void = () => undefined;
  let reject: (e: Error) => void = () => undefined;
  const promise = new Promise<T>((res, rej) => {
    release = res;
    reject = rej;
  });
  return { promise, release, reject };
}

/** The project of the n-th save, once it has been sent. */
async function sent(t: ReturnType<typeof storeWith>, n: number): Promise<StoredCraftProject> {
  while (t.saves().length < n) await new Promise((r) => setTimeout(r, 0));
  return (t.saves()[n - 1]!.args as { project: StoredCraftProject }).project;
}

const square = { widthMm: 304.8, heightMm: 304.8 };
const stamp = "2026-03-01T10:00:00Z";
const reply = (p: StoredCraftProject, n = 1): StoredCraftProject => ({
  ...p,
  id: p.id || "p1",
  createdAt: p.createdAt ?? stamp,
  updatedAt: `2026-03-01T10:00:0${n}Z`,
});

/** Opens a project already stored as p1 at `stamp`, and draws one layer so it has changes. */
function savedAndChanged(t: ReturnType<typeof storeWith>) {
  const p = {
    ...newProject({
      name: "Mug",
      kind: "VINYL_DECAL",
      artboard: square,
      machineProfileId: null,
      materialId: null,
    }),
    id: "p1",
    updatedAt: stamp,
  };
  t.act().startProject(p, true);
  change(t);
}
function change(t: ReturnType<typeof storeWith>) {
  const s = t.session();
  const added = addPaths(s.canvas, square, [
    {
      pathData: "M0 0 L10 0 L10 10 Z",
      sourceWidthMm: 10,
      sourceHeightMm: 10,
      fillHex: null,
      fillRule: "nonzero",
      stroke: { colorHex: "#000000", widthMm: 1 },
    },
  ]);
  t.act().setCanvas(s.key, added.state);
}
const listed: CraftProjectSummary[] = [{ id: "p1", name: "Mug", kind: "VINYL_DECAL", updatedAt: stamp }];

describe("the save queue", () => {
  it("runs three autosaves asked during a save as one, after it", async () => {
    const first = held<StoredCraftProject>();
    let n = 0;
    const t = storeWith({
      save_craft_project: ({ project }) => (++n === 1 ? first.promise : reply(project, n)),
      list_craft_projects: () => [{ ...listed[0]!, updatedAt: t.session().project.updatedAt }],
    });
    savedAndChanged(t);
    const manual = t.act().requestSave({ kind: "save" });
    const first_ = await sent(t, 1);
    change(t);
    const autos = [1, 2, 3].map(() => t.act().requestSave({ kind: "auto" }));
    expect(autos[1]).toBe(autos[0]);
    expect(t.act().saveBusy()).toBe(true);
    first.release(reply(first_, 1));
    expect(await manual).toMatchObject({ kind: "saved" });
    expect(await Promise.all(autos)).toEqual([1, 2, 3].map(() => ({ kind: "saved", id: "p1", name: "Mug" })));
    await t.act().whenSaveIdle();
    expect(t.act().saveBusy()).toBe(false);
    expect(t.saves()).toHaveLength(2);
    // The autosave reads the list first, as a second window may have saved meanwhile.
    expect(t.back.calls.filter((c) => c !== "save_craft_project")).toEqual(["list_craft_projects"]);
    expect(t.notices).toEqual([savedNotice("Mug")]);
  });

  it("holds a manual save behind a running autosave", async () => {
    const auto = held<StoredCraftProject>();
    const order: string[] = [];
    let n = 0;
    const t = storeWith({
      list_craft_projects: () => listed,
      save_craft_project: ({ project }) => {
        order.push(++n === 1 ? "auto" : "manual");
        return n === 1 ? auto.promise : reply(project, n);
      },
    });
    savedAndChanged(t);
    const a = t.act().requestSave({ kind: "auto" });
    const m = t.act().requestSave({ kind: "save" });
    auto.release(reply(await sent(t, 1), 1));
    expect(order).toEqual(["auto"]);
    await Promise.all([a, m]);
    expect(order).toEqual(["auto", "manual"]);
  });

  it.each([
    ["no session", () => undefined, { kind: "auto" as const }, "no-session"],
    [
      "another session",
      (t: ReturnType<typeof storeWith>) => savedAndChanged(t),
      { kind: "save" as const, key: "session-0-x" },
      "other-session",
    ],
    [
      "a never-saved project",
      (t: ReturnType<typeof storeWith>) => t.act().newProjectOfKind("CARD"),
      { kind: "auto" as const },
      "never-saved",
    ],
    [
      "a clean project",
      (t: ReturnType<typeof storeWith>) => {
        t.act().startProject(
          {
            ...newProject({
              name: "A",
              kind: "CARD",
              artboard: square,
              machineProfileId: null,
              materialId: null,
            }),
            id: "p1",
          },
          true,
        );
      },
      { kind: "auto" as const },
      "clean",
    ],
  ])("skips %s without writing", async (_case, setUp, request, reason) => {
    const t = storeWith({ save_craft_project: ({ project }) => reply(project) });
    setUp(t);
    expect(await t.act().requestSave(request)).toEqual({ kind: "skipped", reason });
    expect(t.saves()).toHaveLength(0);
  });

  it("leaves a session that replaced the saving one untouched", async () => {
    const h = held<StoredCraftProject>();
    const t = storeWith({ save_craft_project: () => h.promise });
    t.act().newProjectOfKind("VINYL_DECAL");
    const save = t.act().requestSave({ kind: "save" });
    const project = await sent(t, 1);
    t.act().newProjectOfKind("CARD");
    const replacement = t.session();
    h.release(reply(project));
    expect(await save).toMatchObject({ kind: "saved", id: "p1" });
    expect(t.session()).toBe(replacement);
    expect(t.session().project.id).toBe("");
  });

  it("records a refused save and tells which kind failed", async () => {
    const t = storeWith({
      save_craft_project: () => {
        throw new Error("the project is larger than 20 MiB");
      },
    });
    t.act().newProjectOfKind("VINYL_DECAL");
    const key = t.session().key;
    expect(await t.act().requestSave({ kind: "saveAs", name: "  Copy " })).toEqual({
      kind: "failed",
      error: "the project is larger than 20 MiB",
    });
    expect(t.notices).toEqual(["Save As of “Copy” failed: the project is larger than 20 MiB"]);
    expect(t.store.getState().cut.saveStatus).toMatchObject({
      saving: false,
      failed: { key, auto: false, error: "the project is larger than 20 MiB" },
    });
    expect(t.session().savedFingerprint).toBeNull();
  });

  it.each([
    [
      "saved elsewhere",
      [{ ...listed[0]!, updatedAt: "2026-03-01T09:59:00Z" }],
      savedElsewhere("2026-03-01T09:59:00Z"),
    ],
    ["deleted elsewhere", [], deletedElsewhere],
  ])("stops an autosave of a project %s, while a manual save still writes", async (_case, list, error) => {
    const t = storeWith({
      list_craft_projects: list,
      save_craft_project: ({ project }) => reply(project, 5),
    });
    savedAndChanged(t);
    const saved = t.session().savedFingerprint;
    expect(await t.act().requestSave({ kind: "auto" })).toEqual({ kind: "failed", error });
    expect(t.saves()).toHaveLength(0);
    expect(t.notices).toEqual([`Autosave of “Mug” failed: ${error}`]);
    expect(t.session().savedFingerprint).toBe(saved);
    expect(await t.act().requestSave({ kind: "save" })).toMatchObject({ kind: "saved" });
    expect(t.saves()).toHaveLength(1);
    expect(t.store.getState().cut.saveStatus.failed).toBeNull();
  });

  it("waits for a running autosave before deleting, so the session ends unsaved", async () => {
    const h = held<StoredCraftProject>();
    const t = storeWith({
      list_craft_projects: listed,
      save_craft_project: () => h.promise,
      delete_craft_project: null,
    });
    savedAndChanged(t);
    const auto = t.act().requestSave({ kind: "auto" });
    const removal = t.act().deleteProject("p1", "Mug");
    const project = await sent(t, 1);
    expect(t.back.calls).not.toContain("delete_craft_project");
    h.release(reply(project, 9));
    await auto;
    expect(await removal).toBe(true);
    expect(t.session().project.id).toBe("");
    expect(t.session().savedFingerprint).toBeNull();
    expect(t.notices).toEqual([deletedNotice("Mug")]);
    // Unsaved again: autosave stays off until a Save.
    expect(await t.act().requestSave({ kind: "auto" })).toEqual({ kind: "skipped", reason: "never-saved" });
  });
});

describe("restoring a version", () => {
  it("loads its design as one undo step and its settings, which Undo leaves restored", async () => {
    const version = {
      id: "p1",
      name: "Mug",
      kind: "VINYL_DECAL",
      docJson: JSON.stringify({
        schemaVersion: 1,
        objects: [],
        garment: { style: "none", colorHex: "#ffffff", visible: false },
      }),
      metaJson: JSON.stringify({
        schemaVersion: 1,
        artboard: { widthMm: 100, heightMm: 80 },
        machineProfileId: "m-old",
        materialId: "v-old",
        mirrorOverride: true,
        notes: "then",
        exportHistory: [],
      }),
      createdAt: stamp,
      updatedAt: stamp,
    } as StoredCraftProject;
    const t = storeWith({ get_craft_project_version: version });
    savedAndChanged(t);
    const drawn = t.session().canvas.doc;
    expect(await t.act().restoreVersion(t.session().key, 7, stamp)).toBeNull();
    expect(t.back.args.at(-1)).toEqual({ name: "get_craft_project_version", args: { versionId: 7 } });
    expect(t.session().canvas.doc.objects).toHaveLength(0);
    const undone = undo(t.session().canvas);
    if (!undone.ok) throw new Error(undone.message);
    expect(undone.state.doc).toBe(drawn);
    t.act().setCanvas(t.session().key, undone.state);
    expect(t.session().project).toMatchObject({
      machineProfileId: "m-old",
      materialId: "v-old",
      mirrorOverride: true,
      artboard: { widthMm: 100, heightMm: 80 },
    });
  });

  it("changes nothing when the version does not read", async () => {
    const t = storeWith({
      get_craft_project_version: {
        name: "Mug",
        kind: "VINYL_DECAL",
        docJson: "{}",
        metaJson: '{"schemaVersion":2}',
      },
    });
    savedAndChanged(t);
    const before = t.session();
    expect(await t.act().restoreVersion(before.key, 1, stamp)).toMatch(/^“Mug” could not be opened/);
    expect(t.session()).toBe(before);
  });
});
