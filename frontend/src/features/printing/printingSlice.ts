// Printing from the studio: the printer connection, queueing the current setup, presets, the two
// checks that run before a send (resolution and printer set-up, each of which may ask the user), the
// system print dialog's plan and submission, and the one-press send to a Brother GT-3 queue.
import type { ArtworkSlice } from "../artwork/state";
import type { DraftRipSlice } from "../print/state";
import type { JobSettingsSlice } from "../jobSettings/state";
import type { PrintersSlice } from "../printers/state";
import type { QueueSlice } from "../queue/state";
import type { SessionSlice } from "../session/state";
import type {
  ArtworkRecord,
  GangSheetRequest,
  MachineModeChoice,
  SwapOffer,
  SystemPrintJobReply,
  SystemPrintPlan,
  TileSetRequest,
  UpscalePlan,
} from "../../api/records.gen";
import { errorText } from "../../model/errorText";
import { fitPlacement, printableArea } from "../../model/placement";
import type { Outcome, Slice } from "../../store/slice";
import { done, failed, refused } from "../../store/slice";
import { activePlatenOf, selectedArtworkOf } from "../artwork/state";
import type { LastDirectPrint } from "./systemPrint";
import type { GateFacts } from "./jobGate";
import { jobPrintGate, systemPrintItems, unconfirmed } from "./jobGate";
import { createdOutcome } from "./readiness";
import { accepted, gt3Queue, outcomeNotice } from "./systemPrint";

export type QualityPrompt = {
  jobId: string;
  jobName: string;
  artworkId: string;
  artworkName: string;
  originalSource: string | null;
  placedWidthMm: number;
  plan: UpscalePlan;
};
export type QualityAnswer =
  { kind: "cancel" } | { kind: "original" } | { kind: "upscaled"; artworkId: string; fileName: string };
export type PrinterModelPrompt = { queue: string; serial: string; choices: MachineModeChoice[] };

export type PrintingState = {
  systemPrintJobId: string | null;
  systemPrintPlan: SystemPrintPlan | null;
  systemPrintResult: SystemPrintJobReply | null;
  systemPrintRoutedQueue: string | null;
  /** The render resolution the dialog starts from when the opener chose one (the GT-3 send's maximum). */
  systemPrintDpi: number | null;
  systemPrintLoading: boolean;
  systemPrintSubmitting: boolean;
  directPrintSubmitting: boolean;
  lastDirectPrint: LastDirectPrint | null;
  qualityPrompt: QualityPrompt | null;
  printerModelPrompt: PrinterModelPrompt | null;
  printerSwapPrompt: SwapOffer | null;
  /** The job and printer profile the own-driver print dialog is open for. */
  nativePrint: { jobId: string; profileId: string } | null;
  /** A gang sheet or a tile set is being composited and queued by the back end. */
  buildingGangSheet: boolean;
};

export type PrintingActions = {
  /**
   * Sends one laid-out sheet to the back end; on success refreshes the library, the queue and the
   * platens, says how much of the sheet is used and starts the new job's RIP. A failure's notice
   * ends with `failureNote` when one is given. Done is success.
   */
  buildGangSheetFromLayout(req: GangSheetRequest, failureNote?: string): Promise<Outcome>;
  /**
   * Sends a planned tile set to the back end; on success refreshes the library, the queue and the
   * platens, says how many tiles were queued and RIPs their jobs one after another in the set's
   * order. Refused without a request while another build runs. Done is success.
   */
  buildTilesFromPlan(req: TileSetRequest): Promise<Outcome>;
  measureArtworkPureWhite(id: string): Promise<boolean>;
  /** An upscaled copy for the improve-before-printing question; the library is refreshed, nothing selected. */
  makeUpscaledCopy(id: string, placedWidthMm: number, targetDpi: number): Promise<ArtworkRecord>;
  saveCurrentAsPreset(name: string): Promise<Outcome>;
  applyJobPreset(id: string): void;
  removePreset(id: string): Promise<Outcome>;
  togglePresetLock(id: string): Promise<Outcome>;
  exportPresetTo(id: string, path: string): Promise<Outcome>;
  importPresetFrom(path: string): Promise<Outcome>;
  qualityGateForJob(jobId: string): Promise<boolean>;
  resolveQualityPrompt(answer: QualityAnswer): void;
  ensurePrinterReady(queue: string, askAgain?: boolean): Promise<boolean>;
  resolvePrinterSwapPrompt(serial: string | null): void;
  resolvePrinterModelPrompt(mode: string | null): void;
  openSystemPrint(jobId: string, routedQueue?: string | null, dpi?: number | null): Promise<void>;
  closeSystemPrint(): void;
  /**
   * Sends the open dialog's job once every item of its checklist was confirmed as it reads now
   * (`confirmed`: the ticked texts); answers whether the colour pass was accepted.
   */
  submitSystemPrint(
    form: { queue: string; dpi: number; copies: number },
    confirmed: ReadonlySet<string>,
  ): Promise<boolean>;
  /**
   * Prints a queued job on the connected printer, once the job passes the readiness gate and every
   * item of its hardware checklist was confirmed as it reads now (`confirmed`: the ticked texts).
   */
  printQueuedJob(jobId: string, confirmed: ReadonlySet<string>): Promise<Outcome>;
  /** The studio's PRINT: queues the current setup (once) and prints it through the same gates. */
  printCurrentSetup(confirmed: ReadonlySet<string>): Promise<Outcome>;
  /** Queues the current setup (once) and opens the system print dialog for it. */
  systemPrintCurrentSetup(): Promise<Outcome>;
  /**
   * Queues the current setup (once), finds or adds the Brother GT-3 queue, and opens the system print
   * dialog on it at the largest resolution the page allows: the operator confirms its checklist there.
   */
  directPrintToGt3(): Promise<Outcome>;
  openNativePrint(jobId: string, profileId: string): void;
  closeNativePrint(): void;
  /** Queues the current setup (once) and opens the own-driver print dialog for it. */
  nativePrintCurrentSetup(): Promise<Outcome>;
};

export type PrintingSlice = PrintingState & PrintingActions;

export const initialPrintingState = (): PrintingState => ({
  systemPrintJobId: null,
  systemPrintPlan: null,
  systemPrintResult: null,
  systemPrintRoutedQueue: null,
  systemPrintDpi: null,
  systemPrintLoading: false,
  systemPrintSubmitting: false,
  directPrintSubmitting: false,
  lastDirectPrint: null,
  qualityPrompt: null,
  printerModelPrompt: null,
  printerSwapPrompt: null,
  nativePrint: null,
  buildingGangSheet: false,
});

const oneDecimal = (n: number) => n.toFixed(1);

/** What this slice reads or calls of the others; it writes only its own fields. */
type Reads = GateFacts &
  Pick<
    ArtworkSlice,
    | "activePlatenId"
    | "applySetup"
    | "artwork"
    | "artworkSettled"
    | "placement"
    | "platens"
    | "refreshArtwork"
    | "refreshPlatens"
    | "replaceArtworkRecord"
    | "selectedArtworkId"
  > &
  Pick<DraftRipSlice, "clearDraftRip"> &
  Pick<
    JobSettingsSlice,
    "clearWhiteStack" | "jobSettings" | "replaceJobSettings" | "whiteOnlyPasses" | "yellowLayer"
  > &
  Pick<PrintersSlice, "activeProfileId" | "profiles" | "setActiveProfile"> &
  Pick<
    QueueSlice,
    "jobAction" | "jobs" | "presets" | "queueSetupOnce" | "refreshJobs" | "refreshPresets" | "ripJob"
  > &
  Pick<SessionSlice, "printMode" | "setPrintMode">;

export const printingSlice: Slice<PrintingSlice, Reads> = (ctx) => {
  const { set, get, call, notify, draft } = ctx;
  // The pending answer of each open prompt; a new prompt of the same kind answers the older one.
  let qualityAnswer: ((a: QualityAnswer) => void) | null = null;
  let modelAnswer: ((mode: string | null) => void) | null = null;
  let swapAnswer: ((serial: string | null) => void) | null = null;

  const quietly = async (run: () => Promise<unknown>, prefix = ""): Promise<Outcome> => {
    try {
      await run();
      return done;
    } catch (error) {
      notify("error", `${prefix}${errorText(error)}`);
      return failed(error);
    }
  };

  /** Stores a send's reply and raises what it means; answers whether the colour pass was accepted. */
  async function afterSend(reply: SystemPrintJobReply, artworkId: string | null): Promise<boolean> {
    set({ systemPrintResult: reply });
    for (const w of reply.queueWarnings) notify("warning", w);
    const notice = outcomeNotice(reply);
    notify(notice.kind, notice.text);
    const a = accepted(reply);
    if (artworkId && (a.whiteLayers > 0 || a.yellow || a.colour))
      set({
        lastDirectPrint: {
          artworkId,
          queue: reply.queue,
          atMs: Date.now(),
          whiteLayersAccepted: a.whiteLayers,
          yellowAccepted: a.yellow,
          colourAccepted: a.colour,
        },
      });
    // Layers already laid are not laid again: the next send is the colour pass only.
    if (get().whiteOnlyPasses > 0 || get().yellowLayer) get().clearWhiteStack();
    await get().refreshJobs();
    return a.colour;
  }

  const layerRequest = () => {
    const { whiteOnlyPasses, yellowLayer } = get();
    return {
      ...(whiteOnlyPasses > 0 && { whiteOnlyPasses }),
      ...(yellowLayer && { yellowLayer: true }),
    };
  };

  return {
    ...initialPrintingState(),

    async buildGangSheetFromLayout(req, failureNote) {
      set({ buildingGangSheet: true });
      try {
        const reply = await call("build_gang_sheet", { req });
        await Promise.all([get().refreshArtwork(), get().refreshJobs(), get().refreshPlatens()]);
        notify(
          "success",
          `"${reply.job.name}" queued (${Math.round(reply.utilization * 100)}% of the area used) — RIPping…`,
        );
        void get().ripJob(reply.job.id);
        return done;
      } catch (error) {
        notify(
          "error",
          `Gang sheet build failed: ${errorText(error)}${failureNote ? ` ${failureNote}` : ""}`,
        );
        return failed(error);
      } finally {
        set({ buildingGangSheet: false });
      }
    },

    async buildTilesFromPlan(req) {
      // The flag is taken before the request, so a second press (or the builder) cannot send another.
      if (get().buildingGangSheet) return refused("A gang sheet or tile set is already being built.");
      set({ buildingGangSheet: true });
      let jobIds: string[];
      try {
        const tiles = await call("build_tile_set", { req });
        jobIds = tiles.map((t) => t.job.id);
        await Promise.all([get().refreshArtwork(), get().refreshJobs(), get().refreshPlatens()]);
        notify("success", `${tiles.length} tiles queued — RIPping…`);
      } catch (error) {
        notify("error", `Splitting into tiles failed: ${errorText(error)}`);
        // A failed set may still have touched the library; what is shown must match what is stored.
        await Promise.allSettled([get().refreshArtwork(), get().refreshJobs()]);
        return failed(error);
      } finally {
        set({ buildingGangSheet: false });
      }
      void (async () => {
        for (const id of jobIds) await get().ripJob(id);
      })();
      return done;
    },

    async measureArtworkPureWhite(id) {
      try {
        const record = await call("measure_artwork_pure_white", { id });
        get().replaceArtworkRecord(record);
        return record.pureWhite != null;
      } catch (error) {
        notify("error", `Could not measure this artwork's white: ${errorText(error)}`);
        return false;
      }
    },

    async makeUpscaledCopy(id, placedWidthMm, targetDpi) {
      const copy = await call("upscale_artwork", { id, placedWidthMm, targetDpi });
      await get().refreshArtwork();
      return copy;
    },

    async saveCurrentAsPreset(name) {
      const s = get();
      if (!s.activeProfileId || !s.activePlatenId || !s.placement) {
        const text = "Select a printer profile, platen and artwork placement before saving a preset.";
        notify("warning", text);
        return refused(text);
      }
      try {
        await call("save_preset", {
          preset: {
            id: "",
            name,
            printMode: s.printMode,
            printerProfileId: s.activeProfileId,
            platenId: s.activePlatenId,
            placement: s.placement,
            settings: { ...s.jobSettings, brushMask: null },
            artworkId: s.selectedArtworkId,
            locked: false,
            createdAt: "",
            updatedAt: "",
          },
        });
      } catch (error) {
        notify("error", `Could not save preset: ${errorText(error)}`);
        return failed(error);
      }
      await get().refreshPresets();
      notify("success", `Preset "${name}" saved`);
      return done;
    },

    applyJobPreset(id) {
      const s = get();
      const preset = s.presets.find((p) => p.id === id);
      if (!preset) return;
      const platen = s.platens.find((p) => p.id === preset.platenId);
      if (!platen || !s.profiles.some((p) => p.id === preset.printerProfileId)) {
        notify(
          "warning",
          `Preset "${preset.name}" references a platen or printer profile that no longer exists.`,
        );
        return;
      }
      const own: ArtworkRecord | null = preset.artworkId
        ? (s.artwork.find((a) => a.id === preset.artworkId) ?? null)
        : null;
      const selection = own ? own.id : s.selectedArtworkId;
      draft.generation++;
      const fitted = selection ? fitPlacement(preset.placement, printableArea(platen)) : null;
      if (preset.printMode !== s.printMode) get().setPrintMode(preset.printMode);
      get().setActiveProfile(preset.printerProfileId);
      get().applySetup({
        ...(fitted && { placement: fitted, placementSizeSet: true }),
        activePlatenId: preset.platenId,
        placementPreset: "CUSTOM",
        selectedArtworkId: selection,
      });
      get().replaceJobSettings(structuredClone(preset.settings));
      get().clearDraftRip();
      if (preset.artworkId && !own)
        notify(
          "warning",
          `The design saved with preset "${preset.name}" is no longer in your Artwork library. Re-import it, put it on the canvas, then apply the preset again.`,
        );
      const saved = preset.placement;
      if (
        fitted &&
        (["xMm", "yMm", "widthMm", "heightMm"] as const).some((k) => Math.abs(fitted[k] - saved[k]) > 0.05)
      )
        notify(
          "warning",
          `Preset "${preset.name}": saved placement ${oneDecimal(saved.widthMm)}×${oneDecimal(saved.heightMm)} mm was adjusted to ${oneDecimal(fitted.widthMm)}×${oneDecimal(fitted.heightMm)} mm to fit platen "${platen.name}" — verify before printing.`,
        );
      notify(
        "success",
        own ? `Preset "${preset.name}" applied with "${own.fileName}"` : `Preset "${preset.name}" applied`,
      );
    },

    removePreset: (id) =>
      quietly(async () => {
        await call("delete_preset", { id });
        await get().refreshPresets();
      }),
    togglePresetLock(id) {
      const preset = get().presets.find((p) => p.id === id);
      return quietly(async () => {
        await call("set_preset_locked", { id, locked: !preset?.locked });
        await get().refreshPresets();
      });
    },
    async exportPresetTo(id, path) {
      const outcome = await quietly(() => call("export_preset", { id, path }), "Export failed: ");
      if (outcome.kind === "done") notify("success", `Preset exported to ${path}`);
      return outcome;
    },
    async importPresetFrom(path) {
      try {
        const preset = await call("import_preset", { path });
        await get().refreshPresets();
        notify("success", `Preset "${preset.name}" imported`);
        return done;
      } catch (error) {
        notify("error", `Import failed: ${errorText(error)}`);
        return failed(error);
      }
    },

    async qualityGateForJob(jobId) {
      let job = get().jobs.find((j) => j.id === jobId);
      if (!job) {
        await get().refreshJobs();
        job = get().jobs.find((j) => j.id === jobId);
      }
      if (!job) return true;
      let plan: UpscalePlan;
      try {
        plan = await call("plan_upscale", {
          id: job.artworkId,
          placedWidthMm: job.placement.widthMm,
          placedHeightMm: job.placement.heightMm,
          targetDpi: 300,
        });
      } catch (error) {
        notify(
          "warning",
          `The resolution check could not run (${errorText(error)}), so this was sent without it.`,
        );
        return true;
      }
      if (!(plan.report.belowSoftThreshold && plan.willResample)) return true;
      qualityAnswer?.({ kind: "cancel" });
      const art = get().artwork.find((a) => a.id === job.artworkId);
      const answer = await new Promise<QualityAnswer>((resolve) => {
        qualityAnswer = resolve;
        set({
          qualityPrompt: {
            jobId,
            jobName: job.name,
            artworkId: job.artworkId,
            artworkName: art?.fileName ?? job.name,
            originalSource: art?.sourcePath ?? null,
            placedWidthMm: job.placement.widthMm,
            plan,
          },
        });
      });
      if (answer.kind === "cancel") {
        notify("info", "Not sent. The job is still in the queue.");
        return false;
      }
      if (answer.kind === "original") return true;
      try {
        await call("update_job", { job: { ...job, artworkId: answer.artworkId } });
      } catch (error) {
        notify(
          "error",
          `The job could not be switched to the upscaled copy (${errorText(error)}), so nothing was sent.`,
        );
        return false;
      }
      await get().refreshArtwork();
      await get().refreshJobs();
      notify(
        "success",
        `Printing from the upscaled copy, "${answer.fileName}". Your original is unchanged in the library.`,
      );
      return true;
    },
    resolveQualityPrompt(answer) {
      const resolve = qualityAnswer;
      qualityAnswer = null;
      set({ qualityPrompt: null });
      resolve?.(answer);
    },

    async ensurePrinterReady(queue, askAgain = false) {
      let check;
      try {
        check = await call("check_printer_setup", { queue, askAgain });
      } catch (error) {
        notify("error", errorText(error));
        return false;
      }
      for (const note of check.notes) notify("info", note);
      if (check.swap) {
        const swap = check.swap;
        swapAnswer?.(null);
        const serial = await new Promise<string | null>((resolve) => {
          swapAnswer = resolve;
          set({ printerSwapPrompt: swap });
        });
        if (serial === null) {
          notify("info", "Not sent. Choose the connected printer to print on it.");
          return false;
        }
        try {
          const text = await call("switch_queue_printer", {
            queue,
            serial,
            clear: swap.waiting.map((w) => w.id),
          });
          notify("success", text);
        } catch (error) {
          notify("error", errorText(error));
          return false;
        }
        return get().ensurePrinterReady(queue, askAgain);
      }
      if (check.question) {
        const question = check.question;
        modelAnswer?.(null);
        const mode = await new Promise<string | null>((resolve) => {
          modelAnswer = resolve;
          set({ printerModelPrompt: question });
        });
        if (mode === null) {
          notify("info", "Not sent. Choose which printer this is to print on it.");
          return false;
        }
        try {
          notify("success", await call("remember_printer_model", { queue, serial: question.serial, mode }));
          return true;
        } catch (error) {
          notify("error", `The printer could not be set up, so nothing was sent: ${errorText(error)}`);
          return false;
        }
      }
      return true;
    },
    resolvePrinterSwapPrompt(serial) {
      const resolve = swapAnswer;
      swapAnswer = null;
      set({ printerSwapPrompt: null });
      resolve?.(serial);
    },
    resolvePrinterModelPrompt(mode) {
      const resolve = modelAnswer;
      modelAnswer = null;
      set({ printerModelPrompt: null });
      resolve?.(mode);
    },

    async openSystemPrint(jobId, routedQueue = null, dpi = null) {
      set({
        systemPrintJobId: jobId,
        systemPrintPlan: null,
        systemPrintResult: null,
        systemPrintRoutedQueue: routedQueue,
        systemPrintDpi: dpi,
        systemPrintLoading: true,
      });
      try {
        const plan = await call("get_system_print_plan", { id: jobId });
        // A plan that arrives after the dialog closed or moved to another job is dropped.
        if (get().systemPrintJobId === jobId) set({ systemPrintPlan: plan, systemPrintLoading: false });
      } catch (error) {
        if (get().systemPrintJobId !== jobId) return;
        set({ systemPrintJobId: null, systemPrintLoading: false });
        notify("error", `Could not prepare the system print path: ${errorText(error)}`);
      }
    },
    closeSystemPrint: () =>
      set({
        systemPrintJobId: null,
        systemPrintPlan: null,
        systemPrintResult: null,
        systemPrintRoutedQueue: null,
        systemPrintDpi: null,
        systemPrintLoading: false,
      }),

    async submitSystemPrint({ queue, dpi, copies }, confirmed) {
      const jobId = get().systemPrintJobId;
      if (!jobId) return false;
      const items = systemPrintItems(get(), jobId, get().systemPrintPlan, queue);
      const left = unconfirmed(items, confirmed).length;
      if (items.length === 0 || left > 0) {
        notify("warning", `Not sent: confirm every checklist item (${left || "the list"} outstanding).`);
        return false;
      }
      if (!(await get().qualityGateForJob(jobId))) return false;
      if (!(await get().ensurePrinterReady(queue))) return false;
      const artworkId = get().jobs.find((j) => j.id === jobId)?.artworkId ?? null;
      set({ systemPrintSubmitting: true });
      try {
        const reply = await call("system_print_job", {
          req: { jobId, queue, dpi, copies, ...layerRequest() },
        });
        return await afterSend(reply, artworkId);
      } catch (error) {
        notify("error", `System print failed: ${errorText(error)}`);
        return false;
      } finally {
        set({ systemPrintSubmitting: false });
      }
    },

    async printQueuedJob(jobId, confirmed) {
      const gate = jobPrintGate(get(), jobId);
      const refuse = (text: string) => {
        notify("warning", `Not printed: ${text}`);
        return refused(text);
      };
      if (!gate.readiness.canPrint) return refuse(gate.readiness.reasons.join("; "));
      const left = unconfirmed(gate.items, confirmed).length;
      if (gate.items.length === 0 || left > 0)
        return refuse(`confirm every checklist item (${left || "the list"} outstanding)`);
      return get().jobAction(jobId, "PRINT");
    },

    async printCurrentSetup(confirmed) {
      // The smoother copy under way becomes the selection: queue what the page will show.
      await get().artworkSettled();
      const art = selectedArtworkOf(get());
      if (!art) return refused("No artwork selected");
      const id = await get().queueSetupOnce(art.fileName);
      if (!id) return refused("The job could not be created");
      const outcome = createdOutcome(get().jobs, id);
      if (outcome === "CREATED") return get().printQueuedJob(id, confirmed);
      const text =
        outcome === "RIP_FAILED"
          ? `Print not started — job "${art.fileName}" was queued but its RIP failed. Fix the error, then press RIP on the job in the queue.`
          : "The job was created, but the queue screen could not refresh. Nothing was sent. Do not press Print again; restart the app to reload the queue.";
      notify("warning", text);
      return refused(text);
    },

    async systemPrintCurrentSetup() {
      // The smoother copy under way becomes the selection: queue what the page will show.
      await get().artworkSettled();
      const art = selectedArtworkOf(get());
      if (!art) return refused("No artwork selected");
      const id = await get().queueSetupOnce(art.fileName);
      if (!id) return refused("The job could not be created");
      const outcome = createdOutcome(get().jobs, id);
      if (outcome === "CREATED") {
        await get().openSystemPrint(id);
        return done;
      }
      const text =
        outcome === "RIP_FAILED"
          ? `System print not started — job "${art.fileName}" was queued but its RIP failed. Fix the error, then press RIP on the job in the queue.`
          : "The job was created, but the queue screen could not refresh. System print was not opened. Do not press again; restart the app to reload the queue.";
      notify("warning", text);
      return refused(text);
    },

    openNativePrint: (jobId, profileId) => set({ nativePrint: { jobId, profileId } }),
    closeNativePrint: () => set({ nativePrint: null }),

    async nativePrintCurrentSetup() {
      // The smoother copy under way becomes the selection: queue what the page will show.
      await get().artworkSettled();
      const art = selectedArtworkOf(get());
      const profileId = get().activeProfileId;
      if (!art || !profileId) return refused("Select artwork, a platen and a printer profile first");
      const id = await get().queueSetupOnce(art.fileName);
      if (!id) return refused("The job could not be created");
      const outcome = createdOutcome(get().jobs, id);
      if (outcome === "CREATED") {
        set({ nativePrint: { jobId: id, profileId } });
        return done;
      }
      const text =
        outcome === "RIP_FAILED"
          ? `Not started — job "${art.fileName}" was queued but could not be prepared. Fix the error, then try again.`
          : "The job was created, but the queue could not refresh. Restart the app to reload it.";
      notify("warning", text);
      return refused(text);
    },

    async directPrintToGt3() {
      // The smoother copy under way becomes the selection: queue what the page will show.
      await get().artworkSettled();
      const art = selectedArtworkOf(get());
      if (!art) {
        notify("warning", "Select artwork first.");
        return refused("Select artwork first.");
      }
      const stop = (kind: "error" | "warning", text: string) => {
        notify(kind, text);
        return refused(text);
      };
      set({ directPrintSubmitting: true });
      try {
        const jobId = await get().queueSetupOnce(art.fileName);
        if (!jobId) return refused("The job could not be created");
        let plan = await call("get_system_print_plan", { id: jobId });
        if (plan.queueError) return stop("error", `OS print queues could not be listed: ${plan.queueError}`);
        let queue = gt3Queue(plan.queues);
        if (!queue) {
          try {
            const name = await call("add_gt3_queue", {});
            notify("success", `Added the print queue "${name}" for the Brother GT-3 on USB.`);
            plan = await call("get_system_print_plan", { id: jobId });
            queue = gt3Queue(plan.queues);
          } catch (error) {
            return stop(
              "error",
              `No Brother GT-3 print queue was found, and one could not be added: ${errorText(error)}`,
            );
          }
        }
        if (!queue) {
          const names = plan.queues.map((q) => q.name);
          return stop(
            "error",
            `No Brother GT-3 print queue found, so there is nowhere to send this. ${names.length ? `Queues on this machine: ${names.join(", ")}.` : "No OS print queues are configured on this machine."}`,
          );
        }
        if (plan.maxDpiForPage == null)
          return stop(
            "error",
            "This platen is too large to render at any allowed resolution, so there is nothing to send. Choose a smaller platen, or use the system-print dialog to pick a resolution by hand.",
          );
        // The dialog shows this plan at once; its checklist and submit check gate the send.
        set({
          systemPrintJobId: jobId,
          systemPrintPlan: plan,
          systemPrintResult: null,
          systemPrintRoutedQueue: queue.name,
          systemPrintDpi: plan.maxDpiForPage,
          systemPrintLoading: false,
        });
        return done;
      } catch (error) {
        return stop("error", `Send to the GT-3 failed: ${errorText(error)}`);
      } finally {
        set({ directPrintSubmitting: false });
      }
    },
  };
};

export { activePlatenOf };
