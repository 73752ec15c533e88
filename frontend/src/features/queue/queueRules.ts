// The queue pane's rules beyond single actions: clearing in bulk, the ink estimate column, the
// printing progress text and file names offered when saving a job.
import type { ChannelCoverage, JobData, JobStatus } from "../../api/records.gen";
import type { CostProfile } from "../../model/costProfile";
import { jobStatusNames } from "../../api/records.gen";
import type { InkLine } from "../business";
import { inkEstimateTooltip, inkLines } from "../business";

/** Statuses a bulk clear may delete; a job being worked on is never among them. */
export const clearableStatuses: readonly JobStatus[] = ["READY", "HELD", "COMPLETE", "ERROR", "CANCELED"];
export const isClearable = (s: JobStatus) => clearableStatuses.includes(s);

export type ClearGroup = { status: JobStatus; ids: string[] };
export type ClearPlan = {
  /** One group per clearable status present, the largest first, then by status name. */
  groups: ClearGroup[];
  /** Every clearable job, in queue order. */
  all: string[];
  /** How many jobs a clear of everything leaves in place. */
  kept: number;
  /** The statuses of the kept jobs, lower case, sorted. */
  keptStatuses: string[];
};

export function clearPlan(jobs: readonly JobData[]): ClearPlan {
  const byStatus = new Map<JobStatus, string[]>();
  const all: string[] = [];
  const kept = new Set<string>();
  let keptCount = 0;
  for (const job of jobs) {
    if (!isClearable(job.status)) {
      keptCount++;
      kept.add(job.status.toLowerCase());
      continue;
    }
    all.push(job.id);
    byStatus.set(job.status, [...(byStatus.get(job.status) ?? []), job.id]);
  }
  const groups = [...byStatus.entries()]
    .map(([status, ids]) => ({ status, ids }))
    .sort((a, b) => b.ids.length - a.ids.length || (a.status < b.status ? -1 : a.status > b.status ? 1 : 0));
  return { groups, all, kept: keptCount, keptStatuses: [...kept].sort() };
}

const jobs = (n: number) => (n === 1 ? "job" : "jobs");

export const clearGroupLabel = (g: ClearGroup) => `Clear ${g.ids.length} ${g.status.toLowerCase()}`;

/** The question asked before a clear of one status (`status`) or of everything clearable (null). */
export function clearQuestion(plan: ClearPlan, status: JobStatus | null): string {
  if (status) {
    const n = plan.groups.find((g) => g.status === status)?.ids.length ?? 0;
    return `Delete ${n} ${status.toLowerCase()} ${jobs(n)}? This removes the queue rows and cannot be undone. Artwork files are not touched.`;
  }
  const n = plan.all.length;
  const head = `Delete ${n} ${jobs(n)} from the queue? This cannot be undone. Artwork files are not touched.`;
  if (plan.kept === 0) return head;
  const k = plan.kept;
  return `${head}\n${k} ${k === 1 ? "job is" : "jobs are"} kept because they are ${plan.keptStatuses.join(", ")} — a job the machine is working on is never cleared in bulk.`;
}

export type ClearResult = { cleared: number; total: number; failure: string | null };

/** Deletes the jobs one after another and stops at the first failure. */
export async function clearOneByOne(
  ids: readonly string[],
  remove: (id: string) => Promise<{ kind: string; text?: string }>,
): Promise<ClearResult> {
  let cleared = 0;
  for (const id of ids) {
    const outcome = await remove(id);
    if (outcome.kind !== "done") return { cleared, total: ids.length, failure: outcome.text ?? "" };
    cleared++;
  }
  return { cleared, total: ids.length, failure: null };
}

/**
 * The notice after a clear: its kind and text. The queue pane ("pane") and the jobs panel ("panel")
 * word a success differently; a failure part-way reads the same in both.
 */
export function clearReport(
  result: ClearResult,
  status: JobStatus | null,
  kept: number,
  place: "pane" | "panel" = "pane",
): { kind: "success" | "error"; text: string } {
  if (result.failure !== null)
    return {
      kind: "error",
      text: `Cleared ${result.cleared} of ${result.total} before failing: ${result.failure}`,
    };
  const n = result.cleared;
  if (place === "panel") {
    const what = status ? `${status.toLowerCase()} job(s)` : n === 1 ? "job" : "jobs";
    return { kind: "success", text: `Cleared ${n} ${what} from Quorvex's queue.` };
  }
  if (status) return { kind: "success", text: `Cleared ${n} ${status.toLowerCase()} job(s).` };
  const left = kept > 0 ? ` ${kept} left in place (running or paused).` : "";
  return { kind: "success", text: `Cleared ${n} job(s).${left}` };
}

/** The ink estimate of one job from its RIP coverage, or null without a RIP result. */
export type InkEstimate = { mlPerPrint: number; jobCost: number; lines: InkLine[]; tooltip: string };

export function inkEstimate(
  coverage: readonly ChannelCoverage[] | null | undefined,
  profile: CostProfile,
  job: Pick<JobData, "printerProfileId" | "quantity">,
): InkEstimate | null {
  if (!coverage) return null;
  const list = [...coverage];
  const lines = inkLines(profile, job.printerProfileId || null, list, job.quantity);
  return {
    mlPerPrint: list.reduce((sum, c) => sum + c.estimatedMl, 0),
    jobCost: lines.reduce((sum, l) => sum + l.cost, 0),
    lines,
    tooltip: inkEstimateTooltip(list, lines),
  };
}

/** The footer's total over the jobs' estimates; null when no job has one. */
export function queueInkTotal(estimates: readonly (InkEstimate | null)[]): string | null {
  const known = estimates.filter((e): e is InkEstimate => e !== null);
  if (known.length === 0) return null;
  const ml = known.reduce((s, e) => s + e.lines.reduce((t, l) => t + l.ml, 0), 0);
  const cost = known.reduce((s, e) => s + e.jobCost, 0);
  const missing = estimates.length - known.length;
  return (
    `Queue ink estimate: ${ml.toFixed(1)} mL, ${cost.toFixed(2)} ink cost across ${known.length} RIPped job(s)` +
    (missing > 0 ? ` (${missing} not RIPped, not included)` : "") +
    " — ESTIMATE, uncalibrated coverage model."
  );
}

export type Progress = { kind: "bar"; fraction: number; simulated: boolean } | { kind: "text"; text: string };

/** What a PRINTING row shows under its piece count: the printer's progress or why there is none. */
export function printingProgress(
  adapterConnected: boolean,
  status: { progress?: unknown; isSimulation?: boolean } | null,
): Progress {
  if (!adapterConnected || !status)
    return { kind: "text", text: "No printer connected · progress not known" };
  const p = status.progress;
  if (typeof p !== "number" || !Number.isFinite(p))
    return {
      kind: "text",
      text:
        status.isSimulation === true
          ? "Simulated · no progress reported"
          : "Progress not reported by the printer",
    };
  return { kind: "bar", fraction: Math.min(1, Math.max(0, p)), simulated: status.isSimulation === true };
}

/** A job name made safe as a file name: "/", "\" and ":" become "-". */
export const fileSafeName = (name: string) => name.replace(/[/\\:]/g, "-");

/** The statuses present, in the footer's order, with their counts. */
export function statusCounts(list: readonly JobData[]): { status: JobStatus; count: number }[] {
  return jobStatusNames
    .map((status) => ({ status, count: list.filter((j) => j.status === status).length }))
    .filter((c) => c.count > 0);
}
