import { describe, expect, it } from "vitest";
import type { MaintenanceEvent, NozzleRowResult, PrinterProfileData } from "../../api/records.gen";
import {
  beforeAfter,
  boxFromDrag,
  channelName,
  machineChannels,
  nextChannel,
  photoScale,
  rowResult,
} from "./photoRules";

describe("nozzle-check photos", () => {
  it.each([
    [1920, 1080, 860 / 1920],
    [1000, 1040, 0.5],
    [800, 400, 1],
    [1720, 400, 0.5],
  ])("a %d × %d photo shows at scale %f", (w, h, s) => expect(photoScale(w, h)).toBeCloseTo(s));

  const photo = { width: 1000, height: 600 };
  it.each([
    [
      "a box drawn at half size lands in full-size pixels",
      { x: 10, y: 20 },
      { x: 60, y: 40 },
      0.5,
      { x: 20, y: 40, w: 100, h: 40 },
    ],
    ["corners in any order", { x: 60, y: 40 }, { x: 10, y: 20 }, 0.5, { x: 20, y: 40, w: 100, h: 40 }],
    ["clamped to the photo", { x: -5, y: 590 }, { x: 2000, y: 700 }, 1, { x: 0, y: 590, w: 1000, h: 10 }],
    ["a click is dropped", { x: 10, y: 10 }, { x: 10, y: 10 }, 1, null],
    ["under 4 px wide is dropped", { x: 10, y: 10 }, { x: 13, y: 50 }, 1, null],
    ["under 2 px high is dropped", { x: 10, y: 10 }, { x: 50, y: 11 }, 1, null],
    ["4 × 2 px is kept", { x: 10, y: 10 }, { x: 14, y: 12 }, 1, { x: 10, y: 10, w: 4, h: 2 }],
  ])("%s", (_, a, b, scale, rect) => expect(boxFromDrag(a, b, scale, photo)).toEqual(rect));

  it("takes a machine's channels from its profile, else the four process colours", () => {
    const profile = {
      name: "Shop",
      channels: [
        { slot: 2, role: "WHITE" },
        { slot: 0, role: "CYAN" },
        { slot: 1, role: "UNASSIGNED" },
        { slot: 3, role: "CYAN" },
      ],
    } as PrinterProfileData;
    expect(machineChannels("Shop", [profile])).toEqual(["CYAN", "WHITE"]);
    expect(machineChannels("Renamed", [profile])).toEqual(["CYAN", "MAGENTA", "YELLOW", "BLACK"]);
    expect(machineChannels(null, [profile])).toEqual(["CYAN", "MAGENTA", "YELLOW", "BLACK"]);
    expect(channelName("LIGHT_CYAN")).toBe("Light cyan");
    expect(nextChannel(["A", "B"], "A")).toBe("B");
    expect(nextChannel(["A", "B"], "B")).toBe("B");
  });

  const row = (over: Partial<NozzleRowResult>): NozzleRowResult => ({
    channel: "CYAN",
    rect: { x: 0, y: 0, w: 10, h: 10 },
    status: "MEASURED",
    lines: 24,
    gaps: 0,
    possibleMissing: 0,
    ...over,
  });
  it.each([
    [
      row({ status: "LOW_CONTRAST" }),
      "Cyan: Too faint to measure in this photo (estimate not possible) — look at the print.",
      true,
    ],
    [
      row({ status: "TOO_FEW_LINES", lines: 1 }),
      "Cyan: Only 1 line found — box the whole row; no estimate.",
      true,
    ],
    [
      row({ status: "TOO_FEW_LINES", lines: 3 }),
      "Cyan: Only 3 lines found — box the whole row; no estimate.",
      true,
    ],
    [row({}), "Cyan: No gaps found across 24 lines (estimate).", false],
    [row({ gaps: 1, possibleMissing: 2 }), "Cyan: Possible missing nozzles: 2 in 1 gap (estimate).", true],
    [row({ gaps: 3, possibleMissing: 5 }), "Cyan: Possible missing nozzles: 5 in 3 gaps (estimate).", true],
  ])("row result %#", (r, text, flagged) => expect(rowResult(r)).toEqual({ text, flagged }));

  it("pairs each machine's two newest photographed checks", () => {
    const ev = (id: string, printerId: string | null, day: number, photos = 1, eventType = "NOZZLE_CHECK") =>
      ({
        id,
        printerId,
        eventType,
        notes: "",
        occurredAt: `2026-03-0${day}T10:00:00Z`,
        photos: Array.from({ length: photos }, (_, i) => ({ id: `${id}-p${i}` })),
      }) as MaintenanceEvent;
    const pairs = beforeAfter([
      ev("a1", "Zeta", 1),
      ev("a2", "Zeta", 3, 2),
      ev("a3", "Zeta", 2),
      ev("n1", null, 4),
      ev("b1", "Alpha", 5),
      ev("nophoto", "Alpha", 6, 0),
      ev("clean", "Alpha", 7, 1, "HEAD_CLEAN"),
    ]);
    expect(
      pairs.map((p) => [p.machine, p.after.event.id, p.after.photo.id, p.before?.event.id ?? null]),
    ).toEqual([
      ["Alpha", "b1", "b1-p0", null],
      ["Zeta", "a2", "a2-p1", "a3"],
      [null, "n1", "n1-p0", null],
    ]);
  });
});
