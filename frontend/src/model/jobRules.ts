// Which queue actions a job's status allows, the row's primary action and the byte-size text.
import type { JobStatus, QueueAction } from "./records";

export type { QueueAction };

const allowedBy: Record<QueueAction, (s: JobStatus) => boolean> = {
  PRINT: (s) => s === "READY" || s === "HELD",
  PAUSE: (s) => s === "PRINTING",
  RESUME: (s) => s === "PAUSED",
  HOLD: (s) => s === "READY",
  RELEASE: (s) => s === "HELD",
  CANCEL: (s) => s !== "COMPLETE" && s !== "ERROR" && s !== "CANCELED",
  DUPLICATE: () => true,
};

export const actionAllowed = (action: QueueAction, status: JobStatus) => allowedBy[action](status);
export const ripAllowed = (s: JobStatus) => s !== "PRINTING" && s !== "PAUSED" && s !== "RIP";
export const deleteAllowed = (s: JobStatus) => s !== "PRINTING";

export type PrimaryAction = "rip" | "pauseResume" | "handoff" | "print" | "system" | null;

/** The action a row shows as its button; the rest sit under "More". */
export function primaryAction(
  status: JobStatus,
  ripping: boolean,
  adapterConnected: boolean,
  routeKind: "QUEUE" | "FOLDER" | null,
): PrimaryAction {
  if (ripping) return "rip";
  if (status === "PRINTING" || status === "PAUSED") return "pauseResume";
  if (status === "READY" || status === "HELD")
    return routeKind === "FOLDER" ? "handoff" : adapterConnected ? "print" : "system";
  if (status === "PREPARING" || status === "ERROR") return "rip";
  return null;
}

/** "unknown size", "<n> B", "<n.n> kB" or "<n.n> MB", tenths rounded down. */
export function byteSizeText(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes < 0) return "unknown size";
  if (bytes < 1000) return `${Math.floor(bytes)} B`;
  const tenths = (unit: number) => (Math.floor(bytes / (unit / 10)) / 10).toFixed(1);
  return bytes < 1_000_000 ? `${tenths(1000)} kB` : `${tenths(1_000_000)} MB`;
}

/** Jobs in queue order: by position, then id. */
export const inQueueOrder = <T extends { queuePosition: number; id: string }>(jobs: readonly T[]) =>
  [...jobs].sort((a, b) => a.queuePosition - b.queuePosition || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));

/** The whole order with the job at `index` swapped with its neighbour above (-1) or below (+1). */
export function swapped(ids: readonly string[], index: number, step: -1 | 1): string[] {
  const other = index + step;
  if (index < 0 || index >= ids.length || other < 0 || other >= ids.length) return [...ids];
  const next = [...ids];
  [next[index], next[other]] = [next[other]!, next[index]!];
  return next;
}
