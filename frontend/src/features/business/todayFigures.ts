// Today's shop figures from the print history, the RIP results and the orders, each with its origin.
import type { HistoryEntry, OrderSummary, RipResultView } from "../../api/records.gen";
import { coverageMl } from "./costing";
import { localDayWindow } from "./dates";
import type { ProvenancedValue } from "./knownValue";
import { combine, known, notKnown, partialTotal } from "./knownValue";

export type TodayFigures = {
  dayLabel: string;
  jobsCompleted: ProvenancedValue<number>;
  piecesCompleted: ProvenancedValue<number>;
  failedJobs: ProvenancedValue<number>;
  inkMl: ProvenancedValue<number>;
  colorInkMl: ProvenancedValue<number>;
  whiteInkMl: ProvenancedValue<number>;
  revenue: ProvenancedValue<number>;
};

export type TodayInputs = {
  nowMs: number;
  offsetMinutes: number;
  history: HistoryEntry[] | null;
  /** RIP result per job id: a missing key was never asked, null was asked and gave nothing. */
  ripInfo: Record<string, RipResultView | null> | null;
  orders: OrderSummary[] | null;
};

const whole = (n: unknown): number => (typeof n === "number" && Number.isFinite(n) ? Math.trunc(n) : NaN);

/** Pieces a history entry stands for. */
export function runPieces(entry: HistoryEntry): number {
  if (entry.systemPrint) {
    const quantity = whole(entry.job.quantity);
    if (Number.isNaN(quantity)) return 0;
    const done = whole(entry.job.completedQuantity);
    return Math.max(1, quantity - (Number.isNaN(done) ? 0 : done));
  }
  const done = whole(entry.job.completedQuantity);
  return Number.isNaN(done) ? 0 : Math.max(0, done);
}

const parseTime = (text: string): number => {
  const ms = Date.parse(text);
  return Number.isFinite(ms) ? ms : NaN;
};

const countingCaveat =
  "Counts two kinds of record: runs this app watched (on this build these may be simulator runs) and system-print jobs, counted from the moment the spooler accepted them even if the queue later dropped them. A run is credited whole to the day it ended.";
const failureCaveat = " Only runs that recorded at least one copy are counted, so this is a floor.";
const inkCaveat =
  "Uncalibrated estimate from vendor-claimed consumption (about 20 mL per square metre); it will not agree with the board's own counters.";
const whiteCaveat =
  " This is an application-side estimate over the planes routed to white channels, not a firmware report.";

export function todayFigures(input: TodayInputs): TodayFigures {
  const window = localDayWindow(input.nowMs, input.offsetMinutes);
  if (!window) {
    const none = notKnown<number>(
      "The current time or time-zone offset handed to this tile is not a usable instant, so today's window could not be worked out.",
    );
    return {
      dayLabel: "Not known",
      jobsCompleted: none,
      piecesCompleted: none,
      failedJobs: none,
      inkMl: none,
      colorInkMl: none,
      whiteInkMl: none,
      revenue: none,
    };
  }
  const inside = (ms: number) => ms >= window.startMs && ms < window.endMs;
  const history = historyFigures(input.history, inside, input.ripInfo);
  return { dayLabel: window.label, ...history, revenue: revenueFigure(input.orders, inside) };
}

function historyFigures(
  history: HistoryEntry[] | null,
  inside: (ms: number) => boolean,
  ripInfo: Record<string, RipResultView | null> | null,
) {
  if (!history) {
    const none = notKnown<number>(
      "The print history has not loaded yet, so nothing can be counted for today. It arrives with the app's records — reopen the dashboard if it stays this way.",
    );
    return {
      jobsCompleted: none,
      piecesCompleted: none,
      failedJobs: none,
      inkMl: none,
      colorInkMl: none,
      whiteInkMl: none,
    };
  }
  // One run per job: its latest completion today; at equal times the one with more pieces, later rows winning ties.
  const runs = new Map<string, { entry: HistoryEntry; at: number; pieces: number }>();
  let undated = 0;
  for (const entry of history) {
    const at = parseTime(entry.completedAt);
    if (Number.isNaN(at)) {
      undated++;
      continue;
    }
    if (!inside(at)) continue;
    const pieces = runPieces(entry);
    const held = runs.get(entry.job.id);
    if (!held || at > held.at || (at === held.at && pieces >= held.pieces))
      runs.set(entry.job.id, { entry, at, pieces });
  }
  const undatedNote = undated
    ? ` ${undated} history ${undated === 1 ? "row carries" : "rows carry"} an unreadable completion time and could not be placed in any day, so this is a floor.`
    : "";
  const list = [...runs.values()];
  const record = (value: number, caveat: string) =>
    known(value, "APP_RECORD", { caveat: caveat + undatedNote });
  const jobsCompleted = record(
    list.filter((r) => r.entry.systemPrint || r.entry.job.status === "COMPLETE").length,
    countingCaveat,
  );
  const piecesCompleted = record(
    list.reduce((s, r) => s + r.pieces, 0),
    countingCaveat,
  );
  const failedJobs = record(
    list.filter((r) => r.entry.job.status === "ERROR" || r.entry.job.status === "CANCELED").length,
    countingCaveat + failureCaveat,
  );
  return { jobsCompleted, piecesCompleted, failedJobs, ...inkFigures(list, ripInfo, undatedNote) };
}

function inkFigures(
  runs: { entry: HistoryEntry; pieces: number }[],
  ripInfo: Record<string, RipResultView | null> | null,
  undatedNote: string,
) {
  if (!ripInfo) {
    const none = notKnown<number>(
      "Raster details have not loaded, so no ink estimate can be put against today's prints.",
    );
    return { inkMl: none, colorInkMl: none, whiteInkMl: none };
  }
  if (!runs.length) {
    const zero = known(0, "APP_RECORD", {
      caveat: "Ink drawn by the vendor-driver path or by cleaning cycles is not included." + undatedNote,
    });
    return { inkMl: zero, colorInkMl: zero, whiteInkMl: zero };
  }
  const perRun = runs.map(({ entry, pieces }): ProvenancedValue<{ color: number; white: number }> => {
    const name = entry.job.name;
    if (!entry.settingsHash)
      return notKnown(
        `"${name}" ran before the app recorded which raster it used, so the raster now on file cannot be confirmed to be the one that ran.`,
        true,
      );
    if (!(entry.job.id in ripInfo))
      return notKnown(
        `This app has not asked whether a raster is on file for "${name}", so its ink cannot be estimated yet. Fetching the job's raster would answer.`,
      );
    const rip = ripInfo[entry.job.id];
    if (!rip)
      return notKnown(
        `The raster lookup for "${name}" returned nothing — no raster may be on file, or the lookup did not finish — so its ink cannot be estimated.`,
      );
    if (rip.settingsHash !== entry.settingsHash)
      return notKnown(
        `The raster on file for "${name}" is not the one that ran — its fingerprint differs from the one recorded at completion — so its ink estimate does not describe this run.`,
      );
    const ml = coverageMl(rip.coverage);
    return known({ color: ml.color * pieces, white: ml.white * pieces }, "DERIVED");
  });
  if (!perRun.some((r) => r.known)) {
    const none = combine(perRun, () => 0);
    return { inkMl: none, colorInkMl: none, whiteInkMl: none };
  }
  const caveat = (extra: string) => (covered: number, of: number) =>
    `Covers ${covered} of ${of} job(s) recorded today${covered < of ? "; the rest have no raster this app can confirm as the one that ran" : ""}. ${inkCaveat}${extra}${undatedNote}`;
  const pick = (f: (v: { color: number; white: number }) => number) =>
    perRun.map((r): ProvenancedValue<number> => (r.known ? { ...r, value: f(r.value) } : r));
  return {
    inkMl: partialTotal(
      pick((v) => v.color + v.white),
      caveat(""),
    ),
    colorInkMl: partialTotal(
      pick((v) => v.color),
      caveat(""),
    ),
    whiteInkMl: partialTotal(
      pick((v) => v.white),
      caveat(whiteCaveat),
    ),
  };
}

function revenueFigure(
  orders: OrderSummary[] | null,
  inside: (ms: number) => boolean,
): ProvenancedValue<number> {
  if (!orders)
    return notKnown("The order list has not loaded yet, so no revenue can be attributed to today.");
  const delivered = orders.filter((o) => o.order.status === "DELIVERED");
  const unreadable = delivered.filter((o) => Number.isNaN(parseTime(o.order.updatedAt))).length;
  // No delivery time is recorded: the last change while delivered decides the day.
  const today = delivered.filter((o) => {
    const at = parseTime(o.order.updatedAt);
    return !Number.isNaN(at) && inside(at);
  });
  const unreadableNote = unreadable
    ? ` ${unreadable} delivered order(s) have an unreadable change time and were left out.`
    : "";
  if (!today.length) return known(0, "APP_RECORD", unreadableNote ? { caveat: unreadableNote.trim() } : {});
  const parts = today.map((o): ProvenancedValue<number> =>
    typeof o.total === "number" && Number.isFinite(o.total)
      ? known(o.total, "APP_RECORD")
      : notKnown(
          `The order for ${o.customerName} has no priced line, so its value cannot be added to today's revenue.`,
        ),
  );
  const unpriced = parts.filter((p) => !p.known).length;
  const partlyPriced = today.filter((o) => typeof o.total === "number" && o.hasUnpricedItems).length;
  return partialTotal(
    parts,
    (covered, of) =>
      `Covers ${covered} of ${of} order(s) attributed to today.` +
      (unpriced ? ` ${unpriced} order(s) have no price at all and were left out.` : "") +
      (partlyPriced
        ? ` ${partlyPriced} counted order(s) have unpriced lines, so the value is a floor.`
        : "") +
      unreadableNote,
  );
}
