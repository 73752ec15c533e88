// The layered design document: its records, the defaults and merge rules of its fields, layer and
// group ids, the group tree with its repair, and a layer's effective state through its groups.
import { readPathData } from "./paths";
import type { PathReading } from "./paths";

export const blendModes = [
  "normal",
  "multiply",
  "screen",
  "overlay",
  "soft-light",
  "hard-light",
  "darken",
  "lighten",
  "color-dodge",
  "color-burn",
  "difference",
  "hue",
  "saturation",
  "color",
  "luminosity",
] as const;
export type BlendMode = (typeof blendModes)[number];

export const productionRoles = [
  "artwork",
  "white-underbase",
  "white-highlight",
  "spot-color",
  "varnish",
  "primer",
  "cut-line",
  "guide",
  "non-print",
] as const;
export type ProductionRole = (typeof productionRoles)[number];

export const layerOperations = [
  "basic-cut",
  "draw",
  "score",
  "foil",
  "engrave",
  "deboss",
  "perforate",
  "print",
] as const;
export type LayerOperation = (typeof layerOperations)[number];

export const operationLabels: Record<LayerOperation, string> = {
  "basic-cut": "Cut",
  draw: "Draw",
  score: "Score",
  foil: "Foil",
  engrave: "Engrave",
  deboss: "Deboss",
  perforate: "Perforate",
  print: "Print",
};

/** Printable-area millimetres; the rotation turns the box about its centre. */
export type LayerPlacement = {
  xMm: number;
  yMm: number;
  widthMm: number;
  heightMm: number;
  rotationDeg: number;
  mirrored: boolean;
};

export type Mask = {
  enabled: boolean;
  inverted: boolean;
  /** 0..1. */
  density: number;
  /** Absent means uniform. */
  mode?: "ellipse" | "rounded-rect";
  /** 0..0.45, only with a mode. */
  inset?: number;
  /** A stored brush mask. */
  dataRef?: string;
};

/** Each 0..2, 1 leaves the picture as it is. */
export type Adjustments = { brightness: number; contrast: number; saturation: number };

type LayerCommon = {
  id: string;
  name: string;
  visible: boolean;
  locked: boolean;
  placement: LayerPlacement;
  /** 0..1. */
  opacity: number;
  blendMode?: BlendMode;
  mask?: Mask;
  /** Absent means artwork; "guide" and "non-print" layers never print. */
  productionRole?: ProductionRole;
  adjustments?: Adjustments;
  operation?: LayerOperation;
  groupId?: string;
};

export type ImageSource = {
  originalArtworkId: string;
  originalWidthPx?: number;
  originalHeightPx?: number;
  sourceDpi?: number;
  sourceFileType?: string;
};

export type TextStyle = {
  fontFamily: string;
  /** The height of a capital H. */
  fontSizeMm: number;
  weight: number;
  italic: boolean;
  align: "left" | "center" | "right";
  colorHex: string;
  lineHeight: number;
  letterSpacingMm: number;
};

export type Stroke = { colorHex: string; widthMm: number };

/** `artworkId` is empty for a template's placeholder. */
export type ImageLayer = LayerCommon & { kind: "image"; artworkId: string; source?: ImageSource };
export type TextLayer = LayerCommon & { kind: "text"; text: string; style: TextStyle };
/** `pathData` is drawn at `sourceWidthMm` × `sourceHeightMm` and scaled to the box. */
export type PathLayer = LayerCommon & {
  kind: "path";
  pathData: string;
  sourceWidthMm: number;
  sourceHeightMm: number;
  fillHex: string | null;
  fillRule: "nonzero" | "evenodd";
  stroke: Stroke | null;
};
export type Layer = ImageLayer | TextLayer | PathLayer;

export type Group = {
  id: string;
  name: string;
  parentId: string | null;
  collapsed?: boolean;
  visible: boolean;
  locked: boolean;
  opacity: number;
};

export type Garment = { style: string; colorHex: string; visible: boolean };

export type DesignDoc = {
  /** Back to front. */
  objects: Layer[];
  /** In selection order. */
  selectedIds: string[];
  garment: Garment;
  /** Present only while at least one group exists. */
  groups?: Group[];
};

/**
 * A document with its undo history. Documents are never changed in place: an edit makes a new
 * document that shares every layer it did not touch, so the history costs only what changed.
 */
export type DesignState = {
  doc: DesignDoc;
  /** Earlier documents, oldest first, at most 100. */
  past: DesignDoc[];
  /** Documents undone, most recent last. */
  future: DesignDoc[];
  /** The document when the running drag began, or null. */
  gestureBase: DesignDoc | null;
};

export const historyLimit = 100;

export const newDocument = (garmentColorHex = "#ffffff"): DesignDoc => ({
  objects: [],
  selectedIds: [],
  garment: { style: "tee", colorHex: hexColour(garmentColorHex) ?? "#ffffff", visible: true },
});

export const newDesignState = (doc: DesignDoc = newDocument()): DesignState => ({
  doc,
  past: [],
  future: [],
  gestureBase: null,
});

// ---- field rules ----------------------------------------------------------------------------

/** "#rrggbb" in lower case for "#rrggbb", "rrggbb" or "#rgb"; null for anything else. */
export function hexColour(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const m = /^#?([0-9a-f]{6})$/i.exec(value.trim()) ?? /^#([0-9a-f]{3})$/i.exec(value.trim());
  if (!m) return null;
  const digits = m[1]!.toLowerCase();
  return `#${digits.length === 3 ? [...digits].map((d) => d + d).join("") : digits}`;
}

export const defaultTextStyle: TextStyle = {
  fontFamily: "Helvetica",
  fontSizeMm: 12,
  weight: 400,
  italic: false,
  align: "center",
  colorHex: "#000000",
  lineHeight: 1.2,
  letterSpacingMm: 0,
};

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/** A partial style over an old one; what does not make sense keeps the old value. */
export function mergeTextStyle(old: TextStyle, patch: Partial<TextStyle> | null | undefined): TextStyle {
  if (!patch) return old;
  const out = { ...old };
  if (typeof patch.fontFamily === "string" && patch.fontFamily.trim() !== "")
    out.fontFamily = patch.fontFamily;
  if (finite(patch.fontSizeMm)) out.fontSizeMm = Math.max(0.1, patch.fontSizeMm);
  if (finite(patch.weight)) out.weight = Math.min(900, Math.max(100, patch.weight));
  if (typeof patch.italic === "boolean") out.italic = patch.italic;
  if (patch.align === "left" || patch.align === "center" || patch.align === "right") out.align = patch.align;
  const colour = hexColour(patch.colorHex);
  if (colour) out.colorHex = colour;
  if (finite(patch.lineHeight)) out.lineHeight = Math.max(0.1, patch.lineHeight);
  if (finite(patch.letterSpacingMm)) out.letterSpacingMm = patch.letterSpacingMm;
  return out;
}

/** A stored style may miss fields or carry wrong ones: read it over the defaults. */
export const textStyleOf = (layer: TextLayer): TextStyle =>
  mergeTextStyle(defaultTextStyle, layer.style as Partial<TextStyle>);

export const defaultPlacement: LayerPlacement = {
  xMm: 0,
  yMm: 0,
  widthMm: 2,
  heightMm: 2,
  rotationDeg: 0,
  mirrored: false,
};

/** An angle brought into 0..360. */
export function normaliseAngle(deg: number): number {
  const r = ((deg % 360) + 360) % 360;
  return r === 360 || Object.is(r, -0) ? 0 : r;
}

export function mergePlacement(
  old: LayerPlacement,
  patch: Partial<LayerPlacement> | null | undefined,
): LayerPlacement {
  if (!patch) return old;
  const out = { ...old };
  if (finite(patch.xMm)) out.xMm = patch.xMm;
  if (finite(patch.yMm)) out.yMm = patch.yMm;
  if (finite(patch.widthMm) && patch.widthMm > 0) out.widthMm = patch.widthMm;
  if (finite(patch.heightMm) && patch.heightMm > 0) out.heightMm = patch.heightMm;
  if (finite(patch.rotationDeg)) out.rotationDeg = normaliseAngle(patch.rotationDeg);
  if (typeof patch.mirrored === "boolean") out.mirrored = patch.mirrored;
  return out;
}

/** The first line, trimmed; "Text" when empty; past 24 characters cut to 23 and "…". */
export function textLayerName(text: string): string {
  const first = (text.split(/\r\n|\r|\n/)[0] ?? "").trim();
  if (first === "") return "Text";
  const chars = [...first];
  return chars.length > 24 ? `${chars.slice(0, 23).join("")}…` : first;
}

// ---- ids ------------------------------------------------------------------------------------

/** `wanted`, or with "-2", "-3" … appended until it is free. */
export function freeId(wanted: string, taken: ReadonlySet<string>): string {
  if (!taken.has(wanted)) return wanted;
  for (let k = 2; ; k++) if (!taken.has(`${wanted}-${k}`)) return `${wanted}-${k}`;
}

/** "{prefix}-{n}" with n one more than the largest in use, tried 16 times before suffixes. */
export function freshId(prefix: "obj" | "group", taken: ReadonlySet<string>): string {
  const pattern = new RegExp(`^${prefix}-(\\d+)$`);
  let largest = 0;
  for (const id of taken) {
    const m = pattern.exec(id);
    if (m) largest = Math.max(largest, Number(m[1]));
  }
  for (let i = 1; i <= 16; i++) {
    const candidate = `${prefix}-${largest + i}`;
    if (!taken.has(candidate)) return candidate;
  }
  return freeId(`${prefix}-${largest + 1}`, taken);
}

export const layerIds = (doc: DesignDoc): Set<string> => new Set(doc.objects.map((o) => o.id));
export const groupIds = (doc: DesignDoc): Set<string> => new Set((doc.groups ?? []).map((g) => g.id));

// ---- path layers ----------------------------------------------------------------------------

export const maxPathDataChars = 2_097_152;

export type PathFields = Pick<
  PathLayer,
  "pathData" | "sourceWidthMm" | "sourceHeightMm" | "fillHex" | "fillRule" | "stroke"
> & { operation?: string };

/** Why a path cannot be a layer, in words that follow "was not added: ", or null when it can. */
export function pathProblem(p: PathFields, reading?: Pick<PathReading, "pieces">): string | null {
  if (typeof p.pathData !== "string" || p.pathData === "")
    return "it has no outline (the path data is empty)";
  if (p.pathData.length > maxPathDataChars)
    return `its outline is ${p.pathData.length} characters, past the ${maxPathDataChars} limit`;
  if (!(finite(p.sourceWidthMm) && p.sourceWidthMm > 0))
    return "its source width is not a positive number of millimetres";
  if (!(finite(p.sourceHeightMm) && p.sourceHeightMm > 0))
    return "its source height is not a positive number of millimetres";
  if (p.fillHex !== null && !hexColour(p.fillHex))
    return `its fill colour "${String(p.fillHex)}" is not a colour`;
  if (p.fillRule !== "nonzero" && p.fillRule !== "evenodd")
    return `its fill rule "${String(p.fillRule)}" is not nonzero or evenodd`;
  if (p.stroke !== null) {
    if (typeof p.stroke !== "object" || !("colorHex" in p.stroke) || !("widthMm" in p.stroke))
      return "its stroke is malformed";
    if (!hexColour(p.stroke.colorHex))
      return `its stroke colour "${String(p.stroke.colorHex)}" is not a colour`;
    if (!(finite(p.stroke.widthMm) && p.stroke.widthMm > 0))
      return "its stroke width is not a positive number of millimetres";
  }
  if (p.operation !== undefined && !layerOperations.includes(p.operation as LayerOperation))
    return `its operation "${String(p.operation)}" is not one this app knows`;
  // Every segment read is a drawable one; a count of none leaves only empty subpaths.
  const read = reading ?? readPathData(p.pathData);
  if (read.pieces === 0) return "its outline has no drawable segments";
  return null;
}

// ---- groups ---------------------------------------------------------------------------------

/**
 * Duplicate ids keep the first; a parent that does not exist becomes null; a group whose parent
 * chain leads back to itself becomes top-level (in list order, so of two groups naming each
 * other the first is made top-level). An unbroken list comes back as the same array.
 */
export function repairGroups(groups: readonly Group[]): Group[] {
  const seen = new Set<string>();
  let list = groups.filter((g) => (seen.has(g.id) ? false : (seen.add(g.id), true)));
  let changed = list.length !== groups.length;
  list = list.map((g) => {
    if (g.parentId !== null && !seen.has(g.parentId)) {
      changed = true;
      return { ...g, parentId: null };
    }
    return g;
  });
  // Each group has one parent, so the chains end at the top level or run into one circle. The
  // groups are walked in list order, each step once: a walk that meets its own groups again has
  // closed a circle, and the circle's first group in the list becomes top-level (walking each
  // group's chain afresh would take the square of a long chain's length).
  const index = new Map(list.map((g, i) => [g.id, i]));
  const onWalk = 1;
  const done = 2;
  const state = new Uint8Array(list.length);
  for (let i = 0; i < list.length; i++) {
    if (state[i] !== 0) continue;
    const walk: number[] = [];
    let at: number | undefined = i;
    while (at !== undefined && state[at] === 0) {
      state[at] = onWalk;
      walk.push(at);
      const parent: string | null = list[at]!.parentId;
      at = parent === null ? undefined : index.get(parent);
    }
    if (at !== undefined && state[at] === onWalk) {
      let first = at;
      for (let k = walk.indexOf(at); k < walk.length; k++) first = Math.min(first, walk[k]!);
      list[first] = { ...list[first]!, parentId: null };
      changed = true;
    }
    for (const k of walk) state[k] = done;
  }
  return changed ? list : (groups as Group[]);
}

/** The document's groups, repaired. */
export const groupsOf = (doc: DesignDoc): Group[] => repairGroups(doc.groups ?? []);

/** A group and every group above it, innermost first. */
export function groupChain(groups: readonly Group[], groupId: string | undefined | null): Group[] {
  const byId = new Map(groups.map((g) => [g.id, g]));
  const chain: Group[] = [];
  const seen = new Set<string>();
  let at = groupId ?? null;
  while (at !== null && !seen.has(at)) {
    const g = byId.get(at);
    if (!g) break;
    chain.push(g);
    seen.add(at);
    at = g.parentId;
  }
  return chain;
}

/** Whether `groupId` is `ancestorId` or lies inside it. */
export const groupWithin = (groups: readonly Group[], groupId: string | undefined, ancestorId: string) =>
  groupChain(groups, groupId).some((g) => g.id === ancestorId);

export type EffectiveState = { visible: boolean; locked: boolean; opacity: number; maskFactor: number };

/** A layer as its groups make it: hidden or locked by any of them, opacities multiplied. */
export function effectiveState(layer: Layer, groups: readonly Group[]): EffectiveState {
  let visible = layer.visible;
  let locked = layer.locked;
  let opacity = layer.opacity;
  for (const g of groupChain(groups, layer.groupId)) {
    visible &&= g.visible;
    locked ||= g.locked;
    opacity *= g.opacity;
  }
  const m = layer.mask;
  const maskFactor = !m || !m.enabled ? 1 : m.inverted ? 1 - m.density : m.density;
  return { visible, locked, opacity: Math.min(1, Math.max(0, opacity)), maskFactor };
}

export const isLocked = (doc: DesignDoc, layer: Layer): boolean =>
  effectiveState(layer, groupsOf(doc)).locked;

/** A node of the layer tree: a layer, or a group with its children, front-most first. */
export type TreeNode =
  | { kind: "layer"; layer: Layer; position: number }
  | { kind: "group"; group: Group; position: number; children: TreeNode[] };

/**
 * The layer panel's tree, front-most first. A group stands where its front-most member stands
 * (−1 when it has none); a layer naming no existing group is top-level.
 */
export function layerTree(doc: DesignDoc): TreeNode[] {
  const groups = groupsOf(doc);
  const known = new Set(groups.map((g) => g.id));
  const build = (parent: string | null): TreeNode[] => {
    const nodes: TreeNode[] = [];
    doc.objects.forEach((layer, i) => {
      const home = layer.groupId !== undefined && known.has(layer.groupId) ? layer.groupId : null;
      if (home === parent) nodes.push({ kind: "layer", layer, position: i });
    });
    for (const g of groups) {
      if (g.parentId !== parent) continue;
      const children = build(g.id);
      const position = children.reduce((m, c) => Math.max(m, c.position), -1);
      nodes.push({ kind: "group", group: g, position, children });
    }
    return nodes.sort((a, b) => b.position - a.position);
  };
  return build(null);
}

/** The layers inside a group and its sub-groups, back to front. */
export function groupMembers(doc: DesignDoc, groupId: string): Layer[] {
  const groups = groupsOf(doc);
  return doc.objects.filter((o) => o.groupId !== undefined && groupWithin(groups, o.groupId, groupId));
}

/** A copy without one field. */
export function omit<T extends object, K extends keyof T>(record: T, key: K): Omit<T, K> {
  const out = { ...record };
  delete out[key];
  return out;
}
