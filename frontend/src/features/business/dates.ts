// The local day and due dates. Offsets are minutes east of UTC.

const dayMs = 86_400_000;
const pad = (n: number, width = 2) => String(n).padStart(width, "0");

export type DayWindow = { startMs: number; endMs: number; label: string };

/** Today's window for an offset in −720…840, or null when the instant or offset is unusable. */
export function localDayWindow(nowMs: number, offsetMinutes: number): DayWindow | null {
  if (!Number.isFinite(nowMs) || !Number.isFinite(offsetMinutes)) return null;
  if (offsetMinutes < -720 || offsetMinutes > 840) return null;
  const shift = offsetMinutes * 60_000;
  const localStart = Math.floor((nowMs + shift) / dayMs) * dayMs;
  const d = new Date(localStart);
  return {
    startMs: localStart - shift,
    endMs: localStart - shift + dayMs,
    label: `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())}`,
  };
}

/** The browser's own offset in the sign convention above. */
export const localOffsetMinutes = (nowMs: number): number => -new Date(nowMs).getTimezoneOffset();

/** Today's local date as "YYYY-MM-DD". */
export function localDateText(nowMs: number): string {
  const d = new Date(nowMs);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

/** [year, month, day] when the text is exactly a real "YYYY-MM-DD" calendar date. */
export function parseDueDate(text: string | null | undefined): [number, number, number] | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec((text ?? "").trim());
  if (!m) return null;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const probe = new Date(Date.UTC(y, mo - 1, d));
  if (probe.getUTCFullYear() !== y || probe.getUTCMonth() !== mo - 1 || probe.getUTCDate() !== d) return null;
  return [y, mo, d];
}

/** Whole local days from `today` ("YYYY-MM-DD") to the due date, or null when either does not count. */
export function daysUntilDue(due: string | null | undefined, today: string): number | null {
  const a = parseDueDate(due);
  const b = parseDueDate(today);
  if (!a || !b) return null;
  const local = ([y, m, d]: [number, number, number]) => new Date(y, m - 1, d).getTime();
  return Math.round((local(a) - local(b)) / dayMs);
}

export type DueState = { days: number | null; overdue: boolean; dueToday: boolean; hint: string | null };

export function dueState(due: string | null | undefined, today: string, closed: boolean): DueState {
  const days = daysUntilDue(due, today);
  if (days === null || closed) return { days, overdue: false, dueToday: false, hint: null };
  const hint =
    days < 0
      ? `${-days} ${days === -1 ? "day" : "days"} late`
      : days === 0
        ? "due today"
        : days === 1
          ? "due tomorrow"
          : `in ${days} days`;
  return { days, overdue: days < 0, dueToday: days === 0, hint };
}

const months = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

/** "12 Mar 2026" for a date that counts; anything else as it stands. */
export function dueDateText(due: string): string {
  const p = parseDueDate(due);
  return p ? `${p[2]} ${months[p[1] - 1]} ${p[0]}` : due;
}
