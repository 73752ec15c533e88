import { describe, expect, it } from "vitest";
import { squarePoint, squareToQuad } from "./overlay";
import {
  affineOf,
  captionLines,
  meshCells,
  meshTriangles,
  pushedOut,
  snapshotName,
  snapshotScale,
  wrapText,
  type CaptionInput,
} from "./snapshot";

const input = (over: Partial<CaptionInput> = {}): CaptionInput => ({
  takenAt: "3 Mar 2025, 14:05",
  calibrated: true,
  frozen: false,
  artwork: { name: "Tiger.png", widthMm: 254, heightMm: 127, rotationDeg: -12.34, mirrored: false },
  overhangNote: null,
  offset: { kind: "NONE" },
  unit: "mm",
  ...over,
});
const head = "Quorvex Redozu Vizera — placement preview, 3 Mar 2025, 14:05";
const closing =
  "Drawn on the platen plane from the camera calibration. A preview, not a photograph of a print.";

describe("the snapshot's caption", () => {
  it.each<[string, Partial<CaptionInput>, string[]]>([
    [
      "a calibrated picture",
      {},
      [
        head,
        "Tiger.png: 254.0 mm × 127.0 mm, -12.3°",
        "Print offset: not measured — drawn where the RIP places the artwork.",
        closing,
      ],
    ],
    [
      "no calibration, frozen",
      { calibrated: false, frozen: true },
      [
        head,
        "Camera picture only: no calibration fits this picture, so no artwork or outline is drawn on it. Taken from a frozen frame.",
      ],
    ],
    [
      "no calibration, live",
      { calibrated: false },
      [
        head,
        "Camera picture only: no calibration fits this picture, so no artwork or outline is drawn on it.",
      ],
    ],
    [
      "a frozen, mirrored, overhanging artwork with a saved offset",
      {
        frozen: true,
        artwork: { name: null, widthMm: 100, heightMm: 50, rotationDeg: 90, mirrored: true },
        overhangNote: "The artwork extends outside the printable area: 2.0 mm past the left edge.",
        offset: { kind: "APPLIED", description: "12.0 mm right, none top–bottom" },
      },
      [
        head,
        "Artwork: 100.0 mm × 50.0 mm, 90.0°, mirrored",
        "The artwork extends outside the printable area: 2.0 mm past the left edge.",
        "Print offset applied: 12.0 mm right, none top–bottom (matched to a test print).",
        `${closing} Taken from a frozen frame.`,
      ],
    ],
    [
      "an offset being matched, the artwork not drawn",
      { artwork: null, offset: { kind: "MATCHING", description: "none left–right, 1.0 mm towards the top" } },
      [head, "Print offset being matched and NOT saved: none left–right, 1.0 mm towards the top.", closing],
    ],
  ])("%s", (_, over, lines) => {
    expect(captionLines(input(over))).toEqual(lines);
  });
});

describe("the offered file name", () => {
  it.each<[string | null, string]>([
    ["Shirt Front (v2).PNG", "placement-2025-03-03-1405-shirt-front-v2.png"],
    ["Ünïcode ✓ logo.svg", "placement-2025-03-03-1405-n-code-logo.png"],
    ["---.png", "placement-2025-03-03-1405.png"],
    [null, "placement-2025-03-03-1405.png"],
    [`${"a".repeat(47)}--b.png`, `placement-2025-03-03-1405-${"a".repeat(47)}.png`],
    ["archive.tar.gz", "placement-2025-03-03-1405-archive-tar.png"],
  ])("%j", (file, name) => {
    expect(snapshotName(new Date(2025, 2, 3, 14, 5), file)).toBe(name);
  });
});

describe("drawing the artwork as triangles", () => {
  const quad = [
    { xPx: 100, yPx: 50 },
    { xPx: 420, yPx: 70 },
    { xPx: 460, yPx: 300 },
    { xPx: 80, yPx: 280 },
  ];
  const m = squareToQuad(quad, false)!;

  it.each<[number, number]>([
    [24, 24],
    [0, 1],
    [-5, 1],
    [1000, 64],
    [7.4, 7],
    [NaN, 24],
  ])("a mesh of %s cells per side is %s", (n, want) => {
    expect(meshCells(n)).toBe(want);
    expect(meshTriangles(200, 100, m, n)).toHaveLength(2 * want * want);
  });

  it("lands every cell corner where the perspective puts it, and each triangle's transform agrees", () => {
    const tris = meshTriangles(200, 100, m, 4)!;
    for (const t of tris) {
      const a = affineOf(t)!;
      for (let k = 0; k < 3; k++) {
        const s = t.src[k]!;
        const want = squarePoint(m, s.xPx / 200, s.yPx / 100)!;
        expect(t.dst[k]!.xPx).toBeCloseTo(want.xPx, 9);
        expect(a[0] * s.xPx + a[2] * s.yPx + a[4]).toBeCloseTo(want.xPx, 6);
        expect(a[1] * s.xPx + a[3] * s.yPx + a[5]).toBeCloseTo(want.yPx, 6);
      }
    }
    expect(tris[0]!.dst[0]).toEqual(quad[0]);
  });

  it("pushes a clip triangle 0.6 px outward from its centroid", () => {
    const t = [
      { xPx: 0, yPx: 0 },
      { xPx: 30, yPx: 0 },
      { xPx: 0, yPx: 30 },
    ];
    const out = pushedOut(t, 0.6);
    t.forEach((p, i) => {
      const c = { x: 10, y: 10 };
      expect(
        Math.hypot(out[i]!.xPx - c.x, out[i]!.yPx - c.y) - Math.hypot(p.xPx - c.x, p.yPx - c.y),
      ).toBeCloseTo(0.6, 9);
    });
  });

  it("scales lines and text by the picture's width, never under 0.6", () => {
    expect([snapshotScale(640), snapshotScale(1920), snapshotScale(3840)]).toEqual([0.6, 1, 2]);
  });

  it("wraps caption text to the width", () => {
    expect(wrapText("aa bb cc dd", 5, (s) => s.length)).toEqual(["aa bb", "cc dd"]);
    expect(wrapText("averyveryverylongword x", 5, (s) => s.length)).toEqual(["averyveryverylongword", "x"]);
  });
});
