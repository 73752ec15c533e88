import { describe, expect, it } from "vitest";
import {
  cutSize,
  externalAppsSummary,
  fileSizeText,
  handoffFooter,
  matFit,
  mats,
  mirrorAdvice,
  originalDetailText,
  staleness,
  statusChipText,
  switchDefaults,
} from "./prepareArtwork";
import { handoffState, prepSettingsKey } from "./printPrep";

describe("file sizes", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [153_600, "150 KB"],
    [5 * 1024 * 1024, "5.0 MB"],
    [3 * 1024 ** 5, "3072 TB"],
  ])("%d bytes read %s", (bytes, text) => expect(fileSizeText(bytes)).toBe(text));
});

describe("the Improve for Print card", () => {
  it.each([
    [["ACTION", "ACTION", "REVIEW"], "! 2 actions"],
    [["ACTION", "PASS"], "! 1 action"],
    [["REVIEW", "PASS", "REVIEW"], "i 2 to review"],
    [["PASS", "PASS", "PASS", "PASS"], "✓ 4 checks passed"],
    [["PASS"], "✓ 1 check passed"],
  ] as const)("status chip for %j is %s", (tones, text) =>
    expect(statusChipText(tones.map((tone) => ({ tone })))).toBe(text),
  );

  const opaque = {
    suggestBackgroundCleanup: true,
    grade: "USABLE",
    whiteInPlay: true,
    pureWhitePx: 5,
    hasAlpha: false,
  };
  it.each([
    [
      "an opaque usable file with white in play",
      opaque,
      { edgeBackground: true, resample: true, knockOut: false, protectWhite: true },
    ],
    [
      "a transparent file at target",
      { ...opaque, suggestBackgroundCleanup: false, hasAlpha: true, grade: "TARGET" },
      { edgeBackground: false, resample: false, knockOut: false, protectWhite: true },
    ],
    [
      "no white ink",
      { ...opaque, whiteInPlay: false },
      { edgeBackground: true, resample: true, knockOut: false, protectWhite: false },
    ],
    [
      "no pure white",
      { ...opaque, pureWhitePx: 0 },
      { edgeBackground: true, resample: true, knockOut: false, protectWhite: false },
    ],
    [
      "a low source",
      { ...opaque, grade: "LOW" },
      { edgeBackground: true, resample: false, knockOut: false, protectWhite: true },
    ],
  ])("switch defaults for %s", (_, inputs, expected) => expect(switchDefaults(inputs)).toEqual(expected));

  const key = prepSettingsKey("gt3", true, "Black", "PRODUCTION");
  const session = { placedWidthMm: 254, placedHeightMm: 127, settingsKey: key };
  it.each([
    ["the same setup", { widthMm: 254.005, heightMm: 127 }, key, null],
    [
      "a placement 0.02 mm wider",
      { widthMm: 254.02, heightMm: 127 },
      key,
      "The placed size changed after review. Run preparation again at the current size.",
    ],
    [
      "another garment colour",
      { widthMm: 254, heightMm: 127 },
      prepSettingsKey("gt3", true, "Navy", "PRODUCTION"),
      "The printer, garment, underbase or quality setting changed after review. Run preparation again with the current setup.",
    ],
    [
      "both",
      null,
      prepSettingsKey("gt3", false, "Black", "PRODUCTION"),
      "The placed size and production settings changed after review. Run preparation again with the current setup.",
    ],
  ])("stale after %s", (_, placement, nowKey, sentence) => {
    const st = staleness(session, placement, nowKey);
    expect(st.stale).toBe(sentence !== null);
    if (sentence) {
      const state = handoffState({
        ran: true,
        stale: true,
        automaticNeedsAttention: false,
        reviewRemaining: 0,
      });
      expect(handoffFooter(state, { ...st, remaining: 0 })).toEqual({
        title: "Preparation is out of date",
        detail: sentence,
      });
    }
  });

  it.each([
    ["READY", 0, "Production review complete"],
    ["OPERATOR_REVIEW", 1, "1 operator review item remaining"],
    ["OPERATOR_REVIEW", 3, "3 operator review items remaining"],
    ["NEEDS_ATTENTION", 0, "Resolve the unfinished automatic step"],
    ["NOT_RUN", 0, "Run preparation before production handoff"],
  ] as const)("footer in %s", (state, remaining, title) => {
    const f = handoffFooter(state, { sizeChanged: false, settingsChanged: false, remaining });
    expect(f.title).toBe(title);
    expect(f.detail.includes("will not label this copy ready")).toBe(state !== "READY");
  });

  it.each([
    [180, " The prepared file may contain 300-DPI pixel dimensions"],
    [300, " No resolution enlargement was needed."],
    [null, " No resolution enlargement was needed."],
  ])("result box for a %s dpi source", (dpi, tail) =>
    expect(originalDetailText("x", dpi)).toContain(`Original detail: x.${tail}`),
  );
});

describe("cutting vinyl", () => {
  const mat = (id: string) => mats.find((m) => m.id === id)!;
  const measured = (widthMm: number, heightMm: number) => ({ widthMm, heightMm, measured: true });
  it.each([
    ["305 × 600 on 12 × 24", measured(305, 600), "12x24", "FITS", [], false],
    ["600 × 305 turned on 12 × 24", measured(600, 305), "12x24", "FITS", [], true],
    [
      "120 × 200 on Joy",
      measured(120, 200),
      "12x12-joy",
      "EXCEEDS",
      ["Too wide by 6.0 mm — 120.0 × 200.0 mm against 114.0 × 305.0 mm."],
      false,
    ],
    [
      "400 × 400 on 12 × 12",
      measured(400, 400),
      "12x12",
      "EXCEEDS",
      [
        "Too wide by 95.0 mm — 400.0 × 400.0 mm against 305.0 × 305.0 mm.",
        "Too tall by 95.0 mm — 400.0 × 400.0 mm against 305.0 × 305.0 mm.",
      ],
      false,
    ],
    ["a size that is not a number", measured(Number.NaN, 100), "12x12", "CANNOT_BE_VERIFIED", [], false],
  ])("%s", (_, design, matId, verdict, lines, turned) => {
    const fit = matFit(design, mat(matId), "mm");
    expect(fit.verdict).toBe(verdict);
    expect(fit.lines).toEqual(lines);
    expect(fit.caveats.includes("Fits only when turned 90° on the mat.")).toBe(turned);
    expect(fit.caveats.slice(-2)[1]).toContain("weed box");
  });

  it("does not call a fit on an assumed size a measurement", () => {
    expect(matFit({ widthMm: 100, heightMm: 100, measured: false }, mat("12x12"), "mm").headline).toBe(
      "Fits — but on an assumed size, so this is not a measurement.",
    );
  });

  const art = { widthPx: 1200, heightPx: 600, dpiX: 300, dpiY: 300, dpiAssumed: false };
  it.each([
    ["a placement", art, { widthMm: 50, heightMm: 25 }, "PLACEMENT", true, "The size you placed it at."],
    ["a recorded dpi", art, null, "FILE", true, "The file's own size at its recorded 300 dpi."],
    [
      "an assumed dpi",
      { ...art, dpiAssumed: true },
      { widthMm: 0, heightMm: 0 },
      "FILE",
      false,
      "assumed 300 dpi",
    ],
  ])("size from %s", (_, a, placement, source, isMeasured, note) => {
    const size = cutSize(a, placement);
    expect([size.source, size.measured]).toEqual([source, isMeasured]);
    expect(size.note).toContain(note);
  });

  it("makes a file of no dpi unverifiable", () => {
    const size = cutSize({ ...art, dpiX: 0 }, null);
    expect(matFit(size, mat("12x12"), "mm").verdict).toBe("CANNOT_BE_VERIFIED");
  });

  it.each([
    ["HTV", true, "MIRROR THIS"],
    ["ADHESIVE", false, "DO NOT MIRROR"],
    ["PRINTABLE", false, "DO NOT MIRROR"],
  ] as const)("%s mirrored: %s", (m, mirror, badge) =>
    expect(mirrorAdvice(m)).toMatchObject({ mirror, badge }),
  );
});

describe("installed programs", () => {
  const app = (id: string, installed: boolean) => ({
    id,
    displayName: id,
    installedPath: installed ? `/usr/bin/${id}` : null,
    handsOffNote: "",
  });
  it.each([
    [
      [app("B", false), app("A", false)],
      [],
      "None of the 2 programs this app knows how to find are on this computer.",
    ],
    [
      [app("Zed", true), app("Ace", true), app("C", false)],
      ["Ace", "Zed"],
      "1 more program is known to this app and not on this computer.",
    ],
    [
      [app("A", true), app("B", false), app("C", false)],
      ["A"],
      "2 more programs are known to this app and not on this computer.",
    ],
    [[app("A", true)], ["A"], null],
  ])("%#", (apps, names, line) => {
    const s = externalAppsSummary(apps, "this computer");
    expect(s.installed.map((a) => a.displayName)).toEqual(names);
    if (line === null) expect(s.line).toBeNull();
    else expect(s.line).toContain(line);
  });
});
