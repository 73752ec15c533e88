import { describe, expect, it } from "vitest";
import {
  correctionPlan,
  garmentKnockoutOps,
  gradeResolution,
  handoffState,
  placeAtNativeSize,
  placementSummary,
  prepFindings,
  resolutionGateText,
  reviewProgress,
} from "./printPrep";

describe("resolution grade", () => {
  it.each([
    [null, "UNKNOWN", "Source detail not measured", true],
    [Number.NaN, "UNKNOWN", "Source detail not measured", true],
    [0, "UNKNOWN", "Source detail not measured", true],
    [-12, "UNKNOWN", "Source detail not measured", true],
    [300, "TARGET", "300 source DPI — full target detail", false],
    [299.9999995, "TARGET", "300 source DPI — full target detail", false],
    [299.99, "USABLE", "300 source DPI — review at print size", false],
    [150, "USABLE", "150 source DPI — review at print size", false],
    [149.6, "LOW", "150 source DPI — below Quorvex's 150-DPI floor", true],
  ] as const)("%s dpi → %s", (dpi, grade, label, blocks) => {
    expect(gradeResolution(dpi)).toEqual({ grade, label, blocksHandoff: blocks });
  });
});

const placed = (widthMm: number) => ({ xMm: 10, yMm: 20, widthMm, heightMm: widthMm / 2, rotationDeg: 0 });
const inputs = (widthMm: number | null, hasAlpha = true, whiteInPlay = false, pureWhitePx = 0) => {
  const s = placementSummary(
    { widthPx: 2400, heightPx: 1200, hasAlpha },
    widthMm === null ? null : placed(widthMm),
  );
  return { effectiveDpi: s.effectiveDpi, hasAlpha, placed: s.placed, whiteInPlay, pureWhitePx };
};
const byId = <T extends { id: string }>(list: T[], id: string) => list.find((x) => x.id === id)!;

describe("correction plan and findings", () => {
  it.each([
    // placed width, source-detail severity, automatic, resolution tone, finding label
    [254, "REVIEW", true, "REVIEW", "240 source DPI — review at print size"],
    [508, "BLOCKED", false, "ACTION", "120 source DPI — below Quorvex's 150-DPI floor"],
    [203.2, "READY", false, "PASS", "300 source DPI — full target detail"],
    [null, "BLOCKED", false, "REVIEW", "Choose a print size to measure detail"],
  ] as const)("2400 px placed %s mm wide", (width, severity, automatic, tone, label) => {
    const i = inputs(width);
    const detail = byId(correctionPlan(i), "SOURCE_DETAIL");
    expect(detail).toMatchObject({ severity, automatic, selectedByDefault: automatic, tool: "Upscale" });
    expect(byId(prepFindings(i), "RESOLUTION")).toMatchObject({ tone, label });
    if (width === 508) expect(detail.title).toBe("Source detail is too low for automatic handoff");
    expect(byId(correctionPlan(i), "PLACEMENT").severity).toBe(width === null ? "BLOCKED" : "READY");
  });

  it("a transparent picture needs no background clean-up; an opaque one gets it automatically", () => {
    expect(byId(correctionPlan(inputs(254, true)), "BACKGROUND_CLEANUP")).toMatchObject({
      severity: "READY",
      automatic: false,
    });
    expect(byId(prepFindings(inputs(254, true)), "BACKGROUND").tone).toBe("PASS");
    expect(byId(correctionPlan(inputs(254, false)), "BACKGROUND_CLEANUP")).toMatchObject({
      severity: "RECOMMENDED",
      automatic: true,
      selectedByDefault: true,
    });
    expect(byId(prepFindings(inputs(254, false)), "BACKGROUND").tone).toBe("ACTION");
  });

  it.each([
    [true, 40, "REVIEW", "REVIEW", "Pure-white content needs review"],
    [true, 0, "READY", "PASS", "White-ink workflow detected"],
    [false, 40, "READY", "PASS", "No white-ink repair required"],
  ] as const)("white ink in play %s with %i pure-white pixels", (inPlay, pure, severity, tone, label) => {
    const i = inputs(254, true, inPlay, pure);
    expect(byId(correctionPlan(i), "WHITE_PROTECTION").severity).toBe(severity);
    expect(byId(prepFindings(i), "WHITE_INK")).toMatchObject({ tone, label });
  });

  it("an artwork without a usable pixel width is placed but not measurable", () => {
    const s = placementSummary({ widthPx: 0, heightPx: 10, hasAlpha: true }, placed(100));
    expect(s).toMatchObject({ placed: true, effectiveDpi: null, suggestResample: false });
    const i = {
      effectiveDpi: s.effectiveDpi,
      hasAlpha: true,
      placed: true,
      whiteInPlay: false,
      pureWhitePx: 0,
    };
    expect(byId(correctionPlan(i), "SOURCE_DETAIL").severity).toBe("BLOCKED");
    expect(byId(prepFindings(i), "RESOLUTION").tone).toBe("REVIEW");
  });
});

describe("operator review and hand-off", () => {
  it("counts distinct known ids only", () => {
    expect(reviewProgress(["text", "text", "nonsense"])).toEqual({ completed: 1, total: 4, remaining: 3 });
    expect(reviewProgress(["text", "shapes", "brand", "rights"]).remaining).toBe(0);
  });

  it.each([
    [{ ran: false, stale: true, automaticNeedsAttention: true, reviewRemaining: 2 }, "NOT_RUN"],
    [{ ran: true, stale: true, automaticNeedsAttention: true, reviewRemaining: 2 }, "STALE"],
    [{ ran: true, stale: false, automaticNeedsAttention: true, reviewRemaining: 2 }, "NEEDS_ATTENTION"],
    [{ ran: true, stale: false, automaticNeedsAttention: false, reviewRemaining: 2 }, "OPERATOR_REVIEW"],
    [{ ran: true, stale: false, automaticNeedsAttention: false, reviewRemaining: 0 }, "READY"],
  ] as const)("%j → %s", (s, state) => expect(handoffState(s)).toBe(state));
});

describe("garment knockout", () => {
  it.each([
    ["#1A2b3C", "#1a2b3c"],
    ["#fff", null],
    ["1a2b3c", null],
    ["#1a2b3g", null],
  ] as const)("%s", (hex, passed) => {
    const r = garmentKnockoutOps(hex);
    if (passed === null)
      expect(r).toEqual({ ok: false, text: "Garment knockout requires a six-digit hex colour" });
    else expect(r.ok && r.ops.removeBackground).toEqual({ kind: "COLOR", hex: passed });
  });
});

describe("native size and the send-time question", () => {
  it("resizes about the centre to the 300 dpi size", () => {
    const p = placeAtNativeSize({ widthPx: 3000, heightPx: 1500 }, placed(100))!;
    expect(p.widthMm).toBeCloseTo(254);
    expect(p.heightMm).toBeCloseTo(127);
    expect(p.xMm + p.widthMm / 2).toBeCloseTo(60);
    expect(p.yMm + p.heightMm / 2).toBeCloseTo(45);
    expect(placeAtNativeSize({ widthPx: Number.NaN, heightPx: 10 }, placed(100))).toBeNull();
  });

  it("names the copy's size, or says a larger size, and the memory cap", () => {
    const base = {
      effectiveDpi: 118.6,
      placedWidthMm: 254.4,
      placedHeightMm: 180,
      targetDpi: 299.7,
      capped: false,
    };
    const t = resolutionGateText({ ...base, targetWidthPx: 3005, targetHeightPx: 2126 });
    expect(t.headline).toBe("This photo holds about 119 dpi at its print size (254 × 180 mm).");
    expect(t.detail).toContain("An upscaled copy (3005 × 2126 px, about 300 dpi) smooths those edges");
    const capped = resolutionGateText({ ...base, capped: true });
    expect(capped.detail).toContain("(a larger size, about 300 dpi)");
    expect(
      capped.detail.endsWith(" The copy is limited by this app's memory ceiling, so it falls short of that."),
    ).toBe(true);
  });
});
