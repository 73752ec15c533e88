import { describe, expect, it } from "vitest";
import type {
  CommandRunResult,
  HistoryEntry,
  SystemPrintJobReply,
  SystemPrintPlan,
} from "../../api/records.gen";
import { dtgProfile, job, queue } from "./fixtures";
import type { LastDirectPrint } from "./systemPrint";
import {
  duplicateWarning,
  gt3Queue,
  initialForm,
  lastSubmission,
  outcomeNotice,
  presetFileName,
  sendReasons,
  submitCheck,
} from "./systemPrint";

const plan = (extra: Partial<SystemPrintPlan> = {}): SystemPrintPlan => ({
  jobId: "j",
  jobName: "Tee",
  pathLabel: "",
  evidenceDoc: "",
  disclosures: [],
  notApplied: [],
  queues: [queue("A", "idle"), queue("B", "idle")],
  queueWarnings: [],
  verifiedQueueInEvidence: "",
  pageWidthMm: 200,
  pageHeightMm: 250,
  defaultDpi: 300,
  maxDpiForPage: 600,
  minDpi: 72,
  maxDpi: 1200,
  mirrored: false,
  mechanism: "lp",
  ...extra,
});

describe("starting form", () => {
  it.each([
    ["the routed queue when listed", plan(), "B", "B"],
    ["nothing for a routed queue that is gone", plan(), "Z", ""],
    ["nothing with two queues and no routing", plan(), null, ""],
    ["the only queue", plan({ queues: [queue("Solo", "idle")] }), null, "Solo"],
  ])("%s", (_, p, routed, want) => {
    expect(initialForm(p, routed)).toEqual({ queue: want, dpi: 300, copies: 1 });
  });
});

describe("submit check", () => {
  const input = {
    plan: plan(),
    form: { queue: "A", dpi: 300, copies: 1 },
    checklistIds: ["x", "y"],
    ticked: new Set(["x", "y"]),
    busy: false,
    mode: "DTG" as const,
    profile: dtgProfile,
    inFlight: null,
    printerState: null,
  };
  it.each([
    ["a complete form", {}, []],
    [
      "no plan yet",
      { plan: null, form: { queue: "", dpi: "x", copies: 0 } },
      ["Loading this job's print plan…"],
    ],
    [
      "no queue chosen among two",
      { form: { queue: "", dpi: 300, copies: 1 } },
      ["Select the OS print queue to submit to"],
    ],
    [
      "a queue no longer listed",
      { form: { queue: "Gone", dpi: 300, copies: 1 } },
      ['Queue "Gone" is no longer configured on this machine'],
    ],
    [
      "no queues at all",
      { plan: plan({ queues: [] }) },
      [
        "No OS print queues are configured on this machine — add the printer in the operating system's printer settings first",
      ],
    ],
    [
      "a failed listing",
      { plan: plan({ queueError: "lpstat: no scheduler" }) },
      ["OS print queues could not be listed: lpstat: no scheduler"],
    ],
    [
      "one dpi below the minimum",
      { form: { queue: "A", dpi: 71, copies: 1 } },
      ["Page render resolution must be between 72 and 1200 dpi"],
    ],
    [
      "dpi that is not a number",
      { form: { queue: "A", dpi: "fast", copies: 1 } },
      ["Page render resolution must be between 72 and 1200 dpi"],
    ],
    [
      "fractional copies",
      { form: { queue: "A", dpi: 300, copies: "1.5" } },
      ["Copies must be a whole number of at least 1"],
    ],
    ["copies typed as text", { form: { queue: "A", dpi: "300", copies: "2" } }, []],
    ["an unticked item", { ticked: new Set(["x"]) }, ["Confirm every checklist item (1 outstanding)"]],
    ["a send running", { busy: true }, ["A submission is already in progress"]],
    [
      "a missing profile",
      { profile: null },
      [
        "This job's printer profile could not be found, so the app cannot check that the installed ink matches the print mode",
      ],
    ],
    [
      "a job printing in this app",
      { inFlight: job("p", "PRINTING", { name: "Tee A" }), printerState: "PRINTING" },
      [
        '"Tee A" is PRINTING in this app\'s queue. Submitting through the OS driver now would put a SECOND stream on the same head and bed — wait for it to finish or cancel it first.',
      ],
    ],
    [
      "a busy printer",
      { printerState: "BUSY" },
      [
        "The connected printer reports BUSY. Something is already driving the machine; submitting now risks two jobs moving the same bed at once.",
      ],
    ],
    [
      "several faults, in order",
      { form: { queue: "", dpi: 5, copies: 0 }, ticked: new Set<string>(), busy: true },
      [
        "Select the OS print queue to submit to",
        "Page render resolution must be between 72 and 1200 dpi",
        "Copies must be a whole number of at least 1",
        "Confirm every checklist item (2 outstanding)",
        "A submission is already in progress",
      ],
    ],
  ])("%s", (_, change, reasons) => {
    const r = submitCheck({ ...input, ...change });
    expect(r.reasons).toEqual(reasons);
    expect(r.ok).toBe(reasons.length === 0);
  });
});

const pass = (success: boolean, jobId: string | null = null, stderr = ""): CommandRunResult => ({
  argv: ["lp"],
  jobId,
  stdout: "",
  stderr,
  exitCode: success ? 0 : 1,
  success,
});
const reply = (o: Partial<SystemPrintJobReply["outcome"]>): SystemPrintJobReply => ({
  jobId: "j",
  queue: "GT3",
  queueWarnings: [],
  notApplied: [],
  jobStatusNote: "",
  outcome: {
    pagePath: "/p.png",
    pageWidthPx: 10,
    pageHeightPx: 10,
    pageWidthMm: 1,
    pageHeightMm: 1,
    dpi: 300,
    pageBytes: 1,
    mirrored: false,
    mechanism: "lp",
    whitePasses: [],
    submission: pass(true, "GT3-7"),
    ...o,
  },
});

describe("outcome notice", () => {
  it.each([
    [
      "a plain send",
      {},
      "success",
      'Submitted to "GT3" as spooler job GT3-7. This app cannot follow it from here — check the OS print queue for progress.',
    ],
    [
      "a send without a job id",
      { submission: pass(true) },
      "success",
      'Submitted to "GT3". The spooler did not report a job id, so check the OS print queue to confirm it arrived.',
    ],
    [
      "two white layers and yellow, then colour",
      { whitePasses: [pass(true), pass(true)], yellowPass: pass(true) },
      "success",
      '2 white layers, the yellow layer, then the colour pass submitted to "GT3" as spooler job GT3-7. This app cannot follow it from here — check the OS print queue for progress.',
    ],
    [
      "two white layers accepted, colour refused",
      { whitePasses: [pass(true), pass(true)], submission: pass(false, null, "paper out") },
      "error",
      'The spooler accepted 2 white layers, then "GT3" refused the colour pass: paper out. If the white printed, the garment on the platen has white and no colour. The stack has been cleared, so sending again sends the colour pass only.',
    ],
    [
      "colour refused alone",
      { submission: pass(false) },
      "error",
      'The OS print queue "GT3" refused the job: the spooler reported no error text',
    ],
    [
      "the second white layer refused",
      { whitePasses: [pass(true), pass(false, null, "denied")], submission: null },
      "error",
      'White layer 2 was refused by "GT3": denied. Colour was NOT sent. The spooler accepted 1 white layer before it; if they printed, the garment on the platen has white and no colour. The stack has been cleared, so sending again sends the colour pass only.',
    ],
    [
      "the first white layer refused",
      { whitePasses: [pass(false)], submission: null },
      "error",
      'White layer 1 was refused by "GT3": the spooler reported no error text. Colour was NOT sent. No white layer was accepted before it.',
    ],
    [
      "the yellow layer refused",
      { whitePasses: [pass(true)], yellowPass: pass(false, null, "no"), submission: null },
      "error",
      'The yellow layer was refused by "GT3": no. The print was NOT sent. The spooler accepted 1 white layer before it; if they printed, the garment on the platen has white and no print. The layers have been cleared, so sending again sends the colour pass only.',
    ],
  ])("%s", (_, o, kind, text) => expect(outcomeNotice(reply(o))).toEqual({ kind, text }));
});

describe("GT-3 queue", () => {
  it.each([
    [[queue("Front", "idle"), queue("Brother_GT_361", "stopped"), queue("gt-3 back", "idle")], "gt-3 back"],
    [[queue("Brother_GT_361", "stopped")], "Brother_GT_361"],
    [[queue("Shop", "idle", { deviceUri: "usb://Brother/GT-3?serial=1" })], "Shop"],
    [[queue("Shop", "idle", { driver: "Brother GT3 driver" })], "Shop"],
    [[queue("Front", "idle")], null],
  ])("%j", (queues, name) => expect(gt3Queue(queues)?.name ?? null).toBe(name));

  it("a disabled GT-3 queue blocks the send with how to resume it", () => {
    const reasons = sendReasons({
      missing: [],
      queues: [queue("GT3", "disabled")],
      profile: dtgProfile,
      mode: "DTG",
      inFlight: null,
      printerState: null,
    });
    expect(reasons).toHaveLength(1);
    expect(reasons[0]).toMatch(/^CUPS has stopped the "GT3" print queue .* \(cupsenable GT3\)\./);
  });
});

describe("duplicate guard", () => {
  const now = 1_000_000;
  const last = (extra: Partial<LastDirectPrint> = {}): LastDirectPrint => ({
    artworkId: "art",
    queue: "GT3",
    atMs: now - 30_000,
    whiteLayersAccepted: 0,
    yellowAccepted: false,
    colourAccepted: true,
    ...extra,
  });
  it.each([
    ["nothing sent", null, "GT3", null],
    ["another artwork", last({ artworkId: "other" }), "GT3", null],
    ["another queue", last(), "Other", null],
    ["older than two minutes", last({ atMs: now - 120_001 }), "GT3", null],
    [
      "30 s after a send",
      last(),
      "GT3",
      'This artwork was already sent to "GT3" 30s ago. Sending again prints a SECOND garment. Click again to confirm.',
    ],
    [
      "no GT-3 queue known",
      last(),
      null,
      'This artwork was already sent to "GT3" 30s ago. Sending again prints a SECOND garment. Click again to confirm.',
    ],
    [
      "layers laid but no colour",
      last({ whiteLayersAccepted: 2, yellowAccepted: true, colourAccepted: false }),
      "GT3",
      '30s ago the spooler accepted 2 white layers and the yellow layer for this artwork on "GT3", and the colour pass was NOT sent. If they printed, the garment on the platen has those layers and no print. Sending again sends the colour pass only — the layers have been cleared. Click again to confirm.',
    ],
  ])("%s", (_, l, q, text) => expect(duplicateWarning(l, "art", q, now)).toBe(text));

  it("takes the newer of this session's send and the history's system print", () => {
    const entry = (completedAt: string, artworkId = "art"): HistoryEntry => ({
      id: completedAt,
      job: job("h", "COMPLETE", { artworkId }),
      completedAt,
      systemPrint: { queue: "Hist" },
    });
    const mine = last({ atMs: Date.parse("2026-01-01T10:00:00Z") });
    const history = [
      entry("2026-01-01T09:00:00Z"),
      entry("2026-01-01T11:00:00Z"),
      entry("2026-01-01T12:00:00Z", "x"),
    ];
    expect(lastSubmission(mine, history, "art")?.queue).toBe("Hist");
    expect(lastSubmission(mine, history.slice(0, 1), "art")).toBe(mine);
    expect(lastSubmission(null, [], "art")).toBeNull();
  });
});

it("a preset's file name keeps no path separators", () =>
  expect(presetFileName("A/B\\C:D")).toBe("A-B-C-D.vraxpreset"));
