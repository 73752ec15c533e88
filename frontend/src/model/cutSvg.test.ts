import { describe, expect, it } from "vitest";
import {
  defaultSvgName,
  idMaker,
  leftOutReasons,
  svgNumber,
  svgText,
  withSvgExtension,
  writeCutSvg,
} from "./cutSvg";
import { readXml } from "./svgXml";
import type { XmlElement } from "./svgXml";
import type { DesignDoc, Group, Layer, PathLayer } from "./design/document";
import { defaultPlacement, defaultTextStyle, newDocument } from "./design/document";

const square = (id: string, extra: Partial<PathLayer> = {}): PathLayer => ({
  id,
  name: id,
  kind: "path",
  visible: true,
  locked: false,
  opacity: 1,
  placement: {
    ...defaultPlacement,
    xMm: 10,
    yMm: 20,
    widthMm: 10,
    heightMm: 10,
    rotationDeg: 0,
    mirrored: false,
  },
  pathData: "M0 0L10 0L10 10L0 10Z",
  sourceWidthMm: 10,
  sourceHeightMm: 10,
  fillHex: null,
  fillRule: "nonzero",
  stroke: { colorHex: "#000000", widthMm: 0.5 },
  ...extra,
});

const group = (id: string, parentId: string | null = null, name = id): Group => ({
  id,
  name,
  parentId,
  visible: true,
  locked: false,
  opacity: 1,
});

const docOf = (objects: Layer[], groups?: Group[]): DesignDoc => ({
  ...newDocument(),
  objects,
  ...(groups ? { groups } : {}),
});

const write = (
  objects: Layer[],
  opts: { groups?: Group[]; mirrored?: boolean; title?: string; ids?: string[] } = {},
) =>
  writeCutSvg({
    doc: docOf(objects, opts.groups),
    artboard: { widthMm: 100, heightMm: 50 },
    mirrored: opts.mirrored ?? false,
    title: opts.title ?? "Card",
    ...(opts.ids ? { layerIds: opts.ids } : {}),
  });

/** The file read back by the app's own XML reader, failing the test on a parse error. */
function parse(svg: string): XmlElement {
  const r = readXml(svg);
  if (!r.ok) throw new Error(r.error);
  expect(r.removedChars).toBe(0);
  return r.root;
}

const all = (e: XmlElement, local: string): XmlElement[] =>
  e.children.flatMap((c) => ("name" in c ? [...(c.local === local ? [c] : []), ...all(c, local)] : []));
function nth<T>(list: readonly T[], i: number): T {
  const v = list[i];
  if (v === undefined) throw new Error(`no item ${i} of ${list.length}`);
  return v;
}
const byId = (e: XmlElement, id: string): XmlElement | undefined =>
  [e, ...e.children.flatMap((c) => ("name" in c ? [c] : []))].find((c) => c.attrs.id === id) ??
  e.children.flatMap((c) => ("name" in c ? [byId(c, id)] : [])).find((c) => c !== undefined);

describe("numbers and texts in the cut SVG", () => {
  it.each([
    [1.23456, "1.235"],
    [2.5, "2.5"],
    [3, "3"],
    [-0.0001, "0"],
    [-0, "0"],
    [Number.NaN, "0"],
    [Number.POSITIVE_INFINITY, "0"],
    [-12.3404, "-12.34"],
  ])("%d is written %s", (v, want) => expect(svgNumber(v)).toBe(want));

  it.each([
    [`Tom & "Jerry" <b> 'x'`, "Tom &amp; &quot;Jerry&quot; &lt;b&gt; &apos;x&apos;"],
    ["bell\u0007tab\tnull\u0000", "belltab\tnull"],
    ["lone \ud800 half", "lone  half"],
    ["emoji 😀 kept", "emoji 😀 kept"],
    ["\ufffe\uffff", ""],
  ])("%j becomes %j", (text, want) => expect(svgText(text)).toBe(want));

  it.each([
    [
      ["obj 1", "obj_1"],
      ["obj_1", "obj_1-2"],
    ],
    [
      ["1st", "1st"],
      ["_1st", "_1st-2"],
    ],
    [
      ["_a", "a.b-c", "é"],
      ["_a", "a.b-c", "_"],
    ],
    [
      ["x", "x", "x"],
      ["x", "x-2", "x-3"],
    ],
  ])("ids %j become %j", (wanted, want) => {
    const next = idMaker();
    expect(wanted.map(next)).toEqual(want);
  });
});

describe("the default SVG file name", () => {
  const emojiAt80 = `${"a".repeat(79)}😀tail`;
  it.each([
    ["A/B: test?", "A B test.svg"],
    ["  ", "cricut-design.svg"],
    ['*?"<>|', "cricut-design.svg"],
    ["tab\there\nnew", "tab here new.svg"],
    ["x".repeat(100), `${"x".repeat(80)}.svg`],
    [emojiAt80, `${"a".repeat(79)}😀.svg`],
  ])("%j gives %j", (name, want) => {
    const got = defaultSvgName(name);
    expect(got).toBe(want);
    expect(encodeURIComponent(got)).toBeTruthy();
  });

  it.each([
    ["/tmp/out", "/tmp/out.svg"],
    ["/tmp/out.svg", "/tmp/out.svg"],
    ["/tmp/OUT.SVG", "/tmp/OUT.SVG"],
    ["/tmp/out.svg.txt", "/tmp/out.svg.txt.svg"],
  ])("a chosen %j is written as %j", (path, want) => expect(withSvgExtension(path)).toBe(want));
});

describe("the cut SVG writer", () => {
  it("writes a parseable file with the page in millimetres and the outline placed on the artboard", () => {
    const r = write([square("a")]);
    expect(r.svg.endsWith("</svg>\n")).toBe(true);
    expect(r.svg.split("\n")[0]).toBe(`<?xml version="1.0" encoding="UTF-8" standalone="no"?>`);
    const root = parse(r.svg);
    expect([root.attrs.width, root.attrs.height, root.attrs.viewBox]).toEqual([
      "100mm",
      "50mm",
      "0 0 100 50",
    ]);
    expect(nth(all(root, "title"), 0).children).toEqual([{ text: "Card" }]);
    const path = nth(all(root, "path"), 0);
    expect(path.attrs.d).toBe(
      "M 10 20 C 13.333 20 16.667 20 20 20 C 20 23.333 20 26.667 20 30 C 16.667 30 13.333 30 10 30 Z",
    );
    expect(r.leftOut).toEqual([]);
  });

  it("writes no title line for an empty project name", () => {
    expect(write([square("a")], { title: "  " }).svg).not.toContain("<title");
  });

  it("scales the stroke by the square root of the box's area scale, and writes no stroke width without an outline", () => {
    const stretched = square("a", { placement: { ...square("a").placement, widthMm: 20, heightMm: 30 } });
    const p = all(parse(write([stretched, square("b", { stroke: null })]).svg), "path");
    expect(nth(p, 0).attrs["stroke-width"]).toBe("1.225");
    expect(nth(p, 1).attrs.stroke).toBe("none");
    expect(nth(p, 1).attrs["stroke-width"]).toBeUndefined();
  });

  it.each([
    [{ opacity: 1 }, undefined, undefined],
    [{ opacity: 0.4567, operation: "score" as const }, "0.457", "score"],
    [{ opacity: 0, operation: "basic-cut" as const }, "0", "basic-cut"],
  ])("a layer with %j carries opacity %s and operation %s", (extra, opacity, op) => {
    const p = nth(all(parse(write([square("a", extra)]).svg), "path"), 0);
    expect(p.attrs.opacity).toBe(opacity);
    expect(p.attrs["data-operation"]).toBe(op);
  });

  it("fills with the layer's colour and rule", () => {
    const p = nth(
      all(parse(write([square("a", { fillHex: "#ff0000", fillRule: "evenodd" })]).svg), "path"),
      0,
    );
    expect([p.attrs.fill, p.attrs["fill-rule"]]).toEqual(["#ff0000", "evenodd"]);
  });

  it("leaves out each kind of layer that cannot be cut, with its reason", () => {
    const text: Layer = { ...square("t"), kind: "text", text: "Hi", style: defaultTextStyle } as Layer;
    const image: Layer = { ...square("i"), kind: "image", artworkId: "art1" } as Layer;
    const r = write(
      [
        square("kept"),
        text,
        image,
        square("hidden", { visible: false }),
        square("in-hidden-group", { groupId: "g" }),
        square("empty", { pathData: "M 5 5" }),
        square("no-size", { sourceWidthMm: 0 }),
      ],
      { groups: [{ ...group("g"), visible: false }], ids: undefined },
    );
    expect(r.leftOut.map((l) => [l.id, l.reason])).toEqual([
      ["t", leftOutReasons.text],
      ["i", leftOutReasons.image],
      ["hidden", leftOutReasons.hidden],
      ["in-hidden-group", leftOutReasons.hidden],
      ["empty", leftOutReasons.noGeometry],
      ["no-size", leftOutReasons.noGeometry],
    ]);
    expect(all(parse(r.svg), "path")).toHaveLength(1);
  });

  it("writes only the chosen layers and names a chosen id that is not in the design", () => {
    const r = write([square("a"), square("b")], { ids: ["b", "gone"] });
    expect(r.leftOut).toEqual([{ id: "gone", name: "gone", reason: leftOutReasons.missing }]);
    expect(all(parse(r.svg), "path").map((p) => p.attrs.id)).toEqual(["b"]);
  });

  it("a design of text only has nothing to cut", () => {
    const text = { ...square("t"), kind: "text", text: "Hi", style: defaultTextStyle } as Layer;
    const r = write([text]);
    expect(all(parse(r.svg), "path")).toHaveLength(0);
    expect(r.leftOut).toHaveLength(1);
  });

  it("opens and closes groups along each layer's chain, sharing what the previous layer shares", () => {
    const groups = [group("top", null, `A & <B> "q"`), group("inner", "top"), group("other")];
    const r = write(
      [
        square("a", { groupId: "inner" }),
        square("b", { groupId: "top" }),
        square("c", { groupId: "other" }),
        square("d"),
        square("e", { groupId: "inner" }),
      ],
      { groups },
    );
    const body = r.svg.split("\n").slice(3, -2);
    expect(body.map((l) => l.replace(/ d="[^"]*".*$/, "").replace(/ data-name=.*$/, ""))).toEqual([
      `  <g id="top"`,
      `    <g id="inner"`,
      `      <path id="a"`,
      `    </g>`,
      `    <path id="b"`,
      `  </g>`,
      `  <g id="other"`,
      `    <path id="c"`,
      `  </g>`,
      `  <path id="d"`,
      `  <g id="top-2"`,
      `    <g id="inner-2"`,
      `      <path id="e"`,
      `    </g>`,
      `  </g>`,
    ]);
    const d = parse(r.svg);
    const top = byId(d, "top");
    expect(top?.attrs["data-name"]).toBe(`A & <B> "q"`);
    expect(top?.attrs["inkscape:label"]).toBe(`A & <B> "q"`);
    expect(top?.attrs["inkscape:groupmode"]).toBe("layer");
    expect(byId(d, "inner")?.attrs["inkscape:groupmode"]).toBeUndefined();
  });

  it("puts a mirrored file in the mirror group, marks no group as a layer, and keeps the id mirror for it", () => {
    const r = write([square("mirror", { groupId: "g" })], { groups: [group("g")], mirrored: true });
    const d = parse(r.svg);
    const m = nth(all(d, "g"), 0);
    expect(m.attrs.id).toBe("mirror");
    expect(m.attrs.transform).toBe("matrix(-1 0 0 1 100 0)");
    expect(nth(all(m, "path"), 0).attrs.id).toBe("mirror-2");
    expect(r.svg).not.toContain("groupmode");
    expect(r.mirrored).toBe(true);
  });

  it("places a rotated and mirrored box about its centre", () => {
    const tri = square("t", {
      pathData: "M0 0L10 0L0 10Z",
      placement: { xMm: 0, yMm: 0, widthMm: 10, heightMm: 10, rotationDeg: 90, mirrored: true },
    });
    const d = nth(all(parse(write([tri]).svg), "path"), 0).attrs.d;
    // Mirrored, (0,0) goes to (10,0); turned 90° about (5,5) it lands on (10,10).
    expect(d?.startsWith("M 10 10 ")).toBe(true);
  });
});
