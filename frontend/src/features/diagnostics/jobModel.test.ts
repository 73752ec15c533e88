import { describe, expect, it } from "vitest";
import type { MatChannelReport, MatJobReport } from "../../api/records.gen";
import { byteSize, inkLine, jobWarnings, platenText } from "./jobModel";

const channel = (code: string, name: string, dots: number, pct = 0): MatChannelReport => ({
  code,
  name,
  dots,
  pageCoveragePercent: pct,
  firstLine: 0,
  lastLine: 10,
  records: 1,
});

const job = (over: Partial<MatJobReport>): MatJobReport => ({
  filePath: "/x.arp",
  fileName: "x.arp",
  fileBytes: 10,
  inkMode: "COLOR",
  usesColor: true,
  usesWhite: false,
  passCount: 1,
  channels: [channel("K", "Black", 100, 1.234)],
  records: [],
  totalRecords: 3,
  selfCheckPassed: true,
  selfCheckDetail: "",
  widthInvariantViolations: 0,
  undecodedTypeCount: 0,
  caveats: [],
  ...over,
});

describe("Brother job inspector", () => {
  it.each([
    ["a plain colour job", {}, []],
    [
      "white set, no white dots",
      { usesWhite: true, inkMode: "WHITE_COLOR" },
      ["set for white ink but contains no white"],
    ],
    [
      "colour set, only white dots",
      { usesWhite: true, inkMode: "WHITE_COLOR", channels: [channel("W", "White", 5)] },
      ["set for colour ink but contains no colour raster"],
    ],
    [
      "white dots, mode without white",
      { channels: [channel("W", "White", 5), channel("C", "Cyan", 5)] },
      ["contains white raster data but its ink mode does not declare white"],
    ],
    [
      "no channels, failed self-check, unknown mode",
      { usesColor: false, channels: [], selfCheckPassed: false, inkMode: null },
      ["no raster data of any kind", "could not be reconciled", "never observed from the vendor driver"],
    ],
  ] as [string, Partial<MatJobReport>, string[]][])("%s", (_name, over, expected) => {
    const warnings = jobWarnings(job(over));
    expect(warnings).toHaveLength(expected.length);
    expected.forEach((text, i) => expect(warnings[i]).toContain(text));
  });

  it.each([
    [[], "No ink — this job fires nothing."],
    [[channel("W", "White", 0)], "No ink — this job fires nothing."],
    [[channel("K", "Black", 100, 1.234)], "1 channel, heaviest Black at 1.23% page coverage"],
    [
      [channel("C", "Cyan", 5, 0.5), channel("W", "White", 900, 42)],
      "2 channels, heaviest White at 42.00% page coverage",
    ],
  ])("ink line %#", (channels, line) => {
    expect(inkLine(job({ channels }))).toBe(line);
  });

  it.each([
    [{ platenName: "14x16", platenWidthMm: 355.6, platenHeightMm: 406.4 }, "14x16 (355.6 × 406.4 mm)"],
    [{ platenName: "14x16" }, "14x16"],
    [{ platenWidthMm: 355.6, platenHeightMm: 406.4 }, "355.6 × 406.4 mm"],
    [{}, "—"],
  ])("platen %#", (over, text) => {
    expect(platenText(job(over))).toBe(text);
  });

  it.each([
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [3 * 1024 ** 2, "3.0 MB"],
    [1.5 * 1024 ** 3, "1.50 GB"],
  ])("%d bytes read %s", (n, text) => {
    expect(byteSize(n)).toBe(text);
  });
});
