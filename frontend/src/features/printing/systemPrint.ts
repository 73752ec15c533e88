// The rules of printing through the operating system's queue: the dialog's starting form, whether a
// submission may go, the notice an outcome raises, the Brother GT-3 queue of a list, and the guard
// against sending the same garment twice.
import type {
  CommandRunResult,
  CupsQueueInfo,
  HistoryEntry,
  JobData,
  SystemPrintJobReply,
  SystemPrintPlan,
} from "../../api/records.gen";
import { inkSystemRefusal } from "../../model/jobSettings";
import { queueStopped } from "../../model/printQueues";
import type { PrintMode, PrinterProfile } from "../../model/records";
import type { NoticeKind } from "../../store/slice";

export type SystemPrintForm = { queue: string; dpi: number | string; copies: number | string };

export function initialForm(
  plan: SystemPrintPlan,
  routedQueue: string | null,
  dpi: number | null = null,
): SystemPrintForm {
  const names = plan.queues.map((q) => q.name);
  const queue =
    routedQueue && names.includes(routedQueue) ? routedQueue : names.length === 1 ? names[0]! : "";
  return { queue, dpi: dpi ?? plan.defaultDpi, copies: 1 };
}

export type InFlight = Pick<JobData, "name" | "status"> | null;

/** The job of this app's queue that is driving the machine now: printing, else paused. */
export const jobInFlight = (jobs: readonly JobData[]): InFlight =>
  jobs.find((j) => j.status === "PRINTING") ?? jobs.find((j) => j.status === "PAUSED") ?? null;

export type SubmitCheckInput = {
  plan: SystemPrintPlan | null;
  form: SystemPrintForm;
  checklistIds: readonly string[];
  ticked: ReadonlySet<string>;
  busy: boolean;
  mode: PrintMode;
  profile: PrinterProfile | null;
  inFlight: InFlight;
  printerState: string | null;
};

const inkOrProfileReason = (profile: PrinterProfile | null, mode: PrintMode): string | null =>
  profile
    ? inkSystemRefusal(profile, mode)
    : "This job's printer profile could not be found, so the app cannot check that the installed ink matches the print mode";

const secondStream = (
  inFlight: NonNullable<InFlight>,
  verb: "Submitting through the OS driver now" | "Sending now",
) =>
  `"${inFlight.name}" is ${inFlight.status} in this app's queue. ${verb} would put a SECOND stream on the same head and bed — wait for it to finish or cancel it first.`;

const machineDriven = (state: string, verb: "submitting" | "sending") =>
  `The connected printer reports ${state}. Something is already driving the machine; ${verb} now risks two jobs moving the same bed at once.`;

export function submitCheck(i: SubmitCheckInput): { ok: boolean; reasons: string[] } {
  if (!i.plan) return { ok: false, reasons: ["Loading this job's print plan…"] };
  const reasons: string[] = [];
  const { plan, form } = i;
  if (plan.queueError) reasons.push(`OS print queues could not be listed: ${plan.queueError}`);
  else if (plan.queues.length === 0)
    reasons.push(
      "No OS print queues are configured on this machine — add the printer in the operating system's printer settings first",
    );
  else if (!form.queue) reasons.push("Select the OS print queue to submit to");
  else if (!plan.queues.some((q) => q.name === form.queue))
    reasons.push(`Queue "${form.queue}" is no longer configured on this machine`);
  const ink = inkOrProfileReason(i.profile, i.mode);
  if (ink) reasons.push(ink);
  if (i.inFlight) reasons.push(secondStream(i.inFlight, "Submitting through the OS driver now"));
  else if (i.printerState === "PRINTING" || i.printerState === "BUSY")
    reasons.push(machineDriven(i.printerState, "submitting"));
  const dpi = typeof form.dpi === "number" ? form.dpi : Number(String(form.dpi).trim() || NaN);
  if (!Number.isFinite(dpi) || dpi < plan.minDpi || dpi > plan.maxDpi)
    reasons.push(`Page render resolution must be between ${plan.minDpi} and ${plan.maxDpi} dpi`);
  const copies = typeof form.copies === "number" ? form.copies : Number(String(form.copies).trim() || NaN);
  if (!Number.isInteger(copies) || copies < 1) reasons.push("Copies must be a whole number of at least 1");
  const outstanding = i.checklistIds.filter((id) => !i.ticked.has(id)).length;
  if (outstanding > 0) reasons.push(`Confirm every checklist item (${outstanding} outstanding)`);
  if (i.busy) reasons.push("A submission is already in progress");
  return { ok: reasons.length === 0, reasons };
}

export const whiteLayersText = (n: number) => (n === 1 ? "1 white layer" : `${n} white layers`);
const stderrOf = (r: CommandRunResult | null | undefined) =>
  r?.stderr?.trim() || "the spooler reported no error text";

export type Notice = { kind: NoticeKind; text: string };

/** What the spooler accepted of one send. */
export function accepted(reply: SystemPrintJobReply) {
  const o = reply.outcome;
  return {
    whiteLayers: o.whitePasses.filter((p) => p.success).length,
    yellow: o.yellowPass?.success === true,
    colour: o.submission?.success === true,
  };
}

export function outcomeNotice(reply: SystemPrintJobReply): Notice {
  const o = reply.outcome;
  const q = reply.queue;
  const a = accepted(reply);
  const beforeIt = (garment: string, cleared: string) =>
    a.whiteLayers === 0
      ? "No white layer was accepted before it."
      : `The spooler accepted ${whiteLayersText(a.whiteLayers)} before it; if they printed, the garment on the platen has white and no ${garment}. ${cleared}`;
  if (!o.submission) {
    if (o.yellowPass && !o.yellowPass.success)
      return {
        kind: "error",
        text: `The yellow layer was refused by "${q}": ${stderrOf(o.yellowPass)}. The print was NOT sent. ${beforeIt("print", "The layers have been cleared, so sending again sends the colour pass only.")}`,
      };
    const refused = o.whitePasses.find((p) => !p.success);
    return {
      kind: "error",
      text: `White layer ${o.whitePasses.length} was refused by "${q}": ${stderrOf(refused)}. Colour was NOT sent. ${beforeIt("colour", "The stack has been cleared, so sending again sends the colour pass only.")}`,
    };
  }
  if (!o.submission.success) {
    if (a.whiteLayers > 0)
      return {
        kind: "error",
        text: `The spooler accepted ${whiteLayersText(a.whiteLayers)}, then "${q}" refused the colour pass: ${stderrOf(o.submission)}. If the white printed, the garment on the platen has white and no colour. The stack has been cleared, so sending again sends the colour pass only.`,
      };
    return { kind: "error", text: `The OS print queue "${q}" refused the job: ${stderrOf(o.submission)}` };
  }
  const layers = [
    ...(a.whiteLayers ? [whiteLayersText(a.whiteLayers)] : []),
    ...(a.yellow ? ["the yellow layer"] : []),
  ];
  const lead = layers.length ? `${layers.join(", ")}, then the colour pass submitted` : "Submitted";
  const id = o.submission.jobId;
  return {
    kind: "success",
    text: id
      ? `${lead} to "${q}" as spooler job ${id}. This app cannot follow it from here — check the OS print queue for progress.`
      : `${lead} to "${q}". The spooler did not report a job id, so check the OS print queue to confirm it arrived.`,
  };
}

/** The Brother GT-3 queue of a list: the first idle one whose description names a GT-3, else the first. */
export function gt3Queue(queues: readonly CupsQueueInfo[]): CupsQueueInfo | null {
  const named = queues.filter((q) =>
    [q.deviceUri, q.driver, q.description, q.name]
      .map((s) => s ?? "")
      .join("")
      .toUpperCase()
      .replace(/[^A-Z0-9]/g, "")
      .includes("GT3"),
  );
  return named.find((q) => q.state === "idle") ?? named[0] ?? null;
}

export type LastDirectPrint = {
  artworkId: string;
  queue: string;
  atMs: number;
  whiteLayersAccepted: number;
  yellowAccepted: boolean;
  colourAccepted: boolean;
};

export const duplicateWindowMs = 120_000;

/** The newer of this session's last send and the newest system print of the artwork in the history. */
export function lastSubmission(
  last: LastDirectPrint | null,
  history: readonly HistoryEntry[],
  artworkId: string,
): LastDirectPrint | null {
  let newest: LastDirectPrint | null = null;
  for (const e of history) {
    const atMs = Date.parse(e.completedAt);
    if (!e.systemPrint || e.job.artworkId !== artworkId || !Number.isFinite(atMs)) continue;
    if (!newest || atMs > newest.atMs)
      newest = {
        artworkId,
        queue: e.systemPrint.queue,
        atMs,
        whiteLayersAccepted: 0,
        yellowAccepted: false,
        colourAccepted: true,
      };
  }
  if (!last) return newest;
  return !newest || last.atMs >= newest.atMs ? last : newest;
}

/** The warning that arms "Send to GT-3" before a second send of the same artwork, or null. */
export function duplicateWarning(
  last: LastDirectPrint | null,
  artworkId: string,
  queue: string | null,
  nowMs: number,
): string | null {
  if (!last || last.artworkId !== artworkId) return null;
  if (queue && last.queue !== queue) return null;
  const age = nowMs - last.atMs;
  if (age < 0 || age > duplicateWindowMs) return null;
  const s = Math.floor(age / 1000);
  const layers = [
    ...(last.whiteLayersAccepted ? [whiteLayersText(last.whiteLayersAccepted)] : []),
    ...(last.yellowAccepted ? ["the yellow layer"] : []),
  ];
  if (layers.length && !last.colourAccepted)
    return `${s}s ago the spooler accepted ${layers.join(" and ")} for this artwork on "${last.queue}", and the colour pass was NOT sent. If they printed, the garment on the platen has those layers and no print. Sending again sends the colour pass only — the layers have been cleared. Click again to confirm.`;
  return `This artwork was already sent to "${last.queue}" ${s}s ago. Sending again prints a SECOND garment. Click again to confirm.`;
}

export type SendReadinessInput = {
  missing: readonly string[];
  queues: readonly CupsQueueInfo[];
  profile: PrinterProfile | null;
  mode: PrintMode;
  inFlight: InFlight;
  printerState: string | null;
};

/** Why "Send to GT-3" cannot send now; empty when it can. */
export function sendReasons(i: SendReadinessInput): string[] {
  const reasons = [...i.missing];
  const disabled = i.queues.find((q) => gt3Queue([q]) && queueStopped(q));
  if (disabled)
    reasons.push(
      `CUPS has stopped the "${disabled.name}" print queue (it does this when it cannot reach the printer). Check the GT-3 is on, then open its queue in the system's printer settings (or lpstat -o ${disabled.name}), cancel any old jobs waiting there — they ALL print when it resumes — and resume it (cupsenable ${disabled.name}). Then scan again in Device….`,
    );
  const ink = i.profile ? inkSystemRefusal(i.profile, i.mode) : null;
  if (ink) reasons.push(ink);
  if (i.inFlight) reasons.push(secondStream(i.inFlight, "Sending now"));
  else if (i.printerState === "PRINTING" || i.printerState === "BUSY")
    reasons.push(machineDriven(i.printerState, "sending"));
  return reasons;
}

/** "<preset name with /, \ and : replaced by ->.vraxpreset". */
export const presetFileName = (name: string) => `${name.replace(/[/\\:]/g, "-")}.vraxpreset`;
