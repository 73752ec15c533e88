// The design document's stored JSON form: writing it with its schema version, reading it back with
// every layer and group checked, the layers whose artwork left the library, and the short texts a
// saved design is listed with.
import type {
  Adjustments,
  BlendMode,
  DesignDoc,
  Garment,
  Group,
  ImageSource,
  Layer,
  LayerOperation,
  LayerPlacement,
  Mask,
  ProductionRole,
} from "./document";
import {
  blendModes,
  layerOperations,
  maxPathDataChars,
  omit,
  productionRoles,
  repairGroups,
} from "./document";

export const currentSchemaVersion = 3;

const groupHasState = (g: Group) => g.visible === false || g.locked === true || (g.opacity ?? 1) !== 1;

/**
 * 3 when a group is hidden, locked or see-through, or a layer carries a blend mode, mask,
 * production role, adjustments or an image source; 2 with groups, paths, operations or group
 * membership; else 1. Every group has the three fields, so only values that differ from a plain
 * group's count: an older reader would lose them.
 */
export function schemaVersionOf(doc: DesignDoc): 1 | 2 | 3 {
  const groups = doc.groups ?? [];
  if (
    groups.some(groupHasState) ||
    doc.objects.some(
      (o) =>
        o.blendMode !== undefined ||
        o.mask !== undefined ||
        o.productionRole !== undefined ||
        o.adjustments !== undefined ||
        (o.kind === "image" && o.source !== undefined),
    )
  )
    return 3;
  if (
    groups.length > 0 ||
    doc.objects.some((o) => o.kind === "path" || o.operation !== undefined || o.groupId !== undefined)
  )
    return 2;
  return 1;
}

/** The stored text: `schemaVersion` first, then the document's own fields, without the selection. */
export function writeDesign(doc: DesignDoc): string {
  return JSON.stringify({ schemaVersion: schemaVersionOf(doc), ...omit(doc, "selectedIds") });
}

export type ReadFailureCode = "NOT_JSON" | "NOT_A_DESIGN" | "UNSUPPORTED_VERSION" | "BAD_LAYER" | "BAD_GROUP";
export type ReadResult =
  { ok: true; doc: DesignDoc; version: number } | { ok: false; code: ReadFailureCode; message: string };

const fail = (code: ReadFailureCode, message: string): ReadResult => ({ ok: false, code, message });

type Json = Record<string, unknown>;
const isObject = (v: unknown): v is Json => typeof v === "object" && v !== null && !Array.isArray(v);
const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const inRange = (v: unknown, lo: number, hi: number): v is number => finite(v) && v >= lo && v <= hi;
const nonEmpty = (v: unknown): v is string => typeof v === "string" && v !== "";
const sixHex = (v: unknown): v is string => typeof v === "string" && /^#[0-9a-f]{6}$/i.test(v);

/** A field that may be absent (its default) but must have the right type when present. */
function optionalOf<T>(v: unknown, ok: (x: unknown) => x is T, fallback: T): T | undefined {
  if (v === undefined) return fallback;
  return ok(v) ? v : undefined;
}
const isBool = (x: unknown): x is boolean => typeof x === "boolean";
const isText = (x: unknown): x is string => typeof x === "string";

function readPlacement(v: unknown): LayerPlacement | null {
  if (!isObject(v)) return null;
  const { xMm, yMm, widthMm, heightMm } = v;
  if (!finite(xMm) || !finite(yMm) || !finite(widthMm) || !finite(heightMm)) return null;
  const rotationDeg = optionalOf(v.rotationDeg, finite, 0);
  const mirrored = optionalOf(v.mirrored, isBool, false);
  if (rotationDeg === undefined || mirrored === undefined) return null;
  return { xMm, yMm, widthMm, heightMm, rotationDeg, mirrored };
}

function readMask(v: unknown): Mask | null {
  if (!isObject(v)) return null;
  const enabled = optionalOf(v.enabled, isBool, true);
  const inverted = optionalOf(v.inverted, isBool, false);
  const density = optionalOf(v.density, (x): x is number => inRange(x, 0, 1), 1);
  if (enabled === undefined || inverted === undefined || density === undefined) return null;
  if (v.mode !== undefined && v.mode !== "uniform" && v.mode !== "ellipse" && v.mode !== "rounded-rect")
    return null;
  if (v.inset !== undefined && !inRange(v.inset, 0, 0.45)) return null;
  if (v.dataRef !== undefined && typeof v.dataRef !== "string") return null;
  const mask: Mask = { enabled, inverted, density };
  if (v.mode === "ellipse" || v.mode === "rounded-rect") {
    mask.mode = v.mode;
    mask.inset = (v.inset as number | undefined) ?? 0;
  }
  if (nonEmpty(v.dataRef)) mask.dataRef = v.dataRef;
  return mask;
}

function readAdjustments(v: unknown): Adjustments | null {
  if (!isObject(v)) return null;
  const inTwo = (x: unknown): x is number => inRange(x, 0, 2);
  const brightness = optionalOf(v.brightness, inTwo, 1);
  const contrast = optionalOf(v.contrast, inTwo, 1);
  const saturation = optionalOf(v.saturation, inTwo, 1);
  if (brightness === undefined || contrast === undefined || saturation === undefined) return null;
  return { brightness, contrast, saturation };
}

function readSource(v: unknown): ImageSource | null {
  if (!isObject(v) || !nonEmpty(v.originalArtworkId)) return null;
  const source: ImageSource = { originalArtworkId: v.originalArtworkId };
  for (const key of ["originalWidthPx", "originalHeightPx", "sourceDpi"] as const) {
    if (v[key] === undefined) continue;
    if (!finite(v[key])) return null;
    source[key] = v[key];
  }
  if (v.sourceFileType !== undefined) {
    if (typeof v.sourceFileType !== "string") return null;
    source.sourceFileType = v.sourceFileType;
  }
  return source;
}

/**
 * Whether a value kept as it was read (a text layer's style) can be written back: JSON.parse reads
 * nesting of any depth, but writing one nested deeper than the stack goes throws, and every save,
 * recovery copy and unsaved-changes check writes the design.
 */
function writable(v: unknown): boolean {
  try {
    JSON.stringify(v);
    return true;
  } catch {
    return false;
  }
}

/** One stored layer, checked and brought to its in-memory form; null when it fails its check. */
function readLayer(v: unknown): Layer | null {
  if (!isObject(v) || !nonEmpty(v.id)) return null;
  const placement = readPlacement(v.placement);
  const name = optionalOf(v.name, isText, v.id);
  const visible = optionalOf(v.visible, isBool, true);
  const locked = optionalOf(v.locked, isBool, false);
  const opacity = optionalOf(v.opacity, finite, 1);
  if (
    !placement ||
    name === undefined ||
    visible === undefined ||
    locked === undefined ||
    opacity === undefined
  )
    return null;
  const common: Record<string, unknown> = { id: v.id, name, visible, locked, placement, opacity };
  if (v.operation !== undefined) {
    if (!layerOperations.includes(v.operation as LayerOperation)) return null;
    common.operation = v.operation;
  }
  if (v.groupId !== undefined) {
    if (!nonEmpty(v.groupId)) return null;
    common.groupId = v.groupId;
  }
  if (v.blendMode !== undefined) {
    if (!blendModes.includes(v.blendMode as BlendMode)) return null;
    common.blendMode = v.blendMode;
  }
  if (v.mask !== undefined) {
    const mask = readMask(v.mask);
    if (!mask) return null;
    common.mask = mask;
  }
  if (v.productionRole !== undefined) {
    if (!productionRoles.includes(v.productionRole as ProductionRole)) return null;
    common.productionRole = v.productionRole;
  }
  if (v.adjustments !== undefined) {
    const adjustments = readAdjustments(v.adjustments);
    if (!adjustments) return null;
    common.adjustments = adjustments;
  }
  switch (v.kind) {
    case "image": {
      if (typeof v.artworkId !== "string") return null;
      if (v.operation !== undefined && v.operation !== "print") return null;
      const layer: Record<string, unknown> = { kind: "image", ...common, artworkId: v.artworkId };
      if (v.source !== undefined) {
        const source = readSource(v.source);
        if (!source) return null;
        layer.source = source;
      }
      return layer as Layer;
    }
    case "text":
      if (typeof v.text !== "string" || !isObject(v.style) || !writable(v.style)) return null;
      return { kind: "text", ...common, text: v.text, style: v.style } as Layer;
    case "path": {
      if (!nonEmpty(v.pathData) || v.pathData.length > maxPathDataChars) return null;
      if (!(
        finite(v.sourceWidthMm) &&
        v.sourceWidthMm > 0 &&
        finite(v.sourceHeightMm) &&
        v.sourceHeightMm > 0
      ))
        return null;
      if (v.fillHex !== null && !sixHex(v.fillHex)) return null;
      if (v.fillRule !== "nonzero" && v.fillRule !== "evenodd") return null;
      let stroke: { colorHex: string; widthMm: number } | null = null;
      if (v.stroke !== null) {
        if (
          !isObject(v.stroke) ||
          !sixHex(v.stroke.colorHex) ||
          !(finite(v.stroke.widthMm) && v.stroke.widthMm > 0)
        )
          return null;
        stroke = { colorHex: v.stroke.colorHex.toLowerCase(), widthMm: v.stroke.widthMm };
      }
      if (!inRange(opacity, 0, 1) || !(placement.widthMm > 0 && placement.heightMm > 0)) return null;
      return {
        kind: "path",
        ...common,
        pathData: v.pathData,
        sourceWidthMm: v.sourceWidthMm,
        sourceHeightMm: v.sourceHeightMm,
        fillHex: v.fillHex === null ? null : (v.fillHex as string).toLowerCase(),
        fillRule: v.fillRule,
        stroke,
      } as Layer;
    }
    default:
      return null;
  }
}

function readGroup(v: unknown): Group | null {
  if (!isObject(v) || !nonEmpty(v.id) || typeof v.name !== "string") return null;
  const parentId = v.parentId === undefined ? null : v.parentId;
  if (parentId !== null && typeof parentId !== "string") return null;
  const visible = optionalOf(v.visible, isBool, true);
  const locked = optionalOf(v.locked, isBool, false);
  const opacity = optionalOf(v.opacity, (x): x is number => inRange(x, 0, 1), 1);
  if (v.collapsed !== undefined && typeof v.collapsed !== "boolean") return null;
  if (visible === undefined || locked === undefined || opacity === undefined) return null;
  return {
    id: v.id,
    name: v.name,
    parentId,
    ...(v.collapsed === true && { collapsed: true }),
    visible,
    locked,
    opacity,
  };
}

function readGarment(v: unknown): Garment {
  const g = isObject(v) ? v : {};
  return {
    style: typeof g.style === "string" ? g.style : "tee",
    colorHex: typeof g.colorHex === "string" ? g.colorHex : "#1a1a1a",
    visible: typeof g.visible === "boolean" ? g.visible : true,
  };
}

/**
 * Orders the layers so that each group's layers are contiguous: a layer keeps its index as its
 * height among its siblings, a group stands at the height of its topmost layer, and the tree is
 * flattened depth first from the lowest height.
 */
function contiguous(objects: Layer[], groups: Group[]): Layer[] {
  // The groups form a tree (their circles are broken and unknown parents dropped before this), so
  // a group's height is the topmost of its own layers and its child groups', taken children first.
  // Lists per parent and an explicit stack keep it in proportion to the document however deep the
  // groups nest.
  const layersIn = new Map<string | null, { height: number; layer: Layer }[]>();
  const groupsIn = new Map<string | null, Group[]>();
  const add = <T>(map: Map<string | null, T[]>, key: string | null, item: T) => {
    const list = map.get(key);
    if (list) list.push(item);
    else map.set(key, [item]);
  };
  objects.forEach((o, i) => add(layersIn, o.groupId ?? null, { height: i, layer: o }));
  for (const g of groups) add(groupsIn, g.parentId, g);
  const top = new Map<string, number>();
  const order: Group[] = [];
  const pending = [...(groupsIn.get(null) ?? [])];
  while (pending.length) {
    const g = pending.pop()!;
    order.push(g);
    pending.push(...(groupsIn.get(g.id) ?? []));
  }
  for (let k = order.length - 1; k >= 0; k--) {
    const g = order[k]!;
    let height = -1;
    for (const l of layersIn.get(g.id) ?? []) height = Math.max(height, l.height);
    for (const c of groupsIn.get(g.id) ?? []) height = Math.max(height, top.get(c.id) ?? -1);
    if (height >= 0) top.set(g.id, height);
  }
  type Item = { height: number; layer?: Layer; group?: string };
  const children = (parent: string | null): Item[] => {
    const items: Item[] = [...(layersIn.get(parent) ?? [])];
    for (const g of groupsIn.get(parent) ?? []) items.push({ height: top.get(g.id) ?? -1, group: g.id });
    return items.sort((a, b) => a.height - b.height);
  };
  const out: Layer[] = [];
  const stack: { items: Item[]; next: number }[] = [{ items: children(null), next: 0 }];
  while (stack.length) {
    const at = stack[stack.length - 1]!;
    const item = at.items[at.next++];
    if (!item) stack.pop();
    else if (item.layer) out.push(item.layer);
    else stack.push({ items: children(item.group!), next: 0 });
  }
  return out;
}

const notJson =
  "This saved design could not be read — the stored text is not valid JSON. Nothing was opened, and the saved copy is untouched.";
const notADesign =
  "This saved design could not be read — it does not have the shape of a design this build understands. It may have been saved by a newer version. Nothing was opened.";
const badLayer =
  "This saved design contains a layer that could not be read, so nothing was opened. A layer this app cannot understand would still take up space in the list and still be counted as part of the design.";
const badGroup =
  "This saved design has a layer group that could not be read, so nothing was opened. The saved copy is untouched.";

/** Reads a stored design; never throws. The first failure ends the reading. */
export function readDesign(text: string): ReadResult {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return fail("NOT_JSON", notJson);
  }
  if (!isObject(parsed) || !Array.isArray(parsed.objects)) return fail("NOT_A_DESIGN", notADesign);
  const version = typeof parsed.schemaVersion === "number" ? parsed.schemaVersion : currentSchemaVersion;
  if (!Number.isFinite(version) || version > currentSchemaVersion)
    return fail(
      "UNSUPPORTED_VERSION",
      `This design was saved by a newer version of Quorvex (format ${version}; this build reads ${currentSchemaVersion}). Nothing was opened — the saved copy is untouched.`,
    );
  let objects: Layer[] = [];
  for (const raw of parsed.objects) {
    const layer = readLayer(raw);
    if (!layer) return fail("BAD_LAYER", badLayer);
    objects.push(layer);
  }
  // Every edit finds its layer by id, so a repeated id would tie two layers together: the later
  // ones get a free id by the document's own rule and are kept.
  const taken = new Set<string>();
  const repeated = new Set<string>();
  for (const o of objects) (taken.has(o.id) ? repeated : taken).add(o.id);
  if (repeated.size > 0) {
    const kept = new Set<string>();
    // The suffix each repeated id was last given: ids are only ever added, so the next free one is
    // further on, and many copies of one id are renamed without trying every suffix before.
    const suffix = new Map<string, number>();
    objects = objects.map((o) => {
      if (!repeated.has(o.id) || !kept.has(o.id)) {
        kept.add(o.id);
        return o;
      }
      // The document's rule (freeId): the id with the first suffix from -2 on that is free.
      let k = suffix.get(o.id) ?? 1;
      do k++;
      while (taken.has(`${o.id}-${k}`));
      suffix.set(o.id, k);
      const id = `${o.id}-${k}`;
      taken.add(id);
      return { ...o, id };
    });
  }
  let groups: Group[] = [];
  if (parsed.groups !== undefined) {
    if (!Array.isArray(parsed.groups)) return fail("BAD_GROUP", badGroup);
    const ids = new Set<string>();
    for (const raw of parsed.groups) {
      const g = readGroup(raw);
      if (!g || ids.has(g.id)) return fail("BAD_GROUP", badGroup);
      ids.add(g.id);
      groups.push(g);
    }
    groups = repairGroups(groups);
  }
  const known = new Set(groups.map((g) => g.id));
  objects = objects.map((o) => {
    if (o.groupId === undefined || known.has(o.groupId)) return o;
    return omit(o, "groupId") as Layer;
  });
  if (groups.length > 0) objects = contiguous(objects, groups);
  return {
    ok: true,
    version,
    doc: {
      objects,
      selectedIds: [],
      garment: readGarment(parsed.garment),
      ...(groups.length > 0 && { groups }),
    },
  };
}

// ---- what a design is listed and checked with ------------------------------------------------

export type MissingArtwork = { layerId: string; name: string; artworkId: string };

/** Image layers whose artwork is not in the library; a template's empty placeholder is not missing. */
export function missingArtwork(doc: DesignDoc, libraryIds: Iterable<string>): MissingArtwork[] {
  const library = new Set(libraryIds);
  return doc.objects.flatMap((o) =>
    o.kind === "image" && o.artworkId !== "" && !library.has(o.artworkId)
      ? [{ layerId: o.id, name: o.name, artworkId: o.artworkId }]
      : [],
  );
}

export function missingArtworkMessage(missing: readonly MissingArtwork[]): string | null {
  if (missing.length === 0) return null;
  const names = missing.map((m) => `“${m.name}”`).join(", ");
  return missing.length === 1
    ? `${names} refers to an image that is no longer in the artwork library, so it cannot be drawn. The layer is still here with its size and position — import that file again, select it in Artwork, then relink this layer.`
    : `${names} refer to images that are no longer in the artwork library, so they cannot be drawn. The layers are still here with their sizes and positions — import those files again, select each one in Artwork, then relink its layer.`;
}

/** "Empty", or "2 images, 1 text layer, 3 paths" with the counts that are not 0. */
export function designSummary(doc: Pick<DesignDoc, "objects">): string {
  if (doc.objects.length === 0) return "Empty";
  const count = (kind: Layer["kind"]) => doc.objects.filter((o) => o.kind === kind).length;
  const parts: string[] = [];
  const add = (n: number, word: string) => n > 0 && parts.push(`${n} ${word}${n === 1 ? "" : "s"}`);
  add(count("image"), "image");
  add(count("text"), "text layer");
  add(count("path"), "path");
  return parts.join(", ");
}

/** "Design 2026-12-17 22:40": the time to the minute. */
export const defaultDesignName = (now: Date = new Date()): string =>
  `Design ${now.toISOString().slice(0, 16).replace("T", " ")}`;
