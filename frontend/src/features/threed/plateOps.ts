// What the 3D workspace writes through the back end: the current plate as one STL for the slicer
// (then handed to a slicer found on this computer), and a placed model cut in two, repaired into a
// closed solid or split into its parts. Each first reads the model files again and stops when they
// no longer hold what the plate shows; each result goes through the undo history, and Undo leaves
// the written files alone. A result that arrives after its model was changed or taken off the plate
// is written but not placed.
import type { ExternalApp, PlacementMatrix, RepairModelResult } from "../../api/records.gen";
import { errorText } from "../../model/errorText";
import type { Call } from "../../store/slice";
import type { PrinterProfile } from "./catalogue";
import { change } from "./history";
import type { ExportFacts, LoadedMesh, ModelActions, ModelFacts, ModelState, Shared } from "./models";
import { extentOfObject, fileNameOf, matrixOf, objectsOf, parseMesh, plateCount } from "./models";
import type { Extent, Matrix, Placement, Vec3 } from "./placement";
import { defaultPlacement, drop, extentOf, keepWhereItWas, placementMatrix } from "./placement";
import type { PlateObject } from "./project";

export const stlFilter = { name: "STL", extensions: ["stl"] };
export const writingStl = "Writing STL…";
export const cutting = "Cutting…";
export const repairing = "Repairing…";
export const countingParts = "Counting parts…";
export const splitting = "Splitting…";
export const noSlicerText =
  "No slicer app was found on this computer. Open the STL in your printer's slicer from the file manager.";

/** The hand-off apps that slice: only these are offered for a plate file. */
export const slicerIds = [
  "xyzprint",
  "bambu-studio",
  "orca-slicer",
  "prusa-slicer",
  "cura",
  "creality-print",
  "chitubox",
  "preform",
  "qidi-studio",
  "qidi-print",
];

const partGap = 5;

// ---------------------------------------------------------------------------------------------
// Names, heights and sentences

/** The save dialog's name: "plate.stl", or with the plate's number once there is more than one. */
export const plateFileName = (plates: number, plate: number) =>
  plates > 1 ? `plate-${plate + 1}.stl` : "plate.stl";

/** The middle of the model's height, to two decimals: what a cut uses when nothing was typed. */
export const defaultCutHeight = (e: Extent) => Math.round(((e.min[2] + e.max[2]) / 2) * 100) / 100;

/** Up to four decimals, without trailing zeros. */
export const heightText = (h: number) => String(Number(h.toFixed(4)) || 0);

/** Said when the back end cut elsewhere than asked because the cut face could not be filled there:
 *  more than 0.0005 mm away, allowing for the rounding of the subtraction itself (10.0005 − 10 is a
 *  hair above 0.0005 in binary). */
export function cutNote(requested: number, used: number): string {
  return Math.abs(used - requested) > 0.0005 + 1e-9
    ? ` (at exactly ${heightText(requested)} mm its cut face could not be filled)`
    : "";
}

const folderOf = (path: string) => {
  const at = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return at > 0 ? path.slice(0, at) : at === 0 ? path.slice(0, 1) : "";
};

/** "<a> in <folder>", "<a> and <b> in <folder>", "<a>, <b> and <c> in <folder>". */
export function filesText(paths: string[], folder: string): string {
  const names = paths.map(fileNameOf);
  const list = names.length > 1 ? `${names.slice(0, -1).join(", ")} and ${names.at(-1)}` : (names[0] ?? "");
  return `${list} in ${folder}`;
}

export function cutNotice(name: string, requested: number, used: number, files: string): string {
  return (
    `Cut ${name} at ${heightText(used)} mm${cutNote(requested, used)}. Wrote ${files}. ` +
    `The top part is lowered onto its cut face beside the others. Undo puts ${name} back; the files stay.`
  );
}

/** What a repair did, from its counts; a count of 0 is not mentioned. */
export function repairDone(r: Omit<RepairModelResult, "outPath">): string {
  const done = [
    r.holesFilled > 0 ? `covered ${r.holesFilled} hole(s)` : null,
    r.flipped > 0 ? `turned ${r.flipped} face(s) the right way round` : null,
    r.duplicatesRemoved > 0 ? `removed ${r.duplicatesRemoved} doubled face(s)` : null,
    r.collapsedRemoved > 0 ? `removed ${r.collapsedRemoved} face(s) with no area` : null,
  ].filter((x): x is string => x !== null);
  if (done.length === 0) return "nothing needed changing";
  return done.length > 1 ? `${done.slice(0, -1).join(", ")} and ${done.at(-1)}` : done[0]!;
}

export function repairNotice(name: string, r: RepairModelResult, folder: string, copies: number): string {
  const uses = copies > 1 ? `all ${copies} copies on the plates now use it` : "the plate now uses it";
  return (
    `Repaired ${name}: ${repairDone(r)}. Wrote ${filesText([r.outPath], folder)}; ${uses}. ` +
    "Undo goes back to the original file, which was not changed."
  );
}

export const splitNotice = (name: string, n: number, folder: string) =>
  `Split ${name} into ${n} parts and wrote ${n} files in ${folder}. They sit where the model was; ` +
  `Arrange spreads them out. Undo puts ${name} back; the files stay.`;

export const onePartText = (name: string) =>
  `${name} is one part (pieces inside, pushed into, or resting face to face on another count with it), so there is nothing to split.`;

export const exportChangedText = (names: string[]) =>
  `Changed or missing on disk since it was placed: ${names.join(", ")}. The plate now shows what is on disk; check it, then export again.`;

type Operation = "cut" | "repair" | "split";
const verbs: Record<Operation, string> = { cut: "cut", repair: "repaired", split: "split" };

export const modelChangedText = (name: string, op: Operation) =>
  `${name} changed or went missing on disk since it was placed. The plate now shows what is on disk; check it, then ${op} again.`;

/** The result of a cut, repair or split whose model changed or left the plate while it ran. */
export function changedMeanwhileText(name: string, op: Operation, files: string): string {
  return op === "cut"
    ? `Wrote ${files}. ${name} was changed while it was being cut, so the parts were not put on the plate; add them with Add model.`
    : `Wrote ${files}. ${name} was changed while it was being ${verbs[op]}, so the result was not put on the plate; add it with Add model.`;
}

// ---------------------------------------------------------------------------------------------
// Whether the files on disk still hold what the plate shows

/** Whether two geometry buffers hold the same bytes: every coordinate, to its last bit. */
export function sameBytes(a: ArrayBufferView | ArrayBuffer, b: ArrayBufferView | ArrayBuffer): boolean {
  const bytes = (x: ArrayBufferView | ArrayBuffer) =>
    ArrayBuffer.isView(x)
      ? { buffer: x.buffer, offset: x.byteOffset, length: x.byteLength }
      : { buffer: x, offset: 0, length: x.byteLength };
  const [p, q] = [bytes(a), bytes(b)];
  if (p.length !== q.length) return false;
  // Compared four bytes at a time where both start on a four-byte boundary, as integers: a float
  // comparison would call -0 and 0 the same and NaN different from itself.
  const words = p.offset % 4 === 0 && q.offset % 4 === 0 ? p.length >>> 2 : 0;
  if (words > 0) {
    const u = new Uint32Array(p.buffer, p.offset, words);
    const v = new Uint32Array(q.buffer, q.offset, words);
    for (let i = 0; i < words; i++) if (u[i] !== v[i]) return false;
  }
  const rest = p.length - 4 * words;
  if (rest > 0) {
    const u = new Uint8Array(p.buffer, p.offset + 4 * words, rest);
    const v = new Uint8Array(q.buffer, q.offset + 4 * words, rest);
    for (let i = 0; i < rest; i++) if (u[i] !== v[i]) return false;
  }
  return true;
}

/**
 * Reads each file once (however many models use it) and compares it with the geometry the plate
 * holds. Answers the files that are missing or differ, and the geometry read for those that differ.
 */
export async function changedOnDisk(
  paths: readonly string[],
  held: (path: string) => LoadedMesh | undefined,
  read: (path: string) => Promise<ArrayBuffer>,
): Promise<{ changed: string[]; fresh: Map<string, LoadedMesh> }> {
  const distinct = [...new Set(paths)];
  const fresh = new Map<string, LoadedMesh>();
  const verdicts = await Promise.all(
    distinct.map(async (path) => {
      let reply: ArrayBuffer;
      try {
        reply = await read(path);
      } catch {
        return true;
      }
      const mesh = held(path);
      if (mesh && sameBytes(mesh.triangles, reply)) return false;
      try {
        fresh.set(path, parseMesh(reply));
      } catch {
        // Unreadable now: named as changed; the plate keeps the last geometry it could draw.
      }
      return true;
    }),
  );
  return { changed: distinct.filter((_, i) => verdicts[i]), fresh };
}

// ---------------------------------------------------------------------------------------------
// Where written parts go

/** A cut part is written where it was on the plate: placed at its own centre, unturned, unscaled. */
export const bottomPartPlacement = (centre: Vec3): Placement => ({
  ...defaultPlacement,
  x: centre[0],
  y: centre[1],
  z: centre[2],
});

/** The top part rests on its cut face, 5 mm right of the rightmost edge of the plate's models
 *  (null when there are none). */
export function topPartPlacement(
  mesh: LoadedMesh,
  rightmost: number | null,
  printer: PrinterProfile,
): Placement {
  let t = bottomPartPlacement(mesh.centre);
  const e = extentOf(mesh.triangles, placementMatrix(t, mesh.centre), printer);
  t = drop(t, e);
  if (rightmost !== null) t = { ...t, x: t.x + rightmost + partGap - e.min[0] };
  return t;
}

/** A repaired file or a split part takes the model's placement, moved so it stays where it was. */
export const replacedPlacement = (t: Placement, oldMatrix: Matrix, newCentre: Vec3): Placement =>
  keepWhereItWas(t, oldMatrix, newCentre);

// ---------------------------------------------------------------------------------------------
// The store's half

export type OpsState = {
  /** Slicers found on this computer, offered for the exported plate. */
  slicers: ExternalApp[];
  /** The cut height typed for a model, while that model is selected. */
  cutTyped: { id: string; text: string } | null;
  cutFocused: boolean;
};

export type OpsActions = {
  loadSlicers(): Promise<void>;
  exportPlate(): Promise<void>;
  openExportIn(appId: string): Promise<void>;
  showExportedFile(): Promise<void>;
  typeCutHeight(text: string): void;
  focusCutHeight(on: boolean): void;
  cutSelected(): Promise<void>;
  repairSelected(): Promise<void>;
  splitSelected(): Promise<void>;
};

export type OpsDeps = {
  call: Call;
  /** The path to write the plate to, the dialog opened with this name; null when cancelled. */
  chooseStlSavePath: (name: string) => Promise<string | null>;
  /** A folder for written parts, the dialog opened in `startIn`; null when cancelled. */
  chooseFolder: (title: string, startIn: string) => Promise<string | null>;
  newId?: () => string;
};

export const emptyOpsState: OpsState = { slicers: [], cutTyped: null, cutFocused: false };

type Full = Shared & ModelState & ModelActions & OpsState & OpsActions;
type Set = (partial: Partial<Full>) => void;
type Get = () => Full;

const selectedOf = (s: Full) => objectsOf(s).find((o) => o.id === s.selectedId) ?? null;
const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/** The height a cut of this model uses: the typed one, else the middle of its height; null when the
 *  typed text is not a number. */
export function cutHeightOf(s: ModelState & Shared & OpsState, o: PlateObject): number | null {
  const typed = s.cutTyped?.id === o.id ? s.cutTyped.text.trim() : "";
  if (typed !== "") {
    const v = Number(typed);
    return Number.isFinite(v) ? v : null;
  }
  const e = extentOfObject(s, o);
  return e ? defaultCutHeight(e) : null;
}

export function opsSlice(set: Set, get: Get, deps: OpsDeps): OpsActions {
  const newId = deps.newId ?? (() => crypto.randomUUID());
  // One operation at a time, from its dialog to its result: a second click does nothing.
  let running = false;
  const exclusive = async (run: () => Promise<void>) => {
    if (running || get().busy !== null) return;
    running = true;
    try {
      await run();
    } catch (error) {
      set({ busy: null, error: errorText(error) });
    } finally {
      running = false;
    }
  };

  const commit = (next: PlateObject[], extra: Partial<Full>) =>
    set({ history: change(get().history, next), error: null, notice: null, exportFacts: null, ...extra });

  // Reads the files again; those that changed are shown as they are now. Answers the names of the
  // models whose files changed or went missing.
  const checkOnDisk = async (objects: PlateObject[]): Promise<string[]> => {
    const { changed, fresh } = await changedOnDisk(
      objects.map((o) => o.filePath),
      (path) => get().meshes.get(path),
      (path) => deps.call("load_mesh_geometry", { filePath: path }),
    );
    if (changed.length === 0) return [];
    const facts = new Map<string, ModelFacts>();
    for (const path of fresh.keys()) {
      try {
        facts.set(path, await deps.call("inspect_stl", { filePath: path }));
      } catch {
        // The geometry is shown; the facts stay as they were.
      }
    }
    const meshes = new Map(get().meshes);
    const modelFacts = new Map(get().modelFacts);
    for (const [path, mesh] of fresh) meshes.set(path, mesh);
    for (const [path, f] of facts) modelFacts.set(path, f);
    set({ meshes, modelFacts });
    const names = new Set(changed);
    return [...new Set(objects.filter((o) => names.has(o.filePath)).map((o) => o.name))];
  };

  // Reads written files back, always from disk (a name used before may hold a new file), one after
  // another: a split may have written 200.
  const readBack = async (paths: string[]) => {
    const failures: string[] = [];
    const meshes = new Map<string, LoadedMesh>();
    const facts = new Map<string, ModelFacts>();
    for (const path of paths) {
      try {
        const [reply, f] = await Promise.all([
          deps.call("load_mesh_geometry", { filePath: path }),
          deps.call("inspect_stl", { filePath: path }),
        ]);
        meshes.set(path, parseMesh(reply));
        facts.set(path, f);
      } catch (error) {
        failures.push(`${fileNameOf(path)}: ${errorText(error)}`);
      }
    }
    if (failures.length === 0) {
      const all = new Map(get().meshes);
      const allFacts = new Map(get().modelFacts);
      for (const [p, m] of meshes) all.set(p, m);
      for (const [p, f] of facts) allFacts.set(p, f);
      set({ meshes: all, modelFacts: allFacts });
    }
    return { meshes, failures };
  };

  // Before a cut, repair or split: stops with the operation's error when the model's file changed.
  const modelChanged = async (o: PlateObject, op: Operation) => {
    if ((await checkOnDisk([o])).length === 0) return false;
    set({ busy: null, error: modelChangedText(o.name, op) });
    return true;
  };

  // Whether the model is still on the plate as it was when the operation started.
  const stillThere = (o: PlateObject) => {
    const now = objectsOf(get()).find((x) => x.id === o.id);
    return now !== undefined && same(now, o);
  };

  return {
    async loadSlicers() {
      try {
        const apps = await deps.call("list_external_apps", {});
        set({ slicers: apps.filter((a) => !!a.installedPath && slicerIds.includes(a.id)) });
      } catch (error) {
        set({ error: errorText(error) });
      }
    },

    exportPlate: () =>
      exclusive(async () => {
        const s = get();
        if (!objectsOf(s).some((o) => o.plate === s.plate)) return;
        const outPath = await deps.chooseStlSavePath(plateFileName(plateCount(s), s.plate));
        if (!outPath) return;
        const plate = get().plate;
        const here = objectsOf(get()).filter((o) => o.plate === plate);
        if (here.length === 0) return;
        set({ busy: writingStl, error: null, notice: null, exportFacts: null });
        const changed = await checkOnDisk(here);
        if (changed.length > 0) {
          set({ busy: null, error: exportChangedText(changed) });
          return;
        }
        const at = get();
        const objects = here.map((o) => ({
          filePath: o.filePath,
          matrix: matrixOf(at, o)! as PlacementMatrix,
        }));
        const r = await deps.call("export_plate_stl", { objects, outPath });
        const now = get();
        const name = fileNameOf(r.outPath || outPath);
        if (now.plate !== plate) {
          set({ busy: null, notice: `Wrote ${name}.` });
        } else if (
          !same(
            objectsOf(now).filter((o) => o.plate === plate),
            here,
          )
        ) {
          set({
            busy: null,
            notice: `Wrote ${name} as the plate was when Export was clicked. It has changed since; export it again to include the changes.`,
          });
        } else {
          const facts: ExportFacts = {
            outPath: r.outPath || outPath,
            triangleCount: r.triangleCount,
            sizeMm: r.boundsMm.sizeMm,
            isClosed: r.isClosed,
          };
          set({ busy: null, exportFacts: facts });
        }
      }),

    async openExportIn(appId) {
      const file = get().exportFacts?.outPath;
      if (!file) return;
      try {
        const r = await deps.call("open_in_external_app", { appId, filePath: file });
        set({ error: null, notice: r.detail || "Handed over." });
      } catch (error) {
        set({ notice: null, error: errorText(error) });
      }
    },

    async showExportedFile() {
      const file = get().exportFacts?.outPath;
      if (!file) return;
      try {
        const r = await deps.call("reveal_file_in_finder", { filePath: file });
        set({ error: null, notice: r.detail || "Handed over." });
      } catch (error) {
        set({ notice: null, error: errorText(error) });
      }
    },

    typeCutHeight(text) {
      const id = get().selectedId;
      if (id) set({ cutTyped: { id, text } });
    },
    focusCutHeight(on) {
      set({ cutFocused: on });
    },

    cutSelected: () =>
      exclusive(async () => {
        const s = get();
        const o = selectedOf(s);
        if (!o) return;
        const requested = cutHeightOf(s, o);
        if (requested === null) {
          set({ notice: null, error: "Enter a number." });
          return;
        }
        const folder = await deps.chooseFolder("Folder for the two cut parts", folderOf(o.filePath));
        if (!folder) return;
        set({ busy: cutting, error: null, notice: null });
        if (await modelChanged(o, "cut")) return;
        const matrix = matrixOf(get(), o)!;
        const r = await deps.call("cut_model", {
          filePath: o.filePath,
          matrix: matrix as PlacementMatrix,
          heightMm: requested,
          outDir: folder,
        });
        const files = filesText([r.bottomPath, r.topPath], folder);
        const back = await readBack([r.bottomPath, r.topPath]);
        if (back.failures.length > 0) {
          set({
            busy: null,
            error: `Wrote ${files}, but they did not read back: ${back.failures.join(" · ")}`,
          });
          return;
        }
        if (!stillThere(o)) {
          set({ busy: null, error: changedMeanwhileText(o.name, "cut", files) });
          return;
        }
        const now = get();
        const bottomMesh = back.meshes.get(r.bottomPath)!;
        const topMesh = back.meshes.get(r.topPath)!;
        const bottom: PlateObject = {
          id: newId(),
          name: fileNameOf(r.bottomPath),
          filePath: r.bottomPath,
          plate: o.plate,
          t: bottomPartPlacement(bottomMesh.centre),
        };
        const next = objectsOf(now).map((x) => (x.id === o.id ? bottom : x));
        const rightmost = Math.max(
          ...next.filter((x) => x.plate === o.plate).map((x) => extentOfObject(now, x)?.max[0] ?? -Infinity),
        );
        const top: PlateObject = {
          id: newId(),
          name: fileNameOf(r.topPath),
          filePath: r.topPath,
          plate: o.plate,
          t: topPartPlacement(topMesh, Number.isFinite(rightmost) ? rightmost : null, now.printer),
        };
        commit([...next, top], {
          busy: null,
          selectedId: top.id,
          plate: o.plate,
          cutTyped: null,
          notice: cutNotice(o.name, requested, r.heightMm, files),
        });
      }),

    repairSelected: () =>
      exclusive(async () => {
        const s = get();
        const o = selectedOf(s);
        if (!o || s.modelFacts.get(o.filePath)?.isClosed !== false) return;
        const folder = await deps.chooseFolder("Folder for the repaired model", folderOf(o.filePath));
        if (!folder) return;
        set({ busy: repairing, error: null, notice: null });
        if (await modelChanged(o, "repair")) return;
        const r = await deps.call("repair_model", { filePath: o.filePath, outDir: folder });
        const files = filesText([r.outPath], folder);
        const back = await readBack([r.outPath]);
        if (back.failures.length > 0) {
          set({
            busy: null,
            error: `Wrote ${files}, but it did not read back: ${back.failures.join(" · ")}`,
          });
          return;
        }
        if (!stillThere(o)) {
          set({ busy: null, error: changedMeanwhileText(o.name, "repair", files) });
          return;
        }
        const now = get();
        const centre = back.meshes.get(r.outPath)!.centre;
        // The old matrices come from the geometry the plate held before the repaired file was read.
        const oldMesh = now.meshes.get(o.filePath);
        let copies = 0;
        const next = objectsOf(now).map((x) => {
          if (x.filePath !== o.filePath) return x;
          copies++;
          const old = oldMesh ? placementMatrix(x.t, oldMesh.centre) : null;
          return {
            ...x,
            name: fileNameOf(r.outPath),
            filePath: r.outPath,
            t: old ? replacedPlacement(x.t, old, centre) : x.t,
          };
        });
        commit(next, { busy: null, notice: repairNotice(o.name, r, folder, copies) });
      }),

    splitSelected: () =>
      exclusive(async () => {
        const o = selectedOf(get());
        if (!o) return;
        set({ busy: countingParts, error: null, notice: null });
        const n = await deps.call("model_part_count", { filePath: o.filePath });
        set({ busy: null });
        if (n < 2) {
          set({ notice: onePartText(o.name) });
          return;
        }
        const folder = await deps.chooseFolder(`Folder for the ${n} parts`, folderOf(o.filePath));
        if (!folder) return;
        set({ busy: splitting });
        if (await modelChanged(o, "split")) return;
        const paths = await deps.call("split_model", { filePath: o.filePath, outDir: folder });
        const files = `${paths.length} files in ${folder}`;
        const back = await readBack(paths);
        if (back.failures.length > 0) {
          set({
            busy: null,
            error: `Wrote ${files}, but they did not read back: ${back.failures.join(" · ")}`,
          });
          return;
        }
        if (!stillThere(o)) {
          set({ busy: null, error: changedMeanwhileText(o.name, "split", files) });
          return;
        }
        const now = get();
        const old = matrixOf(now, o)!;
        const parts: PlateObject[] = paths.map((path) => ({
          id: newId(),
          name: fileNameOf(path),
          filePath: path,
          plate: o.plate,
          t: replacedPlacement(o.t, old, back.meshes.get(path)!.centre),
        }));
        const next = objectsOf(now).flatMap((x) => (x.id === o.id ? parts : [x]));
        commit(next, {
          busy: null,
          selectedId: parts[0]?.id ?? null,
          plate: o.plate,
          notice: splitNotice(o.name, paths.length, folder),
        });
      }),
  };
}
