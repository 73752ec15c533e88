// Craft projects as the Cut Studio keeps them: the kinds, a project in memory, its stored form (a
// design document plus its settings as JSON text), the fingerprint saves are compared by, reading a
// stored project back with every refusal, the editing session and its dirty test, and the SVG file
// names. Everything here is pure; the save queue and the screens build on it.
import type { CraftProjectKind, StoredCraftProject } from "../../api/records.gen";
import { craftProjectKindNames } from "../../api/records.gen";
import type { DesignDoc, DesignState, Layer } from "../../model/design/document";
import { newDesignState, omit } from "../../model/design/document";
import { readDesign, schemaVersionOf, writeDesign } from "../../model/design/savedForm";
import { shown } from "../../model/text";

export const projectKinds: readonly { kind: CraftProjectKind; label: string; hint: string }[] = [
  {
    kind: "VINYL_DECAL",
    label: "Vinyl decal",
    hint: "Adhesive vinyl cut and weeded, applied with transfer tape.",
  },
  {
    kind: "HTV_SHIRT",
    label: "HTV shirt",
    hint: "Heat-transfer vinyl, cut mirrored and pressed onto a garment.",
  },
  { kind: "STICKER", label: "Stickers", hint: "Printed artwork cut around its outline (Print Then Cut)." },
  { kind: "CARD", label: "Card", hint: "Cardstock with cuts, score lines and drawn details." },
  { kind: "PAPER_CRAFT", label: "Paper craft", hint: "Paper cut-outs, layered pieces, party décor." },
  { kind: "SIGN", label: "Sign", hint: "Lettering or stencil for a painted or vinyl sign." },
  { kind: "LABEL", label: "Labels", hint: "Small lettering for jars, bins and packaging." },
  { kind: "CUSTOM", label: "Custom project", hint: "Anything else — start from a blank artboard." },
];

const isKind = (kind: unknown): kind is CraftProjectKind =>
  typeof kind === "string" && (craftProjectKindNames as readonly string[]).includes(kind);

/** The label of a kind; an unknown kind is shown as it was stored. */
export const kindLabel = (kind: string): string => projectKinds.find((k) => k.kind === kind)?.label ?? kind;

/** "New vinyl decal", "New HTV shirt": the label's first letter lowered unless it starts an acronym. */
export function defaultProjectName(kind: string): string {
  const found = projectKinds.find((k) => k.kind === kind);
  if (!found) return "Untitled project";
  const label = found.label;
  const second = label.charAt(1);
  const keep = second !== "" && second === second.toUpperCase() && second !== second.toLowerCase();
  return `New ${keep ? label : label.charAt(0).toLowerCase() + label.slice(1)}`;
}

export const untitled = "Untitled project";
export const displayName = (name: string): string => (name.trim() === "" ? untitled : name);

export type Artboard = { widthMm: number; heightMm: number };
export const squareArtboard: Artboard = { widthMm: 304.8, heightMm: 304.8 };

export type ExportEntry = {
  at: string;
  format: "SVG" | "PNG" | "PDF";
  filePath: string;
  mirrored: boolean;
  errorCount: number;
  warningCount: number;
  workflow?: "CUT" | "PRINT_THEN_CUT";
  machineName?: string;
  materialName?: string;
  matSize?: string;
  operations?: string[];
};

export type CraftProject = {
  id: string;
  name: string;
  kind: CraftProjectKind;
  doc: DesignDoc;
  artboard: Artboard;
  machineProfileId: string | null;
  materialId: string | null;
  mirrorOverride: boolean | null;
  notes: string;
  exportHistory: ExportEntry[];
  createdAt: string;
  updatedAt: string;
};

/** A design with no layers and no garment: the Cut Studio's artboard shows no shirt. */
export function blankCutDocument(): DesignDoc {
  return { objects: [], selectedIds: [], garment: { style: "none", colorHex: "#ffffff", visible: false } };
}

export type NewProjectInput = {
  name: string;
  kind: CraftProjectKind;
  artboard: Artboard;
  machineProfileId: string | null;
  materialId: string | null;
  doc?: DesignDoc;
};

export function newProject(input: NewProjectInput, now: Date = new Date()): CraftProject {
  const at = now.toISOString();
  return {
    id: "",
    name: input.name.trim() || untitled,
    kind: input.kind,
    doc: input.doc ?? blankCutDocument(),
    artboard: { ...input.artboard },
    machineProfileId: input.machineProfileId,
    materialId: input.materialId,
    mirrorOverride: null,
    notes: "",
    exportHistory: [],
    createdAt: at,
    updatedAt: at,
  };
}

export const settingsVersion = 1;

export function projectSettings(p: CraftProject): string {
  return JSON.stringify({
    schemaVersion: settingsVersion,
    artboard: { widthMm: p.artboard.widthMm, heightMm: p.artboard.heightMm },
    machineProfileId: p.machineProfileId,
    materialId: p.materialId,
    mirrorOverride: p.mirrorOverride,
    notes: p.notes,
    exportHistory: p.exportHistory,
  });
}

/** What "save_craft_project" is sent; a project not yet saved goes without id and times. */
export function storedForm(p: CraftProject): StoredCraftProject {
  return {
    ...(p.id ? { id: p.id, createdAt: p.createdAt, updatedAt: p.updatedAt } : {}),
    name: p.name,
    kind: p.kind,
    docJson: writeDesign(p.doc),
    metaJson: projectSettings(p),
  };
}

/**
 * What a save changes, in parts: the name, kind, settings and the design's own fields in `head`, and
 * each layer's stored text in `layers`. Two prints are equal exactly when the texts a save would
 * write are (the id and the times are the back end's and do not count); compare them with `samePrint`.
 */
export type ProjectPrint = { readonly head: string; readonly layers: readonly string[] };

// Documents and layers are never changed in place, and an edit shares every layer it did not touch.
// So a layer's stored text is written once per layer, a document's list of them once per document,
// and two prints of documents that share layers compare those layers by identity, not by reading
// megabytes of text.
const layerPrints = new WeakMap<Layer, string>();
const docPrints = new WeakMap<DesignDoc, { version: number; layers: readonly string[] }>();

function layerPrint(layer: Layer): string {
  let text = layerPrints.get(layer);
  if (text === undefined) {
    text = JSON.stringify(layer);
    layerPrints.set(layer, text);
  }
  return text;
}

export function fingerprint(p: CraftProject): ProjectPrint {
  let doc = docPrints.get(p.doc);
  if (!doc) {
    doc = { version: schemaVersionOf(p.doc), layers: p.doc.objects.map(layerPrint) };
    docPrints.set(p.doc, doc);
  }
  const rest = omit(omit(p.doc, "selectedIds"), "objects");
  const head = JSON.stringify([p.name, p.kind, projectSettings(p), doc.version, rest]);
  return { head, layers: doc.layers };
}

/** Whether two prints stand for the same saved texts; null is the print of nothing saved. */
export function samePrint(a: ProjectPrint | null, b: ProjectPrint | null): boolean {
  if (a === b) return true;
  if (a === null || b === null || a.head !== b.head) return false;
  if (a.layers === b.layers) return true;
  if (a.layers.length !== b.layers.length) return false;
  // A layer both share is one string, whose comparison ends at once.
  return a.layers.every((text, i) => text === b.layers[i]);
}

// ---- reading a stored project back ----------------------------------------------------------

type Json = Record<string, unknown>;
const isObject = (v: unknown): v is Json => typeof v === "object" && v !== null && !Array.isArray(v);
const isText = (v: unknown): v is string => typeof v === "string";
const isCount = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const formats = ["SVG", "PNG", "PDF"];
const workflows = ["CUT", "PRINT_THEN_CUT"];

/** One export history entry, or null when a required field is missing or of the wrong type. */
export function readExportEntry(raw: unknown): ExportEntry | null {
  if (!isObject(raw)) return null;
  const { at, format, filePath, mirrored, errorCount, warningCount } = raw;
  if (!isText(at) || !isText(format) || !formats.includes(format) || !isText(filePath)) return null;
  if (typeof mirrored !== "boolean" || !isCount(errorCount) || !isCount(warningCount)) return null;
  const entry: ExportEntry = {
    at,
    format: format as ExportEntry["format"],
    filePath,
    mirrored,
    errorCount,
    warningCount,
  };
  if (isText(raw.workflow) && workflows.includes(raw.workflow))
    entry.workflow = raw.workflow as ExportEntry["workflow"];
  for (const key of ["machineName", "materialName", "matSize"] as const) {
    const v = raw[key];
    if (isText(v)) entry[key] = v;
  }
  if (Array.isArray(raw.operations) && raw.operations.every(isText)) entry.operations = [...raw.operations];
  return entry;
}

export type Opened = { ok: true; project: CraftProject; warnings: string[] } | { ok: false; error: string };

const quoted = (name: string) => `“${name}”`;

/** Reads a stored project; the first refusal ends the reading and nothing is opened in part. */
export function openStoredProject(stored: StoredCraftProject): Opened {
  const name = displayName(isText(stored.name) ? stored.name : "");
  const refuse = (error: string): Opened => ({ ok: false, error });
  const cannot = (why: string) => refuse(`${quoted(name)} could not be opened: ${why}`);
  if (!isKind(stored.kind))
    return refuse(
      `${quoted(name)} has a project type this version does not know (${shown(stored.kind, String)}). Nothing was opened.`,
    );
  const design = readDesign(isText(stored.docJson) ? stored.docJson : "");
  if (!design.ok) return cannot(design.message || "its design could not be read.");
  let meta: unknown;
  try {
    meta = JSON.parse(isText(stored.metaJson) ? stored.metaJson : "");
  } catch {
    return cannot("its project settings are not valid JSON.");
  }
  if (!isObject(meta)) return cannot("its project settings are not an object.");
  const version = meta.schemaVersion;
  if (typeof version !== "number" || !(version >= settingsVersion && version <= settingsVersion))
    return refuse(
      `${quoted(name)} was saved with project settings version ${shown(version, JSON.stringify) ?? "undefined"}, which this version cannot read. Nothing was opened.`,
    );
  const board = meta.artboard;
  const side = (v: unknown): v is number => isCount(v) && v > 0;
  if (!isObject(board) || !side(board.widthMm) || !side(board.heightMm))
    return cannot("its artboard size is missing or not a size.");
  const reference = (v: unknown): v is string | null => v === null || isText(v);
  if (!reference(meta.machineProfileId ?? null) || !reference(meta.materialId ?? null))
    return cannot("its machine or material reference is malformed.");
  const mirror = meta.mirrorOverride ?? null;
  if (mirror !== null && typeof mirror !== "boolean") return cannot("its mirror setting is malformed.");
  const history: ExportEntry[] = [];
  let unreadable = 0;
  if (Array.isArray(meta.exportHistory))
    for (const raw of meta.exportHistory) {
      const entry = readExportEntry(raw);
      if (entry) history.push(entry);
      else unreadable++;
    }
  const warnings =
    unreadable === 0
      ? []
      : [
          `${unreadable} export history ${unreadable === 1 ? "entry was" : "entries were"} unreadable and left out.`,
        ];
  return {
    ok: true,
    warnings,
    project: {
      id: isText(stored.id) ? stored.id : "",
      name,
      kind: stored.kind,
      doc: design.doc,
      artboard: { widthMm: board.widthMm, heightMm: board.heightMm },
      machineProfileId: (meta.machineProfileId as string | null | undefined) ?? null,
      materialId: (meta.materialId as string | null | undefined) ?? null,
      mirrorOverride: mirror,
      notes: isText(meta.notes) ? meta.notes : "",
      exportHistory: history,
      createdAt: stored.createdAt ?? "",
      updatedAt: stored.updatedAt ?? "",
    },
  };
}

// ---- the editing session --------------------------------------------------------------------

export type Session = {
  key: string;
  project: CraftProject;
  canvas: DesignState;
  savedFingerprint: ProjectPrint | null;
  lastExportPath: string | null;
};

let sessionCount = 0;
export function sessionKey(now: Date = new Date()): string {
  sessionCount += 1;
  return `session-${sessionCount}-${now.getTime().toString(36)}`;
}

export function startSession(project: CraftProject, saved: boolean, canvas?: DesignState): Session {
  const state = canvas ?? newDesignState(project.doc);
  const withDoc = { ...project, doc: state.doc };
  return {
    key: sessionKey(),
    project: withDoc,
    canvas: state,
    savedFingerprint: saved ? fingerprint(withDoc) : null,
    lastExportPath: null,
  };
}

/** The project as it would be saved now: the live canvas's document in it. */
export const currentProject = (s: Session): CraftProject =>
  s.project.doc === s.canvas.doc ? s.project : { ...s.project, doc: s.canvas.doc };

export const everSaved = (s: Session): boolean => s.project.id !== "" && s.savedFingerprint !== null;

/**
 * Whether closing or replacing the session would lose work. The fingerprint is passed in when the
 * caller already has it (computed once per document change), so a render never serialises the design.
 */
export function isDirty(s: Session | null, current?: ProjectPrint): boolean {
  if (!s) return false;
  if (!everSaved(s)) return s.canvas.doc.objects.length > 0;
  return !samePrint(current ?? fingerprint(currentProject(s)), s.savedFingerprint);
}

// ---- SVG file names -------------------------------------------------------------------------

/** A file name made from the project's name: unsafe characters become spaces, at most 80 of them. */
export function defaultSvgFileName(name: string): string {
  const cleaned = [...name]
    .map((c) => (c.charCodeAt(0) < 32 || '\\/:*?"<>|'.includes(c) ? " " : c))
    .join("")
    .replace(/\s+/g, " ")
    .trim()
    .slice(0, 80);
  return `${cleaned || "cricut-design"}.svg`;
}

export const ensureSvgExtension = (path: string): string => (/\.svg$/i.test(path) ? path : `${path}.svg`);
