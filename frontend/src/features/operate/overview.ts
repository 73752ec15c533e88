// The overview's figures for today (the local calendar day): native completions are history
// entries the application watched finish; hand-offs are those given to an operating-system queue.
import type { HistoryEntry, JobData, PrinterProfileData } from "../../api/records.gen";
import { jobStatusLabel } from "../../model/jobStatus";
import type { MachineRow } from "./machineRows";
import { historyMachine } from "./machineStatus";

export type Figure = { value: string | null; detail: string };
const notKnown = (detail: string): Figure => ({ value: null, detail });

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

/** Today's entries, split into native completions and hand-offs. */
export function todaysEntries(history: readonly HistoryEntry[], dayStartMs: number, dayEndMs: number) {
  const today = history.filter((e) => {
    const t = Date.parse(e.completedAt);
    return !Number.isNaN(t) && t >= dayStartMs && t < dayEndMs;
  });
  const practice = (e: HistoryEntry) => !e.systemPrint && e.printer?.simulated === true;
  return {
    // A run on the simulator is a practice run: never counted as a completion on a machine.
    native: today.filter((e) => !e.systemPrint && !practice(e)),
    simulated: today.filter(practice),
    handoffs: today.filter((e) => e.systemPrint),
  };
}

/** "{m}m" under an hour, else "{h}h {m}m", in whole minutes. */
export function durationText(ms: number): string {
  const minutes = Math.floor(ms / 60_000);
  return minutes < 60 ? `${minutes}m` : `${Math.floor(minutes / 60)}h ${minutes % 60}m`;
}

export type OverviewFigures = {
  jobsToday: Figure;
  pieces: Figure;
  turnaround: Figure;
  readiness: Figure;
};

export function overviewFigures(input: {
  history: readonly HistoryEntry[];
  historyLoaded: boolean;
  dayStartMs: number;
  dayEndMs: number;
  liveRealAdapter: boolean;
  simulatorOnly: boolean;
  profileCount: number;
}): OverviewFigures {
  const { native, simulated, handoffs } = todaysEntries(input.history, input.dayStartMs, input.dayEndMs);
  const loaded = input.historyLoaded;
  const turnarounds = native
    .map((e) => Date.parse(e.completedAt) - Date.parse(e.job.createdAt))
    .filter((ms) => Number.isFinite(ms) && ms >= 0);
  const readiness: Figure = input.liveRealAdapter
    ? { value: "1 live", detail: plural(input.profileCount, "configured profile", "configured profiles") }
    : input.simulatorOnly
      ? notKnown("Only the simulator is connected")
      : notKnown(`Not asked yet · ${plural(input.profileCount, "profile", "profiles")}`);
  return {
    jobsToday: loaded
      ? {
          value: String(native.length),
          detail:
            `${handoffs.length} additional spooler ${handoffs.length === 1 ? "handoff" : "handoffs"}` +
            (simulated.length > 0 ? ` · ${simulated.length} simulated, not counted` : ""),
        }
      : notKnown("History not loaded"),
    pieces: loaded
      ? {
          value: String(native.reduce((s, e) => s + e.job.quantity, 0)),
          detail: "Verified native completions",
        }
      : notKnown("History not loaded"),
    turnaround:
      loaded && turnarounds.length > 0
        ? {
            value: durationText(turnarounds.reduce((s, ms) => s + ms, 0) / turnarounds.length),
            detail: `Created to completed, from ${turnarounds.length} finished jobs today`,
          }
        : notKnown(loaded ? "No finished jobs today" : "History not loaded"),
    readiness,
  };
}

export type AttentionItem = { title: string; text: string; kind: "fault" | "warning" | "unknown" };

export function attentionItems(input: {
  jobs: readonly JobData[];
  alerts: readonly string[];
  machineCount: number;
  adapterConnected: boolean;
}): { items: AttentionItem[]; warnings: number; unknown: number } {
  const items: AttentionItem[] = [
    ...input.jobs
      .filter((j) => j.status === "ERROR")
      .map((j) => ({
        title: j.name,
        text: j.errorMessage || "Queue job needs attention",
        kind: "fault" as const,
      })),
    ...input.alerts.map((a) => ({ title: "Machine alert", text: a, kind: "warning" as const })),
  ];
  if (input.machineCount === 0)
    items.push({
      title: "No machine profiles",
      text: "Add a production machine before sending work.",
      kind: "warning",
    });
  if (!input.adapterConnected)
    items.push({
      title: "No live machine connection",
      text: "Machine status cannot be verified.",
      kind: "unknown",
    });
  return {
    items,
    warnings: items.filter((i) => i.kind !== "unknown").length,
    unknown: items.filter((i) => i.kind === "unknown").length,
  };
}

export type TodayRow = {
  id: string;
  at: string;
  name: string;
  pieces: number;
  machine: string;
  handoff: boolean;
  status: JobData["status"];
};

/** Today's jobs, one per job (its latest entry), the last six, newest first. */
export function todaysProduction(
  entries: readonly HistoryEntry[],
  rows: readonly (Pick<MachineRow, "profileId" | "name"> & Partial<MachineRow>)[],
  queueOwner: (queue: string) => string | null,
  profiles: readonly PrinterProfileData[],
): TodayRow[] {
  const latest = new Map<string, HistoryEntry>();
  for (const e of entries) {
    const seen = latest.get(e.job.id);
    if (!seen || seen.completedAt < e.completedAt) latest.set(e.job.id, e);
  }
  const byName = (profileId: string) => rows.find((r) => r.profileId === profileId)?.name;
  return [...latest.values()]
    .sort((a, b) => (a.completedAt < b.completedAt ? 1 : a.completedAt > b.completedAt ? -1 : 0))
    .slice(0, 6)
    .map((e) => {
      const owner = e.systemPrint ? queueOwner(e.systemPrint.queue) : null;
      const machine = owner ? (byName(owner) ?? "Machine not recorded") : historyMachine(e, null, profiles);
      return {
        id: e.id,
        at: e.completedAt,
        name: e.job.name,
        pieces: e.job.quantity,
        machine,
        handoff: Boolean(e.systemPrint),
        status: e.job.status,
      };
    });
}

/**
 * The outcome badge of a row of today's production: "Sent" for a hand-off (nobody sees the spooler
 * finish it), the job's status for a run that completed, failed or was cancelled, and "Recorded"
 * for any other outcome the history holds.
 */
export function productionBadge(row: Pick<TodayRow, "handoff" | "status">): {
  text: string;
  tone: "ok" | "warning" | "neutral";
  title?: string;
} {
  if (row.handoff)
    return {
      text: "Sent",
      tone: "neutral",
      title: "Handed to the operating system's print queue. The app cannot see the spooler finish it.",
    };
  if (row.status === "COMPLETE") return { text: jobStatusLabel(row.status), tone: "ok" };
  if (row.status === "ERROR" || row.status === "CANCELED")
    return { text: jobStatusLabel(row.status), tone: "warning" };
  return { text: "Recorded", tone: "neutral" };
}

/** Whether the connected adapter is the simulator: its status says so, or the adapter list does. */
export function simulatorConnected(input: {
  connectedAdapterId: string | null;
  adapters: readonly { id: string; isSimulation: boolean }[];
  statusIsSimulation: boolean | undefined;
}): boolean {
  if (input.connectedAdapterId === null) return false;
  return (
    input.statusIsSimulation === true ||
    input.adapters.some((a) => a.id === input.connectedAdapterId && a.isSimulation)
  );
}
