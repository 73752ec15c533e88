import { describe, expect, it } from "vitest";
import type { ShapeSpec } from "./shapes";
import {
  parseShape,
  shapeDefaults,
  shapeHint,
  shapeName,
  shapeOutline,
  shapeProblem,
  shapeToPath,
} from "./shapes";
import { pathBounds, readPathData } from "./paths";

describe("shape rules", () => {
  it.each<[string, ShapeSpec, string | null]>([
    [
      "a rounded rectangle 20 × 10 with radius 5",
      { kind: "rounded-rectangle", widthMm: 20, heightMm: 10, cornerRadiusMm: 5 },
      null,
    ],
    [
      "radius 5.01",
      { kind: "rounded-rectangle", widthMm: 20, heightMm: 10, cornerRadiusMm: 5.01 },
      "The corner radius can be at most half the shorter side (5 mm here)",
    ],
    [
      "a negative radius",
      { kind: "rounded-rectangle", widthMm: 20, heightMm: 10, cornerRadiusMm: -1 },
      "The corner radius must be 0 mm or more",
    ],
    [
      "a bad width before the radius",
      { kind: "rounded-rectangle", widthMm: 1, heightMm: 10, cornerRadiusMm: 50 },
      "The width must be at least 2 mm",
    ],
    [
      "a star of 25 points",
      { kind: "star", points: 25, innerRadiusPercent: 40, widthMm: 50 },
      "The number of points must be between 3 and 24",
    ],
    [
      "a star of 2.5 points",
      { kind: "star", points: 2.5, innerRadiusPercent: 40, widthMm: 50 },
      "The number of points must be between 3 and 24",
    ],
    [
      "a star's inner radius 96 %",
      { kind: "star", points: 5, innerRadiusPercent: 96, widthMm: 50 },
      "The inner radius must be between 5 % and 95 %",
    ],
    ["a polygon of 12 sides", { kind: "polygon", sides: 12, widthMm: 50 }, null],
    [
      "a polygon of 13 sides",
      { kind: "polygon", sides: 13, widthMm: 50 },
      "The number of sides must be between 3 and 12",
    ],
    [
      "a polygon of 4.5 sides",
      { kind: "polygon", sides: 4.5, widthMm: 50 },
      "The number of sides must be a whole number",
    ],
    [
      "a heart 2 mm wide",
      { kind: "heart", widthMm: 2 },
      "At this width the shape would be only 1.7 mm tall — make it wider",
    ],
    ["a heart 5000 mm wide", { kind: "heart", widthMm: 5000 }, null],
    ["a triangle 5000 mm wide", { kind: "polygon", sides: 3, widthMm: 5000 }, null],
    [
      "a star taller than wide",
      { kind: "star", points: 3, innerRadiusPercent: 95, widthMm: 5000 },
      "At this width the shape would be taller than 5000 mm",
    ],
    [
      "a height of 5001",
      { kind: "rectangle", widthMm: 20, heightMm: 5001 },
      "The height must be at most 5000 mm",
    ],
    [
      "an ellipse without width",
      { kind: "ellipse", widthMm: NaN, heightMm: 10 },
      "The width is not a number",
    ],
    ["a circle 1.99 across", { kind: "circle", diameterMm: 1.99 }, "The diameter must be at least 2 mm"],
    [
      "a line 0.05 wide",
      { kind: "line", lengthMm: 40, strokeWidthMm: 0.05 },
      "The line width must be between 0.1 mm and 50 mm",
    ],
    [
      "a line 1 mm long",
      { kind: "line", lengthMm: 1, strokeWidthMm: 60 },
      "The length must be at least 2 mm",
    ],
  ])("%s → %s", (_, spec, expected) => {
    expect(shapeProblem(spec)).toBe(expected);
  });

  it.each([
    ["rectangle", { widthMm: "", heightMm: "10" }, "Width is not a number"],
    ["polygon", { sides: "six", widthMm: "10" }, "Sides is not a number"],
    ["star", { points: "5", innerRadiusPercent: " ", widthMm: "10" }, "Inner radius is not a number"],
  ] as const)("reading a %s with %j refuses: %s", (kind, texts, error) => {
    expect(parseShape(kind, texts)).toEqual({ ok: false, error });
  });

  it("takes its defaults from a 90 × 90 area", () => {
    const d = shapeDefaults({ widthMm: 90, heightMm: 90 });
    expect(d.rectangle).toEqual({ widthMm: 27, heightMm: 16 });
    expect(d["rounded-rectangle"]).toEqual({ widthMm: 27, heightMm: 16, cornerRadiusMm: 3 });
    expect(d.circle).toEqual({ diameterMm: 27 });
    expect(d.polygon).toEqual({ sides: 6, widthMm: 27 });
    expect(d.star).toEqual({ points: 5, innerRadiusPercent: 40, widthMm: 27 });
    expect(d.line).toEqual({ lengthMm: 27, strokeWidthMm: 1 });
    expect(shapeDefaults({ widthMm: 20, heightMm: 900 }).circle.diameterMm).toBe(10);
    expect(shapeDefaults({ widthMm: 2000, heightMm: 900 }).heart.widthMm).toBe(200);
  });
});

describe("shape outlines", () => {
  it.each<[ShapeSpec, string, number, number]>([
    [{ kind: "rectangle", widthMm: 30, heightMm: 20 }, "Rectangle", 30, 20],
    [
      { kind: "rounded-rectangle", widthMm: 30, heightMm: 20, cornerRadiusMm: 4 },
      "Rounded rectangle",
      30,
      20,
    ],
    [
      { kind: "rounded-rectangle", widthMm: 30, heightMm: 20, cornerRadiusMm: 0 },
      "Rounded rectangle",
      30,
      20,
    ],
    [{ kind: "ellipse", widthMm: 30, heightMm: 20 }, "Ellipse", 30, 20],
    [{ kind: "circle", diameterMm: 25 }, "Circle", 25, 25],
    [{ kind: "polygon", sides: 3, widthMm: 40 }, "Triangle", 40, 40 * (1.5 / Math.sqrt(3))],
    [{ kind: "polygon", sides: 4, widthMm: 40 }, "Square", 40, 40],
    [{ kind: "polygon", sides: 6, widthMm: 40 }, "Hexagon", 40, 40 * (Math.sqrt(3) / 2)],
    [{ kind: "polygon", sides: 9, widthMm: 40 }, "Polygon (9 sides)", 40, NaN],
    [{ kind: "star", points: 5, innerRadiusPercent: 40, widthMm: 40 }, "Star (5 points)", 40, NaN],
    [{ kind: "heart", widthMm: 100 }, "Heart", 100, 85],
    [{ kind: "line", lengthMm: 40, strokeWidthMm: 1 }, "Line", 40, 2],
    [{ kind: "line", lengthMm: 40, strokeWidthMm: 3 }, "Line", 40, 3],
  ])("%j is named %s and measures %s × %s mm, its outline filling the box", (spec, name, w, h) => {
    const o = shapeOutline(spec);
    expect(shapeName(spec)).toBe(name);
    expect(o.widthMm).toBeCloseTo(w, 6);
    if (!Number.isNaN(h)) expect(o.heightMm).toBeCloseTo(h, 6);
    const p = shapeToPath(spec, { widthMm: 200, heightMm: 100 });
    const b = pathBounds(readPathData(p.pathData).path)!;
    expect(b.minX).toBeCloseTo(0, 3);
    expect(b.maxX).toBeCloseTo(o.widthMm, 3);
    if (spec.kind !== "line") {
      expect(b.minY).toBeCloseTo(0, 3);
      expect(b.maxY).toBeCloseTo(o.heightMm, 3);
    }
    expect(p.placement!.xMm! + o.widthMm / 2).toBeCloseTo(100, 9);
    expect(p.placement!.yMm! + o.heightMm / 2).toBeCloseTo(50, 9);
  });

  it("fills a shape black and draws a line as a black stroke without fill", () => {
    const area = { widthMm: 100, heightMm: 100 };
    expect(shapeToPath({ kind: "circle", diameterMm: 10 }, area)).toMatchObject({
      fillHex: "#000000",
      stroke: null,
    });
    const line = shapeToPath({ kind: "line", lengthMm: 40, strokeWidthMm: 3 }, area);
    expect(line).toMatchObject({ fillHex: null, stroke: { colorHex: "#000000", widthMm: 3 } });
    expect(readPathData(line.pathData).path.subpaths[0]!.closed).toBe(false);
  });

  it("fills a shape and draws a line in the colour it is given, as its hint says", () => {
    const area = { widthMm: 100, heightMm: 100 };
    expect(shapeToPath({ kind: "heart", widthMm: 10 }, area, "#ffffff")).toMatchObject({
      fillHex: "#ffffff",
      stroke: null,
    });
    expect(shapeToPath({ kind: "line", lengthMm: 40, strokeWidthMm: 3 }, area, "#ffffff")).toMatchObject({
      fillHex: null,
      stroke: { colorHex: "#ffffff", widthMm: 3 },
    });
    expect(shapeHint({ kind: "rectangle", widthMm: 27, heightMm: 16 }, "printable area", "#ffffff")).toBe(
      "27 × 16 mm, centred on the printable area. Filled white; change it in the Path panel.",
    );
    expect(shapeHint({ kind: "line", lengthMm: 27, strokeWidthMm: 1 }, "printable area", "#ffffff")).toBe(
      "27 × 2 mm, centred on the printable area. Drawn as a white line.",
    );
  });

  it("gives the hint with the size and the area noun", () => {
    expect(shapeHint({ kind: "rectangle", widthMm: 27, heightMm: 16 }, "printable area")).toBe(
      "27 × 16 mm, centred on the printable area. Filled black; change it in the Path panel.",
    );
    expect(shapeHint({ kind: "line", lengthMm: 27, strokeWidthMm: 1 }, "working area")).toBe(
      "27 × 2 mm, centred on the working area. Drawn as a black line.",
    );
  });
});
