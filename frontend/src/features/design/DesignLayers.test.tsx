import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import type { Group, Layer } from "../../model/design/document";
import { defaultTextStyle } from "../../model/design/document";
import type { Measurer } from "../../model/design/textLayout";
import { drawLayer, layerDrawing } from "./DesignLayers";

const measurer: Measurer = {
  width: (font, text) => text.length * 0.5 * Number(/([\d.]+)px/.exec(font)![1]),
  ascent: (font) => 0.7 * Number(/([\d.]+)px/.exec(font)![1]),
};
const placement = { xMm: 10, yMm: 20, widthMm: 40, heightMm: 30, rotationDeg: 0, mirrored: false };
const common = { name: "L", visible: true, locked: false, placement, opacity: 1 };
const image = (patch: object = {}): Layer => ({
  ...common,
  kind: "image",
  id: "i1",
  artworkId: "a1",
  ...patch,
});
const text = (patch: object = {}): Layer => ({
  ...common,
  kind: "text",
  id: "t1",
  text: "AB\nCD",
  style: { ...defaultTextStyle, fontFamily: "Helvetica", colorHex: "#123456", letterSpacingMm: 0.5 },
  ...patch,
});
const path = (fillRule: "nonzero" | "evenodd"): Layer => ({
  ...common,
  kind: "path",
  id: "p1",
  pathData: "M0 0L10 0L10 10Z",
  sourceWidthMm: 40,
  sourceHeightMm: 30,
  fillHex: "#336699",
  fillRule,
  stroke: null,
});
const effects = {
  opacity: 0.5,
  blendMode: "multiply",
  adjustments: { brightness: 1.2, contrast: 1, saturation: 1 },
};
const ellipse = { mask: { enabled: true, inverted: false, density: 1, mode: "ellipse", inset: 0.1 } };

const draw = (layer: Layer, picture: string | null = null) =>
  renderToStaticMarkup(<svg>{drawLayer(layer, [], picture, measurer)}</svg>);

// A picture's element needs the page's asset addresses, so the browser tests look at those.
// Whatever element stands for the layer carries its box, opacity and effects, as a group holding
// only its body would; the body's own elements carry none of them.
describe("a layer's elements on the stage", () => {
  it.each([
    {
      name: "a picture not yet known is the crossed placeholder in the layer's group",
      layer: image(),
      picture: null,
      has: [/^<svg><g class="design-layer" data-layer-id="i1"[^>]*><g class="design-layer__placeholder"/],
      not: [/<image/],
    },
    {
      name: "a text layer's group carries its colour and type, its lines only their places",
      layer: text(effects),
      picture: null,
      has: [
        /^<svg><g class="design-layer" data-layer-id="t1"[^>]* opacity="0.5" style="mix-blend-mode:multiply;filter:[^;"]+;font:[^"]*Helvetica[^"]*;white-space:pre;letter-spacing:0.5px" fill="#123456">/,
        /<text xml:space="preserve"><tspan x="[\d.]+" y="[\d.]+">AB<\/tspan><tspan x="[\d.]+" y="[\d.]+">CD<\/tspan><\/text><\/g><\/svg>$/,
      ],
      not: [/<g[^>]*>\s*<g/],
    },
    {
      name: "a clipped text layer's type still reaches its lines through the clip",
      layer: text(ellipse),
      picture: null,
      has: [
        /^<svg><g class="design-layer"[^>]*style="font:[^"]+" fill="#123456"><defs>.*<g clip-path="url\(#design-clip-t1\)"><text xml:space="preserve"><tspan /,
      ],
      not: [],
    },
    {
      name: "a path filled by the initial rule writes none",
      layer: path("nonzero"),
      picture: null,
      has: [
        /^<svg><path class="design-layer" data-layer-id="p1"[^>]* d="M0 0L10 0L10 10Z"[^>]* fill="#336699"><\/path><\/svg>$/,
      ],
      not: [/fill-rule/],
    },
    {
      name: "a path filled even-odd says so",
      layer: path("evenodd"),
      picture: null,
      has: [/ fill-rule="evenodd"/],
      not: [],
    },
  ])("$name", ({ layer, picture, has, not }) => {
    const markup = draw(layer, picture);
    for (const re of has) expect(markup).toMatch(re);
    for (const re of not) expect(markup).not.toMatch(re);
  });
});

// Every kind of layer, with and without its box turned, its effects, a clip and groups: the exact
// elements it puts on the stage. The stage draws these elements, kept or made afresh, so a change
// here changes what the canvas shows.
const turned = { xMm: 5.5, yMm: 7.25, widthMm: 12, heightMm: 18, rotationDeg: 33.5, mirrored: true };
const pathLayer = (patch: object = {}): Layer => ({
  ...common,
  kind: "path",
  id: "p1",
  pathData: "M0 0L10 0L10 7.5Z",
  sourceWidthMm: 40,
  sourceHeightMm: 30,
  fillHex: "#336699",
  fillRule: "nonzero",
  stroke: null,
  ...patch,
});
const textLayer = (patch: object = {}): Layer => ({
  ...common,
  kind: "text",
  id: "t1",
  text: 'AB\nCD <&> "x"',
  style: { ...defaultTextStyle, fontFamily: "Helvetica", colorHex: "#123456" },
  ...patch,
});
const imageLayer = (patch: object = {}): Layer => ({
  ...common,
  kind: "image",
  id: "i1",
  artworkId: "a1",
  ...patch,
});
const strongEffects = {
  opacity: 0.5,
  blendMode: "multiply",
  adjustments: { brightness: 1.2, contrast: 0.8, saturation: 1 },
};
const insetEllipse = { mask: { enabled: true, inverted: false, density: 1, mode: "ellipse", inset: 0.1 } };
const rounded = { mask: { enabled: true, inverted: true, density: 0.25, mode: "rounded-rect", inset: 0 } };
const uniformMask = { mask: { enabled: true, inverted: false, density: 0.6 } };
const stroke = { stroke: { colorHex: "#ff0000", widthMm: 0.75 } };
const outer: Group = { id: "g1", name: "G", parentId: null, visible: true, locked: false, opacity: 0.5 };
const inner: Group = { id: "g2", name: "H", parentId: "g1", visible: true, locked: true, opacity: 0.8 };
const hidden: Group = { ...outer, visible: false };

const exact: { name: string; layer: Layer; groups: readonly Group[] }[] = [
  { name: "a plain path", layer: pathLayer(), groups: [] },
  {
    name: "an even-odd path with an outline",
    layer: pathLayer({ fillRule: "evenodd", ...stroke }),
    groups: [],
  },
  {
    name: "a stretched path with an outline",
    layer: pathLayer({ sourceWidthMm: 20, ...stroke }),
    groups: [],
  },
  { name: "a path without fill", layer: pathLayer({ fillHex: null }), groups: [] },
  {
    name: "a turned, mirrored path with effects",
    layer: pathLayer({ placement: turned, sourceWidthMm: 12, sourceHeightMm: 18, ...strongEffects }),
    groups: [],
  },
  { name: "a clipped path", layer: pathLayer({ ...insetEllipse, ...stroke }), groups: [] },
  { name: "a stretched clipped path", layer: pathLayer({ ...rounded, sourceHeightMm: 10 }), groups: [] },
  { name: "a path with a uniform mask", layer: pathLayer(uniformMask), groups: [] },
  { name: "a path in two groups", layer: pathLayer({ groupId: "g2", opacity: 0.9 }), groups: [inner, outer] },
  { name: "a path in a hidden group", layer: pathLayer({ groupId: "g1" }), groups: [hidden] },
  { name: "a hidden path", layer: pathLayer({ visible: false }), groups: [] },
  { name: "a text", layer: textLayer(), groups: [] },
  {
    name: "a spaced, italic, bold text with effects",
    layer: textLayer({
      ...strongEffects,
      placement: turned,
      style: {
        ...defaultTextStyle,
        fontFamily: "Caveat",
        weight: 700,
        italic: true,
        align: "right",
        letterSpacingMm: 0.5,
        colorHex: "#ABCDEF",
      },
    }),
    groups: [],
  },
  { name: "a clipped text", layer: textLayer(insetEllipse), groups: [] },
  { name: "an empty text", layer: textLayer({ text: "" }), groups: [] },
  { name: "a picture not yet known", layer: imageLayer(), groups: [] },
  {
    name: "a picture not yet known, turned, with effects",
    layer: imageLayer({ placement: turned, ...strongEffects }),
    groups: [],
  },
  { name: "a clipped picture not yet known", layer: imageLayer(rounded), groups: [] },
];

const exactMarkup: Record<string, string> = Object.fromEntries([
  [
    "a plain path",
    '<path class="design-layer" data-layer-id="p1" data-kind="path" transform="translate(30 35) rotate(0) translate(-20 -15) scale(1)" d="M0 0L10 0L10 7.5Z" fill="#336699"></path>',
  ],
  [
    "an even-odd path with an outline",
    '<path class="design-layer" data-layer-id="p1" data-kind="path" transform="translate(30 35) rotate(0) translate(-20 -15) scale(1)" d="M0 0L10 0L10 7.5Z" fill="#336699" fill-rule="evenodd" stroke="#ff0000" stroke-width="0.75" stroke-linejoin="miter" stroke-linecap="butt" stroke-miterlimit="4"></path>',
  ],
  [
    "a stretched path with an outline",
    '<path class="design-layer" data-layer-id="p1" data-kind="path" transform="translate(30 35) rotate(0) translate(-20 -15)" d="M 0 0 C 6.6667 0 13.3333 0 20 0 C 20 2.5 20 5 20 7.5 Z" fill="#336699" stroke="#ff0000" stroke-width="1.0606601717798214" stroke-linejoin="miter" stroke-linecap="butt" stroke-miterlimit="4"></path>',
  ],
  [
    "a path without fill",
    '<path class="design-layer" data-layer-id="p1" data-kind="path" transform="translate(30 35) rotate(0) translate(-20 -15) scale(1)" d="M0 0L10 0L10 7.5Z" fill="none"></path>',
  ],
  [
    "a turned, mirrored path with effects",
    '<path class="design-layer" data-layer-id="p1" data-kind="path" transform="translate(11.5 16.25) rotate(33.5) scale(-1 1) translate(-6 -9) scale(1)" opacity="0.5" style="mix-blend-mode:multiply;filter:brightness(120%) contrast(80%) saturate(100%)" d="M0 0L10 0L10 7.5Z" fill="#336699"></path>',
  ],
  [
    "a clipped path",
    '<g class="design-layer" data-layer-id="p1" data-kind="path" transform="translate(30 35) rotate(0) translate(-20 -15)"><defs><clipPath id="design-clip-p1"><ellipse cx="20" cy="15" rx="16" ry="12"></ellipse></clipPath></defs><g clip-path="url(#design-clip-p1)"><path d="M0 0L10 0L10 7.5Z" transform="scale(1)" fill="#336699" stroke="#ff0000" stroke-width="0.75" stroke-linejoin="miter" stroke-linecap="butt" stroke-miterlimit="4"></path></g></g>',
  ],
  [
    "a stretched clipped path",
    '<g class="design-layer" data-layer-id="p1" data-kind="path" transform="translate(30 35) rotate(0) translate(-20 -15)" opacity="0.75"><defs><clipPath id="design-clip-p1"><rect x="0" y="0" width="40" height="30" rx="3.5999999999999996"></rect></clipPath></defs><g clip-path="url(#design-clip-p1)"><path d="M 0 0 C 3.3333 0 6.6667 0 10 0 C 10 7.5 10 15 10 22.5 Z" fill="#336699"></path></g></g>',
  ],
  [
    "a path with a uniform mask",
    '<path class="design-layer" data-layer-id="p1" data-kind="path" transform="translate(30 35) rotate(0) translate(-20 -15) scale(1)" opacity="0.6" d="M0 0L10 0L10 7.5Z" fill="#336699"></path>',
  ],
  [
    "a path in two groups",
    '<path class="design-layer" data-layer-id="p1" data-kind="path" transform="translate(30 35) rotate(0) translate(-20 -15) scale(1)" opacity="0.36000000000000004" d="M0 0L10 0L10 7.5Z" fill="#336699"></path>',
  ],
  ["a path in a hidden group", ""],
  ["a hidden path", ""],
  [
    "a text",
    '<g class="design-layer" data-layer-id="t1" data-kind="text" transform="translate(30 35) rotate(0) translate(-20 -15)" style="font:400 17.143px &quot;Helvetica&quot;, sans-serif;white-space:pre" fill="#123456"><text xml:space="preserve"><tspan x="11.428583333333334" y="-0.5999999999999979">AB</tspan><tspan x="11.428583333333334" y="13.8">CD</tspan><tspan x="7.142874999999998" y="28.2">&lt;&amp;&gt;</tspan><tspan x="7.142874999999998" y="42.599999999999994">&quot;x&quot;</tspan></text></g>',
  ],
  [
    "a spaced, italic, bold text with effects",
    '<g class="design-layer" data-layer-id="t1" data-kind="text" transform="translate(11.5 16.25) rotate(33.5) scale(-1 1) translate(-6 -9)" opacity="0.5" style="mix-blend-mode:multiply;filter:brightness(120%) contrast(80%) saturate(100%);font:italic 700 17.143px &quot;Caveat&quot;, sans-serif;white-space:pre;letter-spacing:0.5px" fill="#abcdef"><text xml:space="preserve"><tspan x="-5.642833333333332" y="-6.599999999999998">AB</tspan><tspan x="-5.642833333333332" y="7.800000000000001">CD</tspan><tspan x="-14.714250000000003" y="22.2">&lt;&amp;&gt;</tspan><tspan x="-14.714250000000003" y="36.599999999999994">&quot;x&quot;</tspan></text></g>',
  ],
  [
    "a clipped text",
    '<g class="design-layer" data-layer-id="t1" data-kind="text" transform="translate(30 35) rotate(0) translate(-20 -15)" style="font:400 17.143px &quot;Helvetica&quot;, sans-serif;white-space:pre" fill="#123456"><defs><clipPath id="design-clip-t1"><ellipse cx="20" cy="15" rx="16" ry="12"></ellipse></clipPath></defs><g clip-path="url(#design-clip-t1)"><text xml:space="preserve"><tspan x="11.428583333333334" y="-0.5999999999999979">AB</tspan><tspan x="11.428583333333334" y="13.8">CD</tspan><tspan x="7.142874999999998" y="28.2">&lt;&amp;&gt;</tspan><tspan x="7.142874999999998" y="42.599999999999994">&quot;x&quot;</tspan></text></g></g>',
  ],
  [
    "an empty text",
    '<g class="design-layer" data-layer-id="t1" data-kind="text" transform="translate(30 35) rotate(0) translate(-20 -15)" style="font:400 17.143px &quot;Helvetica&quot;, sans-serif;white-space:pre" fill="#123456"></g>',
  ],
  [
    "a picture not yet known",
    '<g class="design-layer" data-layer-id="i1" data-kind="image" transform="translate(30 35) rotate(0) translate(-20 -15)"><g class="design-layer__placeholder" fill="#f3f4f6" fill-opacity="0.35" stroke="#8a94a3"><rect x="0" y="0" width="40" height="30" vector-effect="non-scaling-stroke" stroke-dasharray="4 3"></rect><line x1="0" y1="0" x2="40" y2="30" vector-effect="non-scaling-stroke"></line><line x1="40" y1="0" x2="0" y2="30" vector-effect="non-scaling-stroke"></line></g></g>',
  ],
  [
    "a picture not yet known, turned, with effects",
    '<g class="design-layer" data-layer-id="i1" data-kind="image" transform="translate(11.5 16.25) rotate(33.5) scale(-1 1) translate(-6 -9)" opacity="0.5" style="mix-blend-mode:multiply;filter:brightness(120%) contrast(80%) saturate(100%)"><g class="design-layer__placeholder" fill="#f3f4f6" fill-opacity="0.35" stroke="#8a94a3"><rect x="0" y="0" width="12" height="18" vector-effect="non-scaling-stroke" stroke-dasharray="4 3"></rect><line x1="0" y1="0" x2="12" y2="18" vector-effect="non-scaling-stroke"></line><line x1="12" y1="0" x2="0" y2="18" vector-effect="non-scaling-stroke"></line></g></g>',
  ],
  [
    "a clipped picture not yet known",
    '<g class="design-layer" data-layer-id="i1" data-kind="image" transform="translate(30 35) rotate(0) translate(-20 -15)" opacity="0.75"><defs><clipPath id="design-clip-i1"><rect x="0" y="0" width="40" height="30" rx="3.5999999999999996"></rect></clipPath></defs><g clip-path="url(#design-clip-i1)"><g class="design-layer__placeholder" fill="#f3f4f6" fill-opacity="0.35" stroke="#8a94a3"><rect x="0" y="0" width="40" height="30" vector-effect="non-scaling-stroke" stroke-dasharray="4 3"></rect><line x1="0" y1="0" x2="40" y2="30" vector-effect="non-scaling-stroke"></line><line x1="40" y1="0" x2="0" y2="30" vector-effect="non-scaling-stroke"></line></g></g></g>',
  ],
]);

describe("a layer's exact elements", () => {
  it.each(exact)("$name", ({ name, layer, groups }) => {
    expect(renderToStaticMarkup(<svg>{drawLayer(layer, groups, null, measurer)}</svg>)).toBe(
      `<svg>${exactMarkup[name]}</svg>`,
    );
  });
});

describe("a layer's kept drawing", () => {
  const p = pathLayer();
  const t = textLayer();
  it("is the same element for the same layer, groups and faces, and is made again for any change", () => {
    const m: Measurer = { ...measurer };
    const first = layerDrawing(p, [], null, m, 0);
    expect(first).not.toBeNull();
    expect(layerDrawing(p, [], null, m, 0)).toBe(first);
    // A face arriving changes no path.
    expect(layerDrawing(p, [], null, m, 1)).toBe(first);
    // The same content as a new object (an edit that changed nothing visible) is drawn again.
    expect(layerDrawing({ ...p }, [], null, m, 0)).not.toBe(first);
    const grouped = pathLayer({ groupId: "g1" });
    const inGroup = layerDrawing(grouped, [outer], null, m, 0);
    expect(layerDrawing(grouped, [outer], null, m, 0)).toBe(inGroup);
    expect(layerDrawing(grouped, [{ ...outer, opacity: 0.25 }], null, m, 0)).not.toBe(inGroup);
  });

  it("of a text is measured again once a face has arrived, and per measurer", () => {
    let wide = 0.5;
    const m: Measurer = {
      width: (font, text) => text.length * wide * Number(/([\d.]+)px/.exec(font)![1]),
      ascent: measurer.ascent,
    };
    const before = layerDrawing(t, [], null, m, 0);
    wide = 0.25;
    expect(layerDrawing(t, [], null, m, 0)).toBe(before);
    const after = layerDrawing(t, [], null, m, 1);
    expect(after).not.toBe(before);
    expect(renderToStaticMarkup(<svg>{after}</svg>)).toBe(
      renderToStaticMarkup(<svg>{drawLayer(t, [], null, m)}</svg>),
    );
    expect(renderToStaticMarkup(<svg>{after}</svg>)).not.toBe(renderToStaticMarkup(<svg>{before}</svg>));
    expect(layerDrawing(t, [], null, measurer, 1)).not.toBe(after);
  });
});
