// The design's undo history: an edit pushes the document it replaces, a drag is one step however
// many moves it made, and undo or redo keep the groups' collapsed flags as they are now.
import type { DesignDoc, DesignState } from "./document";
import { historyLimit, omit } from "./document";

/**
 * Equality of plain data field by field; shared sub-records compare at once. A key whose value is
 * undefined counts as absent, so an optional field set to undefined equals one never set.
 */
export function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a)) {
    const bb = b as unknown[];
    if (a.length !== bb.length) return false;
    // Most entries of two documents' layer lists are the same objects: compare those at once.
    for (let i = 0; i < a.length; i++) if (a[i] !== bb[i] && !sameValue(a[i], bb[i])) return false;
    return true;
  }
  const ra = a as Record<string, unknown>;
  const rb = b as Record<string, unknown>;
  const keys = new Set([...Object.keys(ra), ...Object.keys(rb)]);
  for (const k of keys) if (!sameValue(ra[k], rb[k])) return false;
  return true;
}

export const sameDoc = (a: DesignDoc, b: DesignDoc): boolean => sameValue(a, b);

/**
 * Puts a new document in place. Outside a drag it becomes one undo step unless it equals the
 * current one; during a drag it replaces the document and the history waits for the drag's end.
 * Answers the state unchanged (the same object) when nothing changed.
 */
export function commit(state: DesignState, next: DesignDoc): DesignState {
  if (next === state.doc || sameDoc(next, state.doc)) return state;
  if (state.gestureBase) return { ...state, doc: next };
  const past = [...state.past, state.doc];
  if (past.length > historyLimit) past.splice(0, past.length - historyLimit);
  return { doc: next, past, future: [], gestureBase: null };
}

/** A change that is no undo step (selection, a group's collapse): the history stays as it is. */
export const replaceDoc = (state: DesignState, next: DesignDoc): DesignState =>
  next === state.doc || sameDoc(next, state.doc) ? state : { ...state, doc: next };

export const gestureRunning = (state: DesignState): boolean => state.gestureBase !== null;

export function beginGesture(state: DesignState): DesignState {
  return state.gestureBase ? state : { ...state, gestureBase: state.doc };
}

/** Ends a drag: the document from its start becomes one step, or none if nothing changed. */
export function endGesture(state: DesignState): DesignState {
  const base = state.gestureBase;
  if (!base) return state;
  const ended = { ...state, gestureBase: null };
  if (sameDoc(base, state.doc)) return { ...ended, doc: base };
  const past = [...state.past, base];
  if (past.length > historyLimit) past.splice(0, past.length - historyLimit);
  return { ...ended, past, future: [] };
}

export const canUndo = (s: DesignState): boolean => s.gestureBase === null && s.past.length > 0;
export const canRedo = (s: DesignState): boolean => s.gestureBase === null && s.future.length > 0;

/** The restored document with the collapsed flag each group has now. */
function keepCollapse(restored: DesignDoc, current: DesignDoc): DesignDoc {
  if (!restored.groups || !current.groups) return restored;
  const now = new Map(current.groups.map((g) => [g.id, g.collapsed === true]));
  let changed = false;
  const groups = restored.groups.map((g) => {
    if (!now.has(g.id) || now.get(g.id) === (g.collapsed === true)) return g;
    changed = true;
    const rest = omit(g, "collapsed");
    return now.get(g.id) ? { ...rest, collapsed: true } : rest;
  });
  return changed ? { ...restored, groups } : restored;
}

export type HistoryStep =
  | { ok: true; state: DesignState }
  | { ok: false; code: "GESTURE_IN_PROGRESS" | "NOTHING_TO_UNDO" | "NOTHING_TO_REDO"; message: string };

/** Undoes `steps` single steps (at least one, at most as many as there are). */
export function undo(state: DesignState, steps = 1): HistoryStep {
  if (state.gestureBase)
    return {
      ok: false,
      code: "GESTURE_IN_PROGRESS",
      message: "Finish the drag before undoing — release the pointer, then undo.",
    };
  if (state.past.length === 0)
    return { ok: false, code: "NOTHING_TO_UNDO", message: "There is nothing left to undo." };
  let s = state;
  for (let i = 0; i < Math.max(1, Math.floor(steps)) && s.past.length > 0; i++) {
    const previous = s.past[s.past.length - 1]!;
    s = {
      doc: keepCollapse(previous, s.doc),
      past: s.past.slice(0, -1),
      future: [...s.future, s.doc],
      gestureBase: null,
    };
  }
  return { ok: true, state: s };
}

export function redo(state: DesignState, steps = 1): HistoryStep {
  if (state.gestureBase)
    return {
      ok: false,
      code: "GESTURE_IN_PROGRESS",
      message: "Finish the drag before redoing — release the pointer, then redo.",
    };
  if (state.future.length === 0)
    return { ok: false, code: "NOTHING_TO_REDO", message: "There is nothing left to redo." };
  let s = state;
  for (let i = 0; i < Math.max(1, Math.floor(steps)) && s.future.length > 0; i++) {
    const next = s.future[s.future.length - 1]!;
    s = {
      doc: keepCollapse(next, s.doc),
      past: [...s.past, s.doc],
      future: s.future.slice(0, -1),
      gestureBase: null,
    };
  }
  return { ok: true, state: s };
}
