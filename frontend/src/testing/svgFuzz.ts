// SVG files with the shapes real ones have, for the importer's property runs: nested groups and
// transforms, <use> chains and cycles, gradients that name each other, numbers of every form, path
// data with every command letter, entity-laden markup, deep nesting, long strings and duplicate ids,
// and the same texts cut short or with characters put in.
import { readdirSync, readFileSync } from "node:fs";
import fc from "fast-check";

const ids = ["a", "b", "c", "grad", "clip", "p1"];
const numberText = fc.oneof(
  { arbitrary: fc.integer({ min: -400, max: 400 }).map(String), weight: 6 },
  fc.double({ noNaN: true, noDefaultInfinity: true }).map(String),
  fc.constantFrom("0", "-0", ".5", "1.", "1e3", "-2.5E-2", "1e308", "1e999", "-1e999", "5e-324", "+.5e+1"),
  fc.constantFrom("", "NaN", "Infinity", "1e", "--1", "0x10", "1,2", "١"),
);
const length = fc
  .tuple(numberText, fc.constantFrom("", "", "px", "mm", "cm", "in", "pt", "pc", "q", "%", "em", " mm"))
  .map(([n, u]) => n + u);
const separator = fc.constantFrom(" ", ",", "", " , ", "\n", "  ");
const pathData = fc
  .array(
    fc.tuple(
      fc.constantFrom(..."MmLlHhVvCcSsQqTtAaZz"),
      fc.array(fc.oneof(numberText, fc.constantFrom("0", "1")), { maxLength: 8 }),
      separator,
    ),
    { maxLength: 14 },
  )
  .map((cmds) => "M0 0 " + cmds.map(([c, nums, sep]) => c + nums.join(sep)).join(" "));
const transform = fc
  .array(
    fc.tuple(
      fc.constantFrom("matrix", "translate", "scale", "rotate", "skewX", "skewY", "bogus"),
      fc.array(numberText, { maxLength: 7 }),
      separator,
    ),
    { maxLength: 4 },
  )
  .map((items) => items.map(([f, n, sep]) => `${f}(${n.join(sep || " ")})`).join(" "));
const colour = fc.oneof(
  fc.constantFrom(
    "red",
    "none",
    "transparent",
    "currentColor",
    "#abc",
    "#aabbccdd",
    "#12",
    "inherit",
    "rgb(300,-1,20%)",
  ),
  fc.constantFrom(
    "hsl(120,50%,50%)",
    "hsla(1e9, 1%, 2%, 3)",
    "url(#grad)",
    "url(#a) blue",
    "url('#b') none",
    "url(x.svg#c)",
  ),
  fc.constantFrom("url(#grad) url(#a)", "url(", "rgba(", "#", "ReD"),
);
const style = fc
  .array(
    fc.tuple(
      fc.constantFrom(
        "fill",
        "stroke",
        "opacity",
        "stroke-width",
        "fill-opacity",
        "display",
        "visibility",
        "color",
        "clip-path",
      ),
      fc.oneof(colour, length, fc.constantFrom("none", "hidden", "url(#clip)", "50%", "'a;b'", "x(;)")),
      fc.constantFrom("", " !important", "/* c */", "/*"),
    ),
    { maxLength: 4 },
  )
  .map((ds) => ds.map(([k, v, tail]) => `${k}:${v}${tail}`).join(";"));

type Attr = [string, string];
const attribute: fc.Arbitrary<Attr> = fc.oneof(
  fc.tuple(
    fc.constantFrom("x", "y", "width", "height", "rx", "ry", "cx", "cy", "r", "x1", "y1", "x2", "y2"),
    length,
  ),
  fc.tuple(fc.constant("d"), pathData),
  fc.tuple(
    fc.constant("points"),
    fc.array(numberText, { maxLength: 9 }).map((n) => n.join(" ")),
  ),
  fc.tuple(fc.constant("transform"), transform),
  fc.tuple(fc.constantFrom("fill", "stroke", "color", "stop-color"), colour),
  fc.tuple(fc.constant("style"), style),
  fc.tuple(fc.constantFrom("id", "inkscape:label", "data-name"), fc.constantFrom(...ids, "", " ")),
  fc.tuple(
    fc.constantFrom("href", "xlink:href"),
    fc.constantFrom(...ids.map((i) => `#${i}`), "#", "other.svg#a"),
  ),
  fc.tuple(
    fc.constantFrom("viewBox"),
    fc.array(numberText, { maxLength: 5 }).map((n) => n.join(" ")),
  ),
  fc.tuple(
    fc.constant("preserveAspectRatio"),
    fc.constantFrom("none", "xMaxYMin slice", "defer xMidYMid", "bad", ""),
  ),
  fc.tuple(fc.constant("data-operation"), fc.constantFrom("basic-cut", "score", "draw", "nope")),
  fc.tuple(fc.constant("requiredExtensions"), fc.constantFrom("", "http://example.org/x")),
  fc.tuple(fc.constantFrom("title", "class", "onload"), fc.string({ maxLength: 12 })),
);

type Node = { name: string; attrs: Attr[]; children: readonly Node[]; text: string };
const elementNames = [
  ..."g g g svg a switch path path path rect rect circle ellipse line polyline polygon".split(" "),
  ..."g path rect circle polygon".split(" "),
  ..."use symbol defs linearGradient radialGradient stop pattern clipPath mask filter".split(" "),
  ..."text style script foreignObject title desc metadata marker svg:rect x:path unknown".split(" "),
];
const tree: fc.Arbitrary<Node> = fc.letrec<{ node: Node }>((tie) => ({
  node: fc.record({
    name: fc.constantFrom(...elementNames),
    attrs: fc.array(attribute, { maxLength: 5 }),
    children: fc.oneof(
      { depthSize: "small" },
      fc.constant<Node[]>([]),
      fc.array(tie("node"), { maxLength: 4 }),
    ),
    text: fc.constantFrom(
      "",
      "",
      "hi",
      "&amp;",
      "&e1;",
      "&#x41;",
      "&#0;",
      "&bogus;",
      "<![CDATA[x]]>",
      "&#1114112;",
    ),
  }),
})).node;

const escape = (v: string) =>
  v
    .replace(/&(?![#a-zA-Z0-9]+;)/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/"/g, "&quot;");
// What each shape needs to draw something, after the generated attributes (the first of a name wins).
const drawable: Record<string, Attr[]> = {
  rect: [
    ["width", "10"],
    ["height", "5"],
  ],
  circle: [["r", "3"]],
  ellipse: [
    ["rx", "4"],
    ["ry", "2"],
  ],
  line: [
    ["x2", "7"],
    ["y2", "3"],
  ],
  polyline: [["points", "0 0 5 5 9 0"]],
  polygon: [["points", "0 0 5 5 9 0"]],
  path: [["d", "M0 0 L5 5"]],
};
function write(n: Node): string {
  const seen = new Set<string>();
  const attrs = [...n.attrs, ...(drawable[n.name] ?? [])]
    .filter(([k]) => (seen.has(k) ? false : (seen.add(k), true)))
    .map(([k, v]) => ` ${k}="${escape(v)}"`)
    .join("");
  if (n.children.length === 0 && n.text === "") return `<${n.name}${attrs}/>`;
  return `<${n.name}${attrs}>${n.text}${n.children.map(write).join("")}</${n.name}>`;
}

const prologue = fc.constantFrom(
  "",
  '<?xml version="1.0" encoding="UTF-8"?>\n',
  "\ufeff",
  '<!DOCTYPE svg [<!ENTITY e1 "fill:red"><!ENTITY e2 "&e1;&e1;"><!ENTITY loop "&loop;">]>',
  '<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd">',
  '<!DOCTYPE svg [<!ENTITY ns "http://www.w3.org/2000/svg"><!ENTITY % p "x"><!ENTITY ext SYSTEM "file:///etc/passwd">]>',
  "<!-- made by hand -->",
);
const rootAttrs = fc.constantFrom(
  'xmlns="http://www.w3.org/2000/svg"',
  'xmlns="http://www.w3.org/2000/svg" width="100mm" height="50mm" viewBox="0 0 100 50"',
  'xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1e308 1e308" width="1e300in"',
  'xmlns="http://www.w3.org/2000/svg" width="0" height="10"',
  'xmlns="http://www.w3.org/2000/svg" width="50%" transform="scale(2)" preserveAspectRatio="none" viewBox="-5 -5 10 20"',
  'xmlns:svg="http://www.w3.org/2000/svg" xmlns:x="urn:other"',
  'xmlns="&ns;" width="10cm"',
  "",
);

/** A whole SVG file made of generated elements under an <svg> root. */
export const svgFile: fc.Arbitrary<string> = fc
  .tuple(prologue, rootAttrs, fc.array(tree, { maxLength: 5 }), fc.constantFrom("svg", "svg:svg"))
  .map(([pro, attrs, kids, root]) => `${pro}<${root} ${attrs}>${kids.map(write).join("\n")}</${root}>`);

const seedFolder = new URL("../../fuzz/seeds/svg/", import.meta.url);
/** Real SVG files (frontend/fuzz/seeds/svg), by name. */
export const seedFiles: [string, string][] = readdirSync(seedFolder)
  .filter((name) => name.endsWith(".svg"))
  .sort()
  .map((name) => [name, readFileSync(new URL(name, seedFolder), "utf8")]);

/** A generated or real file cut short, with characters put in or taken out, or a slice repeated. */
export const damagedSvgFile: fc.Arbitrary<string> = fc
  .tuple(
    fc.oneof(
      { arbitrary: svgFile, weight: 3 },
      { arbitrary: fc.constantFrom(...seedFiles.map(([, text]) => text)), weight: 1 },
    ),
    fc.array(
      fc.tuple(
        fc.nat(),
        fc.nat({ max: 3 }),
        fc.oneof(
          fc.constantFrom("<", ">", "&", '"', "/", "]]>", "<!--", "\u0001", "\ud800", "<svg>"),
          fc.string({ maxLength: 4 }),
        ),
      ),
      { maxLength: 4 },
    ),
  )
  .map(([text, edits]) => {
    let t = text;
    for (const [at, kind, piece] of edits) {
      const i = t.length === 0 ? 0 : at % t.length;
      if (kind === 0) t = t.slice(0, i);
      else if (kind === 1) t = t.slice(0, i) + piece + t.slice(i);
      else if (kind === 2) t = t.slice(0, i) + t.slice(i + 1 + (at % 7));
      else t = t.slice(0, i) + t.slice(i, i + 40) + t.slice(i);
    }
    return t;
  });

/** `<g>` elements nested `depth` deep, each with a transform, around one shape. */
export const nestedGroups = (depth: number, shape = '<rect width="1" height="1"/>') =>
  `<svg xmlns="http://www.w3.org/2000/svg">${'<g transform="translate(1 1) rotate(3)">'.repeat(depth)}${shape}${"</g>".repeat(depth)}</svg>`;
