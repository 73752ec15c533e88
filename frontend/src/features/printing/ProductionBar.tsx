// The bar along the bottom of the print studio: which printer the app can reach and how, what the
// queue holds and what is printing, the printer's alerts, and the ways to print the current setup.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import type { ComponentType, RefObject } from "react";
import { actions } from "../../actions/actions";
import { isGt3Profile } from "../../model/jobSettings";
import { placementPresets } from "../../model/placement";
import { keyOutChecklistItem } from "../../model/pureWhite";
import { reportQueues } from "../../model/printQueues";
import { sizeText } from "../../model/units";
import { useShallow } from "zustand/react/shallow";
import { useApp } from "../../store/appStore";
import { activePlatenOf, selectedArtworkOf } from "../artwork";
import "./printing.css";
import { ChecklistDialog } from "./ChecklistDialog";
import { nativeChecklist } from "./checklist";
import { PresetForm } from "./PresetsSection";
import type { Note, Readiness } from "./readiness";
import {
  cachedBadge,
  cachedBadgeTip,
  densityTier,
  jobProgress,
  missingPieces,
  printerChip,
  printerStateGlyph,
  printerStateTone,
  printReadiness,
  queueSummary,
  reasonNotes,
  stateLabel,
  summaryChips,
  whiteStackText,
} from "./readiness";
import { duplicateWarning, gt3Queue, jobInFlight, lastSubmission, sendReasons } from "./systemPrint";

const glyphText = { check: "✓", pause: "⏸", play: "▶", offline: "○", triangle: "⚠", unknown: "?" } as const;
const printPartHidden = new Set(["HOME", "SUBLIMATION", "LASER", "CRICUT", "THREE_D", "EMBROIDERY"]);
const withoutExtension = (name: string) => name.replace(/\.[^.]+$/, "");

/**
 * The panel the Jobs button opens. The queue owns it and the shell hands it in, so printing and
 * the queue (whose rows open the print checklist) do not import each other.
 */
export type JobsPanelView = ComponentType<{
  onClose: () => void;
  anchor: RefObject<HTMLElement>;
  gt3Queue?: string | null;
}>;

function PrinterChipView() {
  const status = useApp((s) => s.printerStatus);
  const report = useApp((s) => s.hardwareReport);
  const adapters = useApp((s) => s.adapters);
  const adapterId = useApp((s) => s.connectedAdapterId);
  const chip = printerChip(status, reportQueues(report) ?? []);
  if (chip.kind === "NONE")
    return (
      <button
        type="button"
        className="printer-chip"
        title={chip.detail}
        onClick={() => void actions.perform("machine.add")}
      >
        <span className="pill pill--neutral" title={chip.detail}>
          Not known
        </span>{" "}
        {chip.label} <span className="printer-chip__action">Add Printer</span>
      </button>
    );
  if (chip.kind !== "NATIVE_LIVE" || !status)
    return (
      <span className="printer-chip" title={chip.detail}>
        {chip.kind === "QUEUE_STOPPED" ? (
          <span className="pill pill--warn">Queue stopped</span>
        ) : (
          <span
            className="pill pill--neutral"
            title="The CUPS print queue reports the queue, not the printer."
          >
            Not known
          </span>
        )}{" "}
        {chip.label} <span className="muted">system driver</span>
      </span>
    );
  const cached = cachedBadge(status);
  const name = adapters.find((a) => a.id === adapterId)?.name ?? "Printer";
  return (
    <span className="printer-chip" title={chip.detail} data-testid="printer-chip">
      <span className={`pill pill--${printerStateTone(status.state)}`}>
        {glyphText[printerStateGlyph(status.state)]} {stateLabel(status)}
      </span>{" "}
      {name}
      {cached && (
        <span className="pill pill--neutral" title={cachedBadgeTip}>
          {cached}
        </span>
      )}
      {status.isSimulation && <span className="simulation-banner">SIMULATION</span>}
    </span>
  );
}

function QueuePart({ JobsPanel }: { JobsPanel: JobsPanelView }) {
  const jobs = useApp((s) => s.jobs);
  const status = useApp((s) => s.printerStatus);
  const alerts = status?.alerts ?? [];
  const summary = queueSummary(jobs);
  const current = summary.current;
  const progress = jobProgress(status);
  const hardwareReport = useApp((s) => s.hardwareReport);
  const gt3Name = gt3Queue(reportQueues(hardwareReport) ?? [])?.name ?? null;
  const [panelOpen, setPanelOpen] = useState(false);
  const jobsButton = useRef<HTMLButtonElement>(null);
  const closePanel = useCallback(() => setPanelOpen(false), []);
  return (
    <>
      <button
        ref={jobsButton}
        type="button"
        aria-expanded={panelOpen}
        className="button button--ghost"
        title="Jobs and printing status"
        onClick={() => setPanelOpen((open) => !open)}
      >
        Jobs{" "}
        {summary.total === 0 ? (
          <span className="muted">Queue empty</span>
        ) : (
          <>
            <span className="pill pill--neutral">{summary.total}</span>
            <span className="production-bar__summary">
              {summaryChips(summary).map((c) => (
                <span key={c.status} className="pill pill--neutral">
                  {c.text}
                </span>
              ))}
            </span>
          </>
        )}
      </button>
      {panelOpen && <JobsPanel anchor={jobsButton} onClose={closePanel} gt3Queue={gt3Name} />}
      {current && (
        <span className="production-bar__current">
          {current.name}
          {current.status === "PAUSED" && <span className="pill pill--warn">Paused</span>}
          <span
            className="progress"
            role="progressbar"
            aria-valuenow={progress ?? undefined}
            aria-label="Print progress"
          >
            <span className="progress__fill" style={{ width: `${progress ?? 0}%` }} />
          </span>
          <span className="muted">
            {progress !== null
              ? `${progress}%`
              : !status
                ? "Progress not known · printer not asked"
                : status.isSimulation
                  ? "Simulated · no progress reported"
                  : "Progress not reported by the printer"}
          </span>
          {current.quantity > 1 && (
            <span className="muted">
              {current.completedQuantity} / {current.quantity} pieces
            </span>
          )}
        </span>
      )}
      {alerts.slice(0, 3).map((a) => (
        <span key={a} className="pill pill--warn">
          {a}
        </span>
      ))}
      {alerts.length > 3 && (
        <span className="pill pill--warn" title={alerts.join("\n")}>
          +{alerts.length - 3} more
        </span>
      )}
    </>
  );
}

function ReasonNote({ id, note }: { id: string; note: Note }) {
  return (
    <span id={id} className={`reason-note reason-note--${note.tone}`} title={note.texts.join("\n")}>
      {note.texts[0]}
    </span>
  );
}

function PrintPart() {
  // Only the fields this part shows or acts on: a change anywhere else in the store leaves it alone.
  const s = useApp(
    useShallow((x) => ({
      activePlatenId: x.activePlatenId,
      activeProfileId: x.activeProfileId,
      adapters: x.adapters,
      area: x.area,
      artwork: x.artwork,
      connectedAdapterId: x.connectedAdapterId,
      directPrintSubmitting: x.directPrintSubmitting,
      directPrintToGt3: x.directPrintToGt3,
      hardwareReport: x.hardwareReport,
      historyEntries: x.historyEntries,
      jobSettings: x.jobSettings,
      jobs: x.jobs,
      lastDirectPrint: x.lastDirectPrint,
      measureArtworkPureWhite: x.measureArtworkPureWhite,
      placement: x.placement,
      platens: x.platens,
      printCurrentSetup: x.printCurrentSetup,
      printMode: x.printMode,
      printerStatus: x.printerStatus,
      profiles: x.profiles,
      selectedArtworkId: x.selectedArtworkId,
      systemPrintCurrentSetup: x.systemPrintCurrentSetup,
      nativePrintCurrentSetup: x.nativePrintCurrentSetup,
      unit: x.unit,
      userMode: x.userMode,
      whiteOnlyPasses: x.whiteOnlyPasses,
      yellowLayer: x.yellowLayer,
    })),
  );
  const art = selectedArtworkOf(s);
  const platen = activePlatenOf(s);
  const profile = s.profiles.find((p) => p.id === s.activeProfileId) ?? null;
  const status = s.printerStatus;
  const [checklistOpen, setChecklistOpen] = useState(false);
  const [formOpen, setFormOpen] = useState(false);
  const [preparing, setPreparing] = useState(false);
  const [armed, setArmed] = useState(false);
  useEffect(() => setArmed(false), [s.area, s.printMode]);

  const readiness: Readiness = printReadiness({
    artworkSelected: art !== null,
    placement: s.placement,
    platen,
    profile,
    status,
    mode: s.printMode,
    route: "NATIVE",
  });
  const gt3 = profile !== null && isGt3Profile(profile);
  const printShown = !(s.userMode === "SIMPLE" && gt3);
  const complete = art && s.placement && platen && profile;
  const queues = reportQueues(s.hardwareReport) ?? [];
  const gt3Name = gt3Queue(queues)?.name ?? null;
  const send = sendReasons({
    missing: missingPieces({ artworkSelected: art !== null, placement: s.placement, platen, profile }),
    queues,
    profile,
    mode: s.printMode,
    inFlight: jobInFlight(s.jobs),
    printerState: status?.state ?? null,
  });
  const canSend = send.length === 0;
  const warning =
    canSend && art
      ? duplicateWarning(
          lastSubmission(s.lastDirectPrint, s.historyEntries, art.id),
          art.id,
          gt3Name,
          Date.now(),
        )
      : null;

  const notes = reasonNotes({
    armedWarning: armed ? warning : null,
    sendReasons: send,
    printShown,
    readiness,
  });

  const queueThenOpen = async () => {
    setPreparing(true);
    try {
      await s.systemPrintCurrentSetup();
    } finally {
      setPreparing(false);
    }
  };
  const [preparingNative, setPreparingNative] = useState(false);
  const queueThenOpenNative = async () => {
    setPreparingNative(true);
    try {
      await s.nativePrintCurrentSetup();
    } finally {
      setPreparingNative(false);
    }
  };

  const confirmPrint = async (confirmed: ReadonlySet<string>) => {
    await s.printCurrentSetup(confirmed);
    setChecklistOpen(false);
  };

  const stack = whiteStackText(s.whiteOnlyPasses, s.yellowLayer);
  const sendPrimary = !printShown || !profile || gt3;
  const adapterName = s.adapters.find((a) => a.id === s.connectedAdapterId)?.name ?? null;

  return (
    <div className="production-bar__print">
      <button
        type="button"
        className="button"
        disabled={!s.placement}
        title={
          s.placement
            ? "Save this design with its platen, placement and print settings as a preset, to print again later from Inspector → Presets"
            : "Place artwork on the platen first"
        }
        onClick={() => setFormOpen(true)}
      >
        Save print
      </button>
      {formOpen && s.placement && (
        <PresetForm
          initialName={art ? withoutExtension(art.fileName) : ""}
          onClose={() => setFormOpen(false)}
        />
      )}
      <button
        type="button"
        className="button"
        disabled={!complete || preparing}
        title={
          complete
            ? "Renders the placed artwork to an image and submits it to an operating-system print queue. Does NOT use the RIP: the vendor driver separates the page and generates the white, so this app's colour management, ink limits and white shaping do not apply — only the underbase switch and density reach the driver. The job is queued and RIPped first so it remains printable either way."
            : "Select artwork, a platen and a printer profile first"
        }
        onClick={() => void queueThenOpen()}
      >
        {preparing ? "Preparing…" : "Print via system driver"}
      </button>
      {profile && !gt3 && (
        <button
          type="button"
          className="button"
          disabled={!complete || preparingNative}
          title={
            complete
              ? "Prints with Quorvex's own Epson driver — the path that can lay white on a converted Epson. Locked on each printer until its White ink setup (Production Center → Maintenance) is proved."
              : "Select artwork, a platen and a printer profile first"
          }
          onClick={() => void queueThenOpenNative()}
        >
          {preparingNative ? "Preparing…" : "Print with Quorvex driver…"}
        </button>
      )}
      {printShown && (
        <button
          type="button"
          className={`button ${sendPrimary ? "" : "button--primary"}`}
          aria-disabled={!readiness.canPrint}
          aria-describedby={notes.print ? "print-note" : undefined}
          title={readiness.canPrint ? undefined : readiness.reasons.join("\n")}
          onClick={() => readiness.canPrint && setChecklistOpen(true)}
        >
          PRINT
        </button>
      )}
      {stack && (
        <span className="pill pill--neutral" title="White-only layers laid before the colour pass">
          {stack}
        </span>
      )}
      <button
        type="button"
        className={`button ${sendPrimary ? "button--primary" : ""} ${armed ? "button--armed" : ""}`}
        aria-disabled={!canSend || s.directPrintSubmitting}
        aria-describedby={notes.send ? "send-note" : undefined}
        title={
          armed && warning
            ? warning
            : canSend
              ? `Queues this design and opens the send to ${gt3Name ? `"${gt3Name}"` : "the Brother GT-3"} through the OS driver, with its checklist: nothing is sent until you confirm it. The page is rendered at the maximum resolution this app allows, which makes the spool file larger and the send slower than the dialog's default.`
              : send.join("\n")
        }
        onMouseLeave={() => setArmed(false)}
        onBlur={() => setArmed(false)}
        onClick={() => {
          if (!canSend || s.directPrintSubmitting) return;
          if (warning && !armed) {
            setArmed(true);
            return;
          }
          setArmed(false);
          void s.directPrintToGt3();
        }}
      >
        {s.directPrintSubmitting ? "Preparing…" : armed ? "Send again?" : "Send to GT-3"}
      </button>
      {notes.send && <ReasonNote id="send-note" note={notes.send} />}
      {notes.print && <ReasonNote id="print-note" note={notes.print} />}
      {checklistOpen && art && platen && profile && s.placement && (
        <ChecklistDialog
          fileName={art.fileName}
          simulated={status?.isSimulation === true}
          items={nativeChecklist({
            platen,
            placement: s.placement,
            settings: s.jobSettings,
            mode: s.printMode,
            unit: s.unit,
            profile,
            adapterName,
            alerts: status?.alerts ?? [],
            simulated: status?.isSimulation === true,
            connected: s.connectedAdapterId !== null,
            whiteKeyOut: keyOutChecklistItem(art, profile, s.jobSettings.underbase.enabled),
          })}
          measure={{ artworkId: art.id, run: () => s.measureArtworkPureWhite(art.id) }}
          onCancel={() => setChecklistOpen(false)}
          onConfirm={confirmPrint}
        />
      )}
    </div>
  );
}

/**
 * Keeps the bar's density tier (its `data-density`, read by the style sheet) as roomy as the left part
 * allows: recomputed once per animation frame after a layout change or a window resize, and skipped
 * while the window width and the bar's texts are what they were.
 */
function useDensity(bar: React.RefObject<HTMLElement | null>, left: React.RefObject<HTMLDivElement | null>) {
  useLayoutEffect(() => {
    const el = bar.current;
    const part = left.current;
    if (!el || !part) return;
    let frame = 0;
    let seen = "";
    let tier = 0;
    const measure = () => {
      const key = `${window.innerWidth}\u0000${el.textContent ?? ""}`;
      if (key === seen || el.clientWidth === 0) return;
      seen = key;
      const overflowsAt = (t: number) => {
        el.dataset.density = String(t);
        return part.scrollWidth > part.clientWidth;
      };
      tier = densityTier(tier, overflowsAt);
      el.dataset.density = String(tier);
    };
    const schedule = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(measure);
    };
    schedule();
    const observer = new ResizeObserver(schedule);
    observer.observe(el);
    const mutations = new MutationObserver(schedule);
    mutations.observe(el, { childList: true, subtree: true, characterData: true });
    window.addEventListener("resize", schedule);
    return () => {
      cancelAnimationFrame(frame);
      observer.disconnect();
      mutations.disconnect();
      window.removeEventListener("resize", schedule);
    };
  }, [bar, left]);
}

export function ProductionBar({ jobsPanel }: { jobsPanel: JobsPanelView }) {
  const area = useApp((s) => s.area);
  const mode = useApp((s) => s.printMode);
  const art = useApp(selectedArtworkOf);
  const placement = useApp((s) => s.placement);
  const preset = useApp((s) => s.placementPreset);
  const unit = useApp((s) => s.unit);
  const showArtwork = (area === "PRINT" || area === "CREATE") && mode === "DTG" && art && placement;
  const showPrint = !printPartHidden.has(area) && !(area === "PRINT" && mode !== "DTG");
  const bar = useRef<HTMLElement>(null);
  const left = useRef<HTMLDivElement>(null);
  useDensity(bar, left);
  return (
    <footer ref={bar} className="production-bar" aria-label="Production bar" data-density={0}>
      <div ref={left} className="production-bar__left">
        <PrinterChipView />
        <QueuePart JobsPanel={jobsPanel} />
        {showArtwork && (
          <span className="production-bar__art">
            {art.fileName}
            {preset !== "CUSTOM" && <span className="muted"> · {placementPresets[preset].label}</span>}
            <span className="muted"> · {sizeText(placement.widthMm, placement.heightMm, unit)}</span>
          </span>
        )}
      </div>
      {showPrint && <PrintPart />}
    </footer>
  );
}
