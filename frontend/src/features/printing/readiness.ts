// What the production bar shows and allows: job status labels, printer state tones, the printer chip,
// the queue summary, whether the native PRINT path can start, and the short status texts.
import type { CupsQueueInfo, JobData, JobStatus, PrinterState, PrinterStatus } from "../../api/records.gen";
import { inkSystemRefusal, isGt3Profile, jobStatusOrder } from "../../model/jobSettings";
import { queueStopped } from "../../model/printQueues";
import { entirelyOutside, overhangReport, printableArea } from "../../model/placement";
import type { Placement, Platen, PrintMode, PrinterProfile } from "../../model/records";

export type { StatusStyle } from "../../model/jobStatus";
export { jobStatusLabels } from "../../model/jobStatus";
import { jobStatusLabels } from "../../model/jobStatus";

export type Tone = "ok" | "neutral" | "warn" | "danger";
export type Glyph = "check" | "pause" | "play" | "offline" | "triangle" | "unknown";

export function printerStateTone(state: string): Tone {
  switch (state) {
    case "READY":
    case "PRINTING":
      return "ok";
    case "OFFLINE":
      return "warn";
    case "ERROR":
      return "danger";
    default:
      return "neutral";
  }
}

export function printerStateGlyph(state: string): Glyph {
  switch (state) {
    case "READY":
      return "check";
    case "BUSY":
    case "PAUSED":
      return "pause";
    case "PRINTING":
      return "play";
    case "OFFLINE":
    case "DISCONNECTED":
      return "offline";
    case "ERROR":
      return "triangle";
    default:
      return "unknown";
  }
}

export type ChipKind = "NATIVE_LIVE" | "QUEUE_ONLY" | "QUEUE_STOPPED" | "NONE";
export type PrinterChip = { kind: ChipKind; label: string; detail: string };

const queuesName = (queues: readonly CupsQueueInfo[]) =>
  queues.length === 1 ? queues[0]!.name : `${queues.length} queues`;

export function printerChip(status: PrinterStatus | null, queues: readonly CupsQueueInfo[]): PrinterChip {
  if (status && status.state !== "DISCONNECTED")
    return {
      kind: "NATIVE_LIVE",
      label: status.message || "Printer connected",
      detail: "This app holds a live connection and can drive the machine directly.",
    };
  const running = queues.filter((q) => !queueStopped(q));
  if (running.length > 0)
    return {
      kind: "QUEUE_ONLY",
      label: `Via system driver — ${queuesName(running)}`,
      detail:
        "This app has no NATIVE connection, so it cannot compose the machine's own job language. A printer is still reachable through an operating-system queue, which is how jobs print today — with the driver owning colour and generating the white.",
    };
  if (queues.length > 0)
    return {
      kind: "QUEUE_STOPPED",
      label: `Queue stopped — ${queuesName(queues)}`,
      detail: `The operating-system queue ${queues.map((q) => `"${q.name}"`).join(", ")} was found but is stopped, so jobs sent now wait instead of printing. Resume it (the Resume control in the OS printer settings, or cupsenable) — re-running discovery finds the same stopped queue.`,
    };
  return {
    kind: "NONE",
    label: "No printer found yet",
    detail:
      "No native connection and no operating-system print queue has been seen. If a printer is plugged in, run discovery — a queue that exists but has not been looked for is not the same as one that is absent.",
  };
}

export type QueueSummary = {
  counts: Partial<Record<JobStatus, number>>;
  total: number;
  current: JobData | null;
};

export function queueSummary(jobs: readonly JobData[]): QueueSummary {
  const counts: Partial<Record<JobStatus, number>> = {};
  for (const j of jobs) counts[j.status] = (counts[j.status] ?? 0) + 1;
  const current =
    jobs.find((j) => j.status === "PRINTING") ?? jobs.find((j) => j.status === "PAUSED") ?? null;
  return { counts, total: jobs.length, current };
}

/** The statuses present in a summary, in display order, with "<count> <label>". */
export const summaryChips = (s: QueueSummary): { status: JobStatus; text: string }[] =>
  jobStatusOrder
    .filter((status) => (s.counts[status] ?? 0) > 0)
    .map((status) => ({ status, text: `${s.counts[status]} ${jobStatusLabels[status].label}` }));

export type CreatedOutcome = "CREATED" | "RIP_FAILED" | "NOT_VISIBLE";

export function createdOutcome(jobs: readonly JobData[], id: string): CreatedOutcome {
  const job = jobs.find((j) => j.id === id);
  if (!job) return "NOT_VISIBLE";
  return job.status === "ERROR" ? "RIP_FAILED" : "CREATED";
}

export type ReadinessInput = {
  artworkSelected: boolean;
  placement: Placement | null;
  platen: Platen | null;
  profile: PrinterProfile | null;
  status: Pick<PrinterStatus, "state"> | null;
  mode: PrintMode;
  route: "NATIVE" | "OTHER";
};

export type Readiness = { canPrint: boolean; reasons: string[]; warnings: string[] };

export const gt3NativeUnavailable =
  "Use “Send to GT-3” — native printing is unavailable on this machine: its MAT command set is undecoded, so the adapter refuses every operation.";

/** The pieces of the setup that are missing, each a reason. */
export function missingPieces(
  i: Pick<ReadinessInput, "artworkSelected" | "placement" | "platen" | "profile">,
) {
  return [
    ...(i.artworkSelected ? [] : ["No artwork selected"]),
    ...(i.placement ? [] : ["Artwork has no placement on the platen"]),
    ...(i.platen ? [] : ["No platen selected"]),
    ...(i.profile ? [] : ["No printer profile selected"]),
  ];
}

export function printReadiness(i: ReadinessInput): Readiness {
  const reasons = missingPieces(i);
  const warnings: string[] = [];
  if (i.placement && i.platen) {
    if (entirelyOutside(i.placement, printableArea(i.platen)))
      reasons.push("The artwork is entirely outside the printable area — none of it would print");
    else {
      const note = overhangReport(i.platen, i.placement)?.note;
      if (note) warnings.push(note);
    }
  }
  const state = i.status?.state;
  if (i.route === "NATIVE") {
    // The GT-3's own adapter refuses every operation, and any other connected adapter is another
    // machine: a GT-3 job has no native path, connected or not.
    if (i.profile && isGt3Profile(i.profile)) reasons.push(gt3NativeUnavailable);
    else if (!state || state === "DISCONNECTED") reasons.push("No printer connected");
    else if (state === "PAUSED")
      reasons.push("A print is paused — resume or cancel it before starting another");
    else if (state !== "READY") reasons.push(`Printer is ${state}`);
  } else if (state === "PAUSED")
    reasons.push("A print is paused — resume or cancel it before starting another");
  if (i.profile) {
    const refusal = inkSystemRefusal(i.profile, i.mode);
    if (refusal) reasons.push(refusal);
  }
  return { canPrint: reasons.length === 0, reasons, warnings };
}

const percentOf = (progress: number) => Math.min(100, Math.max(0, Math.round(progress * 100)));
const known = (p: number | null | undefined): p is number => typeof p === "number" && Number.isFinite(p);

/** "PRINTING 42%" while printing or busy with a known progress; otherwise the state alone. */
export function stateLabel(status: Pick<PrinterStatus, "state" | "progress">): string {
  if ((status.state === "PRINTING" || status.state === "BUSY") && known(status.progress))
    return `${status.state} ${percentOf(status.progress)}%`;
  return status.state;
}

/** The percent a job's progress bar shows, or null when the printer did not report one. */
export function jobProgress(status: Pick<PrinterStatus, "state" | "progress"> | null): number | null {
  if (!status || !known(status.progress)) return null;
  const moving: readonly PrinterState[] = ["PRINTING", "BUSY", "PAUSED"];
  return moving.includes(status.state) ? percentOf(status.progress) : null;
}

/** "CACHED 1.5s" when the reading came from the adapter's cache; null for a live reading. */
export function cachedBadge(status: Pick<PrinterStatus, "cachedReadingAgeMs"> | null): string | null {
  const age = status?.cachedReadingAgeMs;
  if (!known(age)) return null;
  return `CACHED ${(Math.max(0, age) / 1000).toFixed(1)}s`;
}

export const cachedBadgeTip =
  "This reading was served from the adapter's cache, not read from the printer on this poll. A change at the machine since then is not reflected here yet.";

/** The white-stack badge text, or null when no layer is laid before the colour pass. */
export function whiteStackText(whiteOnlyPasses: number, yellowLayer: boolean): string | null {
  if (whiteOnlyPasses <= 0) return yellowLayer ? "yellow layer first" : null;
  const layers = `${whiteOnlyPasses} white ${whiteOnlyPasses === 1 ? "layer" : "layers"}`;
  return yellowLayer ? `${layers} + yellow first` : `${layers} first`;
}

export const densityTiers = 6;

/**
 * The bar's density tier after a layout change: from one tier below the previous one when that still
 * overflows (else from 0), rising one step at a time while the left part overflows, up to the last.
 */
export function densityTier(previous: number, overflowsAt: (tier: number) => boolean): number {
  let tier = overflowsAt(Math.max(previous - 1, 0)) ? previous : 0;
  while (tier < densityTiers && overflowsAt(tier)) tier++;
  return tier;
}

export type Note = { texts: string[]; tone: "calm" | "attention" };

export type NotesInput = {
  /** The send button is armed with this duplicate warning. */
  armedWarning: string | null;
  sendReasons: readonly string[];
  printShown: boolean;
  readiness: Readiness;
};

/**
 * The notes beside the bar's print buttons, at most two: the send note (an armed warning, else the
 * reasons sending is blocked) and the print note (the reasons PRINT is blocked), merged into one when
 * both are calm and start alike; with neither, the readiness warnings.
 */
export function reasonNotes(i: NotesInput): { send?: Note; print?: Note } {
  const notes: { send?: Note; print?: Note } = {};
  const canSend = i.sendReasons.length === 0;
  if (i.armedWarning) notes.send = { texts: [i.armedWarning], tone: "attention" };
  else if (!canSend) notes.send = { texts: [...i.sendReasons], tone: "calm" };
  if (i.printShown && !i.readiness.canPrint) notes.print = { texts: i.readiness.reasons, tone: "calm" };
  if (notes.send?.tone === "calm" && notes.print && notes.send.texts[0] === notes.print.texts[0]) {
    notes.send = { texts: [...new Set([...notes.send.texts, ...notes.print.texts])], tone: "calm" };
    delete notes.print;
  }
  if (!notes.send && !notes.print && i.readiness.warnings.length)
    notes.print = { texts: i.readiness.warnings, tone: "calm" };
  else if (canSend && !notes.send && i.readiness.warnings.length)
    notes.send = { texts: i.readiness.warnings, tone: "calm" };
  return notes;
}
