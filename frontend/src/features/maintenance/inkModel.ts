// What the ink panel says about the stored probe evidence and the history of the firmware's ink
// counters. Every figure is the board's own counter, never a measurement of fluid.
import type {
  ChannelMapEntry,
  InkReadingHistory,
  InkSlot,
  InkSlotSeries,
  ProbeEvidenceSummary,
} from "../../api/records.gen";
import { observationLabel, slotIdentity } from "./channelMapModel";

export const hexByte = (n: number) => `0x${(n & 0xff).toString(16).toUpperCase().padStart(2, "0")}`;

/** "LIGHT_CYAN" → "Light Cyan"; empty → "Unknown". */
export function firmwareName(name: string | null | undefined): string {
  const words = (name ?? "").split("_").filter(Boolean);
  if (words.length === 0) return "Unknown";
  return words.map((w) => w.charAt(0).toUpperCase() + w.slice(1).toLowerCase()).join(" ");
}

export const readings = (n: number) => `${n} ${n === 1 ? "reading" : "readings"}`;
const runs = (n: number) => `${n} recorded probe(s)`;
export const dayOf = (iso: string) => iso.slice(0, 10);

export type ReadingModel =
  | { kind: "ERROR"; message: string }
  | { kind: "LOADING" }
  | { kind: "NO_PROBE" }
  | { kind: "NO_TELEMETRY"; lastAt: string | null; failure: string | null; runsExamined: number }
  | { kind: "NO_INK_RECORDS"; at: string }
  | { kind: "READING"; at: string; printerState: string | null; slots: InkSlot[] };

export function readingModel(
  evidence: ProbeEvidenceSummary | null,
  loading: boolean,
  error: string | null,
): ReadingModel {
  if (error) return { kind: "ERROR", message: error };
  if (loading || !evidence) return { kind: "LOADING" };
  const st2 = evidence.latestSt2;
  const status = st2?.status?.kind === "ST2" ? st2.status.status : null;
  if (!st2 || !status) {
    if (!evidence.latest) return { kind: "NO_PROBE" };
    return {
      kind: "NO_TELEMETRY",
      lastAt: evidence.latest.ranAt ?? null,
      failure: evidence.latest.failure ?? null,
      runsExamined: evidence.runsExamined,
    };
  }
  if (status.inkSlots.length === 0) return { kind: "NO_INK_RECORDS", at: st2.ranAt };
  return {
    kind: "READING",
    at: st2.ranAt,
    printerState: st2.printerState ?? status.printerState?.state ?? null,
    slots: status.inkSlots,
  };
}

export function readingHeadline(m: ReadingModel): string {
  switch (m.kind) {
    case "LOADING":
      return "Reading stored probe evidence…";
    case "ERROR":
      return "Stored probe evidence could not be read";
    case "NO_PROBE":
      return "No probe run is recorded — the printer has not been asked";
    case "NO_TELEMETRY":
      return `No ink telemetry: none of the last ${runs(m.runsExamined)} received a status reply from the printer`;
    case "NO_INK_RECORDS":
      return "The printer answered, but its status reply carried no ink records";
    case "READING":
      return `${m.slots.length} ink slot(s) reported by the printer`;
  }
}

const statusHeadlines: Record<string, string> = {
  FAIL: "cartridge failure",
  NOT_PRESENT: "not present",
  NO_READ: "cannot be read",
  NOT_AVAILABLE: "not available",
  END: "ink end",
};

/** The level bar's value (null: an empty bar) and the headline beside it. */
export function slotLevel(slot: InkSlot): { level: number | null; headline: string } {
  if (slot.status === "NORMAL" && slot.levelPercent != null)
    return { level: slot.levelPercent, headline: `${slot.levelPercent}` };
  return { level: null, headline: statusHeadlines[slot.status] ?? "no level reported" };
}

const documentedStatus: Record<string, string> = {
  FAIL: "cartridge failure",
  NOT_PRESENT: "cartridge not present",
  NO_READ: "cartridge cannot be read",
  NOT_AVAILABLE: "cartridge not available",
};

/** The primary reading of the level/status byte and, when the byte also has another, the fallback. */
export function levelByteReading(slot: InkSlot): { primary: string; fallback: string | null } {
  const v = slot.statusRaw & 0xff;
  const b = hexByte(v);
  if (slot.status === "END" || documentedStatus[slot.status]) {
    const primary =
      slot.status === "END"
        ? `documented status reading: ink end (byte ${b})`
        : `documented status reading: ${documentedStatus[slot.status]} (byte ${b} = '${String.fromCharCode(v)}')`;
    const fallback =
      v <= 100
        ? `if read as a percent: ${v}% — but this byte is a documented status character, so the status reading leads`
        : `not a plausible percent (byte ${b} = ${v} > 100)`;
    return { primary, fallback };
  }
  if (v <= 100)
    return {
      primary: `${v}% remaining (byte ${b} read as a percent — verified on this board)`,
      fallback: null,
    };
  return {
    primary: `byte ${b} = ${v} is neither a plausible percent (> 100) nor a documented status character — undecoded, raw byte only`,
    fallback: null,
  };
}

/** The measured identity of the channel-map slot with this ST2 colour code, as the card's line. */
export function measuredLine(colorCode: number, map: ChannelMapEntry[]): string | null {
  const entry = map.find((e) => e.st2ColorCode === colorCode);
  const o = entry?.latestObservation;
  if (!entry || !o || slotIdentity(entry).basis !== "MEASURED") return null;
  return `MEASURED: ${observationLabel(o)} was observed from this slot on ${dayOf(o.observedAt)} (single-channel print, colorbyte ${entry.colorbyteHex}, on ${o.media}). The name above is still the firmware's.`;
}

export const whiteCaveat =
  "This firmware slot is expected to carry WHITE ink on this conversion — UNCONFIRMED. The name above is the firmware's, not the ink's. See Channel map below for the evidence behind that expectation and the print that would settle it.";

export const historyKey = (s: { colorCode: number; cartridgeRaw: number }) =>
  `${s.colorCode}:${s.cartridgeRaw}`;

// ----- Reading history -----

export type HistoryModel =
  | { kind: "ERROR"; message: string }
  | { kind: "LOADING" }
  | { kind: "NO_SERIES"; runsExamined: number; runsWithStatus: number; window: number }
  | { kind: "SERIES"; history: InkReadingHistory; contrast: string[] | null };

export function historyModel(
  history: InkReadingHistory | null,
  loading: boolean,
  error: string | null,
): HistoryModel {
  if (error) return { kind: "ERROR", message: error };
  if (loading || !history) return { kind: "LOADING" };
  if (!history.slots.some((s) => s.readingCount > 0))
    return {
      kind: "NO_SERIES",
      runsExamined: history.runsExamined,
      runsWithStatus: history.runsWithSt2Status,
      window: history.window,
    };
  return { kind: "SERIES", history, contrast: contrastObservation(history.slots) };
}

export function historyHeadline(m: HistoryModel): string {
  switch (m.kind) {
    case "LOADING":
      return "Reading stored ink readings…";
    case "ERROR":
      return "Stored ink readings could not be read";
    case "NO_SERIES":
      return `No ink readings recorded: none of the last ${m.runsExamined} stored probe run(s) carried an ink record`;
    case "SERIES":
      return `Ink reading history from ${m.history.runsWithSt2Status} of the last ${m.history.runsExamined} stored probe run(s)`;
  }
}

export const seriesLabel = (s: InkSlotSeries) =>
  `${firmwareName(s.color)} ${hexByte(s.colorCode)} / cartridge ${hexByte(s.cartridgeRaw)}`;

const signed = (n: number) => (n > 0 ? `+${n}` : n < 0 ? `−${-n}` : "0");

export function rangeText(s: InkSlotSeries): string {
  const n = readings(s.readingCount);
  if (s.levelReadingCount === 0 || s.levelMin == null || s.levelMax == null)
    return `no level reported in any of its ${n}`;
  if (s.levelReadingCount === 1) return `one reading of ${s.levelMin} — a single value, not a range`;
  if (s.levelMin === s.levelMax) return `steady at ${s.levelMin} across ${n}`;
  return `${s.levelMin}–${s.levelMax} across ${n}`;
}

export function driftText(s: InkSlotSeries): { headline: string; detail: string } {
  if (s.levelReadingCount === 0)
    return {
      headline: "no level readings",
      detail: `This slot was read ${readings(s.readingCount)}, but none of them carried a number, so there is nothing to compare.`,
    };
  if (s.levelReadingCount === 1) {
    const level = s.firstLevel?.levelPercent ?? s.lastLevel?.levelPercent;
    return {
      headline: "no drift yet — 1 reading",
      detail: `Only one recorded reading carried a number${level != null ? ` (${level})` : ""}, so there is no drift to report. That is not a change of zero — it is a single observation. Run the read-only probe again to add a second point.`,
    };
  }
  const first = s.firstLevel;
  const last = s.lastLevel;
  const n = readings(s.levelReadingCount);
  const delta = s.levelDelta ?? (last?.levelPercent ?? 0) - (first?.levelPercent ?? 0);
  if (delta === 0)
    return {
      headline: "no change",
      detail: `The firmware counter for this slot read ${first?.levelPercent} on ${dayOf(first?.ranAt ?? "")} and still reads ${last?.levelPercent} on ${dayOf(last?.ranAt ?? "")}, over ${n} that carried a number. That is what the counter did — it is not a statement about what is in the slot.`,
    };
  return {
    headline: signed(delta),
    detail: `The firmware counter for this slot moved from ${first?.levelPercent} on ${dayOf(first?.ranAt ?? "")} to ${last?.levelPercent} on ${dayOf(last?.ranAt ?? "")}, over ${n} that carried a number. Counter movement is not a measurement of fluid used.`,
  };
}

export type Sparkline = { segments: [number, number][][]; note: string } | { reason: string };

export const sparkWidth = 84;
export const sparkHeight = 20;
const inset = 2;

/** The line of one slot's levels in reading order; a reading without a level breaks it. */
export function sparkline(s: InkSlotSeries): Sparkline {
  const levels = s.points.map((p) => p.levelPercent ?? null);
  const known = levels.filter((l): l is number => l !== null);
  if (known.length === 0) return { reason: "No reading of this slot carried a number." };
  if (known.length === 1)
    return { reason: "One reading carried a number. Two points are the minimum for a line." };
  const min = Math.min(...known);
  const max = Math.max(...known);
  const count = levels.length;
  const w = sparkWidth - 2 * inset;
  const h = sparkHeight - 2 * inset;
  const segments: [number, number][][] = [];
  let current: [number, number][] | null = null;
  levels.forEach((level, i) => {
    if (level === null) {
      current = null;
      return;
    }
    const x = inset + (count === 1 ? 0 : (i / (count - 1)) * w);
    const y = max === min ? 0.5 : (level - min) / (max - min);
    const point: [number, number] = [x, inset + (1 - y) * h];
    if (!current) segments.push((current = []));
    current.push(point);
  });
  const gap = known.length < count;
  const note =
    `${known.length} of ${count} readings plotted in reading order (not to time); ` +
    (min === max ? `flat at ${min}` : `vertical scale ${min}–${max}`) +
    "." +
    (gap ? " The line breaks where a reading carried no number — nothing is drawn across a gap." : "");
  return { segments, note };
}

/** The contrast paragraph's sentences, when some counters moved and others did not; else null. */
export function contrastObservation(slots: InkSlotSeries[]): string[] | null {
  const compared = slots.filter((s) => s.levelReadingCount >= 2);
  const changed = compared.filter((s) => (s.levelDelta ?? 0) !== 0);
  const steady = compared.filter((s) => (s.levelDelta ?? 0) === 0);
  if (changed.length === 0 || steady.length === 0) return null;
  const k = readings(Math.min(...[...changed, ...steady].map((s) => s.levelReadingCount)));
  return [
    `OBSERVATION, not a finding: across the stored readings, ${changed.length} firmware counter(s) changed — ${changed.map((s) => `${seriesLabel(s)} (${signed(s.levelDelta ?? 0)})`).join(", ")} — while ${steady.length} did not: ${steady.map(seriesLabel).join(", ")}. The smallest sample behind this comparison is ${k}.`,
    "This is not evidence of which ink is in which slot. Firmware counters differ for reasons unrelated to what is plumbed in, and no slot is relabelled on the strength of a counter.",
    "Only the channel-mapping test bars settle which physical ink a firmware channel drives — printing one bar per channel and looking at what comes out. Nothing in a counter series can answer that.",
    `Sample size: ${k} at minimum. A handful of owner-triggered probe runs is far too little to conclude anything; it is recorded so that a longer series can be judged later.`,
  ];
}
