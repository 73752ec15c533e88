import { describe, expect, it } from "vitest";
import { newDesignState } from "../../model/design/document";
import { importSvg } from "../../model/svgImport";
import type { Imported } from "./svgIntoProject";
import { addImport, artboardFor, svgName } from "./svgIntoProject";

const ns = 'xmlns="http://www.w3.org/2000/svg"';
const board = { widthMm: 304.8, heightMm: 304.8 };
const imported = (text: string): Imported => {
  const r = importSvg(text);
  if (!r.ok) throw new Error(r.error);
  return r;
};

describe("an SVG brought into a project", () => {
  it.each([
    ["/home/shop/Logo.SVG", "Logo"],
    ["C:\\art\\badge.svg", "badge"],
    ["/tmp/ .svg", "Imported SVG"],
    ["/tmp/notes.svg.txt", "notes.svg.txt"],
  ])("%s goes by %s", (path, name) => expect(svgName(path)).toBe(name));

  it.each([
    [
      { widthMm: 304.8000005, heightMm: 100 },
      { widthMm: 304.8, heightMm: 304.8 },
    ],
    [
      { widthMm: 250, heightMm: 500 },
      { widthMm: 304.8, heightMm: 609.6 },
    ],
    [
      { widthMm: 320, heightMm: 320 },
      { widthMm: 320, heightMm: 320 },
    ],
  ])("a file of %o gets the artboard %o", (size, want) => expect(artboardFor(size)).toEqual(want));

  it("names a shape the design refuses even when others were added", () => {
    // 43,000 short relative curves stay inside the file's data limit, but scaled up and written out
    // as cubic outlines with five decimals they pass the design's own path limit.
    const busy = `M0 0${" q.1 .1 .2 0".repeat(43_000)}`;
    const file = `<svg ${ns} width="300mm" height="300mm" viewBox="0 0 300 300"><path id="Busy" transform="scale(100)" d="${busy}"/><rect id="Box" width="10" height="10" opacity="0.5"/></svg>`;
    const done = addImport(newDesignState(), board, imported(file), "busy", "mm");
    expect(done.added).toBe(1);
    expect(done.notice.kind).toBe("warning");
    expect(done.notice.text).toMatch(
      /^Imported 1 path from “busy”\. 1 note: “Busy” was not added: its outline is \d+ characters, past the 2097152 limit\.$/,
    );
    expect(done.state.doc.objects.map((o) => [o.name, o.opacity])).toEqual([["Box", 0.5]]);
  });

  it("notes a file larger than the artboard and counts groups", () => {
    const file = `<svg ${ns} width="400mm" height="100mm" viewBox="0 0 400 100"><g id="Row"><rect width="400" height="100"/></g></svg>`;
    const done = addImport(newDesignState(), board, imported(file), "wide", "mm");
    expect(done.notice).toEqual({
      kind: "warning",
      text: "Imported 1 path in 1 group from “wide”. 1 note: The file is 400 × 100 mm (15.748 × 3.937 in), larger than this artboard (304.8 × 304.8 mm (12 × 12 in)); it was not scaled.",
    });
  });

  it("says plainly when nothing was added", () => {
    const done = addImport(
      newDesignState(),
      board,
      imported(`<svg ${ns} width="10mm" height="10mm"><text>Hi</text></svg>`),
      "words",
      "in",
    );
    expect(done.added).toBe(0);
    expect(done.notice.kind).toBe("error");
    expect(done.notice.text).toMatch(
      /^Nothing from “words” was added\. There were no paths to add\. The file has no viewBox/,
    );
  });
});
