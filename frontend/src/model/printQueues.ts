// The operating system's print queues as the hardware report lists them, and the one rule for
// whether a queue is stopped.
import type { CupsQueueInfo } from "../api/records.gen";

/**
 * A queue CUPS holds back: jobs sent to it wait instead of printing. lpstat calls it "disabled";
 * some reports word it "stopped".
 */
export const queueStopped = (q: { state?: string | null }): boolean => {
  const state = (q.state ?? "").trim().toLowerCase();
  return state === "disabled" || state === "stopped";
};

/**
 * The print queues of the last hardware report, or null when there is no report yet (printers not
 * scanned), which is not the same as a report that found none.
 */
export function reportQueues(report: unknown): CupsQueueInfo[] | null {
  if (typeof report !== "object" || report === null || Array.isArray(report)) return null;
  const list = (report as { cupsQueues?: unknown }).cupsQueues;
  if (!Array.isArray(list)) return [];
  return list
    .filter((q): q is CupsQueueInfo => typeof q === "object" && q !== null && typeof q.name === "string")
    .map((q) => ({ ...q, state: typeof q.state === "string" ? q.state : null }));
}
