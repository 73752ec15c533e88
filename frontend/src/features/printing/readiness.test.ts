import { describe, expect, it } from "vitest";
import type { PrinterStatus } from "../../api/records.gen";
import { dtgProfile, gt3Profile, job, placement, platen, queue } from "./fixtures";
import {
  cachedBadge,
  createdOutcome,
  densityTier,
  gt3NativeUnavailable,
  jobProgress,
  printerChip,
  printReadiness,
  reasonNotes,
  queueSummary,
  stateLabel,
  summaryChips,
  whiteStackText,
} from "./readiness";

const status = (state: PrinterStatus["state"], extra: Partial<PrinterStatus> = {}): PrinterStatus => ({
  state,
  message: "Simulated flatbed",
  isSimulation: true,
  alerts: [],
  ...extra,
});

const ready = {
  artworkSelected: true,
  placement,
  platen,
  profile: dtgProfile,
  status: status("READY"),
  mode: "DTG" as const,
  route: "NATIVE" as const,
};

describe("native print readiness", () => {
  it.each([
    ["everything in place", {}, []],
    [
      "nothing chosen",
      { artworkSelected: false, placement: null, platen: null, profile: null, status: null },
      [
        "No artwork selected",
        "Artwork has no placement on the platen",
        "No platen selected",
        "No printer profile selected",
        "No printer connected",
      ],
    ],
    ["no printer", { status: null }, ["No printer connected"]],
    ["a disconnected printer", { status: status("DISCONNECTED") }, ["No printer connected"]],
    ["a GT-3 without a connection", { profile: gt3Profile, status: null }, [gt3NativeUnavailable]],
    ["a GT-3 job on another connected printer", { profile: gt3Profile }, [gt3NativeUnavailable]],
    [
      "a paused print",
      { status: status("PAUSED") },
      ["A print is paused — resume or cancel it before starting another"],
    ],
    ["a busy printer", { status: status("BUSY") }, ["Printer is BUSY"]],
    ["another route ignores a missing printer", { route: "OTHER" as const, status: null }, []],
    [
      "another route still stops on a pause",
      { route: "OTHER" as const, status: status("PAUSED") },
      ["A print is paused — resume or cancel it before starting another"],
    ],
    [
      "artwork entirely off the printable area",
      { placement: { ...placement, xMm: 400 } },
      ["The artwork is entirely outside the printable area — none of it would print"],
    ],
    [
      "a profile without the mode",
      { profile: gt3Profile, mode: "UV_FLATBED" as const },
      [gt3NativeUnavailable, 'Printer profile "Brother GT-361" does not support UV Flatbed mode'],
    ],
  ])("%s", (_, change, reasons) => {
    const r = printReadiness({ ...ready, ...change });
    expect(r.reasons).toEqual(reasons);
    expect(r.canPrint).toBe(reasons.length === 0);
  });

  it("a rotated placement over the edge prints, with the overhang as a warning", () => {
    const r = printReadiness({ ...ready, placement: { ...placement, xMm: 150, rotationDeg: 30 } });
    expect(r.canPrint).toBe(true);
    expect(r.warnings).toHaveLength(1);
    expect(r.warnings[0]).toMatch(/past the right edge/);
  });
});

describe("printer chip", () => {
  it.each([
    ["a live connection", status("READY", { message: "" }), [], "NATIVE_LIVE", "Printer connected"],
    ["a disconnected status and no queue", status("DISCONNECTED"), [], "NONE", "No printer found yet"],
    ["one idle queue", null, [queue("GT3", "idle")], "QUEUE_ONLY", "Via system driver — GT3"],
    [
      "a stopped queue beside an idle one",
      null,
      [queue("Old", "stopped"), queue("Front", "idle")],
      "QUEUE_ONLY",
      "Via system driver — Front",
    ],
    [
      "two running queues",
      null,
      [queue("A", "idle"), queue("B", null)],
      "QUEUE_ONLY",
      "Via system driver — 2 queues",
    ],
    [
      "only stopped queues",
      null,
      [queue("A", "stopped"), queue("B", "disabled")],
      "QUEUE_STOPPED",
      "Queue stopped — 2 queues",
    ],
  ])("%s", (_, s, queues, kind, label) => {
    const chip = printerChip(s, queues);
    expect([chip.kind, chip.label]).toEqual([kind, label]);
  });

  it("names every stopped queue in its detail", () => {
    expect(printerChip(null, [queue("A", "stopped"), queue("B", "disabled")]).detail).toContain('"A", "B"');
  });
});

describe("queue summary", () => {
  it("counts per status and picks the printing job before a paused one", () => {
    const s = queueSummary([job("1", "PAUSED"), job("2", "READY"), job("3", "PRINTING"), job("4", "READY")]);
    expect(s.total).toBe(4);
    expect(s.current?.id).toBe("3");
    expect(summaryChips(s).map((c) => c.text)).toEqual(["1 Printing", "2 Ready", "1 Paused"]);
  });

  it.each([
    [[job("1", "PAUSED"), job("2", "READY")], "1"],
    [[job("1", "READY"), job("2", "COMPLETE")], null],
    [[], null],
  ])("the current job of %j", (jobs, current) => {
    expect(queueSummary(jobs).current?.id ?? null).toBe(current);
  });
});

describe("a just-created job", () => {
  it.each([
    [[job("a", "READY")], "CREATED"],
    [[job("a", "PREPARING")], "CREATED"],
    [[job("a", "ERROR")], "RIP_FAILED"],
    [[job("b", "READY")], "NOT_VISIBLE"],
  ])("%j", (jobs, outcome) => expect(createdOutcome(jobs, "a")).toBe(outcome));
});

describe("status texts", () => {
  it.each([
    [status("PRINTING", { progress: 0.426 }), "PRINTING 43%", 43],
    [status("BUSY", { progress: 1.7 }), "BUSY 100%", 100],
    [status("PAUSED", { progress: -0.2 }), "PAUSED", 0],
    [status("PRINTING"), "PRINTING", null],
    [status("READY", { progress: 0.5 }), "READY", null],
  ])("%j", (s, label, progress) => {
    expect(stateLabel(s)).toBe(label);
    expect(jobProgress(s)).toBe(progress);
  });

  it.each([
    [{}, null],
    [{ cachedReadingAgeMs: 1540 }, "CACHED 1.5s"],
    [{ cachedReadingAgeMs: -30 }, "CACHED 0.0s"],
  ])("cached badge of %j", (s, text) => expect(cachedBadge(s)).toBe(text));

  it.each([
    [0, false, null],
    [0, true, "yellow layer first"],
    [1, false, "1 white layer first"],
    [2, true, "2 white layers + yellow first"],
  ])("white stack %d, yellow %s", (n, yellow, text) => expect(whiteStackText(n, yellow)).toBe(text));
});

describe("bar density", () => {
  // The left part fits from `fits` on; a tier past it is never asked about.
  it.each([
    [0, 0, 0],
    [0, 3, 3],
    [3, 3, 3],
    [4, 3, 3],
    [5, 2, 2],
    [2, 9, 6],
  ])("from tier %d, fitting from %d", (previous, fits, want) => {
    expect(densityTier(previous, (tier) => tier < fits)).toBe(want);
  });
});

describe("the notes beside the print buttons", () => {
  const clear = { canPrint: true, reasons: [], warnings: [] };
  const blocked = (...reasons: string[]) => ({ canPrint: false, reasons, warnings: [] });
  it.each([
    ["nothing to say", { readiness: clear }, {}],
    [
      "an armed warning speaks for the send button",
      { armedWarning: "Sent 5s ago", sendReasons: [] },
      { send: { texts: ["Sent 5s ago"], tone: "attention" } },
    ],
    [
      "two blocked buttons starting alike merge into one note listing every reason once",
      { sendReasons: ["No artwork selected", "A"], readiness: blocked("No artwork selected", "B") },
      { send: { texts: ["No artwork selected", "A", "B"], tone: "calm" } },
    ],
    [
      "different first reasons keep two notes",
      { sendReasons: ["A"], readiness: blocked("B") },
      { send: { texts: ["A"], tone: "calm" }, print: { texts: ["B"], tone: "calm" } },
    ],
    ["a hidden PRINT has no note", { printShown: false, readiness: blocked("B") }, {}],
    [
      "warnings go beside PRINT when nothing is blocked",
      { readiness: { ...clear, warnings: ["Overhangs"] } },
      { print: { texts: ["Overhangs"], tone: "calm" } },
    ],
    [
      "warnings go beside the send button when only PRINT is blocked",
      { readiness: { canPrint: false, reasons: ["B"], warnings: ["Overhangs"] } },
      { print: { texts: ["B"], tone: "calm" }, send: { texts: ["Overhangs"], tone: "calm" } },
    ],
  ])("%s", (_, change, notes) => {
    expect(
      reasonNotes({ armedWarning: null, sendReasons: [], printShown: true, readiness: clear, ...change }),
    ).toEqual(notes);
  });
});
