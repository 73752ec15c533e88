import { afterEach, describe, expect, it, vi } from "vitest";
import type { CupsQueueInfo, HistoryEntry, JobData, PrinterProfileData } from "../../api/records.gen";
import { notKnown, known } from "../business";
import type { ShopContext } from "./machineRows";
import { machineRows } from "./machineRows";
import { machineSetUpGroups } from "../../model/deviceList";
import type { Connection, FullStatus } from "./machineStatus";
import {
  cannotReportOf,
  groupsNotSetUp,
  visibleNotSetUp,
  historyReason,
  localClock,
  machineCards,
  machineTiles,
  presenceOf,
  reportsOf,
  simulationBanner,
  summaryFigures,
  todaysChart,
  todaysJobs,
} from "./machineStatus";
import { startMinuteClock, wholeMinute } from "./useMinute";
import { simulatorProfile } from "./MachinesTab";
import { runPieces } from "../business";

const profile = (id: string, name: string, extra: Partial<PrinterProfileData> = {}) =>
  ({
    id,
    name,
    printerType: "",
    baseEngine: "",
    connection: "",
    bedWidthMm: 0,
    bedHeightMm: 0,
    inkSystem: "DTG_TEXTILE",
    channels: [],
    notes: "",
    builtin: false,
    supportedModes: ["DTG"],
    ...extra,
  }) as PrinterProfileData;
const queue = (
  name: string,
  state: string | null = "idle",
  extra: Partial<CupsQueueInfo> = {},
): CupsQueueInfo => ({
  name,
  deviceUri: "",
  state,
  ...extra,
});
const connection = (status: FullStatus | null): Connection => ({ profileId: "p", adapterId: "a", status });

describe("machine cards", () => {
  it("a profile and a queue sharing 361 belong together; an office queue gets its own card", () => {
    const cards = machineCards({
      profiles: [profile("p", "GT-361 DTG")],
      queues: [queue("Brother_GT_361"), queue("Office printer", "idle", { description: "Office printer" })],
      connection: null,
    });
    expect(cards.map((c) => [c.id, c.kind, c.presence.label])).toEqual([
      ["profile:p", "PROFILE", "Via system driver — Brother_GT_361"],
      ["queue:Office printer", "QUEUE_WITHOUT_PROFILE", "Via system driver — Office printer"],
    ]);
    expect(cards[1]!.configured[0]!.label).toBe("Not tied to a printer profile");
  });

  const gt = queue("GT361");
  const stopped = queue("GT361_B", "stopped");
  it.each([
    [
      "link down, a queue still runs",
      [gt],
      [gt],
      connection({ state: "DISCONNECTED" }),
      "QUEUE_ONLY",
      "Native link down — via system driver, GT361",
    ],
    ["link down, no queue", [], [gt], connection({ state: "DISCONNECTED" }), "NONE", "Native link down"],
    [
      "a live status with its message",
      [gt],
      [gt],
      connection({ state: "READY", message: "Ready to print" }),
      "NATIVE_LIVE",
      "Ready to print",
    ],
    ["a live status without one", [], [], connection({ state: "BUSY" }), "NATIVE_LIVE", "Printer connected"],
    ["two running queues", [gt, queue("GT361_C")], [gt], null, "QUEUE_ONLY", "Via system driver — 2 queues"],
    ["only a stopped queue", [stopped], [stopped], null, "QUEUE_ONLY", "Queue stopped — GT361_B"],
    ["queues seen, none matched", [], [gt], null, "NONE", "No OS queue matched this machine"],
    ["an open adapter with no reply", [], [], connection(null), "NONE", "Link open — no answer yet"],
    ["nothing at all", [], [], null, "NONE", "No printer found yet"],
  ] as const)("presence: %s", (_case, matched, all, conn, kind, label) => {
    const p = presenceOf(matched, all, conn);
    expect([p.kind, p.label, p.offerAddPrinter]).toEqual([kind, label, label === "No printer found yet"]);
    expect(p.label).not.toMatch(/offline/i);
  });

  it("counts one queue seen in the singular", () => {
    expect(presenceOf([], [queue("X")], null).detail).toMatch(
      /^Discovery has seen 1 operating-system print queue, and none of it/,
    );
  });

  it.each([
    ["READY", "Ready"],
    ["BUSY", "Busy"],
    ["PRINTING", "Printing"],
    ["PAUSED", "Paused"],
    ["OFFLINE", "Offline — the machine itself said so"],
    ["ERROR", "Error"],
    ["DISCONNECTED", "No link — the adapter reports the link is down"],
  ])("the reported state %s reads %s", (state, label) => {
    const [reported] = reportsOf("NATIVE_ANSWERED", { state, message: "m" }, [], 0);
    expect(reported).toMatchObject({ label: "Reported state", value: { known: true, value: label } });
    expect(reported!.value.known && reported!.value.from).toBe(
      state === "DISCONNECTED" ? "APP_RECORD" : "DEVICE_LIVE",
    );
  });

  it.each([
    ["a real print", { state: "PRINTING", progress: 0.42 }, "42 %"],
    ["the simulator's print", { state: "PRINTING", progress: 0.42, isSimulation: true }, /so none is shown/],
    ["an idle machine", { state: "READY" }, /idle machine is not a job stuck at zero/],
    ["the link down", { state: "DISCONNECTED", progress: 0.5 }, /link is down/],
  ])("progress of %s", (_case, status, expected) => {
    const progress = reportsOf("NATIVE_ANSWERED", status, [], 0).find(
      (r) => r.label === "Job progress",
    )!.value;
    if (typeof expected === "string") expect(progress).toMatchObject({ known: true, value: expected });
    else expect(!progress.known && progress.why).toMatch(expected);
  });

  it("routes without an answer report nothing as known and list what they cannot tell", () => {
    for (const route of ["NATIVE_SILENT", "QUEUE", "NONE"] as const) {
      const reports = reportsOf(route, null, route === "QUEUE" ? [queue("Q", "stopped")] : [], 1);
      expect(reports[0]!.value.known).toBe(false);
      expect(reports.find((r) => r.label === "Alerts")!.value.known).toBe(false);
    }
    expect(reportsOf("QUEUE", null, [queue("Q", "stopped")], 1).at(-1)!.value).toMatchObject({
      value: 'Q (the operating system calls this queue "stopped")',
      from: "DERIVED",
    });
    expect(cannotReportOf("QUEUE", null)).toHaveLength(6);
    expect(cannotReportOf("NATIVE_ANSWERED", { state: "READY" })).toHaveLength(3);
  });

  it("marks the simulator's card and values", () => {
    const [card] = machineCards({
      profiles: [profile("p", "Sim")],
      queues: [],
      connection: connection({ state: "PRINTING", isSimulation: true, progress: 0.3, alerts: [] }),
    });
    expect(card!.simulationBanner).toBe(simulationBanner);
    expect(card!.reports[0]!.value).toMatchObject({
      from: "DERIVED",
      caveat: expect.stringMatching(/SIMULATED/),
    });
  });
});

describe("the production summary", () => {
  const ctx = (c: Partial<ShopContext>): ShopContext => ({
    profiles: [],
    queues: [],
    activeProfileId: null,
    connectedAdapterId: null,
    startupProfileId: null,
    ...c,
  });

  it("rows carry the queue, its state with the report's time, the photo and the progress", () => {
    const rows = machineRows(
      ctx({
        profiles: [profile("brother-gt-361", "GT-361", { builtin: true }), profile("p", "Own DTG")],
        queues: [queue("GT_361", "stopped"), queue("Office", null)],
        activeProfileId: "p",
        connectedAdapterId: "sim",
      }),
      { state: "PRINTING", isSimulation: true, progress: 0.5 },
      { checkedAt: "2026-03-05T09:00:00Z", history: [], dayStartMs: 0, dayEndMs: 1 },
    );
    expect(
      rows.map((r) => [
        r.id,
        r.queueName,
        r.queueState.word,
        r.queueState.checkedAt,
        r.deviceId,
        r.progress,
        r.answered,
      ]),
    ).toEqual([
      [
        "profile:brother-gt-361",
        "GT_361",
        "Stopped",
        "2026-03-05T09:00:00Z",
        "brother-gt3xx-dtg",
        null,
        false,
      ],
      [
        "profile:p",
        null,
        "Not reported",
        "2026-03-05T09:00:00Z",
        null,
        { text: "Simulated progress is not shown" },
        true,
      ],
      ["queue:Office", "Office", "Not reported", "2026-03-05T09:00:00Z", null, null, false],
    ]);
    expect(rows[2]!.route).toBe("Print queue");
  });

  it("the simulated flatbed is the ZUZUR's, whichever profile is active", () => {
    const rows = machineRows(
      ctx({
        profiles: [profile("zuzur-a3-l1800", "ZUZUR A3", { builtin: true }), profile("dtg", "Added DTG")],
        activeProfileId: "dtg",
        connectedAdapterId: "zuzur-simulator",
      }),
      { state: "READY", isSimulation: true },
    );
    expect(rows.map((r) => [r.id, r.state, r.why, r.route.endsWith("native link")])).toEqual([
      ["profile:zuzur-a3-l1800", "Ready", "simulated", true],
      ["profile:dtg", "Not known", "not asked yet", false],
    ]);
  });

  it("a real print shows its fraction; a hand-off today reads progress not reported", () => {
    const at = Date.UTC(2026, 2, 5, 10);
    const handoff = {
      id: "h",
      completedAt: new Date(at).toISOString(),
      systemPrint: { queue: "GT_361" },
      job: {
        id: "j",
        name: "shirts",
        printerProfileId: "q",
        status: "COMPLETE",
        quantity: 4,
        completedQuantity: 1,
      },
    } as HistoryEntry;
    const rows = machineRows(
      ctx({
        profiles: [profile("p", "Own DTG"), profile("q", "GT-361 DTG")],
        queues: [queue("GT_361")],
        activeProfileId: "p",
        connectedAdapterId: "a",
      }),
      { state: "PRINTING", progress: 0.25 },
      { checkedAt: null, history: [handoff], dayStartMs: at - 3600_000, dayEndMs: at + 3600_000 },
    );
    expect(rows.map((r) => r.progress)).toEqual([{ fraction: 0.25 }, { text: "Progress not reported" }]);
    expect(rows[1]!.lastJob).toEqual({ name: "shirts", at: handoff.completedAt, handoff: true, pieces: 3 });
  });

  const row = (bucket: string, state: string, why: string, simulated = false) =>
    ({ bucket, state, why, simulated }) as never;
  it.each([
    ["before the profiles load", null, Array(5).fill("Machine list not loaded")],
    [
      "nothing asked",
      [row("UNKNOWN", "Not known", "not asked yet")],
      ["Nothing asked yet", "Nothing asked yet", "Nothing asked yet", "Nothing asked yet", "Not asked yet"],
    ],
    [
      "one waiting",
      [row("UNKNOWN", "Not known", "no answer yet")],
      ["No answer yet", "No answer yet", "No answer yet", "No answer yet", "No answer yet"],
    ],
    [
      "answers with an error and a busy one",
      [
        row("READY", "Ready", "from the machine"),
        row("PAUSED", "Error", "from the machine"),
        row("PAUSED", "Busy", "from the machine"),
        row("UNKNOWN", "Not known", "not asked yet"),
        row("UNKNOWN", "Not known", "native link down"),
      ],
      ["None reported", "From the machine", "1 reported an error", "None reported", "See the machine cards"],
    ],
  ])("tiles %s", (_case, rows, reasons) => {
    expect(machineTiles(rows).map((t) => t.reason)).toEqual(reasons);
  });

  it("today's jobs run from local midnight at the given offset, oldest first, one per job", () => {
    const offset = 330; // +05:30
    const midnightUtc = Date.UTC(2026, 2, 4, 18, 30); // 00:00 on 5 March at +05:30
    const h = (id: string, ms: number, job: Partial<JobData> = {}, extra: Partial<HistoryEntry> = {}) =>
      ({
        id,
        completedAt: new Date(ms).toISOString(),
        job: {
          id: `job-${id}`,
          name: id,
          quantity: 3,
          completedQuantity: 3,
          status: "COMPLETE",
          printerProfileId: "",
          ...job,
        },
        ...extra,
      }) as HistoryEntry;
    const history = [
      h("yesterday", midnightUtc - 60_000),
      h("first", midnightUtc),
      h(
        "sent",
        midnightUtc + 3_600_000,
        { quantity: 10, completedQuantity: 4 },
        { systemPrint: { queue: "GT361" } },
      ),
      h("again", midnightUtc + 7_200_000, { id: "job-first", name: "first again", printerProfileId: "own" }),
      h("failed", midnightUtc + 9_000_000, { status: "ERROR" }),
      h(
        "practice",
        midnightUtc + 9_600_000,
        {},
        { printer: { adapterId: "zuzur-simulator", name: "ZUZUR A3 Simulator", simulated: true } },
      ),
    ];
    const jobs = todaysJobs({
      history,
      dayStartMs: midnightUtc,
      dayEndMs: midnightUtc + 86_400_000,
      offsetMinutes: offset,
      rows: [{ name: "GT-361", queues: ["GT361"] } as never],
      profiles: [profile("own", "Own DTG")],
      pieces: runPieces,
    });
    expect(jobs.map((j) => [j.time, j.name, j.machine, j.pieces, j.outcome])).toEqual([
      ["01:00", "sent", "GT-361", 6, "HANDOFF"],
      ["02:00", "first again", "Own DTG profile · printer not recorded", 3, "COMPLETE"],
      ["02:30", "failed", "Machine not recorded", 3, "ERROR"],
      ["02:40", "practice", "ZUZUR A3 Simulator · simulated", 3, "COMPLETE"],
    ]);
    expect(todaysChart(jobs)).toEqual([
      { time: "01:00", count: 1 },
      { time: "02:00", count: 2 },
      { time: "02:40", count: 3 },
    ]);
    expect(todaysChart(jobs.slice(0, 1))).toEqual([]);
    expect(localClock(midnightUtc, offset)).toBe("00:00");
  });

  it.each([
    ["no history", null, "History not loaded"],
    ["nothing unusual", [{ outcome: "COMPLETE", machine: "GT-361" }], "From print history"],
    ["a hand-off", [{ outcome: "HANDOFF", machine: "GT-361" }], "Finish not reported"],
    ["no printer", [{ outcome: "COMPLETE", machine: "Machine not recorded" }], "Printer not recorded"],
    [
      "both",
      [{ outcome: "HANDOFF", machine: "X profile · printer not recorded" }],
      "Finish or printer not recorded",
    ],
  ])("the history figures' reason with %s", (_case, jobs, reason) => {
    const figures = summaryFigures({
      jobsToday: jobs as never,
      completed: known(1, "APP_RECORD"),
      pieces: known(2, "APP_RECORD"),
      jobs: null,
      sentJobIds: new Set(),
    });
    expect([figures.jobsCompleted.reason, figures.piecesCompleted.reason]).toEqual([reason, reason]);
    if (jobs) expect(historyReason(jobs as never)).toBe(reason);
  });

  it("figures say why they are not known and what the queue holds", () => {
    const none = summaryFigures({
      jobsToday: [],
      completed: notKnown("x"),
      pieces: notKnown("x"),
      jobs: null,
      sentJobIds: new Set(),
    });
    expect([none.jobsCompleted, none.jobsInQueue, none.turnaround]).toEqual([
      { value: null, reason: "Today could not be worked out" },
      { value: null, reason: "Job list not loaded" },
      { value: null, reason: "Needs finish times" },
    ]);
    const job = (id: string, status: JobData["status"]) => ({ id, status }) as JobData;
    const some = summaryFigures({
      jobsToday: [],
      completed: known(0, "APP_RECORD"),
      pieces: known(0, "APP_RECORD"),
      jobs: [
        job("a", "PRINTING"),
        job("b", "HELD"),
        job("c", "READY"),
        job("d", "COMPLETE"),
        job("e", "CANCELED"),
      ],
      sentJobIds: new Set(["c"]),
    });
    expect(some.jobsInQueue).toEqual({
      value: 3,
      reason: "1 printing · 1 held · 1 already sent to a print queue",
    });
  });

  it("lists set-up groups whose devices all have profiles the shop lacks", () => {
    const groups = [
      { title: "DTG", devices: [{ id: "brother-gt3xx-dtg", profileId: "brother-gt-361" }] },
      { title: "UV", devices: [{ id: "zuzur-dtg", profileId: "zuzur-a3-l1800" }] },
      { title: "Design", devices: [{ id: "design-only", profileId: null }] },
    ];
    expect(groupsNotSetUp(groups, ["zuzur-a3-l1800"])).toEqual([
      { title: "DTG", firstDevice: "brother-gt3xx-dtg" },
    ]);
  });

  it.each([
    [
      "no machine",
      [],
      [
        "DTG garment printers: brother-gt3xx-dtg",
        "DTF film printers: zuzur-dtf",
        "UV flatbed printers: zuzur-uv-flatbed",
      ],
    ],
    // The ZUZUR profile serves the garment, film and UV entries alike.
    ["the ZUZUR", ["zuzur-a3-l1800"], []],
    [
      "the GT-3",
      ["brother-gt-361"],
      ["DTF film printers: zuzur-dtf", "UV flatbed printers: zuzur-uv-flatbed"],
    ],
    // The laser group's machine opens through no printer profile, so it is never listed.
    [
      "an unrelated profile",
      ["own-dtf"],
      [
        "DTG garment printers: brother-gt3xx-dtg",
        "DTF film printers: zuzur-dtf",
        "UV flatbed printers: zuzur-uv-flatbed",
      ],
    ],
  ])("with %s in the shop, the set-up list's groups not set up are %j", (_name, shop, expected) => {
    expect(groupsNotSetUp(machineSetUpGroups(), shop).map((g) => `${g.title}: ${g.firstDevice}`)).toEqual(
      expected,
    );
  });

  it.each([
    [2, false, 2, 0],
    [3, false, 3, 0],
    [5, false, 3, 2],
    [5, true, 5, 0],
  ])("of %d groups not set up (all shown: %s), %d show and %d wait", (n, all, shown, hidden) => {
    const r = visibleNotSetUp(
      Array.from({ length: n }, (_, i) => i),
      all,
    );
    expect([r.shown.length, r.hidden]).toEqual([shown, hidden]);
  });
});

it.each([
  ["SIM", "", true],
  ["", " simulator ", true],
  ["USB", "Simulated L800", false],
  ["USB 2.0", "Epson L800", false],
])("a profile on connection %j with base engine %j is the simulator: %s", (connection, baseEngine, sim) =>
  expect(simulatorProfile({ connection, baseEngine })).toBe(sim),
);

describe("the minute clock", () => {
  afterEach(() => vi.useRealTimers());
  it("ticks once a minute with the whole minute", () => {
    vi.useFakeTimers();
    vi.setSystemTime(Date.UTC(2026, 2, 5, 23, 59, 30));
    const ticks: number[] = [];
    const stop = startMinuteClock((ms) => ticks.push(ms));
    vi.advanceTimersByTime(59_999);
    expect(ticks).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(ticks).toEqual([Date.UTC(2026, 2, 6, 0, 0)]);
    stop();
    vi.advanceTimersByTime(120_000);
    expect(ticks).toHaveLength(1);
    expect(wholeMinute(Date.UTC(2026, 2, 5, 10, 0, 59, 999))).toBe(Date.UTC(2026, 2, 5, 10, 0));
  });
});
