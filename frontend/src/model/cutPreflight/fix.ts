// The cut check's one automatic fix: delete every copy of a doubled cut line but the first, as one
// undo step. Locked copies stay (a locked layer is never deleted), and the selection is cleared.
import type { DesignState } from "../design/document";
import { effectiveState, groupsOf } from "../design/document";
import { commit } from "../design/history";
import { duplicateSets, layerFacts } from "./preflight";

export type FixResult = {
  state: DesignState;
  removed: number;
  notice: { kind: "success" | "warning"; text: string };
};

export const nothingRemoved =
  "No duplicate cut line was removed. A locked copy is never deleted — unlock it first.";
export const removedText = (n: number): string =>
  `Removed ${n} duplicate cut line${n === 1 ? "" : "s"}; the first copy of each was kept. Undo brings them back.`;

/** "Remove duplicate cut lines" on the current document. */
export function removeDuplicateCutLines(state: DesignState): FixResult {
  const doc = state.doc;
  const groups = groupsOf(doc);
  const gone = new Set<string>();
  for (const set of duplicateSets(layerFacts(doc)))
    for (const copy of set.layers.slice(1)) if (!effectiveState(copy, groups).locked) gone.add(copy.id);
  if (gone.size === 0) return { state, removed: 0, notice: { kind: "warning", text: nothingRemoved } };
  const next = commit(state, {
    ...doc,
    objects: doc.objects.filter((o) => !gone.has(o.id)),
    selectedIds: [],
  });
  return { state: next, removed: gone.size, notice: { kind: "success", text: removedText(gone.size) } };
}
