import { describe, expect, it } from "vitest";
import type { PresetData, SystemPrintJobReply } from "../../api/records.gen";
import { createAppStore } from "../../store/appStore";
import { backEnd } from "../../store/fakeBackEnd";
import { dtgProfile, job, placement, platen, queue } from "./fixtures";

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

function storeWith(answers: Record<string, unknown>, state: Record<string, unknown> = {}) {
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
        get_system_print_plan: { queues: [queue("Q", "idle")] },
        system_print_job: (a: { req: unknown }) => (requests.push(a.req), sent([true, true], false)),
      },
      { jobs: [job("j", "READY")], whiteOnlyPasses: 2, yellowLayer: false },
    );
    await store.getState().openSystemPrint("j");
    expect(await store.getState().submitSystemPrint({ queue: "Q", dpi: 300, copies: 1 })).toBe(false);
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
    let release: (v: unknown) => void = () => {};
    const { store } = storeWith({ get_system_print_plan: () => new Promise((r) => (release = r)) });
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

  it("adds a GT-3 queue when there is none and sends at the page's maximum resolution", async () => {
    let plans = 0;
    const requests: unknown[] = [];
    const { store, calls } = storeWith(
      {
        ...common,
        get_system_print_plan: () =>
          plans++ === 0
            ? { queues: [queue("Front", "idle")], maxDpiForPage: 720 }
            : { queues: [queue("Brother_GT3", "idle")], maxDpiForPage: 720 },
        add_gt3_queue: "Brother_GT3",
        system_print_job: (a: { req: unknown }) => (requests.push(a.req), sent([], true)),
      },
      ready,
    );
    expect(await store.getState().directPrintToGt3()).toBe(true);
    expect(calls.filter((c) => c === "add_gt3_queue")).toHaveLength(1);
    expect(requests).toEqual([{ jobId: "j", queue: "Brother_GT3", dpi: 720 }]);
    expect(texts(store)).toContain('Added the print queue "Brother_GT3" for the Brother GT-3 on USB.');
    expect(store.getState().directPrintSubmitting).toBe(false);
  });

  it("a platen too large for any resolution refuses after the job was queued", async () => {
    const { store, calls } = storeWith(
      { ...common, get_system_print_plan: { queues: [queue("GT3", "idle")], maxDpiForPage: null } },
      ready,
    );
    expect(await store.getState().directPrintToGt3()).toBe(false);
    expect(calls).toContain("create_job");
    expect(calls).not.toContain("system_print_job");
    expect(texts(store).at(-1)).toMatch(/^This platen is too large to render at any allowed resolution/);
  });
});
