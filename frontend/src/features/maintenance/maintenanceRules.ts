// The maintenance tab's rules: event types and their reminders, the newest record per machine, and
// the texts of the printer maintenance commands a queue's PPD declares and of their results.
import type { MaintenanceEvent, PrinterCommandList, RunPrinterCommandReply } from "../../api/records.gen";

const hourMs = 3_600_000;
const dayMs = 24 * hourMs;

export const maintenanceEventTypes = [
  { type: "NOZZLE_CHECK", label: "Nozzle check", reminderMs: 7 * dayMs },
  { type: "HEAD_CLEAN", label: "Head cleaning", reminderMs: null },
  { type: "WHITE_INK_AGITATE", label: "White ink agitation", reminderMs: dayMs },
  { type: "WHITE_INK_CIRCULATE", label: "White ink circulation", reminderMs: null },
  { type: "CAP_CLEAN", label: "Cap cleaning", reminderMs: null },
  { type: "WIPER_CLEAN", label: "Wiper cleaning", reminderMs: null },
  { type: "WASTE_INK", label: "Waste ink emptied", reminderMs: null },
  { type: "BED_CLEAN", label: "Bed cleaning", reminderMs: null },
  { type: "INK_REPLACE", label: "Ink replaced", reminderMs: null },
  { type: "CUSTOM", label: "Other…", reminderMs: null },
] as const;

export type MaintenanceEventType = (typeof maintenanceEventTypes)[number]["type"];

/** The label of an event type; an unknown type by its raw name. */
export const eventLabel = (type: string): string =>
  maintenanceEventTypes.find((t) => t.type === type)?.label ?? type;

/** The marker the back end puts before the notes of an entry it wrote for a command it issued. */
export const issuedByAppMarker = "ISSUED BY THIS APP (not hand-entered):";

export const issuedByApp = (notes: string): boolean => notes.trimStart().startsWith(issuedByAppMarker);

/** A span as whole days from one day on, else as whole hours (at least 1). */
export function spanText(ms: number): string {
  if (ms >= dayMs) return `${Math.floor(ms / dayMs)} d`;
  return `${Math.max(1, Math.floor(ms / hourMs))} h`;
}

export type LastPerformed = {
  /** The machine's name, or null for events recorded without one. */
  machine: string | null;
  event: MaintenanceEvent;
  issuedByApp: boolean;
  /** The reminder line, when the type has a reminder and it has run out. */
  reminder: string | null;
};

const timeOf = (iso: string) => {
  const t = Date.parse(iso);
  return Number.isNaN(t) ? -Infinity : t;
};

/**
 * The newest event of one type for each machine: machines by name, the unrecorded machine last.
 * Empty when the type was never logged.
 */
export function lastPerformed(events: MaintenanceEvent[], type: string, now: number): LastPerformed[] {
  const reminderMs = maintenanceEventTypes.find((t) => t.type === type)?.reminderMs ?? null;
  const newest = new Map<string | null, MaintenanceEvent>();
  for (const e of events) {
    if (e.eventType !== type) continue;
    const machine = e.printerId?.trim() ? e.printerId : null;
    const held = newest.get(machine);
    if (!held || timeOf(e.occurredAt) > timeOf(held.occurredAt)) newest.set(machine, e);
  }
  const machines = [...newest.keys()].sort((a, b) => (a === null ? 1 : b === null ? -1 : a.localeCompare(b)));
  return machines.map((machine) => {
    const event = newest.get(machine)!;
    const age = now - timeOf(event.occurredAt);
    const reminder =
      reminderMs !== null && age > reminderMs
        ? `Last record ${spanText(age)} ago (suggested every ${spanText(reminderMs)}) — software reminder, not reported by the printer.`
        : null;
    return { machine, event, issuedByApp: issuedByApp(event.notes), reminder };
  });
}

/** Local date and time: year, short month, day, hours, minutes. */
export function localTime(iso: string): string {
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return iso;
  return d.toLocaleString(undefined, {
    year: "numeric",
    month: "short",
    day: "numeric",
    hour: "2-digit",
    minute: "2-digit",
  });
}

// ----- Printer maintenance commands -----

export type CommandRow = {
  command: string;
  label: string;
  description: string | null;
  cautions: string[];
  confirmLabel: string;
  /** Shown under the row and as the run button's tooltip. */
  cautionLine: string;
};

const knownCommands: Record<
  string,
  { label: string; description: string; cautions: string[]; confirm: string }
> = {
  Clean: {
    label: "Clean print heads",
    description:
      "CUPS' standard “clean the print heads” command. The queue's own vendor filter decides what that means on this machine.",
    cautions: [
      "A cleaning cycle SPENDS INK and cannot be undone.",
      "The machine is offline while it runs and must not be interrupted.",
      "This app cannot verify it worked.",
    ],
    confirm: "Spend ink — run it?",
  },
  PrintSelfTestPage: {
    label: "Print self-test page",
    description:
      "CUPS' standard “print the printer's own self-test page” command. The vendor's page is printed on whatever media is loaded.",
    cautions: [
      "This PRINTS: it uses ink and marks whatever is loaded.",
      "On a garment printer that is whatever is on the platen right now.",
      "EXPECT THE BED TO MOVE. A test page ends with a page eject, and on a flatbed conversion the feed axis is the bed itself — clear its travel path and stand clear before running this.",
    ],
    confirm: "Prints and MOVES THE BED — run it?",
  },
  ReportLevels: {
    label: "Report ink/marker levels",
    description:
      "CUPS' standard “report marker levels” command. The reply goes to the operating system's print queue, not to this app.",
    cautions: ["The figures go to the operating system's print queue status, not to this app."],
    confirm: "Ask the queue for levels?",
  },
};

export function commandRow(queue: string, command: string): CommandRow {
  const known = Object.hasOwn(knownCommands, command) ? knownCommands[command] : undefined;
  const cautions = known?.cautions ?? [
    `This app has no description for “${command}”. It is declared by this queue's PPD and will be handed to the queue's own vendor filter unchanged — what it does, and what it costs, are not known here.`,
  ];
  const joined =
    command === "Clean"
      ? "A cleaning cycle spends ink, cannot be undone, and takes the machine offline while it runs."
      : cautions.join(" ");
  return {
    command,
    label: known?.label ?? command,
    description: known?.description ?? null,
    cautions,
    confirmLabel: known?.confirm ?? `Run ${command}? Effect unknown to this app`,
    cautionLine: `This sends “${command}” to queue “${queue}” now. ${joined} The command goes to that queue's own vendor filter; this app will not be able to tell you what the printer did with it.`,
  };
}

/** The caution a queue's state calls for, or null for idle and printing. */
export function queueCaution(state: string | null | undefined): string | null {
  const s = (state ?? "").trim().toLowerCase();
  if (s === "idle" || s === "printing") return null;
  if (s === "disabled" || s === "stopped")
    return "This queue is STOPPED. The command will spool and sit there unprocessed until the queue is resumed in the operating system's printer settings — the machine will not act on it, and nothing here will say so again.";
  if (s === "" || s === "unknown")
    return "The state of this queue could not be read, so whether it will accept work right now is unknown.";
  return `This queue reports state “${state}”, which this app did not interpret. Check it in the operating system's printer settings before relying on the command running.`;
}

/** The machine a PPD names: its model, else its manufacturer, else none. */
export function ppdMachine(list: PrinterCommandList): string | null {
  const model = list.model?.trim();
  if (model) return model;
  const maker = list.manufacturer?.trim();
  return maker || null;
}

/** What a queue whose PPD declares no command says, line by line. */
export function noCommandsLines(list: PrinterCommandList): string[] {
  const machine = ppdMachine(list);
  const what = list.declaresCommandsLine
    ? "has a *cupsCommands line that lists nothing"
    : "has no *cupsCommands line";
  return [
    `Queue “${list.queue}”${machine ? ` (${machine})` : ""} declares NO CUPS maintenance commands — ${list.ppdPath} ${what}. This app offers only what a queue's PPD declares, so it offers nothing here.`,
    machine
      ? `Maintenance for the ${machine} lives on the machine's own control panel.`
      : "Maintenance for this machine lives on its own control panel.",
    ...list.vendorUtilities.map((u) =>
      u.exists
        ? `Its vendor's own tool on this computer is ${u.name} (${u.path}).`
        : `Its PPD names ${u.name} at ${u.path}, but that is not present on this computer.`,
    ),
  ];
}

/** What CUPS did with a command file, in the words of the result block. */
export function spoolerVerdict(submission: RunPrinterCommandReply["submission"]): string {
  if (submission.success)
    return submission.jobId ? `accepted it as job ${submission.jobId}` : "accepted it but reported no job id";
  if (submission.exitCode === null || submission.exitCode === undefined)
    return "refused it (the spooler was killed by a signal)";
  return `refused it (exit ${submission.exitCode})`;
}

export type ResultBlock = {
  accepted: boolean;
  headline: string;
  known: string;
  notKnown: string;
  cleanAdvice: string | null;
  spoolerLines: string[];
  facts: string[];
  logNote: string;
};

export function resultBlock(reply: RunPrinterCommandReply): ResultBlock {
  const sub = reply.submission;
  const verdict = spoolerVerdict(sub);
  const accepted = sub.success;
  const q = reply.queue;
  const c = reply.command;
  const lines = (text: string | null | undefined) =>
    (text ?? "")
      .split("\n")
      .map((l) => l.trim())
      .filter(Boolean);
  const error = reply.maintenanceLogError?.trim();
  return {
    accepted,
    headline: accepted
      ? `Handed “${c}” to queue “${q}”. CUPS ${verdict}.`
      : `“${c}” was NOT handed to queue “${q}”. CUPS ${verdict}.`,
    known: accepted
      ? `What is known: this app wrote the command file and the CUPS scheduler ${verdict}. That is acceptance into the queue — not proof the vendor filter ran, and not proof the printer did anything.`
      : `What is known: this app wrote the command file and CUPS ${verdict}. Nothing reached the printer.`,
    notKnown: accepted
      ? "What is NOT known: whether the printer carried the command out, or what the result was. This app cannot see past the hand-off to the spooler."
      : "What is NOT known: nothing further — the spooler refused the file, so the printer was never given anything.",
    cleanAdvice:
      accepted && c === "Clean"
        ? "Run a nozzle check on the machine itself — that is the only confirmation that a cleaning cycle did anything. This app cannot tell you."
        : null,
    spoolerLines: [...lines(sub.stdout), ...lines(sub.stderr)],
    facts: [
      `Ran: ${sub.argv.join(" ")}`,
      `Sent: ${JSON.stringify(reply.commandFileContents)} (${reply.commandFilePath})`,
      `Declared by: ${reply.ppdPath}`,
    ],
    logNote: reply.maintenanceEvent
      ? `Recorded in the shop maintenance log: ${reply.maintenanceEvent.notes}`
      : `NOT recorded in the shop maintenance log${error ? `: ${error}` : ""}. The command was already handed over — record it by hand.`,
  };
}
