// Every edit of the design document: each takes the design state and its arguments and answers a
// result record with the new state, whether anything changed, and its refusals and notes. Nothing
// is changed in place; layers an edit does not touch are shared with the previous document.
import type { Guide } from "../canvasView";
import { resizeByHandle as handleResize, snapAxis } from "../canvasView";
import type { Handle } from "../canvasView";
import { rotatedBounds } from "../placement";
import { joinList } from "../text";
import { formatNumber } from "./paths";
import type {
  DesignDoc,
  DesignState,
  Group,
  ImageLayer,
  Layer,
  LayerOperation,
  LayerPlacement,
  PathLayer,
  TextLayer,
  TextStyle,
} from "./document";
import {
  defaultPlacement,
  defaultTextStyle,
  effectiveState,
  freeId,
  freshId,
  groupChain,
  groupIds,
  groupMembers,
  groupsOf,
  hexColour,
  layerIds,
  layerOperations,
  mergePlacement,
  mergeTextStyle,
  newDesignState,
  newDocument,
  normaliseAngle,
  omit,
  operationLabels,
  pathProblem,
  textLayerName,
  textStyleOf,
} from "./document";
import { commit, replaceDoc } from "./history";

export type Area = { widthMm: number; heightMm: number };

export type RefusalCode =
  | "NO_PRINTABLE_AREA"
  | "LAYER_UNKNOWN"
  | "GROUP_UNKNOWN"
  | "LAYER_LOCKED"
  | "NOT_A_NUMBER"
  | "MIN_SIZE"
  | "PATH_INVALID"
  | "NOTHING_TO_ADD"
  | "TEMPLATE_EMPTY"
  | "NOTHING_SELECTED"
  | "EMPTY_NAME"
  | "OPERATION_NOT_ALLOWED";

/** A refusal, or a note when the operation still changed the design (MIN_SIZE on a small box). */
export type Refusal = { code: RefusalCode; layerId: string | null; message: string };

export type Overhang = { leftMm: number; topMm: number; rightMm: number; bottomMm: number };
export type OverhangReport = { id: string; name: string; overhang: Overhang; message: string };

export type DesignResult = {
  state: DesignState;
  changed: boolean;
  /** Snap guides of a move. */
  snappedTo: Guide[];
  /** Whether snapping moved the layer from where it was asked to go. */
  snapMoved: boolean;
  /** Overhang reports of the layers an adding, duplicating, aligning or fitting edit touched. */
  outside: OverhangReport[];
  refusals: Refusal[];
};

export const minSideMm = 2;

const q = (name: string) => `“${name}”`;
/** A length in running text: rounded to 0.01, no trailing zeros. */
const mm = (v: number) => formatNumber(v, 2);

const noArea: Refusal = {
  code: "NO_PRINTABLE_AREA",
  layerId: null,
  message:
    "No platen with a printable area is active, so nothing can be placed in millimetres. Choose a platen first.",
};
const unknownLayer = (id: string | null = null): Refusal => ({
  code: "LAYER_UNKNOWN",
  layerId: id,
  message: "That layer is no longer in the design.",
});
const unknownGroup: Refusal = {
  code: "GROUP_UNKNOWN",
  layerId: null,
  message: "That group is no longer in the design.",
};

const hasArea = (a: Area | null | undefined): a is Area =>
  !!a && Number.isFinite(a.widthMm) && Number.isFinite(a.heightMm) && a.widthMm > 0 && a.heightMm > 0;

/** A result that changed nothing. */
export const refused = (state: DesignState, ...refusals: Refusal[]): DesignResult => ({
  state,
  changed: false,
  snappedTo: [],
  snapMoved: false,
  outside: [],
  refusals,
});

/** The result of putting `doc` in place as one undo step. */
function done(
  state: DesignState,
  doc: DesignDoc,
  extra: Partial<Omit<DesignResult, "state" | "changed">> = {},
  historyStep = true,
): DesignResult {
  const next = historyStep ? commit(state, doc) : replaceDoc(state, doc);
  return {
    snappedTo: [],
    snapMoved: false,
    outside: [],
    refusals: [],
    ...extra,
    state: next,
    changed: next !== state,
  };
}

// Where each id stands in a layer list, built once per list. An edit that replaces one layer keeps
// every id in its place, so its new list takes the old one's index and a drag of many moves looks
// each layer up at once instead of walking hundreds of layers per move.
const indexes = new WeakMap<readonly Layer[], Map<string, number>>();

function indexOfLayer(objects: readonly Layer[], id: string): number {
  let index = indexes.get(objects);
  if (!index) {
    index = new Map();
    for (let i = 0; i < objects.length; i++) if (!index.has(objects[i]!.id)) index.set(objects[i]!.id, i);
    indexes.set(objects, index);
  }
  return index.get(id) ?? -1;
}

/** The layer with that id, or undefined. */
export const layerById = (doc: DesignDoc, id: string): Layer | undefined =>
  doc.objects[indexOfLayer(doc.objects, id)];

function replaceLayer(doc: DesignDoc, layer: Layer): DesignDoc {
  const at = indexOfLayer(doc.objects, layer.id);
  if (at < 0) return doc;
  const objects = doc.objects.slice();
  objects[at] = layer;
  indexes.set(objects, indexes.get(doc.objects)!);
  return { ...doc, objects };
}

const withPlacement = <L extends Layer>(layer: L, placement: LayerPlacement): L => ({ ...layer, placement });

// ---- overhangs ------------------------------------------------------------------------------

/** How far a box reaches past each edge of the area; under 0.001 mm counts as 0. */
export function overhangOfBounds(
  b: { minX: number; minY: number; maxX: number; maxY: number },
  area: Area,
): Overhang {
  const part = (v: number) => (v < 0.001 ? 0 : v);
  return {
    leftMm: part(-b.minX),
    topMm: part(-b.minY),
    rightMm: part(b.maxX - area.widthMm),
    bottomMm: part(b.maxY - area.heightMm),
  };
}

/** How far a layer's turned box reaches past each edge; under 0.001 mm counts as 0. */
export const overhangOf = (p: LayerPlacement, area: Area): Overhang =>
  overhangOfBounds(rotatedBounds(p), area);

/** "2 mm past the left edge and 1.5 mm past the top edge", or null when nothing overhangs. */
export function overhangPhrase(o: Overhang): string | null {
  const parts = (
    [
      [o.leftMm, "left"],
      [o.topMm, "top"],
      [o.rightMm, "right"],
      [o.bottomMm, "bottom"],
    ] as const
  )
    .filter(([v]) => v > 0)
    .map(([v, side]) => `${mm(v)} mm past the ${side} edge`);
  return parts.length === 0 ? null : joinList(parts);
}

/** The overhang reports of the chosen layers (all when none are named), in document order. */
export function overhangReports(doc: DesignDoc, area: Area, ids?: readonly string[]): OverhangReport[] {
  if (!hasArea(area)) return [];
  const wanted = ids ? new Set(ids) : null;
  const reports: OverhangReport[] = [];
  for (const layer of doc.objects) {
    if (wanted && !wanted.has(layer.id)) continue;
    const o = overhangOf(layer.placement, area);
    const parts = overhangPhrase(o);
    if (parts === null) continue;
    reports.push({
      id: layer.id,
      name: layer.name,
      overhang: o,
      message: `${q(layer.name)} reaches ${parts} of the printable area. That much will not print.`,
    });
  }
  return reports;
}

// ---- queries --------------------------------------------------------------------------------

export type SelectionKind =
  { kind: "none" } | { kind: "single"; layer: Layer } | { kind: "multi"; layers: Layer[] };

export function selectionKind(doc: DesignDoc): SelectionKind {
  const byId = new Map(doc.objects.map((o) => [o.id, o]));
  const layers = doc.selectedIds.map((id) => byId.get(id)).filter((l): l is Layer => !!l);
  if (layers.length === 0) return { kind: "none" };
  return layers.length === 1 ? { kind: "single", layer: layers[0]! } : { kind: "multi", layers };
}

const siblingsOf = (doc: DesignDoc, layer: Layer) => {
  const known = groupIds(doc);
  const home = (l: Layer) => (l.groupId !== undefined && known.has(l.groupId) ? l.groupId : null);
  const mine = home(layer);
  return doc.objects.filter((o) => home(o) === mine);
};

export function isFrontMost(doc: DesignDoc, id: string): boolean {
  const layer = layerById(doc, id);
  if (!layer) return false;
  const s = siblingsOf(doc, layer);
  return s[s.length - 1] === layer;
}

export function isBackMost(doc: DesignDoc, id: string): boolean {
  const layer = layerById(doc, id);
  return !!layer && siblingsOf(doc, layer)[0] === layer;
}

/** The front-most visible layer whose turned box holds the point (1e-6 mm tolerance), or null. */
export function layerAt(doc: DesignDoc, point: { x: number; y: number }): Layer | null {
  const groups = groupsOf(doc);
  for (let i = doc.objects.length - 1; i >= 0; i--) {
    const layer = doc.objects[i]!;
    if (!effectiveState(layer, groups).visible) continue;
    const p = layer.placement;
    const cx = p.xMm + p.widthMm / 2;
    const cy = p.yMm + p.heightMm / 2;
    const t = (-p.rotationDeg * Math.PI) / 180;
    const dx = point.x - cx;
    const dy = point.y - cy;
    const lx = dx * Math.cos(t) - dy * Math.sin(t);
    const ly = dx * Math.sin(t) + dy * Math.cos(t);
    if (Math.abs(lx) <= p.widthMm / 2 + 1e-6 && Math.abs(ly) <= p.heightMm / 2 + 1e-6) return layer;
  }
  return null;
}

// ---- adding ---------------------------------------------------------------------------------

const baseLayer = (id: string, name: string, placement: LayerPlacement) => ({
  id,
  name,
  visible: true,
  locked: false,
  placement,
  opacity: 1,
});

/** Adds text in a box 60 % of the area wide, centred; the style is merged over the defaults. */
export function addText(
  state: DesignState,
  area: Area | null,
  options: { text?: string; style?: Partial<TextStyle> } = {},
): DesignResult {
  if (!hasArea(area)) return refused(state, noArea);
  const text = options.text ?? "Your text";
  const style = mergeTextStyle(defaultTextStyle, options.style);
  const widthMm = area.widthMm * 0.6;
  const heightMm = Math.max(2, style.fontSizeMm * style.lineHeight);
  const id = freshId("obj", layerIds(state.doc));
  const layer: TextLayer = {
    ...baseLayer(id, textLayerName(text), {
      ...defaultPlacement,
      xMm: (area.widthMm - widthMm) / 2,
      yMm: (area.heightMm - heightMm) / 2,
      widthMm,
      heightMm,
    }),
    kind: "text",
    text,
    style,
  };
  const doc = { ...state.doc, objects: [...state.doc.objects, layer], selectedIds: [id] };
  return done(state, doc, { outside: overhangReports(doc, area, [id]) });
}

/** What an image layer needs of a library artwork. */
export type ArtworkSize = {
  id: string;
  fileName: string;
  widthPx: number;
  heightPx: number;
  dpiX: number;
  dpiY: number;
};

function imageLayerFor(doc: DesignDoc, area: Area, art: ArtworkSize, name: string) {
  const w = (art.widthPx / art.dpiX) * 25.4;
  const h = (art.heightPx / art.dpiY) * 25.4;
  if (!(Number.isFinite(w) && Number.isFinite(h) && w > 0 && h > 0))
    return {
      refusal: {
        code: "NOT_A_NUMBER",
        layerId: null,
        message: `${q(name)} has no usable physical size, so it cannot be placed in millimetres.`,
      } satisfies Refusal,
      layer: null,
      note: null,
    };
  const k = Math.min(1, area.widthMm / w, area.heightMm / h);
  const widthMm = w * k;
  const heightMm = h * k;
  const id = freshId("obj", layerIds(doc));
  const layer: ImageLayer = {
    ...baseLayer(id, name, {
      ...defaultPlacement,
      xMm: (area.widthMm - widthMm) / 2,
      yMm: (area.heightMm - heightMm) / 2,
      widthMm,
      heightMm,
    }),
    kind: "image",
    artworkId: art.id,
  };
  const note: Refusal | null =
    widthMm < minSideMm || heightMm < minSideMm
      ? {
          code: "MIN_SIZE",
          layerId: id,
          message: `${q(name)} was placed at its true size, ${mm(widthMm)} × ${mm(heightMm)} mm — thinner than the ${minSideMm} mm the drag handles are comfortable with. Its shape was NOT padded out to the minimum; use the size fields in the inspector to resize it.`,
        }
      : null;
  return { layer, note };
}

/** Adds an artwork at its true size, shrunk to fit the area but never enlarged, centred. */
export function addImage(
  state: DesignState,
  area: Area | null,
  art: ArtworkSize,
  name: string = art.fileName,
): DesignResult {
  if (!hasArea(area)) return refused(state, noArea);
  const label = name.trim() === "" ? "Image" : name;
  const made = imageLayerFor(state.doc, area, art, label);
  if (!made.layer) return refused(state, made.refusal);
  const doc = {
    ...state.doc,
    objects: [...state.doc.objects, made.layer],
    selectedIds: [made.layer.id],
  };
  return done(state, doc, {
    outside: overhangReports(doc, area, [made.layer.id]),
    refusals: made.note ? [made.note] : [],
  });
}

/** A path to add; its placement defaults to its source size at the area's origin. */
export type NewPath = {
  name?: string;
  pathData: string;
  sourceWidthMm: number;
  sourceHeightMm: number;
  fillHex: string | null;
  fillRule: "nonzero" | "evenodd";
  stroke: { colorHex: string; widthMm: number } | null;
  operation?: string;
  placement?: Partial<LayerPlacement>;
  /** 0..1; 1 when absent. */
  opacity?: number;
  /** One of the given groups' ids. */
  groupId?: string;
};
export type NewGroup = { id: string; name: string; parentId: string | null };

export type AddPathsResult = DesignResult & { ids: string[]; groupIds: Record<string, string> };

/** Valid paths become path layers with their groups; each invalid one is refused by name. */
export function addPaths(
  state: DesignState,
  area: Area | null,
  paths: readonly NewPath[],
  groups: readonly NewGroup[] = [],
): AddPathsResult {
  if (!hasArea(area)) return { ...refused(state, noArea), ids: [], groupIds: {} };
  const refusals: Refusal[] = [];
  const taken = layerIds(state.doc);
  const ids: string[] = [];
  const added: PathLayer[] = [];
  const wantedGroups = new Set<string>();
  for (const p of paths) {
    const name = p.name?.trim() ? p.name : "Path";
    const problem = pathProblem(p);
    if (problem) {
      refusals.push({
        code: "PATH_INVALID",
        layerId: null,
        message: `${q(p.name?.trim() ? p.name : "A path")} was not added: ${problem}.`,
      });
      continue;
    }
    const id = freshId("obj", taken);
    taken.add(id);
    ids.push(id);
    if (p.groupId !== undefined) wantedGroups.add(p.groupId);
    added.push({
      ...baseLayer(
        id,
        name,
        mergePlacement(
          { ...defaultPlacement, widthMm: p.sourceWidthMm, heightMm: p.sourceHeightMm },
          p.placement,
        ),
      ),
      ...(p.opacity !== undefined &&
        Number.isFinite(p.opacity) && { opacity: Math.min(1, Math.max(0, p.opacity)) }),
      kind: "path",
      pathData: p.pathData,
      sourceWidthMm: p.sourceWidthMm,
      sourceHeightMm: p.sourceHeightMm,
      fillHex: p.fillHex === null ? null : hexColour(p.fillHex),
      fillRule: p.fillRule,
      stroke: p.stroke ? { colorHex: hexColour(p.stroke.colorHex)!, widthMm: p.stroke.widthMm } : null,
      ...(p.operation !== undefined && { operation: p.operation as LayerOperation }),
      ...(p.groupId !== undefined && { groupId: p.groupId }),
    });
  }
  if (added.length === 0) {
    refusals.push({
      code: "NOTHING_TO_ADD",
      layerId: null,
      message:
        paths.length === 0
          ? "There were no paths to add."
          : "None of the paths could be added, so the design is unchanged.",
    });
    return { ...refused(state, ...refusals), ids: [], groupIds: {} };
  }
  // The given groups the new layers use (with the groups above them) get ids free in this design.
  const given = new Map(groups.map((g) => [g.id, g]));
  const needed = new Set<string>();
  for (const id of wantedGroups) {
    let at: string | null = id;
    while (at !== null && given.has(at) && !needed.has(at)) {
      needed.add(at);
      at = given.get(at)!.parentId;
    }
  }
  const takenGroups = groupIds(state.doc);
  const map: Record<string, string> = {};
  for (const g of groups)
    if (needed.has(g.id)) {
      map[g.id] = freeId(g.id.trim() ? g.id : freshId("group", takenGroups), takenGroups);
      takenGroups.add(map[g.id]!);
    }
  const newGroups: Group[] = groups
    .filter((g) => needed.has(g.id))
    .map((g) => ({
      id: map[g.id]!,
      name: g.name.trim() || "Group",
      parentId: g.parentId !== null && map[g.parentId] ? map[g.parentId]! : null,
      visible: true,
      locked: false,
      opacity: 1,
    }));
  const layers = added.map((l) => {
    if (l.groupId === undefined) return l;
    const { groupId, ...rest } = l;
    return map[groupId] ? { ...rest, groupId: map[groupId] } : rest;
  });
  const allGroups = [...(state.doc.groups ?? []), ...newGroups];
  const doc: DesignDoc = {
    ...state.doc,
    objects: [...state.doc.objects, ...layers],
    selectedIds: ids,
    ...(allGroups.length > 0 && { groups: allGroups }),
  };
  return { ...done(state, doc, { refusals, outside: overhangReports(doc, area, ids) }), ids, groupIds: map };
}

// ---- removing and copying -------------------------------------------------------------------

const selectedLayers = (doc: DesignDoc) => {
  const wanted = new Set(doc.selectedIds);
  return doc.objects.filter((o) => wanted.has(o.id));
};

export function deleteSelection(state: DesignState): DesignResult {
  const doc = state.doc;
  const chosen = selectedLayers(doc);
  if (chosen.length === 0)
    return refused(state, {
      code: "NOTHING_SELECTED",
      layerId: null,
      message: "Select a layer to delete it.",
    });
  const groups = groupsOf(doc);
  const refusals: Refusal[] = [];
  const gone = new Set<string>();
  for (const layer of chosen) {
    if (effectiveState(layer, groups).locked)
      refusals.push({
        code: "LAYER_LOCKED",
        layerId: layer.id,
        message: `${q(layer.name)} is locked and was not deleted. Unlock it first.`,
      });
    else gone.add(layer.id);
  }
  if (gone.size === 0) return refused(state, ...refusals);
  const next: DesignDoc = {
    ...doc,
    objects: doc.objects.filter((o) => !gone.has(o.id)),
    selectedIds: doc.selectedIds.filter((id) => !gone.has(id)),
  };
  return done(state, next, { refusals });
}

/** Copies 4 mm down and right, unlocked, in front within their group, and selected. */
export function duplicateSelection(state: DesignState, area: Area | null = null): DesignResult {
  const doc = state.doc;
  const chosen = selectedLayers(doc);
  if (chosen.length === 0)
    return refused(state, {
      code: "NOTHING_SELECTED",
      layerId: null,
      message: "Select a layer to duplicate it.",
    });
  const taken = layerIds(doc);
  const objects = [...doc.objects];
  const copies: string[] = [];
  for (const layer of chosen) {
    const id = freshId("obj", taken);
    taken.add(id);
    copies.push(id);
    const copy = {
      ...layer,
      id,
      name: `${layer.name} copy`,
      locked: false,
      placement: { ...layer.placement, xMm: layer.placement.xMm + 4, yMm: layer.placement.yMm + 4 },
    } as Layer;
    // In front of every layer that shares the original's group.
    let at = -1;
    objects.forEach((o, i) => {
      if (o.groupId === layer.groupId) at = i;
    });
    objects.splice(at + 1, 0, copy);
  }
  const next = { ...doc, objects, selectedIds: copies };
  return done(state, next, { outside: hasArea(area) ? overhangReports(next, area, copies) : [] });
}

export type ReorderMove = "front" | "back" | "forward" | "backward";

/** Moves a layer among the layers of its own group; the others keep their places. */
export function reorderLayer(state: DesignState, id: string, move: ReorderMove): DesignResult {
  const doc = state.doc;
  const layer = layerById(doc, id);
  if (!layer) return refused(state, unknownLayer(id));
  const siblings = siblingsOf(doc, layer);
  const slots = siblings.map((s) => doc.objects.indexOf(s));
  const order = [...siblings];
  const at = order.indexOf(layer);
  order.splice(at, 1);
  const to =
    move === "front"
      ? order.length
      : move === "back"
        ? 0
        : move === "forward"
          ? Math.min(order.length, at + 1)
          : Math.max(0, at - 1);
  order.splice(to, 0, layer);
  const objects = [...doc.objects];
  slots.forEach((slot, i) => (objects[slot] = order[i]!));
  return done(state, { ...doc, objects });
}

// ---- changing layers ------------------------------------------------------------------------

/** Common and kind fields; null removes a mask, a production role or the adjustments. */
export type LayerPatch = {
  name?: string;
  visible?: boolean;
  locked?: boolean;
  placement?: Partial<LayerPlacement>;
  opacity?: number;
  blendMode?: Layer["blendMode"] | null;
  mask?: Layer["mask"] | null;
  productionRole?: Layer["productionRole"] | null;
  adjustments?: Layer["adjustments"] | null;
  text?: string;
  style?: Partial<TextStyle>;
  artworkId?: string;
  source?: ImageLayer["source"];
  pathData?: string;
  sourceWidthMm?: number;
  sourceHeightMm?: number;
  fillHex?: string | null;
  fillRule?: PathLayer["fillRule"];
  stroke?: PathLayer["stroke"];
};

const optional = ["blendMode", "mask", "productionRole", "adjustments"] as const;

function patched(layer: Layer, patch: LayerPatch, locked: boolean): Layer {
  const out: Record<string, unknown> = { ...layer };
  if (typeof patch.name === "string") out.name = patch.name;
  if (typeof patch.visible === "boolean") out.visible = patch.visible;
  if (typeof patch.locked === "boolean") out.locked = patch.locked;
  if (patch.placement && !locked) out.placement = mergePlacement(layer.placement, patch.placement);
  if (typeof patch.opacity === "number" && Number.isFinite(patch.opacity))
    out.opacity = Math.min(1, Math.max(0, patch.opacity));
  for (const key of optional) {
    if (!(key in patch) || patch[key] === undefined) continue;
    if (patch[key] === null) delete out[key];
    else out[key] = patch[key];
  }
  if (layer.kind === "text") {
    if (typeof patch.text === "string") out.text = patch.text;
    if (patch.style) out.style = mergeTextStyle(textStyleOf(layer), patch.style);
  } else if (layer.kind === "image") {
    if (typeof patch.artworkId === "string") out.artworkId = patch.artworkId;
    if (patch.source) out.source = patch.source;
  } else {
    for (const key of ["pathData", "sourceWidthMm", "sourceHeightMm", "fillRule", "stroke"] as const)
      if (patch[key] !== undefined) out[key] = patch[key];
    if (patch.fillHex !== undefined) out.fillHex = patch.fillHex === null ? null : hexColour(patch.fillHex);
  }
  return out as Layer;
}

/** Merges a patch into one layer; a locked layer keeps its placement. */
export function updateLayer(state: DesignState, id: string, patch: LayerPatch): DesignResult {
  const layer = layerById(state.doc, id);
  if (!layer) return refused(state, unknownLayer(id));
  const locked = effectiveState(layer, groupsOf(state.doc)).locked;
  return done(state, replaceLayer(state.doc, patched(layer, patch, locked)));
}

export function updateSelection(state: DesignState, patch: LayerPatch): DesignResult {
  const chosen = selectedLayers(state.doc);
  if (chosen.length === 0)
    return refused(state, {
      code: "NOTHING_SELECTED",
      layerId: null,
      message: "Select at least one layer first.",
    });
  const groups = groupsOf(state.doc);
  const changed = new Map(chosen.map((l) => [l.id, patched(l, patch, effectiveState(l, groups).locked)]));
  return done(state, { ...state.doc, objects: state.doc.objects.map((o) => changed.get(o.id) ?? o) });
}

export type GroupPatch = { name?: string; visible?: boolean; locked?: boolean; opacity?: number };

const replaceGroup = (doc: DesignDoc, group: Group): DesignDoc => ({
  ...doc,
  groups: (doc.groups ?? []).map((g) => (g.id === group.id ? group : g)),
});

export function updateGroup(state: DesignState, id: string, patch: GroupPatch): DesignResult {
  const group = state.doc.groups?.find((g) => g.id === id);
  if (!group) return refused(state, unknownGroup);
  const next = { ...group };
  if (typeof patch.name === "string" && patch.name.trim() !== "") next.name = patch.name.trim();
  if (typeof patch.visible === "boolean") next.visible = patch.visible;
  if (typeof patch.locked === "boolean") next.locked = patch.locked;
  if (typeof patch.opacity === "number" && Number.isFinite(patch.opacity))
    next.opacity = Math.min(1, Math.max(0, patch.opacity));
  return done(state, replaceGroup(state.doc, next));
}

/** The layer, or the refusal that stands in its way (unknown, or locked with this wording). */
function editable(
  state: DesignState,
  id: string,
  lockedText: (name: string) => string,
): { layer: Layer } | { refusal: Refusal } {
  const layer = layerById(state.doc, id);
  if (!layer) return { refusal: unknownLayer(id) };
  if (effectiveState(layer, groupsOf(state.doc)).locked)
    return { refusal: { code: "LAYER_LOCKED", layerId: id, message: lockedText(layer.name) } };
  return { layer };
}

const notANumber = (id: string, message: string): Refusal => ({ code: "NOT_A_NUMBER", layerId: id, message });

/** Snaps a box's turned bounds to the area's edges and centre within 2 mm, as the print canvas does. */
function snapped(p: LayerPlacement, area: Area) {
  const b = rotatedBounds(p);
  const sx = snapAxis(b.minX, b.maxX - b.minX, area.widthMm);
  const sy = snapAxis(b.minY, b.maxY - b.minY, area.heightMm);
  const guides: Guide[] = [];
  if (sx.guide !== null) guides.push({ axis: "x", mm: sx.guide });
  if (sy.guide !== null) guides.push({ axis: "y", mm: sy.guide });
  return {
    placement: { ...p, xMm: p.xMm + (sx.pos - b.minX), yMm: p.yMm + (sy.pos - b.minY) },
    guides,
  };
}

/** Moves a layer to (x, y), snapping on its turned bounds unless told not to. */
export function moveLayer(
  state: DesignState,
  area: Area | null,
  id: string,
  xMm: number,
  yMm: number,
  options: { snap?: boolean } = {},
): DesignResult {
  if (!hasArea(area)) return refused(state, noArea);
  const found = editable(state, id, (n) => `${q(n)} is locked and did not move. Unlock it to reposition it.`);
  if ("refusal" in found) return refused(state, found.refusal);
  const { layer } = found;
  if (!Number.isFinite(xMm) || !Number.isFinite(yMm))
    return refused(
      state,
      notANumber(id, `That is not a position in millimetres, so ${q(layer.name)} was left where it is.`),
    );
  let placement = { ...layer.placement, xMm, yMm };
  let guides: Guide[] = [];
  if (options.snap !== false) ({ placement, guides } = snapped(placement, area));
  const snapMoved = placement.xMm !== xMm || placement.yMm !== yMm;
  return done(state, replaceLayer(state.doc, withPlacement(layer, placement)), {
    snappedTo: guides,
    snapMoved,
  });
}

/** Resizes by a handle from the box at the drag's start (the layer's own when not given). */
export function resizeLayerByHandle(
  state: DesignState,
  area: Area | null,
  id: string,
  handle: Handle,
  pointer: { x: number; y: number },
  options: { proportional?: boolean; start?: LayerPlacement } = {},
): DesignResult {
  if (!hasArea(area)) return refused(state, noArea);
  const found = editable(
    state,
    id,
    (n) => `${q(n)} is locked and was not resized. Unlock it to change its size.`,
  );
  if ("refusal" in found) return refused(state, found.refusal);
  const { layer } = found;
  if (!Number.isFinite(pointer.x) || !Number.isFinite(pointer.y))
    return refused(
      state,
      notANumber(id, `That is not a position in millimetres, so ${q(layer.name)} was left at its size.`),
    );
  const r = handleResize(options.start ?? layer.placement, handle, pointer, options.proportional ?? false);
  const placement = { ...layer.placement, xMm: r.xMm, yMm: r.yMm, widthMm: r.widthMm, heightMm: r.heightMm };
  const atMinimum = r.widthMm === minSideMm || r.heightMm === minSideMm;
  return done(state, replaceLayer(state.doc, withPlacement(layer, placement)), {
    refusals: atMinimum
      ? [
          {
            code: "MIN_SIZE",
            layerId: id,
            message: `${q(layer.name)} is at the ${minSideMm} mm minimum. It will not go smaller — scale the artwork instead of the box if you need less than that.`,
          },
        ]
      : [],
  });
}

/** Sets the box's width and height as typed; its top-left corner stays. */
export function resizeFromFields(
  state: DesignState,
  area: Area | null,
  id: string,
  widthMm: number,
  heightMm: number,
): DesignResult {
  if (!hasArea(area)) return refused(state, noArea);
  const found = editable(
    state,
    id,
    (n) => `${q(n)} is locked and was not resized. Unlock it to change its size.`,
  );
  if ("refusal" in found) return refused(state, found.refusal);
  const { layer } = found;
  if (!Number.isFinite(widthMm) || !Number.isFinite(heightMm))
    return refused(
      state,
      notANumber(id, `That is not a size in millimetres, so ${q(layer.name)} was left at its size.`),
    );
  if (widthMm <= 0 || heightMm <= 0)
    return refused(state, {
      code: "MIN_SIZE",
      layerId: id,
      message: `${mm(widthMm)} × ${mm(heightMm)} mm is not a size at all, so ${q(layer.name)} was left as it is.`,
    });
  const placement = { ...layer.placement, widthMm, heightMm };
  return done(state, replaceLayer(state.doc, withPlacement(layer, placement)), {
    refusals:
      widthMm < minSideMm || heightMm < minSideMm
        ? [
            {
              code: "MIN_SIZE",
              layerId: id,
              message: `${q(layer.name)} is now ${mm(widthMm)} × ${mm(heightMm)} mm — below the ${minSideMm} mm the drag handles work at, so resize it from these fields.`,
            },
          ]
        : [],
  });
}

export function rotateLayer(state: DesignState, id: string, deg: number): DesignResult {
  const found = editable(state, id, (n) => `${q(n)} is locked and was not rotated. Unlock it to turn it.`);
  if ("refusal" in found) return refused(state, found.refusal);
  const { layer } = found;
  if (!Number.isFinite(deg))
    return refused(state, notANumber(id, `That is not an angle, so ${q(layer.name)} was left as it is.`));
  return done(
    state,
    replaceLayer(state.doc, withPlacement(layer, { ...layer.placement, rotationDeg: normaliseAngle(deg) })),
  );
}

export function mirrorLayer(state: DesignState, id: string, mirrored: boolean): DesignResult {
  const found = editable(state, id, (n) => `${q(n)} is locked and was not mirrored. Unlock it first.`);
  if ("refusal" in found) return refused(state, found.refusal);
  const { layer } = found;
  return done(state, replaceLayer(state.doc, withPlacement(layer, { ...layer.placement, mirrored })));
}

export type Alignment = "left" | "hcenter" | "right" | "top" | "vcenter" | "bottom";

/** Lines the selection up with the area by its turned bounds; locked layers stay. */
export function alignSelection(state: DesignState, area: Area | null, how: Alignment): DesignResult {
  if (!hasArea(area)) return refused(state, noArea);
  const chosen = selectedLayers(state.doc);
  if (chosen.length === 0)
    return refused(state, {
      code: "NOTHING_SELECTED",
      layerId: null,
      message: "Select a layer to align it.",
    });
  const groups = groupsOf(state.doc);
  const refusals: Refusal[] = [];
  const moved = new Map<string, Layer>();
  for (const layer of chosen) {
    if (effectiveState(layer, groups).locked) {
      refusals.push({
        code: "LAYER_LOCKED",
        layerId: layer.id,
        message: `${q(layer.name)} is locked and was not aligned.`,
      });
      continue;
    }
    const b = rotatedBounds(layer.placement);
    const dx =
      how === "left"
        ? -b.minX
        : how === "right"
          ? area.widthMm - b.maxX
          : how === "hcenter"
            ? area.widthMm / 2 - (b.minX + b.maxX) / 2
            : 0;
    const dy =
      how === "top"
        ? -b.minY
        : how === "bottom"
          ? area.heightMm - b.maxY
          : how === "vcenter"
            ? area.heightMm / 2 - (b.minY + b.maxY) / 2
            : 0;
    const p = layer.placement;
    moved.set(layer.id, withPlacement(layer, { ...p, xMm: p.xMm + dx, yMm: p.yMm + dy }));
  }
  if (moved.size === 0) return refused(state, ...refusals);
  const doc = { ...state.doc, objects: state.doc.objects.map((o) => moved.get(o.id) ?? o) };
  return done(state, doc, { refusals, outside: overhangReports(doc, area, [...moved.keys()]) });
}

/** Scales a box so its turned bounds fit inside (contain) or fill (cover) the area, centred. */
export function fitLayer(
  state: DesignState,
  area: Area | null,
  id: string,
  mode: "contain" | "cover",
): DesignResult {
  if (!hasArea(area)) return refused(state, noArea);
  const found = editable(state, id, (n) => `${q(n)} is locked and was not resized. Unlock it to fit it.`);
  if ("refusal" in found) return refused(state, found.refusal);
  const { layer } = found;
  const b = rotatedBounds(layer.placement);
  const bw = b.maxX - b.minX;
  const bh = b.maxY - b.minY;
  const kw = area.widthMm / bw;
  const kh = area.heightMm / bh;
  const k = mode === "contain" ? Math.min(kw, kh) : Math.max(kw, kh);
  if (!Number.isFinite(k) || !(k > 0)) return refused(state);
  const widthMm = layer.placement.widthMm * k;
  const heightMm = layer.placement.heightMm * k;
  const placement = {
    ...layer.placement,
    xMm: (area.widthMm - widthMm) / 2,
    yMm: (area.heightMm - heightMm) / 2,
    widthMm,
    heightMm,
  };
  const doc = replaceLayer(state.doc, withPlacement(layer, placement));
  return done(state, doc, { outside: overhangReports(doc, area, [id]) });
}

/** Shrinks every layer together (never enlarges) about their common bounds and centres them. */
export function fitDesign(state: DesignState, area: Area | null): DesignResult {
  if (!hasArea(area)) return refused(state, noArea);
  const doc = state.doc;
  if (doc.objects.length === 0)
    return refused(state, {
      code: "NOTHING_SELECTED",
      layerId: null,
      message: "There are no layers to fit.",
    });
  const groups = groupsOf(doc);
  const locked = doc.objects.filter((o) => effectiveState(o, groups).locked);
  if (locked.length > 0) {
    const names = locked.map((l) => q(l.name)).join(", ");
    return refused(state, {
      code: "LAYER_LOCKED",
      layerId: null,
      message:
        locked.length === 1
          ? `${names} is locked. Fitting the design moves every layer together, so a locked one would be left behind and the composition broken — unlock it first.`
          : `${names} are locked. Fitting the design moves every layer together, so locked ones would be left behind and the composition broken — unlock them first.`,
    });
  }
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const o of doc.objects) {
    const b = rotatedBounds(o.placement);
    minX = Math.min(minX, b.minX);
    minY = Math.min(minY, b.minY);
    maxX = Math.max(maxX, b.maxX);
    maxY = Math.max(maxY, b.maxY);
  }
  const k = Math.min(1, area.widthMm / (maxX - minX), area.heightMm / (maxY - minY));
  if (!Number.isFinite(k) || !(k > 0)) return refused(state);
  const bx = (minX + maxX) / 2;
  const by = (minY + maxY) / 2;
  const ax = area.widthMm / 2;
  const ay = area.heightMm / 2;
  const objects = doc.objects.map((o) => {
    const p = o.placement;
    // At scale 1 only the offset applies, so an already centred design stays exactly where it is.
    if (k === 1) {
      const dx = ax - bx;
      const dy = ay - by;
      return dx === 0 && dy === 0 ? o : withPlacement(o, { ...p, xMm: p.xMm + dx, yMm: p.yMm + dy });
    }
    const cx = ax + (p.xMm + p.widthMm / 2 - bx) * k;
    const cy = ay + (p.yMm + p.heightMm / 2 - by) * k;
    const widthMm = p.widthMm * k;
    const heightMm = p.heightMm * k;
    return withPlacement(o, { ...p, xMm: cx - widthMm / 2, yMm: cy - heightMm / 2, widthMm, heightMm });
  });
  const next = { ...doc, objects };
  return done(state, next, { outside: overhangReports(next, area) });
}

// ---- groups ---------------------------------------------------------------------------------

/**
 * Groups the selection: the selected layers and every group whose members are all selected go
 * into a new group under their lowest common ancestor, and move together to the place of the
 * front-most selected layer.
 */
export function groupSelection(state: DesignState, name = ""): DesignResult {
  const doc = state.doc;
  const chosen = selectedLayers(doc);
  if (chosen.length === 0)
    return refused(state, {
      code: "NOTHING_SELECTED",
      layerId: null,
      message: "Select the layers to group first.",
    });
  const groups = groupsOf(doc);
  const known = new Set(groups.map((g) => g.id));
  const home = (l: Layer) => (l.groupId !== undefined && known.has(l.groupId) ? l.groupId : null);
  const picked = new Set(chosen.map((l) => l.id));
  // Groups wholly selected; of those, the outermost are taken in whole.
  const whole = new Set(
    groups
      .filter((g) => {
        const members = groupMembers(doc, g.id);
        return members.length > 0 && members.every((m) => picked.has(m.id));
      })
      .map((g) => g.id),
  );
  const takenGroups = groups.filter(
    (g) => whole.has(g.id) && !(g.parentId !== null && whole.has(g.parentId)),
  );
  const takenLayers = chosen.filter((l) => {
    const h = home(l);
    return h === null || !whole.has(h);
  });
  // The containers of what is taken in; the new group goes under the deepest one they all share.
  const containers = [...takenGroups.map((g) => g.parentId), ...takenLayers.map(home)];
  const chainOf = (id: string | null) => (id === null ? [] : groupChain(groups, id).map((g) => g.id));
  let common = chainOf(containers[0] ?? null);
  for (const c of containers.slice(1)) {
    const other = new Set(chainOf(c));
    common = common.filter((id) => other.has(id));
  }
  const parentId = common[0] ?? null;
  const id = freshId("group", new Set(groups.map((g) => g.id)));
  const group: Group = {
    id,
    name: name.trim() || "Group",
    parentId,
    visible: true,
    locked: false,
    opacity: 1,
  };
  const takenGroupIds = new Set(takenGroups.map((g) => g.id));
  const directLayers = new Set(takenLayers.map((l) => l.id));
  const nextGroups = [...groups.map((g) => (takenGroupIds.has(g.id) ? { ...g, parentId: id } : g)), group];
  // Every member (selected layers; wholly selected groups hold only selected layers) moves as one
  // block to where the front-most selected layer stood.
  const front = Math.max(...chosen.map((l) => doc.objects.indexOf(l)));
  const before = doc.objects.slice(0, front + 1).filter((o) => !picked.has(o.id));
  const after = doc.objects.slice(front + 1).filter((o) => !picked.has(o.id));
  const block = doc.objects
    .filter((o) => picked.has(o.id))
    .map((o) => (directLayers.has(o.id) ? { ...o, groupId: id } : o));
  return done(state, { ...doc, objects: [...before, ...block, ...after], groups: nextGroups });
}

/** Members and child groups move to the group's parent; the group goes. */
export function ungroup(state: DesignState, groupId: string): DesignResult {
  const doc = state.doc;
  const groups = groupsOf(doc);
  const group = groups.find((g) => g.id === groupId);
  if (!group) return refused(state, unknownGroup);
  const up = group.parentId;
  const objects = doc.objects.map((o) => {
    if (o.groupId !== groupId) return o;
    if (up !== null) return { ...o, groupId: up };
    return omit(o, "groupId") as Layer;
  });
  const rest = groups
    .filter((g) => g.id !== groupId)
    .map((g) => (g.parentId === groupId ? { ...g, parentId: up } : g));
  return done(state, { ...omit(doc, "groups"), objects, ...(rest.length > 0 && { groups: rest }) });
}

export function renameGroup(state: DesignState, groupId: string, name: string): DesignResult {
  const group = state.doc.groups?.find((g) => g.id === groupId);
  if (!group) return refused(state, unknownGroup);
  if (name.trim() === "")
    return refused(state, {
      code: "EMPTY_NAME",
      layerId: null,
      message: "A group needs a name — it was left as it was.",
    });
  return done(state, replaceGroup(state.doc, { ...group, name: name.trim() }));
}

export function renameLayer(state: DesignState, id: string, name: string): DesignResult {
  const layer = layerById(state.doc, id);
  if (!layer) return refused(state, unknownLayer(id));
  if (name.trim() === "")
    return refused(state, {
      code: "EMPTY_NAME",
      layerId: id,
      message: "A layer needs a name — it was left as it was.",
    });
  return done(state, replaceLayer(state.doc, { ...layer, name: name.trim() }));
}

/** Flips a group's collapsed flag in the layer panel; not an undo step. */
export function collapseGroup(state: DesignState, groupId: string): DesignResult {
  const group = state.doc.groups?.find((g) => g.id === groupId);
  if (!group) return refused(state, unknownGroup);
  const { collapsed, ...rest } = group;
  return done(state, replaceGroup(state.doc, collapsed ? rest : { ...rest, collapsed: true }), {}, false);
}

/** Selects every layer inside the group and its sub-groups; not an undo step. */
export function selectGroupMembers(state: DesignState, groupId: string): DesignResult {
  if (!state.doc.groups?.some((g) => g.id === groupId)) return refused(state, unknownGroup);
  const ids = groupMembers(state.doc, groupId).map((l) => l.id);
  return done(state, { ...state.doc, selectedIds: ids }, {}, false);
}

/** Sets (or, without a value, clears) the machine operation of the given layers. */
export function assignOperation(
  state: DesignState,
  ids: readonly string[],
  value: string | null,
): DesignResult {
  if (value !== null && !layerOperations.includes(value as LayerOperation))
    return refused(state, {
      code: "OPERATION_NOT_ALLOWED",
      layerId: null,
      message: `${q(value)} is not an operation this app knows.`,
    });
  const wanted = new Set(ids);
  const present = state.doc.objects.filter((o) => wanted.has(o.id));
  const missing = ids.filter((id) => !present.some((o) => o.id === id));
  const refusals: Refusal[] = [];
  if (missing.length > 0)
    refusals.push({
      code: "LAYER_UNKNOWN",
      layerId: missing.length === 1 ? missing[0]! : null,
      message:
        missing.length === 1
          ? "That layer is no longer in the design."
          : "Those layers are no longer in the design.",
    });
  const changed = new Map<string, Layer>();
  for (const layer of present) {
    if (value === null) {
      changed.set(layer.id, omit(layer, "operation") as Layer);
    } else if (layer.kind === "image" && value !== "print") {
      const label = operationLabels[value as LayerOperation] ?? "that";
      refusals.push({
        code: "OPERATION_NOT_ALLOWED",
        layerId: layer.id,
        message: `${q(layer.name)} is an image, so it can only be printed — ${label} was not assigned to it.`,
      });
    } else changed.set(layer.id, { ...layer, operation: value as LayerOperation });
  }
  if (changed.size === 0) return refused(state, ...refusals);
  return done(
    state,
    { ...state.doc, objects: state.doc.objects.map((o) => changed.get(o.id) ?? o) },
    { refusals },
  );
}

// ---- selection ------------------------------------------------------------------------------

const cleanSelection = (doc: DesignDoc, ids: readonly string[]) => {
  const present = layerIds(doc);
  const seen = new Set<string>();
  return ids.filter((id) => present.has(id) && !seen.has(id) && (seen.add(id), true));
};

export const select = (state: DesignState, ids: readonly string[]): DesignResult =>
  done(state, { ...state.doc, selectedIds: cleanSelection(state.doc, ids) }, {}, false);

export function toggleSelection(state: DesignState, id: string): DesignResult {
  const ids = state.doc.selectedIds;
  return select(state, ids.includes(id) ? ids.filter((x) => x !== id) : [...ids, id]);
}

export const clearSelection = (state: DesignState): DesignResult => select(state, []);

// ---- the print canvas's artwork -------------------------------------------------------------

export type PlacePrintResult = DesignResult & {
  /** The info to show: already there, or where it went. */
  note: string | null;
  /** Why nothing was added, in full. */
  failure: string | null;
};

/**
 * Puts the print canvas's artwork into the design at its printed size, position and rotation. A
 * missing design starts as a new document in the garment colour; an artwork already in the
 * design is left as it is.
 */
export function placePrintArtwork(
  state: DesignState | null,
  area: Area | null,
  art: ArtworkSize,
  placement: Pick<LayerPlacement, "xMm" | "yMm" | "widthMm" | "heightMm" | "rotationDeg">,
  garmentColorHex = "#ffffff",
): PlacePrintResult {
  const start = state ?? newDesignState(newDocument(garmentColorHex));
  const file = art.fileName;
  const present = start.doc.objects.some((o) => o.kind === "image" && o.artworkId === art.id);
  if (present)
    return {
      ...refused(start),
      note: `${q(file)} is already in the design. Place more artwork, then Use this design.`,
      failure: null,
    };
  // The steps run on a history-free copy so that the whole placing is one undo step.
  const scratch = newDesignState(start.doc);
  const fail = (r: DesignResult): PlacePrintResult => {
    const first = r.refusals[0];
    return {
      ...refused(start, ...r.refusals),
      note: null,
      failure: `${q(file)} could not be added to the design${first ? `: ${first.message}` : "."}`,
    };
  };
  const added = addImage(scratch, area, art, file);
  if (!added.changed) return fail(added);
  const id = added.state.doc.selectedIds[0]!;
  const sized = resizeFromFields(added.state, area, id, placement.widthMm, placement.heightMm);
  if (!sized.changed && sized.refusals.length > 0) return fail(sized);
  const moved = moveLayer(sized.state, area, id, placement.xMm, placement.yMm, { snap: false });
  if (!moved.changed && moved.refusals.length > 0) return fail(moved);
  const turned = rotateLayer(moved.state, id, placement.rotationDeg);
  if (!turned.changed && turned.refusals.length > 0) return fail(turned);
  const result = done(start, turned.state.doc);
  return {
    ...result,
    changed: true,
    note: `${q(file)} is in the design where it was on the print. Choose another image in the artwork list and Place artwork, arrange them, then Use this design to print them together.`,
    failure: null,
  };
}
