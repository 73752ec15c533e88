// The model half of the 3D workspace's store: the meshes read from the back end, the models placed
// on the plates with their undo history, the current plate, the project file, and what the viewer is
// doing with clicks. Every change of the object list goes through the history.
import { errorText } from "../../model/errorText";
import type { StlInspection } from "../../api/records.gen";
import type { Call } from "../../store/slice";
import type { PrinterProfile } from "./catalogue";
import { bedCentre, findPrinter } from "./catalogue";
import { arrangeCurrentPlate, maxPlates } from "./arrange";
import type { History } from "./history";
import { change, emptyHistory, redo, undo } from "./history";
import type { Axis, Extent, Matrix, Placement, Vec3 } from "./placement";
import {
  defaultPlacement,
  drop,
  extentOf,
  layFlat,
  meshCentre,
  mirror,
  placementMatrix,
  placementProblems,
} from "./placement";
import type { PlateObject, ProjectEntry } from "./project";
import { readProject, writeProject } from "./project";

export const modelFilter = { name: "3D model", extensions: ["stl", "obj", "3mf"] };
export const projectFilter = { name: "Quorvex 3D project", extensions: ["quorvex3d"] };
export const readingModels = "Reading models…";
export const incompleteMesh = "The mesh data is incomplete.";
const newModelGap = 5;

export type LoadedMesh = { triangles: Float32Array; centre: Vec3 };
export type ModelFacts = Pick<
  StlInspection,
  "fileName" | "format" | "triangleCount" | "isClosed" | "volumeMm3"
>;

/** The geometry reply read through one view: 9 floats per triangle, nothing copied. */
export function parseMesh(buffer: ArrayBuffer): LoadedMesh {
  if (buffer.byteLength === 0 || buffer.byteLength % 36 !== 0) throw new Error(incompleteMesh);
  const triangles = new Float32Array(buffer);
  return { triangles, centre: meshCentre(triangles) };
}

export const fileNameOf = (path: string) => path.split(/[\\/]/).pop() ?? path;

export type PlacementField = keyof Placement;

export type ModelState = {
  meshes: Map<string, LoadedMesh>;
  modelFacts: Map<string, ModelFacts>;
  history: History;
  selectedId: string | null;
  plate: number;
  projectPath: string | null;
  /** Entries of the opened project whose files could not be read, as the file had them (`raw`)
   *  and as read (`entry`). Written back on save while no model on the plates comes from their file. */
  leftOut: { name: string; entry: ProjectEntry; raw: unknown }[];
  overhangView: boolean;
  layFlatMode: boolean;
  /** Up to two points, or null when not measuring. */
  measuring: Vec3[] | null;
  /** When the latest geometry reply arrived (performance.now()), for the first-draw timing. */
  meshArrivedAt: number | null;
  /** What the last export of a plate wrote; any change of the object list clears it. */
  exportFacts: ExportFacts | null;
};

export type ExportFacts = {
  outPath: string;
  triangleCount: number;
  sizeMm: [number, number, number];
  isClosed: boolean;
};

export type ModelActions = {
  addModels(): Promise<void>;
  openProject(): Promise<void>;
  saveProject(): Promise<void>;
  undo(): void;
  redo(): void;
  select(id: string | null): void;
  setPlate(plate: number): void;
  addPlate(): void;
  deletePlate(plate: number): Promise<void>;
  setPlacement(field: PlacementField, value: number): void;
  turn(field: "rx" | "ry" | "rz", by: number): void;
  scaleAll(percent: number): void;
  mirrorSelected(axis: Axis): void;
  moveToPlate(plate: number): void;
  resetRotation(): void;
  resetScale(): void;
  startLayFlat(): void;
  layFlatOn(normal: Vec3): void;
  setOverhangView(on: boolean): void;
  toggleMeasuring(): void;
  measureAt(point: Vec3): void;
  cancelMode(): void;
  arrange(): void;
};

export type ModelDeps = {
  call: Call;
  chooseModelFiles: () => Promise<string[]>;
  chooseProjectFile: () => Promise<string | null>;
  chooseProjectSavePath: () => Promise<string | null>;
  confirm: (question: string) => Promise<boolean>;
  newId?: () => string;
};

export type Shared = {
  printer: PrinterProfile;
  busy: string | null;
  error: string | null;
  notice: string | null;
};
type Full = Shared & ModelState & ModelActions;
type Set = (partial: Partial<Full>) => void;
type Get = () => Full;

export const objectsOf = (s: ModelState) => s.history.now;

export function matrixOf(s: ModelState, o: PlateObject): Matrix | null {
  const mesh = s.meshes.get(o.filePath);
  return mesh ? placementMatrix(o.t, mesh.centre) : null;
}

// A model's extent walks every corner; the panel, the plates, the analysis and the view all ask for
// it after each change, so each mesh keeps the extents of its latest placements.
const extentCache = new WeakMap<LoadedMesh, Map<string, Extent>>();
const extentCacheSize = 64;

export function extentOfObject(s: ModelState & Shared, o: PlateObject): Extent | null {
  const mesh = s.meshes.get(o.filePath);
  if (!mesh) return null;
  let cache = extentCache.get(mesh);
  if (!cache) extentCache.set(mesh, (cache = new Map()));
  const key = `${s.printer.id} ${JSON.stringify(o.t)}`;
  let e = cache.get(key);
  if (!e) {
    e = extentOf(mesh.triangles, placementMatrix(o.t, mesh.centre), s.printer);
    if (cache.size >= extentCacheSize) cache.delete(cache.keys().next().value!);
    cache.set(key, e);
  }
  return e;
}

/** "<name> <phrase>" for every problem of the models on one plate. */
export function plateProblems(s: ModelState & Shared, plate: number): string[] {
  return objectsOf(s)
    .filter((o) => o.plate === plate)
    .flatMap((o) => {
      const e = extentOfObject(s, o);
      return e ? placementProblems(e, s.printer).map((p) => `${o.name} ${p}`) : [];
    });
}

/** How many plate buttons there are: one past the current plate and one past the highest in use. */
export function plateCount(s: ModelState): number {
  const highest = Math.max(-1, ...objectsOf(s).map((o) => o.plate));
  return Math.min(maxPlates, Math.max(s.plate + 1, highest + 1));
}

export const emptyModelState: ModelState = {
  meshes: new Map(),
  modelFacts: new Map(),
  history: emptyHistory,
  selectedId: null,
  plate: 0,
  projectPath: null,
  leftOut: [],
  overhangView: false,
  layFlatMode: false,
  measuring: null,
  meshArrivedAt: null,
  exportFacts: null,
};

export function modelSlice(set: Set, get: Get, deps: ModelDeps): ModelActions {
  const newId = deps.newId ?? (() => crypto.randomUUID());

  const commit = (next: PlateObject[], extra: Partial<Full> = {}) =>
    set({ history: change(get().history, next), error: null, notice: null, exportFacts: null, ...extra });

  const dropped = (s: Full, o: PlateObject): PlateObject => {
    const e = extentOfObject(s, o);
    return e ? { ...o, t: drop(o.t, e) } : o;
  };

  // Changes the selected model; every change but a position change ends resting on the bed.
  const editSelected = (f: (o: PlateObject) => PlateObject, rest = true) => {
    const s = get();
    const at = objectsOf(s).findIndex((o) => o.id === s.selectedId);
    if (at < 0) return;
    const before = objectsOf(s)[at]!;
    const edited = f(before);
    const after = rest ? dropped(s, edited) : edited;
    if (JSON.stringify(after) === JSON.stringify(before)) return;
    const next = [...objectsOf(s)];
    next[at] = after;
    commit(next);
  };

  // Reads each file's geometry and facts as they are on disk now (a file read earlier may have
  // changed or gone since); a failure leaves that file out with its reason, and models already
  // placed from it keep the geometry they were drawn with.
  const readFiles = async (paths: string[]) => {
    const meshes = new Map(get().meshes);
    const modelFacts = new Map(get().modelFacts);
    const read = new Set<string>();
    const failures: string[] = [];
    for (const path of new Set(paths)) {
      try {
        // Both asked at once: the facts' round trip overlaps the geometry's.
        const [reply, facts] = await Promise.all([
          deps.call("load_mesh_geometry", { filePath: path }).then((r) => {
            set({ meshArrivedAt: performance.now() });
            return r;
          }),
          deps.call("inspect_stl", { filePath: path }),
        ]);
        const mesh = parseMesh(reply);
        meshes.set(path, mesh);
        modelFacts.set(path, facts);
        read.add(path);
      } catch (error) {
        failures.push(`${fileNameOf(path)}: ${errorText(error)}`);
      }
    }
    return { meshes, modelFacts, read, failures };
  };

  return {
    async addModels() {
      const paths = await deps.chooseModelFiles();
      if (paths.length === 0) return;
      set({ busy: readingModels, error: null, notice: null });
      try {
        const { meshes, modelFacts, read, failures } = await readFiles(paths);
        set({ meshes, modelFacts });
        const s = get();
        const [cx, cy] = bedCentre(s.printer.volume);
        const next = [...objectsOf(s)];
        let last: PlateObject | null = null;
        const putBack: string[] = [];
        for (const path of paths) {
          if (!read.has(path)) continue;
          // A file the opened project had to leave out comes back where the project had it, once:
          // its entries become the models, and the save writes them from the plates alone.
          const kept = next.some((n) => n.filePath === path)
            ? []
            : s.leftOut.filter((l) => l.entry.filePath === path);
          if (kept.length > 0) {
            for (const l of kept) {
              last = { ...l.entry, t: { ...l.entry.t }, id: newId() };
              next.push(last);
            }
            putBack.push(fileNameOf(path));
            continue;
          }
          let o: PlateObject = {
            id: newId(),
            name: fileNameOf(path),
            filePath: path,
            plate: s.plate,
            t: { ...defaultPlacement, x: cx, y: cy },
          };
          o = dropped(s, o);
          const neighbours = next.filter((n) => n.plate === s.plate);
          if (neighbours.length > 0) {
            const right = Math.max(...neighbours.map((n) => extentOfObject(s, n)?.max[0] ?? -Infinity));
            const e = extentOfObject(s, o)!;
            o = { ...o, t: { ...o.t, x: o.t.x + right + newModelGap - e.min[0] } };
          }
          next.push(o);
          last = o;
        }
        if (last) commit(next, { selectedId: last.id, plate: last.plate });
        set({
          busy: null,
          error: failures.length ? `Not added — ${failures.join(" · ")}` : null,
          notice: putBack.length ? `Put back where the project had them: ${putBack.join(", ")}.` : null,
        });
      } catch (error) {
        set({ busy: null, error: errorText(error) });
      }
    },

    async openProject() {
      const path = await deps.chooseProjectFile();
      if (!path) return;
      set({ busy: "Opening project…", error: null, notice: null });
      try {
        const read = readProject(await deps.call("load_print3d_project", { path }));
        if (!read.ok) {
          set({ busy: null, error: read.error });
          return;
        }
        const project = read.value;
        const files = await readFiles(project.objects.map((o) => o.entry.filePath));
        const { meshes, modelFacts } = files;
        const placed = project.objects.filter((o) => files.read.has(o.entry.filePath));
        const leftOut = project.objects
          .filter((o) => !files.read.has(o.entry.filePath))
          .map((o) => ({ name: o.entry.name, entry: o.entry, raw: o.raw }));
        const known = findPrinter(project.printerId);
        const printer = known ?? get().printer;
        const objects = placed.map((o) => ({ ...o.entry, id: newId() }));
        const errors: string[] = [];
        if (!known) {
          errors.push(
            `Its printer "${project.printerId}" is not one this app knows; the plate stayed ${printer.displayName}.`,
          );
        }
        if (leftOut.length > 0) {
          errors.push(
            "Left out of this project because their files are missing or unreadable (they stay in the project file; open it again once the files are back): " +
              leftOut.map((l) => l.name).join(", "),
          );
        }
        set({
          busy: null,
          printer,
          meshes,
          modelFacts,
          history: { past: [], now: objects, future: [] },
          selectedId: null,
          plate: objects.length ? Math.min(...objects.map((o) => o.plate)) : 0,
          projectPath: path,
          leftOut,
          layFlatMode: false,
          measuring: null,
          exportFacts: null,
          error: errors.length ? errors.join(" ") : null,
          notice: `Opened ${fileNameOf(path)}.`,
        });
      } catch (error) {
        set({ busy: null, error: errorText(error) });
      }
    },

    async saveProject() {
      const s = get();
      // An entry left out on open is written back only while its file has no model on the plates:
      // once that file was added again, the plates hold its models and the entry is not written twice.
      const placed = new Set(objectsOf(s).map((o) => o.filePath));
      const written = writeProject(
        s.printer.id,
        objectsOf(s),
        s.leftOut.filter((l) => !placed.has(l.entry.filePath)).map((l) => l.raw),
      );
      if (!written.ok) {
        set({ error: written.error, notice: null });
        return;
      }
      const path = s.projectPath ?? (await deps.chooseProjectSavePath());
      if (!path) return;
      set({ busy: "Saving…", error: null, notice: null });
      try {
        await deps.call("save_print3d_project", { path, json: written.value });
        set({
          busy: null,
          projectPath: path,
          notice: `Saved ${fileNameOf(path)}. It keeps where each model sits, not copies of the model files.`,
        });
      } catch (error) {
        set({ busy: null, error: errorText(error) });
      }
    },

    undo() {
      const u = undo(get().history, get().plate);
      if (u) set({ history: u.history, plate: u.plate, error: null, notice: null, exportFacts: null });
    },
    redo() {
      const r = redo(get().history, get().plate);
      if (r) set({ history: r.history, plate: r.plate, error: null, notice: null, exportFacts: null });
    },

    select(id) {
      set({ selectedId: id });
    },
    setPlate(plate) {
      if (Number.isInteger(plate) && plate >= 0 && plate < maxPlates) set({ plate });
    },
    addPlate() {
      const n = plateCount(get());
      if (n < maxPlates) set({ plate: n });
    },
    async deletePlate(plate) {
      const s = get();
      if (plateCount(s) <= 1) return;
      const on = objectsOf(s).filter((o) => o.plate === plate);
      if (on.length > 0 && !(await deps.confirm(`Delete ${on.length} model(s)?`))) return;
      const now = get();
      const next = objectsOf(now)
        .filter((o) => o.plate !== plate)
        .map((o) => (o.plate > plate ? { ...o, plate: o.plate - 1 } : o));
      const remaining = Math.max(1, plateCount(now) - 1);
      commit(next, {
        plate: Math.min(now.plate, remaining - 1),
        selectedId: next.some((o) => o.id === now.selectedId) ? now.selectedId : null,
      });
    },

    setPlacement(field, value) {
      if (!Number.isFinite(value)) return;
      const position = field === "x" || field === "y" || field === "z";
      editSelected((o) => {
        let v = value;
        // A scale above 0 keeps the axis's mirror sign.
        if (field === "sx" || field === "sy" || field === "sz") {
          if (value === 0) return o;
          v = Math.abs(value) * Math.sign(o.t[field]);
        }
        return { ...o, t: { ...o.t, [field]: v } };
      }, !position);
    },
    turn(field, by) {
      editSelected((o) => ({ ...o, t: { ...o.t, [field]: o.t[field] + by } }));
    },
    scaleAll(percent) {
      if (!Number.isFinite(percent) || percent <= 0) return;
      editSelected((o) => {
        const k = percent / 100 / Math.abs(o.t.sx);
        return { ...o, t: { ...o.t, sx: o.t.sx * k, sy: o.t.sy * k, sz: o.t.sz * k } };
      });
    },
    mirrorSelected(axis) {
      editSelected((o) => ({ ...o, t: mirror(o.t, axis) }));
    },
    moveToPlate(plate) {
      if (!Number.isInteger(plate) || plate < 0 || plate >= maxPlates) return;
      editSelected((o) => ({ ...o, plate }));
      set({ plate });
    },
    resetRotation() {
      editSelected((o) => ({ ...o, t: { ...o.t, rx: 0, ry: 0, rz: 0 } }));
    },
    resetScale() {
      editSelected((o) => ({ ...o, t: { ...o.t, sx: 1, sy: 1, sz: 1 } }));
    },
    startLayFlat() {
      if (get().selectedId) set({ layFlatMode: true, measuring: null });
    },
    layFlatOn(normal) {
      set({ layFlatMode: false });
      editSelected((o) => ({ ...o, t: layFlat(o.t, normal) }));
    },
    setOverhangView(on) {
      set({ overhangView: on });
    },
    toggleMeasuring() {
      set({ measuring: get().measuring ? null : [], layFlatMode: false });
    },
    measureAt(point) {
      const m = get().measuring;
      if (!m) return;
      set({ measuring: m.length >= 2 ? [point] : [...m, point] });
    },
    cancelMode() {
      set({ layFlatMode: false, measuring: null });
    },

    arrange() {
      const s = get();
      const here = objectsOf(s).filter((o) => o.plate === s.plate);
      if (here.length === 0) return;
      const items = here.map((o) => ({ name: o.name, extent: extentOfObject(s, o)! }));
      const highest = Math.max(...objectsOf(s).map((o) => o.plate));
      const r = arrangeCurrentPlate(items, s.plate, highest, s.printer);
      if (!r.ok) {
        set({ error: r.error, notice: null });
        return;
      }
      const byId = new Map(here.map((o, i) => [o.id, r.moves[i]!]));
      const next = objectsOf(s).map((o) => {
        const m = byId.get(o.id);
        return m ? { ...o, plate: m.plate, t: { ...o.t, x: o.t.x + m.dx, y: o.t.y + m.dy } } : o;
      });
      commit(next);
      set({ notice: r.notice });
    },
  };
}

/** "Distance <d> mm (X <dx>, Y <dy>, Z <dz>)". */
export function distanceText(a: Vec3, b: Vec3): string {
  const [dx, dy, dz] = [b[0] - a[0], b[1] - a[1], b[2] - a[2]];
  const f = (v: number) => v.toFixed(2);
  return `Distance ${f(Math.hypot(dx, dy, dz))} mm (X ${f(dx)}, Y ${f(dy)}, Z ${f(dz)})`;
}
