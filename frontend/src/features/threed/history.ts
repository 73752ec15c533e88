// The undo history of the plate's object list: every change pushes the list it replaced, keeping
// the 100 newest; undo and redo bring the user to a plate where something changed.
import type { PlateObject } from "./project";

export const historyLimit = 100;

export type History = {
  past: PlateObject[][];
  now: PlateObject[];
  future: PlateObject[][];
};

export const emptyHistory: History = { past: [], now: [], future: [] };

export function change(h: History, next: PlateObject[]): History {
  return { past: [...h.past, h.now].slice(-historyLimit), now: next, future: [] };
}

/** The plates of the objects that differ between two lists (added, removed or changed). */
function changedPlates(a: readonly PlateObject[], b: readonly PlateObject[]): number[] {
  const plates = new Set<number>();
  const byId = (list: readonly PlateObject[]) => new Map(list.map((o) => [o.id, o]));
  const [ma, mb] = [byId(a), byId(b)];
  for (const [id, o] of ma) if (JSON.stringify(o) !== JSON.stringify(mb.get(id))) plates.add(o.plate);
  for (const [id, o] of mb) if (JSON.stringify(o) !== JSON.stringify(ma.get(id))) plates.add(o.plate);
  return [...plates];
}

function step(h: History, dir: "undo" | "redo", plate: number): { history: History; plate: number } | null {
  const from = dir === "undo" ? h.past : h.future;
  const target = from[from.length - 1];
  if (!target) return null;
  const history: History =
    dir === "undo"
      ? { past: h.past.slice(0, -1), now: target, future: [...h.future, h.now] }
      : { past: [...h.past, h.now], now: target, future: h.future.slice(0, -1) };
  const plates = changedPlates(h.now, target);
  const next = plates.length === 0 || plates.includes(plate) ? plate : Math.min(...plates);
  return { history, plate: next };
}

export const undo = (h: History, plate: number) => step(h, "undo", plate);
export const redo = (h: History, plate: number) => step(h, "redo", plate);
