import { describe, expect, it } from "vitest";
import type { JobData, PresetData, PrinterStatus, SystemPrintJobReply } from "../../api/records.gen";
import { createAppStore } from "../../store/appStore";
import type { Answers } from "../../store/fakeBackEnd";
import { backEnd } from "../../store/fakeBackEnd";
import { tickKey } from "./checklist";
import { dtgProfile, gt3Profile, job, placement, platen, queue } from "./fixtures";
import { jobPrintGate, systemPrintItems } from "./jobGate";

/** Resolves once the store's state satisfies `holds`. */
const until = (
  store: ReturnType<typeof createAppStore>,
  holds: (s: ReturnType<typeof store.getState>) => boolean,
) =>
  new Promise<void>((resolve) => {
    if (holds(store.getState())) return resolve();
    const stop = store.subscribe((s) => {
      if (!holds(s)) return;
      stop();
      resolve();
    });
  });

/** The ticked texts of every item of the open system-print dialog's checklist for `queueName`. */
const confirmedSystem = (store: ReturnType<typeof createAppStore>, queueName: string) => {
  const s = store.getState();
  return new Set(systemPrintItems(s, s.systemPrintJobId!, s.systemPrintPlan, queueName).map(tickKey));
};
const b = (calls: string[]) => calls.filter((c) => c === "queue_action");

const texts = (store: ReturnType<typeof createAppStore>) => store.getState().notices.map((n) => n.text);
const art = {
  id: "art-1",
  fileName: "tiger.png",
  widthPx: 3000,
  heightPx: 2400,
  dpiX: 300,
  dpiY: 300,
  sourcePath: "/a/tiger.png",
};

const preset = (extra: Partial<PresetData> = {}): PresetData =>
  ({
    id: "p1",
    name: "Team",
    printMode: "DTG",
    printerProfileId: dtgProfile.id,
    platenId: platen.id,
    placement,
    settings: { mode: "DTG", quality: "DRAFT" },
    artworkId: art.id,
    locked: false,
    createdAt: "",
    updatedAt: "",
    ...extra,
  }) as PresetData;

function storeWith(answers: Answers, state: Record<string, unknown> = {}) {
  const b = backEnd({ list_jobs: [], list_artwork: [art], list_presets: [], ...answers });
  const store = createAppStore(b.deps);
  store.setState({ platens: [platen], profiles: [dtgProfile], artwork: [art], ...state } as never);
  return { store, ...b };
}

describe("presets", () => {
  it("applies a preset with its artwork, mode, profile and settings", () => {
    const { store } = storeWith({}, { presets: [preset()] });
    store.getState().applyJobPreset("p1");
    const s = store.getState();
    expect([s.selectedArtworkId, s.activePlatenId, s.activeProfileId, s.placementPreset]).toEqual([
      "art-1",
      platen.id,
      dtgProfile.id,
      "CUSTOM",
    ]);
    expect(s.placement).toEqual(placement);
    expect(s.jobSettings.quality).toBe("DRAFT");
    expect(texts(store)).toEqual(['Preset "Team" applied with "tiger.png"']);
  });

  it("warns when the saved artwork is gone and keeps the current selection", () => {
    const { store } = storeWith({}, { presets: [preset({ artworkId: "gone" })], selectedArtworkId: null });
    store.getState().applyJobPreset("p1");
    expect(store.getState().selectedArtworkId).toBeNull();
    expect(store.getState().placement).toBeNull();
    expect(texts(store)).toEqual([
      'The design saved with preset "Team" is no longer in your Artwork library. Re-import it, put it on the canvas, then apply the preset again.',
      'Preset "Team" applied',
    ]);
  });

  it("says when the saved placement had to be fitted to the platen", () => {
    const wide = { ...placement, widthMm: 300, heightMm: 240 };
    const { store } = storeWith({}, { presets: [preset({ placement: wide })] });
    store.getState().applyJobPreset("p1");
    expect(store.getState().placement!.widthMm).toBeLessThanOrEqual(platen.widthMm);
    expect(texts(store)[0]).toMatch(
      /^Preset "Team": saved placement 300\.0×240\.0 mm was adjusted to 210\.0×\d+\.\d mm to fit platen "A4 platen" — verify before printing\.$/,
    );
  });

  it("refuses a preset whose platen is gone and changes nothing", () => {
    const { store } = storeWith({}, { presets: [preset({ platenId: "gone" })], activePlatenId: null });
    store.getState().applyJobPreset("p1");
    expect(store.getState().activePlatenId).toBeNull();
    expect(texts(store)).toEqual([
      'Preset "Team" references a platen or printer profile that no longer exists.',
    ]);
  });

  it("saves the setup without its brush mask", async () => {
    let saved: PresetData | null = null;
    const { store } = storeWith(
      { save_preset: (a: { preset: PresetData }) => (saved = a.preset) },
      { activeProfileId: dtgProfile.id, activePlatenId: platen.id, placement, selectedArtworkId: art.id },
    );
    store.setState((s) => ({
      jobSettings: { ...s.jobSettings, brushMask: { sha256: "m", artworkSha256: "a" } },
    }));
    expect(await store.getState().saveCurrentAsPreset("Front")).toEqual({ kind: "done" });
    expect(saved).toMatchObject({
      id: "",
      name: "Front",
      artworkId: art.id,
      locked: false,
      settings: { brushMask: null },
    });
    expect(texts(store)).toEqual(['Preset "Front" saved']);
  });
});

describe("checks before a send", () => {
  it("a printer swap cancelled sends nothing; a chosen one switches and checks again", async () => {
    let checks = 0;
    const swap = {
      queue: "GT3",
      fromSerial: "OLD",
      candidates: [{ serial: "NEW" }],
      waiting: [{ id: "GT3-4", submitted: "t" }],
    };
    const switched: unknown[] = [];
    const { store } = storeWith({
      check_printer_setup: () => (checks++ < 2 ? { notes: ["Queue checked"], swap } : { notes: [] }),
      switch_queue_printer: (a: unknown) => (switched.push(a), "Switched to NEW"),
    });
    const first = store.getState().ensurePrinterReady("GT3");
    await until(store, (s) => s.printerSwapPrompt !== null);
    expect(store.getState().printerSwapPrompt).toEqual(swap);
    store.getState().resolvePrinterSwapPrompt(null);
    expect(await first).toBe(false);
    expect(texts(store)).toContain("Not sent. Choose the connected printer to print on it.");

    const second = store.getState().ensurePrinterReady("GT3");
    await until(store, (s) => s.printerSwapPrompt !== null);
    store.getState().resolvePrinterSwapPrompt("NEW");
    expect(await second).toBe(true);
    expect(switched).toEqual([{ queue: "GT3", serial: "NEW", clear: ["GT3-4"] }]);
    expect(checks).toBe(3);
  });

  it("a model question answered is remembered for the queue", async () => {
    const remembered: unknown[] = [];
    const { store } = storeWith({
      check_printer_setup: { notes: [], question: { queue: "Q", serial: "S1", choices: [] } },
      remember_printer_model: (a: unknown) => (remembered.push(a), "Remembered"),
    });
    const ready = store.getState().ensurePrinterReady("Q");
    await until(store, (s) => s.printerModelPrompt !== null);
    store.getState().resolvePrinterModelPrompt("GT3_WHITE");
    expect(await ready).toBe(true);
    expect(remembered).toEqual([{ queue: "Q", serial: "S1", mode: "GT3_WHITE" }]);
    expect(store.getState().printerModelPrompt).toBeNull();
  });

  it.each([
    ["cancel", { kind: "cancel" as const }, false, [], "Not sent. The job is still in the queue."],
    ["the original", { kind: "original" as const }, true, [], null],
    [
      "the upscaled copy",
      { kind: "upscaled" as const, artworkId: "copy", fileName: "tiger@2x.png" },
      true,
      ["copy"],
      'Printing from the upscaled copy, "tiger@2x.png". Your original is unchanged in the library.',
    ],
  ])("a coarse photo answered with %s", async (_, answer, goes, switchedTo, notice) => {
    const updated: string[] = [];
    const { store } = storeWith(
      {
        plan_upscale: { report: { belowSoftThreshold: true }, willResample: true, targetDpi: 300 },
        update_job: (a: { job: { artworkId: string } }) => (updated.push(a.job.artworkId), a.job),
      },
      { jobs: [job("j", "READY")] },
    );
    const gate = store.getState().qualityGateForJob("j");
    await until(store, (s) => s.qualityPrompt !== null);
    expect(store.getState().qualityPrompt).toMatchObject({
      jobId: "j",
      artworkName: "tiger.png",
      originalSource: "/a/tiger.png",
    });
    store.getState().resolveQualityPrompt(answer);
    expect(await gate).toBe(goes);
    expect(updated).toEqual(switchedTo);
    if (notice) expect(texts(store)).toContain(notice);
  });

  it("a resolution check that fails lets the send go on with a warning", async () => {
    const { store } = storeWith({}, { jobs: [job("j", "READY")] });
    expect(await store.getState().qualityGateForJob("j")).toBe(true);
    expect(texts(store)[0]).toMatch(/^The resolution check could not run \(Unsupported: plan_upscale/);
  });
});

const sent = (whites: boolean[], colour: boolean | null): SystemPrintJobReply => {
  const run = (success: boolean) => ({
    argv: ["lp"],
    stdout: "",
    stderr: success ? "" : "refused",
    success,
    jobId: success ? "Q-1" : null,
  });
  return {
    jobId: "j",
    queue: "Q",
    queueWarnings: ["Driver is generic"],
    notApplied: [],
    jobStatusNote: "",
    outcome: {
      pagePath: "/p",
      pageWidthPx: 1,
      pageHeightPx: 1,
      pageWidthMm: 1,
      pageHeightMm: 1,
      dpi: 300,
      pageBytes: 1,
      mirrored: false,
      mechanism: "lp",
      whitePasses: whites.map(run),
      submission: colour === null ? null : run(colour),
    },
  };
};

describe("system print", () => {
  it("sends the layers once, records what was accepted and clears the stack", async () => {
    const requests: unknown[] = [];
    const { store } = storeWith(
      {
        plan_upscale: { report: { belowSoftThreshold: false }, willResample: false },
        check_printer_setup: { notes: [] },
        get_system_print_plan: { queues: [queue("Q", "idle")], notApplied: [] },
        system_print_job: (a) => (requests.push(a.req), sent([true, true], false)),
      },
      { jobs: [job("j", "READY")], whiteOnlyPasses: 2, yellowLayer: false },
    );
    await store.getState().openSystemPrint("j");
    const form = { queue: "Q", dpi: 300, copies: 1 };
    expect(await store.getState().submitSystemPrint(form, confirmedSystem(store, "Q"))).toBe(false);
    expect(requests).toEqual([{ jobId: "j", queue: "Q", dpi: 300, copies: 1, whiteOnlyPasses: 2 }]);
    const s = store.getState();
    expect([s.whiteOnlyPasses, s.yellowLayer]).toEqual([0, false]);
    expect(s.lastDirectPrint).toMatchObject({
      artworkId: "art-1",
      queue: "Q",
      whiteLayersAccepted: 2,
      colourAccepted: false,
    });
    expect(s.systemPrintResult?.outcome.whitePasses).toHaveLength(2);
    expect(s.notices.map((n) => n.kind)).toEqual(["warning", "error"]);
  });

  it("a plan that arrives after the dialog moved on is dropped", async () => {
    let release: (v: { jobName: string }) => void = () => {};
    const { store } = storeWith({
      get_system_print_plan: () => new Promise<{ jobName: string }>((r) => (release = r)),
    });
    const opening = store.getState().openSystemPrint("j1");
    store.getState().closeSystemPrint();
    release({ jobName: "late" });
    await opening;
    expect([store.getState().systemPrintJobId, store.getState().systemPrintPlan]).toEqual([null, null]);
  });

  it("a plan that cannot be read closes the dialog with the reason", async () => {
    const { store } = storeWith({});
    await store.getState().openSystemPrint("j1");
    expect(store.getState().systemPrintJobId).toBeNull();
    expect(texts(store)[0]).toMatch(/^Could not prepare the system print path: Unsupported/);
  });
});

describe("send to GT-3", () => {
  const ready = {
    selectedArtworkId: art.id,
    activePlatenId: platen.id,
    activeProfileId: dtgProfile.id,
    placement,
  };
  const common = {
    create_job: { id: "j" },
    rip_job: {},
    list_jobs: [job("j", "READY")],
    plan_upscale: { report: { belowSoftThreshold: false }, willResample: false },
    check_printer_setup: { notes: [] },
  };
  const plan = (q: string) => ({
    queues: [queue(q, "idle")],
    maxDpiForPage: 720,
    defaultDpi: 300,
    notApplied: [],
  });

  it("adds a GT-3 queue when there is none and opens its checklist at the page's maximum resolution", async () => {
    let plans = 0;
    const requests: unknown[] = [];
    const { store, calls } = storeWith(
      {
        ...common,
        get_system_print_plan: () => (plans++ === 0 ? plan("Front") : plan("Brother_GT3")),
        add_gt3_queue: "Brother_GT3",
        system_print_job: (a) => (requests.push(a.req), sent([], true)),
      },
      ready,
    );
    expect(await store.getState().directPrintToGt3()).toEqual({ kind: "done" });
    expect(calls.filter((c) => c === "add_gt3_queue")).toHaveLength(1);
    expect(texts(store)).toContain('Added the print queue "Brother_GT3" for the Brother GT-3 on USB.');
    // Nothing is sent by the press itself: the dialog is open on the GT-3 queue, waiting for the checklist.
    const s = store.getState();
    expect([s.systemPrintJobId, s.systemPrintRoutedQueue, s.systemPrintDpi]).toEqual([
      "j",
      "Brother_GT3",
      720,
    ]);
    expect(calls).not.toContain("system_print_job");
    expect(s.directPrintSubmitting).toBe(false);

    const form = { queue: "Brother_GT3", dpi: 720, copies: 1 };
    expect(await store.getState().submitSystemPrint(form, new Set())).toBe(false);
    expect(requests).toEqual([]);
    expect(await store.getState().submitSystemPrint(form, confirmedSystem(store, "Brother_GT3"))).toBe(true);
    expect(requests).toEqual([{ jobId: "j", queue: "Brother_GT3", dpi: 720, copies: 1 }]);
  });

  it("pressing again for the same setup reuses the waiting job instead of queueing a copy", async () => {
    const { store, calls } = storeWith({ ...common, get_system_print_plan: plan("GT3") }, ready);
    await store.getState().directPrintToGt3();
    store.getState().closeSystemPrint();
    await store.getState().directPrintToGt3();
    expect(calls.filter((c) => c === "create_job")).toHaveLength(1);
    expect(store.getState().systemPrintJobId).toBe("j");
  });

  it("a platen too large for any resolution refuses after the job was queued", async () => {
    const { store, calls } = storeWith(
      { ...common, get_system_print_plan: { ...plan("GT3"), maxDpiForPage: null } },
      ready,
    );
    expect((await store.getState().directPrintToGt3()).kind).toBe("refused");
    expect(calls).toContain("create_job");
    expect(store.getState().systemPrintJobId).toBeNull();
    expect(texts(store).at(-1)).toMatch(/^This platen is too large to render at any allowed resolution/);
  });
});

describe("printing a queued job on the connected printer", () => {
  const simulator: PrinterStatus = { state: "READY", message: "", isSimulation: true, alerts: [] };
  const uvProfile = { ...dtgProfile, id: "uv", name: "UV flatbed", inkSystem: "UV" as const };
  const connected = (jobs: JobData[]) => ({
    jobs,
    profiles: [dtgProfile, gt3Profile, uvProfile],
    connectedAdapterId: "zuzur-simulator",
    adapters: [
      {
        id: "zuzur-simulator",
        name: "Simulated flatbed",
        transport: "SIM",
        isSimulation: true,
        description: "",
      },
    ],
    printerStatus: simulator,
  });
  const confirmedNative = (store: ReturnType<typeof createAppStore>, id: string) =>
    new Set(jobPrintGate(store.getState(), id).items.map(tickKey));

  it.each([
    ["a job with every check confirmed prints", job("j", "READY"), true, null],
    ["without the checklist nothing is sent", job("j", "READY"), false, /outstanding/],
    [
      "a job whose profile's ink is wrong for its mode is refused",
      job("j", "READY", { printerProfileId: uvProfile.id }),
      true,
      /Installed ink system \(UV\) does not match DTG mode/,
    ],
    [
      "a GT-3 job is refused on another connected printer",
      job("j", "READY", { printerProfileId: gt3Profile.id }),
      true,
      /native printing is unavailable on this machine/,
    ],
    ["a completed job is refused", job("j", "COMPLETE"), true, /only a ready or held job can be printed/],
  ])("%s", async (_, queued, confirm, refusal) => {
    const { store, calls } = storeWith({ queue_action: (a) => job(a.id, "PRINTING") }, connected([queued]));
    const confirmed = confirm ? confirmedNative(store, "j") : new Set<string>();
    const outcome = await store.getState().printQueuedJob("j", confirmed);
    if (refusal) {
      expect(outcome.kind).toBe("refused");
      expect(outcome.kind === "refused" && outcome.text).toMatch(refusal);
      expect(calls).not.toContain("queue_action");
    } else {
      expect(outcome).toEqual({ kind: "done" });
      expect(b(calls)).toEqual(["queue_action"]);
    }
  });

  it("a check whose text changed after it was ticked must be confirmed again", async () => {
    const { store, calls } = storeWith(
      { queue_action: (a) => job(a.id, "PRINTING") },
      connected([job("j", "READY")]),
    );
    const confirmed = confirmedNative(store, "j");
    store.setState({ printerStatus: { ...simulator, alerts: ["Waste ink pad near end of life"] } });
    const outcome = await store.getState().printQueuedJob("j", confirmed);
    expect(outcome).toEqual({ kind: "refused", text: "confirm every checklist item (1 outstanding)" });
    expect(calls).not.toContain("queue_action");
  });

  it("the studio's PRINT goes through the same gates for the job it queues", async () => {
    const { store, calls } = storeWith(
      {
        create_job: { id: "j" },
        rip_job: {},
        list_jobs: [job("j", "READY", { printerProfileId: uvProfile.id })],
      },
      {
        ...connected([]),
        selectedArtworkId: art.id,
        activePlatenId: platen.id,
        activeProfileId: uvProfile.id,
        placement,
      },
    );
    const outcome = await store.getState().printCurrentSetup(new Set());
    expect(outcome.kind).toBe("refused");
    expect(calls).not.toContain("queue_action");
  });
});

describe("printing with Quorvex's own driver", () => {
  const setup = {
    selectedArtworkId: art.id,
    activePlatenId: platen.id,
    activeProfileId: dtgProfile.id,
    placement,
  };
  it.each([
    ["a ripped job opens the dialog", [job("j", "READY")], { jobId: "j", profileId: dtgProfile.id }, null],
    [
      "a job whose preparation failed",
      [job("j", "ERROR")],
      null,
      'Not started — job "tiger.png" was queued but could not be prepared. Fix the error, then try again.',
    ],
    [
      "a job the queue does not list",
      [],
      null,
      "The job was created, but the queue could not refresh. Restart the app to reload it.",
    ],
  ])("%s", async (_, listed, dialog, warning) => {
    const { store, calls } = storeWith({ create_job: { id: "j" }, rip_job: {}, list_jobs: listed }, setup);
    const outcome = await store.getState().nativePrintCurrentSetup();
    expect(store.getState().nativePrint).toEqual(dialog);
    expect(outcome.kind).toBe(dialog ? "done" : "refused");
    if (warning) expect(texts(store).at(-1)).toBe(warning);
    expect(calls).not.toContain("native_print_pass");
  });
});

describe("building a tile set", () => {
  const req = {
    name: "owl",
    artworkId: art.id,
    designWidthMm: 500,
    designHeightMm: 330,
    dpi: 300,
    cols: 3,
    rows: 1,
    overlapMm: 10,
    registrationMarks: true,
    labels: true,
    printerProfileId: dtgProfile.id,
    quality: "PRODUCTION" as const,
    target: null,
    media: null,
  };
  const tiles = ["t1", "t2", "t3"].map((id) => ({ job: { id, name: id }, artwork: { id: `a-${id}` } }));

  it("sends one set for two presses and RIPs its jobs one after another, in order", async () => {
    const held: (() => void)[] = [];
    const { store, calls, args } = storeWith({
      build_tile_set: tiles,
      list_platens: [platen],
      rip_job: () => new Promise<object>((resolve) => held.push(() => resolve({}))),
    });
    const outcomes = await Promise.all([
      store.getState().buildTilesFromPlan(req),
      store.getState().buildTilesFromPlan(req),
    ]);
    expect(outcomes.map((o) => o.kind)).toEqual(["done", "refused"]);
    expect(calls.filter((c) => c === "build_tile_set")).toHaveLength(1);
    expect(texts(store)).toEqual(["3 tiles queued — RIPping…"]);
    expect(store.getState().buildingGangSheet).toBe(false);
    const ripped = () => args.filter((a) => a.name === "rip_job").map((a) => (a.args as { id: string }).id);
    for (const [k, id] of ["t1", "t2", "t3"].entries()) {
      await until(store, (s) => s.rippingJobIds.includes(id));
      // The next RIP waits for this one's answer.
      expect(ripped()).toEqual(["t1", "t2", "t3"].slice(0, k + 1));
      expect(store.getState().rippingJobIds).toEqual([id]);
      held[k]!();
    }
    await until(store, (s) => s.rippingJobIds.length === 0);
    expect(ripped()).toEqual(["t1", "t2", "t3"]);
  });

  it("says why a refused set failed and shows the library and queue as stored", async () => {
    const { store, calls } = storeWith({
      build_tile_set: () => Promise.reject(new Error("Invalid input: Tile A1: too wide")),
    });
    expect((await store.getState().buildTilesFromPlan(req)).kind).toBe("failed");
    expect(texts(store)).toEqual(["Splitting into tiles failed: Invalid input: Tile A1: too wide"]);
    expect(calls.slice(calls.indexOf("build_tile_set"))).toEqual(
      expect.arrayContaining(["build_tile_set", "list_artwork", "list_jobs"]),
    );
    expect(calls).not.toContain("rip_job");
    expect(store.getState().buildingGangSheet).toBe(false);
  });
});
