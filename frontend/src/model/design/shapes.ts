// Measured shapes: the kinds the shape dialog offers, their fields and defaults from the area, the
// reading and checking of what was typed (the first failure wins), and each shape's outline as a
// centred path-layer input.
import type { Area, NewPath } from "./operations";
import type { Path, Point } from "./paths";
import {
  ellipsePath,
  formatNumber,
  kappa,
  lineSegment,
  pathBounds,
  polygonPath,
  rectanglePath,
  transformPath,
  writePathData,
} from "./paths";

export type ShapeKind =
  "rectangle" | "rounded-rectangle" | "ellipse" | "circle" | "polygon" | "star" | "heart" | "line";

export const shapeKinds: readonly ShapeKind[] = [
  "rectangle",
  "rounded-rectangle",
  "ellipse",
  "circle",
  "polygon",
  "star",
  "heart",
  "line",
];

export const shapeLabels: Record<ShapeKind, string> = {
  rectangle: "Rectangle",
  "rounded-rectangle": "Rounded rectangle",
  ellipse: "Ellipse",
  circle: "Circle",
  polygon: "Polygon",
  star: "Star",
  heart: "Heart",
  line: "Line",
};

export type ShapeSpec =
  | { kind: "rectangle"; widthMm: number; heightMm: number }
  | { kind: "rounded-rectangle"; widthMm: number; heightMm: number; cornerRadiusMm: number }
  | { kind: "ellipse"; widthMm: number; heightMm: number }
  | { kind: "circle"; diameterMm: number }
  | { kind: "polygon"; sides: number; widthMm: number }
  | { kind: "star"; points: number; innerRadiusPercent: number; widthMm: number }
  | { kind: "heart"; widthMm: number }
  | { kind: "line"; lengthMm: number; strokeWidthMm: number };

/** A field of the dialog: the shape's key, its label and its unit. */
export type ShapeField = { key: string; label: string; unit: "mm" | "%" | "" };

const mmField = (key: string, label: string): ShapeField => ({ key, label, unit: "mm" });

export const shapeFields: Record<ShapeKind, readonly ShapeField[]> = {
  rectangle: [mmField("widthMm", "Width"), mmField("heightMm", "Height")],
  "rounded-rectangle": [
    mmField("widthMm", "Width"),
    mmField("heightMm", "Height"),
    mmField("cornerRadiusMm", "Corner radius"),
  ],
  ellipse: [mmField("widthMm", "Width"), mmField("heightMm", "Height")],
  circle: [mmField("diameterMm", "Diameter")],
  polygon: [{ key: "sides", label: "Sides", unit: "" }, mmField("widthMm", "Width")],
  star: [
    { key: "points", label: "Points", unit: "" },
    { key: "innerRadiusPercent", label: "Inner radius", unit: "%" },
    mmField("widthMm", "Width"),
  ],
  heart: [mmField("widthMm", "Width")],
  line: [mmField("lengthMm", "Length"), mmField("strokeWidthMm", "Line width")],
};

/** The fields' starting values for an area: a base of 30 % of its shorter side, within 10..200. */
export function shapeDefaults(area: Area): Record<ShapeKind, Record<string, number>> {
  const base = Math.min(200, Math.max(10, Math.round(0.3 * Math.min(area.widthMm, area.heightMm))));
  const tall = Math.round(0.6 * base);
  return {
    rectangle: { widthMm: base, heightMm: tall },
    "rounded-rectangle": { widthMm: base, heightMm: tall, cornerRadiusMm: Math.round(0.1 * base) },
    ellipse: { widthMm: base, heightMm: tall },
    circle: { diameterMm: base },
    polygon: { sides: 6, widthMm: base },
    star: { points: 5, innerRadiusPercent: 40, widthMm: base },
    heart: { widthMm: base },
    line: { lengthMm: base, strokeWidthMm: 1 },
  };
}

/** The typed texts read as numbers; the first blank or non-numeric field names itself. */
export function parseShape(
  kind: ShapeKind,
  texts: Record<string, string>,
): { ok: true; spec: ShapeSpec } | { ok: false; error: string } {
  const values: Record<string, number> = {};
  for (const f of shapeFields[kind]) {
    const t = (texts[f.key] ?? "").trim();
    const v = t === "" ? NaN : Number(t);
    if (!Number.isFinite(v)) return { ok: false, error: `${f.label} is not a number` };
    values[f.key] = v;
  }
  return { ok: true, spec: { kind, ...values } as ShapeSpec };
}

const r2 = (v: number) => formatNumber(v, 2);

function lengthProblem(name: string, v: number): string | null {
  if (!Number.isFinite(v)) return `${name} is not a number`;
  if (v < 2) return `${name} must be at least 2 mm`;
  if (v > 5000) return `${name} must be at most 5000 mm`;
  return null;
}

// ---- unit outlines --------------------------------------------------------------------------

function polygonUnit(n: number): Point[] {
  const start = n % 2 === 0 ? -90 + 180 / n : -90;
  return Array.from({ length: n }, (_, i) => {
    const a = ((start + (360 * i) / n) * Math.PI) / 180;
    return { x: Math.cos(a), y: Math.sin(a) };
  });
}

function starUnit(n: number, innerPercent: number): Point[] {
  const inner = innerPercent / 100;
  const out: Point[] = [];
  for (let i = 0; i < n; i++) {
    const a = ((-90 + (360 * i) / n) * Math.PI) / 180;
    const b = ((-90 + 180 / n + (360 * i) / n) * Math.PI) / 180;
    out.push({ x: Math.cos(a), y: Math.sin(a) }, { x: inner * Math.cos(b), y: inner * Math.sin(b) });
  }
  return out;
}

const heartSegments: readonly (readonly number[])[] = [
  [50, 22, 43, 10, 27, 10],
  [10, 10, 0, 22, 0, 38],
  [0, 60, 25, 78, 50, 95],
  [75, 78, 100, 60, 100, 38],
  [100, 22, 90, 10, 73, 10],
  [57, 10, 50, 22, 50, 30],
];

function heartUnit(): Path {
  return {
    subpaths: [
      {
        start: { x: 50, y: 30 },
        segments: heartSegments.map((s) => ({
          c1: { x: s[0]!, y: s[1]! },
          c2: { x: s[2]!, y: s[3]! },
          to: { x: s[4]!, y: s[5]! },
        })),
        closed: true,
      },
    ],
  };
}

/** The unit shape of a polygon, star or heart, or null for the others. */
function unitShape(spec: ShapeSpec): Path | null {
  if (spec.kind === "polygon") return polygonPath(polygonUnit(spec.sides));
  if (spec.kind === "star") return polygonPath(starUnit(spec.points, spec.innerRadiusPercent));
  if (spec.kind === "heart") return heartUnit();
  return null;
}

/** The unit shape moved to start at (0, 0) and scaled to a width, with the height that gives. */
function scaledUnit(unit: Path, widthMm: number): { path: Path; widthMm: number; heightMm: number } {
  const b = pathBounds(unit)!;
  const k = widthMm / (b.maxX - b.minX);
  const heightMm = (b.maxY - b.minY) * k;
  const path = transformPath({ a: k, b: 0, c: 0, d: k, e: -b.minX * k, f: -b.minY * k }, unit);
  return { path, widthMm, heightMm };
}

/** The first problem of a shape, or null when it can be added. */
export function shapeProblem(spec: ShapeSpec): string | null {
  const widthRule = (w: number): string | null => {
    const p = lengthProblem("The width", w);
    if (p) return p;
    const h = scaledUnit(unitShape(spec)!, w).heightMm;
    if (h < 2) return `At this width the shape would be only ${r2(h)} mm tall — make it wider`;
    if (h > 5000) return "At this width the shape would be taller than 5000 mm";
    return null;
  };
  switch (spec.kind) {
    case "rectangle":
    case "ellipse":
      return lengthProblem("The width", spec.widthMm) ?? lengthProblem("The height", spec.heightMm);
    case "rounded-rectangle": {
      const p = lengthProblem("The width", spec.widthMm) ?? lengthProblem("The height", spec.heightMm);
      if (p) return p;
      const r = spec.cornerRadiusMm;
      if (!Number.isFinite(r) || r < 0) return "The corner radius must be 0 mm or more";
      const half = Math.min(spec.widthMm, spec.heightMm) / 2;
      if (r > half + 1e-9)
        return `The corner radius can be at most half the shorter side (${r2(half)} mm here)`;
      return null;
    }
    case "circle":
      return lengthProblem("The diameter", spec.diameterMm);
    case "polygon":
      if (!Number.isInteger(spec.sides)) return "The number of sides must be a whole number";
      if (spec.sides < 3 || spec.sides > 12) return "The number of sides must be between 3 and 12";
      return widthRule(spec.widthMm);
    case "star":
      if (!Number.isInteger(spec.points) || spec.points < 3 || spec.points > 24)
        return "The number of points must be between 3 and 24";
      if (
        !Number.isFinite(spec.innerRadiusPercent) ||
        spec.innerRadiusPercent < 5 ||
        spec.innerRadiusPercent > 95
      )
        return "The inner radius must be between 5 % and 95 %";
      return widthRule(spec.widthMm);
    case "heart":
      return widthRule(spec.widthMm);
    case "line": {
      const p = lengthProblem("The length", spec.lengthMm);
      if (p) return p;
      const w = spec.strokeWidthMm;
      if (!Number.isFinite(w) || w < 0.1 || w > 50) return "The line width must be between 0.1 mm and 50 mm";
      return null;
    }
  }
}

function roundedRectPath(w: number, h: number, r: number): Path {
  if (r <= 0) return rectanglePath(0, 0, w, h);
  const k = r * kappa;
  const L = lineSegment;
  const c = (c1x: number, c1y: number, c2x: number, c2y: number, x: number, y: number) => ({
    c1: { x: c1x, y: c1y },
    c2: { x: c2x, y: c2y },
    to: { x, y },
  });
  return {
    subpaths: [
      {
        start: { x: r, y: 0 },
        segments: [
          L({ x: r, y: 0 }, { x: w - r, y: 0 }),
          c(w - r + k, 0, w, r - k, w, r),
          L({ x: w, y: r }, { x: w, y: h - r }),
          c(w, h - r + k, w - r + k, h, w - r, h),
          L({ x: w - r, y: h }, { x: r, y: h }),
          c(r - k, h, 0, h - r + k, 0, h - r),
          L({ x: 0, y: h - r }, { x: 0, y: r }),
          c(0, r - k, r - k, 0, r, 0),
        ],
        closed: true,
      },
    ],
  };
}

/** The outline of a valid shape with its size. */
export function shapeOutline(spec: ShapeSpec): { path: Path; widthMm: number; heightMm: number } {
  switch (spec.kind) {
    case "rectangle":
      return {
        path: rectanglePath(0, 0, spec.widthMm, spec.heightMm),
        widthMm: spec.widthMm,
        heightMm: spec.heightMm,
      };
    case "rounded-rectangle":
      return {
        path: roundedRectPath(spec.widthMm, spec.heightMm, spec.cornerRadiusMm),
        widthMm: spec.widthMm,
        heightMm: spec.heightMm,
      };
    case "ellipse":
      return {
        path: ellipsePath(0, 0, spec.widthMm, spec.heightMm),
        widthMm: spec.widthMm,
        heightMm: spec.heightMm,
      };
    case "circle":
      return {
        path: ellipsePath(0, 0, spec.diameterMm, spec.diameterMm),
        widthMm: spec.diameterMm,
        heightMm: spec.diameterMm,
      };
    case "polygon":
    case "star":
    case "heart":
      return scaledUnit(unitShape(spec)!, spec.widthMm);
    case "line": {
      const h = Math.max(spec.strokeWidthMm, 2);
      const w = spec.lengthMm;
      return {
        path: {
          subpaths: [
            {
              start: { x: 0, y: h / 2 },
              segments: [lineSegment({ x: 0, y: h / 2 }, { x: w, y: h / 2 })],
              closed: false,
            },
          ],
        },
        widthMm: w,
        heightMm: h,
      };
    }
  }
}

const polygonNames: Record<number, string> = {
  3: "Triangle",
  4: "Square",
  5: "Pentagon",
  6: "Hexagon",
  7: "Heptagon",
  8: "Octagon",
};

export function shapeName(spec: ShapeSpec): string {
  if (spec.kind === "polygon") return polygonNames[spec.sides] ?? `Polygon (${spec.sides} sides)`;
  if (spec.kind === "star") return `Star (${spec.points} points)`;
  return shapeLabels[spec.kind];
}

/** A valid shape as a path-layer input centred in the area, filled (a line: drawn) in `colourHex`. */
export function shapeToPath(spec: ShapeSpec, area: Area, colourHex = "#000000"): NewPath {
  const o = shapeOutline(spec);
  const line = spec.kind === "line";
  return {
    name: shapeName(spec),
    pathData: writePathData(o.path),
    sourceWidthMm: o.widthMm,
    sourceHeightMm: o.heightMm,
    fillHex: line ? null : colourHex,
    fillRule: "nonzero",
    stroke: line ? { colorHex: colourHex, widthMm: spec.strokeWidthMm } : null,
    placement: {
      xMm: (area.widthMm - o.widthMm) / 2,
      yMm: (area.heightMm - o.heightMm) / 2,
      widthMm: o.widthMm,
      heightMm: o.heightMm,
      rotationDeg: 0,
      mirrored: false,
    },
  };
}

/** The dialog's hint under the fields, for a shape in `colourHex` (black or white). */
export function shapeHint(spec: ShapeSpec, noun: string, colourHex = "#000000"): string {
  const o = shapeOutline(spec);
  const colour = colourHex.toLowerCase() === "#ffffff" ? "white" : "black";
  const tail =
    spec.kind === "line" ? `Drawn as a ${colour} line.` : `Filled ${colour}; change it in the Path panel.`;
  return `${r2(o.widthMm)} × ${r2(o.heightMm)} mm, centred on the ${noun}. ${tail}`;
}
