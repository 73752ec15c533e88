// The job state chip of the studios: a symbol, the status label and a tone.
import { jobStatusLabel } from "./jobStatus";
export type ChipTone = "good" | "danger" | "neutral";
export type JobChip = { symbol: string; label: string; tone: ChipTone };

const symbols: Record<string, [string, ChipTone]> = {
  READY: ["◉", "neutral"],
  COMPLETE: ["✓", "good"],
  PRINTING: ["▶", "good"],
  PAUSED: ["❙❙", "neutral"],
  HELD: ["❙❙", "neutral"],
  PREPARING: ["◷", "neutral"],
  RIP: ["◷", "neutral"],
  CANCELED: ["×", "neutral"],
  ERROR: ["▲", "danger"],
};

/** A READY job already handed to a print queue reads "Sent". */
export function jobChip(status: string, sentToQueue: boolean): JobChip {
  if (status === "READY" && sentToQueue) return { symbol: "↗", label: "Sent", tone: "neutral" };
  const [symbol, tone] = symbols[status] ?? ["", "neutral"];
  return { symbol, label: jobStatusLabel(status), tone };
}
