import { describe, expect, it } from "vitest";
import type { CompatibilityReport } from "../../api/records.gen";
import { compatStyle, groupCompatEntries } from "./compatModel";

const report = (statuses: string[]): CompatibilityReport => ({
  generatedAt: "2026-12-18T03:00:00+00:00",
  printerProfile: "ZUZUR A3",
  entries: statuses.map((status, i) => ({ function: `F${i}`, status, detail: `d${i}` })),
  evidenceNeeded: [],
});

describe("compatibility groups", () => {
  it.each([
    ["empty", [], []],
    [
      "interleaved statuses keep report order inside a group",
      ["UNVERIFIED", "VERIFIED", "UNVERIFIED", "EMULATED"],
      ["VERIFIED F1 1 function", "EMULATED F3 1 function", "UNVERIFIED F0,F2 2 functions"],
    ],
    [
      "unseen statuses after UNSUPPORTED, in order of first appearance",
      ["MAYBE", "UNSUPPORTED", "LATER_MAYBE", "MAYBE", "VIA_EPSON_DRIVER"],
      [
        "VIA EPSON DRIVER F4 1 function",
        "UNSUPPORTED F1 1 function",
        "MAYBE F0,F3 2 functions",
        "LATER MAYBE F2 1 function",
      ],
    ],
  ])("%s", (_what, statuses, expected) => {
    expect(
      groupCompatEntries(report(statuses)).map(
        (g) => `${g.label} ${g.entries.map((e) => e.function).join(",")} ${g.count}`,
      ),
    ).toEqual(expected);
  });

  it.each([
    ["VERIFIED", "verified"],
    ["VIA_EPSON_DRIVER", "detected"],
    ["VIA_ZUZUR_CONTROLLER", "detected"],
    ["WINDOWS_BRIDGE_REQUIRED", "detected"],
    ["EMULATED", "emulated"],
    ["UNVERIFIED", "unverified"],
    ["UNSUPPORTED", "unsupported"],
    ["MAYBE", "plain"],
  ])("%s is styled %s", (status, style) => {
    expect(compatStyle(status)).toBe(style);
  });
});
