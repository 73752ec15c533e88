// Stored designs with the shapes real ones have, for the readers of saved designs, recovery copies
// and cut projects: layers of the three kinds with their members perturbed, groups whose parents
// name each other, repeated ids, and a marker for a value nested deeper than any stack.
import fc from "fast-check";
import { anyJson, anyNumber, deepMarker, jsonText, perturbed } from "./fuzz";

/** The JSON text of a generated design, with the deep value written where its marker stands. */
export const designText = jsonText;

const ids = fc.constantFrom("a", "b", "c", "a-2", "");
const groupIds = fc.constantFrom("g1", "g2", "g3", "g4");
const member = fc.oneof(
  { arbitrary: anyJson, weight: 8 },
  { arbitrary: anyNumber, weight: 2 },
  { arbitrary: fc.constant(deepMarker), weight: 1 },
);
const placement = fc.record({
  xMm: anyNumber,
  yMm: anyNumber,
  widthMm: fc.oneof(fc.constant(30), anyNumber),
  heightMm: fc.oneof(fc.constant(40), anyNumber),
  rotationDeg: fc.oneof(fc.constant(0), anyNumber),
  mirrored: fc.boolean(),
});
const common = (id: string, groupId: string, place: unknown) => ({
  id,
  name: id.toUpperCase(),
  visible: true,
  locked: false,
  placement: place,
  opacity: 1,
  groupId,
});
const layer = fc.oneof(
  fc
    .tuple(ids, groupIds, placement)
    .map(([id, g, p]) => ({ kind: "image", ...common(id, g, p), artworkId: "art" })),
  fc.tuple(ids, groupIds, placement, member).map(([id, g, p, style]) => ({
    kind: "text",
    ...common(id, g, p),
    text: "Hi",
    style: { font: "x", extra: style },
  })),
  fc.tuple(ids, groupIds, placement).map(([id, g, p]) => ({
    kind: "path",
    ...common(id, g, p),
    pathData: "M0 0 L1 1",
    sourceWidthMm: 1,
    sourceHeightMm: 1,
    fillHex: "#AABBCC",
    fillRule: "evenodd",
    stroke: { colorHex: "#000000", widthMm: 0.5 },
    blendMode: "multiply",
    mask: { enabled: true, inverted: false, density: 0.5, mode: "ellipse", inset: 0.2 },
    adjustments: { brightness: 1, contrast: 1.5, saturation: 0 },
  })),
);
const group = fc
  .tuple(groupIds, fc.option(groupIds), fc.boolean())
  .map(([id, parentId, locked]) => ({ id, name: id, parentId, visible: true, locked, opacity: 1 }));

/** A stored design: mostly layers and groups that read, each member sometimes perturbed. */
export const storedDesign: fc.Arbitrary<unknown> = fc
  .record({
    schemaVersion: fc.oneof(fc.constantFrom(1, 2, 3), member),
    objects: fc.array(
      fc.oneof(
        { arbitrary: layer, weight: 6 },
        { arbitrary: layer.chain((l) => perturbed(l, member)), weight: 1 },
      ),
      { maxLength: 8 },
    ),
    groups: fc.array(
      fc.oneof(
        { arbitrary: group, weight: 6 },
        { arbitrary: group.chain((g) => perturbed(g, member)), weight: 1 },
      ),
      { maxLength: 5 },
    ),
    garment: fc.oneof(fc.constant({ style: "tee", colorHex: "#ffffff", visible: true }), member),
  })
  .chain((d) =>
    fc.oneof({ arbitrary: fc.constant(d), weight: 6 }, { arbitrary: perturbed(d, member), weight: 1 }),
  );

/** Text as storage may hand it back: a design, any JSON, or a design's text cut short. */
export const storedText: fc.Arbitrary<string> = fc.oneof(
  { arbitrary: storedDesign.map(designText), weight: 6 },
  { arbitrary: member.map(designText), weight: 1 },
  {
    arbitrary: fc
      .tuple(storedDesign.map(designText), fc.nat())
      .map(([t, n]) => t.slice(0, n % (t.length + 1))),
    weight: 1,
  },
);
