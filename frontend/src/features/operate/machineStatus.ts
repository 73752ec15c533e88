// What the front end may say about each of the shop's machines: its presence, what it reported,
// what it cannot report and what is only configured; then the production summary's tiles, today's
// jobs and figures. Nothing is shown as known unless something observed it.
import type { CupsQueueInfo, HistoryEntry, JobData, PrinterProfileData } from "../../api/records.gen";
import type { ProvenancedValue } from "../business";
import { ageText, known, notKnown } from "../business";
import { queueStopped } from "../../model/printQueues";
import type { Bucket, MachineRow, StatusReading } from "./machineRows";
import { queuesOf, tokens } from "./machineRows";

export type FullStatus = StatusReading & {
  message?: string;
  progress?: number | null;
  alerts?: string[];
};

/** The open adapter with its last status (null: no reply yet), when it belongs to this profile. */
export type Connection = { profileId: string; adapterId: string; status: FullStatus | null };

export type PresenceKind = "NATIVE_LIVE" | "QUEUE_ONLY" | "QUEUE_STOPPED" | "NONE";
export type Presence = { kind: PresenceKind; label: string; detail: string; offerAddPrinter: boolean };

export type Report = { label: string; value: ProvenancedValue<string> };
export type ConfiguredFact = { label: string; value: string; note: string };

export type MachineCard = {
  id: string;
  kind: "PROFILE" | "QUEUE_WITHOUT_PROFILE";
  profileId: string | null;
  name: string;
  presence: Presence;
  reports: Report[];
  cannotReport: string[];
  configured: ConfiguredFact[];
  simulationBanner: string | null;
};

export const simulatedCaveat = "SIMULATED — produced by the built-in simulator, not by any machine.";
export const simulationBanner =
  "SIMULATION — every figure in this row came from this app's built-in simulator. Nothing here describes hardware.";

const queueWord = (queues: readonly CupsQueueInfo[]) =>
  queues.length === 1 ? queues[0]!.name : `${queues.length} queues`;

const driverOwns =
  "Jobs print through the operating-system queue, with the driver owning colour and generating the white; no white ink is composed by this app on that route.";

/** Where the machine of a profile stands, from the queues matched to it and its connection. */
export function presenceOf(
  matched: readonly CupsQueueInfo[],
  allQueues: readonly CupsQueueInfo[],
  connection: Connection | null,
): Presence {
  const running = matched.filter((q) => !queueStopped(q));
  const status = connection?.status ?? null;
  const none = (label: string, detail: string, offerAddPrinter = false): Presence => ({
    kind: "NONE",
    label,
    detail,
    offerAddPrinter,
  });
  if (status?.state === "DISCONNECTED") {
    const adapterSaid =
      "The open native adapter answered that its link to the machine is down — that is the adapter's own report, not the machine's.";
    return running.length
      ? {
          kind: "QUEUE_ONLY",
          label: `Native link down — via system driver, ${queueWord(running)}`,
          detail: `${adapterSaid} A printer is still reachable through an operating-system queue. ${driverOwns}`,
          offerAddPrinter: false,
        }
      : none("Native link down", adapterSaid);
  }
  if (status)
    return {
      kind: "NATIVE_LIVE",
      label: status.message || "Printer connected",
      detail: "This app holds a live connection and can drive the machine directly.",
      offerAddPrinter: false,
    };
  if (running.length)
    return {
      kind: "QUEUE_ONLY",
      label: `Via system driver — ${queueWord(running)}`,
      detail: `There is no native connection, so the machine's own job language cannot be composed. ${driverOwns}`,
      offerAddPrinter: false,
    };
  if (matched.length)
    return {
      kind: "QUEUE_ONLY",
      label: `Queue stopped — ${queueWord(matched)}`,
      detail:
        "CUPS stops a queue by itself after a failed job. Jobs sent to it wait rather than print. Resuming the queue (Resume in the operating system's printer settings, or cupsenable) changes this; running discovery again does not.",
      offerAddPrinter: false,
    };
  if (allQueues.length)
    return none(
      "No OS queue matched this machine",
      `Discovery has seen ${allQueues.length} operating-system print ${allQueues.length === 1 ? "queue" : "queues"}, and none of ${allQueues.length === 1 ? "it" : "them"} matched this machine by name. A failed name match is not evidence that the machine is absent.`,
    );
  if (connection)
    return none(
      "Link open — no answer yet",
      "The adapter is open but the machine has not answered a status read yet.",
    );
  return none(
    "No printer found yet",
    "There is no native connection and no print queue has been seen. A queue nobody looked for is not an absent one.",
    true,
  );
}

export type RouteKind = "NATIVE_ANSWERED" | "NATIVE_SILENT" | "QUEUE" | "NONE";

export const routeKind = (presence: Presence, connection: Connection | null): RouteKind =>
  connection
    ? connection.status
      ? "NATIVE_ANSWERED"
      : "NATIVE_SILENT"
    : presence.kind === "QUEUE_ONLY"
      ? "QUEUE"
      : "NONE";

export const stateLabels: Record<string, string> = {
  READY: "Ready",
  BUSY: "Busy",
  PRINTING: "Printing",
  PAUSED: "Paused",
  OFFLINE: "Offline — the machine itself said so",
  ERROR: "Error",
  DISCONNECTED: "No link — the adapter reports the link is down",
};

/** A value from the status: the simulator's is calculated and labelled, a cached one carries its age. */
function fromStatus(status: FullStatus, value: string, caveat?: string): ProvenancedValue<string> {
  const extra = caveat ? { caveat } : {};
  if (status.isSimulation)
    return known(value, "DERIVED", { caveat: caveat ? `${caveat} ${simulatedCaveat}` : simulatedCaveat });
  if (typeof status.cachedReadingAgeMs === "number")
    return known(value, "DEVICE_CACHED", { ageMs: status.cachedReadingAgeMs, ...extra });
  return known(value, "DEVICE_LIVE", extra);
}

const linkDownRecord = (value: string, status: FullStatus) =>
  status.isSimulation
    ? known(value, "DERIVED", { caveat: simulatedCaveat })
    : known(value, "APP_RECORD", {
        caveat: "This is the adapter's own report of its link; a downed link sends nothing from the machine.",
      });

/** The card's reports, in order: state, progress, alerts, the operating-system queues. */
export function reportsOf(
  route: RouteKind,
  status: FullStatus | null,
  matched: readonly CupsQueueInfo[],
  queuesSeen: number,
): Report[] {
  const out: Report[] = [];
  if (route === "NATIVE_ANSWERED" && status) {
    const label = stateLabels[status.state ?? ""] ?? `Not recognised (${status.state ?? "no state"})`;
    out.push({
      label: "Reported state",
      value:
        status.state === "DISCONNECTED"
          ? linkDownRecord(label, status)
          : fromStatus(status, label, status.message || undefined),
    });
  } else {
    const why =
      route === "NATIVE_SILENT"
        ? "The adapter is open but nothing has answered a status read yet, so nothing has been asked successfully."
        : route === "QUEUE"
          ? matched.every(queueStopped)
            ? "Only a stopped operating-system queue leads here: it holds a job rather than carries it, and no queue carries an answer back, so nothing has been asked."
            : "Only an operating-system queue leads here: it can carry a job to the machine but not an answer back, so nothing has been asked."
          : queuesSeen > 0
            ? "There is no route to this machine: no native connection, and none of the queues seen matched it, so nothing has been asked."
            : "There is no route to this machine: no native connection and no queue seen, so nothing has been asked.";
    out.push({ label: "Reported state", value: notKnown(why) });
  }
  if (status) {
    const linkDown = status.state === "DISCONNECTED";
    let progress: ProvenancedValue<string>;
    if (linkDown) progress = notKnown("The link is down, so no progress can come back.");
    else if (typeof status.progress === "number" && Number.isFinite(status.progress)) {
      progress = status.isSimulation
        ? notKnown(
            "The simulator invents its progress; rendered as a percentage it would look exactly like a machine's, so none is shown.",
          )
        : fromStatus(status, `${Math.round(status.progress * 100)} %`);
    } else if (status.state === "PRINTING")
      progress = notKnown("The machine is printing but reported no progress.");
    else progress = notKnown("No job is running; an idle machine is not a job stuck at zero.");
    out.push({ label: "Job progress", value: progress });
    const alerts = status.alerts ?? [];
    if (!alerts.length)
      out.push({ label: "Alerts", value: fromStatus(status, "None came back with this status") });
    for (const a of alerts)
      out.push({
        label: linkDown ? "Alert from the adapter" : "Alert from the machine",
        value: linkDown ? linkDownRecord(a, status) : fromStatus(status, a),
      });
  } else {
    out.push({
      label: "Alerts",
      value: notKnown("Alerts arrive only with a native status read, and there has been none."),
    });
  }
  if (matched.length)
    out.push({
      label: "Operating-system print queue",
      value: known(
        matched
          .map((q) =>
            q.state
              ? `${q.name} (the operating system calls this queue "${q.state}")`
              : `${q.name} (the operating system reported no state for it)`,
          )
          .join("; "),
        "DERIVED",
        { caveat: "A queue is a name in the operating system, not the machine." },
      ),
    });
  return out;
}

/** What the card cannot report, as "head — rest". */
export function cannotReportOf(route: RouteKind, status: FullStatus | null): string[] {
  const out = [
    "Head or platen temperature — never asked for; an absent reading is not zero",
    "Time remaining on the current print — not built: only a progress fraction arrives",
    "Ink, fluid and film levels — shown only on the materials tile, which owns the slot readings",
  ];
  if (status?.state === "DISCONNECTED")
    out.push("Whether the machine is switched on — the link is down, so nothing comes back from it");
  if (route === "QUEUE")
    out.push(
      "Whether the machine is switched on — a queue accepts jobs whether or not it is",
      "What the machine does with a job after the hand-off — the spooler's part ends there",
      "Its maintenance and error alerts — they do not travel back through a print queue",
    );
  if (route === "NONE" && status?.state !== "DISCONNECTED")
    out.push("Whether the machine is switched on — there is no route to ask it");
  return out;
}

const configuredNote = "The profile's entry in this app, not a reply from the machine.";

export function configuredOf(profile: PrinterProfileData): ConfiguredFact[] {
  const out: ConfiguredFact[] = [];
  const channels = profile.channels ?? [];
  if (channels.length)
    out.push({
      label: "Configured ink channels",
      value: channels.map((c) => `${c.role} in slot ${c.slot} (mapping ${c.mappingState})`).join("; "),
      note: `${configuredNote} UNVERIFIED means the physical ink in that slot is not known.`,
    });
  out.push({ label: "Configured ink system", value: profile.inkSystem, note: configuredNote });
  if (profile.bedWidthMm > 0 && profile.bedHeightMm > 0)
    out.push({
      label: "Configured bed size",
      value: `${profile.bedWidthMm} × ${profile.bedHeightMm} mm, from this app's profile`,
      note: configuredNote,
    });
  if (profile.notes)
    out.push({ label: "Standing note on this profile", value: profile.notes, note: configuredNote });
  return out;
}

export type StatusInputs = {
  profiles: readonly PrinterProfileData[];
  queues: readonly CupsQueueInfo[];
  connection: Connection | null;
};

/** One card per shop profile (already chosen by the caller), then one per queue no profile claims. */
export function machineCards(input: StatusInputs): MachineCard[] {
  const cards: MachineCard[] = input.profiles.map((p) => {
    const matched = queuesOf(p, input.queues);
    const connection = input.connection?.profileId === p.id ? input.connection : null;
    const presence = presenceOf(matched, input.queues, connection);
    const route = routeKind(presence, connection);
    const status = connection?.status ?? null;
    return {
      id: `profile:${p.id}`,
      kind: "PROFILE",
      profileId: p.id,
      name: p.name,
      presence,
      reports: reportsOf(route, status, matched, input.queues.length),
      cannotReport: cannotReportOf(route, status),
      configured: configuredOf(p),
      simulationBanner: status?.isSimulation ? simulationBanner : null,
    };
  });
  for (const q of unattributedQueues(input.profiles, input.queues)) {
    const presence = presenceOf([q], input.queues, null);
    cards.push({
      id: `queue:${q.name}`,
      kind: "QUEUE_WITHOUT_PROFILE",
      profileId: null,
      name: q.description || q.name,
      presence,
      reports: reportsOf("QUEUE", null, [q], input.queues.length),
      cannotReport: cannotReportOf("QUEUE", null),
      configured: [
        {
          label: "Not tied to a printer profile",
          value: q.name,
          note: "This queue matches no printer profile by name. It is listed so that a working printer is never hidden.",
        },
      ],
      simulationBanner: null,
    });
  }
  return cards;
}

/** The queues that share no token with any of the profiles. */
export const unattributedQueues = (
  profiles: readonly PrinterProfileData[],
  queues: readonly CupsQueueInfo[],
) => queues.filter((q) => !profiles.some((p) => queuesOf(p, [q]).length > 0));

// ---- The production summary ----

export const buckets: readonly Bucket[] = ["PRINTING", "READY", "PAUSED", "OFFLINE", "UNKNOWN"];

export type Tile = { bucket: Bucket; count: number | null; reason: string; simulated: number };

const capital = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);

/** The machine tiles in bucket order; before the profiles are known every tile says so. */
export function machineTiles(rows: readonly MachineRow[] | null): Tile[] {
  if (!rows)
    return buckets.map((bucket) => ({
      bucket,
      count: null,
      reason: "Machine list not loaded",
      simulated: 0,
    }));
  const anyAnswered = rows.some((r) => r.bucket !== "UNKNOWN");
  const waiting = rows.some((r) => r.why === "no answer yet");
  return buckets.map((bucket) => {
    const mine = rows.filter((r) => r.bucket === bucket);
    const simulated = mine.filter((r) => r.simulated).length;
    let reason: string;
    if (!mine.length)
      reason = anyAnswered ? "None reported" : waiting ? "No answer yet" : "Nothing asked yet";
    else if (mine.some((r) => r.state === "Error"))
      reason = `${mine.filter((r) => r.state === "Error").length} reported an error`;
    else if (mine.some((r) => r.state === "Busy"))
      reason = `${mine.filter((r) => r.state === "Busy").length} busy (cleaning or waiting)`;
    else {
      const whys = new Set(mine.map((r) => r.why));
      reason = whys.size === 1 ? capital([...whys][0]!) : "See the machine cards";
    }
    return { bucket, count: mine.length, reason, simulated };
  });
}

export type Outcome = "HANDOFF" | "COMPLETE" | "ERROR" | "CANCELED" | "OTHER";
export type TodayJob = {
  id: string;
  time: string;
  atMs: number;
  name: string;
  machine: string;
  pieces: number;
  outcome: Outcome;
};

const pad2 = (n: number) => String(n).padStart(2, "0");
/** Hours and minutes of an instant at the given offset from UTC. */
export const localClock = (ms: number, offsetMinutes: number) => {
  const d = new Date(ms + offsetMinutes * 60_000);
  return `${pad2(d.getUTCHours())}:${pad2(d.getUTCMinutes())}`;
};

const outcomeOf = (e: HistoryEntry): Outcome =>
  e.systemPrint
    ? "HANDOFF"
    : e.job.status === "COMPLETE" || e.job.status === "ERROR" || e.job.status === "CANCELED"
      ? e.job.status
      : "OTHER";

/** The machine a history entry names: its recorded printer, else the queue's or the profile's. */
export function historyMachine(
  e: HistoryEntry,
  queueMachine: string | null,
  profiles: readonly PrinterProfileData[],
): string {
  if (queueMachine) return queueMachine;
  if (e.printer) return e.printer.simulated ? `${e.printer.name} · simulated` : e.printer.name;
  const profile = profiles.find((p) => p.id === e.job.printerProfileId);
  return profile ? `${profile.name} profile · printer not recorded` : "Machine not recorded";
}

/** Today's history, one entry per job (its latest), oldest first, each with the machine it went to. */
export function todaysJobs(input: {
  history: readonly HistoryEntry[];
  dayStartMs: number;
  dayEndMs: number;
  offsetMinutes: number;
  rows: readonly MachineRow[];
  profiles: readonly PrinterProfileData[];
  pieces: (e: HistoryEntry) => number;
}): TodayJob[] {
  const latest = new Map<string, { e: HistoryEntry; ms: number }>();
  for (const e of input.history) {
    const ms = Date.parse(e.completedAt);
    if (!Number.isFinite(ms) || ms < input.dayStartMs || ms >= input.dayEndMs) continue;
    const seen = latest.get(e.job.id);
    if (!seen || seen.ms <= ms) latest.set(e.job.id, { e, ms });
  }
  return [...latest.values()]
    .sort((a, b) => a.ms - b.ms)
    .map(({ e, ms }) => {
      const row = e.systemPrint ? input.rows.find((r) => r.queues.includes(e.systemPrint!.queue)) : undefined;
      return {
        id: e.id,
        time: localClock(ms, input.offsetMinutes),
        atMs: ms,
        name: e.job.name,
        machine: historyMachine(e, row?.name ?? null, input.profiles),
        pieces: input.pieces(e),
        outcome: outcomeOf(e),
      };
    });
}

/** One point per handed-off or completed job, counting up; none with fewer than two. */
export function todaysChart(jobs: readonly TodayJob[]): { time: string; count: number }[] {
  const done = jobs.filter((j) => j.outcome === "HANDOFF" || j.outcome === "COMPLETE");
  return done.length < 2 ? [] : done.map((j, i) => ({ time: j.time, count: i + 1 }));
}

export type Figure = { value: number | null; reason: string; detail?: string };

/** The reason of the history figures, after the outcomes present today. */
export function historyReason(jobs: readonly TodayJob[]): string {
  const handoff = jobs.some((j) => j.outcome === "HANDOFF");
  const unrecorded = jobs.some(
    (j) => j.machine === "Machine not recorded" || j.machine.endsWith(" profile · printer not recorded"),
  );
  if (handoff && unrecorded) return "Finish or printer not recorded";
  if (handoff) return "Finish not reported";
  if (unrecorded) return "Printer not recorded";
  return "From print history";
}

/** Today's jobs and pieces completed, jobs in the queue and the average turnaround. */
export function summaryFigures(input: {
  jobsToday: readonly TodayJob[] | null;
  completed: ProvenancedValue<number>;
  pieces: ProvenancedValue<number>;
  jobs: readonly JobData[] | null;
  /** Jobs the history shows handed to a print queue. */
  sentJobIds: ReadonlySet<string>;
}): { jobsCompleted: Figure; piecesCompleted: Figure; jobsInQueue: Figure; turnaround: Figure } {
  const fromHistory = (v: ProvenancedValue<number>): Figure =>
    !input.jobsToday
      ? { value: null, reason: "History not loaded" }
      : v.known
        ? { value: v.value, reason: historyReason(input.jobsToday) }
        : { value: null, reason: "Today could not be worked out" };
  let jobsInQueue: Figure = { value: null, reason: "Job list not loaded" };
  if (input.jobs) {
    const open = input.jobs.filter(
      (j) => j.status !== "COMPLETE" && j.status !== "ERROR" && j.status !== "CANCELED",
    );
    const printing = open.filter((j) => j.status === "PRINTING").length;
    const held = open.filter((j) => j.status === "HELD").length;
    const sent = open.filter((j) => input.sentJobIds.has(j.id)).length;
    const parts = [];
    if (printing || held) parts.push(`${printing} printing · ${held} held`);
    if (sent) parts.push(`${sent} already sent to a print queue`);
    jobsInQueue = { value: open.length, reason: parts.length ? parts.join(" · ") : "From the job list" };
  }
  return {
    jobsCompleted: fromHistory(input.completed),
    piecesCompleted: fromHistory(input.pieces),
    jobsInQueue,
    turnaround: { value: null, reason: "Needs finish times" },
  };
}

export type DeviceGroup = { title: string; devices: { id: string; profileId: string | null }[] };

/** The set-up groups whose devices all have profiles, none of which the shop has. */
export const groupsNotSetUp = (groups: readonly DeviceGroup[], shopProfileIds: readonly string[]) =>
  groups
    .filter(
      (g) =>
        g.devices.length > 0 &&
        g.devices.every((d) => d.profileId !== null) &&
        !g.devices.some((d) => shopProfileIds.includes(d.profileId!)),
    )
    .map((g) => ({ title: g.title, firstDevice: g.devices[0]!.id }));

/** Cached-reading text of a row's why. */
export const cachedWhy = (ageMs: number) => `cached ${ageText(ageMs)} ago`;

export { tokens };

/** The first three groups not set up, or all of them once asked; how many are left out. */
export function visibleNotSetUp<T>(groups: readonly T[], showAll: boolean): { shown: T[]; hidden: number } {
  const shown = showAll ? [...groups] : groups.slice(0, 3);
  return { shown, hidden: groups.length - shown.length };
}
