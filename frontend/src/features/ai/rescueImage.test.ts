import { describe, expect, it } from "vitest";
import {
  addIdea,
  alignmentShift,
  analyse,
  composite,
  count,
  editMask,
  mistakeLine,
  needsCoverageWarning,
  places,
  previewSentence,
  rescuePrompt,
  resample,
  shirtRefusal,
  zones,
  type Analysis,
  type Rgba,
} from "./rescueImage";

const light: [number, number, number] = [220, 220, 215];
const dark: [number, number, number] = [20, 30, 120];

function picture(
  w: number,
  h: number,
  paint: (x: number, y: number) => [number, number, number, number?],
): Rgba {
  const data = new Uint8ClampedArray(w * h * 4);
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const [r, g, b, a = 255] = paint(x, y);
      data.set([r, g, b, a], (y * w + x) * 4);
    }
  return { width: w, height: h, data };
}

const inRect = (x: number, y: number, x0: number, y0: number, w: number, h: number) =>
  x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;

// At 1 px per mm: a 10 × 20 mm print (200 mm²) and a 10 × 12 mm spot (120 mm²) on a light shirt.
const shirtPhoto = picture(120, 120, (x, y) =>
  inRect(x, y, 40, 30, 10, 20) ? dark : inRect(x, y, 90, 90, 10, 12) ? [90, 20, 20] : light,
);

const analysed = (p: Rgba, pxPerMm = 1): Analysis => {
  const a = analyse(p, pxPerMm);
  if (!a.ok) throw new Error(a.message);
  return a.value;
};

describe("analysis", () => {
  it("finds the shirt colour, the print as artwork and the spot as a mistake", () => {
    const a = analysed(shirtPhoto);
    expect(a.shirt).toEqual(light);
    expect(a.inkT).toBe(40);
    expect(a.marks).toEqual([{ id: 1, cx: 94.5, cy: 95.5, r: 7, areaPx: 120 }]);
    expect(a.artwork[35 * 120 + 45]).toBe(1);
    expect(a.artwork[95 * 120 + 95]).toBe(0);
    expect(a.markOf[95 * 120 + 95]).toBe(1);
    expect(a.bareShirtPx).toBe(120 * 120 - 200 - 120);
  });
  it("takes the higher threshold on a dark shirt", () => {
    const a = analysed(
      picture(60, 60, (x, y) => (inRect(x, y, 20, 20, 4, 4) ? [240, 240, 240] : [30, 30, 30])),
    );
    expect([a.shirt, a.inkT]).toEqual([[30, 30, 30], 60]);
  });
  it.each([
    ["covered edge to edge", picture(60, 60, (x) => (x % 2 ? dark : [200, 40, 40]))],
    ["nothing opaque", picture(60, 60, () => [0, 0, 0, 0])],
    [
      "in three even stripes",
      picture(60, 60, (x) => [dark, light, [200, 40, 40] as [number, number, number]][Math.floor(x / 20)]!),
    ],
  ])("refuses a shirt %s", (_, p) => {
    expect(analyse(p, 1)).toEqual({ ok: false, message: shirtRefusal });
  });
});

describe("zones", () => {
  const a = analysed(shirtPhoto);
  it.each([
    // [mode, t, b, protected at the print's edge + 2, interior at the print's edge, band pixels]
    ["AROUND", 2, 0, 1, 1, 0],
    ["AROUND", 2, 3, 0, 0, 200 - 4 * 14],
  ] as const)(
    "%s with tolerance %s px and blend %s px",
    (mode, t, b, edgeProtected, edgeInterior, bandPx) => {
      const z = zones(a, mode, t, b, new Set([1]), null);
      expect(z.protect[35 * 120 + 51]).toBe(edgeProtected);
      expect(z.interior[35 * 120 + 40]).toBe(edgeInterior);
      expect(count(z.band)).toBe(bandPx);
      // The unconfirmed-or-not spot is other ink in AROUND: protected.
      expect(z.protect[95 * 120 + 95]).toBe(1);
      expect(count(z.work)).toBe(0);
    },
  );
  it("FIX_MARKS opens the confirmed mistake and its tolerance, and not a set-aside one", () => {
    const open = zones(a, "FIX_MARKS", 2, 0, new Set([1]), null);
    expect(open.protect[95 * 120 + 95]).toBe(0);
    expect(count(open.work)).toBe(14 * 16);
    expect(count(zones(a, "FIX_MARKS", 2, 0, new Set(), null).work)).toBe(0);
  });
});

describe("words for the engine", () => {
  const work = (w: number, h: number, dots: [number, number][]) => {
    const m = new Uint8Array(w * h);
    for (const [x, y] of dots) m[y * w + x] = 1;
    return m;
  };
  it.each([
    [[[1, 1]], "the top left"],
    [[[4, 4]], "the centre"],
    [
      [
        [4, 1],
        [7, 7],
      ],
      "the top and the bottom right",
    ],
    [
      [
        [1, 4],
        [7, 4],
        [1, 3],
        [4, 8],
      ],
      "the left, the right and the bottom",
    ],
  ] as [number, number][][] | unknown[])("places %j", (dots, text) => {
    expect(places(work(9, 9, dots as [number, number][]), 9, 9)).toBe(text);
  });
  const base = "Flat full-frame artwork seen straight on.";
  const tail = " The picture in the middle stays exactly the same, same size and same place.";
  it.each([
    [
      "flying birds. ",
      "AROUND",
      false,
      "",
      `${base} On the plain background around the picture in the middle, add: flying birds.${tail}`,
    ],
    [
      "a sunset sky all over",
      "AROUND",
      true,
      "",
      `${base} Replace the plain background everywhere with: a sunset sky all over, filling the image edge to edge. The picture in the middle stays exactly the same, same size and same place, blending softly only into its outer edge.`,
    ],
    [
      "Ocean Backdrop",
      "AROUND",
      false,
      "",
      `${base} Replace the plain background everywhere with: Ocean Backdrop, filling the image edge to edge.${tail}`,
    ],
    [
      "discovered stars",
      "AROUND",
      false,
      "",
      `${base} On the plain background around the picture in the middle, add: discovered stars.${tail}`,
    ],
    [
      "tiny stars",
      "FIX_MARKS",
      false,
      "the top left",
      `${base} Cover the small stray marks and ink spots at the top left with: tiny stars.${tail} Everything else stays the same.`,
    ],
  ] as const)("prompt for %j in %s", (idea, mode, blending, where, prompt) => {
    expect(rescuePrompt(idea, mode, blending, where)).toEqual({ ok: true, value: prompt });
  });
  it("refuses a blank idea", () => {
    expect(rescuePrompt(" . ", "AROUND", false, "")).toEqual({
      ok: false,
      message: "Type your design idea first.",
    });
  });
  it.each([
    ["", "frame it", "Frame it"],
    ["Birds., ", "frame it", "Birds, frame it"],
    ["Birds; FRAME IT.", "frame it", "Birds; FRAME IT."],
  ])("adds %j + %j", (current, idea, out) => {
    expect(addIdea(current, idea)).toBe(out);
  });
  it("the mask is transparent where ink may go and black in the padding", () => {
    const m = editMask(Uint8Array.from([1, 0]), 2, 1, 2, 3, 0, 1);
    expect(Array.from(m.data)).toEqual([
      0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255,
    ]);
  });
});

describe("composite", () => {
  const texture = (x: number, y: number): [number, number, number] => {
    const v = ((x * 37 + y * 91 + ((x * y) % 13) * 17) % 200) + 30;
    return [v, v, v];
  };
  it("finds a 3-pixel shift", () => {
    const photo = picture(80, 80, texture);
    const ai = picture(80, 80, (x, y) => texture(x - 3, y));
    expect(alignmentShift(photo, ai, 1)).toEqual({ dx: 3, dy: 0 });
  });

  const a = analysed(shirtPhoto);
  const base = {
    photo: shirtPhoto,
    fromAi: false,
    analysis: a,
    toleranceMm: 2,
    blending: false,
    blendMm: 3,
    pxPerMm: 1,
    brush: null,
  };
  it("keeps new ink on bare shirt only: not near the shirt colour, not what is there, not protected, not a speck", () => {
    const green: [number, number, number] = [20, 160, 40];
    const ai = picture(120, 120, (x, y) =>
      inRect(x, y, 5, 5, 20, 20)
        ? green // new ink on bare shirt: kept
        : inRect(x, y, 60, 5, 20, 20)
          ? [225, 218, 210] // near the shirt colour: skipped
          : inRect(x, y, 34, 24, 22, 32)
            ? green // over and around the print: protected
            : x === 100 && y === 10
              ? green // a lone speck: opened away
              : inRect(x, y, 90, 90, 10, 12)
                ? [95, 25, 25] // the spot as it is: skipped
                : light,
    );
    const c = composite({ ...base, picture: ai, mode: "AROUND", confirmed: new Set([1]) });
    if (!c.ok) throw new Error(c.message);
    const at = (x: number, y: number) => c.value.layer.data[(y * 120 + x) * 4 + 3];
    expect([at(10, 10), at(65, 10), at(45, 40), at(100, 10), at(95, 95)]).toEqual([255, 0, 0, 0, 0]);
    // The 22 × 32 block around the print adds a ring outside the 2-px tolerance.
    expect(c.value.layerPx).toBe(400 + 22 * 32 - 14 * 24);
    expect(c.value.coverage).toBeCloseTo(c.value.layerPx / a.bareShirtPx);
  });
  it("refuses pictures of different sizes", () => {
    expect(
      composite({ ...base, picture: picture(10, 10, () => light), mode: "AROUND", confirmed: new Set() }),
    ).toEqual({
      ok: false,
      message: "The AI picture and the photo are different sizes.",
    });
  });
  it("in FIX_MARKS grows ink through the work zone taking the left neighbour before the right", () => {
    // Ink only in the mistake's right half (red) and its left half (blue) meets over the spot's middle.
    const ai = picture(120, 120, (x, y) =>
      inRect(x, y, 86, 86, 6, 20) ? [0, 0, 250] : inRect(x, y, 96, 86, 8, 20) ? [250, 0, 0] : light,
    );
    const c = composite({ ...base, picture: ai, mode: "FIX_MARKS", confirmed: new Set([1]) });
    if (!c.ok) throw new Error(c.message);
    const rgb = (x: number, y: number) =>
      Array.from(c.value.layer.data.subarray((y * 120 + x) * 4, (y * 120 + x) * 4 + 3));
    expect(rgb(92, 95)).toEqual([0, 0, 250]);
    expect(rgb(95, 95)).toEqual([250, 0, 0]);
    // Nothing outside the work zone.
    expect(c.value.layer.data[(50 * 120 + 10) * 4 + 3]).toBe(0);
  });
  it("warns about coverage over 35 % for AI pictures only, and says when nothing may be printed", () => {
    const c = {
      layer: shirtPhoto,
      protect: a.rawInk,
      interior: a.rawInk,
      band: a.rawInk,
      layerPx: 0,
      coverage: 0.36,
      shift: { dx: 0, dy: 0 },
    };
    expect([needsCoverageWarning(c, true), needsCoverageWarning(c, false)]).toEqual([true, false]);
    expect(previewSentence({ ...c, layerPx: 250, coverage: 0.123 }, 0.5, true)).toBe(
      "New ink: 10.0 cm² (12% of the bare shirt).",
    );
    expect(previewSentence(c, 1, true)).toMatch(
      /The AI added nothing that may be printed, so there is nothing to print\.$/,
    );
    expect(previewSentence(c, 1, false)).toMatch(/The picture adds nothing that may be printed here/);
  });
  it.each([
    [1, 1, 0, "1 mistake found, 1 confirmed."],
    [3, 0, 2, "3 mistakes found, 0 confirmed, 2 marked by you."],
  ])("the mistake line for %s found, %s confirmed, %s marked", (n, k, u, line) => {
    expect(mistakeLine(n, k, u)).toBe(line);
  });
});

describe("capture", () => {
  it("samples the printable area through the projection and leaves outside points transparent", () => {
    const frame = picture(4, 4, (x, y) => [x * 60, y * 60, 0]);
    // 1 mm is 1 frame pixel, shifted by 2 px, so the right half of an 4 × 2 mm area is outside.
    const p = resample(
      frame,
      (x, y) => ({ x: x + 2, y }),
      { leftMm: 1, topMm: 1, widthMm: 4, heightMm: 2 },
      4,
      2,
    );
    const px = (i: number, j: number) => Array.from(p.data.subarray((j * 4 + i) * 4, (j * 4 + i) * 4 + 4));
    expect(px(0, 0)).toEqual([180, 60, 0, 255]);
    expect(px(1, 1)).toEqual([180, 120, 0, 255]);
    expect(px(2, 0)[3]).toBe(0);
  });
});
