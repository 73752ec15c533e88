import { describe, expect, it } from "vitest";
import type { Answers } from "../../store/fakeBackEnd";
import { backEnd } from "../../store/fakeBackEnd";
import { boxMesh } from "./fixtures";
import type { LoadedMesh } from "./models";
import { extentOfObject, matrixOf, objectsOf, parseMesh } from "./models";
import { defaultPlacement } from "./placement";
import {
  changedOnDisk,
  cutNotice,
  defaultCutHeight,
  plateFileName,
  repairDone,
  repairNotice,
  sameBytes,
} from "./plateOps";
import { createThreeDStore } from "./workspace";

const floats = (...boxes: number[][]) => new Float32Array(boxes.flat()).buffer;
const box = (x0: number, y0: number, z0: number, x1: number, y1: number, z1: number) =>
  boxMesh(x0, y0, z0, x1, y1, z1);

describe("names and sentences", () => {
  it.each([
    [1, 0, "plate.stl"],
    [2, 0, "plate-1.stl"],
    [3, 2, "plate-3.stl"],
    [50, 49, "plate-50.stl"],
  ])("with %i plate(s), plate index %i saves as %s", (plates, plate, name) => {
    expect(plateFileName(plates, plate)).toBe(name);
  });

  it.each([
    [0, 20, 10],
    [0, 0.333, 0.17],
    [1.5, 12.26, 6.88],
    [-3, 10.005, 3.5],
  ])("a model from z %f to %f is cut at %f unless a height is typed", (lo, hi, h) => {
    expect(defaultCutHeight({ min: [0, 0, lo], max: [1, 1, hi], maxRadius: 0, ownRadius: 0 })).toBe(h);
  });

  it.each([
    [10, 10, "at 10 mm."],
    [10.1, 10.100000381469727, "at 10.1 mm."],
    [7.123456, 7.12345, "at 7.1235 mm."],
    [10, 10.0005, "at 10.0005 mm."],
    [10, 10.0006, "at 10.0006 mm (at exactly 10 mm its cut face could not be filled)."],
    [5.25, 5.2, "at 5.2 mm (at exactly 5.25 mm its cut face could not be filled)."],
  ])("asked %f, cut at %f: %s", (asked, used, said) => {
    expect(cutNotice("cube.stl", asked, used, "a and b in /f")).toBe(
      `Cut cube.stl ${said} Wrote a and b in /f. The top part is lowered onto its cut face beside the others. Undo puts cube.stl back; the files stay.`,
    );
  });

  const hole = "covered 2 hole(s)";
  const turned = "turned 3 face(s) the right way round";
  const doubled = "removed 4 doubled face(s)";
  const flat = "removed 5 face(s) with no area";
  it.each([
    [[0, 0, 0, 0], "nothing needed changing"],
    [[2, 0, 0, 0], hole],
    [[0, 3, 0, 0], turned],
    [[0, 0, 4, 0], doubled],
    [[0, 0, 0, 5], flat],
    [[2, 3, 0, 0], `${hole} and ${turned}`],
    [[2, 0, 4, 0], `${hole} and ${doubled}`],
    [[2, 0, 0, 5], `${hole} and ${flat}`],
    [[0, 3, 4, 0], `${turned} and ${doubled}`],
    [[0, 3, 0, 5], `${turned} and ${flat}`],
    [[0, 0, 4, 5], `${doubled} and ${flat}`],
    [[2, 3, 4, 0], `${hole}, ${turned} and ${doubled}`],
    [[2, 3, 0, 5], `${hole}, ${turned} and ${flat}`],
    [[2, 0, 4, 5], `${hole}, ${doubled} and ${flat}`],
    [[0, 3, 4, 5], `${turned}, ${doubled} and ${flat}`],
    [[2, 3, 4, 5], `${hole}, ${turned}, ${doubled} and ${flat}`],
  ])("a repair counting %j did: %s", ([holesFilled, flipped, duplicatesRemoved, collapsedRemoved], said) => {
    expect(
      repairDone({
        holesFilled: holesFilled!,
        flipped: flipped!,
        duplicatesRemoved: duplicatesRemoved!,
        collapsedRemoved: collapsedRemoved!,
      }),
    ).toBe(said);
  });

  it.each([
    [1, "the plate now uses it"],
    [3, "all 3 copies on the plates now use it"],
  ])("a repair used by %i object(s) says %s", (copies, said) => {
    const r = {
      outPath: "/f/box repaired.stl",
      holesFilled: 1,
      flipped: 0,
      duplicatesRemoved: 0,
      collapsedRemoved: 0,
    };
    expect(repairNotice("box.stl", r, "/f", copies)).toBe(
      `Repaired box.stl: covered 1 hole(s). Wrote box repaired.stl in /f; ${said}. Undo goes back to the original file, which was not changed.`,
    );
  });
});

describe("comparing the files on disk with the plate", () => {
  const mesh = (buffer: ArrayBuffer): LoadedMesh => parseMesh(buffer);

  it("counts a change in the last bit of one coordinate, and -0 against 0", () => {
    const a = floats(box(0, 0, 0, 10, 10, 10));
    const lastBit = a.slice(0);
    new Uint32Array(lastBit)[17]! ^= 1;
    const negativeZero = a.slice(0);
    const f = new Float32Array(negativeZero);
    const zeroAt = f.indexOf(0);
    f[zeroAt] = -0;
    expect(sameBytes(new Float32Array(a), a.slice(0))).toBe(true);
    expect(sameBytes(new Float32Array(a), lastBit)).toBe(false);
    expect(sameBytes(new Float32Array(a), negativeZero)).toBe(false);
    expect(sameBytes(new Float32Array(a), a.slice(0, a.byteLength - 36))).toBe(false);
  });

  it("compares views that do not start on a four-byte boundary", () => {
    const bytes = new Uint8Array(11).map((_, i) => i);
    const other = new Uint8Array(12).map((_, i) => i - 1);
    expect(sameBytes(new Uint8Array(bytes.buffer, 1, 10), new Uint8Array(other.buffer, 2, 10))).toBe(true);
    other[11] = 99;
    expect(sameBytes(new Uint8Array(bytes.buffer, 1, 10), new Uint8Array(other.buffer, 2, 10))).toBe(false);
  });

  it("reads a file placed twice once, names the changed and the missing, and keeps what it read", async () => {
    const held = new Map([
      ["/m/same.stl", mesh(floats(box(0, 0, 0, 10, 10, 10)))],
      ["/m/edited.stl", mesh(floats(box(0, 0, 0, 10, 10, 10)))],
      ["/m/gone.stl", mesh(floats(box(0, 0, 0, 10, 10, 10)))],
    ]);
    const disk = new Map([
      ["/m/same.stl", floats(box(0, 0, 0, 10, 10, 10))],
      ["/m/edited.stl", floats(box(0, 0, 0, 10, 10, 12))],
    ]);
    const reads: string[] = [];
    const r = await changedOnDisk(
      ["/m/same.stl", "/m/edited.stl", "/m/same.stl", "/m/gone.stl", "/m/edited.stl"],
      (p) => held.get(p),
      async (p) => {
        reads.push(p);
        const b = disk.get(p);
        if (!b) throw new Error("No such file.");
        return b;
      },
    );
    expect(reads.sort()).toEqual(["/m/edited.stl", "/m/gone.stl", "/m/same.stl"]);
    expect(r.changed).toEqual(["/m/edited.stl", "/m/gone.stl"]);
    expect([...r.fresh.keys()]).toEqual(["/m/edited.stl"]);
    expect(r.fresh.get("/m/edited.stl")!.centre).toEqual([5, 5, 6]);
  });
});

/** A reply the test answers when it chooses. */
function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((r, j) => ((resolve = r), (reject = j)));
  return { promise, resolve, reject };
}

/** Holds a back-end reply: `asked` settles when the command arrives, the reply waits for `open`. */
function gate() {
  const asked = deferred<void>();
  const opened = deferred<void>();
  return {
    asked: asked.promise,
    open: () => opened.resolve(),
    pass: async () => {
      asked.resolve();
      await opened.promise;
    },
  };
}

type Picks = { models?: string[]; saveAs?: string | null; folder?: string | null };

/** The workspace over a fake disk: `files` maps a path to its geometry; commands that write add to it. */
function workspace(files: Map<string, ArrayBuffer>, picks: Picks, extra: Answers = {}) {
  const closed = new Map<string, boolean>();
  const back = backEnd({
    load_mesh_geometry: ({ filePath }) => {
      const b = files.get(filePath);
      if (!b) throw new Error(`Cannot read ${filePath}: No such file or directory`);
      return b.slice(0);
    },
    inspect_stl: ({ filePath }) => ({
      fileName: filePath.split("/").pop()!,
      format: "BINARY",
      triangleCount: files.get(filePath)!.byteLength / 36,
      isClosed: closed.get(filePath) ?? true,
      volumeMm3: null,
    }),
    ...extra,
  });
  let n = 0;
  const folders: { title: string; startIn: string }[] = [];
  const saveNames: string[] = [];
  const store = createThreeDStore({
    call: back.deps.call,
    chooseGcodeFile: async () => null,
    chooseModelFiles: async () => picks.models ?? [],
    chooseStlSavePath: async (name) => {
      saveNames.push(name);
      return picks.saveAs ?? null;
    },
    chooseFolder: async (title, startIn) => {
      folders.push({ title, startIn });
      return picks.folder ?? null;
    },
    newId: () => `id${++n}`,
  });
  return { store, back, folders, saveNames, closed };
}

const objects = (w: { store: ReturnType<typeof createThreeDStore> }) => objectsOf(w.store.getState());
const extents = (w: { store: ReturnType<typeof createThreeDStore> }) =>
  objects(w).map((o) => extentOfObject(w.store.getState(), o)!);
const near = (a: number[], b: number[]) => a.forEach((v, i) => expect(v).toBeCloseTo(b[i]!, 4));

describe("exporting the plate", () => {
  const disk = () =>
    new Map([
      ["/m/a.stl", floats(box(0, 0, 0, 20, 20, 20))],
      ["/m/b.stl", floats(box(0, 0, 0, 10, 10, 10))],
    ]);
  const result = {
    outPath: "/out/plate.stl",
    triangleCount: 24,
    boundsMm: { sizeMm: [35, 20, 20] as [number, number, number] },
    isClosed: true,
  };

  it("sends the current plate's files and matrices and shows the facts", async () => {
    const files = disk();
    const w = workspace(
      files,
      { models: ["/m/a.stl", "/m/b.stl"], saveAs: "/out/plate.stl" },
      {
        export_plate_stl: result,
      },
    );
    await w.store.getState().addModels();
    w.store.getState().setPlate(1);
    await w.store.getState().addModels();
    w.store.getState().setPlate(0);
    await w.store.getState().exportPlate();
    const s = w.store.getState();
    expect(w.saveNames).toEqual(["plate-1.stl"]);
    const sent = w.back.args.find((a) => a.name === "export_plate_stl")!.args as {
      objects: { filePath: string; matrix: number[] }[];
      outPath: string;
    };
    expect(sent.outPath).toBe("/out/plate.stl");
    expect(sent.objects).toEqual(
      objects(w)
        .filter((o) => o.plate === 0)
        .map((o) => ({ filePath: o.filePath, matrix: matrixOf(s, o) })),
    );
    expect(s.exportFacts).toEqual({
      outPath: "/out/plate.stl",
      triangleCount: 24,
      sizeMm: [35, 20, 20],
      isClosed: true,
    });
    expect(s.busy).toBeNull();
    // Each file was read each time it was added (twice) and once for the check.
    expect(w.back.calls.filter((c) => c === "load_mesh_geometry")).toHaveLength(6);
    // A change of the plate clears the facts.
    w.store.getState().setPlacement("x", 30);
    expect(w.store.getState().exportFacts).toBeNull();
  });

  it("refuses a plate whose file changed or went missing, naming each once, and shows the disk's geometry", async () => {
    const files = disk();
    const w = workspace(
      files,
      { models: ["/m/a.stl", "/m/a.stl", "/m/b.stl"], saveAs: "/out/plate.stl" },
      {
        export_plate_stl: result,
      },
    );
    await w.store.getState().addModels();
    files.set("/m/a.stl", floats(box(0, 0, 0, 20, 20, 30)));
    files.delete("/m/b.stl");
    await w.store.getState().exportPlate();
    const s = w.store.getState();
    expect(s.error).toBe(
      "Changed or missing on disk since it was placed: a.stl, b.stl. The plate now shows what is on disk; check it, then export again.",
    );
    expect(s.busy).toBeNull();
    expect(w.back.calls).not.toContain("export_plate_stl");
    expect(extents(w).map((e) => e.max[2] - e.min[2])).toEqual([30, 30, 10]);
  });

  it.each([
    [
      "the plate changed",
      (w: ReturnType<typeof workspace>) => w.store.getState().setPlacement("x", 40),
      "Wrote plate.stl as the plate was when Export was clicked. It has changed since; export it again to include the changes.",
    ],
    [
      "the user moved to another plate",
      (w: ReturnType<typeof workspace>) => w.store.getState().setPlate(1),
      "Wrote plate.stl.",
    ],
  ])("says what was written when %s while writing", async (_, act, said) => {
    const held = gate();
    const w = workspace(
      disk(),
      { models: ["/m/a.stl"], saveAs: "/out/plate.stl" },
      {
        export_plate_stl: async () => (await held.pass(), result),
      },
    );
    await w.store.getState().addModels();
    const done = w.store.getState().exportPlate();
    await held.asked;
    act(w);
    held.open();
    await done;
    expect(w.store.getState().notice).toBe(said);
    expect(w.store.getState().exportFacts).toBeNull();
  });

  it("starts one export for a double click, and shows the back end's refusal with the busy text cleared", async () => {
    const held = gate();
    const w = workspace(
      disk(),
      { models: ["/m/a.stl"], saveAs: "/nowhere/plate.stl" },
      {
        export_plate_stl: async () => {
          await held.pass();
          throw new Error("Could not write /nowhere/plate.stl: No such file or directory");
        },
      },
    );
    await w.store.getState().addModels();
    const first = w.store.getState().exportPlate();
    const second = w.store.getState().exportPlate();
    await held.asked;
    expect(w.store.getState().busy).toBe("Writing STL…");
    const third = w.store.getState().exportPlate();
    held.open();
    await Promise.all([first, second, third]);
    expect(w.saveNames).toHaveLength(1);
    expect(w.back.calls.filter((c) => c === "export_plate_stl")).toHaveLength(1);
    expect(w.store.getState().busy).toBeNull();
    expect(w.store.getState().error).toBe("Could not write /nowhere/plate.stl: No such file or directory");
  });

  it("offers only installed slicers, and hands the file over with the reply's detail", async () => {
    const w = workspace(
      disk(),
      { models: ["/m/a.stl"], saveAs: "/out/plate.stl" },
      {
        export_plate_stl: result,
        list_external_apps: [
          { id: "orca-slicer", displayName: "OrcaSlicer", installedPath: "/usr/bin/orca-slicer" },
          { id: "prusa-slicer", displayName: "PrusaSlicer", installedPath: null },
          { id: "inkscape", displayName: "Inkscape", installedPath: "/usr/bin/inkscape" },
        ],
        open_in_external_app: ({ appId }) => ({ detail: appId === "orca-slicer" ? "" : "?" }),
        reveal_file_in_finder: { detail: "Shown in the file manager." },
      },
    );
    await w.store.getState().loadSlicers();
    expect(w.store.getState().slicers.map((a) => a.id)).toEqual(["orca-slicer"]);
    await w.store.getState().addModels();
    await w.store.getState().exportPlate();
    await w.store.getState().openExportIn("orca-slicer");
    expect(w.back.args.at(-1)!.args).toEqual({ appId: "orca-slicer", filePath: "/out/plate.stl" });
    expect(w.store.getState().notice).toBe("Handed over.");
    await w.store.getState().showExportedFile();
    expect(w.store.getState().notice).toBe("Shown in the file manager.");
    expect(w.store.getState().exportFacts).not.toBeNull();
  });
});

describe("cutting the selected model", () => {
  // The back end writes both halves in plate coordinates: here those of a 20 mm cube on the bed at
  // the da Vinci plate's centre, cut at the asked height.
  const cutAnswer = (files: Map<string, ArrayBuffer>, at = (h: number) => h) => ({
    cut_model: ({ heightMm, outDir }: { heightMm: number; outDir: string }) => {
      const h = at(heightMm);
      files.set(`${outDir}/cube bottom.stl`, floats(box(55, 55, 0, 75, 75, h)));
      files.set(`${outDir}/cube top.stl`, floats(box(55, 55, h, 75, 75, 20)));
      return { bottomPath: `${outDir}/cube bottom.stl`, topPath: `${outDir}/cube top.stl`, heightMm: h };
    },
  });

  async function placed(extra: (files: Map<string, ArrayBuffer>) => Answers = cutAnswer) {
    const files = new Map([["/m/cube.stl", floats(box(0, 0, 0, 20, 20, 20))]]);
    const w = workspace(files, { models: ["/m/cube.stl"], folder: "/out" }, extra(files));
    await w.store.getState().addModels();
    return { ...w, files };
  }

  it("puts the bottom part where the model was and the top part on its cut face beside it, selected", async () => {
    const w = await placed();
    w.store.getState().typeCutHeight("8");
    await w.store.getState().cutSelected();
    const s = w.store.getState();
    expect(w.folders).toEqual([{ title: "Folder for the two cut parts", startIn: "/m" }]);
    expect(w.back.args.find((a) => a.name === "cut_model")!.args).toMatchObject({
      heightMm: 8,
      outDir: "/out",
    });
    expect(objects(w).map((o) => o.name)).toEqual(["cube bottom.stl", "cube top.stl"]);
    const [bottom, top] = objects(w);
    expect(bottom!.t).toEqual({ ...defaultPlacement, x: 65, y: 65, z: 4 });
    near(matrixOf(s, bottom!)!, [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]);
    const [eb, et] = extents(w);
    near([...eb!.min, ...eb!.max], [55, 55, 0, 75, 75, 8]);
    near([...et!.min, ...et!.max], [80, 55, 0, 100, 75, 12]);
    expect(s.selectedId).toBe(top!.id);
    expect(s.notice).toBe(
      "Cut cube.stl at 8 mm. Wrote cube bottom.stl and cube top.stl in /out. The top part is lowered onto its cut face beside the others. Undo puts cube.stl back; the files stay.",
    );
    w.store.getState().undo();
    expect(objects(w).map((o) => o.name)).toEqual(["cube.stl"]);
    expect(w.files.has("/out/cube top.stl")).toBe(true);
  });

  it.each([
    ["", 10],
    ["  12.5 ", 12.5],
  ])("cuts at the typed height %j, else the middle", async (typed, h) => {
    const w = await placed();
    w.store.getState().typeCutHeight(typed);
    await w.store.getState().cutSelected();
    expect(w.back.args.find((a) => a.name === "cut_model")!.args).toMatchObject({ heightMm: h });
  });

  it("refuses a typed height that is not a number without asking for a folder", async () => {
    const w = await placed();
    w.store.getState().typeCutHeight("ten");
    await w.store.getState().cutSelected();
    expect(w.store.getState().error).toBe("Enter a number.");
    expect(w.folders).toEqual([]);
  });

  it("shows the back end's refusal and changes nothing", async () => {
    const w = await placed(() => ({
      cut_model: () => {
        throw new Error("The cut height 40 mm is above the model; nothing was cut.");
      },
    }));
    const before = objects(w);
    w.store.getState().typeCutHeight("40");
    await w.store.getState().cutSelected();
    expect(w.store.getState().error).toBe("The cut height 40 mm is above the model; nothing was cut.");
    expect(w.store.getState().busy).toBeNull();
    expect(objects(w)).toBe(before);
  });

  it("names the parts that did not read back and places nothing", async () => {
    const w = await placed((files) => ({
      cut_model: () => {
        files.set("/out/cube bottom.stl", floats(box(55, 55, 0, 75, 75, 10)));
        return { bottomPath: "/out/cube bottom.stl", topPath: "/out/cube top.stl", heightMm: 10 };
      },
    }));
    await w.store.getState().cutSelected();
    expect(w.store.getState().error).toBe(
      "Wrote cube bottom.stl and cube top.stl in /out, but they did not read back: cube top.stl: Cannot read /out/cube top.stl: No such file or directory",
    );
    expect(objects(w).map((o) => o.name)).toEqual(["cube.stl"]);
  });

  it("refuses when the model's file changed on disk, showing the new geometry", async () => {
    const w = await placed();
    w.files.set("/m/cube.stl", floats(box(0, 0, 0, 20, 20, 40)));
    await w.store.getState().cutSelected();
    expect(w.store.getState().error).toBe(
      "cube.stl changed or went missing on disk since it was placed. The plate now shows what is on disk; check it, then cut again.",
    );
    expect(w.back.calls).not.toContain("cut_model");
    expect(extents(w)[0]!.max[2] - extents(w)[0]!.min[2]).toBe(40);
  });
});

describe("a result that arrives after its model changed", () => {
  type Step = "cut" | "repair" | "split";
  const cases: [Step, (w: ReturnType<typeof workspace>) => Promise<void>, string][] = [
    [
      "cut",
      (w) => w.store.getState().cutSelected(),
      "Wrote p bottom.stl and p top.stl in /out. p.stl was changed while it was being cut, so the parts were not put on the plate; add them with Add model.",
    ],
    [
      "repair",
      (w) => w.store.getState().repairSelected(),
      "Wrote p repaired.stl in /out. p.stl was changed while it was being repaired, so the result was not put on the plate; add it with Add model.",
    ],
    [
      "split",
      (w) => w.store.getState().splitSelected(),
      "Wrote 2 files in /out. p.stl was changed while it was being split, so the result was not put on the plate; add it with Add model.",
    ],
  ];
  it.each(
    cases.flatMap(
      ([step, run, said]) =>
        [
          [
            step,
            "moved",
            run,
            said,
            (w: ReturnType<typeof workspace>) => w.store.getState().setPlacement("x", 30),
          ],
          [step, "undone", run, said, (w: ReturnType<typeof workspace>) => w.store.getState().undo()],
        ] as const,
    ),
  )(
    "%s: the model was %s meanwhile, so the plate keeps the user's change",
    async (step, _, run, said, meddle) => {
      const files = new Map([["/m/p.stl", floats(box(0, 0, 0, 10, 10, 10), box(20, 0, 0, 30, 10, 10))]]);
      const held = gate();
      const w = workspace(
        files,
        { models: ["/m/p.stl"], folder: "/out" },
        {
          cut_model: async () => {
            await held.pass();
            files.set("/out/p bottom.stl", floats(box(0, 0, 0, 1, 1, 1)));
            files.set("/out/p top.stl", floats(box(0, 0, 1, 1, 1, 2)));
            return { bottomPath: "/out/p bottom.stl", topPath: "/out/p top.stl", heightMm: 1 };
          },
          repair_model: async () => {
            await held.pass();
            files.set("/out/p repaired.stl", files.get("/m/p.stl")!);
            return {
              outPath: "/out/p repaired.stl",
              holesFilled: 1,
              flipped: 0,
              duplicatesRemoved: 0,
              collapsedRemoved: 0,
            };
          },
          model_part_count: 2,
          split_model: async () => {
            await held.pass();
            files.set("/out/p part 1 of 2.stl", floats(box(0, 0, 0, 10, 10, 10)));
            files.set("/out/p part 2 of 2.stl", floats(box(20, 0, 0, 30, 10, 10)));
            return ["/out/p part 1 of 2.stl", "/out/p part 2 of 2.stl"];
          },
        },
      );
      w.closed.set("/m/p.stl", false);
      await w.store.getState().addModels();
      w.store.getState().setPlacement("y", 50);
      const done = run(w);
      await held.asked;
      expect(w.store.getState().busy).toBe(
        { cut: "Cutting…", repair: "Repairing…", split: "Splitting…" }[step],
      );
      meddle(w);
      const mine = objects(w);
      held.open();
      await done;
      expect(w.store.getState().error).toBe(said);
      expect(w.store.getState().busy).toBeNull();
      expect(objects(w)).toBe(mine);
    },
  );
});

describe("repairing and splitting", () => {
  it("switches every copy of a repaired file, each kept where it was, and Undo goes back", async () => {
    // The repaired file gains a face that moves its box centre: the copies must not move.
    const open = box(0, 0, 0, 20, 20, 20).slice(0, -18);
    const files = new Map([["/m/box.stl", floats(open)]]);
    const w = workspace(
      files,
      { models: ["/m/box.stl", "/m/box.stl"], folder: "/out" },
      {
        repair_model: ({ outDir }) => {
          files.set(
            `${outDir}/box repaired.stl`,
            floats(box(0, 0, 0, 20, 20, 20), [20, 0, 0, 26, 0, 0, 20, 0, 3]),
          );
          return {
            outPath: `${outDir}/box repaired.stl`,
            holesFilled: 1,
            flipped: 0,
            duplicatesRemoved: 0,
            collapsedRemoved: 0,
          };
        },
      },
    );
    w.closed.set("/m/box.stl", false);
    await w.store.getState().addModels();
    w.store.getState().turn("rz", 45);
    w.store.getState().moveToPlate(1);
    const before = objects(w).map((o) => matrixOf(w.store.getState(), o)!);
    await w.store.getState().repairSelected();
    const s = w.store.getState();
    expect(w.folders).toEqual([{ title: "Folder for the repaired model", startIn: "/m" }]);
    expect(objects(w).map((o) => [o.name, o.plate])).toEqual([
      ["box repaired.stl", 0],
      ["box repaired.stl", 1],
    ]);
    objects(w).forEach((o, i) => near(matrixOf(s, o)!, before[i]!));
    expect(s.notice).toBe(
      "Repaired box.stl: covered 1 hole(s). Wrote box repaired.stl in /out; all 2 copies on the plates now use it. Undo goes back to the original file, which was not changed.",
    );
    w.store.getState().undo();
    expect(objects(w).map((o) => o.filePath)).toEqual(["/m/box.stl", "/m/box.stl"]);
  });

  it("offers no repair for a watertight model", async () => {
    const files = new Map([["/m/box.stl", floats(box(0, 0, 0, 20, 20, 20))]]);
    const w = workspace(files, { models: ["/m/box.stl"], folder: "/out" }, {});
    await w.store.getState().addModels();
    await w.store.getState().repairSelected();
    expect(w.folders).toEqual([]);
    expect(w.back.calls).not.toContain("repair_model");
  });

  it("replaces a kit by its parts where it stood, the first selected", async () => {
    const files = new Map([["/m/kit.stl", floats(box(0, 0, 0, 10, 10, 10), box(20, 0, 0, 30, 10, 4))]]);
    const w = workspace(
      files,
      { models: ["/m/kit.stl"], folder: "/out" },
      {
        model_part_count: 2,
        split_model: ({ outDir }) => {
          files.set(`${outDir}/kit part 1 of 2.stl`, floats(box(0, 0, 0, 10, 10, 10)));
          files.set(`${outDir}/kit part 2 of 2.stl`, floats(box(20, 0, 0, 30, 10, 4)));
          return [`${outDir}/kit part 1 of 2.stl`, `${outDir}/kit part 2 of 2.stl`];
        },
      },
    );
    await w.store.getState().addModels();
    w.store.getState().setPlacement("sx", 2);
    w.store.getState().mirrorSelected("X");
    const whole = extentOfObject(w.store.getState(), objects(w)[0]!)!;
    const before = matrixOf(w.store.getState(), objects(w)[0]!)!;
    await w.store.getState().splitSelected();
    const s = w.store.getState();
    expect(w.folders).toEqual([{ title: "Folder for the 2 parts", startIn: "/m" }]);
    expect(objects(w).map((o) => o.name)).toEqual(["kit part 1 of 2.stl", "kit part 2 of 2.stl"]);
    objects(w).forEach((o) => near(matrixOf(s, o)!, before));
    const [a, b] = extents(w);
    near([Math.min(a!.min[0], b!.min[0]), Math.max(a!.max[0], b!.max[0])], [whole.min[0], whole.max[0]]);
    expect(s.selectedId).toBe(objects(w)[0]!.id);
    expect(s.notice).toBe(
      "Split kit.stl into 2 parts and wrote 2 files in /out. They sit where the model was; Arrange spreads them out. Undo puts kit.stl back; the files stay.",
    );
  });

  it.each([
    [
      "one part",
      { model_part_count: 1 },
      null,
      "kit.stl is one part (pieces inside, pushed into, or resting face to face on another count with it), so there is nothing to split.",
    ],
    [
      "a refusal",
      {
        model_part_count: 2,
        split_model: () => {
          throw new Error(
            "This model has 300 separate parts, more than the 200 a split writes. Nothing was written.",
          );
        },
      },
      "This model has 300 separate parts, more than the 200 a split writes. Nothing was written.",
      null,
    ],
  ] as const)("leaves the plate alone for %s", async (_, answers, error, notice) => {
    const files = new Map([["/m/kit.stl", floats(box(0, 0, 0, 10, 10, 10))]]);
    const w = workspace(files, { models: ["/m/kit.stl"], folder: "/out" }, answers as Answers);
    await w.store.getState().addModels();
    const before = objects(w);
    await w.store.getState().splitSelected();
    expect(w.store.getState().error).toBe(error);
    expect(w.store.getState().notice).toBe(notice);
    expect(w.store.getState().busy).toBeNull();
    expect(objects(w)).toBe(before);
  });
});
