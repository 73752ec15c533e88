import { describe, expect, it } from "vitest";
import {
  copiesFrom,
  noProduct,
  noProfile,
  preflightReady,
  spacingFrom,
  sublimationPreflight,
  temporaryPaper,
} from "./sublimationModel";
import type { SublimationChoices } from "./sublimationModel";

const base: SublimationChoices = {
  artwork: null,
  product: noProduct,
  paper: temporaryPaper,
  outputProfile: noProfile,
  mirror: true,
};

describe("sublimation preflight", () => {
  it.each([
    ["nothing chosen", base, ["FAIL", "UNKNOWN", "PASS", "UNKNOWN", "UNKNOWN", "UNKNOWN"]],
    [
      "mirror off fails its row",
      { ...base, mirror: false },
      ["FAIL", "UNKNOWN", "FAIL", "UNKNOWN", "UNKNOWN", "UNKNOWN"],
    ],
    [
      "everything chosen still leaves the printer unknown",
      {
        artwork: { fileName: "a.png" },
        product: "Coaster",
        paper: "Not selected",
        outputProfile: "User-configured profile placeholder",
        mirror: true,
      },
      ["PASS", "PASS", "PASS", "UNKNOWN", "PASS", "UNKNOWN"],
    ],
  ] as const)("%s", (_, choices, states) => {
    const rows = sublimationPreflight(choices);
    expect(rows.map((r) => r.state)).toEqual(states);
    expect(preflightReady(rows)).toBe(false);
  });

  it("words the rows", () => {
    const rows = sublimationPreflight({ ...base, mirror: false });
    expect(rows.map((r) => `${r.label}: ${r.detail}`)).toEqual([
      "Artwork selected: Import or select artwork",
      "Product profile selected: Not known until a product is chosen",
      "Transfer mirror enabled: Most transfer workflows require mirroring",
      `Transfer paper identified: ${temporaryPaper}`,
      "Output ICC assigned: No measured or configured profile",
      "Printer state verified: No live sublimation printer state available",
    ]);
  });
});

describe("layout values", () => {
  it.each([
    ["3", 3],
    ["0", 1],
    ["-5", 1],
    ["2.5", 1],
    ["", 1],
    ["abc", 1],
  ])("copies %j", (text, v) => expect(copiesFrom(text, 1)).toBe(v));

  it.each([
    ["0", 0],
    ["12.5", 12.5],
    ["-1", 10],
    ["", 10],
    ["1e999", 10],
  ])("spacing %j", (text, v) => expect(spacingFrom(text, 10)).toBe(v));
});
