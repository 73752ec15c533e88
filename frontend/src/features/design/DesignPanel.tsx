// The design canvas's side panel ("Layers and properties"): the layer tree with its groups, and the
// undo history. Every change goes through the design operations, handed back through `apply`.
import { useCallback, useEffect, useRef, useState } from "react";
import type { FocusEvent, KeyboardEvent, ReactNode } from "react";
import type { DesignState, Group, Layer } from "../../model/design/document";
import { effectiveState, groupsOf } from "../../model/design/document";
import type { DesignResult } from "../../model/design/operations";
import {
  collapseGroup,
  groupSelection,
  isBackMost,
  isFrontMost,
  renameGroup,
  renameLayer,
  reorderLayer,
  select,
  selectGroupMembers,
  toggleSelection,
  ungroup,
  updateGroup,
  updateLayer,
} from "../../model/design/operations";
import type { TreeRow } from "../../model/design/panels";
import {
  commonGroup,
  historyEntries,
  nextGroupName,
  rowsInView,
  treeRowHeightPx,
  treeRows,
} from "../../model/design/panels";
import { operationLabels } from "../../model/design/document";
import type { PanelStore } from "./LayerProperties";
import { BatchEditor, LayerProperties } from "./LayerProperties";
import type { FocusRequest } from "./TextEditor";
import { TextEditor } from "./TextEditor";
import { PathEditor } from "./PathEditor";
import { MissingArtwork } from "./ImageSection";
import { useApp } from "../../store/appStore";
import type { Area } from "../../model/design/operations";
import type { Measurer } from "../../model/design/textLayout";
import { documentColors } from "../../model/design/brandColors";

const kindMark: Record<Layer["kind"], [string, string]> = {
  text: ["T", "Text"],
  image: ["▣", "Image"],
  path: ["◇", "Path"],
};

function RenameField({ initial, onDone }: { initial: string; onDone: (name: string | null) => void }) {
  const [value, setValue] = useState(initial);
  return (
    <input
      className="design-tree__rename"
      aria-label="New name"
      autoFocus
      value={value}
      onChange={(e) => setValue(e.target.value)}
      onBlur={() => onDone(value)}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter") onDone(value);
        else if (e.key === "Escape") onDone(null);
      }}
    />
  );
}

/** What the tree puts on each row: its place for assistive technology and the row's keys. */
type RowPlace = {
  "aria-level": number;
  "aria-setsize": number;
  "aria-posinset": number;
  "data-tree-row": string;
  tabIndex: 0 | -1;
  onFocus: (e: FocusEvent<HTMLLIElement>) => void;
  onBlur: (e: FocusEvent<HTMLLIElement>) => void;
  onKeyDown: (e: KeyboardEvent<HTMLLIElement>) => void;
};

const rowId = (r: TreeRow) => (r.kind === "group" ? r.group.id : r.layer.id);
const rowSelected = (r: TreeRow) => (r.kind === "group" ? r.selection === "all" : r.selected);

/**
 * The layer list, a tree of rows drawing only those in its view (and a few either side): a design
 * of hundreds of layers opens and scrolls as fast as a short one. Rows are all one height, so the
 * scroll alone says which are in view; the space of the others is kept as padding, so the scroll
 * bar stays true.
 *
 * A row is named by its content, so what it says on screen is what it is called (its buttons'
 * names follow the layer's).
 *
 * One row at a time is in the Tab order (the last one moved to, else the first selected); on it
 * Up and Down, Home and End move between rows, Right opens a group or enters it, Left closes it or
 * goes to the row's group, and Enter or Space selects (with Shift, Command or Control it toggles, as
 * a click does). The row's own buttons keep their keys.
 */
function LayerTree({
  rows,
  keep,
  row,
  choose,
  flipGroup,
}: {
  rows: readonly TreeRow[];
  /** The id of a row that must stay drawn while scrolled away (one being renamed). */
  keep: string | null;
  row: (r: TreeRow, place: RowPlace) => ReactNode;
  choose: (r: TreeRow, toggle: boolean) => void;
  flipGroup: (groupId: string) => void;
}) {
  const [view, setView] = useState({ top: 0, height: 0 });
  const [active, setActive] = useState<string | null>(null);
  // Whether the active row itself holds the focus: only then is it kept drawn while scrolled away.
  const [held, setHeld] = useState(false);
  const focusPending = useRef<string | null>(null);
  const list = useRef<HTMLDivElement | null>(null);
  const observer = useRef<ResizeObserver | null>(null);
  const read = useCallback(() => {
    const el = list.current;
    if (!el) return;
    // Kept in whole rows: a scroll within a row draws nothing new.
    const next = { top: Math.floor(el.scrollTop / treeRowHeightPx), height: el.clientHeight };
    setView((v) => (v.top === next.top && v.height === next.height ? v : next));
  }, []);
  const ref = useCallback(
    (el: HTMLDivElement | null) => {
      observer.current?.disconnect();
      observer.current = null;
      list.current = el;
      if (!el) return;
      observer.current = new ResizeObserver(read);
      observer.current.observe(el);
    },
    [read],
  );
  // A row moved to by a key is focused once it is drawn.
  useEffect(() => {
    const id = focusPending.current;
    if (id === null) return;
    const el = list.current?.querySelector<HTMLElement>(`[data-tree-row="${CSS.escape(id)}"]`);
    if (!el) return;
    focusPending.current = null;
    el.focus();
  });
  const activeAt = rows.findIndex((r) => rowId(r) === active);
  const stop = activeAt >= 0 ? activeAt : Math.max(0, rows.findIndex(rowSelected));
  const moveTo = (i: number) => {
    const el = list.current;
    const r = rows[i];
    if (!el || !r) return;
    // Scrolled first, so that the row is among those drawn; the padding keeps the scroll true.
    const top = i * treeRowHeightPx;
    if (top < el.scrollTop) el.scrollTop = top;
    else if (top + treeRowHeightPx > el.scrollTop + el.clientHeight)
      el.scrollTop = top + treeRowHeightPx - el.clientHeight;
    read();
    focusPending.current = rowId(r);
    setActive(rowId(r));
  };
  const keyDown = (i: number, e: KeyboardEvent<HTMLLIElement>) => {
    const r = rows[i]!;
    if (e.target !== e.currentTarget || e.altKey) return;
    const next = rows[i + 1];
    switch (e.key) {
      case "ArrowDown":
        moveTo(i + 1);
        break;
      case "ArrowUp":
        moveTo(i - 1);
        break;
      case "Home":
        moveTo(0);
        break;
      case "End":
        moveTo(rows.length - 1);
        break;
      case "ArrowRight":
        if (r.kind !== "group") return;
        if (r.group.collapsed) flipGroup(r.group.id);
        else if (next && next.depth > r.depth) moveTo(i + 1);
        break;
      case "ArrowLeft":
        if (r.kind === "group" && !r.group.collapsed) flipGroup(r.group.id);
        else {
          let parent = i - 1;
          while (parent >= 0 && rows[parent]!.depth >= r.depth) parent--;
          if (parent >= 0) moveTo(parent);
        }
        break;
      case "Enter":
      case " ":
        choose(r, e.shiftKey || e.metaKey || e.ctrlKey);
        break;
      default:
        return;
    }
    // Handled here: neither the list's scroll nor the editor's own keys (Space's hand) see it.
    e.preventDefault();
  };
  const keepAt = rows.findIndex((r) => rowId(r) === (keep ?? (held ? active : null)));
  const { first, last } = rowsInView(
    rows.length,
    view.top * treeRowHeightPx,
    // The row the view starts in may be partly scrolled away: one more row reaches the view's end.
    view.height > 0 ? view.height + treeRowHeightPx : 0,
    keepAt < 0 ? null : keepAt,
  );
  // The box scrolls; the list inside it keeps the undrawn rows' space as padding.
  return (
    <div ref={ref} className="design-tree" onScroll={read}>
      <ul
        className="design-tree__list"
        role="tree"
        aria-label="Layer list"
        aria-multiselectable="true"
        style={{ paddingTop: first * treeRowHeightPx, paddingBottom: (rows.length - last) * treeRowHeightPx }}
      >
        {rows.slice(first, last).map((r, k) => {
          const i = first + k;
          const id = rowId(r);
          return row(r, {
            "aria-level": r.depth + 1,
            "aria-setsize": r.siblings,
            "aria-posinset": r.position,
            "data-tree-row": id,
            tabIndex: i === stop ? 0 : -1,
            onFocus: (e) => {
              if (e.target !== e.currentTarget) return;
              setActive(id);
              setHeld(true);
            },
            onBlur: (e) => {
              if (e.target === e.currentTarget) setHeld(false);
            },
            onKeyDown: (e) => keyDown(i, e),
          });
        })}
      </ul>
    </div>
  );
}

/** What a row of the layer tree acts on: the design, and the name being edited. */
type RowProps = {
  place: RowPlace;
  state: DesignState;
  apply: (r: DesignResult) => void;
  renaming: string | null;
  setRenaming: (id: string | null) => void;
  finishRename: (kind: "group" | "layer", id: string, name: string | null) => void;
};

function GroupRow({
  r,
  place,
  state,
  apply,
  renaming,
  setRenaming,
  finishRename,
}: RowProps & { r: Extract<TreeRow, { kind: "group" }> }) {
  const g = r.group;
  return (
    <li
      className={`design-tree__row design-tree__row--group is-${r.selection}`}
      style={{ paddingLeft: 14 * r.depth }}
      role="treeitem"
      aria-selected={r.selection === "all"}
      aria-expanded={!g.collapsed}
      {...place}
    >
      <button
        type="button"
        aria-label={g.collapsed ? "Show this group's layers" : "Hide this group's layers in the list"}
        aria-expanded={!g.collapsed}
        title={g.collapsed ? "Show this group's layers" : "Hide this group's layers in the list"}
        onClick={() => apply(collapseGroup(state, g.id))}
      >
        {g.collapsed ? "▸" : "▾"}
      </button>
      {renaming === g.id ? (
        <RenameField initial={g.name} onDone={(n) => finishRename("group", g.id, n)} />
      ) : (
        <button
          type="button"
          className="design-tree__name"
          title={`${g.name} — click to select all ${r.members} layers in it; double-click to rename`}
          onClick={() => apply(selectGroupMembers(state, g.id))}
          onDoubleClick={() => setRenaming(g.id)}
        >
          {g.name}
        </button>
      )}
      <span className="design-tree__count">{r.members}</span>
      <button
        type="button"
        aria-pressed={!g.visible}
        aria-label={g.visible ? "Hide this group" : "Show this group"}
        title={g.visible ? "Hide this group" : "Show this group"}
        onClick={() => apply(updateGroup(state, g.id, { visible: !g.visible }))}
      >
        {g.visible ? "👁" : "◌"}
      </button>
      <button
        type="button"
        aria-pressed={g.locked}
        aria-label={g.locked ? "Unlock this group" : "Lock this group"}
        title={g.locked ? "Unlock this group" : "Lock this group"}
        onClick={() => apply(updateGroup(state, g.id, { locked: !g.locked }))}
      >
        {g.locked ? "🔒" : "🔓"}
      </button>
      <button
        type="button"
        aria-label="Rename this group"
        title="Rename this group"
        onClick={() => setRenaming(g.id)}
      >
        ✎
      </button>
      <button
        type="button"
        aria-label="Ungroup — its layers stay where they are and move up one level"
        title="Ungroup — its layers stay where they are and move up one level"
        onClick={() => apply(ungroup(state, g.id))}
      >
        ⤫
      </button>
    </li>
  );
}

function LayerRow({
  r,
  place,
  groups,
  state,
  apply,
  renaming,
  setRenaming,
  finishRename,
}: RowProps & { r: Extract<TreeRow, { kind: "layer" }>; groups: readonly Group[] }) {
  const doc = state.doc;
  const l = r.layer;
  const locked = effectiveState(l, groups).locked;
  const [mark, kindName] = kindMark[l.kind];
  return (
    <li
      className={`design-tree__row${r.selected ? " is-selected" : ""}`}
      style={{ paddingLeft: 14 * r.depth }}
      role="treeitem"
      aria-selected={r.selected}
      data-layer-row={l.id}
      {...place}
    >
      <span className="design-tree__kind" title={kindName} aria-label={kindName}>
        {mark}
      </span>
      {renaming === l.id ? (
        <RenameField initial={l.name} onDone={(n) => finishRename("layer", l.id, n)} />
      ) : (
        <button
          type="button"
          className="design-tree__name"
          title={`${l.name} — Shift-click adds it to the selection; double-click renames it`}
          onClick={(e) =>
            apply(e.shiftKey || e.metaKey || e.ctrlKey ? toggleSelection(state, l.id) : select(state, [l.id]))
          }
          onDoubleClick={() => setRenaming(l.id)}
        >
          {l.name}
        </button>
      )}
      {l.operation && (
        <span className="design-tree__badge" title={`Operation: ${operationLabels[l.operation]}`}>
          {operationLabels[l.operation]}
        </span>
      )}
      {l.mask && (
        <span className="design-tree__badge" title="This layer has a non-destructive mask">
          MASK
        </span>
      )}
      {l.adjustments && (
        <span className="design-tree__badge" title="This layer has reversible tonal adjustments">
          ADJ
        </span>
      )}
      {l.productionRole && l.productionRole !== "artwork" && (
        <span className="design-tree__badge">{l.productionRole.replace(/-/g, " ")}</span>
      )}
      <button
        type="button"
        aria-pressed={!l.visible}
        aria-label={l.visible ? "Hide this layer" : "Show this layer"}
        title={l.visible ? "Hide this layer" : "Show this layer"}
        onClick={() => apply(updateLayer(state, l.id, { visible: !l.visible }))}
      >
        {l.visible ? "👁" : "◌"}
      </button>
      <button
        type="button"
        aria-pressed={l.locked}
        aria-label={
          l.locked ? "Unlock this layer's position and size" : "Lock this layer's position and size"
        }
        title={l.locked ? "Unlock this layer's position and size" : "Lock this layer's position and size"}
        onClick={() => apply(updateLayer(state, l.id, { locked: !l.locked }))}
      >
        {locked ? "🔒" : "🔓"}
      </button>
      <button type="button" aria-label="Rename" title="Rename" onClick={() => setRenaming(l.id)}>
        ✎
      </button>
      <button
        type="button"
        aria-label="Bring forward"
        title="Bring forward"
        disabled={isFrontMost(doc, l.id)}
        onClick={() => apply(reorderLayer(state, l.id, "forward"))}
      >
        ↑
      </button>
      <button
        type="button"
        aria-label="Send backward"
        title="Send backward"
        disabled={isBackMost(doc, l.id)}
        onClick={() => apply(reorderLayer(state, l.id, "backward"))}
      >
        ↓
      </button>
    </li>
  );
}

export function DesignPanel({
  state,
  apply,
  store,
  measurer,
  focusRequest,
  area,
  cleanup,
  undoSteps,
  redoSteps,
}: {
  state: DesignState;
  apply: (r: DesignResult) => void;
  store: PanelStore;
  measurer: Measurer;
  /** The canvas's requests for the selected text layer's text field. */
  focusRequest: FocusRequest;
  area: Area | null;
  /** Starts the background clean-up of an image layer's picture. */
  cleanup: (layerId: string) => void;
  undoSteps: (n: number) => void;
  redoSteps: (n: number) => void;
}) {
  const doc = state.doc;
  const [renaming, setRenaming] = useState<string | null>(null);
  const rows = treeRows(doc);
  const groups = groupsOf(doc);
  const ungroupId = commonGroup(doc);
  const history = historyEntries(state);
  const chosen = new Set(doc.selectedIds);
  const selected = doc.objects.filter((o) => chosen.has(o.id));
  const one = selected.length === 1 ? selected[0]! : null;
  const fileListed = useApp((s) => one?.kind === "image" && s.artwork.some((a) => a.id === one.artworkId));
  const finishRename = (kind: "group" | "layer", id: string, name: string | null) => {
    setRenaming(null);
    if (name === null) return;
    apply(kind === "group" ? renameGroup(state, id, name) : renameLayer(state, id, name));
  };
  const rowProps = { state, apply, renaming, setRenaming, finishRename };

  return (
    <aside className="design-panel" aria-label="Layers and properties">
      <section aria-labelledby="design-panel-layers">
        <header className="design-panel__head">
          <h3 id="design-panel-layers">Layers</h3>
          <button
            type="button"
            disabled={doc.selectedIds.length === 0}
            title="Put the selected layers in a new group"
            onClick={() => apply(groupSelection(state, nextGroupName(doc)))}
          >
            Group
          </button>
          <button
            type="button"
            disabled={ungroupId === null}
            title={
              ungroupId
                ? "Dissolve the group the selected layers are in — they stay where they are"
                : "Select layers that are all in the same group to ungroup them"
            }
            onClick={() => ungroupId && apply(ungroup(state, ungroupId))}
          >
            Ungroup
          </button>
        </header>
        {rows.length === 0 ? (
          <p className="design-panel__empty">
            Nothing here yet. Add text or a shape, place a file from the Artwork sidebar, or start from a
            template.
          </p>
        ) : (
          <LayerTree
            rows={rows}
            keep={renaming}
            choose={(r, toggle) =>
              apply(
                r.kind === "group"
                  ? selectGroupMembers(state, r.group.id)
                  : toggle
                    ? toggleSelection(state, r.layer.id)
                    : select(state, [r.layer.id]),
              )
            }
            flipGroup={(id) => apply(collapseGroup(state, id))}
            row={(r, place) => {
              if (r.kind === "group")
                return <GroupRow key={`g-${r.group.id}`} r={r} place={place} {...rowProps} />;
              return <LayerRow key={r.layer.id} r={r} place={place} groups={groups} {...rowProps} />;
            }}
          />
        )}
        <p className="design-panel__note">
          Top of this list is the front of the stack — the layer that prints over the others.
        </p>
      </section>
      {one && (
        <LayerProperties
          layer={one}
          store={store}
          cleanup={one.kind === "image" && fileListed ? () => cleanup(one.id) : null}
        />
      )}
      {one?.kind === "image" && one.artworkId !== "" && (
        <MissingArtwork key={one.id} layer={one} store={store} area={area} />
      )}
      {selected.length === 1 && selected[0]!.kind === "text" && (
        <TextEditor
          key={selected[0]!.id}
          layer={selected[0]!}
          locked={effectiveState(selected[0]!, groups).locked}
          store={store}
          measurer={measurer}
          documentColors={documentColors(doc)}
          focusRequest={focusRequest}
        />
      )}
      {selected.length === 1 && selected[0]!.kind === "path" && (
        <PathEditor
          key={selected[0]!.id}
          layer={selected[0]!}
          locked={effectiveState(selected[0]!, groups).locked}
          store={store}
          documentColors={documentColors(doc)}
        />
      )}
      {selected.length > 1 && <BatchEditor layers={selected} store={store} />}
      <section aria-labelledby="design-panel-history">
        <header className="design-panel__head">
          <h3 id="design-panel-history">History</h3>
          <span>{state.past.length} edits</span>
        </header>
        {history.length === 0 ? (
          <p className="design-panel__empty">Your reversible edits will appear here.</p>
        ) : (
          <ol className="design-history">
            {history.map((h) => (
              <li key={`${h.kind}-${h.steps}`} className={`design-history__${h.kind}`}>
                <span>{h.label}</span>
                <button
                  type="button"
                  disabled={state.gestureBase !== null}
                  onClick={() => (h.kind === "undo" ? undoSteps(h.steps) : redoSteps(h.steps))}
                >
                  {h.kind === "undo" ? `Go back ${h.steps}` : `Restore ${h.steps}`}
                </button>
              </li>
            ))}
          </ol>
        )}
      </section>
    </aside>
  );
}
