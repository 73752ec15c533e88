// The check a cut design passes before it leaves for the cutting machine's own software: open or
// broken outlines, lines followed twice, pieces too small to weed, operations the machine does not
// do, layers that cannot be cut, the layout against the machine's mats and the material, the mirror,
// and what the SVG will not carry. Errors block the export; warnings and notes never do. The checks
// take the machine profile and the material as arguments, so the export reruns them unchanged, and
// they never change the design.
import type { CraftMaterial } from "../../api/records.gen";
import type { DesignDoc, Layer, LayerOperation, PathLayer } from "../design/document";
import { effectiveState, groupsOf, layerOperations, textStyleOf } from "../design/document";
import type { PathBounds } from "../design/paths";
import { rotatedBounds } from "../placement";
import type { LayerGeometry } from "./geometry";
import { layerGeometry } from "./geometry";
import { helpPages, shownAddress } from "./sources";

/** A machine fact as the catalogue records it: documented with its source, or unknown and why. */
export type Evidence<T> =
  | { state: "DOCUMENTED"; value: T; source: { url: string; retrieved: string } }
  | { state: "UNKNOWN"; why: string };
export type Size = { widthMm: number; heightMm: number };
/** What the checks read of a machine profile from the cutting-machine catalogue. */
export type MachineProfile = {
  manufacturer: string;
  model: string;
  operations: Partial<Record<LayerOperation, Evidence<boolean>>>;
  matSizes: Evidence<Size[]>;
  matlessCutting: Evidence<boolean>;
  printThenCut: Evidence<boolean>;
  matMaxCut: Evidence<Size>;
  noMatMaxCut: Evidence<Size>;
  controlApp: string;
};

export type Severity = "error" | "warning" | "info";
export type Category =
  "geometry" | "path" | "operation" | "machine" | "size" | "mirroring" | "material" | "export";

export type Finding = {
  id: string;
  severity: Severity;
  category: Category;
  message: string;
  /** The layers concerned. */
  objectIds?: string[];
  canAutoFix: boolean;
};

export type Thresholds = { id: string; label: string; minWidthMm: number; minAreaMm2: number };

/** The app's own starting points for pieces too small to weed. */
export const thresholdSets: readonly Thresholds[] = [
  { id: "standard-vinyl", label: "Standard vinyl (app default)", minWidthMm: 1.5, minAreaMm2: 3 },
  { id: "fine-vinyl", label: "Fine vinyl (app default)", minWidthMm: 0.8, minAreaMm2: 1 },
  { id: "glitter-htv", label: "Glitter HTV (app default)", minWidthMm: 2.5, minAreaMm2: 6 },
  { id: "cardstock", label: "Cardstock (app default)", minWidthMm: 2, minAreaMm2: 4 },
  { id: "stencil", label: "Stencil (app default)", minWidthMm: 2, minAreaMm2: 5 },
];

export const thresholdsById = (id: string | null | undefined): Thresholds | null =>
  thresholdSets.find((t) => t.id === id) ?? null;

/** The threshold set suggested for a material's category; standard vinyl without a material. */
export function suggestedThresholds(material: Pick<CraftMaterial, "category"> | null): Thresholds {
  const id =
    material?.category === "GLITTER_HTV"
      ? "glitter-htv"
      : material?.category === "CARDSTOCK" || material?.category === "PAPER"
        ? "cardstock"
        : material?.category === "STENCIL"
          ? "stencil"
          : "standard-vinyl";
  return thresholdsById(id)!;
}

export const operationOrder: readonly LayerOperation[] = layerOperations;
export const cutOperationLabels: Record<LayerOperation, string> = {
  "basic-cut": "Basic Cut",
  draw: "Draw",
  score: "Score",
  foil: "Foil",
  engrave: "Engrave",
  deboss: "Deboss",
  perforate: "Perforate",
  print: "Print Then Cut",
};

export const sizeToleranceMm = 0.01;
export const materialMarginMm = 6;
export const pathLimit = 5000;
const listedLayers = 3;
const listedOpenOutlines = 5;
const listedReassignments = 10;

// ---- formatting -----------------------------------------------------------------------------

/** One decimal, trailing zeros removed. */
export const mmText = (mm: number): string => {
  const t = mm.toFixed(1).replace(/\.0$/, "");
  return t === "-0" ? "0" : t;
};
/** "12.00 in (304.8 mm)". */
export const lengthText = (mm: number): string => `${(mm / 25.4).toFixed(2)} in (${mmText(mm)} mm)`;
export const sizeText = (w: number, h: number): string => `${lengthText(w)} × ${lengthText(h)}`;
export const countText = (n: number, noun: string, plural = `${noun}s`): string =>
  `${n} ${n === 1 ? noun : plural}`;
const layerName = (l: Pick<Layer, "id" | "name">) => `"${l.name.trim() === "" ? l.id : l.name}"`;

/** The first three names in straight double quotes, with " and {k} more". */
export function layerList(layers: readonly Pick<Layer, "id" | "name">[]): string {
  const shown = layers.slice(0, listedLayers).map(layerName).join(", ");
  const more = layers.length - listedLayers;
  return more > 0 ? `${shown} and ${more} more` : shown;
}

/** "a", "a and b", "a, b and c". */
const joinAnd = (items: readonly string[]) =>
  items.length <= 1 ? (items[0] ?? "") : `${items.slice(0, -1).join(", ")} and ${items[items.length - 1]}`;

const sourceOf = (e: { source: { url: string; retrieved: string } }) =>
  `source: ${shownAddress(e.source.url)}, read ${e.source.retrieved}`;

// ---- what the design is made of -------------------------------------------------------------

/** A layer's operation when it is one of the eight; else Basic Cut for a path, none for the rest. */
export function effectiveOperation(layer: Layer): LayerOperation | null {
  if (layer.operation && (layerOperations as readonly string[]).includes(layer.operation))
    return layer.operation;
  return layer.kind === "path" ? "basic-cut" : null;
}

const ownOperation = (layer: Layer): LayerOperation | null =>
  layer.operation && (layerOperations as readonly string[]).includes(layer.operation)
    ? layer.operation
    : null;

export type LayerFacts = {
  layer: Layer;
  visible: boolean;
  operation: LayerOperation | null;
  /** Path layers only. */
  geometry: LayerGeometry | null;
  /** The path's outline box, other layers' turned boxes; null when it cannot be worked out. */
  bounds: PathBounds | null;
};

const finiteBox = (b: PathBounds) => [b.minX, b.minY, b.maxX, b.maxY].every(Number.isFinite);

export function layerFacts(doc: DesignDoc): LayerFacts[] {
  const groups = groupsOf(doc);
  // Whether each group shows, worked out once: an imported design may put thousands of layers in
  // hundreds of groups.
  const groupShows = new Map<string | undefined, boolean>();
  const shows = (layer: Layer) => {
    if (!layer.visible) return false;
    let v = groupShows.get(layer.groupId);
    if (v === undefined) {
      v = effectiveState({ ...layer, visible: true }, groups).visible;
      groupShows.set(layer.groupId, v);
    }
    return v;
  };
  return doc.objects.map((layer) => {
    const geometry = layer.kind === "path" ? layerGeometry(layer) : null;
    const box = layer.kind === "path" ? (geometry!.bounds ?? null) : rotatedBounds(layer.placement);
    return {
      layer,
      visible: shows(layer),
      operation: effectiveOperation(layer),
      geometry,
      bounds: box && finiteBox(box) ? box : null,
    };
  });
}

/** The union of the boxes; null for none. */
export function unionBounds(boxes: Iterable<PathBounds | null>): PathBounds | null {
  let out: PathBounds | null = null;
  for (const b of boxes) {
    if (!b) continue;
    out = out
      ? {
          minX: Math.min(out.minX, b.minX),
          minY: Math.min(out.minY, b.minY),
          maxX: Math.max(out.maxX, b.maxX),
          maxY: Math.max(out.maxY, b.maxY),
        }
      : b;
  }
  return out;
}

/** The visible layers with an operation. */
export const cutLayers = (facts: readonly LayerFacts[]) =>
  facts.filter((f) => f.visible && f.operation !== null);

/** The box of every cut layer. */
export const layoutBounds = (facts: readonly LayerFacts[]) =>
  unionBounds(cutLayers(facts).map((f) => f.bounds));

const usable = (f: LayerFacts) =>
  f.layer.kind === "path" && f.geometry !== null && f.geometry.problem === null;
const nonEmptyPath = (f: LayerFacts) =>
  f.layer.kind === "path" &&
  f.geometry !== null &&
  !f.geometry.empty &&
  f.geometry.problem !== "has no path data";

// ---- duplicates -----------------------------------------------------------------------------

export type DuplicateSet = { operation: LayerOperation; layers: PathLayer[] };

/** Visible path layers with the same operation and the same outline, in document order. */
export function duplicateSets(facts: readonly LayerFacts[]): DuplicateSet[] {
  const byKey = new Map<string, DuplicateSet>();
  for (const f of facts) {
    if (!f.visible || !usable(f)) continue;
    const op = f.operation;
    if (op !== "basic-cut" && op !== "draw" && op !== "score") continue;
    const k = `${op}\n${f.geometry!.key}`;
    const set = byKey.get(k);
    if (set) set.layers.push(f.layer as PathLayer);
    else byKey.set(k, { operation: op, layers: [f.layer as PathLayer] });
  }
  return [...byKey.values()].filter((s) => s.layers.length > 1);
}

// ---- the mirror -----------------------------------------------------------------------------

export type MirrorProject = { kind: string; mirrorOverride?: boolean | null };
export type MirrorDecision = {
  /** Whether the exported file is mirrored. */
  fileMirrored: boolean;
  designSpace: "ON" | "OFF" | "NOT_NEEDED";
  required: boolean;
  why: string;
  reason: string;
};

const heatTransferWords: Record<string, string> = {
  HTV: "heat-transfer vinyl",
  GLITTER_HTV: "glitter heat-transfer vinyl",
  FLOCK: "flock heat-transfer material",
};

export const autoMirrorSentence = (): string =>
  `Design Space's Auto Mirror turns Mirror on by itself for materials that require it, such as Iron-On (${shownAddress(helpPages.autoMirror.url)})`;

export function mirrorDecision(
  project: MirrorProject,
  material: Pick<CraftMaterial, "name" | "category"> | null,
): MirrorDecision {
  const kind = material ? heatTransferWords[material.category] : undefined;
  const required = kind !== undefined || project.kind === "HTV_SHIRT";
  const why = kind
    ? `"${material!.name}" is ${kind}, which is cut face-down`
    : project.kind === "HTV_SHIRT"
      ? "this is an HTV shirt project, and heat-transfer material is cut face-down"
      : material
        ? `"${material.name}" is not a heat-transfer material`
        : "no heat-transfer material is chosen";
  const auto = autoMirrorSentence();
  if (project.mirrorOverride === true)
    return {
      fileMirrored: true,
      designSpace: "OFF",
      required,
      why,
      reason: required
        ? `This file is pre-mirrored by your choice (${why}), so Mirror must be OFF for this mat in Design Space. ${auto}, which would flip it back.`
        : `This file is pre-mirrored by your choice, although ${why}. Keep Mirror OFF for this mat in Design Space. ${auto}, which would flip it back.`,
    };
  if (required)
    return {
      fileMirrored: false,
      designSpace: "ON",
      required,
      why,
      reason: `The file is not pre-mirrored; ${why}, so Mirror must be ON for this mat in Design Space. ${auto}.`,
    };
  return { fileMirrored: false, designSpace: "NOT_NEEDED", required, why, reason: `Not mirrored: ${why}.` };
}

// ---- material use ---------------------------------------------------------------------------

export const materialClosing =
  "This app adds 6 mm on every side as its own cautious allowance (not a machine or material figure); only the design itself decides whether it fits.";

export type MaterialUse =
  | { ok: false; why: "no-layout" | "no-material" | "no-width" | "too-wide"; reason: string }
  | {
      ok: true;
      requiredMm: number;
      requiredWithMarginMm: number | null;
      turnedWithMargin: boolean;
      remainingMm: number | null;
      shortfallMm: number | null;
      turned: boolean;
      note: string;
    };

const known = (v: number | null | undefined): v is number =>
  typeof v === "number" && Number.isFinite(v) && v > 0;

/** Which way the layout runs along the material: the orientation that fits the width with the shorter length. */
function runOf(w: number, h: number, width: number): { length: number; turned: boolean } | null {
  const fits: { length: number; turned: boolean }[] = [];
  if (w <= width + sizeToleranceMm) fits.push({ length: h, turned: false });
  if (h <= width + sizeToleranceMm) fits.push({ length: w, turned: true });
  if (fits.length === 0) return null;
  return fits.length === 2 && fits[1]!.length < fits[0]!.length ? fits[1]! : fits[0]!;
}

export function materialUse(
  layout: { w: number; h: number } | null,
  material: Pick<CraftMaterial, "name" | "widthMm" | "remainingLengthMm"> | null,
): MaterialUse {
  if (!layout)
    return {
      ok: false,
      why: "no-layout",
      reason: "Nothing visible is set to be cut, so there is nothing to lay out.",
    };
  if (!material) return { ok: false, why: "no-material", reason: "No material is chosen." };
  const name = material.name;
  if (!known(material.widthMm))
    return {
      ok: false,
      why: "no-width",
      reason: `The width of "${name}" is not recorded, so which way the layout runs cannot be worked out.`,
    };
  const width = material.widthMm;
  const run = runOf(layout.w, layout.h, width);
  if (!run)
    return {
      ok: false,
      why: "too-wide",
      reason: `The ${sizeText(layout.w, layout.h)} layout is wider than the ${lengthText(width)} width of "${name}" either way round.`,
    };
  const margin = runOf(layout.w + 2 * materialMarginMm, layout.h + 2 * materialMarginMm, width);
  const r = material.remainingLengthMm;
  const remaining = typeof r === "number" && Number.isFinite(r) && r >= 0 ? r : null;
  const shortfall =
    remaining !== null && run.length > remaining + sizeToleranceMm ? run.length - remaining : null;
  const parts = [
    `The design needs ${lengthText(run.length)} of length${run.turned ? " with the layout turned 90°" : ""}.`,
    margin
      ? `With this app's margin: ${lengthText(margin.length)}.`
      : "With this app's margin the layout would not fit the width.",
    remaining === null
      ? `Remaining length of "${name}" is not tracked.`
      : shortfall !== null
        ? `Only ${lengthText(remaining)} of "${name}" is recorded as remaining.`
        : `${lengthText(remaining)} of "${name}" is recorded as remaining.`,
    materialClosing,
  ];
  return {
    ok: true,
    requiredMm: run.length,
    requiredWithMarginMm: margin ? margin.length : null,
    turnedWithMargin: margin ? margin.turned : false,
    remainingMm: remaining,
    shortfallMm: shortfall,
    turned: run.turned,
    note: parts.join(" "),
  };
}

/** A material-use reason followed by the closing sentence. */
export const materialUseNote = (use: MaterialUse): string =>
  use.ok ? use.note : `${use.reason} ${materialClosing}`;

// ---- the checks -----------------------------------------------------------------------------

export type PreflightProject = {
  doc: DesignDoc;
  artboard: { widthMm: number; heightMm: number };
  kind: string;
  materialId?: string | null;
  /** An owned machine's id or a catalogue profile's id, as the project stores it. */
  machineProfileId?: string | null;
  mirrorOverride?: boolean | null;
};

export type PreflightInput = {
  project: PreflightProject;
  /** The profile the project's machine resolves to, or null. */
  profile: MachineProfile | null;
  /** The project's material from the library, or null. */
  material: CraftMaterial | null;
  thresholds: Thresholds;
};

export type Preflight = {
  findings: Finding[];
  facts: LayerFacts[];
  layout: PathBounds | null;
  mirror: MirrorDecision;
  materialUse: MaterialUse;
};

const severityRank: Record<Severity, number> = { error: 0, warning: 1, info: 2 };
const ids = (layers: readonly { id: string }[]) => [...new Set(layers.map((l) => l.id))];

const fitsSize = (w: number, h: number, s: Size) =>
  w <= s.widthMm + sizeToleranceMm && h <= s.heightMm + sizeToleranceMm;
const fitWay = (w: number, h: number, s: Size): "as-is" | "turned" | null =>
  fitsSize(w, h, s) ? "as-is" : fitsSize(h, w, s) ? "turned" : null;
const sizeOf = (s: Size) => sizeText(s.widthMm, s.heightMm);
const documented = <T>(e: Evidence<T>): e is Extract<Evidence<T>, { state: "DOCUMENTED" }> =>
  e.state === "DOCUMENTED";

export function runPreflight(input: PreflightInput): Preflight {
  const { project, profile, material, thresholds } = input;
  const facts = layerFacts(project.doc);
  const out: Finding[] = [];
  const add = (f: Omit<Finding, "canAutoFix"> & { canAutoFix?: boolean }) =>
    out.push({ canAutoFix: false, ...f });
  const visible = facts.filter((f) => f.visible);
  const visiblePaths = visible.filter((f) => f.layer.kind === "path");

  // 1. Geometry.
  for (const f of visiblePaths)
    if (f.geometry!.problem)
      add({
        id: `geometry:${f.layer.id}`,
        severity: "error",
        category: "geometry",
        message: `${layerName(f.layer)} ${f.geometry!.problem}. Fix or delete this layer before exporting.`,
        objectIds: [f.layer.id],
      });

  // 2. Open outlines of Basic Cut layers.
  const openLayers = visiblePaths.filter(
    (f) => f.operation === "basic-cut" && usable(f) && f.geometry!.open.length > 0,
  );
  if (openLayers.length > 0) {
    const outlines = openLayers.flatMap((f) => f.geometry!.open.map((o) => ({ layer: f.layer, o })));
    const shown = outlines
      .slice(0, listedOpenOutlines)
      .map(
        ({ layer, o }) =>
          `outline ${o.index} of ${layerName(layer)} starting at (${mmText(o.start.x)} mm, ${mmText(o.start.y)} mm)`,
      )
      .join("; ");
    const more = outlines.length - listedOpenOutlines;
    add({
      id: "open-path:basic-cut",
      severity: "warning",
      category: "path",
      message: `${countText(outlines.length, "open outline")} in ${countText(openLayers.length, "Basic Cut layer")} (${layerList(openLayers.map((f) => f.layer))}) ${outlines.length === 1 ? "does" : "do"} not close, so the cut piece will stay attached along the gap: ${shown}${more > 0 ? `; and ${more} more` : ""}. Close the path, or change the operation to Draw or Score if a line was intended.`,
      objectIds: ids(openLayers.map((f) => f.layer)),
    });
  }

  // 3. Lines the machine would follow twice.
  const sets = duplicateSets(facts);
  const copies = new Set<string>();
  for (const set of sets) {
    const [first, ...rest] = set.layers;
    rest.forEach((l) => copies.add(l.id));
    const n = set.layers.length;
    add({
      id: `duplicate:${first!.id}`,
      severity: "warning",
      category: "geometry",
      message: `${layerList(set.layers)} are the same ${cutOperationLabels[set.operation]} outline, so the machine would follow that line ${n === 2 ? "twice" : `${n} times`}. Removing the duplicates keeps ${layerName(first!)} (the first) and deletes the other ${n === 2 ? "copy" : "copies"}.`,
      objectIds: ids(set.layers),
      canAutoFix: true,
    });
  }
  {
    const seen = new Map<string, { layer: Layer; index: number }>();
    const repeats: {
      layer: Layer;
      index: number;
      of: { layer: Layer; index: number };
      op: LayerOperation;
    }[] = [];
    for (const f of visiblePaths) {
      const op = f.operation;
      if ((op !== "basic-cut" && op !== "draw" && op !== "score") || !usable(f) || copies.has(f.layer.id))
        continue;
      for (const k of f.geometry!.outlineKeys) {
        const key = `${op}\n${k.key}`;
        const first = seen.get(key);
        if (first) repeats.push({ layer: f.layer, index: k.index, of: first, op });
        else seen.set(key, { layer: f.layer, index: k.index });
      }
    }
    if (repeats.length > 0) {
      const one = repeats.length === 1;
      const shown = repeats
        .slice(0, listedLayers)
        .map(
          (r) =>
            `outline ${r.index} of ${layerName(r.layer)} repeats outline ${r.of.index} of ${layerName(r.of.layer)} (${cutOperationLabels[r.op]})`,
        )
        .join("; ");
      const more = repeats.length - listedLayers;
      add({
        id: `duplicate-outline:${repeats[0]!.of.layer.id}`,
        severity: "warning",
        category: "geometry",
        message: `${countText(repeats.length, "outline")} inside compound paths ${one ? "is" : "are"} repeated, so the machine would follow ${one ? "it" : "each"} more than once: ${shown}${more > 0 ? `; and ${more} more` : ""}. Remove the extra outline in an editor — deleting a whole layer here would also delete its other outlines, so this app offers no automatic fix.`,
        objectIds: ids(repeats.flatMap((r) => [r.of.layer, r.layer])),
      });
    }
  }

  // 4. Pieces too small to weed.
  {
    const small = visiblePaths.filter((f) => f.operation === "basic-cut" && usable(f));
    const pieces: Layer[] = [];
    let count = 0;
    for (const f of small) {
      const tiny = f.geometry!.closed.filter(
        (p) => p.minWidthMm < thresholds.minWidthMm || Math.abs(p.areaMm2) < thresholds.minAreaMm2,
      ).length;
      if (tiny > 0) {
        count += tiny;
        pieces.push(f.layer);
      }
    }
    if (count > 0)
      add({
        id: "tiny-detail:pieces",
        severity: "warning",
        category: "geometry",
        message: `${countText(count, "cut piece")} in ${layerList(pieces)} ${count === 1 ? "is" : "are"} smaller than ${thresholds.minWidthMm} mm across or ${thresholds.minAreaMm2} mm² (${thresholds.label}) and may be difficult to weed.`,
        objectIds: ids(pieces),
      });
    const texts = visible.filter(
      (f) =>
        f.layer.kind === "text" &&
        ownOperation(f.layer) === "basic-cut" &&
        textStyleOf(f.layer).fontSizeMm < 2 * thresholds.minWidthMm,
    );
    if (texts.length > 0)
      add({
        id: "tiny-detail:text",
        severity: "warning",
        category: "geometry",
        message: `${countText(texts.length, "text layer")} (${layerList(texts.map((f) => f.layer))}) ${texts.length === 1 ? "has" : "have"} a cap height under ${2 * thresholds.minWidthMm} mm (twice the ${thresholds.minWidthMm} mm smallest-piece setting, ${thresholds.label}) and may be difficult to weed.`,
        objectIds: ids(texts.map((f) => f.layer)),
      });
  }

  // 5. Operations the machine does.
  const cut = cutLayers(facts);
  const byOperation = operationOrder
    .map((op) => ({ op, layers: cut.filter((f) => f.operation === op).map((f) => f.layer) }))
    .filter((g) => g.layers.length > 0);
  if (!profile) {
    const used =
      byOperation.length > 0 ? joinAnd(byOperation.map((g) => cutOperationLabels[g.op])) : "its operations";
    const id = project.machineProfileId;
    add({
      id: "machine:none",
      severity: "info",
      category: "machine",
      message: id
        ? `The project's machine ("${id}") could not be matched to a machine profile, so support for ${used} is not checked.`
        : `No machine is chosen for this project, so support for ${used} is not checked.`,
    });
  } else {
    const model = `${profile.manufacturer} ${profile.model}`;
    for (const { op, layers } of byOperation) {
      const label = cutOperationLabels[op];
      const own = profile.operations[op] as Evidence<boolean> | undefined;
      const fact: Evidence<boolean> =
        op === "print" && !own
          ? profile.printThenCut
          : (own ?? { state: "UNKNOWN", why: `The ${profile.model} profile does not list this operation.` });
      if (documented(fact)) {
        if (fact.value) continue;
        add({
          id: `operation:${op}`,
          severity: "error",
          category: "operation",
          message: `${label} is not supported by the selected machine profile (${model}; ${sourceOf(fact)}). Used by ${layerList(layers)}. The design keeps its ${label} operation — choose another machine or change the operation yourself.`,
          objectIds: ids(layers),
        });
      } else
        add({
          id: `operation:${op}`,
          severity: "warning",
          category: "operation",
          message: `${label} is not documented for this machine (${model}) — check in ${profile.controlApp || "the machine's own software"}. Used by ${layerList(layers)}. (${fact.why})`,
          objectIds: ids(layers),
        });
    }
  }

  // 6. Layers that cannot be cut.
  const textCut = visible.filter(
    (f) => f.layer.kind === "text" && ownOperation(f.layer) !== null && ownOperation(f.layer) !== "print",
  );
  if (textCut.length > 0)
    add({
      id: "uncuttable:text",
      severity: "error",
      category: "operation",
      message: `${countText(textCut.length, "text layer")} (${layerList(textCut.map((f) => f.layer))}) ${textCut.length === 1 ? "is" : "are"} set to be cut, drawn or scored, but text must be converted to outlines; this build has no text-to-outline engine yet. The SVG export leaves this text out. Import the lettering as outlined SVG paths, or add it in Cricut Design Space instead.`,
      objectIds: ids(textCut.map((f) => f.layer)),
    });
  const imageCut = visible.filter(
    (f) => f.layer.kind === "image" && ownOperation(f.layer) !== null && ownOperation(f.layer) !== "print",
  );
  if (imageCut.length > 0) {
    const theirs = operationOrder
      .filter((op) => imageCut.some((f) => f.operation === op))
      .map((op) => cutOperationLabels[op]);
    add({
      id: "uncuttable:image",
      severity: "error",
      category: "operation",
      message: `${countText(imageCut.length, "image")} (${layerList(imageCut.map((f) => f.layer))}) ${imageCut.length === 1 ? "is" : "are"} set to ${joinAnd(theirs)}, but a raster image has no outline for the machine to follow. Convert it to vector paths first, or set it to Print Then Cut.`,
      objectIds: ids(imageCut.map((f) => f.layer)),
    });
  }

  // 7. Size: the artboard, then the machine's mats.
  {
    const { widthMm: W, heightMm: H } = project.artboard;
    const t = sizeToleranceMm;
    const outside = visible.filter(
      (f) =>
        f.bounds &&
        (f.bounds.minX < -t || f.bounds.minY < -t || f.bounds.maxX > W + t || f.bounds.maxY > H + t),
    );
    if (outside.length > 0)
      add({
        id: "size:outside-artboard",
        severity: "warning",
        category: "size",
        message: `${countText(outside.length, "layer")} (${layerList(outside.map((f) => f.layer))}) ${outside.length === 1 ? "reaches" : "reach"} past the ${sizeText(W, H)} artboard; anything outside it falls outside the exported page.`,
        objectIds: ids(outside.map((f) => f.layer)),
      });
  }
  const layout = layoutBounds(facts);
  if (layout && profile) {
    const w = layout.maxX - layout.minX;
    const h = layout.maxY - layout.minY;
    const wh = sizeText(w, h);
    const noMatNote = () => {
      const noMat = profile.noMatMaxCut;
      const matless = profile.matlessCutting;
      if (!documented(matless) || !matless.value || !documented(noMat)) return;
      const way = fitWay(w, h, noMat.value);
      if (!way) return;
      add({
        id: "size:no-mat-only",
        severity: "info",
        category: "size",
        message: `The ${wh} layout would fit only as a Cricut Smart Materials cut without a mat${way === "turned" ? ", turned 90°" : ""}: Cricut states ${sizeOf(noMat.value)} (${sourceOf(noMat)}) for Smart Materials without a mat. That limit is for Smart Materials only, and this app cannot tell from the material record whether yours is one, so the on-mat limit still applies here.`,
      });
    };
    const onMat = profile.matMaxCut;
    if (!documented(onMat)) {
      add({
        id: "size:mat-max-cut",
        severity: "info",
        category: "size",
        message: `The largest cut on a mat is not documented for this machine, so the ${wh} layout is not checked against it. (${onMat.why})`,
      });
      const mats = profile.matSizes;
      if (documented(mats) && mats.value.length > 0 && mats.value.every((s) => fitWay(w, h, s) === null)) {
        add({
          id: "size:larger-than-mats",
          severity: "error",
          category: "size",
          message: `The ${wh} layout is larger than every mat Cricut lists for this machine (${mats.value.map(sizeOf).join("; ")}; ${sourceOf(mats)}), so it cannot be cut on a mat.`,
        });
        noMatNote();
      }
    } else {
      const way = fitWay(w, h, onMat.value);
      if (way === "turned")
        add({
          id: "size:mat-max-cut",
          severity: "warning",
          category: "size",
          message: `The ${wh} layout fits the documented largest cut on a mat, ${sizeOf(onMat.value)} (${sourceOf(onMat)}), only when turned 90°.`,
        });
      else if (way === null) {
        add({
          id: "size:mat-max-cut",
          severity: "error",
          category: "size",
          message: `The ${wh} layout is larger than the documented largest cut on a mat, ${sizeOf(onMat.value)} (${sourceOf(onMat)}).`,
        });
        noMatNote();
      }
    }
  }

  // 8. The mirror.
  const mirror = mirrorDecision(project, material);
  if (mirror.fileMirrored)
    add({
      id: "mirror:pre-mirrored",
      severity: "warning",
      category: "mirroring",
      message: `This file is already mirrored — turn Mirror OFF for this mat in Design Space; Auto Mirror turns it on for Iron-On, which would flip it back. ${mirror.reason}`,
    });
  else if (mirror.required)
    add({
      id: "mirror:required",
      severity: "warning",
      category: "mirroring",
      message: `Mirror must be ON for this mat in Design Space before cutting: ${mirror.why}, and this file is not pre-mirrored. ${autoMirrorSentence()} — check the mat preview.`,
    });

  // 9. The material.
  const layoutSize = layout ? { w: layout.maxX - layout.minX, h: layout.maxY - layout.minY } : null;
  const use = materialUse(layoutSize, material);
  if (!material)
    add({
      id: "material:none",
      severity: "info",
      category: "material",
      message: project.materialId
        ? `The project's material ("${project.materialId}") is not in the material library, so material use is not checked.`
        : "No material chosen for this project, so material use is not checked.",
    });
  else if (layoutSize) materialFindings(layoutSize, material, use, add);

  // 10. What the export carries.
  if (!visiblePaths.some(usable))
    add({
      id: "export:nothing-cuttable",
      severity: "error",
      category: "export",
      message:
        visiblePaths.length > 0
          ? "Nothing to cut: no visible path has usable geometry. Fix or replace the empty or broken layers."
          : "Nothing to cut: the design has no visible vector paths. Add shapes or import an SVG.",
    });
  const nonEmpty = visiblePaths.filter(nonEmptyPath);
  if (nonEmpty.length > pathLimit)
    add({
      id: "export:too-many-paths",
      severity: "error",
      category: "export",
      message: `This export would contain ${nonEmpty.length.toLocaleString("en-US")} paths. Cricut documents that "${helpPages.svgPathLimit.states}" (${shownAddress(helpPages.svgPathLimit.url)}). Combine or weld shapes, hide layers you do not need, or split the design into several files.`,
    });
  const reassign = reassignments(facts);
  if (reassign.length > 0) {
    const more = reassign.length - listedReassignments;
    add({
      id: "export:reassign-operations",
      severity: "warning",
      category: "operation",
      message: `A layer's operation does not travel with the SVG: Cricut documents that for an uploaded SVG "${helpPages.svgImportedAsCut.states}" (${shownAddress(helpPages.svgImportedAsCut.url)}). After uploading, set these layers' operation in Design Space, or they will be cut: ${reassign
        .slice(0, listedReassignments)
        .map((r) => `${layerName(r.layer)} → ${cutOperationLabels[r.operation]}`)
        .join(", ")}${more > 0 ? `, and ${more} more` : ""}.`,
      objectIds: ids(reassign.map((r) => r.layer)),
    });
  }
  const unassigned = nonEmpty.filter((f) => ownOperation(f.layer) === null);
  if (unassigned.length > 0)
    add({
      id: "export:no-operation",
      severity: "info",
      category: "operation",
      message: `${countText(unassigned.length, "visible path")} (${layerList(unassigned.map((f) => f.layer))}) ${unassigned.length === 1 ? "has" : "have"} no operation assigned — they are still in the SVG, and Design Space will treat them as cut lines, so preflight checks them as Basic Cut. Assign an operation, or hide the layers that should not be cut.`,
      objectIds: ids(unassigned.map((f) => f.layer)),
    });
  const omitted = visible.filter((f) => f.layer.kind === "text" || f.layer.kind === "image");
  if (omitted.length > 0)
    add({
      id: "export:omitted",
      severity: "info",
      category: "export",
      message: `${countText(omitted.length, "text or image layer")} (${layerList(omitted.map((f) => f.layer))}) will not be in the SVG export: text needs converting to outlines (no text-to-outline engine in this build yet) and images are not vector paths.`,
      objectIds: ids(omitted.map((f) => f.layer)),
    });

  const findings = out
    .map((f, i) => ({ f, i }))
    .sort((a, b) => severityRank[a.f.severity] - severityRank[b.f.severity] || a.i - b.i)
    .map((x) => x.f);
  return { findings, facts, layout, mirror, materialUse: use };
}

const marginNote =
  "The 6 mm margin is this app's own cautious allowance for trimming and placement, not a machine or material figure — check the placement on the mat preview in Design Space.";

function materialFindings(
  size: { w: number; h: number },
  material: CraftMaterial,
  use: MaterialUse,
  add: (f: Omit<Finding, "canAutoFix">) => void,
) {
  const name = material.name;
  const layout = `${sizeText(size.w, size.h)} layout`;
  const withMarginSize = sizeText(size.w + 2 * materialMarginMm, size.h + 2 * materialMarginMm);
  if (!use.ok) {
    if (use.why === "no-width")
      add({
        id: "material:width-unknown",
        severity: "info",
        category: "material",
        message: `The width of "${name}" is not recorded, so material use for the ${layout} is not checked.`,
      });
    else if (use.why === "too-wide")
      add({
        id: "material:too-wide",
        severity: "error",
        category: "material",
        message: `The ${layout} does not fit the ${lengthText(material.widthMm!)} width of "${name}" either way round, even without this app's margin.`,
      });
    return;
  }
  const turned = use.turned ? ", turned 90°" : "";
  if (use.requiredWithMarginMm === null)
    add({
      id: "material:margin-too-wide",
      severity: "warning",
      category: "material",
      message: `The ${layout} fits the ${lengthText(material.widthMm!)} width of "${name}", but not with this app's 6 mm margin on every side (${withMarginSize} layout). ${marginNote}`,
    });
  const sheet = material.sheetLengthMm;
  if (known(sheet)) {
    if (use.requiredMm > sheet + sizeToleranceMm)
      add({
        id: "material:sheet",
        severity: "error",
        category: "material",
        message: `The ${layout} needs ${lengthText(use.requiredMm)} of length${turned}, more than one ${lengthText(sheet)} sheet of "${name}".`,
      });
    else if (use.requiredWithMarginMm !== null && use.requiredWithMarginMm > sheet + sizeToleranceMm)
      add({
        id: "material:sheet-margin",
        severity: "warning",
        category: "material",
        message: `The ${layout} fits one ${lengthText(sheet)} sheet of "${name}" (it needs ${lengthText(use.requiredMm)}), but not with this app's 6 mm margin (${lengthText(use.requiredWithMarginMm)}). ${marginNote}`,
      });
  }
  if (use.remainingMm === null)
    add({
      id: "material:length-not-tracked",
      severity: "info",
      category: "material",
      message: `The ${layout} needs ${lengthText(use.requiredMm)} of "${name}"${use.turned ? " (turned 90°)" : ""}${use.requiredWithMarginMm !== null ? `; ${lengthText(use.requiredWithMarginMm)} with this app's 6 mm margin` : ""}; the remaining length is not tracked, so whether there is enough is not checked.`,
    });
  else if (use.shortfallMm !== null)
    add({
      id: "material:shortfall",
      severity: "error",
      category: "material",
      message: `Not enough "${name}" left. Required: ${lengthText(use.requiredMm)}, Available: ${lengthText(use.remainingMm)}, Need: ${lengthText(use.shortfallMm)} additional material (${layout}${turned}, without this app's margin).`,
    });
  else if (use.requiredWithMarginMm !== null && use.requiredWithMarginMm > use.remainingMm + sizeToleranceMm)
    add({
      id: "material:margin-short",
      severity: "warning",
      category: "material",
      message: `The ${layout} fits in the ${lengthText(use.remainingMm)} of "${name}" recorded as remaining (it needs ${lengthText(use.requiredMm)}${turned}), but not with this app's 6 mm margin (${lengthText(use.requiredWithMarginMm)}). ${marginNote}`,
    });
}

export type Reassignment = { layer: Layer; operation: LayerOperation };

/** Visible, non-empty path layers whose own operation is set and is not Basic Cut. */
export function reassignments(facts: readonly LayerFacts[]): Reassignment[] {
  const out: Reassignment[] = [];
  for (const f of facts) {
    if (!f.visible || !nonEmptyPath(f)) continue;
    const own = ownOperation(f.layer);
    if (own !== null && own !== "basic-cut") out.push({ layer: f.layer, operation: own });
  }
  return out;
}
