import { describe, expect, it } from "vitest";
import { matchesKind, searchArtwork, searchLibrary, studioCardFacts } from "./library";

describe("the artwork library", () => {
  const library = Array.from({ length: 500 }, (_, i) => ({
    fileName: i % 2 ? `Logo-${i}.PNG` : `shirt-${i}.jpg`,
  }));
  it.each([
    ["", 12, "shirt-0.jpg"],
    ["LOGO", 12, "Logo-1.PNG"],
    ["logo-49", 6, "Logo-49.PNG"],
    ["  shirt-498 ", 1, "shirt-498.jpg"],
    ["nothing", 0, undefined],
  ])("searching %j finds %d, first %s", (text, n, first) => {
    const found = searchArtwork(library, text);
    expect(found).toHaveLength(n);
    expect(found[0]?.fileName).toBe(first);
  });

  // What the first cards leave out is counted, and the whole list is there when asked for.
  it.each([
    ["", 12, 12, 488],
    ["LOGO", 12, 12, 238],
    ["logo-49", 12, 6, 0],
    ["logo-4", Infinity, 55, 0],
    ["", Infinity, 500, 0],
    ["nothing", 12, 0, 0],
  ])("searching %j with %s cards shows %d and holds back %d", (text, limit, n, more) => {
    const found = searchLibrary(library, text, limit);
    expect([found.shown.length, found.more]).toEqual([n, more]);
  });
});

describe("the library of vector and PDF artwork", () => {
  it.each([
    ["All Files", "PNG", true],
    ["PNG", "PNG", true],
    ["JPG", "JPEG", true],
    ["JPG", "PNG", false],
    ["SVG", "SVG", true],
    ["PDF", "PNG", false],
  ] as const)("%s matches a %s: %s", (kind, format, yes) => {
    expect(matchesKind({ format, fileName: "x" }, kind)).toBe(yes);
  });

  it("shows whole millimetres and the format before the resolution", () => {
    expect(
      studioCardFacts({
        widthPx: 3000,
        heightPx: 1500,
        dpiX: 300,
        dpiY: 300,
        dpiAssumed: false,
        format: "png",
        fileName: "a.png",
      }),
    ).toEqual({ px: "3000 × 1500 px", mm: "254 × 127 mm", format: "PNG · 300 DPI" });
  });
});
