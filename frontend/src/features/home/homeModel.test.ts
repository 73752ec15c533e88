import { describe, expect, it } from "vitest";
import type { InkLevel, JobData, MaintenanceEvent } from "../../api/records.gen";
import type { AttentionInputs, StatusSeen } from "./homeModel";
import {
  attentionCounts,
  attentionList,
  chartPoints,
  firstSentence,
  inkRows,
  otherSupplies,
  percent,
  queueRows,
  severityLabel,
  shortSource,
  supplySentence,
} from "./homeModel";

const now = Date.parse("2026-12-18T12:00:00Z");
const job = (id: string, patch: Partial<JobData> = {}) =>
  ({
    id,
    name: `Job ${id}`,
    status: "QUEUED",
    quantity: 3,
    completedQuantity: 0,
    queuePosition: 1,
    ...patch,
  }) as JobData;
const event = (id: string, eventType: string, occurredAt: string) =>
  ({ id, eventType, occurredAt, notes: "", photos: [] }) as MaintenanceEvent;
const status = (patch: Partial<StatusSeen> = {}): StatusSeen => ({
  state: "READY",
  message: "",
  isSimulation: false,
  alerts: [],
  ...patch,
});
const base: AttentionInputs = {
  status: null,
  queueRoute: false,
  jobs: [],
  iccProfiles: [{}],
  maintenance: [],
  nowMs: now,
};
const ids = (patch: Partial<AttentionInputs>) => attentionList({ ...base, ...patch }).map((i) => i.id);
const item = (patch: Partial<AttentionInputs>, id: string) =>
  attentionList({ ...base, ...patch }).find((i) => i.id === id)!;

describe("the attention list", () => {
  it.each([
    [false, "The printer has not been asked for its state."],
    [true, "No status reply has been received, so no machine's condition appears here."],
  ])("without a status (queue route %s)", (queueRoute, headline) => {
    expect(item({ queueRoute }, "printer/never-asked")).toMatchObject({
      severity: "UNKNOWN_STATE",
      headline,
    });
  });

  it.each([
    ["ERROR", false, "printer/state-error", "BLOCKING", "The printer reports its state as ERROR."],
    ["OFFLINE", false, "printer/state-offline", "BLOCKING", "The printer reports itself OFFLINE."],
    ["PAUSED", false, "printer/state-paused", "DEGRADED", "The printer is paused."],
    [
      "DISCONNECTED",
      true,
      "printer/state-disconnected",
      "UNKNOWN_STATE",
      "This app holds no native printer link, so no machine's condition appears here.",
    ],
    [
      "DISCONNECTED",
      false,
      "printer/state-disconnected",
      "UNKNOWN_STATE",
      "The app is not connected to the printer, so its condition is not known.",
    ],
    [
      "WARMING",
      false,
      "printer/state-unrecognized",
      "UNKNOWN_STATE",
      'The printer reports a state this build does not recognize: "WARMING".',
    ],
  ])("state %s (queue route %s)", (state, queueRoute, id, severity, headline) => {
    expect(item({ status: status({ state }), queueRoute }, id)).toMatchObject({ severity, headline });
  });

  it.each(["READY", "BUSY", "PRINTING"])("state %s needs no item", (state) => {
    expect(ids({ status: status({ state }) }).filter((id) => id.startsWith("printer/"))).toEqual([]);
  });

  it("words a simulated status as the simulator's and says nothing is wrong at a machine", () => {
    const list = attentionList({ ...base, status: status({ isSimulation: true, state: "PAUSED" }) });
    expect(list.map((i) => i.headline)).toContain(
      "These printer readings come from the simulator, not from a machine.",
    );
    expect(list.find((i) => i.id === "printer/state-paused")).toMatchObject({
      headline: "The simulator is paused.",
    });
    expect(
      list.every(
        (i) => !i.id.startsWith("printer/") || i.whatToDo?.startsWith("Nothing is wrong at a machine"),
      ),
    ).toBe(true);
  });

  it("makes alerts faults under ERROR and warnings otherwise, word for word", () => {
    const alert = "Ink end on slot 3";
    expect(item({ status: status({ state: "ERROR", alerts: [alert] }) }, "printer/alert/0")).toMatchObject({
      severity: "BLOCKING",
      headline: alert,
    });
    expect(
      item({ status: status({ state: "READY", alerts: ["a", alert] }) }, "printer/alert/1"),
    ).toMatchObject({
      severity: "DEGRADED",
      headline: alert,
    });
  });

  it("leads a fault with the adapter's message unless it is an alert, and dates a cached reading", () => {
    const error = item(
      { status: status({ state: "ERROR", message: "Board said 0x12", cachedReadingAgeMs: 120_000 }) },
      "printer/state-error",
    );
    expect(error.detail).toMatch(
      /^This app's printer adapter reported: "Board said 0x12" — wording composed by the adapter/,
    );
    expect(error.detail).toMatch(
      /This came from a cached reading taken 2 min ago, not from the printer just now\.$/,
    );
    expect(
      item({ status: status({ cachedReadingAgeMs: 120_000 }) }, "printer/reading-not-live").headline,
    ).toBe("The printer's state on this screen is 2 min old, not live.");
    const same = item(
      { status: status({ state: "ERROR", message: "Jam", alerts: ["Jam"] }) },
      "printer/state-error",
    );
    expect(same.detail).not.toContain("reported:");
  });

  it("lists failed jobs, then held ones, by queue position, and reports a queue not read", () => {
    const jobs = [
      job("b", { status: "HELD", queuePosition: 3, name: 'Say "hi"' }),
      job("a", {
        status: "ERROR",
        queuePosition: 2,
        errorMessage: "Line one.\nLine\u0007two",
        completedQuantity: 1,
      }),
      job("c", { status: "ERROR", queuePosition: 1 }),
    ];
    const list = attentionList({ ...base, jobs });
    const held = list.find((i) => i.id === "job/held/b")!;
    expect([held.severity, held.headline, severityLabel(held)]).toEqual([
      "DEGRADED",
      'Job "Say "hi"" is held.',
      "Warning",
    ]);
    expect(held.detail).toContain("position 4");
    const failed = list.find((i) => i.id === "job/error/a")!;
    expect([failed.severity, severityLabel(failed)]).toEqual(["BLOCKING", "Failed"]);
    expect(failed.detail).toBe("Line one.\nLine\u0007two Recorded as 1 of 3 complete.");
    expect(list.filter((i) => i.id.startsWith("job/")).map((i) => i.id)).toEqual([
      "job/error/c",
      "job/error/a",
      "job/held/b",
    ]);
    expect(ids({ jobs: null })).toContain("queue/not-read");
  });

  it.each([
    [null, "color/profiles-not-read"],
    [[], "color/no-icc-profiles"],
  ])("ICC profiles %j give %s", (iccProfiles, id) => {
    expect(ids({ iccProfiles })).toContain(id);
  });

  it.each([
    [null, "maintenance/not-read", null],
    [[], "maintenance/none-logged", "No maintenance has ever been recorded in this app."],
    [
      [event("1", "Head clean", "2026-12-18T10:00:00Z")],
      "maintenance/last/Head clean",
      'Last recorded "Head clean": 2 h ago.',
    ],
    [
      [event("1", "Head clean", "2026-12-19T10:00:00Z")],
      "maintenance/last/Head clean",
      'Last recorded "Head clean": Not known.',
    ],
    [
      [event("1", "Head clean", "yesterday-ish")],
      "maintenance/unreadable-date/1",
      'A logged "Head clean" carries a date this app cannot read: "yesterday-ish".',
    ],
    [
      [
        event("2", "Wipe", "2026-12-18T11:00:00Z"),
        event("9", "Wipe", "2026-12-18T11:00:00Z"),
        event("3", "Wipe", "2026-12-17T11:00:00Z"),
      ],
      "maintenance/last/Wipe",
      'Last recorded "Wipe": 1 h ago.',
    ],
  ])("maintenance %j", (maintenance, id, headline) => {
    const found = item({ maintenance }, id);
    expect(found).toBeDefined();
    if (headline) expect(found.headline).toBe(headline);
  });

  it("sorts by severity and keeps the build order within one; counts warnings and not-knowns", () => {
    const list = attentionList({
      ...base,
      status: status({ state: "PAUSED", alerts: ["x"] }),
      jobs: [job("h", { status: "HELD" }), job("e", { status: "ERROR" })],
      iccProfiles: [],
      maintenance: null,
    });
    expect(list.map((i) => i.id)).toEqual([
      "job/error/e",
      "printer/state-paused",
      "printer/alert/0",
      "job/held/h",
      "color/no-icc-profiles",
      "maintenance/not-read",
    ]);
    expect(attentionCounts(list)).toEqual({ warnings: 5, notKnown: 1 });
  });
});

describe("ink and supplies", () => {
  const level = (channel: InkLevel["channel"], value: number, source = "board") => ({
    channel,
    level: value,
    source,
  });

  it("tells duplicate channels apart by a unique slot, else by their line", () => {
    const bySlot = inkRows(
      status({
        inkLevels: [
          level("WHITE", 0.5, "ST2 firmware slot 5 (colour code 0x05)"),
          level("WHITE", 0.4, "ST2 firmware slot 6 (colour code 0x06)"),
        ],
      }),
    ).map((r) => r.label);
    expect(bySlot).toEqual([
      "White channel — firmware slot 5 (colour code 0x05)",
      "White channel — firmware slot 6 (colour code 0x06)",
    ]);
    const byLine = inkRows(
      status({
        inkLevels: [
          level("WHITE", 0.5),
          level("WHITE", 0.4),
          level("CYAN", 0.1),
          level("MAGENTA", 0.1),
          level("YELLOW", 0.1),
          level("BLACK", 0.1),
        ],
      }),
    ).map((r) => r.label);
    expect(byLine.slice(0, 3)).toEqual([
      "White channel — line 1 of 6 in the adapter's list",
      "White channel — line 2 of 6 in the adapter's list",
      "Cyan channel",
    ]);
  });

  it.each([
    [1.2, null],
    [Number.NaN, null],
    [-0.1, null],
    [0, "0 %"],
    [0.456, "46 %"],
    [1, "100 %"],
  ])("a level of %d shows %j", (value, shown) => {
    const [row] = inkRows(status({ inkLevels: [level("CYAN", value)] }));
    expect(percent(row!.amount)).toBe(shown);
    if (!row!.amount.known) expect(row!.amount.why).toContain("outside the 0-1 range");
  });

  it("warns that a 0 may be an ink-end mapping and names the firmware's white; a cached level is dated", () => {
    const [zero] = inkRows(status({ inkLevels: [level("WHITE", 0)], cachedReadingAgeMs: 5000 }));
    expect(zero!.amount).toMatchObject({ known: true, from: "DEVICE_CACHED", ageMs: 5000 });
    const caveat = zero!.amount.known ? zero!.amount.caveat! : "";
    expect(caveat).toMatch(/^A 0 may be the adapter's mapping of an ink-end status/);
    expect(caveat).toContain('"White" is the firmware\'s name for this slot.');
    expect(caveat).toMatch(/Check the tanks by eye\.$/);
  });

  it("adds a not-known row for each ST2 alert", () => {
    const alert = "Ink slot LC (colour code 0x0a) reported status 0x03 instead of a level";
    const rows = inkRows(status({ inkLevels: [level("CYAN", 0.5)], alerts: [alert, "Other alert"] }));
    expect(rows.map((r) => [r.label, r.amount.known ? "" : r.amount.why])).toEqual([
      ["Cyan channel", ""],
      ["LC (ST2 colour code 0x0a)", alert],
    ]);
  });

  it.each([
    [
      null,
      "No native printer link, so nothing has been asked for an ink figure. A print queue does not report ink.",
    ],
    [
      status({ isSimulation: true, inkLevels: [level("CYAN", 0.5)] }),
      /^The simulator's ink figures are generated/,
    ],
    [
      status({ state: "DISCONNECTED" }),
      "The printer is disconnected, so nothing has answered with an ink figure.",
    ],
    [status({ state: "OFFLINE" }), "The printer is offline, so nothing has answered with an ink figure."],
    [status({ state: "ERROR" }), "The printer reported an error state and returned no ink records with it."],
    [status({ state: "READY" }), /^The poll returned no readable level on any slot/],
  ])("one not-known Ink row for %j", (s, why) => {
    const rows = inkRows(s);
    expect(rows).toHaveLength(1);
    expect(rows[0]!.label).toBe("Ink");
    expect(rows[0]!.amount.known ? "" : rows[0]!.amount.why).toMatch(why);
  });

  it("lists the seven other supplies, none counted, in a sentence", () => {
    const rows = otherSupplies();
    expect(rows.map((r) => r.label)).toEqual([
      "DTF film",
      "DTF adhesive powder",
      "DTG pretreatment",
      "Blank garments",
      "3D filament",
      "3D resin",
      "Laser stock",
    ]);
    expect(supplySentence(rows)).toBe(
      "DTF film, DTF adhesive powder and 5 more are under Other supplies. None of them has a stock count yet.",
    );
    const two = rows.slice(0, 2);
    two[1] = { ...two[1]!, amount: { known: true, value: 0.5, from: "OPERATOR" } };
    expect(supplySentence(two)).toBe(
      "DTF film, DTF adhesive powder are under Other supplies. 1 of them has a count.",
    );
  });
});

describe("texts, the chart and the queue", () => {
  it.each([
    ["One. Two.", "One."],
    ["Version 1.2 is fine! Really", "Version 1.2 is fine!"],
    ["No end", "No end"],
    ["A line\nnext. More", "A line\nnext."],
  ])("first sentence of %j", (text, want) => {
    expect(firstSentence(text)).toBe(want);
  });

  it.each([
    ["printer adapter — the last status", "Printer adapter"],
    ["job queue, records", "Job queue"],
    ["Simulator (built in)", "Simulator"],
    ["plain", "Plain"],
  ])("short source of %j", (source, want) => {
    expect(shortSource(source)).toBe(want);
  });

  it("draws the running total across the box, equal times and a hundred jobs included", () => {
    expect(
      chartPoints([
        { atMs: 1000, count: 1 },
        { atMs: 1000, count: 2 },
      ]),
    ).toEqual([
      { x: 8, y: 48 },
      { x: 8, y: 8 },
    ]);
    const hundred = chartPoints(Array.from({ length: 100 }, (_, i) => ({ atMs: i * 60_000, count: i + 1 })));
    expect([hundred[0], hundred[99]]).toEqual([
      { x: 8, y: 87.2 },
      { x: 352, y: 8 },
    ]);
  });

  it("numbers the open jobs, never counts pieces below 0 and says where one was sent today", () => {
    const rows = queueRows(
      [
        job("b", { queuePosition: 2, completedQuantity: 5 }),
        job("a", { queuePosition: 1 }),
        job("x", { status: "COMPLETE" }),
        job("y", { status: "ERROR" }),
      ],
      new Map([["b", "Brother_GT-361"]]),
    );
    expect(rows.map((r) => [r.number, r.job.id, r.pieces, r.sentTo])).toEqual([
      ["001", "a", 3, null],
      ["002", "b", 0, "Brother_GT-361"],
    ]);
    expect(
      queueRows(
        Array.from({ length: 500 }, (_, i) => job(`j${i}`)),
        new Map(),
      ),
    ).toHaveLength(500);
  });
});
