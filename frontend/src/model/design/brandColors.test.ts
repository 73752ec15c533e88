import { describe, expect, it } from "vitest";
import type { BrandColor } from "./brandColors";
import { brandColorsKey, documentColors, readBrandColors, saveBrandColor } from "./brandColors";
import type { PathLayer, TextLayer } from "./document";
import { defaultTextStyle, newDocument } from "./document";

const memory = (text: string | null) => {
  const items = new Map<string, string>();
  if (text !== null) items.set(brandColorsKey, text);
  return {
    getItem: (k: string) => items.get(k) ?? null,
    setItem: (k: string, v: string) => void items.set(k, v),
  };
};

let n = 0;
const ids = () => `id-${++n}`;

describe("the brand colour library", () => {
  it.each([
    [
      "non-colours and entries without a name or id",
      JSON.stringify([
        { id: "a", name: "Navy", hex: "#001f3f" },
        { id: "b", name: "Odd", hex: "navy" },
        { id: "c", name: " ", hex: "#fff" },
        { name: "No id", hex: "#000" },
        7,
      ]),
      ["Navy"],
    ],
    [
      "30 entries",
      JSON.stringify(Array.from({ length: 30 }, (_, i) => ({ id: `c${i}`, name: `C${i}`, hex: "#123456" }))),
      Array.from({ length: 24 }, (_, i) => `C${i}`),
    ],
    ["text that is not JSON", "{oops", []],
    ["an object", JSON.stringify({ id: "x" }), []],
  ])("reads a stored list with %s", (_, text, names) => {
    expect(readBrandColors(memory(text)).map((c) => c.name)).toEqual(names);
  });

  it("replaces an entry of the same name (any case) or the same hex and puts the new one first", () => {
    const list: BrandColor[] = [
      { id: "1", name: "Navy", hex: "#001f3f" },
      { id: "2", name: "Red", hex: "#ff0000" },
    ];
    const byName = saveBrandColor(list, "navy", "#000080", ids);
    expect(byName).toMatchObject({ ok: true, changed: true });
    expect(byName.ok && byName.list.map((c) => [c.name, c.hex])).toEqual([
      ["navy", "#000080"],
      ["Red", "#ff0000"],
    ]);
    const byHex = saveBrandColor(list, "Signal", "#F00", ids);
    expect(byHex.ok && byHex.list.map((c) => c.name)).toEqual(["Signal", "Navy"]);
    // Saving the first entry again as it is leaves the list as it was: the name field stays.
    expect(saveBrandColor(list, "Navy", "#001f3f", ids)).toMatchObject({ ok: true, changed: false });
  });

  it.each([
    ["no name", "  ", "#001f3f"],
    ["an invalid hex", "Navy", "#00ff"],
  ])("refuses %s", (_, name, hex) => {
    expect(saveBrandColor([], name, hex, ids)).toEqual({ ok: false });
  });

  it("keeps 24", () => {
    const full = Array.from({ length: 24 }, (_, i) => ({
      id: `c${i}`,
      name: `C${i}`,
      hex: `#0000${(i + 16).toString(16)}`,
    }));
    const r = saveBrandColor(full, "New", "#abcdef", ids);
    expect(r.ok && r.list.length).toBe(24);
    expect(r.ok && r.list[0]!.name).toBe("New");
  });
});

describe("the design's colours", () => {
  const text = (id: string, colorHex: string): TextLayer => ({
    id,
    name: id,
    kind: "text",
    visible: true,
    locked: false,
    opacity: 1,
    placement: { xMm: 0, yMm: 0, widthMm: 10, heightMm: 10, rotationDeg: 0, mirrored: false },
    text: id,
    style: { ...defaultTextStyle, colorHex },
  });
  const path = (id: string, fillHex: string | null, outline?: string): PathLayer => ({
    id,
    name: id,
    kind: "path",
    visible: true,
    locked: false,
    opacity: 1,
    placement: { xMm: 0, yMm: 0, widthMm: 10, heightMm: 10, rotationDeg: 0, mirrored: false },
    pathData: "M0 0 L1 1 Z",
    sourceWidthMm: 10,
    sourceHeightMm: 10,
    fillHex,
    fillRule: "nonzero",
    stroke: outline ? { colorHex: outline, widthMm: 1 } : null,
  });

  it("lists distinct colours front to back, a path's fill before its outline, at most 16", () => {
    const doc = {
      ...newDocument(),
      objects: [text("back", "#111111"), path("mid", null, "#00ff00"), path("front", "#ff0000", "#111111")],
    };
    expect(documentColors(doc)).toEqual(["#ff0000", "#111111", "#00ff00"]);
    const many = {
      ...newDocument(),
      objects: Array.from({ length: 20 }, (_, i) => text(`t${i}`, `#0000${(i + 16).toString(16)}`)),
    };
    const colours = documentColors(many);
    expect(colours).toHaveLength(16);
    expect(colours[0]).toBe("#000023");
  });
});
