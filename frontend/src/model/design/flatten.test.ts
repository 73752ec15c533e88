import { describe, expect, it } from "vitest";
import type { DesignDoc, ImageLayer, Layer, PathLayer, TextLayer } from "./document";
import { defaultTextStyle, newDocument } from "./document";
import type { ClipReport } from "./flatten";
import {
  chooseFlattenDpi,
  filterText,
  flattenCheck,
  flattenMessages,
  largestFlattenDpi,
  missingFontMessages,
  placedPhotoDpi,
  planFlatten,
  retryDpi,
} from "./flatten";

describe("the checks before a flatten", () => {
  it.each([
    [
      { widthMm: 300, heightMm: 400 },
      2400,
      "Flattening 300 × 400 mm at 2400 dpi needs 28346 × 37795 px, past the 16384 px per-side canvas limit. Flatten at 803 dpi or lower.",
    ],
    [
      { widthMm: 400, heightMm: 400 },
      1000,
      "Flattening 400 × 400 mm at 1000 dpi needs 15748 × 15748 px — 247999504 pixels, past the 120000000 pixel import limit. Flatten at 695 dpi or lower.",
    ],
    [
      { widthMm: 6000, heightMm: 6000 },
      72,
      "Flattening 6000 × 6000 mm at 72 dpi needs 17008 × 17008 px, past the 16384 px per-side canvas limit. No DPI from 72 up will fit this printable area — it is too large to flatten in one raster.",
    ],
    [{ widthMm: 100, heightMm: 100 }, 0, "Flatten DPI must be a positive number (got 0)."],
    [{ widthMm: 100, heightMm: 100 }, Number.NaN, "Flatten DPI must be a positive number (got NaN)."],
    [{ widthMm: 100, heightMm: 100 }, 71, "Flatten DPI must be between 72 and 2400 (got 71)."],
    [{ widthMm: 100, heightMm: 100 }, 2401, "Flatten DPI must be between 72 and 2400 (got 2401)."],
    [
      { widthMm: 0, heightMm: 100 },
      300,
      "The printable area's width must be a positive number of millimetres (got 0).",
    ],
    [
      { widthMm: 100, heightMm: Number.POSITIVE_INFINITY },
      300,
      "The printable area's height must be a positive number of millimetres (got Infinity).",
    ],
    [{ widthMm: 100, heightMm: 100 }, 2400, null],
  ])("%j at %d dpi", (area, dpi, want) => expect(flattenCheck(area, dpi)).toBe(want));

  it.each([
    [{ widthMm: 1000, heightMm: 1000 }, 278],
    [{ widthMm: 300, heightMm: 400 }, 803],
    [{ widthMm: 10, heightMm: 10 }, 2400],
    [{ widthMm: 6000, heightMm: 6000 }, null],
  ])("the highest resolution for %j is %s", (area, want) => {
    const dpi = largestFlattenDpi(area);
    expect(dpi).toBe(want);
    if (dpi !== null) {
      expect(flattenCheck(area, dpi)).toBeNull();
      if (dpi < 2400) expect(flattenCheck(area, dpi + 1)).not.toBeNull();
    }
  });
});

const placement = { xMm: 10, yMm: 10, widthMm: 20, heightMm: 20, rotationDeg: 0, mirrored: false };
const common = { visible: true, locked: false, opacity: 1, placement };
const image = (id: string, patch: Partial<ImageLayer> = {}): ImageLayer => ({
  ...common,
  kind: "image",
  id,
  name: id,
  artworkId: "art",
  ...patch,
});
const text = (id: string, patch: Partial<TextLayer> = {}): TextLayer => ({
  ...common,
  kind: "text",
  id,
  name: id,
  text: "Hi",
  style: defaultTextStyle,
  ...patch,
});
const path = (id: string, patch: Partial<PathLayer> = {}): PathLayer => ({
  ...common,
  kind: "path",
  id,
  name: id,
  pathData: "M0 0 L10 0 L10 10 Z",
  sourceWidthMm: 10,
  sourceHeightMm: 10,
  fillHex: "#ff0000",
  fillRule: "nonzero",
  stroke: null,
  ...patch,
});
const doc = (objects: Layer[], groups: DesignDoc["groups"] = undefined): DesignDoc => ({
  ...newDocument(),
  objects,
  ...(groups ? { groups } : {}),
});
const area = { widthMm: 100, heightMm: 100 };

describe("the plan", () => {
  it("skips what cannot print with its reason, in layer order, and leaves guides and hidden layers out silently", () => {
    const plan = planFlatten(
      doc(
        [
          image("guide", { productionRole: "guide" }),
          image("note", { productionRole: "non-print" }),
          image("hidden", { visible: false }),
          image("in hidden group", { groupId: "g" }),
          image("", { artworkId: "" }),
          text("blank", { text: "  \n " }),
          text("zero size", { style: { ...defaultTextStyle, fontSizeMm: 0 } }),
          path("no outline", { pathData: "" }),
          path("no ink", { fillHex: null, stroke: null }),
          image("not real", { placement: { ...placement, xMm: Number.NaN } }),
          image("tiny", { placement: { ...placement, widthMm: 0.01 } }),
          image("clear", { opacity: 0 }),
          image("masked away", { mask: { enabled: true, inverted: false, density: 0 } }),
          image("far", { placement: { ...placement, xMm: 200 } }),
          path("far path", { placement: { ...placement, yMm: -50 } }),
          text("far text", { placement: { ...placement, xMm: 300 } }),
          image("kept"),
        ],
        [{ id: "g", name: "G", parentId: null, visible: false, locked: false, opacity: 1 }],
      ),
      area,
      300,
    );
    expect(plan.skipped).toEqual([
      "Untitled image: skipped — empty image placeholder, no artwork has been chosen for it yet.",
      "blank: skipped — it contains no text.",
      "zero size: skipped — its type size is 0 mm.",
      "no outline: skipped — it has no outline (the path data is empty).",
      "no ink: skipped — it has no fill and no stroke, so there is no ink to print (a line meant only for the cutter does not belong in the printed artwork).",
      "not real: skipped — its position or size is not a real number.",
      "tiny: skipped — it has no size (0.01 × 20 mm).",
      "clear: skipped — its opacity is 0%.",
      "masked away: skipped — its opacity is 0%.",
      "far: skipped — it lies entirely outside the printable area, so none of it can print.",
      "far path: skipped — it lies entirely outside the printable area, so none of it can print.",
    ]);
    expect(plan.ops.map((o) => o.objectId)).toEqual(["far text", "kept"]);
    expect(plan.clipped.map((c) => c.message)).toEqual([
      "far text: 220 mm past the right edge of the printable area. That part is cut off by the flatten and will not print.",
    ]);
  });

  it("gives an empty transparent picture and no messages for a document of guides", () => {
    const plan = planFlatten(doc([path("g", { productionRole: "guide" })]), area, 300);
    expect(plan).toMatchObject({
      widthPx: 1181,
      heightPx: 1181,
      background: "transparent",
      ops: [],
      skipped: [],
      clipped: [],
    });
  });

  it("places the pixel rectangle, opacity × mask, blend, filter and mask clip", () => {
    const plan = planFlatten(
      doc([
        image("a", {
          placement: { xMm: 25.4, yMm: 12.7, widthMm: 50.8, heightMm: 25.4, rotationDeg: 30, mirrored: true },
          opacity: 0.5,
          blendMode: "multiply",
          mask: { enabled: true, inverted: true, density: 0.2, mode: "rounded-rect", inset: 0.9 },
          adjustments: { brightness: 0, contrast: 1.234, saturation: 2 },
        }),
      ]),
      area,
      100,
    );
    expect(plan.ops[0]).toMatchObject({
      rect: { x: 100, y: 50, w: 200, h: 100, rotationDeg: 30, mirrored: true },
      opacity: 0.4,
      blendMode: "multiply",
      filter: "brightness(0%) contrast(123%) saturate(200%)",
      maskClip: { mode: "rounded-rect", inset: 0.45 },
    });
  });

  it.each([
    [{ brightness: 1, contrast: 1, saturation: 1 }, "brightness(100%) contrast(100%) saturate(100%)"],
    [{ brightness: 0.5, contrast: 1.5, saturation: 0 }, "brightness(50%) contrast(150%) saturate(0%)"],
    [{ brightness: 3, contrast: -1, saturation: 0.0049 }, "brightness(200%) contrast(0%) saturate(0%)"],
  ])("writes %j as the filter %s", (a, want) => expect(filterText(a)).toBe(want));

  it.each([
    ["the same size", 10, 10, 2],
    ["twice as large both ways", 5, 5, 4],
    ["stretched more one way", 5, 10, 2 * Math.SQRT2],
  ])("scales the stroke of a path drawn at %s", (_, sw, sh, want) => {
    const plan = planFlatten(
      doc([
        path("p", {
          sourceWidthMm: sw,
          sourceHeightMm: sh,
          pathData: `M0 0 L${sw} ${sh}`,
          stroke: { colorHex: "#000000", widthMm: 1 },
        }),
      ]),
      area,
      300,
    );
    const op = plan.ops[0]!;
    expect(op.kind === "path" && op.stroke!.widthMm).toBeCloseTo(want, 9);
  });

  it("reports a path's overhang from its stroked outline, not its box", () => {
    // The outline fills the left half of the box; the stroke reaches 1 mm past it.
    const plan = planFlatten(
      doc([
        path("half", {
          placement: { ...placement, xMm: -5 },
          pathData: "M0 0 L5 0 L5 10 L0 10 Z",
          stroke: { colorHex: "#000000", widthMm: 1 },
        }),
      ]),
      area,
      300,
    );
    expect(plan.clipped[0]!.overhang.leftMm).toBeCloseTo(6, 9);
  });
});

describe("the operator's messages", () => {
  const report = (id: string, leftMm: number): ClipReport => ({
    objectId: id,
    label: id,
    overhang: { leftMm, topMm: 0, rightMm: 0, bottomMm: 0 },
    message: `${id} ${leftMm}`,
  });
  it("lists the skips, then each layer's largest overhang, then what only the renderer found", () => {
    const plan = { skipped: ["s1", "s2"], clipped: [report("a", 2), report("b", 3)] };
    expect(flattenMessages(plan, [report("c", 1), report("a", 5), report("b", 1)])).toEqual([
      "s1",
      "s2",
      "a 5",
      "b 3",
      "c 1",
    ]);
  });

  it("warns once per family that is neither built in nor on this computer", () => {
    const plan = planFlatten(
      doc([
        text("Title", { style: { ...defaultTextStyle, fontFamily: "Gone Sans" } }),
        text("Sub", { style: { ...defaultTextStyle, fontFamily: "Gone Sans" } }),
        text("Body", { style: { ...defaultTextStyle, fontFamily: "Helvetica" } }),
      ]),
      area,
      300,
    );
    expect(missingFontMessages(plan, (f) => f === "Helvetica")).toEqual([
      "“Title” uses the font “Gone Sans”, which is not on this computer, so it was flattened in the standard sans-serif font.",
    ]);
  });
});

describe("the resolution of Use this design", () => {
  it.each([
    [
      "text at a page resolution of 360",
      { hasVector: true, photoDpis: [], pageDpi: 360, canvasMaxDpi: 2400 },
      360,
      "Text is drawn fresh at any resolution, so this design is flattened at the 360 dpi Send to GT-3 renders at.",
    ],
    [
      "photos at 180 dpi",
      { hasVector: false, photoDpis: [120, 180], pageDpi: 300, canvasMaxDpi: 2400 },
      300,
      "The photos in this design hold about 180 dpi at their placed size. Flattening higher would upscale them — larger file, no added detail — so the 300 dpi baseline is kept.",
    ],
    [
      "photos on a 1000 × 1000 mm area",
      { hasVector: false, photoDpis: [200], pageDpi: 300, canvasMaxDpi: 278 },
      278,
      "The photos in this design hold about 200 dpi at their placed size. Flattening higher would upscale them — larger file, no added detail — so the 300 dpi baseline is kept. Limited to 278 dpi by the canvas size for an area this large.",
    ],
    [
      "a sharp photo past the page resolution",
      { hasVector: false, photoDpis: [600.4], pageDpi: 360, canvasMaxDpi: 2400 },
      360,
      "The sharpest photo holds about 600 dpi at its placed size, so it is flattened at that — past it adds file size, not detail. Capped at 360 dpi because the page is rendered no finer than that.",
    ],
    [
      "text with the page resolution unread",
      { hasVector: true, photoDpis: [], pageDpi: null, canvasMaxDpi: 2400 },
      300,
      "Text is drawn fresh at any resolution, so this design is flattened at the 300 dpi Send to GT-3 renders at. The page render resolution could not be read, so the 300 dpi baseline is kept.",
    ],
    [
      "nothing but layers without photos",
      { hasVector: false, photoDpis: [], pageDpi: 720, canvasMaxDpi: 2400 },
      300,
      "Flattened at the 300 dpi baseline.",
    ],
  ])("%s", (_, input, dpi, reason) => expect(chooseFlattenDpi(input)).toEqual({ dpi, reason }));

  it("has none when no resolution fits the area", () => {
    expect(chooseFlattenDpi({ hasVector: true, photoDpis: [], pageDpi: 300, canvasMaxDpi: null })).toEqual({
      dpi: null,
      reason: "This area is too large to flatten at any resolution the canvas can hold.",
    });
  });

  it.each([
    [{ widthPx: 3000, heightPx: 1000 }, { widthMm: 254, heightMm: 50.8 }, 300],
    [{ widthPx: 3000, heightPx: 1000 }, { widthMm: 0, heightMm: 50.8 }, null],
  ])("a photo of %j placed at %j holds %s dpi", (px, placed, want) => {
    const dpi = placedPhotoDpi(px, placed);
    if (want === null) expect(dpi).toBeNull();
    else expect(dpi).toBeCloseTo(want, 9);
  });

  it("retries a 200 MiB PNG at 300 dpi at 221 dpi", () => {
    expect(retryDpi(300, 200 * 1024 * 1024)).toBe(221);
  });
});
