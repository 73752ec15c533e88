// What the jobs panel says about prints handed to the operating system's queues and about the
// jobs still open in the application's queue.
import { queueStopped } from "../../model/printQueues";
import type { HistoryEntry, JobData, JobStatus, QueueSnapshot, SpoolerQuery } from "../../api/records.gen";

export type Tone = "neutral" | "ok" | "active" | "paused" | "warn" | "error";
export type Pill = { label: string; detail: string; tone: Tone };

/** Tones whose detail is shown under the row, not only as a tooltip. */
export const detailShown = (tone: Tone) =>
  tone === "warn" || tone === "error" || tone === "active" || tone === "paused";

const months = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
const pad = (n: number) => String(n).padStart(2, "0");
const hhmm = (d: Date) => `${pad(d.getHours())}:${pad(d.getMinutes())}`;
const dayIndex = (d: Date) => Math.round(Date.UTC(d.getFullYear(), d.getMonth(), d.getDate()) / 86_400_000);

/** "Today 14:05", "Yesterday 09:12" (local calendar days), else "Mar 4, 09:12"; a non-date as it is. */
export function dateTimeText(text: string, now: Date): string {
  const d = new Date(text);
  if (Number.isNaN(d.getTime())) return text;
  const days = dayIndex(now) - dayIndex(d);
  if (days === 0) return `Today ${hhmm(d)}`;
  if (days === 1) return `Yesterday ${hhmm(d)}`;
  return `${months[d.getMonth()]} ${d.getDate()}, ${hhmm(d)}`;
}

/** The spooler's number for a job id such as "GT3_USB-42": the part after the last "-". */
export const spoolerNumber = (id: string) => id.slice(id.lastIndexOf("-") + 1);

const byNewest = (a: HistoryEntry, b: HistoryEntry) =>
  a.completedAt < b.completedAt ? 1 : a.completedAt > b.completedAt ? -1 : 0;

/** The newest 8 history entries that went through a system print, newest first. */
export const sentEntries = (history: readonly HistoryEntry[]) =>
  history
    .filter((e) => e.systemPrint)
    .sort(byNewest)
    .slice(0, 8);

/** One query per queue: the queues of the sent entries with their spooler ids, then the GT-3 queue. */
export function spoolerQueries(sent: readonly HistoryEntry[], gt3Queue: string | null): SpoolerQuery[] {
  const byQueue = new Map<string, string[]>();
  for (const e of sent) {
    const sp = e.systemPrint!;
    const ids = byQueue.get(sp.queue) ?? [];
    if (sp.spoolerJobId && !ids.includes(sp.spoolerJobId)) ids.push(sp.spoolerJobId);
    byQueue.set(sp.queue, ids);
  }
  if (gt3Queue && !byQueue.has(gt3Queue)) byQueue.set(gt3Queue, []);
  return [...byQueue.entries()].map(([queue, jobIds]) => ({ queue, jobIds }));
}

/** What is known of the queues: not read yet, read (per queue), or the whole read failed. */
export type QueueReading =
  { kind: "unread" } | { kind: "failed"; error: string } | { kind: "read"; snapshots: QueueSnapshot[] };

export const notDesktop = "Print queues can only be read in the desktop app.";

/** A reply of "spooler_status" as a reading; anything but a list is the browser's refusal. */
export const readingOf = (reply: unknown): QueueReading =>
  Array.isArray(reply)
    ? { kind: "read", snapshots: reply as QueueSnapshot[] }
    : { kind: "failed", error: notDesktop };

/** The pill of a "Sent to printers" row. */
export function sentPill(entry: HistoryEntry, reading: QueueReading): Pill {
  const sp = entry.systemPrint;
  if (!sp) return { label: "Printed", detail: "This app watched this print finish.", tone: "ok" };
  const id = sp.spoolerJobId;
  if (!id)
    return {
      label: "Sent",
      detail: `CUPS accepted it into "${sp.queue}" without a job number, so its progress cannot be followed here.`,
      tone: "neutral",
    };
  const snapshot = reading.kind === "read" ? reading.snapshots.find((s) => s.queue === sp.queue) : undefined;
  if (reading.kind === "failed")
    return { label: "Status not readable", detail: reading.error, tone: "error" };
  if (!snapshot) return { label: "Checking…", detail: `Reading the "${sp.queue}" queue.`, tone: "neutral" };
  if (snapshot.error) return { label: "Status not readable", detail: snapshot.error, tone: "error" };
  if (snapshot.printingJobId === id)
    return { label: "Printing now", detail: "CUPS is sending this job to the printer.", tone: "active" };
  const waiting = snapshot.pending.filter((p) => p.id !== snapshot.printingJobId);
  const p = waiting.findIndex((w) => w.id === id);
  if (p >= 0) {
    if (queueStopped(snapshot))
      return {
        label: "Waiting — queue stopped",
        detail: `${snapshot.message ? `${snapshot.message} ` : ""}The "${sp.queue}" queue is stopped, so this job will not print until it is resumed.`,
        tone: "warn",
      };
    return {
      label: p === 0 ? "Next in queue" : `Waiting (#${p + 1} in queue)`,
      detail: `In the CUPS "${sp.queue}" queue.`,
      tone: "neutral",
    };
  }
  if (snapshot.completedIds.includes(id))
    return {
      label: "Sent to printer",
      detail:
        "CUPS finished sending this job to the printer. Check the print itself — the app cannot see it.",
      tone: "ok",
    };
  return {
    label: "No longer listed",
    detail: "CUPS no longer lists this job; it may have been cancelled, or cleared from the queue's history.",
    tone: "warn",
  };
}

const waitingText = (n: number) =>
  n === 0 ? "Nothing waiting." : n === 1 ? "1 job waiting." : `${n} jobs waiting.`;

/** The summary of one queue in "Printer queues"; `jobName` names a spooler job when known. */
export function queuePill(snapshot: QueueSnapshot, jobName: (spoolerId: string) => string | null): Pill {
  if (snapshot.error) return { label: "Not readable", detail: snapshot.error, tone: "error" };
  const waiting = snapshot.pending.filter((p) => p.id !== snapshot.printingJobId).length;
  const state = snapshot.state.toLowerCase();
  if (state === "printing") {
    const name = snapshot.printingJobId ? jobName(snapshot.printingJobId) : null;
    return {
      label: "Printing",
      detail: `${name ? `Sending ${name}. ` : ""}${waitingText(waiting)}`,
      tone: "active",
    };
  }
  if (queueStopped(snapshot))
    return {
      label: "Stopped",
      detail: `${snapshot.message ? `${snapshot.message} ` : ""}${waitingText(waiting)} Nothing prints until the queue is resumed.`,
      tone: "warn",
    };
  if (state === "idle") return { label: "Idle", detail: waitingText(waiting), tone: "neutral" };
  return { label: snapshot.state, detail: "", tone: "neutral" };
}

/** Statuses of jobs still open, in the panel's priority order. */
const openOrder: readonly JobStatus[] = ["PRINTING", "PAUSED", "READY", "PREPARING", "RIP", "HELD", "ERROR"];

/** The open jobs, by priority then queue position: at most 8, and how many more there are. */
export function openJobs(jobs: readonly JobData[]): { shown: JobData[]; more: number } {
  const open = jobs
    .filter((j) => openOrder.includes(j.status))
    .sort(
      (a, b) =>
        openOrder.indexOf(a.status) - openOrder.indexOf(b.status) || a.queuePosition - b.queuePosition,
    );
  return { shown: open.slice(0, 8), more: Math.max(0, open.length - 8) };
}

/** The system-print sends of a job, newest first. */
export const sendsOf = (job: JobData, history: readonly HistoryEntry[]) =>
  history.filter((e) => e.systemPrint && e.job.id === job.id).sort(byNewest);

/** The pill of an open job; `sends` are its system-print sends, newest first. */
export function openJobPill(job: JobData, sends: readonly HistoryEntry[], now: Date): Pill {
  if (job.status === "READY" && sends.length > 0) {
    const last = sends[0]!;
    return {
      label: sends.length === 1 ? "Sent" : `Sent ${sends.length}×`,
      detail: `Last handed to "${last.systemPrint!.queue}" ${dateTimeText(last.completedAt, now).toLowerCase()}. It stays here so it can be sent again; "Sent to printers" shows what CUPS did with it.`,
      tone: "ok",
    };
  }
  // The panel's own pill words: shorter than the status labels elsewhere, and said to the operator.
  const pill: Record<JobStatus, Pill> = {
    PRINTING: { label: "Printing", detail: "This app is driving this print.", tone: "active" },
    PAUSED: { label: "Paused", detail: "The print is paused.", tone: "paused" },
    READY: { label: "Ready to send", detail: "Prepared and waiting for you to send it.", tone: "neutral" },
    PREPARING: { label: "Preparing", detail: "Being prepared for printing.", tone: "neutral" },
    RIP: { label: "Preparing", detail: "Being prepared for printing.", tone: "neutral" },
    HELD: { label: "Held", detail: "Held in the queue until released.", tone: "paused" },
    ERROR: { label: "Error", detail: job.errorMessage || "This job failed.", tone: "error" },
    COMPLETE: { label: "Complete", detail: "Finished.", tone: "ok" },
    CANCELED: { label: "Cancelled", detail: "Cancelled.", tone: "neutral" },
  };
  return pill[job.status];
}

/** An open job's meta line. */
export function openJobMeta(job: JobData, sends: readonly HistoryEntry[], now: Date): string {
  const pieces = job.quantity > 1 ? `${job.completedQuantity} of ${job.quantity} done` : "1 print";
  return sends.length > 0 ? `${pieces} · last sent ${dateTimeText(sends[0]!.completedAt, now)}` : pieces;
}
