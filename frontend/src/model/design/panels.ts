// What the design canvas's side panel shows of a design: the rows of the layer tree (depth, hidden
// members of collapsed groups, a group's selection), whether Ungroup applies, the next group name,
// and the undo history as labelled entries.
import type { DesignDoc, DesignState, Group, Layer, TreeNode } from "./document";
import { groupMembers, groupsOf, layerTree } from "./document";
import { sameValue } from "./history";

/** Where a row sits among the rows of its own level listed with it, counted from 1. */
export type TreePlace = { depth: number; position: number; siblings: number };

export type TreeRow =
  | ({ kind: "group"; group: Group; members: number; selection: "all" | "some" | "none" } & TreePlace)
  | ({ kind: "layer"; layer: Layer; selected: boolean } & TreePlace);

/** The tree's rows, front-most first; a collapsed group's members are not listed. */
export function treeRows(doc: DesignDoc): TreeRow[] {
  const selected = new Set(doc.selectedIds);
  const rows: TreeRow[] = [];
  const walk = (nodes: TreeNode[], depth: number) => {
    for (const [i, n] of nodes.entries()) {
      const place = { depth, position: i + 1, siblings: nodes.length };
      if (n.kind === "layer") {
        rows.push({ kind: "layer", layer: n.layer, ...place, selected: selected.has(n.layer.id) });
        continue;
      }
      const members = groupMembers(doc, n.group.id);
      const chosen = members.filter((m) => selected.has(m.id)).length;
      rows.push({
        kind: "group",
        group: n.group,
        ...place,
        members: members.length,
        selection: members.length > 0 && chosen === members.length ? "all" : chosen > 0 ? "some" : "none",
      });
      if (!n.group.collapsed) walk(n.children, depth + 1);
    }
  };
  walk(layerTree(doc), 0);
  return rows;
}

/** The group every selected layer is in, when they all are in the same existing one. */
/** A row of the layer tree is this tall, in CSS pixels, so that the rows in view follow from the scroll. */
export const treeRowHeightPx = 26;
/** Rows drawn above and below the view, so a scroll of a few rows shows drawn rows at once. */
export const treeOverscan = 8;
/** Rows drawn before the tree's height is known. */
export const treeFirstRows = 40;

/**
 * The rows [first, last) the tree draws: those in its view and a few either side. `keep` is a row
 * that must stay drawn (one being renamed), even when scrolled away.
 */
export function rowsInView(
  count: number,
  scrollTopPx: number,
  viewHeightPx: number,
  keep: number | null = null,
): { first: number; last: number } {
  let first: number;
  let last: number;
  if (!(viewHeightPx > 0)) {
    first = 0;
    last = Math.min(count, treeFirstRows);
  } else {
    const top = Math.max(0, Number.isFinite(scrollTopPx) ? scrollTopPx : 0);
    first = Math.max(0, Math.min(count, Math.floor(top / treeRowHeightPx) - treeOverscan));
    last = Math.min(count, Math.ceil((top + viewHeightPx) / treeRowHeightPx) + treeOverscan);
  }
  if (keep !== null && keep >= 0 && keep < count) {
    first = Math.min(first, keep);
    last = Math.max(last, keep + 1);
  }
  return { first, last: Math.max(first, last) };
}

export function commonGroup(doc: DesignDoc): string | null {
  const known = new Set(groupsOf(doc).map((g) => g.id));
  const byId = new Map(doc.objects.map((o) => [o.id, o]));
  const groups = doc.selectedIds.map((id) => byId.get(id)?.groupId);
  if (groups.length === 0) return null;
  const first = groups[0];
  return first !== undefined && known.has(first) && groups.every((g) => g === first) ? first : null;
}

/** "Group {n}": n from the number of groups + 1, raised while that name is taken. */
export function nextGroupName(doc: DesignDoc): string {
  const names = new Set(groupsOf(doc).map((g) => g.name));
  let n = groupsOf(doc).length + 1;
  while (names.has(`Group ${n}`)) n++;
  return `Group ${n}`;
}

// ---- history --------------------------------------------------------------------------------

/** What one step changed, from the document before it to the one after. */
export function historyLabel(a: DesignDoc, b: DesignDoc): string {
  const before = new Map(a.objects.map((o) => [o.id, o]));
  const after = new Map(b.objects.map((o) => [o.id, o]));
  const added = b.objects.filter((o) => !before.has(o.id));
  const removed = a.objects.filter((o) => !after.has(o.id));
  const changed = b.objects.filter((o) => before.has(o.id) && !sameValue(before.get(o.id), o));
  if (added.length > 0 && removed.length === 0 && changed.length === 0)
    return added.length === 1 ? `Added ${added[0]!.name}` : `Added ${added.length} layers`;
  if (removed.length > 0 && added.length === 0 && changed.length === 0)
    return removed.length === 1 ? `Removed ${removed[0]!.name}` : `Removed ${removed.length} layers`;
  const groupsA = a.groups?.length ?? 0;
  const groupsB = b.groups?.length ?? 0;
  if (groupsA !== groupsB) return groupsB > groupsA ? "Grouped layers" : "Ungrouped layers";
  if (changed.length > 1) {
    const allAdjusted = changed.every((o) => !sameValue(before.get(o.id)!.adjustments, o.adjustments));
    return allAdjusted ? `Adjusted ${changed.length} layers` : `Edited ${changed.length} layers`;
  }
  if (changed.length === 1) {
    const now = changed[0]!;
    const was = before.get(now.id)!;
    const differs = (k: keyof Layer) => !sameValue(was[k], now[k]);
    if (differs("adjustments")) return `Adjusted ${now.name}`;
    if (differs("mask")) return `Changed mask on ${now.name}`;
    if (differs("placement")) return `Transformed ${now.name}`;
    if (differs("name")) return `Renamed ${was.name}`;
    if (differs("visible")) return now.visible ? `Showed ${now.name}` : `Hid ${now.name}`;
    if (differs("locked")) return now.locked ? `Locked ${now.name}` : `Unlocked ${now.name}`;
    if (differs("opacity") || differs("blendMode")) return `Changed appearance of ${now.name}`;
    if (differs("productionRole")) return `Changed production role of ${now.name}`;
    return `Edited ${now.name}`;
  }
  if (!sameValue(a.groups, b.groups)) return "Changed group settings";
  if (!sameValue(a.garment, b.garment)) return "Changed garment preview";
  return "Edited design";
}

export type HistoryEntry = { kind: "undo" | "redo"; steps: number; label: string };

export const historyPlaces = 12;

/**
 * The history list: redo steps first (the furthest at the top), then undo steps (the most recent
 * first); undo steps take the 12 places before redo steps do.
 */
export function historyEntries(state: DesignState): HistoryEntry[] {
  const undoCount = Math.min(historyPlaces, state.past.length);
  const redoCount = Math.min(state.future.length, historyPlaces - undoCount);
  const out: HistoryEntry[] = [];
  const f = state.future;
  for (let n = redoCount; n >= 1; n--) {
    const from = n === 1 ? state.doc : f[f.length - n + 1]!;
    out.push({ kind: "redo", steps: n, label: historyLabel(from, f[f.length - n]!) });
  }
  const p = state.past;
  for (let n = 1; n <= undoCount; n++) {
    const to = n === 1 ? state.doc : p[p.length - n + 1]!;
    out.push({ kind: "undo", steps: n, label: historyLabel(p[p.length - n]!, to) });
  }
  return out;
}
