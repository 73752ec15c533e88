// The one table of job status labels and styles, used wherever a job's status is shown.
import type { JobStatus } from "./records";

export type StatusStyle = "info" | "accent" | "printing" | "paused" | "ok" | "error" | "neutral";

export const jobStatusLabels: Record<JobStatus, { label: string; style: StatusStyle }> = {
  PREPARING: { label: "Preparing", style: "info" },
  RIP: { label: "RIPping", style: "info" },
  READY: { label: "Ready", style: "accent" },
  PRINTING: { label: "Printing", style: "printing" },
  PAUSED: { label: "Paused", style: "paused" },
  HELD: { label: "Held", style: "paused" },
  COMPLETE: { label: "Complete", style: "ok" },
  ERROR: { label: "Error", style: "error" },
  CANCELED: { label: "Canceled", style: "neutral" },
};

/** The label of a status; a value this build does not know is shown as it came. */
export const jobStatusLabel = (status: string): string =>
  jobStatusLabels[status as JobStatus]?.label ?? status;
