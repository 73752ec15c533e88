import { describe, expect, it } from "vitest";
import type { PrinterProfile } from "./records";
import {
  backgroundHintDetail,
  keyOutChecklistItem,
  keyOutFinding,
  nearWhiteSentence,
  pureWhiteSentence,
  whiteCensusOf,
} from "./pureWhite";

const channel = (role: "CYAN" | "WHITE", slot: number) => ({
  slot,
  role,
  mappingState: "SUPPORTED" as const,
});
const gt3: PrinterProfile = {
  id: "gt3",
  name: "GT-3 white",
  printerType: "Brother GT-3",
  baseEngine: "",
  connection: "",
  bedWidthMm: 0,
  bedHeightMm: 0,
  inkSystem: "DTG_TEXTILE",
  channels: [channel("CYAN", 0), channel("WHITE", 1)],
  supportedModes: ["DTG"],
  notes: "",
  builtin: false,
};
const gt3NoWhite: PrinterProfile = { ...gt3, channels: [channel("CYAN", 0)] };
const otherDtg: PrinterProfile = { ...gt3, printerType: "Epson F2100", baseEngine: "SC-F2100" };

const art = (census: [number, number, number] | null, hasAlpha = true) => ({
  fileName: "logo.png",
  widthPx: 1200,
  heightPx: 900,
  hasAlpha,
  pureWhite: census && {
    nonTransparentPx: census[0],
    pureWhitePx: census[1],
    nearWhitePx: census[2],
    nearWhiteMin: 250,
  },
});

describe("when the key-out applies", () => {
  it.each([
    ["another printer", otherDtg, true],
    ["underbase off", gt3, false],
    ["no white channel", gt3NoWhite, true],
    ["no profile", null, true],
  ] as const)("%s gives no finding and no checklist item", (_, profile, underbase) => {
    const all = art([1000, 1000, 0]);
    expect(keyOutChecklistItem(all, profile, underbase)).toBeNull();
    expect(keyOutChecklistItem(art(null), profile, underbase)).toBeNull();
  });

  it("gives no preflight finding where it does not apply", () => {
    expect(keyOutFinding(whiteCensusOf(art([10, 10, 0]))!, false, true)).toBeNull();
  });
});

describe("preflight finding and checklist item by census", () => {
  it.each([
    // census, alpha, status, badge, checklist label (null: no item), detail begins
    [[0, 0, 0], true, "warning", "NOT MEASURED", null, "Every pixel in this artwork is fully transparent"],
    [[5000, 0, 12], true, "good", "NONE", null, "No pixel is exactly #ffffff"],
    [
      [1069690, 1069690, 0],
      true,
      "poor",
      "ALL PURE WHITE",
      "THIS JOB WILL PRINT NOTHING — every visible pixel is keyed out",
      "Every one of the 1,069,690 non-transparent pixels is exactly #ffffff.",
    ],
    [
      [4000, 1000, 0],
      true,
      "warning",
      "PURE WHITE CONTENT",
      "PART OF THIS ARTWORK WILL NOT PRINT — pure-white content is keyed out",
      "1,000 of 4,000 non-transparent pixels (25.0%) are exactly #ffffff",
    ],
    [
      [1080000, 700000, 3000],
      false,
      "good",
      "BACKGROUND",
      "Some of this artwork prints no white — probably its background",
      "700,000 of 1,080,000 non-transparent pixels (64.8%)",
    ],
  ] as const)("%j alpha %s → %s %s", (census, alpha, status, badge, label, start) => {
    const artwork = art([...census], alpha);
    const finding = keyOutFinding(whiteCensusOf(artwork)!, true, alpha)!;
    expect(finding).toMatchObject({ id: "deep-white-keyout", label: "Pure-white key-out", status, badge });
    expect(finding.detail.startsWith(start)).toBe(true);
    expect(finding.detail).toContain("Counted over the artwork's own 1,200 × 900 pixels at full resolution");
    const item = keyOutChecklistItem(artwork, gt3, true);
    if (label === null) {
      expect(item).toBeNull();
    } else {
      // Measured items are always confirmed on their own, never in bulk, and the app did see them.
      expect(item).toMatchObject({ id: "white-keyout", label, mustConfirmAlone: true });
      expect(item!.undetectable).toBeUndefined();
      expect(item!.why!.startsWith("That is measured, not inferred")).toBe(true);
    }
  });

  it("an unmeasured artwork gets the one item the app cannot detect", () => {
    const item = keyOutChecklistItem(art(null), gt3, true)!;
    expect(item.label).toBe("NOT MEASURED: it is not known whether “logo.png” prints white");
    expect(item.undetectable).toBe(true);
    expect(item.mustConfirmAlone).toBeUndefined();
  });
});

describe("sentences", () => {
  it("leave the share out when no pixel is non-transparent", () => {
    const empty = whiteCensusOf(art([0, 0, 0]))!;
    expect(empty.pureWhitePct).toBeNull();
    expect(pureWhiteSentence(empty)).toBe(
      "0 of 0 non-transparent pixels are exactly #ffffff, and on a Brother GT-3 every one of them prints no white ink at all.",
    );
  });

  it("say whether anything sits just below the cliff", () => {
    expect(nearWhiteSentence(whiteCensusOf(art([200, 10, 50]))!)).toMatch(
      /^50 pixels \(25\.0%\) are near-white — every channel 250 or above but not exactly #ffffff — 250 is Quorvex's own window .* and those do print white\.$/,
    );
    expect(nearWhiteSentence(whiteCensusOf(art([200, 10, 0]))!)).toMatch(
      /^No pixel is near-white either \(every channel 250 or above .*\), so nothing in this file is drawn just below the cliff\.$/,
    );
  });
});

describe("the canvas's background hint detail", () => {
  const solid = "Its whole rectangle is solid — nothing in it is see-through.";
  const white = (n: number) =>
    `${n}% of it is white or near-white (every channel 250 or above), drawn into the file rather than transparent.`;
  it.each([
    ["exactly 0.5 % white counts, rounded up", [1000, 3, 2], white(1)],
    ["just under 0.5 %", [1000, 3, 1], solid],
    ["near-white alone", [2000, 0, 10], white(1)],
    ["half pure white", [1000, 400, 100], white(50)],
    ["all white", [10, 10, 0], white(100)],
    ["nothing opaque to count", [0, 0, 0], solid],
    ["never measured", null, solid],
  ] as const)("%s", (_, census, detail) => {
    expect(backgroundHintDetail(art(census && [...census], false))).toBe(detail);
  });
});
