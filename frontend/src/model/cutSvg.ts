// The cut SVG for the cutting machine's own software: the design's path layers placed in
// millimetres on the artboard, inside their groups, optionally mirrored for cutting from the back.
// The file carries no registration marks and nothing the cutting software would read as an
// operation: each layer's operation goes along only as a data attribute for the record.
import { effectiveState, groupChain, groupsOf } from "./design/document";
import type { DesignDoc, Group, Layer, PathLayer } from "./design/document";
import { readPathData, transformPath, writePathData } from "./design/paths";
import type { Matrix } from "./design/paths";

export type LeftOut = { id: string; name: string; reason: string };

export type CutSvg = {
  svg: string;
  widthMm: number;
  heightMm: number;
  mirrored: boolean;
  leftOut: LeftOut[];
};

export type CutSvgInput = {
  doc: DesignDoc;
  artboard: { widthMm: number; heightMm: number };
  /** Only these layers; absent means every layer. */
  layerIds?: readonly string[];
  mirrored: boolean;
  title: string;
};

export const leftOutReasons = {
  missing: "No object with this id is in the design.",
  image:
    "Image layers are not exported to SVG: a raster picture cannot become a cut line. Trace it to paths first if its outline should be cut.",
  text: "Text layers are not exported: there is no text-to-outline engine in this app yet, and an SVG <text> would be cut in whatever font the cutting software substitutes. Convert the text to paths first.",
  hidden: "Hidden layer: not exported. Show it to include it.",
  noGeometry: "The path has no drawable geometry.",
} as const;

/** A number to 3 decimals without trailing zeros; −0 and anything not finite are "0". */
export function svgNumber(v: number): string {
  if (!Number.isFinite(v)) return "0";
  const rounded = Number(v.toFixed(3));
  return Object.is(rounded, -0) || rounded === 0 ? "0" : String(rounded);
}

/** Whether a code point may appear in an XML 1.0 document. */
const xmlAllowed = (c: number) =>
  c === 0x9 ||
  c === 0xa ||
  c === 0xd ||
  (c >= 0x20 && c <= 0xd7ff) ||
  (c >= 0xe000 && c <= 0xfffd) ||
  (c >= 0x10000 && c <= 0x10ffff);

const entities: Record<string, string> = {
  "&": "&amp;",
  "<": "&lt;",
  ">": "&gt;",
  '"': "&quot;",
  "'": "&apos;",
};

/** Text for an attribute or element: characters XML does not allow dropped, the rest escaped. */
export function svgText(text: string): string {
  let out = "";
  // A lone surrogate comes out of the iteration as one unit in the surrogate range, which is refused.
  for (const ch of text) if (xmlAllowed(ch.codePointAt(0) ?? 0)) out += entities[ch] ?? ch;
  return out;
}

/** Hands out XML ids: the wanted id made safe, then "-2", "-3" … while taken. */
export function idMaker(taken: Iterable<string> = []) {
  const used = new Set(taken);
  return (wanted: string): string => {
    let base = wanted.replace(/[^A-Za-z0-9_.-]/g, "_");
    if (!/^[A-Za-z_]/.test(base)) base = `_${base}`;
    let id = base;
    for (let n = 2; used.has(id); n++) id = `${base}-${n}`;
    used.add(id);
    return id;
  };
}

/** The matrix that draws a path layer's source outline where its box sits on the artboard. */
export function layerMatrix(layer: PathLayer): Matrix {
  const p = layer.placement;
  const sx = p.widthMm / layer.sourceWidthMm;
  const sy = p.heightMm / layer.sourceHeightMm;
  const m = p.mirrored ? -1 : 1;
  const t = (p.rotationDeg * Math.PI) / 180;
  const cos = Math.cos(t);
  const sin = Math.sin(t);
  const cx = p.xMm + p.widthMm / 2;
  const cy = p.yMm + p.heightMm / 2;
  const hw = p.widthMm / 2;
  const hh = p.heightMm / 2;
  return {
    a: cos * m * sx,
    b: sin * m * sx,
    c: -sin * sy,
    d: cos * sy,
    e: cx - cos * m * hw + sin * hh,
    f: cy - sin * m * hw - cos * hh,
  };
}

const drawable = (l: PathLayer) =>
  Number.isFinite(l.sourceWidthMm) &&
  l.sourceWidthMm > 0 &&
  Number.isFinite(l.sourceHeightMm) &&
  l.sourceHeightMm > 0 &&
  readPathData(l.pathData).path.subpaths.some((s) => s.segments.length > 0);

/** Why a layer stays out of the file, or null when it goes in. */
function reasonLeftOut(layer: Layer, groups: readonly Group[]): string | null {
  if (layer.kind === "image") return leftOutReasons.image;
  if (layer.kind === "text") return leftOutReasons.text;
  if (!effectiveState(layer, groups).visible) return leftOutReasons.hidden;
  if (!drawable(layer)) return leftOutReasons.noGeometry;
  return null;
}

export function writeCutSvg(input: CutSvgInput): CutSvg {
  const { doc, mirrored } = input;
  const W = input.artboard.widthMm;
  const H = input.artboard.heightMm;
  const groups = groupsOf(doc);
  const leftOut: LeftOut[] = [];
  let wanted = doc.objects;
  if (input.layerIds) {
    const ids = new Set(input.layerIds);
    const present = new Set(doc.objects.map((o) => o.id));
    for (const id of ids)
      if (!present.has(id)) leftOut.push({ id, name: id, reason: leftOutReasons.missing });
    wanted = doc.objects.filter((o) => ids.has(o.id));
  }
  const kept: PathLayer[] = [];
  for (const layer of wanted) {
    const reason = reasonLeftOut(layer, groups);
    if (reason === null && layer.kind === "path") kept.push(layer);
    else if (reason !== null) leftOut.push({ id: layer.id, name: layer.name, reason });
  }

  const n = svgNumber;
  const lines = [
    `<?xml version="1.0" encoding="UTF-8" standalone="no"?>`,
    `<svg xmlns="http://www.w3.org/2000/svg" xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape" version="1.1" width="${n(W)}mm" height="${n(H)}mm" viewBox="0 0 ${n(W)} ${n(H)}">`,
  ];
  const title = svgText(input.title);
  if (title.trim() !== "") lines.push(`  <title>${title}</title>`);
  const newId = idMaker(mirrored ? ["mirror"] : []);
  const base = mirrored ? 2 : 1;
  const pad = (level: number) => "  ".repeat(level);
  if (mirrored)
    lines.push(
      `  <g id="mirror" data-name="Mirrored for cutting from the back" transform="matrix(-1 0 0 1 ${n(W)} 0)">`,
    );

  let open: Group[] = [];
  for (const layer of kept) {
    const chain = groupChain(groups, layer.groupId).reverse();
    let shared = 0;
    while (shared < open.length && shared < chain.length && open[shared]?.id === chain[shared]?.id) shared++;
    for (let i = open.length - 1; i >= shared; i--) lines.push(`${pad(base + i)}</g>`);
    for (const [i, g] of chain.entries()) {
      if (i < shared) continue;
      const name = svgText(g.name);
      const mode = i === 0 && !mirrored ? ` inkscape:groupmode="layer"` : "";
      lines.push(
        `${pad(base + i)}<g id="${svgText(newId(g.id))}" data-name="${name}" inkscape:label="${name}"${mode}>`,
      );
    }
    open = chain;

    const outline = writePathData(transformPath(layerMatrix(layer), readPathData(layer.pathData).path), 3);
    const p = layer.placement;
    const scale = Math.sqrt(
      Math.abs((p.widthMm / layer.sourceWidthMm) * (p.heightMm / layer.sourceHeightMm)),
    );
    const stroke = layer.stroke
      ? `stroke="${svgText(layer.stroke.colorHex)}" stroke-width="${n(layer.stroke.widthMm * scale)}"`
      : `stroke="none"`;
    const opacity = effectiveState(layer, groups).opacity;
    const attrs = [
      `id="${svgText(newId(layer.id))}"`,
      `data-name="${svgText(layer.name)}"`,
      `d="${outline}"`,
      `fill="${svgText(layer.fillHex ?? "none")}"`,
      `fill-rule="${layer.fillRule}"`,
      stroke,
      ...(opacity < 1 ? [`opacity="${n(opacity)}"`] : []),
      ...(layer.operation ? [`data-operation="${layer.operation}"`] : []),
    ];
    lines.push(`${pad(base + chain.length)}<path ${attrs.join(" ")}/>`);
  }
  for (let i = open.length - 1; i >= 0; i--) lines.push(`${pad(base + i)}</g>`);
  if (mirrored) lines.push(`  </g>`);
  lines.push(`</svg>`);
  return { svg: `${lines.join("\n")}\n`, widthMm: W, heightMm: H, mirrored, leftOut };
}

/** Control characters and those no file name on the desktops we serve may hold. */
const unsafeInName = (ch: string) =>
  (ch.codePointAt(0) ?? 0) < 0x20 || ch === "\u007f" || '\\/:*?"<>|'.includes(ch);

/**
 * The file name offered for a project's cut SVG. The 80-character cut counts code points, so a
 * character outside the basic plane is kept whole or left out, never split.
 */
export function defaultSvgName(projectName: string): string {
  const cleaned = Array.from(projectName, (ch) => (unsafeInName(ch) ? " " : ch))
    .join("")
    .replace(/\s+/gu, " ")
    .trim();
  const cut = Array.from(cleaned).slice(0, 80).join("").trim();
  return `${cut || "cricut-design"}.svg`;
}

/** A chosen name gets ".svg" unless it already ends so (in any case). */
export const withSvgExtension = (path: string): string => (/\.svg$/i.test(path) ? path : `${path}.svg`);
