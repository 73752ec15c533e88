import { describe, expect, it } from "vitest";
import {
  contrastInk,
  garmentDrawColour,
  garmentShape,
  garmentStyleOf,
  hasBackView,
  mockupScale,
  newMarkColour,
} from "./garmentMockup";
import { garmentTypes } from "./jobSettings";

const inside = (inner: { x: number; y: number; width: number; height: number }, outer: typeof inner) =>
  inner.x >= outer.x - 0.01 &&
  inner.y >= outer.y - 0.01 &&
  inner.x + inner.width <= outer.x + outer.width + 0.01 &&
  inner.y + inner.height <= outer.y + outer.height + 0.01;

describe("garment styles", () => {
  it.each([
    ["T-Shirt", "tee"],
    ["Onesie", "tee"],
    ["Polo", "tee"],
    ["Crewneck Sweatshirt", "long-sleeve"],
    ["Quarter-Zip", "hoodie"],
    ["Drawstring Bag", "tote"],
    ["Cap", "cap"],
    ["Apron", "apron"],
    ["Beanie", "none"],
    ["Custom", "none"],
    [null, "none"],
  ])("%s is drawn as %s", (type, style) => {
    expect(garmentStyleOf(type)).toBe(style);
  });

  it.each([
    ["Cap", "back", "front"],
    ["Apron", "back", "front"],
    ["Tote", "back", "back"],
    ["Hoodie", "back", "back"],
  ] as const)("%s asked for its %s view draws its %s", (type, asked, drawn) => {
    expect(garmentShape(type, { widthMm: 200, heightMm: 200 }, asked)?.view).toBe(drawn);
    expect(hasBackView(garmentStyleOf(type))).toBe(drawn === "back");
  });
});

describe("shapes", () => {
  it("grows to hold the printable area and never shrinks below the nominal garment", () => {
    expect(mockupScale({ widthMm: 100, heightMm: 100 }, 508, 0.82, 1.05)).toBe(1);
    expect(mockupScale({ widthMm: 833.12, heightMm: 100 }, 508, 0.82, 1.05)).toBeCloseTo(2, 9);
    expect(mockupScale({ widthMm: 100, heightMm: 1066.8 }, 508, 0.82, 1.05)).toBeCloseTo(2, 9);
  });

  const areas = [
    { widthMm: 355.6, heightMm: 406.4 },
    { widthMm: 80, heightMm: 350 },
    { widthMm: 609.6, heightMm: 609.6 },
  ];
  const drawn = garmentTypes.filter((t) => garmentStyleOf(t) !== "none");
  it.each(drawn.flatMap((type) => areas.map((area) => [type, area] as const)))(
    "%s around %j holds its parts inside its bounds",
    (type, area) => {
      for (const view of ["front", "back"] as const) {
        const shape = garmentShape(type, area, view)!;
        expect(inside(shape.body, shape.bounds)).toBe(true);
        for (const path of [shape.outline, shape.detail])
          for (const number of path.match(/-?\d+(\.\d+)?/g)!) expect(number).toMatch(/^-?\d+(\.\d{1,2})?$/);
        expect(shape.bounds.x + shape.bounds.width / 2).toBeCloseTo(area.widthMm / 2, 1);
      }
    },
  );

  it.each(["T-Shirt", "Long Sleeve Tee", "Hoodie", "Tote"])(
    "a %s's body holds the printable area",
    (type) => {
      for (const area of areas) {
        const shape = garmentShape(type, area, "front")!;
        const body = shape.body;
        expect(body.x).toBeLessThanOrEqual(0);
        expect(body.x + body.width).toBeGreaterThanOrEqual(area.widthMm);
        expect(body.y + body.height).toBeGreaterThanOrEqual(area.heightMm);
      }
    },
  );

  it("lays out a tee on a 14 × 16 in platen at its nominal size", () => {
    const tee = garmentShape("T-Shirt", { widthMm: 355.6, heightMm: 406.4 }, "front")!;
    expect(tee.scale).toBe(1);
    // Body 508 mm wide centred on the area, hem at 1.32 × 508 below a shoulder line 0.15 × 508 up.
    expect(tee.body.x).toBeCloseTo(177.8 - 254, 2);
    expect(tee.body.width).toBeCloseTo(508, 2);
    expect(tee.body.y + tee.body.height).toBeCloseTo(-76.2 + 670.56, 2);
    // Sleeve tips 0.2 × 508 out from each side.
    expect(tee.bounds.width).toBeCloseTo(508 + 2 * 101.6, 2);
    expect(tee.outline.startsWith("M119.38,-76.2 ")).toBe(true);
    // The front neckline dips deeper than the back's.
    const back = garmentShape("T-Shirt", { widthMm: 355.6, heightMm: 406.4 }, "back")!;
    expect(tee.outline.endsWith("Q177.8,0 119.38,-76.2 Z")).toBe(true);
    expect(back.outline.endsWith("Q177.8,-50.8 119.38,-76.2 Z")).toBe(true);
  });

  it("draws a hood and raises the bounds above the neckline for a hoodie only", () => {
    const area = { widthMm: 300, heightMm: 300 };
    const hoodie = garmentShape("Hoodie", area, "front")!;
    const longSleeve = garmentShape("Long Sleeve Tee", area, "front")!;
    expect(hoodie.bounds.y).toBeLessThan(-545 * 0.19);
    expect(longSleeve.bounds.y).toBeCloseTo(-508 * 0.15, 2);
    expect(hoodie.outline.match(/Z/g)).toHaveLength(2);
  });
});

describe("garment colour", () => {
  it.each([
    ["#1A5C3F", "#1A5C3F", true],
    ["#abc", "#abc", true],
    ["navy", "#1f2a4a", true],
    ["Heather Grey", "#9b9ea2", true],
    ["Teal-ish", "#e6e6e6", false],
    ["1a5c3f", "#e6e6e6", false],
    [null, "#e6e6e6", false],
  ])("%s is drawn in %s", (value, css, known) => {
    expect(garmentDrawColour(value)).toEqual({ css, known });
  });

  it.each([
    ["#ffffff", "dark"],
    ["#000000", "light"],
    ["#fff", "dark"],
    ["#777777", "dark"],
    ["#737373", "light"],
  ])("marks on %s are %s", (css, ink) => {
    expect(contrastInk(css)).toBe(ink);
  });
});

describe("the colour of a new text or shape", () => {
  it.each<[string, string | null, string]>([
    ["the default black garment", garmentDrawColour("Black").css, "#ffffff"],
    ["a navy garment", garmentDrawColour("Navy").css, "#ffffff"],
    ["a white garment", garmentDrawColour("White").css, "#000000"],
    ["a light grey garment", "#d0d0d0", "#000000"],
    ["no garment shown", null, "#000000"],
  ])("on %s is %s", (_, css, hex) => {
    expect(newMarkColour(css)).toBe(hex);
  });
});
