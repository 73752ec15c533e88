// The ledger of hand-off deliveries: grouped by local day, newest first, without ever claiming more
// than the records say.
import type { HandoffDelivery } from "../../api/records.gen";
import { byteSizeText } from "../../model/jobRules";

const dayMs = 86_400_000;
const minuteMs = 60_000;

export const notReadText =
  "The delivery ledger has not been read yet, so this screen cannot say whether anything has been delivered. An empty list would be a claim, and not one this app can make before the records arrive.";
export const emptyText =
  "The ledger has been read and holds no rows: this app has never delivered files to a handoff folder.";
export const unreadableGroup = "Date unreadable — shown with the raw recorded time";
export const dayUnknownGroup =
  "Day unknown — the time-zone offset given to this ledger is not usable, so these deliveries cannot be placed into local days";

const filesText = (n: number) => (n === 1 ? "1 file" : `${n} files`);

/** "<job> — <n files> (<size>) delivered to <folder>". */
export const deliveryText = (d: Pick<HandoffDelivery, "jobName" | "files" | "bytesTotal" | "folderPath">) =>
  `${d.jobName} — ${filesText(d.files.length)} (${byteSizeText(d.bytesTotal)}) delivered to ${d.folderPath}`;

const rfc3339 = /^\d{4}-\d{2}-\d{2}[Tt ]\d{2}:\d{2}:\d{2}(\.\d+)?([Zz]|[+-]\d{2}:\d{2})$/;

/** The instant of an RFC 3339 time, or null when the text is not one. */
export function parseInstant(text: string): number | null {
  if (!rfc3339.test(text)) return null;
  const t = Date.parse(text);
  return Number.isNaN(t) ? null : t;
}

/** Whether an offset east of UTC, in minutes, is one a local day can be built from. */
export const usableOffset = (offsetMinutes: number) =>
  Number.isFinite(offsetMinutes) && offsetMinutes >= -720 && offsetMinutes <= 840;

/** The instant the local day holding `t` starts. */
export function localDayStart(t: number, offsetMinutes: number): number {
  const shift = offsetMinutes * minuteMs;
  return Math.floor((t + shift) / dayMs) * dayMs - shift;
}

/** The local wall-clock text of an instant: its date "YYYY-MM-DD" and time "HH:MM:SS". */
function localText(t: number, offsetMinutes: number) {
  const iso = new Date(t + offsetMinutes * minuteMs).toISOString();
  return { date: iso.slice(0, 10), time: iso.slice(11, 19) };
}

export type LedgerRow = { id: string; time: string; line: string; fileNames: string };
export type LedgerGroup = { label: string; rows: LedgerRow[] };
export type Ledger = { kind: "text"; text: string } | { kind: "groups"; groups: LedgerGroup[] };

const byId = (a: { id: string }, b: { id: string }) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

export function buildLedger(
  deliveries: readonly HandoffDelivery[] | null,
  now: number,
  offsetMinutes: number,
): Ledger {
  if (deliveries === null) return { kind: "text", text: notReadText };
  if (deliveries.length === 0) return { kind: "text", text: emptyText };

  const row = (d: HandoffDelivery, time: string): LedgerRow => ({
    id: d.id,
    time,
    line: deliveryText(d),
    fileNames: ` — ${d.files.map((f) => f.fileName).join(", ")}`,
  });
  const readable: { d: HandoffDelivery; t: number }[] = [];
  const unreadable: HandoffDelivery[] = [];
  for (const d of deliveries) {
    const t = parseInstant(d.deliveredAt);
    if (t === null) unreadable.push(d);
    else readable.push({ d, t });
  }
  readable.sort((a, b) => b.t - a.t || byId(a.d, b.d));

  const groups: LedgerGroup[] = [];
  if (usableOffset(offsetMinutes)) {
    const today = localDayStart(now, offsetMinutes);
    for (const { d, t } of readable) {
      const start = localDayStart(t, offsetMinutes);
      const { date, time } = localText(t, offsetMinutes);
      const label = start === today ? "Today" : start === today - dayMs ? "Yesterday" : date;
      const last = groups.at(-1);
      if (last && last.label === label) last.rows.push(row(d, time));
      else groups.push({ label, rows: [row(d, time)] });
    }
  } else if (readable.length) {
    groups.push({ label: dayUnknownGroup, rows: readable.map(({ d }) => row(d, d.deliveredAt)) });
  }
  if (unreadable.length)
    groups.push({
      label: unreadableGroup,
      rows: [...unreadable].sort(byId).map((d) => row(d, d.deliveredAt)),
    });
  return { kind: "groups", groups };
}
