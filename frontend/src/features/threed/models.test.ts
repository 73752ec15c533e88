import { describe, expect, it } from "vitest";
import type { Answers } from "../../store/fakeBackEnd";
import { backEnd } from "../../store/fakeBackEnd";
import { distanceText, extentOfObject, objectsOf, parseMesh, plateProblems } from "./models";
import { boxMesh } from "./fixtures";
import { createThreeDStore } from "./workspace";

const cube = (size: number) => new Float32Array(boxMesh(0, 0, 0, size, size, size)).buffer;
const facts = (name: string) => ({
  fileName: name,
  format: "BINARY" as const,
  triangleCount: 12,
  isClosed: true,
  volumeMm3: 8000,
});

type Picks = { models?: string[]; project?: string | null; saveAs?: string | null; yes?: boolean };

function workspace(files: Record<string, ArrayBuffer>, picks: Picks = {}, extra: Answers = {}) {
  const saved: { path: string; json: string }[] = [];
  const back = backEnd({
    load_mesh_geometry: ({ filePath }) => {
      const b = files[filePath];
      if (!b) throw new Error("The file does not exist.");
      return b;
    },
    inspect_stl: ({ filePath }) => facts(filePath.split("/").pop()!),
    save_print3d_project: ({ path, json }) => {
      saved.push({ path, json });
      return null;
    },
    ...extra,
  });
  let n = 0;
  const store = createThreeDStore({
    call: back.deps.call,
    chooseGcodeFile: async () => null,
    chooseModelFiles: async () => picks.models ?? [],
    chooseProjectFile: async () => picks.project ?? null,
    chooseProjectSavePath: async () => picks.saveAs ?? null,
    confirm: async () => picks.yes ?? true,
    newId: () => `id${++n}`,
  });
  return { store, back, saved };
}

describe("the geometry reply", () => {
  it.each([
    ["empty", new ArrayBuffer(0)],
    ["not a whole number of triangles", new ArrayBuffer(40)],
    ["8 floats", new ArrayBuffer(32)],
  ])("refuses one that is %s", (_, buffer) => {
    expect(() => parseMesh(buffer)).toThrow("The mesh data is incomplete.");
  });

  it("reads the floats in place", () => {
    const b = cube(10);
    expect(parseMesh(b).triangles.buffer).toBe(b);
    expect(parseMesh(b).centre).toEqual([5, 5, 5]);
  });
});

describe("adding models", () => {
  it("places each at the bed's centre on the bed, the next 5 mm right of the rightmost, and selects the last", async () => {
    const { store } = workspace(
      { "/m/a.stl": cube(20), "/m/b.stl": cube(10) },
      { models: ["/m/a.stl", "/m/a.stl", "/m/b.stl"] },
    );
    await store.getState().addModels();
    const s = store.getState();
    const boxes = objectsOf(s).map((o) => extentOfObject(s, o)!);
    expect(boxes.map((e) => [e.min[0], e.max[0], e.min[2]])).toEqual([
      [55, 75, 0],
      [80, 100, 0],
      [105, 115, 0],
    ]);
    expect(s.selectedId).toBe("id3");
    expect(s.busy).toBeNull();
    expect(plateProblems(s, 0)).toEqual([]);
  });

  it("leaves out what cannot be read, naming each file", async () => {
    const { store } = workspace(
      { "/m/a.stl": cube(20), "/m/short.stl": new ArrayBuffer(36 * 2 + 4) },
      { models: ["/m/a.stl", "/m/gone.stl", "/m/short.stl"] },
    );
    await store.getState().addModels();
    const s = store.getState();
    expect(objectsOf(s).map((o) => o.name)).toEqual(["a.stl"]);
    expect(s.error).toBe(
      "Not added — gone.stl: The file does not exist. · short.stl: The mesh data is incomplete.",
    );
  });
});

it("adds a file as it is on disk now; one that went missing is refused and its models stay drawn", async () => {
  const files: Record<string, ArrayBuffer> = { "/m/a.stl": cube(10) };
  const { store } = workspace(files, { models: ["/m/a.stl"] });
  await store.getState().addModels();
  files["/m/a.stl"] = cube(30);
  await store.getState().addModels();
  // Both models are drawn with the file's new 30 mm geometry.
  let s = store.getState();
  expect(
    objectsOf(s).map((o) => {
      const e = extentOfObject(s, o)!;
      return e.max[2] - e.min[2];
    }),
  ).toEqual([30, 30]);
  delete files["/m/a.stl"];
  await store.getState().addModels();
  s = store.getState();
  expect(s.error).toBe("Not added — a.stl: The file does not exist.");
  expect(objectsOf(s)).toHaveLength(2);
  expect(objectsOf(s).every((o) => extentOfObject(s, o) !== null)).toBe(true);
});

describe("editing the selected model", () => {
  async function one() {
    const w = workspace({ "/m/a.stl": cube(20) }, { models: ["/m/a.stl"] });
    await w.store.getState().addModels();
    return w;
  }
  const t = (w: Awaited<ReturnType<typeof one>>) => objectsOf(w.store.getState())[0]!.t;

  it("keeps a typed position where it is, rests every other change on the bed", async () => {
    const w = await one();
    w.store.getState().setPlacement("z", 40);
    expect(t(w).z).toBe(40);
    w.store.getState().setPlacement("sz", 2);
    expect(t(w).z).toBe(20);
    w.store.getState().turn("rx", 45);
    expect(extentOfObject(w.store.getState(), objectsOf(w.store.getState())[0]!)!.min[2]).toBeCloseTo(0, 9);
  });

  it("keeps the mirror sign when a scale is typed", async () => {
    const w = await one();
    w.store.getState().mirrorSelected("X");
    w.store.getState().setPlacement("sx", 1.5);
    expect(t(w).sx).toBe(-1.5);
    w.store.getState().scaleAll(200);
    expect([t(w).sx, t(w).sy, t(w).sz]).toEqual([-2, 4 / 3, 4 / 3]);
  });

  it.each([NaN, Infinity, 0])("ignores a scale of %s and records no change", async (v) => {
    const w = await one();
    const before = w.store.getState().history;
    w.store.getState().setPlacement("sx", v);
    w.store.getState().scaleAll(v);
    expect(w.store.getState().history).toBe(before);
  });
});

describe("plates", () => {
  it("deletes plate 2 of 3, moving plate 3's models down", async () => {
    const w = workspace({ "/m/a.stl": cube(100) }, { models: ["/m/a.stl", "/m/a.stl", "/m/a.stl"] });
    await w.store.getState().addModels();
    w.store.getState().arrange();
    expect(w.store.getState().notice).toBe(
      "Arranged 1 model(s) on plate 1. 2 did not fit, so they went to plate 2, 3.",
    );
    w.store.getState().setPlate(1);
    await w.store.getState().deletePlate(1);
    const s = w.store.getState();
    expect(objectsOf(s).map((o) => o.plate)).toEqual([0, 1]);
    expect(s.plate).toBe(1);
    w.store.getState().undo();
    expect(objectsOf(w.store.getState()).map((o) => o.plate)).toEqual([0, 1, 2]);
  });

  it("keeps a plate whose deletion is not confirmed", async () => {
    const w = workspace({ "/m/a.stl": cube(10) }, { models: ["/m/a.stl"], yes: false });
    await w.store.getState().addModels();
    w.store.getState().addPlate();
    await w.store.getState().deletePlate(0);
    expect(objectsOf(w.store.getState())).toHaveLength(1);
  });
});

describe("projects", () => {
  const entry = (name: string, plate: number) => ({
    name,
    filePath: `/m/${name}`,
    plate,
    t: { x: 30, y: 30, z: 5, rx: 0, ry: 0, rz: 0, sx: 1, sy: 1, sz: 1 },
  });
  const projectText = (printerId: string) =>
    JSON.stringify({
      kind: "quorvex-3d-project",
      version: 2,
      printerId,
      objects: [entry("a.stl", 3), { ...entry("gone.stl", 1), extra: "kept" }, entry("a.stl", 2)],
    });

  it("opens on the lowest plate, leaves out missing files and writes them back unchanged", async () => {
    const w = workspace(
      { "/m/a.stl": cube(10) },
      { project: "/p/shop.quorvex3d" },
      { load_print3d_project: projectText("qidi-q2") },
    );
    await w.store.getState().openProject();
    let s = w.store.getState();
    expect(s.printer.id).toBe("qidi-q2");
    expect(s.plate).toBe(2);
    expect(s.notice).toBe("Opened shop.quorvex3d.");
    expect(s.error).toBe(
      "Left out of this project because their files are missing or unreadable (they stay in the project file; open it again once the files are back): gone.stl",
    );
    expect(s.history.past).toEqual([]);
    await s.saveProject();
    s = w.store.getState();
    expect(s.notice).toBe(
      "Saved shop.quorvex3d. It keeps where each model sits, not copies of the model files.",
    );
    expect(w.saved[0]!.path).toBe("/p/shop.quorvex3d");
    expect(JSON.parse(w.saved[0]!.json).objects).toEqual([
      entry("a.stl", 3),
      entry("a.stl", 2),
      { ...entry("gone.stl", 1), extra: "kept" },
    ]);
  });

  it("reads every file afresh: one read earlier that has gone since is left out", async () => {
    const files: Record<string, ArrayBuffer> = { "/m/a.stl": cube(10), "/m/gone.stl": cube(10) };
    const w = workspace(
      files,
      { models: ["/m/gone.stl"], project: "/p/shop.quorvex3d" },
      {
        load_print3d_project: projectText("qidi-q2"),
      },
    );
    await w.store.getState().addModels();
    delete files["/m/gone.stl"];
    await w.store.getState().openProject();
    const s = w.store.getState();
    expect(objectsOf(s).map((o) => [o.name, o.plate])).toEqual([
      ["a.stl", 3],
      ["a.stl", 2],
    ]);
    expect(s.leftOut.map((l) => l.name)).toEqual(["gone.stl"]);
  });

  it("puts a left-out model back where the project had it when its file is added again, and writes it once", async () => {
    const files: Record<string, ArrayBuffer> = { "/m/a.stl": cube(10) };
    const picks: Picks = { models: ["/m/gone.stl"], project: "/p/shop.quorvex3d" };
    const w = workspace(files, picks, { load_print3d_project: projectText("qidi-q2") });
    await w.store.getState().openProject();
    files["/m/gone.stl"] = cube(10);
    await w.store.getState().addModels();
    let s = w.store.getState();
    expect(s.notice).toBe("Put back where the project had them: gone.stl.");
    expect(objectsOf(s).map((o) => [o.name, o.plate, o.t.x])).toEqual([
      ["a.stl", 3, 30],
      ["a.stl", 2, 30],
      ["gone.stl", 1, 30],
    ]);
    expect([s.plate, s.selectedId]).toEqual([1, objectsOf(s)[2]!.id]);
    // Added once more, it is a new model beside the first.
    await s.addModels();
    await w.store.getState().saveProject();
    const names = (n: number) =>
      (JSON.parse(w.saved[n]!.json).objects as { name: string }[]).map((o) => o.name);
    expect(names(0)).toEqual(["a.stl", "a.stl", "gone.stl", "gone.stl"]);
    // Undone, the plates hold no model from the file, and the entry is written back as it was read.
    w.store.getState().undo();
    w.store.getState().undo();
    s = w.store.getState();
    expect(objectsOf(s).some((o) => o.name === "gone.stl")).toBe(false);
    await s.saveProject();
    expect(JSON.parse(w.saved[1]!.json).objects).toEqual([
      entry("a.stl", 3),
      entry("a.stl", 2),
      { ...entry("gone.stl", 1), extra: "kept" },
    ]);
  });

  it("keeps the printer it does not know and says so", async () => {
    const w = workspace(
      { "/m/a.stl": cube(10) },
      { project: "/p/x.quorvex3d" },
      { load_print3d_project: projectText("mk4") },
    );
    await w.store.getState().choosePrinter("qidi-x-plus");
    await w.store.getState().openProject();
    expect(w.store.getState().printer.id).toBe("qidi-x-plus");
    expect(w.store.getState().error).toMatch(
      /^Its printer "mk4" is not one this app knows; the plate stayed QIDI X-Plus\./,
    );
  });

  it("changes nothing when the project is refused", async () => {
    const w = workspace(
      { "/m/a.stl": cube(10) },
      { models: ["/m/a.stl"], project: "/p/x.quorvex3d" },
      { load_print3d_project: "{}" },
    );
    await w.store.getState().addModels();
    const before = w.store.getState().history;
    await w.store.getState().openProject();
    expect(w.store.getState().history).toBe(before);
    expect(w.store.getState().error).toBe("This is not a Quorvex 3D project: it has no project marker.");
  });

  it("shows the writer's refusal and writes nothing", async () => {
    const w = workspace({ "/m/a.stl": cube(10) }, { models: ["/m/a.stl"], saveAs: "/p/plate.quorvex3d" });
    await w.store.getState().addModels();
    w.store.getState().moveToPlate(49);
    w.store.setState({
      history: {
        ...w.store.getState().history,
        now: objectsOf(w.store.getState()).map((o) => ({ ...o, plate: 50 })),
      },
    });
    await w.store.getState().saveProject();
    expect(w.store.getState().error).toBe('Not saved: "a.stl" is on a plate that does not exist.');
    expect(w.saved).toEqual([]);
  });
});

it("measures between two points", () => {
  expect(distanceText([0, 0, 0], [3, 4, 12])).toBe("Distance 13.00 mm (X 3.00, Y 4.00, Z 12.00)");
});
