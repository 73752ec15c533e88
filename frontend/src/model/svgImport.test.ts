import { describe, expect, it } from "vitest";
import type { SvgImport } from "./svgImport";
import { candidateSizes, importSvg, readTransform } from "./svgImport";
import { readXml } from "./svgXml";

const ns = 'xmlns="http://www.w3.org/2000/svg"';
const mmSvg = (body: string, extra = "") =>
  `<svg ${ns} width="100mm" height="50mm" viewBox="0 0 100 50" ${extra}>${body}</svg>`;
const ok = (r: SvgImport) => {
  if (!r.ok) throw new Error(r.error);
  return r;
};
const near = (v: number, want: number, digits = 2) => expect(v).toBeCloseTo(want, digits);

describe("the Part's worked files", () => {
  it("imports a 200 × 100 rectangle on a 100 × 50 mm page as one 100 × 50 mm path, with no px warning", () => {
    const r = ok(
      importSvg(
        `<svg ${ns} width="100mm" height="50mm" viewBox="0 0 200 100"><rect width="200" height="100"/></svg>`,
      ),
    );
    expect(r.paths).toHaveLength(1);
    near(r.paths[0]!.placement.widthMm, 100);
    near(r.paths[0]!.placement.heightMm, 50);
    expect(r.pxSized).toBe(false);
    expect(r.warnings).toEqual([]);
    expect(r.paths[0]).toMatchObject({ name: "Rectangle 1", fillHex: "#000000", stroke: null, opacity: 1 });
  });

  it.each([
    [96, 52.92, 26.46, "It was read at 96 px per inch (the CSS rule), giving 52.92 × 26.46 mm;"],
    [
      72,
      70.56,
      35.28,
      "It was read at 72 px per inch, as chosen, giving 70.56 × 35.28 mm; at 96 px per inch (the CSS rule, which Inkscape and browsers follow) it would be 75% of this size.",
    ],
  ])("reads a viewBox-only file at %i px per inch as %f × %f mm", (ppi, w, h, sentence) => {
    const r = ok(importSvg(`<svg ${ns} viewBox="0 0 200 100"><rect width="200" height="100"/></svg>`, ppi));
    expect(r.pxSized).toBe(true);
    near(r.sizeMm.widthMm, w);
    near(r.sizeMm.heightMm, h);
    expect(r.warnings[0]).toContain(
      "The file gives its size only as a viewBox, in px, so its physical size is not stated.",
    );
    expect(r.warnings[0]).toContain(sentence);
  });

  it("offers the px question's three readings", () => {
    const c = candidateSizes(`<svg ${ns} viewBox="0 0 96 96"><rect width="96" height="96"/></svg>`);
    expect(c.map((x) => [x.label, Math.round(x.result.sizeMm.widthMm * 100) / 100])).toEqual([
      ["72 px per inch", 33.87],
      ["96 px per inch", 25.4],
      ["Not sure", 25.4],
    ]);
  });

  // The corner is read off the outline: it starts r1 along the top edge, and its first curve ends r2
  // down the right side.
  it.each([
    ["rx 5 alone on an 8 × 8 rect", 'width="8" height="8" rx="5"', [4, 4]],
    ["rx 5 alone on an 8 × 20 rect", 'width="8" height="20" rx="5"', [4, 4]],
    ["ry 5 alone on a 20 × 8 rect", 'width="20" height="8" ry="5"', [4, 4]],
    ["rx 5 alone on an 8 × 6 rect", 'width="8" height="6" rx="5"', [4, 3]],
    ["rx 2 and ry 3 on a 20 × 20 rect", 'width="20" height="20" rx="2" ry="3"', [2, 3]],
    ["rx 15 and ry 1 on a 20 × 20 rect", 'width="20" height="20" rx="15" ry="1"', [10, 1]],
  ])("rounds the corners of %s as rx × ry = %j", (_, attrs, [r1, r2]) => {
    const r = ok(
      importSvg(`<svg ${ns} width="40mm" height="40mm" viewBox="0 0 40 40"><rect ${attrs}/></svg>`),
    );
    const d = r.paths[0]!.pathData;
    const width = Number(/width="(\d+)"/.exec(attrs)![1]);
    const start = /^M ([-\d.]+) ([-\d.]+) /.exec(d)!;
    expect([Number(start[1]), Number(start[2])]).toEqual([r1, 0]);
    const corner = /C [-\d.]+ [-\d.]+ [-\d.]+ [-\d.]+ ([-\d.]+) ([-\d.]+)/.exec(d)!;
    expect([Number(corner[1]), Number(corner[2])]).toEqual([width, r2]);
  });

  it("fills with a gradient's first stop and says so", () => {
    const r = ok(
      importSvg(
        mmSvg(
          '<defs><linearGradient id="g"><stop offset="0" stop-color="red" stop-opacity="0.5"/><stop offset="1" stop-color="blue"/></linearGradient></defs><rect width="10" height="10" fill="url(#g)"/>',
        ),
      ),
    );
    expect(r.paths[0]).toMatchObject({ fillHex: "#ff0000", opacity: 0.5 });
    expect(r.warnings).toEqual([expect.stringContaining("(e.g. fill url(#g) → #ff0000)")]);
  });

  it("leaves out a hidden group and names it", () => {
    const r = ok(
      importSvg(
        mmSvg(
          '<g inkscape:label="Guides" style="display:none"><rect width="5" height="5"/></g><circle r="3" cx="5" cy="5"/>',
          'xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape"',
        ),
      ),
    );
    expect(r.paths.map((p) => p.name)).toEqual(["Circle 1"]);
    expect(r.warnings).toContain(
      "Not imported, because the file hides them (display:none or visibility:hidden): group “Guides”.",
    );
  });

  it("widens a stroke of 2 under scale(2, 1) to 2√2 mm and counts it", () => {
    const r = ok(
      importSvg(
        mmSvg('<line x1="0" y1="0" x2="10" y2="0" stroke="black" stroke-width="2" transform="scale(2, 1)"/>'),
      ),
    );
    near(r.paths[0]!.stroke!.widthMm, 2 * Math.SQRT2, 6);
    expect(r.warnings.some((w) => w.includes("non-uniform scale"))).toBe(true);
  });
});

describe("reading the XML", () => {
  it.each([
    ["x<svg/>", "Malformed XML at line 1: text outside the root element"],
    ["<svg><!-- open", "Malformed XML at line 1: comment is never closed"],
    ["<svg><![CDATA[ x", "Malformed XML at line 1: CDATA section is never closed"],
    ["<![CDATA[x]]><svg/>", "Malformed XML at line 1: CDATA outside the root element"],
    ["<?xml version='1.0'", "Malformed XML at line 1: processing instruction is never closed"],
    ["<svg/>\n<!DOCTYPE svg>", "Malformed XML at line 2: DOCTYPE after the root element"],
    ['<!DOCTYPE svg "x>', "Malformed XML at line 1: DOCTYPE has an unclosed quote"],
    ["<!DOCTYPE svg [ <!ENTITY a 'b'>", "Malformed XML at line 1: DOCTYPE internal subset is never closed"],
    ["<!DOCTYPE svg", "Malformed XML at line 1: DOCTYPE is never closed"],
    ["<svg><!ELEMENT x></svg>", "Malformed XML at line 1: unrecognised markup declaration"],
    ["<svg></ ></svg>", "Malformed XML at line 1: end tag without a name"],
    ["<svg></svg x>", 'Malformed XML at line 1: end tag </svg> is not closed with ">"'],
    ["<svg/></g>", "Malformed XML at line 1: end tag </g> with no open element"],
    ["<svg>\n<g></svg>", "Malformed XML at line 2: <g> (line 2) is closed by </svg>"],
    ["<svg><1/></svg>", "Malformed XML at line 1: tag without a valid name"],
    ["<svg/>\n<svg/>", "Malformed XML at line 2: second root element <svg>"],
    ["<svg><g a='1'", "Malformed XML at line 1: <g> start tag is never closed"],
    ["<svg a='1'b='2'/>", "Malformed XML at line 1: missing space between attributes in <svg>"],
    ["<svg 1='2'/>", "Malformed XML at line 1: invalid attribute in <svg>"],
    ["<svg a/>", "Malformed XML at line 1: attribute a in <svg> has no value"],
    ["<svg a=1/>", "Malformed XML at line 1: attribute a in <svg> is not quoted"],
    ["<svg a='1/>", "Malformed XML at line 1: attribute a in <svg> is never closed"],
    ["<svg a='<'/>", 'Malformed XML at line 1: "<" inside attribute a of <svg>'],
    ["<svg a='1' a='2'/>", "Malformed XML at line 1: attribute a repeated in <svg>"],
    ["<svg>\n\n<g>", "Malformed XML: <g> (line 3) is never closed."],
    ["  <!-- only a comment -->  ", "The file contains no XML element."],
  ])("%j is refused: %s", (text, error) => expect(readXml(text)).toEqual({ ok: false, error }));

  it("drops a byte-order mark, removes characters XML does not allow and counts them", () => {
    const r = ok(
      importSvg(
        `\uFEFF<svg ${ns} width="10mm" height="10mm" viewBox="0 0 10 10"><rect id="a\u0001b" width="5" height="5"/></svg>`,
      ),
    );
    expect(r.paths[0]!.name).toBe("ab");
    expect(r.warnings[0]).toMatch(/^1 character that XML does not allow .* was removed/);
  });

  it("expands the predefined entities, character references and the file's own entities", () => {
    const r = readXml(`<!DOCTYPE svg [<!ENTITY n "Star &amp; moon">]><svg id="&n; &#65;&#x42; &lt;&#0;"/>`);
    expect(r.ok && r.root.attrs.id).toBe("Star & moon AB <");
    expect(r.ok && r.removedChars).toBe(1);
  });

  it.each([
    ["a SYSTEM entity", `<!DOCTYPE svg [<!ENTITY x SYSTEM "file:///etc/passwd">]><svg id="&x;"/>`],
    ["a PUBLIC entity", `<!DOCTYPE svg [<!ENTITY x PUBLIC "-//x" "http://127.0.0.1:9/x">]><svg id="&x;"/>`],
    ["a parameter entity", `<!DOCTYPE svg [<!ENTITY % x "boom">]><svg id="&x;"/>`],
  ])("gives %s no value: the reference stays as written", (_case, text) => {
    const r = readXml(text);
    expect(r.ok && r.root.attrs.id).toBe("&x;");
  });

  it.each([
    [
      "two entities naming each other",
      `<!DOCTYPE svg [<!ENTITY a "x&b;"><!ENTITY b "y&a;">]><svg id="&a;"/>`,
    ],
    ["an entity naming itself", `<!DOCTYPE svg [<!ENTITY a "x&a;">]><svg id="&a;"/>`],
    [
      "nested entities past 1 MiB",
      `<!DOCTYPE svg [<!ENTITY a "${"x".repeat(60_000)}"><!ENTITY b "&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;">]><svg id="&c;"/>`,
    ],
  ])("ends %s in the expansion refusal", (_case, text) => {
    expect(readXml(text)).toEqual({
      ok: false,
      tooLarge: true,
      error:
        "The file's entity declarations expand to more than 1048576 characters, the import limit. It was refused rather than read: real SVGs use entities only for short values such as namespace URIs.",
    });
  });

  it("keeps namespaces: a root in another namespace is not SVG", () => {
    expect(importSvg(`<svg xmlns="http://example.com/not-svg"/>`)).toEqual({
      ok: false,
      error:
        'This is not an SVG document: its root element is <svg> in the namespace "http://example.com/not-svg", not an SVG <svg>.',
    });
    expect(importSvg(`<html/>`)).toMatchObject({
      ok: false,
      error: "This is not an SVG document: its root element is <html>, not an SVG <svg>.",
    });
  });
});

const many = (n: number, el: string) => el.repeat(n);
describe("the limits refuse the whole file", () => {
  it.each<[string, () => string, RegExp]>([
    [
      "20,001 elements",
      () => `<svg ${ns}>${many(20_000, "<g/>")}</svg>`,
      /^The file has more than 20000 elements, the import limit\./,
    ],
    [
      "300 nested groups",
      () => `<svg ${ns}>${many(300, "<g>")}${many(300, "</g>")}</svg>`,
      /^The file nests elements more than 256 levels deep \(line 1\)/,
    ],
    [
      "an entity of 70,000 characters",
      () => `<!DOCTYPE svg [<!ENTITY big "${"x".repeat(70_000)}">]><svg ${ns}/>`,
      /^The file declares an entity "big" longer than 65536 characters/,
    ],
    [
      "one shape with 524,289 characters of data",
      () => mmSvg(`<path d="M0 0${" ".repeat(524_289 - 4)}"/>`),
      /^The <path> at line 1 has 524289 characters of path data, past the import limit of 524288\./,
    ],
    [
      "8,388,609 characters in all",
      () => mmSvg(many(16, `<polygon points="0 0${" ".repeat(524_288 - 3)}"/>`) + '<path d="M0 0 L1"/>'),
      /^The file's shapes have more than 8388608 characters of path data in total/,
    ],
    [
      "100,001 segments in one shape",
      () => mmSvg(`<path d="M0 0${" l1 0".repeat(100_001)}"/>`),
      /^The <path> \(line 1\) has more than 100000 segments, past the import limit\./,
    ],
    [
      "500,001 segments in the file",
      () => mmSvg(many(5, `<path d="M0 0${" l1 0".repeat(100_000)}"/>`) + '<path d="M0 0 l1 0"/>'),
      /^The file's shapes have more than 500000 path segments in total/,
    ],
  ])("%s", { timeout: 30_000 }, (_case, file, error) => {
    const r = importSvg(file());
    expect(r.ok).toBe(false);
    if (!r.ok) {
      expect(r.error).toMatch(error);
      expect(r.tooLarge).toBe(true);
    }
  });
});

describe("page size and mapping", () => {
  it.each<[string, string, number, number, string | null]>([
    ["in and cm", 'width="2in" height="5cm"', 50.8, 50, null],
    ["pt and pc", 'width="72pt" height="6pc"', 25.4, 25.4, null],
    [
      "px width and height",
      'width="96px" height="96"',
      25.4,
      25.4,
      "The file has no viewBox, so its drawing is measured in px",
    ],
    [
      "auto sizes",
      'width="auto" height="auto" viewBox="0 0 96 48"',
      25.4,
      12.7,
      "The file gives its size only as a viewBox, in px",
    ],
    [
      "a % width",
      'width="50%" height="10mm" viewBox="0 0 20 10"',
      20,
      10,
      'The root width="50%" is not an absolute length (mm, cm, in, pt, pc, px); the viewBox proportions were used instead.',
    ],
    [
      "a viewBox with a zero side",
      'width="10mm" height="10mm" viewBox="0 0 0 10"',
      10,
      10,
      'viewBox="0 0 0 10" is not valid (four numbers, positive width and height) and was ignored.',
    ],
    [
      "a width of 1e999",
      'width="1e999" height="10mm" viewBox="0 0 10 10"',
      10,
      10,
      'The root width="1e999" is not an absolute length',
    ],
  ])("%s", (_case, attrs, w, h, warning) => {
    const r = ok(importSvg(`<svg ${ns} ${attrs}><rect width="1" height="1"/></svg>`));
    near(r.sizeMm.widthMm, w);
    near(r.sizeMm.heightMm, h);
    if (warning) expect(r.warnings.some((x) => x.startsWith(warning))).toBe(true);
  });

  it("refuses a zero width", () => {
    expect(importSvg(`<svg ${ns} width="0" height="10mm"/>`)).toMatchObject({
      ok: false,
      error: "The SVG's width or height is zero or negative, so it draws nothing (per the SVG spec).",
    });
  });

  it.each<[string, [number, number, number, number]]>([
    ["xMidYMid meet", [25, 0, 50, 50]],
    ["xMinYMin meet", [0, 0, 50, 50]],
    ["xMaxYMax meet", [50, 0, 50, 50]],
    ["xMidYMid slice", [0, -25, 100, 100]],
    ["none", [0, 0, 100, 50]],
  ])("places a square viewBox on a 100 × 50 page with %s", (aspect, [x, y, w, h]) => {
    const r = ok(
      importSvg(
        `<svg ${ns} width="100mm" height="50mm" viewBox="0 0 10 10" preserveAspectRatio="${aspect}"><rect width="10" height="10"/></svg>`,
      ),
    );
    const p = r.paths[0]!.placement;
    [p.xMm, p.yMm, p.widthMm, p.heightMm].forEach((v, i) => near(v, [x, y, w, h][i]!));
    expect(r.warnings.some((w) => w.includes("NON-UNIFORMLY (x ×37.7953, y ×18.8976)"))).toBe(
      aspect === "none",
    );
  });

  it("ignores the root's transform and an unreadable preserveAspectRatio, saying so", () => {
    const r = ok(
      importSvg(
        mmSvg('<rect width="1" height="1"/>', 'transform="scale(2)" preserveAspectRatio="xMidYMid sideways"'),
      ),
    );
    expect(r.warnings).toEqual([
      'The root <svg> has transform="scale(2)", which was ignored: a transform on the outermost <svg> positions it on a web page, not the artwork within it.',
      'preserveAspectRatio="xMidYMid sideways" could not be read; the default (xMidYMid meet) was used.',
    ]);
    expect(r.paths[0]!.placement.widthMm).toBeCloseTo(1);
  });

  it("maps nested svgs into their parents and makes them groups", () => {
    const r = ok(
      importSvg(
        mmSvg(
          '<svg x="10" y="5" width="20" height="20" viewBox="0 0 2 2"><rect width="2" height="2"/></svg>',
        ),
      ),
    );
    const p = r.paths[0]!.placement;
    [p.xMm, p.yMm, p.widthMm].forEach((v, i) => near(v, [10, 5, 20][i]!));
    expect(r.groups).toEqual([{ id: "svg-g1", name: "Group 1", parentId: null }]);
    expect(r.paths[0]!.groupId).toBe("svg-g1");
  });
});

describe("paints, colours and transforms", () => {
  it.each<[string, string, string | null, number]>([
    ["a named colour", 'fill="rebeccapurple"', "#663399", 1],
    ["#rgba", 'fill="#f008"', "#ff0000", 0.533],
    ["rgb percentages", 'fill="rgb(100%, 0%, 0%)"', "#ff0000", 1],
    ["rgba with alpha", 'fill="rgba(0,0,255,0.25)"', "#0000ff", 0.25],
    ["hsl", 'fill="hsl(120, 100%, 50%)"', "#00ff00", 1],
    [
      "style overriding an attribute",
      'fill="red" style="fill: blue !important; fill-opacity: 50%"',
      "#0000ff",
      0.5,
    ],
    ["none", 'fill="none" stroke="black"', null, 1],
    ["an unreadable colour keeps the inherited black", 'fill="nonsense"', "#000000", 1],
    ["currentColor from color", 'color="lime" fill="currentColor"', "#00ff00", 1],
    [
      "a paint on another host falls back to none",
      'fill="url(http://127.0.0.1:9/x.svg#g)" stroke="red"',
      null,
      1,
    ],
    ["a paint on another host with a fallback", 'fill="url(http://127.0.0.1:9/x.svg#g) teal"', "#008080", 1],
  ])("%s", (_case, attrs, hex, opacity) => {
    const r = ok(importSvg(mmSvg(`<rect width="5" height="5" ${attrs}/>`)));
    expect(r.paths[0]!.fillHex).toBe(hex);
    near(r.paths[0]!.opacity, opacity);
  });

  it.each<[string, { a: number; d: number; e: number; f: number } | null]>([
    ["translate(10) scale(2)", { a: 2, d: 2, e: 10, f: 0 }],
    ["matrix(1 0 0 1 3 4)", { a: 1, d: 1, e: 3, f: 4 }],
    ["rotate(90 5 5)", { a: 0, d: 0, e: 10, f: 0 }],
    ["scale(2", null],
    ["spin(3)", null],
    ["translate(1,2,3)", null],
  ])("%s", (text, want) => {
    const m = readTransform(text);
    if (want === null) expect(m).toBeNull();
    else (["a", "d", "e", "f"] as const).forEach((k) => near(m![k], want[k], 6));
  });
});

describe("the walk and its warnings", () => {
  it("skips and counts what it does not import, in the warnings' order with plurals and examples", () => {
    const r = ok(
      importSvg(
        mmSvg(
          "<style>@import url(http://127.0.0.1:9/x.css);</style><script>alert(1)</script><text>Hi</text><text>Yo</text>" +
            '<image href="http://127.0.0.1:9/a.png"/><use href="http://127.0.0.1:9/b.svg#x"/>' +
            '<foreignObject><iframe src="http://127.0.0.1:9/"/></foreignObject><blink/><blink/>' +
            '<rect width="-1" height="2"/><rect width="0" height="2"/><path d="M0 0 L5 5 Q"/><g transform="spin(1)"><circle r="1"/></g>' +
            '<a href="javascript:alert(1)"><rect width="1" height="1" onclick="alert(1)"/></a>',
        ),
      ),
    );
    expect(r.warnings).toEqual([
      "Skipped 2 <text> elements: text is not imported — there is no text-to-outline conversion yet. Convert the text to outlines/paths in the design tool that made the file and import it again.",
      "Skipped 1 <image> element: raster pictures are not imported.",
      "Skipped 1 <use> element: clones and symbol instances are not expanded.",
      "Skipped 1 <foreignObject> element: embedded non-SVG content is not imported.",
      expect.stringMatching(/^Ignored 1 CSS <style> sheet: class and selector styles are not applied/),
      "Ignored 1 <script> element (scripts are never run).",
      'Ignored 1 transform that could not be read and was ignored as the SVG spec requires, so some content may be out of place (e.g. transform="spin(1)").'.replace(
        "Ignored 1 transform that",
        "1 transform",
      ),
      "1 shape could not be read and was skipped (e.g. <rect> has a negative width or height).",
      '1 shape was read only in part (e.g. <path> data has an error at character 11 ("Q…"); the segments before it were kept).',
      "1 shape draws nothing and was skipped (e.g. <rect> with zero width or height).",
      "Skipped 2 unrecognised <blink> elements.",
    ]);
    expect(r.paths.map((p) => p.name)).toEqual(["Path 1", "Circle 1", "Rectangle 1"]);
  });

  it("names groups and layers by label, data-name and id, and keeps operations it knows", () => {
    const r = ok(
      importSvg(
        mmSvg(
          '<g data-name="Letters"><g id="inner"><path id=" star " d="M0 0 L5 5" stroke="#000" data-operation="score"/><path d="M0 0 L5 0" stroke="#000" data-operation="melt"/></g></g>',
        ),
      ),
    );
    expect(r.groups).toEqual([
      { id: "svg-g1", name: "Letters", parentId: null },
      { id: "svg-g2", name: "inner", parentId: "svg-g1" },
    ]);
    expect(r.paths.map((p) => [p.name, p.operation, p.groupId])).toEqual([
      ["star", "score", "svg-g2"],
      ["Path 2", undefined, "svg-g2"],
    ]);
  });

  it("says when nothing drawable was found", () => {
    expect(ok(importSvg(mmSvg(""))).warnings).toEqual(["No drawable shapes were found in the file."]);
  });
});

describe("a damaged file answers, never throws", () => {
  const fixtures = [
    mmSvg(
      '<defs><linearGradient id="g"><stop stop-color="red"/></linearGradient></defs><g id="a" transform="rotate(30)"><rect width="10" height="5" rx="1" fill="url(#g)"/><circle cx="5" cy="5" r="2" stroke="blue" stroke-width="0.5"/></g><path d="M0 0 C 1 2 3 4 5 6 A 2 2 0 1 1 8 8 Z"/><polygon points="0,0 5,0 5,5"/>',
    ),
    `<!DOCTYPE svg [<!ENTITY e "x">]><svg ${ns} viewBox="0 0 10 10"><svg x="1" width="5" height="5" viewBox="0 0 1 1" preserveAspectRatio="xMaxYMin slice"><ellipse rx="1" ry="0.5" style="fill:hsl(10,50%,50%);opacity:.5"/></svg><switch><g requiredExtensions="x"/><line x2="3" stroke="red"/></switch><text>&e;</text></svg>`,
  ];
  it("for truncations at every 97th character and every single-byte change", () => {
    for (const f of fixtures) {
      for (let i = 0; i < f.length; i += 97) expect(() => importSvg(f.slice(0, i))).not.toThrow();
      for (let i = 0; i < f.length; i++)
        for (const c of ["<", ">", '"', "&", "\u0000", "x"]) {
          const r = importSvg(f.slice(0, i) + c + f.slice(i + 1));
          expect(typeof r.ok).toBe("boolean");
        }
    }
  });
});
