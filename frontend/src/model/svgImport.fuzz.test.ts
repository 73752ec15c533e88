import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { check, propertyTimeout, sizeOf } from "../testing/fuzz";
import { damagedSvgFile, seedFiles, svgFile } from "../testing/svgFuzz";
import type { SvgImport } from "./svgImport";
import { importSvg } from "./svgImport";
import type { XmlElement } from "./svgXml";
import { readXml } from "./svgXml";

// The catch-all refusals: an exception the reader did not expect, turned into a sentence.
const unexpected = /^The file could not be (imported|read as XML): /;

/** What every import must be: a result within a bound of the input's size, or a refusal in words. */
function sound(text: string, r: SvgImport): void {
  if (!r.ok) {
    expect(r.error).toMatch(/\S/);
    expect(r.error).not.toMatch(unexpected);
    return;
  }
  for (const p of r.paths) {
    expect(p.pathData).toMatch(/^M /);
    expect(
      [p.placement.xMm, p.placement.yMm, p.placement.widthMm, p.placement.heightMm].every(Number.isFinite),
    ).toBe(true);
    expect(p.placement.widthMm).toBeGreaterThan(0);
    expect(p.placement.heightMm).toBeGreaterThan(0);
    expect(p.opacity).toBeGreaterThanOrEqual(0);
    expect(p.opacity).toBeLessThanOrEqual(1);
  }
  expect(sizeOf(r)).toBeLessThanOrEqual(64 * text.length + 4096);
}

describe("the SVG importer on generated files", () => {
  it(
    "imports or refuses every well-formed file in words, within a bound of its size",
    () =>
      check(
        fc.property(svgFile, fc.constantFrom(96, 72, 25.4), (text, ppi) => sound(text, importSvg(text, ppi))),
        300,
      ),
    propertyTimeout,
  );

  it.each(seedFiles)("imports the real file %s", (_, text) => {
    const r = importSvg(text);
    sound(text, r);
    expect(r.ok && r.paths.length).toBeGreaterThan(0);
  });

  it(
    "refuses damaged files in words, never with an exception",
    () =>
      check(
        fc.property(damagedSvgFile, (text) => {
          const xml = readXml(text);
          if (!xml.ok) expect(xml.error).not.toMatch(unexpected);
          sound(text, importSvg(text));
        }),
        300,
      ),
    propertyTimeout,
  );
});

describe("files the property runs found", () => {
  const svg = (body: string) => `<svg xmlns="http://www.w3.org/2000/svg">${body}</svg>`;

  it.each([
    // Its centre overflowed to Infinity: the layer had a position of Infinity, stored as null.
    ["a circle at the largest coordinate", svg('<circle cy="1e308" r="3"/>'), 25.4],
    // Grown to a thousandth of a millimetre, its size is lost to rounding so far out: a layer of size 0,
    // which a saved design refuses.
    [
      "a rect so far out its size rounds away",
      svg('<rect x="1e13" y="1e13" width="0.0001" height="0.0001"/>'),
      25.4,
    ],
    ["an outline wider than the largest number", svg('<path d="M-1e308 0 L1e308 1"/>'), 25.4],
  ])("counts %s as drawing nothing", (_, text, ppi) => {
    const r = importSvg(text, ppi);
    if (!r.ok) throw new Error(r.error);
    expect(r.paths).toEqual([]);
    expect(r.warnings).toContain(
      `1 shape draws nothing and was skipped (e.g. <${/<(\w+)/.exec(text.slice(5))![1]}> with no drawable geometry).`,
    );
  });
});

// Each took time out of proportion to its size (seconds for these, minutes at the 20 MiB a file may
// have); read in proportion they finish well inside the test's time.
describe("hostile files read in time proportional to their size", () => {
  const page = (body: string, head = "") =>
    `${head}<svg xmlns="http://www.w3.org/2000/svg" width="10mm" height="10mm" viewBox="0 0 10 10">${body}</svg>`;

  it("keeps a megabyte of '&' without a ';' in a text and a name as written", () => {
    const amps = "&".repeat(1_000_000);
    const xml = readXml(page(`<g id="${amps}">${amps}</g>`));
    if (!xml.ok) throw new Error(xml.error);
    const g = xml.root.children[0] as XmlElement;
    expect(g.attrs.id).toBe(amps);
    expect(g.children).toEqual([{ text: amps }]);
  });

  // A reference runs from its "&" to the next ";", other "&" included, as it always has.
  it("still expands references among '&' that start none", () => {
    const xml = readXml(page('<g id="&&amp;&;&e;&#65;&x&lt;"/>', '<!DOCTYPE svg [<!ENTITY e "E">]>'));
    if (!xml.ok) throw new Error(xml.error);
    expect((xml.root.children[0] as XmlElement).attrs.id).toBe("&&amp;&;EA&x&lt;");
  });

  it("refuses a fill of 20,000 url()s as one unreadable value, without reading each", () => {
    const fill = "url(#a) ".repeat(20_000);
    const r = importSvg(page(`<rect width="1" height="1" fill="${fill}"/>`));
    if (!r.ok) throw new Error(r.error);
    expect(r.paths[0]!.fillHex).toBe("#000000");
    expect(r.warnings[0]).toMatch(/^1 style value could not be read and was ignored/);
  });

  it("walks a chain of 5,000 gradients once for the 5,000 shapes that name its first", () => {
    const chain = Array.from({ length: 5000 }, (_, i) =>
      i === 4999
        ? `<linearGradient id="g${i}"><stop stop-color="#123456"/></linearGradient>`
        : `<linearGradient id="g${i}" href="#g${i + 1}"/>`,
    ).join("");
    const shapes = '<rect width="1" height="1" fill="url(#g0)"/>'.repeat(5000);
    const r = importSvg(page(`<defs>${chain}</defs>${shapes}`));
    if (!r.ok) throw new Error(r.error);
    expect(r.paths).toHaveLength(5000);
    expect(new Set(r.paths.map((p) => p.fillHex))).toEqual(new Set(["#123456"]));
  });
});
