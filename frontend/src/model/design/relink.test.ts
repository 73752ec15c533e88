import { describe, expect, it } from "vitest";
import type { DesignState, ImageLayer, LayerPlacement } from "./document";
import { newDesignState, newDocument } from "./document";
import type { ArtworkSize } from "./operations";
import { keptRegionPlacement, relinkLayer, relinkedName, switchToCleanedCopy } from "./relink";

const box = (patch: Partial<LayerPlacement> = {}): LayerPlacement => ({
  xMm: 0,
  yMm: 0,
  widthMm: 100,
  heightMm: 50,
  rotationDeg: 0,
  mirrored: false,
  ...patch,
});
const withImage = (name = "logo.png", patch: Partial<ImageLayer> = {}): DesignState =>
  newDesignState({
    ...newDocument(),
    objects: [
      {
        id: "img",
        name,
        kind: "image",
        artworkId: "gone",
        visible: true,
        locked: false,
        opacity: 1,
        placement: box({ xMm: 10, yMm: 20 }),
        ...patch,
      },
    ],
  });
const art = (widthPx: number, heightPx: number, dpi = 300): ArtworkSize => ({
  id: "new",
  fileName: "logo-v2.png",
  widthPx,
  heightPx,
  dpiX: dpi,
  dpiY: dpi,
});
const area = { widthMm: 300, heightMm: 400 };
const placed = (s: DesignState) => s.doc.objects[0]!.placement;

describe("relinking an image layer", () => {
  it.each([
    [
      "a square file on a platen keeps the width and takes its proportions",
      area,
      art(1000, 1000),
      "success",
      "Relinked “logo.png” to “logo-v2.png”. Its width (100 mm), position and stacking were kept; its height changed from 50 to 100 mm to match the new file's proportions, so it is not stretched.",
      100,
    ],
    [
      "a square file with no printable area is drawn stretched",
      null,
      art(1000, 1000),
      "warning",
      "Relinked “logo.png” to “logo-v2.png”, but its box is still 100 × 50 mm and the new file is a different shape, so it is drawn STRETCHED (there is no printable area to resize it against). Set its height to 100 mm to print it in proportion.",
      50,
    ],
    [
      "a file within 1 % of the box's shape keeps the box",
      area,
      art(2010, 1000),
      "success",
      "Relinked “logo.png” to “logo-v2.png”. Its size, position and stacking were kept.",
      50,
    ],
    [
      "a file of unknown size keeps the box and says so",
      area,
      art(0, 1000),
      "warning",
      "Relinked “logo.png” to “logo-v2.png” at its saved size (100 × 50 mm). The file's pixel size is not known, so whether it is drawn stretched could not be checked — compare it with the original before printing.",
      50,
    ],
  ] as const)("%s", (_name, where, file, kind, text, height) => {
    const r = relinkLayer(withImage(), where, "img", file);
    expect(r.notice).toEqual({ kind, text });
    expect(r.state.past).toHaveLength(1);
    const layer = r.state.doc.objects[0] as ImageLayer;
    expect([layer.artworkId, layer.name, placed(r.state).widthMm, placed(r.state).heightMm]).toEqual([
      "new",
      "logo-v2.png",
      100,
      height,
    ]);
  });

  it("changes nothing when the layer is gone", () => {
    const s = withImage();
    const r = relinkLayer(s, area, "other", art(10, 10));
    expect(r.state).toBe(s);
    expect(r.notice.text).toBe("That layer is no longer in the design, so nothing was relinked.");
  });

  it.each([
    ["logo.png", "logo-v2.png"],
    ["scan.tiff", "logo-v2.png"],
    ["Front print", "Front print"],
    ["v1.x", "v1.x"],
    ["notes.backup", "notes.backup"],
  ])("a layer named %j is renamed %j", (name, expected) => {
    expect(relinkedName(name, "logo-v2.png")).toBe(expected);
  });
});

describe("the kept region's placement", () => {
  const src = { sourceWidthPx: 200, sourceHeightPx: 100 };
  const leftHalf = { ...src, keptXPx: 0, keptYPx: 0, keptWidthPx: 100, keptHeightPx: 100 };
  it.each([
    ["upright, the left half stays on the left", box(), leftHalf, box({ widthMm: 50 })],
    [
      "mirrored, the left half is on the right",
      box({ mirrored: true }),
      leftHalf,
      box({ xMm: 50, widthMm: 50, mirrored: true }),
    ],
    [
      "turned a quarter, the left half is above",
      box({ rotationDeg: 90 }),
      leftHalf,
      box({ xMm: 25, yMm: -25, widthMm: 50, rotationDeg: 90 }),
    ],
    [
      "an unchanged rectangle keeps the placement",
      box({ xMm: 3 }),
      { ...leftHalf, keptWidthPx: 200 },
      box({ xMm: 3 }),
    ],
  ])("%s", (_name, p, kept, expected) => {
    const got = keptRegionPlacement(p, kept)!;
    for (const k of ["xMm", "yMm", "widthMm", "heightMm"] as const)
      expect(got[k]).toBeCloseTo(expected[k], 9);
    expect([got.rotationDeg, got.mirrored]).toEqual([expected.rotationDeg, expected.mirrored]);
  });

  it.each([
    ["outside the source", { ...leftHalf, keptXPx: 150 }],
    ["empty", { ...leftHalf, keptWidthPx: 0 }],
    ["no source size", { ...leftHalf, sourceWidthPx: NaN }],
  ])("a region %s is none, and the layer is relinked instead", (_name, kept) => {
    expect(keptRegionPlacement(box(), kept)).toBeNull();
    const r = switchToCleanedCopy(withImage(), area, "img", art(2000, 1000), kept);
    expect(r.notice.text).toMatch(/^Relinked “logo.png” to “logo-v2.png”/);
  });

  it("switches the layer to the copy in one step, or warns when it is locked", () => {
    const r = switchToCleanedCopy(withImage(), area, "img", art(1000, 1000), leftHalf);
    expect(r.state.past).toHaveLength(1);
    expect(placed(r.state)).toEqual(box({ xMm: 10, yMm: 20, widthMm: 50 }));
    expect(r.notice).toEqual({
      kind: "success",
      text: "“logo.png” now uses “logo-v2.png”, with its background removed. The rest of the picture is exactly where it was.",
    });
    const locked = switchToCleanedCopy(
      withImage("Logo", { locked: true }),
      area,
      "img",
      art(1000, 1000),
      leftHalf,
    );
    expect(locked.notice).toEqual({
      kind: "warning",
      text: "“Logo” could not be fully switched to “logo-v2.png”. Check its size and position before printing.",
    });
  });
});
