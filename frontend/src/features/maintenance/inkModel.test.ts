import { describe, expect, it } from "vitest";
import type {
  ChannelMapEntry,
  InkSlot,
  InkSlotSeries,
  ProbeEvidenceSummary,
  ProbeRunRecord,
} from "../../api/records.gen";
import {
  contrastObservation,
  driftText,
  firmwareName,
  levelByteReading,
  measuredLine,
  rangeText,
  readingHeadline,
  readingModel,
  slotLevel,
  sparkline,
} from "./inkModel";

const run = (over: Partial<ProbeRunRecord>): ProbeRunRecord => ({
  id: "r",
  ranAt: "2026-03-01T10:00:00Z",
  succeeded: true,
  transcript: [],
  txBytes: 0,
  rxBytes: 0,
  ...over,
});
const slot = (over: Partial<InkSlot>): InkSlot => ({
  cartridgeRaw: 0x0a,
  colorCode: 1,
  color: "BLACK",
  statusRaw: 0x46,
  status: "NORMAL",
  levelPercent: 70,
  raw: [],
  ...over,
});
const st2 = (inkSlots: InkSlot[]) =>
  run({
    printerState: "IDLE",
    status: {
      kind: "ST2",
      status: { errors: [], warnings: [], inkSlots, cancelRequested: false, unknownFields: [] },
    },
  });
const evidence = (over: Partial<ProbeEvidenceSummary>): ProbeEvidenceSummary => ({
  runsExamined: 0,
  ...over,
});

describe("the ink panel's reading model", () => {
  it.each([
    [
      "an error wins",
      evidence({ latestSt2: st2([slot({})]) }),
      false,
      "boom",
      "ERROR",
      "Stored probe evidence could not be read",
    ],
    ["loading", evidence({}), true, null, "LOADING", "Reading stored probe evidence…"],
    ["nothing read yet", null, false, null, "LOADING", "Reading stored probe evidence…"],
    [
      "no run stored",
      evidence({}),
      false,
      null,
      "NO_PROBE",
      "No probe run is recorded — the printer has not been asked",
    ],
    [
      "five failed probes",
      evidence({ latest: run({ succeeded: false, failure: "no reply" }), runsExamined: 5 }),
      false,
      null,
      "NO_TELEMETRY",
      "No ink telemetry: none of the last 5 recorded probe(s) received a status reply from the printer",
    ],
    [
      "a reply without ink records",
      evidence({ latest: st2([]), latestSt2: st2([]), runsExamined: 1 }),
      false,
      null,
      "NO_INK_RECORDS",
      "The printer answered, but its status reply carried no ink records",
    ],
    [
      "two slots",
      evidence({
        latest: st2([slot({}), slot({ colorCode: 4 })]),
        latestSt2: st2([slot({}), slot({ colorCode: 4 })]),
      }),
      false,
      null,
      "READING",
      "2 ink slot(s) reported by the printer",
    ],
  ] as const)("%s", (_, ev, loading, error, kind, headline) => {
    const m = readingModel(ev, loading, error);
    expect(m.kind).toBe(kind);
    expect(readingHeadline(m)).toBe(headline);
  });

  it("keeps the last failure and the number of runs examined", () => {
    expect(
      readingModel(evidence({ latest: run({ failure: "no reply" }), runsExamined: 5 }), false, null),
    ).toMatchObject({
      failure: "no reply",
      runsExamined: 5,
    });
  });

  it.each([
    [
      "a normal level",
      slot({}),
      70,
      "70",
      "70% remaining (byte 0x46 read as a percent — verified on this board)",
      null,
    ],
    [
      "a failure byte that would read 70",
      slot({ status: "FAIL", statusRaw: 0x46 }),
      null,
      "cartridge failure",
      "documented status reading: cartridge failure (byte 0x46 = 'F')",
      "if read as a percent: 70% — but this byte is a documented status character, so the status reading leads",
    ],
    [
      "not available ('g')",
      slot({ status: "NOT_AVAILABLE", statusRaw: 0x67, levelPercent: null }),
      null,
      "not available",
      "documented status reading: cartridge not available (byte 0x67 = 'g')",
      "not a plausible percent (byte 0x67 = 103 > 100)",
    ],
    [
      "ink end",
      slot({ status: "END", statusRaw: 0 }),
      null,
      "ink end",
      "documented status reading: ink end (byte 0x00)",
      "if read as a percent: 0% — but this byte is a documented status character, so the status reading leads",
    ],
    [
      "an undecoded byte",
      slot({ statusRaw: 0xc8, levelPercent: null }),
      null,
      "no level reported",
      "byte 0xC8 = 200 is neither a plausible percent (> 100) nor a documented status character — undecoded, raw byte only",
      null,
    ],
  ] as const)("level byte: %s", (_, s, level, headline, primary, fallback) => {
    expect(slotLevel(s)).toEqual({ level, headline });
    expect(levelByteReading(s)).toEqual({ primary, fallback });
  });

  it.each([
    ["LIGHT_CYAN", "Light Cyan"],
    ["", "Unknown"],
    ["BLACK", "Black"],
  ])("firmware name %s", (raw, name) => expect(firmwareName(raw)).toBe(name));

  const entry = (over: Partial<ChannelMapEntry>): ChannelMapEntry => ({
    channel: "LIGHT_CYAN",
    colorbyte: 0x12,
    colorbyteHex: "0x12",
    firmwareName: "Light Cyan",
    st2ColorCode: 4,
    st2ColorCodeHex: "0x04",
    observationCount: 1,
    basis: "HYPOTHESIS",
    ...over,
  });
  it("a measured ink sits beside the firmware name; an inconclusive record does not", () => {
    const observed = { id: "o", colorbyte: 0x12, media: "black cotton", observedAt: "2026-03-02T09:00:00Z" };
    expect(measuredLine(4, [entry({ latestObservation: { ...observed, observedInk: "WHITE" } })])).toBe(
      "MEASURED: White was observed from this slot on 2026-03-02 (single-channel print, colorbyte 0x12, on black cotton). The name above is still the firmware's.",
    );
    expect(
      measuredLine(4, [entry({ latestObservation: { ...observed, observedInk: "NOTHING_PRINTED" } })]),
    ).toBeNull();
    expect(measuredLine(5, [entry({ latestObservation: { ...observed, observedInk: "WHITE" } })])).toBeNull();
  });
});

const series = (levels: (number | null)[], over: Partial<InkSlotSeries> = {}): InkSlotSeries => {
  const known = levels.filter((l): l is number => l !== null);
  const points = levels.map((levelPercent, i) => ({
    runId: `r${i}`,
    ranAt: `2026-03-0${i + 1}T10:00:00Z`,
    statusRaw: 0,
    status: "NORMAL" as const,
    levelPercent,
  }));
  const withLevel = points.flatMap((p) =>
    p.levelPercent === null ? [] : [{ levelPercent: p.levelPercent, ranAt: p.ranAt }],
  );
  return {
    cartridgeRaw: 0x0a,
    colorCode: 1,
    color: "BLACK",
    points,
    readingCount: levels.length,
    levelReadingCount: known.length,
    firstReadingAt: points[0]?.ranAt ?? "",
    lastReadingAt: points.at(-1)?.ranAt ?? "",
    firstLevel: withLevel[0] ?? null,
    lastLevel: withLevel.at(-1) ?? null,
    levelDelta: known.length ? known.at(-1)! - known[0]! : null,
    levelMin: known.length ? Math.min(...known) : null,
    levelMax: known.length ? Math.max(...known) : null,
    ...over,
  };
};

describe("the ink reading history", () => {
  it.each([
    [[null, null], "no level reported in any of its 2 readings", "no level readings"],
    [[55], "one reading of 55 — a single value, not a range", "no drift yet — 1 reading"],
    [[60, 60], "steady at 60 across 2 readings", "no change"],
    [[80, 70, 74], "70–80 across 3 readings", "−6"],
    [[70, 75], "70–75 across 2 readings", "+5"],
  ])("%j reads %s · %s", (levels, range, drift) => {
    expect(rangeText(series(levels))).toBe(range);
    expect(driftText(series(levels)).headline).toBe(drift);
  });

  it("one reading is not a change of zero", () => {
    expect(driftText(series([55])).detail).toContain(
      "Only one recorded reading carried a number (55), so there is no drift",
    );
  });

  it.each([
    ["no level", [null, null], "No reading of this slot carried a number.", null],
    ["one level", [null, 40], "One reading carried a number. Two points are the minimum for a line.", null],
    ["a straight run", [80, 70, 60], null, [3]],
    ["a gap in the middle", [80, null, 60], null, [1, 1]],
    ["two runs around a gap", [80, 75, null, 70, 60], null, [2, 2]],
  ] as const)("sparkline: %s", (_, levels, reason, shape) => {
    const line = sparkline(series([...levels]));
    if (reason) return expect(line).toEqual({ reason });
    if ("reason" in line) throw new Error(line.reason);
    expect(line.segments.map((s) => s.length)).toEqual(shape);
    expect(line.note.includes("nothing is drawn across a gap")).toBe(levels.includes(null as never));
  });

  it("spaces points by reading order within the 84 × 20 box and its 2 px inset", () => {
    const line = sparkline(series([80, null, 60]));
    if ("reason" in line) throw new Error(line.reason);
    expect(line.segments).toEqual([[[2, 2]], [[82, 18]]]);
    expect(line.note).toBe(
      "2 of 3 readings plotted in reading order (not to time); vertical scale 60–80. The line breaks where a reading carried no number — nothing is drawn across a gap.",
    );
    const flat = sparkline(series([50, 50]));
    if ("reason" in flat) throw new Error(flat.reason);
    expect(flat.segments[0]!.map(([, y]) => y)).toEqual([10, 10]);
    expect(flat.note).toBe("2 of 2 readings plotted in reading order (not to time); flat at 50.");
  });

  it("contrasts moved and steady counters only when both exist", () => {
    const moved = series([80, 77], { colorCode: 4, color: "LIGHT_CYAN" });
    const steady = series([60, 60, 60]);
    const text = contrastObservation([moved, steady, series([40])]);
    expect(text?.[0]).toBe(
      "OBSERVATION, not a finding: across the stored readings, 1 firmware counter(s) changed — Light Cyan 0x04 / cartridge 0x0A (−3) — while 1 did not: Black 0x01 / cartridge 0x0A. The smallest sample behind this comparison is 2 readings.",
    );
    expect(contrastObservation([moved])).toBeNull();
    expect(contrastObservation([steady, series([40])])).toBeNull();
  });
});
