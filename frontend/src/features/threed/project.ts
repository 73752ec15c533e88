// The ".quorvex3d" project file: the printer and where each model sits, the model files referenced by
// path and never copied. Entries whose files could not be read when the project was opened are kept
// as they were read and written back, so an unmounted drive does not cost the project its models.
import type { Placement } from "./placement";
import { maxPlates } from "./arrange";
import { shown } from "../../model/text";

export const projectKind = "quorvex-3d-project";
export const projectVersion = 2;

export type PlateObject = {
  /** A fresh random id each time the object enters the workspace; not saved. */
  id: string;
  name: string;
  filePath: string;
  plate: number;
  t: Placement;
};

export type ProjectEntry = { name: string; filePath: string; plate: number; t: Placement };

export type Project = {
  printerId: string;
  /** Each entry with the JSON it was read from, so one left out can be written back unchanged. */
  objects: { entry: ProjectEntry; raw: unknown }[];
};

export type Outcome<T> = { ok: true; value: T } | { ok: false; error: string };

const placementKeys = ["x", "y", "z", "rx", "ry", "rz", "sx", "sy", "sz"] as const;

/** The first rule the entry breaks, or null. */
export function entryProblem(e: { name: string; plate: unknown; t: Record<string, unknown> }): string | null {
  const t = e.t;
  const numbers = placementKeys.map((k) => t[k]);
  if (numbers.some((v) => typeof v !== "number" || !Number.isFinite(v))) {
    return `"${e.name}" has a position that is not a number`;
  }
  const scales = [t.sx, t.sy, t.sz] as number[];
  if (scales.some((s) => s === 0)) return `"${e.name}" is scaled to nothing`;
  if (scales.some((s) => Math.abs(s) < 0.0001 || Math.abs(s) > 10000)) {
    return `"${e.name}" is scaled below 0.01% or above 1,000,000%`;
  }
  if ([t.x, t.y, t.z].some((p) => Math.abs(p as number) > 1e9)) {
    return `"${e.name}" is more than 1,000 km from the plate`;
  }
  const p = e.plate;
  if (typeof p !== "number" || !Number.isInteger(p) || p < 0 || p >= maxPlates) {
    return `"${e.name}" is on a plate that does not exist`;
  }
  return null;
}

const entryOf = (o: PlateObject): ProjectEntry => ({
  name: o.name,
  filePath: o.filePath,
  plate: o.plate,
  t: { ...o.t },
});

/** The project text, or "Not saved: <reason>." The placed models come first, then the entries kept
 *  from the file because their models could not be read. */
export function writeProject(
  printerId: string,
  objects: readonly PlateObject[],
  kept: readonly unknown[] = [],
): Outcome<string> {
  const entries = objects.map(entryOf);
  for (const e of entries) {
    const problem = entryProblem(e);
    if (problem) return { ok: false, error: `Not saved: ${problem}.` };
  }
  const doc = { kind: projectKind, version: projectVersion, printerId, objects: [...entries, ...kept] };
  return { ok: true, value: JSON.stringify(doc, null, 2) };
}

const isRecord = (v: unknown): v is Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v);

/** The project, or "This is not a Quorvex 3D project: <reason>." Version 1 kept every model on the
 *  first plate. */
export function readProject(text: string): Outcome<Project> {
  const refuse = (reason: string): Outcome<Project> => ({
    ok: false,
    error: `This is not a Quorvex 3D project: ${reason}.`,
  });
  let doc: unknown;
  try {
    doc = JSON.parse(text);
  } catch {
    return refuse("it is not JSON");
  }
  if (!isRecord(doc) || doc.kind !== projectKind) return refuse("it has no project marker");
  if (doc.version !== 1 && doc.version !== 2)
    return refuse(`version ${shown(doc.version ?? null, JSON.stringify)} is not one this app reads`);
  if (typeof doc.printerId !== "string" || !Array.isArray(doc.objects)) {
    return refuse("the printer or model list is missing");
  }
  const raws = doc.objects as unknown[];
  if (
    raws.some(
      (r) => !isRecord(r) || typeof r.name !== "string" || typeof r.filePath !== "string" || !isRecord(r.t),
    )
  ) {
    return refuse("a model entry is incomplete");
  }
  const objects: Project["objects"] = [];
  for (const raw of raws as Record<string, unknown>[]) {
    const t = raw.t as Record<string, unknown>;
    const plate = doc.version === 1 ? 0 : raw.plate;
    const problem = entryProblem({ name: raw.name as string, plate, t });
    if (problem) return refuse(problem);
    // The entry is written back as it was read when its model cannot be read; one nested deeper
    // than JSON can be written would make every later save of the project throw.
    if (doc.version !== 1 && shown(raw, JSON.stringify) === "[…]")
      return refuse(`"${raw.name as string}" holds values nested too deeply to be saved again`);
    const placement = Object.fromEntries(placementKeys.map((k) => [k, t[k] as number])) as Placement;
    const entry = {
      name: raw.name as string,
      filePath: raw.filePath as string,
      plate: plate as number,
      t: placement,
    };
    // A version-1 entry is written back in today's form, on the plate it was read onto.
    objects.push({ entry, raw: doc.version === 1 ? entry : raw });
  }
  return { ok: true, value: { printerId: doc.printerId, objects } };
}
