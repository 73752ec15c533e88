import { describe, expect, it } from "vitest";
import {
  captionHeadline,
  meanCoverageText,
  mirroredAsPrinted,
  missingDraftInput,
  planeCaption,
  planePicture,
  stageBadge,
  stageText,
} from "./ripPlanes";

const placement = { xMm: 0, yMm: 0, widthMm: 100, heightMm: 50, rotationDeg: 0, mirrored: false };
const ready = { selectedArtworkId: "a", activePlatenId: "p", placement, activeProfileId: "r" };

describe("what a draft still needs", () => {
  it.each([
    [{ ...ready, selectedArtworkId: null, activePlatenId: null }, "Select artwork first"],
    [{ ...ready, activePlatenId: null, placement: null }, "No platen selected"],
    [{ ...ready, placement: null, activeProfileId: null }, "Artwork is not placed"],
    [{ ...ready, activeProfileId: null }, "No printer profile selected"],
    [ready, null],
  ])("%j → %s", (s, missing) => expect(missingDraftInput(s)).toBe(missing));
});

describe("stage", () => {
  it.each([
    [{ missing: "No platen selected", running: true, hasDraft: true }, "Not ripped: no platen selected."],
    [{ missing: null, running: true, hasDraft: true }, "Ripping draft…"],
    [
      { missing: null, running: false, hasDraft: true },
      "This plane is not in the draft. Re-RIP to produce it.",
    ],
    [{ missing: null, running: false, hasDraft: false }, "Not ripped yet."],
  ])("%j → %s", (s, text) => expect(stageText(s)).toBe(text));

  it("badges a shown picture while it is being replaced or out of date", () => {
    expect([stageBadge(true, true), stageBadge(false, true), stageBadge(false, false)]).toEqual([
      "Updating…",
      "Out of date",
      null,
    ]);
  });

  it.each([
    ["WHITE", "w.png"],
    ["CMYK", "c.png"],
    ["HEIGHT", null],
    ["TOTAL", "t.png"],
  ] as const)("the %s plane shows %s", (view, path) => {
    const draft = { previewWhite: "w.png", previewColor: "c.png", previewHeight: "", previewTotal: "t.png" };
    expect(planePicture(view, draft)).toBe(path);
    expect(planePicture(view, null)).toBeNull();
  });
});

describe("caption", () => {
  const coverage = [
    { channel: "CYAN", coverage: 0.125 },
    { channel: "MAGENTA", coverage: 0.03 },
    { channel: "WHITE", coverage: 0.5 },
    { channel: "WHITE2", coverage: 0.5 },
  ];
  it.each([
    ["WHITE", "White 50.0 % mean coverage"],
    ["CMYK", "Cyan 12.5 % · Magenta 3.0 % mean coverage"],
    ["TOTAL", "Cyan 12.5 % · Magenta 3.0 % · White 50.0 % · White 2 50.0 % mean coverage"],
    ["HEIGHT", null],
  ] as const)("%s plane coverage: %s", (view, text) => expect(meanCoverageText(view, coverage)).toBe(text));

  it.each([
    [false, "DTF", true],
    [true, "DTF", false],
    [false, "DTG", false],
    [true, "DTG", true],
  ] as const)("mirrored %s in %s → note %s", (mirrored, mode, note) => {
    expect(mirroredAsPrinted({ ...placement, mirrored }, mode)).toBe(note);
  });

  it("names the draft's size and the mirroring after the title", () => {
    expect(captionHeadline("WHITE", null, { widthPx: 708, heightPx: 354 }, true)).toBe(
      "White plane · Draft preview — ripped at 180 dpi, not the job's raster · 708 × 354 px · Mirrored, as it will print",
    );
    expect(captionHeadline("CMYK", null, null, false)).toBe("Colour planes");
  });

  it("tells the height map's levels and source", () => {
    expect(planeCaption("HEIGHT", null).what).toBe(
      "Black = no varnish, white = top level (1). Quantized from the texture source.",
    );
    expect(planeCaption("HEIGHT", { source: { kind: "BRUSH_MASK" }, levels: 4 }).what).toBe(
      "Black = no varnish, white = top level (4). Quantized from the painted mask.",
    );
  });
});
