import { describe, expect, it } from "vitest";
import type { DesignDoc, ImageLayer, Layer } from "./document";
import { newDocument } from "./document";
import {
  defaultDesignName,
  designSummary,
  missingArtwork,
  missingArtworkMessage,
  readDesign,
  schemaVersionOf,
  writeDesign,
} from "./savedForm";

const placement = { xMm: 1, yMm: 2, widthMm: 30, heightMm: 40, rotationDeg: 0, mirrored: false };
const image = (id: string, extra: Record<string, unknown> = {}) => ({
  kind: "image",
  id,
  name: id.toUpperCase(),
  visible: true,
  locked: false,
  placement,
  opacity: 1,
  artworkId: `art-${id}`,
  ...extra,
});
const path = (extra: Record<string, unknown> = {}) => ({
  kind: "path",
  id: "p",
  name: "P",
  visible: true,
  locked: false,
  placement,
  opacity: 1,
  pathData: "M0 0 L1 1",
  sourceWidthMm: 1,
  sourceHeightMm: 1,
  fillHex: "#AABBCC",
  fillRule: "nonzero",
  stroke: null,
  ...extra,
});
const group = (id: string, parentId: string | null = null, extra: Record<string, unknown> = {}) => ({
  id,
  name: id,
  parentId,
  visible: true,
  locked: false,
  opacity: 1,
  ...extra,
});
const stored = (objects: unknown[], extra: Record<string, unknown> = {}) =>
  JSON.stringify({
    schemaVersion: 3,
    objects,
    garment: { style: "tee", colorHex: "#ffffff", visible: true },
    ...extra,
  });
const doc = (objects: unknown[], extra: Partial<DesignDoc> = {}): DesignDoc => ({
  ...newDocument(),
  objects: objects as Layer[],
  ...extra,
});
const read = (text: string) => {
  const r = readDesign(text);
  if (!r.ok) throw new Error(r.message);
  return r.doc;
};

describe("schema version", () => {
  it("is 1 for one image, 2 with a group, 3 once a group has an opacity", () => {
    const one = doc([image("a")]);
    expect(schemaVersionOf(one)).toBe(1);
    const grouped = { ...one, groups: [group("g")] } as DesignDoc;
    expect(schemaVersionOf(grouped)).toBe(2);
    expect(schemaVersionOf({ ...one, groups: [group("g", null, { opacity: 0.5 })] } as DesignDoc)).toBe(3);
    expect(schemaVersionOf({ ...one, groups: [group("g", null, { locked: true })] } as DesignDoc)).toBe(3);
  });

  it.each([
    [[path()], 2],
    [[image("a", { operation: "print" })], 2],
    [[image("a", { groupId: "g" })], 2],
    [[image("a", { blendMode: "multiply" })], 3],
    [[image("a", { source: { originalArtworkId: "x" } })], 3],
    [[image("a", { productionRole: "guide" })], 3],
  ])("counts what a layer carries %#", (objects, version) =>
    expect(schemaVersionOf(doc(objects))).toBe(version),
  );

  it("writes the version first and no selection, and reads back what it wrote", () => {
    const d = doc([image("a"), path({ fillHex: "#aabbcc" })], {
      selectedIds: ["a"],
      groups: [group("g")] as never,
    });
    const text = writeDesign(d);
    expect(Object.keys(JSON.parse(text) as object)).toEqual([
      "schemaVersion",
      "objects",
      "garment",
      "groups",
    ]);
    expect(read(text)).toEqual({ ...d, selectedIds: [] });
  });
});

describe("reading", () => {
  it.each([
    ["{nope", "NOT_JSON"],
    ["[1]", "NOT_A_DESIGN"],
    [JSON.stringify({ objects: {} }), "NOT_A_DESIGN"],
    [JSON.stringify({ schemaVersion: 4, objects: "x" }), "NOT_A_DESIGN"],
    [JSON.stringify({ schemaVersion: 4, objects: [{}] }), "UNSUPPORTED_VERSION"],
    [stored([{ kind: "blob" }], { groups: "x" }), "BAD_LAYER"],
    [stored([image("a")], { groups: "x" }), "BAD_GROUP"],
    [stored([image("a")], { groups: [group("g"), group("g")] }), "BAD_GROUP"],
  ])("fails %s with %s, the first failure in the reading's order", (text, code) => {
    const r = readDesign(text);
    expect(r.ok ? "read" : r.code).toBe(code);
  });

  it("words each failure", () => {
    const r = readDesign(JSON.stringify({ schemaVersion: 4, objects: [] }));
    expect(r.ok ? "" : r.message).toBe(
      "This design was saved by a newer version of Quorvex (format 4; this build reads 3). Nothing was opened — the saved copy is untouched.",
    );
    const none = readDesign(JSON.stringify({ objects: [image("a")] }));
    expect(none.ok && none.version).toBe(3);
  });

  it.each([
    ["an image with a draw operation", image("a", { operation: "draw" })],
    ["a path with opacity 1.2", path({ opacity: 1.2 })],
    ["a path past the length limit", path({ pathData: "M".padEnd(2_097_153, "0") })],
    ["a path of zero width", path({ placement: { ...placement, widthMm: 0 } })],
    ["a path with a three-digit fill", path({ fillHex: "#abc" })],
    [
      "a mask with inset 0.5",
      image("a", { mask: { enabled: true, inverted: false, density: 1, mode: "ellipse", inset: 0.5 } }),
    ],
    ["adjustments past 2", image("a", { adjustments: { brightness: 2.5, contrast: 1, saturation: 1 } })],
    ["an unknown blend mode", image("a", { blendMode: "glow" })],
    ["an empty id", image("")],
    ["an empty group id", image("a", { groupId: "" })],
    ["a placement without y", image("a", { placement: { xMm: 0, widthMm: 1, heightMm: 1 } })],
    ["a text without its style", { ...image("t"), kind: "text", text: "x" }],
  ])("refuses %s as a bad layer", (_name, layer) => {
    const r = readDesign(stored([layer]));
    expect(r.ok ? "read" : r.code).toBe("BAD_LAYER");
  });

  it("takes a text layer with opacity 1.2, defaults and masks as stored", () => {
    const d = read(
      stored([
        { ...image("t"), kind: "text", text: "x", style: { weird: 1 }, opacity: 1.2, name: undefined },
        image("m", {
          mask: { enabled: true, inverted: false, density: 0.5, mode: "uniform", inset: 0.2, dataRef: "" },
        }),
        image("e", { mask: { enabled: false, inverted: true, density: 1, mode: "ellipse" } }),
      ]),
    );
    expect(d.objects[0]).toMatchObject({ opacity: 1.2, name: "t", style: { weird: 1 } });
    expect(d.objects[1]!.mask).toEqual({ enabled: true, inverted: false, density: 0.5 });
    expect(d.objects[2]!.mask).toEqual({
      enabled: false,
      inverted: true,
      density: 1,
      mode: "ellipse",
      inset: 0,
    });
  });

  it("normalises groups: dangling parents, a cycle, a dangling groupId, contiguous members", () => {
    const d = read(
      stored(
        [
          image("a", { groupId: "g" }),
          image("b"),
          image("c", { groupId: "h" }),
          image("d", { groupId: "g" }),
          image("e", { groupId: "missing" }),
        ],
        { groups: [group("g", "h"), group("h", "g"), group("k", "nowhere")] },
      ),
    );
    expect(d.groups!.map((g) => [g.id, g.parentId])).toEqual([
      ["g", null],
      ["h", "g"],
      ["k", null],
    ]);
    expect(d.objects.map((o) => o.id)).toEqual(["b", "a", "c", "d", "e"]);
    expect(d.objects.find((o) => o.id === "e")!.groupId).toBeUndefined();
  });

  it("gives a repeated layer id a free one and keeps the layer", () => {
    const d = read(stored([image("obj-3"), image("obj-3"), image("obj-3-2"), image("obj-3")]));
    expect(d.objects.map((o) => o.id)).toEqual(["obj-3", "obj-3-3", "obj-3-2", "obj-3-4"]);
  });

  it("fills a missing or wrong garment with the defaults", () => {
    expect(read(JSON.stringify({ objects: [], garment: 5 })).garment).toEqual({
      style: "tee",
      colorHex: "#1a1a1a",
      visible: true,
    });
    expect(
      read(JSON.stringify({ objects: [], garment: { style: "hoodie", visible: "yes" } })).garment,
    ).toEqual({
      style: "hoodie",
      colorHex: "#1a1a1a",
      visible: true,
    });
  });
});

describe("what a design is listed with", () => {
  it("reports the layers whose artwork left the library, in one and in several", () => {
    const d = doc([image("a"), image("b"), image("c"), { ...image("slot"), artworkId: "" }]);
    const one = missingArtwork(d, ["art-a", "art-b"]);
    expect(one).toEqual([{ layerId: "c", name: "C", artworkId: "art-c" }]);
    expect(missingArtworkMessage(one)).toBe(
      "“C” refers to an image that is no longer in the artwork library, so it cannot be drawn. The layer is still here with its size and position — import that file again, select it in Artwork, then relink this layer.",
    );
    expect(missingArtworkMessage(missingArtwork(d, ["art-c"]))).toMatch(
      /^“A”, “B” refer to images that are no longer in the artwork library, so they cannot be drawn\. The layers are still here with their sizes and positions — import those files again, select each one in Artwork, then relink its layer\.$/,
    );
    expect(missingArtworkMessage([])).toBeNull();
  });

  it("summarises and names", () => {
    expect(designSummary(doc([]))).toBe("Empty");
    expect(designSummary(doc([image("a"), path(), path({ id: "q" })]))).toBe("1 image, 2 paths");
    expect(designSummary(doc([{ ...image("t"), kind: "text" } as unknown as ImageLayer]))).toBe(
      "1 text layer",
    );
    expect(defaultDesignName(new Date("2026-12-17T22:40:59Z"))).toBe("Design 2026-12-17 22:40");
  });
});
