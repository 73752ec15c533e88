import { describe, expect, it } from "vitest";
import type { PrinterProfile } from "../../model/records";
import type { Destination, FolderInfo, QueueInfo, Routing, RoutingRule } from "./routing";
import {
  destinationChoices,
  neverUsedNote,
  readRouting,
  resolutionText,
  resolveRoute,
  withoutStaleOverrides,
} from "./routing";
import { reportQueues } from "../../model/printQueues";

const q = (queue: string): Destination => ({ kind: "QUEUE", queue });
const f = (folderId: string): Destination => ({ kind: "FOLDER", folderId });
const rule = (over: Partial<RoutingRule>): RoutingRule => ({
  id: "r",
  printerProfileId: null,
  mode: "DTF",
  media: null,
  destinations: [],
  ...over,
});

describe("reading stored routing", () => {
  it.each([null, "", "not json", "[1,2]", "null", '{"rules": 3, "overrides": []}'])(
    "%j gives no rules",
    (text) => expect(readRouting(text)).toEqual({ rules: [], overrides: {} }),
  );

  it("drops what is not valid and keeps the rest", () => {
    const stored = {
      rules: [
        { id: "ok", mode: "DTF", media: "ROLL_FILM", printerProfileId: "", destinations: [q("Plain")] },
        { id: "dtg-with-film", mode: "DTG", media: "ROLL_FILM", destinations: [] },
        { id: "uv-with-film", mode: "UV_FLATBED", media: "SHEET_FILM", destinations: [] },
        { id: 7, mode: "DTG", destinations: [] },
        { id: "bad-mode", mode: "LASER", destinations: [] },
        {
          id: "mixed",
          mode: "UV_FLATBED",
          printerProfileId: "p1",
          destinations: [
            q("-oops"),
            q("Has space"),
            q("lab_1.2@host-x"),
            f(""),
            f("fold"),
            { kind: "QUEUE" },
            { kind: "USB", queue: "x" },
          ],
        },
        "junk",
      ],
      overrides: { j1: q("Plain"), j2: q("-evil"), j3: f(""), j4: "x", j5: f("fold") },
    };
    const routing = readRouting(JSON.stringify(stored));
    expect(routing.rules).toEqual([
      rule({ id: "ok", media: "ROLL_FILM", destinations: [q("Plain")] }),
      rule({
        id: "mixed",
        mode: "UV_FLATBED",
        printerProfileId: "p1",
        destinations: [q("lab_1.2@host-x"), f("fold")],
      }),
    ]);
    expect(routing.overrides).toEqual({ j1: q("Plain"), j5: f("fold") });
  });

  it("saving keeps only the overrides of jobs still queued", () => {
    const routing: Routing = { rules: [rule({})], overrides: { a: q("A"), gone: q("B") } };
    expect(withoutStaleOverrides(routing, ["a", "c"])).toEqual({
      rules: [rule({})],
      overrides: { a: q("A") },
    });
  });
});

describe("queues of the last hardware report", () => {
  it.each([
    [null, null],
    ["text", null],
    [{}, []],
    [
      { cupsQueues: [{ name: "A", state: "idle" }, { name: 4 }, { name: "B" }] },
      [
        { name: "A", state: "idle" },
        { name: "B", state: null },
      ],
    ],
  ])("%j reads as %j", (report, queues) => expect(reportQueues(report)).toEqual(queues));

  it("the pickers list queues (stopped ones marked) before folders", () => {
    const choices = destinationChoices(
      [{ name: "A", state: "idle" }, { name: "S", state: "Disabled" }, { name: "-x" }],
      [{ id: "f1", name: "Rip inbox", path: "/tmp/in" }],
    );
    expect(choices.map((c) => [c.key, c.label])).toEqual([
      ["q:A", "Queue A"],
      ["q:S", "Queue S (stopped)"],
      ["f:f1", "Folder Rip inbox"],
    ]);
  });
});

describe("a rule shadowed by an earlier one", () => {
  const profiles = [{ id: "p1", name: "Epson" }];
  it.each([
    [null, null, "Never used: the rule above already covers DTG (any media) on any printer."],
    ["p1", null, "Never used: the rule above already covers DTG (any media) on Epson."],
    ["gone", null, "Never used: the rule above already covers DTG (any media) on a removed printer."],
  ])("printer %j", (printer, _media, note) => {
    const rules = [
      rule({ id: "a", mode: "DTG", printerProfileId: printer }),
      rule({ id: "b", mode: "DTG", printerProfileId: printer }),
    ];
    expect(neverUsedNote(rules, 0, profiles)).toBeNull();
    expect(neverUsedNote(rules, 1, profiles)).toBe(note);
  });

  it("a different media or printer is not shadowed", () => {
    const rules = [
      rule({ media: "ROLL_FILM" }),
      rule({ media: "SHEET_FILM" }),
      rule({ printerProfileId: "p1" }),
    ];
    expect([1, 2].map((i) => neverUsedNote(rules, i, profiles))).toEqual([null, null]);
  });
});

describe("resolving a job's destination", () => {
  const dtf = {
    id: "p1",
    name: "Film printer",
    supportedModes: ["DTF"],
    inkSystem: "DTF_PIGMENT",
  } as PrinterProfile;
  const folders: FolderInfo[] = [{ id: "inbox", name: "Rip inbox", path: "/srv/in" }];
  const queues: QueueInfo[] = [
    { name: "Idle", state: "idle" },
    { name: "Stopped", state: "disabled" },
  ];
  const rollJob = {
    id: "j",
    settings: {
      mode: "DTF" as const,
      media: {
        kind: "ROLL_FILM" as const,
        rollWidthMm: 300,
        rollLengthMm: null,
        diameterMm: null,
        printableHeightMm: null,
        seamDeg: 0,
      },
    },
  };
  const sheetJob = { id: "j", settings: { mode: "DTF" as const, media: null } };

  // Rules in an order that puts the least specific first, so the lookup order and not the list order
  // must decide.
  const layered: RoutingRule[] = [
    rule({ id: "any-any", destinations: [q("AnyAny")] }),
    rule({ id: "any-roll", media: "ROLL_FILM", destinations: [q("AnyRoll")] }),
    rule({ id: "p-any", printerProfileId: "p1", destinations: [q("ThisAny")] }),
    rule({ id: "p-roll", printerProfileId: "p1", media: "ROLL_FILM", destinations: [q("ThisRoll")] }),
  ];
  const everyQueue = ["AnyAny", "AnyRoll", "ThisAny", "ThisRoll"].map((name) => ({ name, state: "idle" }));

  it.each([
    [
      "every rule",
      ["any-any", "any-roll", "p-any", "p-roll"],
      "Queue ThisRoll",
      "Rule: DTF · Roll film on Film printer",
    ],
    [
      "no printer+media rule",
      ["any-any", "any-roll", "p-any"],
      "Queue ThisAny",
      "Default for DTF on Film printer",
    ],
    ["only any-printer rules", ["any-any", "any-roll"], "Queue AnyRoll", "Rule: DTF · Roll film"],
    ["only the catch-all", ["any-any"], "Queue AnyAny", "Default for DTF"],
  ])("with %s the most specific rule wins", (_name, kept, label, why) => {
    const routing = { rules: layered.filter((r) => kept.includes(r.id)), overrides: {} };
    expect(resolveRoute(rollJob, routing, dtf, everyQueue, folders)).toEqual({
      kind: "ROUTED",
      destination: q(label.slice("Queue ".length)),
      label,
      why,
      fallback: null,
    });
  });

  it("a DTF job without media is routed as sheet film", () => {
    const routing = {
      rules: [
        rule({ media: "ROLL_FILM", destinations: [q("Idle")] }),
        rule({ media: "SHEET_FILM", destinations: [f("inbox")] }),
      ],
      overrides: {},
    };
    expect(resolveRoute(sheetJob, routing, dtf, queues, folders)).toMatchObject({
      kind: "ROUTED",
      label: "Folder Rip inbox",
      why: "Rule: DTF · Flat (sheet) film",
    });
  });

  type Case = [
    string,
    Routing,
    PrinterProfile | null,
    QueueInfo[] | null,
    FolderInfo[] | null,
    string,
    string,
  ];
  const cases: Case[] = [
    [
      "no profile",
      { rules: [], overrides: {} },
      null,
      queues,
      folders,
      "NONE No profile",
      "This job's printer profile no longer exists.",
    ],
    [
      "a profile without the mode",
      { rules: [], overrides: { j: f("inbox") } },
      { ...dtf, supportedModes: ["DTG"] },
      queues,
      folders,
      "NONE Wrong printer",
      'Printer profile "Film printer" does not support DTF mode.',
    ],
    [
      "an available override",
      { rules: [], overrides: { j: f("inbox") } },
      dtf,
      queues,
      folders,
      "ROUTED Folder Rip inbox",
      "Set by hand",
    ],
    [
      "a deleted hand-picked folder",
      { rules: [rule({ destinations: [q("Idle")] })], overrides: { j: f("deleted") } },
      dtf,
      queues,
      folders,
      "ROUTED Queue Idle",
      "Default for DTF. Hand-picked destination unavailable: a hand-off folder was removed. Using the rules.",
    ],
    [
      "an unavailable override and no rule",
      { rules: [], overrides: { j: q("Stopped") } },
      dtf,
      queues,
      folders,
      "UNROUTED",
      "Hand-picked destination unavailable: 'Stopped' is stopped. Not routed. Choose in Print or Hand off.",
    ],
    [
      "no rule for the mode",
      { rules: [rule({ mode: "DTG", destinations: [q("Idle")] })], overrides: {} },
      dtf,
      queues,
      folders,
      "UNROUTED",
      "Not routed. Choose in Print or Hand off.",
    ],
    [
      "a rule without destinations",
      { rules: [rule({ media: "SHEET_FILM" })], overrides: {} },
      dtf,
      queues,
      folders,
      "UNROUTED",
      "Not routed: the DTF · Flat (sheet) film rule has no destination yet.",
    ],
    [
      "a stopped first queue",
      { rules: [rule({ destinations: [q("Stopped"), q("Idle")] })], overrides: {} },
      dtf,
      queues,
      folders,
      "ROUTED Queue Idle",
      "Default for DTF. 'Stopped' is stopped, using the next one.",
    ],
    [
      "an unavailable override and skipped destinations",
      { rules: [rule({ destinations: [q("Missing"), q("Idle")] })], overrides: { j: q("Stopped") } },
      dtf,
      queues,
      folders,
      "ROUTED Queue Idle",
      "Default for DTF. Hand-picked destination unavailable: 'Stopped' is stopped. Using the rules. 'Missing' was not found, using the next one.",
    ],
    [
      "queues never scanned",
      { rules: [rule({ destinations: [q("Idle")] })], overrides: {} },
      dtf,
      null,
      folders,
      "NONE Not checked",
      "Printers not scanned yet. Run discovery.",
    ],
    [
      "queues never scanned and a removed folder",
      { rules: [rule({ destinations: [q("Idle"), f("gone")] })], overrides: {} },
      dtf,
      null,
      folders,
      "NONE Unavailable",
      "'Idle' not checked (printers not scanned yet); a hand-off folder was removed.",
    ],
    [
      "folders not loaded",
      { rules: [rule({ destinations: [f("inbox")] })], overrides: {} },
      dtf,
      queues,
      null,
      "NONE Unavailable",
      "hand-off folders not loaded yet.",
    ],
  ];
  it.each(cases)("%s", (_name, routing, profile, qs, fs, head, text) => {
    const r = resolveRoute(sheetJob, routing, profile, qs, fs);
    const got = r.kind === "ROUTED" ? `ROUTED ${r.label}` : r.kind === "NONE" ? `NONE ${r.badge}` : r.kind;
    expect([got, resolutionText(r)]).toEqual([head, text]);
  });

  it("every destination unavailable is detailed with the mode", () => {
    const routing = { rules: [rule({ destinations: [q("Stopped"), q("Missing")] })], overrides: {} };
    expect(resolveRoute(sheetJob, routing, dtf, queues, folders)).toEqual({
      kind: "NONE",
      badge: "Unavailable",
      reason: "'Stopped' is stopped; 'Missing' was not found.",
      detail: "Every destination for DTF is unavailable: 'Stopped' is stopped; 'Missing' was not found.",
    });
  });
});
