import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import type { Layer } from "../../model/design/document";
import { defaultTextStyle } from "../../model/design/document";
import type { Measurer } from "../../model/design/textLayout";
import { DesignLayer } from "./DesignLayers";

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
  renderToStaticMarkup(
    <svg>
      <DesignLayer layer={layer} groups={[]} picture={picture} measurer={measurer} fontGeneration={0} />
    </svg>,
  );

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
        /<text x="[\d.]+" y="[\d.]+" xml:space="preserve">AB<\/text><text x="[\d.]+" y="[\d.]+" xml:space="preserve">CD<\/text><\/g><\/svg>$/,
      ],
      not: [/<g[^>]*>\s*<g/],
    },
    {
      name: "a clipped text layer's type still reaches its lines through the clip",
      layer: text(ellipse),
      picture: null,
      has: [
        /^<svg><g class="design-layer"[^>]*style="font:[^"]+" fill="#123456"><defs>.*<g clip-path="url\(#design-clip-t1\)"><text /,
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
