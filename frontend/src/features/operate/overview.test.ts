import { describe, expect, it } from "vitest";
import type { CupsQueueInfo, HistoryEntry, JobData, PrinterProfileData } from "../../api/records.gen";
import type { ShopContext } from "./machineRows";
import { reportQueues } from "../../model/printQueues";
import { machineRows, queuesOf, shopProfiles, shortName, tokens } from "./machineRows";
import {
  attentionItems,
  durationText,
  overviewFigures,
  productionBadge,
  simulatorConnected,
  todaysProduction,
} from "./overview";

const profile = (id: string, name: string, extra: Partial<PrinterProfileData> = {}) =>
  ({
    id,
    name,
    printerType: "",
    baseEngine: "",
    builtin: false,
    supportedModes: ["DTG"],
    ...extra,
  }) as PrinterProfileData;
const queue = (name: string, extra: Partial<CupsQueueInfo> = {}): CupsQueueInfo => ({
  name,
  deviceUri: "",
  ...extra,
});
const ctx = (c: Partial<ShopContext>): ShopContext => ({
  profiles: [],
  queues: [],
  activeProfileId: null,
  connectedAdapterId: null,
  startupProfileId: null,
  ...c,
});

describe("machines and their queues", () => {
  it("tokens drop short pieces and the common printing words", () => {
    expect([...tokens("Brother_GT-361 USB printer", "ipp://10.0.0.5/queue")]).toEqual(["brother", "361"]);
  });

  it.each([
    ["a shared model number", profile("p", "GT-361 DTG"), queue("Brother_GT_361"), true],
    ["a shared ordinary word", profile("p", "Office printer"), queue("Office printer"), true],
    ["nothing but common words", profile("p", "Epson L1800"), queue("Office printer"), false],
    [
      "a match in the device address",
      profile("p", "Zuzur A3", { baseEngine: "L1800" }),
      queue("q1", { deviceUri: "usb://EPSON/L1800" }),
      true,
    ],
  ])("%s", (_name, p, q, matched) => expect(queuesOf(p, [q]).length > 0).toBe(matched));

  it("built-in profiles count only when connected, chosen at start or seen in a queue's name", () => {
    const profiles = [
      profile("own", "Our DTF"),
      profile("gt", "Brother GT-361", { builtin: true }),
      profile("zz", "Zuzur A3", { builtin: true }),
      profile("sim", "Simulator", { builtin: true }),
      profile("start", "Epson F2100", { builtin: true }),
    ];
    const chosen = shopProfiles(
      ctx({
        profiles,
        queues: [queue("GT361_USB")],
        activeProfileId: "zz",
        connectedAdapterId: "sim",
        startupProfileId: "start",
      }),
    );
    expect(chosen.map((p) => p.id)).toEqual(["own", "gt", "zz", "start"]);
  });

  it.each([
    ["not the connected profile", "other", { state: "READY" }, "UNKNOWN", "Not known", "not asked yet"],
    ["connected, no answer yet", "p", null, "UNKNOWN", "Not known", "no answer yet"],
    ["ready, from the machine", "p", { state: "READY" }, "READY", "Ready", "from the machine"],
    [
      "printing on the simulator",
      "p",
      { state: "PRINTING", isSimulation: true },
      "PRINTING",
      "Printing",
      "simulated",
    ],
    [
      "an error counts as paused",
      "p",
      { state: "ERROR", cachedReadingAgeMs: 2500 },
      "PAUSED",
      "Error",
      "cached 2.5 s ago",
    ],
    ["the link down", "p", { state: "DISCONNECTED" }, "UNKNOWN", "Not known", "native link down"],
    ["a state nobody knows", "p", { state: "WARMING" }, "UNKNOWN", "Not known", "state not recognised"],
  ])("%s", (_name, active, status, bucket, state, why) => {
    const [row] = machineRows(
      ctx({
        profiles: [profile("p", "GT-361 DTG (shop)")],
        activeProfileId: active,
        connectedAdapterId: "a",
      }),
      status,
    );
    expect([row!.bucket, row!.state, row!.why]).toEqual([bucket, state, why]);
  });

  it.each([
    ["Brother GT-361 — shop floor", "Brother GT-361"],
    ["Epson F2100 (left)", "Epson F2100"],
    ["Plain", "Plain"],
  ])("%s is listed as %s", (name, short) => expect(shortName(name)).toBe(short));

  it("the route names the modes and how a job would get there", () => {
    const profiles = [
      profile("n", "Native DTG", { supportedModes: ["DTG", "DTF"] }),
      profile("q", "Epson L1800", { supportedModes: ["UV_FLATBED"] }),
      profile("x", "Lonely"),
    ];
    const rows = machineRows(
      ctx({ profiles, queues: [queue("EPSON_L1800")], activeProfileId: "n", connectedAdapterId: "a" }),
      { state: "READY" },
    );
    expect(rows.map((r) => r.route)).toEqual([
      "DTG / DTF · native link",
      "UV · system driver",
      "DTG · no print route",
    ]);
  });

  it("reads the queues of a hardware report, and none without one", () => {
    expect(reportQueues({ cupsQueues: [queue("A"), { nope: 1 }] })!.map((q) => q.name)).toEqual(["A"]);
    expect(reportQueues(null)).toBeNull();
  });
});

const local = (d: number, h: number, m: number) => new Date(2026, 2, d, h, m).getTime();
const entry = (id: string, at: number, extra: Partial<HistoryEntry> = {}, job: Partial<JobData> = {}) =>
  ({
    id,
    completedAt: new Date(at).toISOString(),
    job: {
      id: `job-${id}`,
      name: id,
      quantity: 2,
      status: "COMPLETE",
      printerProfileId: "p",
      createdAt: new Date(at - 90 * 60_000).toISOString(),
      ...job,
    },
    systemPrint: null,
    ...extra,
  }) as HistoryEntry;

describe("today's figures", () => {
  const day = { dayStartMs: local(5, 0, 0), dayEndMs: local(6, 0, 0) };
  const history = [
    entry("a", local(5, 9, 0)),
    entry("b", local(5, 11, 0), {}, { quantity: 5, createdAt: new Date(local(5, 10, 30)).toISOString() }),
    entry("late", local(4, 23, 59)),
    entry("sent", local(5, 12, 0), { systemPrint: { queue: "GT3", spoolerJobId: "GT3-1" } }),
  ];
  const base = {
    history,
    historyLoaded: true,
    ...day,
    liveRealAdapter: false,
    simulatorOnly: false,
    profileCount: 2,
  };

  it("counts today's native completions and keeps hand-offs apart", () => {
    const f = overviewFigures(base);
    expect(f.jobsToday).toEqual({ value: "2", detail: "1 additional spooler handoff" });
    expect(f.pieces.value).toBe("7");
    expect(f.turnaround).toEqual({
      value: "1h 0m",
      detail: "Created to completed, from 2 finished jobs today",
    });
  });

  it.each([
    ["a real live adapter", { liveRealAdapter: true }, "1 live", "2 configured profiles"],
    ["only the simulator", { simulatorOnly: true }, null, "Only the simulator is connected"],
    ["nothing connected", {}, null, "Not asked yet · 2 profiles"],
  ])("readiness with %s", (_name, over, value, detail) => {
    expect(overviewFigures({ ...base, ...over }).readiness).toEqual({ value, detail });
  });

  it("never counts a simulator run as a completion on a machine, and says it left it out", () => {
    const onSimulator = {
      printer: { adapterId: "zuzur-simulator", name: "ZUZUR A3 Simulator", simulated: true },
    };
    const onBoard = { printer: { adapterId: "zuzur", name: "ZUZUR A3", simulated: false } };
    const f = overviewFigures({
      ...base,
      history: [
        ...history,
        entry("practice", local(5, 14, 0), onSimulator),
        entry("real", local(5, 15, 0), onBoard),
      ],
    });
    expect(f.jobsToday).toEqual({
      value: "3",
      detail: "1 additional spooler handoff · 1 simulated, not counted",
    });
    expect(f.pieces).toEqual({ value: "9", detail: "Verified native completions" });
    expect(
      todaysProduction(
        [entry("practice", local(5, 14, 0), onSimulator), entry("real", local(5, 15, 0), onBoard)],
        [],
        () => null,
        [profile("p", "Zuzur A3")],
      ).map((r) => r.machine),
    ).toEqual(["ZUZUR A3", "ZUZUR A3 Simulator · simulated"]);
  });

  it("says why when history is not loaded or nothing finished today", () => {
    expect(overviewFigures({ ...base, historyLoaded: false }).jobsToday).toEqual({
      value: null,
      detail: "History not loaded",
    });
    expect(overviewFigures({ ...base, history: [history[2]!] }).turnaround).toEqual({
      value: null,
      detail: "No finished jobs today",
    });
  });

  it.each([
    [59 * 60_000 + 59_000, "59m"],
    [60 * 60_000, "1h 0m"],
    [(2 * 60 + 5) * 60_000, "2h 5m"],
  ])("%d ms reads %s", (ms, text) => expect(durationText(ms)).toBe(text));

  it("lists faults, alerts, a missing machine and the missing live link", () => {
    const a = attentionItems({
      jobs: [
        { name: "Tee", status: "ERROR", errorMessage: null } as JobData,
        { name: "Ok", status: "READY" } as JobData,
      ],
      alerts: ["Ink low"],
      machineCount: 0,
      adapterConnected: false,
    });
    expect(a.items.map((i) => `${i.title}: ${i.text}`)).toEqual([
      "Tee: Queue job needs attention",
      "Machine alert: Ink low",
      "No machine profiles: Add a production machine before sending work.",
      "No live machine connection: Machine status cannot be verified.",
    ]);
    expect([a.warnings, a.unknown]).toEqual([3, 1]);
  });

  it("today's production shows each job once, newest first, with where it went", () => {
    const again = entry("a2", local(5, 13, 0), {}, { id: "job-a", name: "a again" });
    const rows = todaysProduction(
      [history[0]!, history[1]!, history[3]!, again],
      [
        {
          profileId: "gt",
          name: "GT-361",
          fullName: "",
          route: "",
          bucket: "UNKNOWN",
          state: "",
          why: "",
          simulated: false,
        },
      ],
      (q) => (q === "GT3" ? "gt" : null),
      [profile("p", "Zuzur A3")],
    );
    expect(rows.map((r) => `${r.name} · ${r.machine} · ${r.handoff}`)).toEqual([
      "a again · Zuzur A3 profile · printer not recorded · false",
      "sent · GT-361 · true",
      "b · Zuzur A3 profile · printer not recorded · false",
    ]);
  });

  it.each([
    [true, "COMPLETE", "Sent", "neutral"],
    [false, "COMPLETE", "Complete", "ok"],
    [false, "ERROR", "Error", "warning"],
    [false, "CANCELED", "Canceled", "warning"],
    [false, "PRINTING", "Recorded", "neutral"],
    [false, "READY", "Recorded", "neutral"],
  ] as const)("a row handed off=%s with status %s shows %j", (handoff, status, text, tone) => {
    const badge = productionBadge({ handoff, status });
    expect([badge.text, badge.tone]).toEqual([text, tone]);
    expect(badge.title !== undefined).toBe(handoff);
  });

  it.each([
    ["nothing connected", null, undefined, false],
    ["the simulator before its first status", "sim", undefined, true],
    ["a status that says simulated", "usb", true, true],
    ["a real adapter", "usb", false, false],
    ["a real adapter before its first status", "usb", undefined, false],
  ])("%s counts as the simulator: %s", (_name, connectedAdapterId, statusIsSimulation, sim) => {
    const adapters = [
      { id: "sim", isSimulation: true },
      { id: "usb", isSimulation: false },
    ];
    expect(simulatorConnected({ connectedAdapterId, adapters, statusIsSimulation })).toBe(sim);
  });
});
