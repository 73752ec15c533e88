// The home dashboard's own rules: what needs attention and how badly, what is known about inks and
// supplies, how a long text is cut to its first sentence, and where today's running total is drawn.
// Nothing is shown as known unless something observed it. Pure: it reads only what it is given.
import type { InkLevel, InkRole, JobData, MaintenanceEvent } from "../../api/records.gen";
import type { ProvenancedValue } from "../business";
import { ageText, known, notKnown } from "../business";

// ---- Text shortening ----

/** A reason cut to its first sentence: up to the first ".", "!" or "?" that a space follows. */
export function firstSentence(text: string): string {
  const m = /[.!?](?=\s)/.exec(text);
  return m ? text.slice(0, m.index + 1) : text;
}

/** A source by its head (before " — ", ", " or " ("), with a capital first letter. */
export function shortSource(source: string): string {
  const cut = [" — ", ", ", " ("].map((s) => source.indexOf(s)).filter((i) => i >= 0);
  const head = cut.length ? source.slice(0, Math.min(...cut)) : source;
  return head.charAt(0).toUpperCase() + head.slice(1);
}

// ---- The attention list ----

export type Severity = "BLOCKING" | "DEGRADED" | "UNKNOWN_STATE" | "ROUTINE";
export const severityOrder: readonly Severity[] = ["BLOCKING", "DEGRADED", "UNKNOWN_STATE", "ROUTINE"];

export type AttentionItem = {
  id: string;
  severity: Severity;
  headline: string;
  detail: string;
  whatToDo: string | null;
  source: string;
};

/** What the list reads of the printer status. */
export type StatusSeen = {
  state: string;
  message: string;
  isSimulation: boolean;
  alerts: readonly string[];
  inkLevels?: readonly InkLevel[] | null;
  cachedReadingAgeMs?: number | null;
};

export type AttentionInputs = {
  status: StatusSeen | null;
  /** A print queue is matched to the shop's printer: it hands jobs over but reports no state. */
  queueRoute: boolean;
  /** Null until the job list has been read (or while start-up runs). */
  jobs: readonly JobData[] | null;
  /** Null until the ICC profile store has been read. */
  iccProfiles: readonly unknown[] | null;
  /** Null until the maintenance log has been read. */
  maintenance: readonly MaintenanceEvent[] | null;
  nowMs: number;
};

export const severityLabel = (item: Pick<AttentionItem, "id" | "severity">): string =>
  item.severity === "BLOCKING"
    ? item.id.startsWith("printer/")
      ? "Fault"
      : "Failed"
    : item.severity === "DEGRADED"
      ? "Warning"
      : item.severity === "UNKNOWN_STATE"
        ? "Not known"
        : "Note";

/** Warnings (faults and warnings) and the items whose state is not known. */
export function attentionCounts(items: readonly AttentionItem[]): { warnings: number; notKnown: number } {
  return {
    warnings: items.filter((i) => i.severity === "BLOCKING" || i.severity === "DEGRADED").length,
    notKnown: items.filter((i) => i.severity === "UNKNOWN_STATE").length,
  };
}

const cap = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);
const byPosition = (a: JobData, b: JobData) =>
  a.queuePosition - b.queuePosition || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

const adapterSource = "Printer adapter — the last status of the open printer link";
const simulatorSource = "Simulator — the built-in printer simulator, not a machine";
const queueSource = "Job queue — this app's job records";
const colourSource = "ICC profile store — the profiles installed in this app";
const maintenanceSource = "Maintenance log — entries recorded in this app";

function statusItems(s: StatusSeen, queueRoute: boolean): AttentionItem[] {
  const sim = s.isSimulation;
  const the = sim ? "the simulator" : "the printer";
  const source = sim ? simulatorSource : adapterSource;
  const cached =
    typeof s.cachedReadingAgeMs === "number"
      ? ` This came from a cached reading taken ${ageText(s.cachedReadingAgeMs)} ago, not from ${the} just now.`
      : "";
  const simAction = sim ? "Nothing is wrong at a machine: these are the simulator's own readings." : null;
  const message = s.message.trim();
  const lead =
    message && !s.alerts.includes(message)
      ? sim
        ? `The simulator reported: "${message}". `
        : `This app's printer adapter reported: "${message}" — wording composed by the adapter around the board's status bytes, not text the printer sent. `
      : "";
  const items: AttentionItem[] = [];
  const item = (id: string, severity: Severity, headline: string, detail: string, whatToDo: string | null) =>
    items.push({
      id,
      severity,
      headline,
      detail: `${detail}${cached}`,
      whatToDo: simAction ?? whatToDo,
      source,
    });

  if (sim)
    item(
      "printer/simulated",
      "UNKNOWN_STATE",
      "These printer readings come from the simulator, not from a machine.",
      "The open printer link is the built-in simulator. Its states, progress and ink figures are generated, so none of them describes hardware.",
      null,
    );
  switch (s.state) {
    case "ERROR":
      item(
        "printer/state-error",
        "BLOCKING",
        `${cap(the)} reports its state as ERROR.`,
        `${lead}The status reply carried the ERROR state.`,
        "Check the machine's panel for the error and clear it there, then refresh its status.",
      );
      break;
    case "OFFLINE":
      item(
        "printer/state-offline",
        "BLOCKING",
        `${cap(the)} reports itself OFFLINE.`,
        `${lead}The status reply carried the OFFLINE state.`,
        "Check that the machine is switched on and its cable is in, then refresh its status.",
      );
      break;
    case "DISCONNECTED":
      item(
        "printer/state-disconnected",
        "UNKNOWN_STATE",
        queueRoute
          ? "This app holds no native printer link, so no machine's condition appears here."
          : "The app is not connected to the printer, so its condition is not known.",
        "Nothing has answered a status request, so no state, fault or ink figure is known.",
        "Connect the printer and refresh its status.",
      );
      break;
    case "PAUSED":
      item(
        "printer/state-paused",
        "DEGRADED",
        `${cap(the)} is paused.`,
        `${lead}The status reply carried the PAUSED state.`,
        "Resume the machine from its panel when it is ready.",
      );
      break;
    case "READY":
    case "BUSY":
    case "PRINTING":
      break;
    default:
      item(
        "printer/state-unrecognized",
        "UNKNOWN_STATE",
        `${cap(the)} reports a state this build does not recognize: "${s.state}".`,
        "The state is shown as it came; this build cannot tell what it means.",
        null,
      );
  }
  s.alerts.forEach((alert, index) =>
    item(
      `printer/alert/${index}`,
      s.state === "ERROR" ? "BLOCKING" : "DEGRADED",
      alert,
      `Carried unchanged from the ${sim ? "simulator's" : "adapter's"} alert record.`,
      null,
    ),
  );
  if (typeof s.cachedReadingAgeMs === "number")
    items.push({
      id: "printer/reading-not-live",
      severity: "UNKNOWN_STATE",
      headline: `${cap(the)}'s state on this screen is ${ageText(s.cachedReadingAgeMs)} old, not live.`,
      detail: `The last status came from a cache.${cached}`,
      whatToDo: simAction ?? "Refresh the printer's status.",
      source,
    });
  return items;
}

function maintenanceItems(events: readonly MaintenanceEvent[], nowMs: number): AttentionItem[] {
  if (events.length === 0)
    return [
      {
        id: "maintenance/none-logged",
        severity: "ROUTINE",
        headline: "No maintenance has ever been recorded in this app.",
        detail: "The maintenance log is empty, so no cleaning, nozzle check or part change has a date here.",
        whatToDo: "Record maintenance in the Maintenance tab as it is done.",
        source: maintenanceSource,
      },
    ];
  const items: AttentionItem[] = [];
  const when = (e: MaintenanceEvent) => Date.parse(e.occurredAt);
  for (const e of [...events].sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0)))
    if (!Number.isFinite(when(e)))
      items.push({
        id: `maintenance/unreadable-date/${e.id}`,
        severity: "UNKNOWN_STATE",
        headline: `A logged "${e.eventType}" carries a date this app cannot read: "${e.occurredAt}".`,
        detail: "The date is shown as it was stored; it is not guessed.",
        whatToDo: null,
        source: maintenanceSource,
      });
  const types = [...new Set(events.map((e) => e.eventType))].sort();
  for (const type of types) {
    const ofType = events.filter((e) => e.eventType === type);
    const readable = ofType.filter((e) => Number.isFinite(when(e)));
    const newest = readable.reduce<MaintenanceEvent | null>(
      (best, e) => (!best || when(e) > when(best) || (when(e) === when(best) && e.id > best.id) ? e : best),
      null,
    );
    let headline: string;
    let detail: string;
    if (!Number.isFinite(nowMs)) {
      headline = `Last recorded "${type}": Not known.`;
      detail = "This computer's clock gives no usable time, so no age can be measured.";
    } else if (!newest) {
      headline = `Last recorded "${type}": Not known.`;
      detail = "Every entry of this type carries a date this app cannot read.";
    } else if (when(newest) > nowMs) {
      headline = `Last recorded "${type}": Not known.`;
      detail = `The newest entry is dated later than now ("${newest.occurredAt}"), so its age cannot be measured.`;
    } else {
      headline = `Last recorded "${type}": ${ageText(nowMs - when(newest))} ago.`;
      detail = "Elapsed time since the newest entry of this type; no service interval is cited.";
    }
    items.push({
      id: `maintenance/last/${type}`,
      severity: "ROUTINE",
      headline,
      detail,
      whatToDo: null,
      source: maintenanceSource,
    });
  }
  return items;
}

/** Everything that needs attention, faults first, in build order within a severity. */
export function attentionList(input: AttentionInputs): AttentionItem[] {
  const items: AttentionItem[] = [];
  if (!input.status)
    items.push(
      input.queueRoute
        ? {
            id: "printer/never-asked",
            severity: "UNKNOWN_STATE",
            headline: "No status reply has been received, so no machine's condition appears here.",
            detail:
              "Jobs reach the printer through a print queue, which hands them over and carries no status back.",
            whatToDo: null,
            source: adapterSource,
          }
        : {
            id: "printer/never-asked",
            severity: "UNKNOWN_STATE",
            headline: "The printer has not been asked for its state.",
            detail: "No printer link is open, so no state, fault or ink figure has been read.",
            whatToDo: "Connect the printer and refresh its status.",
            source: adapterSource,
          },
    );
  else items.push(...statusItems(input.status, input.queueRoute));

  if (!input.jobs)
    items.push({
      id: "queue/not-read",
      severity: "UNKNOWN_STATE",
      headline: "The job queue has not been read.",
      detail: "Failed and held jobs cannot be listed until the job list arrives.",
      whatToDo: null,
      source: queueSource,
    });
  else {
    const jobs = [...input.jobs].sort(byPosition);
    for (const j of jobs.filter((j) => j.status === "ERROR"))
      items.push({
        id: `job/error/${j.id}`,
        severity: "BLOCKING",
        headline: `Job "${j.name}" is recorded as failed.`,
        detail: `${j.errorMessage?.trim() ? j.errorMessage : "No error text was stored with it."} Recorded as ${j.completedQuantity} of ${j.quantity} complete.`,
        whatToDo: "Open the Production Center to read the job and reprint or cancel it.",
        source: queueSource,
      });
    for (const j of jobs.filter((j) => j.status === "HELD"))
      items.push({
        id: `job/held/${j.id}`,
        severity: "DEGRADED",
        headline: `Job "${j.name}" is held.`,
        // Stored positions count from 0; people count from 1.
        detail: `It stands at position ${j.queuePosition + 1} of the queue and will not print until it is released.`,
        whatToDo: "Release it in the Production Center when it may print.",
        source: queueSource,
      });
  }

  if (!input.iccProfiles)
    items.push({
      id: "color/profiles-not-read",
      severity: "UNKNOWN_STATE",
      headline: "The ICC profile store has not been read.",
      detail: "Whether any colour profile is installed is not known yet.",
      whatToDo: null,
      source: colourSource,
    });
  else if (input.iccProfiles.length === 0)
    items.push({
      id: "color/no-icc-profiles",
      severity: "DEGRADED",
      headline: "No ICC profile is installed, so every job's colour goes through an uncalibrated fallback.",
      detail:
        "Without a profile the RIP uses its naive fallback: RGB inverted to CMY, then grey-component replacement. Colours are not matched to this printer, ink or substrate.",
      whatToDo:
        "Import a CMYK profile for this printer, ink and substrate and select it in Colour Management.",
      source: colourSource,
    });

  if (!input.maintenance)
    items.push({
      id: "maintenance/not-read",
      severity: "UNKNOWN_STATE",
      headline: "The maintenance log has not been read.",
      detail: "No maintenance dates are known until the log arrives.",
      whatToDo: null,
      source: maintenanceSource,
    });
  else items.push(...maintenanceItems(input.maintenance, input.nowMs));

  // A stable sort by severity keeps the build order within each.
  return items
    .map((item, i) => ({ item, i }))
    .sort(
      (a, b) => severityOrder.indexOf(a.item.severity) - severityOrder.indexOf(b.item.severity) || a.i - b.i,
    )
    .map(({ item }) => item);
}

// ---- Supplies ----

export type SupplyKind =
  "INK" | "FILM" | "POWDER" | "PRETREATMENT" | "BLANKS" | "FILAMENT" | "RESIN" | "LASER_STOCK";
export type SupplyRow = {
  kind: SupplyKind;
  label: string;
  amount: ProvenancedValue<number>;
  howToKnow: string | null;
};

const handCount = "A hand count would answer it, but there is nowhere to record one in this app yet.";
const others: [SupplyKind, string, string][] = [
  ["FILM", "DTF film", "Nothing measures the film left on a roll."],
  ["POWDER", "DTF adhesive powder", "Nothing weighs the adhesive powder."],
  ["PRETREATMENT", "DTG pretreatment", "Nothing measures the pretreatment left."],
  ["BLANKS", "Blank garments", "No stock of blank garments is kept in this app."],
  ["FILAMENT", "3D filament", "Nothing weighs the filament spools."],
  ["RESIN", "3D resin", "Nothing measures the resin left."],
  ["LASER_STOCK", "Laser stock", "No stock of laser material is kept in this app."],
];

export const otherSupplies = (): SupplyRow[] =>
  others.map(([kind, label, why]) => ({ kind, label, amount: notKnown(why), howToKnow: handCount }));

const channelNames: Record<InkRole, string> = {
  CYAN: "Cyan channel",
  MAGENTA: "Magenta channel",
  YELLOW: "Yellow channel",
  BLACK: "Black channel",
  WHITE: "White channel",
  WHITE2: "Second white channel",
  VARNISH: "Varnish channel",
  UNASSIGNED: "Unassigned channel",
};

const boardCounters =
  "The board's figures are internal cartridge counters read over USB, not a measurement of the fluid in a bulk-tank conversion. The slot names are the firmware's labels. Check the tanks by eye.";
const st2Alert = /^Ink slot (.+?) \(colour code 0x([0-9A-Fa-f]{2})\) reported status .* instead of a level/;
const slotText = (source: string) => /firmware slot \S+ \(colour code [^)]*\)/.exec(source)?.[0] ?? null;

const inkRow = (label: string, amount: ProvenancedValue<number>): SupplyRow => ({
  kind: "INK",
  label,
  amount,
  howToKnow: null,
});

/** The ink rows: one per level the adapter reported, or one "Ink" row saying why none is known. */
export function inkRows(status: StatusSeen | null): SupplyRow[] {
  if (!status)
    return [
      inkRow(
        "Ink",
        notKnown(
          "No native printer link, so nothing has been asked for an ink figure. A print queue does not report ink.",
        ),
      ),
    ];
  if (status.isSimulation)
    return [
      inkRow(
        "Ink",
        notKnown(
          "The simulator's ink figures are generated, so none is shown. Nothing here describes a tank.",
        ),
      ),
    ];
  const levels = status.inkLevels ?? [];
  const rows: SupplyRow[] = levels.map((l, i) => {
    const same = levels.filter((o) => o.channel === l.channel);
    let label = channelNames[l.channel] ?? `${l.channel} channel`;
    if (same.length > 1) {
      const slot = slotText(l.source);
      const unique = slot !== null && same.filter((o) => slotText(o.source) === slot).length === 1;
      label += unique ? ` — ${slot}` : ` — line ${i + 1} of ${levels.length} in the adapter's list`;
    }
    if (!Number.isFinite(l.level) || l.level < 0 || l.level > 1)
      return inkRow(
        label,
        notKnown(
          `The adapter reported ${l.level} for this channel, which is outside the 0-1 range an ink level is defined on. That is a fault in the reading, not an empty line.`,
        ),
      );
    const caveat = [
      l.level === 0
        ? "A 0 may be the adapter's mapping of an ink-end status rather than a counted level."
        : null,
      l.channel === "WHITE" || l.channel === "WHITE2"
        ? '"White" is the firmware\'s name for this slot.'
        : null,
      "The row is keyed by the channel role the adapter assigned.",
      boardCounters,
    ]
      .filter(Boolean)
      .join(" ");
    const cachedAge = status.cachedReadingAgeMs;
    return inkRow(
      label,
      typeof cachedAge === "number"
        ? known(l.level, "DEVICE_CACHED", { ageMs: cachedAge, caveat, source: l.source })
        : known(l.level, "DEVICE_LIVE", { caveat, source: l.source }),
    );
  });
  for (const alert of status.alerts) {
    const m = st2Alert.exec(alert);
    if (m) rows.push(inkRow(`${m[1]} (ST2 colour code 0x${m[2]})`, notKnown(alert)));
  }
  if (rows.length) return rows;
  const why =
    status.state === "DISCONNECTED"
      ? "The printer is disconnected, so nothing has answered with an ink figure."
      : status.state === "OFFLINE"
        ? "The printer is offline, so nothing has answered with an ink figure."
        : status.state === "ERROR"
          ? "The printer reported an error state and returned no ink records with it."
          : "The poll returned no readable level on any slot. On the flatbed board that is a passing condition, not a missing sensor.";
  return [inkRow("Ink", notKnown(why))];
}

/** The sentence under the ink tab naming the other supplies and how many have a count. */
export function supplySentence(rows: readonly SupplyRow[]): string {
  const names = rows.slice(0, 2).map((r) => r.label);
  const more = rows.length - 2;
  const counted = rows.filter((r) => r.amount.known).length;
  return `${names.join(", ")}${more > 0 ? ` and ${more} more are` : " are"} under Other supplies. ${
    counted === 0
      ? "None of them has a stock count yet."
      : `${counted} of them ${counted === 1 ? "has" : "have"} a count.`
  }`;
}

/** A whole percentage of a known fraction; nothing for one not known. */
export const percent = (v: ProvenancedValue<number>): string | null =>
  v.known ? `${Math.round(v.value * 100)} %` : null;

// ---- Today's chart and the queue ----

/** The chart's points on its 360 × 96 box: time across from x = 8, the running total up from y = 88. */
export function chartPoints(points: readonly { atMs: number; count: number }[]): { x: number; y: number }[] {
  if (points.length === 0) return [];
  const t0 = points[0]!.atMs;
  const span = Math.max(1, points.at(-1)!.atMs - t0);
  const total = points.at(-1)!.count || 1;
  return points.map((p) => ({ x: 8 + ((p.atMs - t0) / span) * 344, y: 88 - (p.count / total) * 80 }));
}

export type QueueRow = { number: string; job: JobData; pieces: number; sentTo: string | null };

/** The open jobs by position then id, numbered "001" on; pieces left never below 0. */
export function queueRows(jobs: readonly JobData[], sentToday: ReadonlyMap<string, string>): QueueRow[] {
  return jobs
    .filter((j) => j.status !== "COMPLETE" && j.status !== "ERROR" && j.status !== "CANCELED")
    .sort(byPosition)
    .map((job, i) => ({
      number: String(i + 1).padStart(3, "0"),
      job,
      pieces: Math.max(0, job.quantity - job.completedQuantity),
      sentTo: sentToday.get(job.id) ?? null,
    }));
}
