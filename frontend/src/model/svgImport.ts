// SVG files brought into a cut design: every drawable shape becomes a path layer in millimetres with
// its fill, outline, opacity, operation and group, and every sentence says what was not carried over.
// A file past a limit is refused whole. Nothing in a file is run or fetched: the text is read by our
// own XML reader and never reaches the page as markup.
import type { Matrix, Path } from "./design/paths";
import { formatNumber, identity, multiply, pathBounds, readPathData, transformPath } from "./design/paths";
import { layerOperations } from "./design/document";
import type { Colour } from "./svgColour";
import { readColour } from "./svgColour";
import type { XmlElement, XmlText } from "./svgXml";
import { readXml } from "./svgXml";

export const svgNamespace = "http://www.w3.org/2000/svg";

export const importLimits = {
  shapeData: 524_288,
  fileData: 8_388_608,
  shapeSegments: 100_000,
  fileSegments: 500_000,
} as const;

export type ImportedPath = {
  name: string;
  pathData: string;
  sourceWidthMm: number;
  sourceHeightMm: number;
  fillHex: string | null;
  fillRule: "nonzero" | "evenodd";
  stroke: { colorHex: string; widthMm: number } | null;
  opacity: number;
  operation?: string;
  placement: { xMm: number; yMm: number; widthMm: number; heightMm: number; rotationDeg: 0; mirrored: false };
  groupId?: string;
};
export type ImportedGroup = { id: string; name: string; parentId: string | null };
export type SvgImport =
  | {
      ok: true;
      paths: ImportedPath[];
      groups: ImportedGroup[];
      sizeMm: { widthMm: number; heightMm: number };
      pxSized: boolean;
      warnings: string[];
    }
  | { ok: false; error: string; tooLarge?: boolean };

class Refusal {
  constructor(
    readonly error: string,
    readonly tooLarge = true,
  ) {}
}

const simplify =
  "simplify it in the design tool that made it (or split it into several files) and import again.";
const numberText = /^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$/;
/** A number as SVG writes it, or null (also for one too large to be finite). */
export function readNumber(text: string): number | null {
  const t = text.trim();
  if (!numberText.test(t)) return null;
  const v = Number(t);
  return Number.isFinite(v) ? v : null;
}

const two = (v: number) => (Math.round(v * 100) / 100).toFixed(2);
const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;
const wasWere = (n: number) => (n === 1 ? "was" : "were");

// ---- lengths --------------------------------------------------------------------------------

const absoluteMm: Record<string, number> = { mm: 1, cm: 10, q: 0.25, in: 25.4, pt: 25.4 / 72, pc: 25.4 / 6 };
const lengthText = /^([+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?)\s*(px|mm|cm|q|in|pt|pc|%)?$/i;

/** A length in user units (px); percentages of `reference`; null when unreadable. */
function userLength(text: string, a: number, reference: number): number | null {
  const m = lengthText.exec(text.trim());
  if (!m) return null;
  const v = Number(m[1]);
  if (!Number.isFinite(v)) return null;
  const unit = (m[2] ?? "").toLowerCase();
  if (unit === "" || unit === "px") return v;
  if (unit === "%") return (v / 100) * reference;
  return (v * absoluteMm[unit]!) / a;
}

// ---- transforms -----------------------------------------------------------------------------

const m6 = (a: number, b: number, c: number, d: number, e: number, f: number): Matrix => ({
  a,
  b,
  c,
  d,
  e,
  f,
});

/** A transform list composed left to right, or null when any part is unreadable. */
export function readTransform(text: string): Matrix | null {
  let m = identity;
  const t = text.trim();
  if (t === "") return m;
  const item = /\s*(matrix|translate|scale|rotate|skewX|skewY)\s*\(([^()]*)\)\s*,?/y;
  let pos = 0;
  while (pos < t.length) {
    item.lastIndex = pos;
    const found = item.exec(t);
    if (!found) return null;
    pos = item.lastIndex;
    const nums =
      found[2]!.trim() === ""
        ? []
        : found[2]!
            .trim()
            .split(/\s*,\s*|\s+/)
            .map(readNumber);
    if (nums.some((n) => n === null)) return null;
    const n = nums as number[];
    let next: Matrix | null = null;
    switch (found[1]) {
      case "matrix":
        if (n.length === 6) next = m6(n[0]!, n[1]!, n[2]!, n[3]!, n[4]!, n[5]!);
        break;
      case "translate":
        if (n.length === 1 || n.length === 2) next = m6(1, 0, 0, 1, n[0]!, n[1] ?? 0);
        break;
      case "scale":
        if (n.length === 1 || n.length === 2) next = m6(n[0]!, 0, 0, n[1] ?? n[0]!, 0, 0);
        break;
      case "rotate":
        if (n.length === 1 || n.length === 3) {
          const r = (n[0]! * Math.PI) / 180;
          const rot = m6(Math.cos(r), Math.sin(r), -Math.sin(r), Math.cos(r), 0, 0);
          next =
            n.length === 3
              ? multiply(multiply(m6(1, 0, 0, 1, n[1]!, n[2]!), rot), m6(1, 0, 0, 1, -n[1]!, -n[2]!))
              : rot;
        }
        break;
      case "skewX":
        if (n.length === 1) next = m6(1, 0, Math.tan((n[0]! * Math.PI) / 180), 1, 0, 0);
        break;
      case "skewY":
        if (n.length === 1) next = m6(1, Math.tan((n[0]! * Math.PI) / 180), 0, 1, 0, 0);
        break;
    }
    if (!next) return null;
    m = multiply(m, next);
  }
  return m;
}

// ---- styles ---------------------------------------------------------------------------------

const styleProps = [
  "fill",
  "fill-rule",
  "fill-opacity",
  "stroke",
  "stroke-width",
  "stroke-opacity",
  "opacity",
  "display",
  "visibility",
  "color",
  "clip-path",
  "mask",
  "filter",
] as const;
type Declared = Partial<Record<(typeof styleProps)[number] | "stop-color" | "stop-opacity", string>>;

/** Splits a style attribute at semicolons outside quotes and brackets. */
function styleDeclarations(style: string): [string, string][] {
  const text = style.replace(/\/\*[\s\S]*?\*\//g, "");
  const out: [string, string][] = [];
  let depth = 0;
  let quote: string | null = null;
  let start = 0;
  const flush = (end: number) => {
    const part = text.slice(start, end);
    const colon = part.indexOf(":");
    if (colon > 0)
      out.push([
        part.slice(0, colon).trim().toLowerCase(),
        part
          .slice(colon + 1)
          .replace(/!\s*important\s*$/i, "")
          .trim(),
      ]);
  };
  for (let i = 0; i < text.length; i++) {
    const c = text[i]!;
    if (quote) {
      if (c === quote) quote = null;
    } else if (c === '"' || c === "'") quote = c;
    else if (c === "(") depth++;
    else if (c === ")") depth = Math.max(0, depth - 1);
    else if (c === ";" && depth === 0) {
      flush(i);
      start = i + 1;
    }
  }
  flush(text.length);
  return out;
}

function declared(el: XmlElement): Declared {
  const d: Declared = {};
  for (const p of [...styleProps, "stop-color", "stop-opacity"] as const)
    if (el.attrs[p] !== undefined) d[p] = el.attrs[p];
  if (el.attrs.style)
    for (const [k, v] of styleDeclarations(el.attrs.style))
      if ((styleProps as readonly string[]).includes(k) || k === "stop-color" || k === "stop-opacity")
        d[k as keyof Declared] = v;
  return d;
}

type Paint =
  | { kind: "none" }
  | { kind: "colour"; colour: Colour }
  | { kind: "current" }
  | { kind: "url"; id: string; fallback: Paint | null };

function readPaint(text: string): Paint | null {
  const t = text.trim();
  if (t === "none" || t === "transparent") return { kind: "none" };
  if (t === "currentColor" || t.toLowerCase() === "currentcolor") return { kind: "current" };
  // url(#id) names a paint server in the file; any other address is never fetched, only its fallback used.
  const url = /^url\(\s*(['"]?)([^'")]*)\1\s*\)\s*(.*)$/i.exec(t);
  if (url) {
    const rest = url[3]!.trim();
    // A second url() is no fallback; it is refused before reading it, so that a long chain of them
    // is not read once per url() (and deeper than the stack goes).
    if (/^url\(/i.test(rest)) return null;
    const fallback = rest === "" ? null : readPaint(rest);
    if (rest !== "" && (!fallback || fallback.kind === "url")) return null;
    const target = url[2]!.trim();
    return { kind: "url", id: target.startsWith("#") ? target.slice(1) : "", fallback };
  }
  const colour = readColour(t);
  return colour ? { kind: "colour", colour } : null;
}

function readOpacity(text: string): number | null {
  const t = text.trim();
  const v = t.endsWith("%") ? readNumber(t.slice(0, -1)) : readNumber(t);
  if (v === null) return null;
  return Math.min(1, Math.max(0, t.endsWith("%") ? v / 100 : v));
}

type Style = {
  fill: Paint;
  fillRule: "nonzero" | "evenodd";
  fillOpacity: number;
  stroke: Paint;
  strokeWidth: string;
  strokeOpacity: number;
  visibility: string;
  color: Colour | null;
  opacity: number;
};

const rootStyle: Style = {
  fill: { kind: "colour", colour: { hex: "#000000", alpha: 1 } },
  fillRule: "nonzero",
  fillOpacity: 1,
  stroke: { kind: "none" },
  strokeWidth: "1",
  strokeOpacity: 1,
  visibility: "visible",
  color: null,
  opacity: 1,
};

// ---- counting what was not carried over ------------------------------------------------------

class Tally {
  private readonly counts = new Map<string, { n: number; examples: string[] }>();
  add(kind: string, example?: string): void {
    const c = this.counts.get(kind) ?? { n: 0, examples: [] };
    c.n++;
    if (example !== undefined && c.examples.length < 3 && !c.examples.includes(example))
      c.examples.push(example);
    this.counts.set(kind, c);
  }
  addMany(kind: string, example: string, limit: number): void {
    const c = this.counts.get(kind) ?? { n: 0, examples: [] };
    c.n++;
    if (c.examples.length < limit && !c.examples.includes(example)) c.examples.push(example);
    this.counts.set(kind, c);
  }
  n(kind: string): number {
    return this.counts.get(kind)?.n ?? 0;
  }
  examples(kind: string): string[] {
    return this.counts.get(kind)?.examples ?? [];
  }
  kinds(prefix: string): string[] {
    return [...this.counts.keys()].filter((k) => k.startsWith(prefix));
  }
}
const eg = (examples: string[]) => (examples.length ? ` (e.g. ${examples.join("; ")})` : "");

// ---- the import -----------------------------------------------------------------------------

const skippedKinds = [
  "text",
  "image",
  "use",
  "symbol",
  "foreignObject",
  "clipPath",
  "mask",
  "filter",
  "style",
  "script",
];
const silent = new Set([
  "title",
  "desc",
  "metadata",
  "defs",
  "linearGradient",
  "radialGradient",
  "pattern",
  "stop",
  "marker",
]);
const shapeKinds = ["path", "rect", "circle", "ellipse", "line", "polyline", "polygon"];
const shapeLabel: Record<string, string> = {
  path: "Path",
  rect: "Rectangle",
  circle: "Circle",
  ellipse: "Ellipse",
  line: "Line",
  polyline: "Polyline",
  polygon: "Polygon",
};
type Viewport = { w: number; h: number };

const isSvg = (el: XmlElement) =>
  el.ns !== undefined ? el.ns === svgNamespace : el.name === el.local || el.name.startsWith("svg:");
const isElement = (n: XmlElement | XmlText): n is XmlElement => "name" in n;

const pxReasonSentence = (reason: string, ppi: number, w: number, h: number) => {
  const how =
    ppi === 96
      ? `It was read at 96 px per inch (the CSS rule), giving ${two(w)} × ${two(h)} mm; files from Adobe Illustrator use 72 per inch and would be 133% of this size.`
      : `It was read at ${Number.isInteger(ppi) ? ppi : ppi.toFixed(2)} px per inch, as chosen, giving ${two(w)} × ${two(h)} mm; at 96 px per inch (the CSS rule, which Inkscape and browsers follow) it would be ${Math.round((ppi / 96) * 100)}% of this size.`;
  return `${reason}, so its physical size is not stated. ${how} Check the size before cutting.`;
};

type Aspect = { align: string; slice: boolean } | null;
function readAspect(text: string | undefined): Aspect | "bad" {
  if (text === undefined) return { align: "xMidYMid", slice: false };
  const words = text
    .trim()
    .split(/\s+/)
    .filter((w) => w !== "defer");
  if (words.length === 0 || words.length > 2) return "bad";
  const aligns = [
    "none",
    ...["Min", "Mid", "Max"].flatMap((x) => ["Min", "Mid", "Max"].map((y) => `x${x}Y${y}`)),
  ];
  if (!aligns.includes(words[0]!)) return "bad";
  if (words[1] !== undefined && words[1] !== "meet" && words[1] !== "slice") return "bad";
  return words[0] === "none" ? null : { align: words[0]!, slice: words[1] === "slice" };
}

function readViewBox(text: string | undefined): [number, number, number, number] | null | "bad" {
  if (text === undefined) return null;
  const n = text
    .trim()
    .split(/\s*,\s*|\s+/)
    .map(readNumber);
  if (n.length !== 4 || n.some((v) => v === null) || n[2]! <= 0 || n[3]! <= 0) return "bad";
  return n as [number, number, number, number];
}

/** Maps a viewBox into a box of the given size, as preserveAspectRatio says. */
function viewBoxMapping(vb: [number, number, number, number], w: number, h: number, aspect: Aspect): Matrix {
  let sx = w / vb[2];
  let sy = h / vb[3];
  let tx = 0;
  let ty = 0;
  if (aspect) {
    const s = aspect.slice ? Math.max(sx, sy) : Math.min(sx, sy);
    sx = sy = s;
    const share = (part: string) => (part === "Min" ? 0 : part === "Mid" ? 0.5 : 1);
    tx = (w - vb[2] * s) * share(aspect.align.slice(1, 4));
    ty = (h - vb[3] * s) * share(aspect.align.slice(5, 8));
  }
  return multiply(m6(1, 0, 0, 1, tx, ty), m6(sx, 0, 0, sy, -vb[0] * sx, -vb[1] * sy));
}

export function importSvg(text: string, pxPerInch = 96): SvgImport {
  if (!(typeof pxPerInch === "number" && Number.isFinite(pxPerInch) && pxPerInch > 0))
    return { ok: false, error: `pxPerInch must be a positive number (got ${String(pxPerInch)}).` };
  const xml = readXml(text);
  if (!xml.ok) return xml;
  try {
    return new Importer(xml.root, xml.removedChars, pxPerInch).run();
  } catch (e) {
    if (e instanceof Refusal) return { ok: false, error: e.error, ...(e.tooLarge && { tooLarge: true }) };
    return {
      ok: false,
      error: `The file could not be imported: ${e instanceof Error ? e.message : String(e)}`,
    };
  }
}

class Importer {
  private readonly a: number;
  private readonly ids = new Map<string, XmlElement>();
  private readonly tally = new Tally();
  private readonly warnings: string[] = [];
  private readonly paths: ImportedPath[] = [];
  private readonly groups: ImportedGroup[] = [];
  private groupCount = 0;
  private readonly shapeCount = new Map<string, number>();
  private segmentsLeft: number = importLimits.fileSegments;
  private readonly hiddenGroups: string[] = [];
  private readonly stops = new Map<XmlElement, Colour>();

  constructor(
    private readonly root: XmlElement,
    private readonly removed: number,
    private readonly ppi: number,
  ) {
    this.a = 25.4 / ppi;
  }

  /** Ids, the data limits and the elements that will be skipped. */
  private firstPass(): void {
    let total = 0;
    const stack: XmlElement[] = [this.root];
    while (stack.length) {
      const el = stack.pop()!;
      const id = el.attrs.id;
      if (id !== undefined && !this.ids.has(id)) this.ids.set(id, el);
      if (el.local === "path" || el.local === "polyline" || el.local === "polygon") {
        const what = el.local === "path" ? "path" : "points";
        const data = el.attrs[el.local === "path" ? "d" : "points"] ?? "";
        if (data.length > importLimits.shapeData)
          throw new Refusal(
            `The <${el.local}> at line ${el.line} has ${data.length} characters of ${what} data, past the import limit of ${importLimits.shapeData}. The file was refused rather than partly imported; simplify that shape (fewer nodes) in the design tool that made it, or split it, and import again.`,
          );
        total += data.length;
        if (total > importLimits.fileData)
          throw new Refusal(
            `The file's shapes have more than ${importLimits.fileData} characters of path data in total, the import limit. It was refused rather than partly imported; ${simplify}`,
          );
      }
      if (isSvg(el) && skippedKinds.includes(el.local)) this.tally.add(`skip:${el.local}`);
      if (el.local === "text" || el.local === "foreignObject") continue;
      for (const c of el.children) if (isElement(c)) stack.push(c);
    }
  }

  run(): SvgImport {
    const root = this.root;
    if (root.local !== "svg" || !isSvg(root))
      return {
        ok: false,
        error: `This is not an SVG document: its root element is <${root.name}>${root.ns && root.ns !== svgNamespace ? ` in the namespace "${root.ns}"` : ""}, not an SVG <svg>.`,
      };
    this.firstPass();
    const early: string[] = [];
    if (root.attrs.transform !== undefined)
      early.push(
        `The root <svg> has transform="${root.attrs.transform}", which was ignored: a transform on the outermost <svg> positions it on a web page, not the artwork within it.`,
      );
    const a = this.a;
    let vb = readViewBox(root.attrs.viewBox);
    if (vb === "bad") {
      early.push(
        `viewBox="${root.attrs.viewBox}" is not valid (four numbers, positive width and height) and was ignored.`,
      );
      vb = null;
    }
    let pxGiven = false;
    const side = (attr: "width" | "height"): number | null => {
      const raw = root.attrs[attr];
      if (raw === undefined || raw.trim() === "" || raw.trim() === "auto") return null;
      const m = lengthText.exec(raw.trim());
      const unit = m?.[2]?.toLowerCase() ?? "";
      if (m && unit !== "%" && Number.isFinite(Number(m[1]))) {
        if (unit === "" || unit === "px") pxGiven = true;
        const mm = unit === "" || unit === "px" ? Number(m[1]) * a : Number(m[1]) * absoluteMm[unit]!;
        if (mm <= 0)
          throw new Refusal(
            "The SVG's width or height is zero or negative, so it draws nothing (per the SVG spec).",
            false,
          );
        return mm;
      }
      early.push(
        `The root ${attr}="${raw}" is not an absolute length (mm, cm, in, pt, pc, px); ${vb ? "the viewBox proportions were used instead." : "it was ignored."}`,
      );
      return null;
    };
    let wMm = side("width");
    let hMm = side("height");
    let mapping: Matrix;
    let viewport: Viewport;
    let pxReason: string | null = null;
    const aspectRead = readAspect(root.attrs.preserveAspectRatio);
    const aspect = aspectRead === "bad" ? { align: "xMidYMid", slice: false } : aspectRead;
    if (aspectRead === "bad")
      early.push(
        `preserveAspectRatio="${root.attrs.preserveAspectRatio}" could not be read; the default (xMidYMid meet) was used.`,
      );
    let missing: string | null = null;
    if (vb) {
      if (wMm === null && hMm === null) {
        pxReason = "The file gives its size only as a viewBox, in px";
        wMm = vb[2] * a;
        hMm = vb[3] * a;
      } else if (wMm === null) wMm = (hMm! * vb[2]) / vb[3];
      else if (hMm === null) hMm = (wMm * vb[3]) / vb[2];
      if (pxGiven)
        pxReason = `The file gives its size in px (${["width", "height"]
          .filter((k) => root.attrs[k] !== undefined)
          .map((k) => `${k}="${root.attrs[k]}"`)
          .join(", ")})`;
      mapping = viewBoxMapping(vb, wMm!, hMm!, aspect);
      if (aspect === null) {
        const sx = wMm! / vb[2];
        const sy = hMm! / vb[3];
        if (Math.abs(sx - sy) > 1e-6 * Math.max(Math.abs(sx), Math.abs(sy)))
          early.push(
            `preserveAspectRatio="none" with a viewBox of a different shape than the page: the artwork is stretched NON-UNIFORMLY (x ×${(sx / a).toFixed(4)}, y ×${(sy / a).toFixed(4)}) relative to px), exactly as the file specifies.`,
          );
      }
      viewport = { w: vb[2], h: vb[3] };
    } else {
      mapping = m6(a, 0, 0, a, 0, 0);
      pxReason = "The file has no viewBox, so its drawing is measured in px";
      if (wMm === null || hMm === null)
        missing = wMm === null && hMm === null ? "width and height" : wMm === null ? "width" : "height";
      viewport = { w: (wMm ?? 0) / a || 100, h: (hMm ?? 0) / a || 100 };
    }
    this.walkChildren(root, mapping, rootStyle, viewport, null, 1);
    if (missing) {
      const ext = this.paths.reduce(
        (m, p) => ({
          w: Math.max(m.w, p.placement.xMm + p.placement.widthMm),
          h: Math.max(m.h, p.placement.yMm + p.placement.heightMm),
        }),
        { w: 0, h: 0 },
      );
      if (wMm === null) wMm = ext.w;
      if (hMm === null) hMm = ext.h;
      early.push(
        `The file states no usable size or viewBox for ${missing}; the page was sized to the artwork (${two(wMm)} × ${two(hMm)} mm). Check the size before cutting.`,
      );
    }
    const warnings: string[] = [];
    if (this.removed > 0)
      warnings.push(
        `${plural(this.removed, "character")} that XML does not allow (control characters such as &#1;) ${wasWere(this.removed)} removed from names and text in the file, so that files exported from it stay valid.`,
      );
    warnings.push(...early);
    if (pxReason) warnings.push(pxReasonSentence(pxReason, this.ppi, wMm!, hMm!));
    warnings.push(...this.skippedSentences(), ...this.warnings, ...this.laterSentences());
    if (this.paths.length === 0) warnings.push("No drawable shapes were found in the file.");
    return {
      ok: true,
      paths: this.paths,
      groups: this.groups,
      sizeMm: { widthMm: wMm!, heightMm: hMm! },
      pxSized: pxReason !== null,
      warnings,
    };
  }

  private skippedSentences(): string[] {
    const t = this.tally;
    const out: string[] = [];
    const n = (k: string) => t.n(`skip:${k}`);
    const el = (k: string) => `${plural(n(k), `<${k}> element`)}`;
    if (n("text"))
      out.push(
        `Skipped ${el("text")}: text is not imported — there is no text-to-outline conversion yet. Convert the text to outlines/paths in the design tool that made the file and import it again.`,
      );
    if (n("image")) out.push(`Skipped ${el("image")}: raster pictures are not imported.`);
    if (n("use")) out.push(`Skipped ${el("use")}: clones and symbol instances are not expanded.`);
    if (n("symbol")) out.push(`Skipped ${el("symbol")}: symbols are drawn only through <use>.`);
    if (n("foreignObject"))
      out.push(`Skipped ${el("foreignObject")}: embedded non-SVG content is not imported.`);
    if (n("clipPath")) {
      out.push(`Skipped ${el("clipPath")}: clipping is not supported.`);
      if (t.n("ref:clip-path"))
        out.push(
          `${plural(t.n("ref:clip-path"), "element")} that used a clip path ${wasWere(t.n("ref:clip-path"))} imported UNCLIPPED — their full outlines are kept, including the parts the clip hid.`,
        );
    }
    if (n("mask")) {
      out.push(`Skipped ${el("mask")}: masks are not supported.`);
      if (t.n("ref:mask"))
        out.push(
          `${plural(t.n("ref:mask"), "masked element")} ${wasWere(t.n("ref:mask"))} imported without the mask.`,
        );
    }
    if (n("filter")) {
      out.push(`Skipped ${el("filter")}: filters are not supported.`);
      if (t.n("ref:filter"))
        out.push(
          `${plural(t.n("ref:filter"), "element")} that used a filter ${wasWere(t.n("ref:filter"))} imported without it.`,
        );
    }
    if (n("style"))
      out.push(
        `Ignored ${plural(n("style"), "CSS <style> sheet")}: class and selector styles are not applied — only presentation attributes and style="" are read, so shapes coloured by a CSS class import with SVG's default (black fill, no stroke). Re-export with "presentation attributes" or inline styles to keep the colours.`,
      );
    if (n("script")) out.push(`Ignored ${el("script")} (scripts are never run).`);
    for (const kind of ["clip-path", "mask", "filter"]) {
      const missingRefs = t.n(`missingref:${kind}`);
      const name = kind === "clip-path" ? "clip path" : kind;
      if (missingRefs > 0 && n(kind === "clip-path" ? "clipPath" : kind) === 0)
        out.push(
          `${plural(missingRefs + t.n(`ref:${kind}`), "element")} reference a ${name} that is not supported (or not in the file); they were imported without it.`,
        );
    }
    return out;
  }

  private laterSentences(): string[] {
    const t = this.tally;
    const out: string[] = [];
    const c = (k: string) => t.n(k);
    if (c("gradient"))
      out.push(
        `${plural(c("gradient"), "gradient paint")} ${wasWere(c("gradient"))} replaced by the first stop's colour${eg(t.examples("gradient"))}.`,
      );
    if (c("pattern"))
      out.push(
        `${plural(c("pattern"), "pattern paint")} ${wasWere(c("pattern"))} replaced by the fallback colour or black.`,
      );
    if (c("paintserver"))
      out.push(
        `${plural(c("paintserver"), "paint")} ${c("paintserver") === 1 ? "names" : "name"} a paint server that is not in the file; the fallback or no paint was used${eg(t.examples("paintserver"))}.`,
      );
    if (c("current"))
      out.push(
        `${plural(c("current"), "shape")} used currentColor without a colour; it was treated as black.`,
      );
    if (c("hidden") || this.hiddenGroups.length) {
      const list = [...this.hiddenGroups.slice(0, 5).map((g) => `group “${g}”`)];
      if (c("hidden")) list.push(plural(c("hidden"), "shape"));
      if (c("hiddenother")) list.push(plural(c("hiddenother"), "other element"));
      out.push(
        `Not imported, because the file hides them (display:none or visibility:hidden): ${list.join(", ")}.`,
      );
    }
    if (c("nonuniform"))
      out.push(
        `${plural(c("nonuniform"), "outline")} ${c("nonuniform") === 1 ? "sits" : "sit"} under a non-uniform scale or skew; the average scale was used for the outline width.`,
      );
    if (c("mixedopacity"))
      out.push(
        `${plural(c("mixedopacity"), "shape")} had a different fill and outline opacity; the fill's was used.`,
      );
    if (c("transform"))
      out.push(
        `${plural(c("transform"), "transform")} could not be read and ${wasWere(c("transform"))} ignored as the SVG spec requires, so some content may be out of place${eg(t.examples("transform"))}.`,
      );
    if (c("geometry"))
      out.push(
        `${plural(c("geometry"), "shape")} could not be read and ${wasWere(c("geometry"))} skipped${eg(t.examples("geometry"))}.`,
      );
    if (c("partial"))
      out.push(
        `${plural(c("partial"), "shape")} ${wasWere(c("partial"))} read only in part${eg(t.examples("partial"))}.`,
      );
    if (c("empty"))
      out.push(
        `${plural(c("empty"), "shape")} ${c("empty") === 1 ? "draws" : "draw"} nothing and ${wasWere(c("empty"))} skipped${eg(t.examples("empty"))}.`,
      );
    if (c("strokewidth"))
      out.push(
        `${plural(c("strokewidth"), "stroke width")} could not be read; 1 user unit was used${eg(t.examples("strokewidth"))}.`,
      );
    if (c("nested"))
      out.push(
        `${plural(c("nested"), "nested <svg> element")} became ${c("nested") === 1 ? "a group" : "groups"}; ${c("nested") === 1 ? "its" : "their"} viewport clipping was not applied.`,
      );
    if (c("style"))
      out.push(
        `${plural(c("style"), "style value")} could not be read and ${wasWere(c("style"))} ignored (the inherited value was kept): ${t.examples("style").join(", ")}.`,
      );
    for (const k of t.kinds("unknown:"))
      out.push(`Skipped ${plural(t.n(k), `unrecognised <${k.slice(8)}> element`)}.`);
    return out;
  }

  private styleOf(el: XmlElement, parent: Style): Style {
    const d = declared(el);
    const s = { ...parent, opacity: parent.opacity };
    const bad = (prop: string, value: string) => this.tally.addMany("style", `${prop}: "${value}"`, 5);
    const take = <T>(prop: keyof Declared, read: (v: string) => T | null, apply: (v: T) => void) => {
      const v = d[prop];
      if (v === undefined || v.trim() === "inherit") return;
      const r = read(v);
      if (r === null) bad(prop, v);
      else apply(r);
    };
    take("color", readColour, (v) => (s.color = v));
    take("fill", readPaint, (v) => (s.fill = v));
    take("stroke", readPaint, (v) => (s.stroke = v));
    take(
      "fill-rule",
      (v) => (v.trim() === "evenodd" || v.trim() === "nonzero" ? v.trim() : null),
      (v) => (s.fillRule = v as Style["fillRule"]),
    );
    take("fill-opacity", readOpacity, (v) => (s.fillOpacity = v));
    take("stroke-opacity", readOpacity, (v) => (s.strokeOpacity = v));
    take(
      "stroke-width",
      (v) => v.trim(),
      (v) => (s.strokeWidth = v),
    );
    take(
      "visibility",
      (v) => (["visible", "hidden", "collapse"].includes(v.trim()) ? v.trim() : null),
      (v) => (s.visibility = v),
    );
    let own = 1;
    take("opacity", readOpacity, (v) => (own = v));
    s.opacity = parent.opacity * own;
    return s;
  }

  private walkChildren(
    el: XmlElement,
    m: Matrix,
    style: Style,
    vp: Viewport,
    group: string | null,
    depth: number,
  ): void {
    let children = el.children.filter(isElement);
    if (el.local === "switch") {
      const first = children.find((c) => !(c.attrs.requiredExtensions ?? "").trim());
      children = first ? [first] : [];
    }
    for (const child of children) this.walk(child, m, style, vp, group, depth);
  }

  private walk(
    el: XmlElement,
    parentM: Matrix,
    parentStyle: Style,
    vp: Viewport,
    group: string | null,
    depth: number,
  ): void {
    if (!isSvg(el) || silent.has(el.local)) return;
    if (skippedKinds.includes(el.local)) return;
    const container = ["g", "a", "switch", "svg"].includes(el.local);
    const shape = shapeKinds.includes(el.local);
    if (!container && !shape) {
      this.tally.add(`unknown:${el.local}`);
      return;
    }
    const d = declared(el);
    if ((d.display ?? "").trim() === "none") {
      if (el.local === "g") this.hiddenGroups.push(groupName(el) ?? "unnamed group");
      else if (shape) this.tally.add("hidden");
      else this.tally.add("hiddenother");
      return;
    }
    const style = this.styleOf(el, parentStyle);
    for (const kind of ["clip-path", "mask", "filter"] as const) {
      const ref = d[kind];
      if (ref === undefined || ref.trim() === "none") continue;
      const id = /^url\(\s*['"]?#([^'")\s]+)/.exec(ref.trim())?.[1];
      const target = id ? this.ids.get(id) : undefined;
      const want = kind === "clip-path" ? "clipPath" : kind;
      this.tally.add(target && target.local === want ? `ref:${kind}` : `missingref:${kind}`);
    }
    let m = parentM;
    if (el.attrs.transform !== undefined) {
      const t = readTransform(el.attrs.transform);
      if (t) m = multiply(parentM, t);
      else this.tally.add("transform", `transform="${el.attrs.transform.slice(0, 40)}"`);
    }
    if (container) {
      let inner = group;
      let childVp = vp;
      if (el.local === "svg") {
        this.tally.add("nested");
        const len = (attr: string, fallback: number, ref: number) => {
          const raw = el.attrs[attr];
          if (raw === undefined) return fallback;
          const v = userLength(raw, this.a, ref);
          if (v === null) {
            this.warnings.push(`A nested <svg> has an unreadable ${attr}="${raw}"; the default was used.`);
            return fallback;
          }
          return v;
        };
        const x = len("x", 0, vp.w);
        const y = len("y", 0, vp.h);
        const w = len("width", vp.w, vp.w);
        const h = len("height", vp.h, vp.h);
        const vb = readViewBox(el.attrs.viewBox);
        const aspectRead = readAspect(el.attrs.preserveAspectRatio);
        const aspect = aspectRead === "bad" ? { align: "xMidYMid", slice: false } : aspectRead;
        m = multiply(m, m6(1, 0, 0, 1, x, y));
        if (vb && vb !== "bad") {
          m = multiply(m, viewBoxMapping(vb, w, h, aspect));
          childVp = { w: vb[2], h: vb[3] };
        } else childVp = { w, h };
      }
      if (el.local === "g" || el.local === "svg") {
        this.groupCount++;
        const id = `svg-g${this.groupCount}`;
        this.groups.push({ id, name: groupName(el) ?? `Group ${this.groupCount}`, parentId: group });
        inner = id;
      }
      this.walkChildren(el, m, style, childVp, inner, depth + 1);
      return;
    }
    this.shape(el, m, style, vp, group);
  }

  private shape(el: XmlElement, m: Matrix, style: Style, vp: Viewport, group: string | null): void {
    const kind = el.local;
    if (style.visibility !== "visible") {
      this.tally.add("hidden");
      return;
    }
    const geometry = this.geometry(el, vp);
    if (geometry === null) return;
    const mapped = transformPath(m, geometry);
    const bounds = pathBounds(mapped);
    const drawable = mapped.subpaths.some((s) => s.segments.length > 0);
    if (
      !bounds ||
      !drawable ||
      ![bounds.minX, bounds.minY, bounds.maxX, bounds.maxY].every(Number.isFinite)
    ) {
      this.tally.add("empty", `<${kind}> with no drawable geometry`);
      return;
    }
    let { minX, minY, maxX, maxY } = bounds;
    const grow = (lo: number, hi: number): [number, number] => {
      if (hi - lo >= 0.001) return [lo, hi];
      // Halved first: the sum of two coordinates near the largest number overflows.
      const c = lo / 2 + hi / 2;
      return [c - 0.0005, c + 0.0005];
    };
    [minX, maxX] = grow(minX, maxX);
    [minY, maxY] = grow(minY, maxY);
    // An extent past the largest number, or one so far out that a thousandth of a millimetre is lost
    // to rounding, cannot be placed: the layer would be stored with a size it does not have.
    if (!(Number.isFinite(maxX - minX) && Number.isFinite(maxY - minY) && maxX > minX && maxY > minY)) {
      this.tally.add("empty", `<${kind}> with no drawable geometry`);
      return;
    }
    const shifted = transformPath(m6(1, 0, 0, 1, -minX, -minY), mapped);
    const fill = this.paint(style.fill, style, "fill");
    const stroke = this.paint(style.stroke, style, "stroke");
    let strokeMm: number | null = null;
    if (stroke) {
      const diag = Math.sqrt((vp.w * vp.w + vp.h * vp.h) / 2);
      let units = userLength(style.strokeWidth, this.a, diag);
      if (units === null || units < 0) {
        this.tally.add("strokewidth", `stroke-width="${style.strokeWidth}"`);
        units = 1;
      }
      if (units > 0) {
        const det = m.a * m.d - m.b * m.c;
        strokeMm = units * Math.sqrt(Math.abs(det));
        const sx = Math.hypot(m.a, m.b);
        const sy = Math.hypot(m.c, m.d);
        const skew = Math.abs(m.a * m.c + m.b * m.d) > 1e-9 * sx * sy;
        if (skew || Math.abs(sx - sy) > 1e-6 * Math.max(sx, sy)) this.tally.add("nonuniform");
      }
    }
    const outline = stroke && strokeMm !== null ? stroke : null;
    const fillShare = fill ? style.fillOpacity * fill.alpha : null;
    const strokeShare = outline ? style.strokeOpacity * outline.alpha : null;
    if (fillShare !== null && strokeShare !== null && Math.abs(fillShare - strokeShare) > 1e-6)
      this.tally.add("mixedopacity");
    const opacity = Math.min(1, Math.max(0, style.opacity * (fillShare ?? strokeShare ?? 1)));
    const n = (this.shapeCount.get(kind) ?? 0) + 1;
    this.shapeCount.set(kind, n);
    const op = el.attrs["data-operation"];
    this.paths.push({
      name: layerName(el) ?? `${shapeLabel[kind]} ${n}`,
      pathData: writeOutline(shifted),
      sourceWidthMm: maxX - minX,
      sourceHeightMm: maxY - minY,
      fillHex: fill ? fill.hex : null,
      fillRule: style.fillRule,
      stroke: outline && strokeMm !== null ? { colorHex: outline.hex, widthMm: strokeMm } : null,
      opacity,
      ...(op !== undefined && (layerOperations as readonly string[]).includes(op) && { operation: op }),
      placement: {
        xMm: minX,
        yMm: minY,
        widthMm: maxX - minX,
        heightMm: maxY - minY,
        rotationDeg: 0,
        mirrored: false,
      },
      ...(group !== null && { groupId: group }),
    });
  }

  private paint(p: Paint, style: Style, which: "fill" | "stroke"): Colour | null {
    switch (p.kind) {
      case "none":
        return null;
      case "colour":
        return p.colour;
      case "current":
        if (style.color) return style.color;
        this.tally.add("current");
        return { hex: "#000000", alpha: 1 };
      case "url": {
        const target = p.id ? this.ids.get(p.id) : undefined;
        const fallback =
          p.fallback && p.fallback.kind !== "url" ? this.paint(p.fallback, style, which) : null;
        if (target && (target.local === "linearGradient" || target.local === "radialGradient")) {
          const stop = this.firstStop(target);
          this.tally.add("gradient", `${which} url(#${p.id}) → ${stop ? stop.hex : "none"}`);
          return stop;
        }
        if (target && target.local === "pattern") {
          this.tally.add("pattern");
          return fallback ?? { hex: "#000000", alpha: 1 };
        }
        this.tally.add("paintserver", `${which} url(#${p.id})`);
        return fallback;
      }
    }
  }

  /**
   * A gradient's first stop, following href chains to the gradient that has stops. Every gradient
   * met on the way leads to the same stop, so each is remembered with it: a file whose many shapes
   * name gradients along one long chain walks the chain once, not once per shape.
   */
  private firstStop(gradient: XmlElement): Colour | null {
    const known = this.stops.get(gradient);
    if (known) return known;
    const seen = new Set<XmlElement>();
    let found: Colour = { hex: "#000000", alpha: 1 };
    let g: XmlElement | undefined = gradient;
    while (g && !seen.has(g)) {
      const earlier = this.stops.get(g);
      if (earlier) {
        found = earlier;
        break;
      }
      seen.add(g);
      const stop = g.children.find((c): c is XmlElement => isElement(c) && c.local === "stop");
      if (stop) {
        const d = declared(stop);
        const colour = readColour(d["stop-color"] ?? "black") ?? { hex: "#000000", alpha: 1 };
        const opacity = d["stop-opacity"] !== undefined ? (readOpacity(d["stop-opacity"]) ?? 1) : 1;
        found = { hex: colour.hex, alpha: colour.alpha * opacity };
        break;
      }
      const href: string | undefined = g.attrs.href ?? g.attrs["xlink:href"];
      g = href?.startsWith("#") ? this.ids.get(href.slice(1)) : undefined;
    }
    for (const met of seen) this.stops.set(met, found);
    return found;
  }

  /** The shape's outline in user units, or null (counted) when it gives none. */
  private geometry(el: XmlElement, vp: Viewport): Path | null {
    const kind = el.local;
    const diag = Math.sqrt((vp.w * vp.w + vp.h * vp.h) / 2);
    const refs: Record<string, number> = {
      x: vp.w,
      cx: vp.w,
      x1: vp.w,
      x2: vp.w,
      width: vp.w,
      rx: vp.w,
      y: vp.h,
      cy: vp.h,
      y1: vp.h,
      y2: vp.h,
      height: vp.h,
      ry: vp.h,
      r: diag,
    };
    let unreadable: string | null = null;
    const len = (attr: string): number | null => {
      const raw = el.attrs[attr];
      if (raw === undefined) return null;
      const v = userLength(raw, this.a, refs[attr] ?? diag);
      if (v === null && unreadable === null) unreadable = `<${kind}> has an unreadable ${attr}="${raw}"`;
      return v;
    };
    const error = (text: string) => {
      this.tally.add("geometry", text);
      return null;
    };
    const empty = (text: string) => {
      this.tally.add("empty", text);
      return null;
    };
    let d: string;
    let closed = false;
    switch (kind) {
      case "rect": {
        const [x, y, w, h] = [len("x") ?? 0, len("y") ?? 0, len("width") ?? 0, len("height") ?? 0];
        const rx = len("rx");
        const ry = len("ry");
        if (unreadable) return error(unreadable);
        if (w < 0 || h < 0) return error("<rect> has a negative width or height");
        if (w === 0 || h === 0) return empty("<rect> with zero width or height");
        // Each given radius is limited to half its own side first; a missing one takes the other's
        // limited value, then is limited to half its side too (rx 5 alone on an 8-wide rect: 4 × 4).
        const clamp = (r: number | null, half: number) =>
          r === null ? null : Math.min(Math.max(r, 0), half);
        const givenX = clamp(rx, w / 2);
        const givenY = clamp(ry, h / 2);
        const r1 = givenX ?? clamp(givenY, w / 2) ?? 0;
        const r2 = givenY ?? clamp(givenX, h / 2) ?? 0;
        d =
          r1 > 0 && r2 > 0
            ? `M${x + r1} ${y}H${x + w - r1}A${r1} ${r2} 0 0 1 ${x + w} ${y + r2}V${y + h - r2}A${r1} ${r2} 0 0 1 ${x + w - r1} ${y + h}H${x + r1}A${r1} ${r2} 0 0 1 ${x} ${y + h - r2}V${y + r2}A${r1} ${r2} 0 0 1 ${x + r1} ${y}Z`
            : `M${x} ${y}H${x + w}V${y + h}H${x}Z`;
        break;
      }
      case "circle":
      case "ellipse": {
        const cx = len("cx") ?? 0;
        const cy = len("cy") ?? 0;
        let rx: number | null;
        let ry: number | null;
        if (kind === "circle") rx = ry = len("r");
        else {
          rx = len("rx");
          ry = len("ry");
          if (rx === null) rx = ry;
          if (ry === null) ry = rx;
        }
        if (unreadable) return error(unreadable);
        if (kind === "ellipse" && rx === null) return empty("<ellipse> with no radii");
        if ((rx ?? 0) < 0 || (ry ?? 0) < 0)
          return error(kind === "circle" ? "<circle> has a negative r" : "<ellipse> has a negative radius");
        if (!rx || !ry)
          return empty(kind === "circle" ? "<circle> with r=0" : "<ellipse> with a zero radius");
        d = `M${cx + rx} ${cy}A${rx} ${ry} 0 0 1 ${cx} ${cy + ry}A${rx} ${ry} 0 0 1 ${cx - rx} ${cy}A${rx} ${ry} 0 0 1 ${cx} ${cy - ry}A${rx} ${ry} 0 0 1 ${cx + rx} ${cy}Z`;
        break;
      }
      case "line": {
        const [x1, y1, x2, y2] = [len("x1") ?? 0, len("y1") ?? 0, len("x2") ?? 0, len("y2") ?? 0];
        if (unreadable) return error(unreadable);
        d = `M${x1} ${y1}L${x2} ${y2}`;
        break;
      }
      case "polyline":
      case "polygon": {
        const raw = (el.attrs.points ?? "").trim();
        const tokens = raw === "" ? [] : raw.split(/\s*,\s*|\s+/);
        const nums: number[] = [];
        let broken = false;
        for (const t of tokens) {
          const v = readNumber(t);
          if (v === null) {
            broken = true;
            break;
          }
          nums.push(v);
        }
        if (broken)
          this.tally.add("partial", `<${kind}> points list has an error; the points before it were kept`);
        if (nums.length % 2 === 1) {
          nums.pop();
          this.tally.add("partial", `<${kind}> has an odd number of coordinates; the last one was dropped`);
        }
        if (nums.length < 4) return empty(`<${kind}> with fewer than two points`);
        const pts: string[] = [];
        for (let i = 0; i < nums.length; i += 2) pts.push(`${i === 0 ? "M" : "L"}${nums[i]} ${nums[i + 1]}`);
        d = pts.join("");
        closed = kind === "polygon";
        break;
      }
      default: {
        const data = el.attrs.d;
        if (data === undefined || data.trim() === "") return empty("<path> with no d");
        d = data;
      }
    }
    if (closed) d += "Z";
    const budget = Math.min(importLimits.shapeSegments, this.segmentsLeft);
    const reading = readPathData(d, budget);
    if (reading.overBudget) {
      if (this.segmentsLeft <= importLimits.shapeSegments)
        throw new Refusal(
          `The file's shapes have more than ${importLimits.fileSegments} path segments in total, the import limit. It was refused rather than partly imported; ${simplify}`,
        );
      throw new Refusal(
        `The <${kind}> (line ${el.line}) has more than ${importLimits.shapeSegments} segments, past the import limit. Simplify it (fewer nodes) in the design tool that made it, or split the file, and import again. The file was refused rather than partly imported.`,
      );
    }
    this.segmentsLeft -= reading.pieces;
    if (kind === "path" && reading.stoppedAt !== null) {
      const at = reading.stoppedAt;
      const next = data12(d, at);
      if (reading.pieces === 0)
        return error(`<path> data has an error at character ${at + 1} ("${next}…"), before any segment`);
      this.tally.add(
        "partial",
        `<path> data has an error at character ${at + 1} ("${next}…"); the segments before it were kept`,
      );
    }
    return reading.path;
  }
}

const data12 = (d: string, at: number) => d.slice(at, at + 12);

/**
 * The outline with five decimals. A segment whose control points lie on its chord at a third and two
 * thirds (a straight line read as a cubic) is written as a line: most cut artwork is straight lines,
 * and writing each as a cubic would triple the stored outline.
 */
function writeOutline(path: Path): string {
  const n = (v: number) => formatNumber(v, 5);
  const parts: string[] = [];
  for (const sub of path.subpaths) {
    parts.push(`M ${n(sub.start.x)} ${n(sub.start.y)}`);
    let from = sub.start;
    for (const g of sub.segments) {
      const dx = g.to.x - from.x;
      const dy = g.to.y - from.y;
      const tol = 1e-9 * Math.max(1, Math.abs(dx), Math.abs(dy));
      const straight =
        Math.abs(g.c1.x - (from.x + dx / 3)) <= tol &&
        Math.abs(g.c1.y - (from.y + dy / 3)) <= tol &&
        Math.abs(g.c2.x - (from.x + (2 * dx) / 3)) <= tol &&
        Math.abs(g.c2.y - (from.y + (2 * dy) / 3)) <= tol;
      parts.push(
        straight
          ? `L ${n(g.to.x)} ${n(g.to.y)}`
          : `C ${n(g.c1.x)} ${n(g.c1.y)} ${n(g.c2.x)} ${n(g.c2.y)} ${n(g.to.x)} ${n(g.to.y)}`,
      );
      from = g.to;
    }
    if (sub.closed) parts.push("Z");
  }
  return parts.join(" ");
}

const label = (el: XmlElement): string | null => {
  for (const key of ["inkscape:label", "data-name", "id"]) {
    const v = el.attrs[key]?.trim();
    if (v) return v;
  }
  return null;
};
const groupName = label;
const layerName = label;

/** Runs the import at the three px-per-inch readings a px-sized file may have been made with. */
export function candidateSizes(
  text: string,
): { label: string; detail: string; ppi: number; result: Extract<SvgImport, { ok: true }> }[] {
  const runs = [
    { label: "72 px per inch", detail: "Adobe Illustrator's pixel (1 px = 1 pt)", ppi: 72 },
    { label: "96 px per inch", detail: "the CSS standard pixel", ppi: 96 },
    {
      label: "Not sure",
      detail: "96 px per inch, the CSS standard — check the size before cutting",
      ppi: 96,
    },
  ];
  const out = [];
  for (const r of runs) {
    const result = importSvg(text, r.ppi);
    if (result.ok) out.push({ ...r, result });
  }
  return out;
}
