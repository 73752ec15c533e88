// Nozzle-check photos: the boxes drawn round each colour row, what the back end's estimate says for
// each, and the before / after pair of each machine.
import type {
  MaintenanceEvent,
  MaintenancePhoto,
  NozzleRowResult,
  PhotoRect,
  PrinterProfileData,
} from "../../api/records.gen";

/** The displayed photo's scale: at most full size, within 860 × 520. */
export const photoScale = (width: number, height: number) => Math.min(1, 860 / width, 520 / height);

/** The channels of a machine's rows: its profile's roles by slot, else the four process colours. */
export function machineChannels(
  machine: string | null | undefined,
  profiles: PrinterProfileData[],
): string[] {
  const profile = machine ? profiles.find((p) => p.name === machine) : undefined;
  const roles = [...(profile?.channels ?? [])]
    .sort((a, b) => a.slot - b.slot)
    .map((c) => c.role)
    .filter((r) => r !== "UNASSIGNED");
  const unique = [...new Set<string>(roles)];
  return unique.length > 0 ? unique : ["CYAN", "MAGENTA", "YELLOW", "BLACK"];
}

/** "LIGHT_CYAN" → "Light cyan". */
export function channelName(channel: string): string {
  const s = channel.replace(/_/g, " ").toLowerCase();
  return s.charAt(0).toUpperCase() + s.slice(1);
}

/**
 * A box dragged between two display points, in photo pixels: divided by the display scale,
 * rounded, clamped to the photo and ordered. Null when under 4 px wide or 2 px high.
 */
export function boxFromDrag(
  a: { x: number; y: number },
  b: { x: number; y: number },
  scale: number,
  photo: { width: number; height: number },
): PhotoRect | null {
  const px = (v: number, max: number) => Math.min(max, Math.max(0, Math.round(v / scale)));
  const [x1, x2] = [px(a.x, photo.width), px(b.x, photo.width)].sort((p, q) => p - q);
  const [y1, y2] = [px(a.y, photo.height), px(b.y, photo.height)].sort((p, q) => p - q);
  const rect = { x: x1!, y: y1!, w: x2! - x1!, h: y2! - y1! };
  return rect.w < 4 || rect.h < 2 ? null : rect;
}

/** The channel after `current`; it stays on the last. */
export const nextChannel = (channels: string[], current: string) =>
  channels[Math.min(channels.indexOf(current) + 1, channels.length - 1)] ?? current;

/** One row's result line, and whether it is flagged. */
export function rowResult(row: NozzleRowResult): { text: string; flagged: boolean } {
  const name = channelName(row.channel);
  if (row.status === "LOW_CONTRAST")
    return {
      text: `${name}: Too faint to measure in this photo (estimate not possible) — look at the print.`,
      flagged: true,
    };
  if (row.status === "TOO_FEW_LINES")
    return {
      text: `${name}: Only ${row.lines} ${row.lines === 1 ? "line" : "lines"} found — box the whole row; no estimate.`,
      flagged: true,
    };
  if (row.possibleMissing === 0)
    return { text: `${name}: No gaps found across ${row.lines} lines (estimate).`, flagged: false };
  return {
    text: `${name}: Possible missing nozzles: ${row.possibleMissing} in ${row.gaps} ${row.gaps === 1 ? "gap" : "gaps"} (estimate).`,
    flagged: true,
  };
}

export const photoCaveat =
  "Estimate from the photo only. It does not replace looking at the printed pattern; lighting, focus and pale inks (yellow, white) can hide or invent gaps. Nothing is sent to the printer.";

export type Comparison = {
  machine: string | null;
  after: { event: MaintenanceEvent; photo: MaintenancePhoto };
  before: { event: MaintenanceEvent; photo: MaintenancePhoto } | null;
};

/** Per machine, its newest photographed nozzle check and the one before; machines by name, none last. */
export function beforeAfter(events: MaintenanceEvent[]): Comparison[] {
  const checks = events
    .filter((e) => e.eventType === "NOZZLE_CHECK" && e.photos.length > 0)
    .sort((a, b) => Date.parse(b.occurredAt) - Date.parse(a.occurredAt));
  const byMachine = new Map<string | null, MaintenanceEvent[]>();
  for (const e of checks) {
    const m = e.printerId?.trim() ? e.printerId : null;
    byMachine.set(m, [...(byMachine.get(m) ?? []), e]);
  }
  return [...byMachine.keys()]
    .sort((a, b) => (a === null ? 1 : b === null ? -1 : a.localeCompare(b)))
    .map((machine) => {
      const [after, before] = byMachine.get(machine)!;
      const pick = (e: MaintenanceEvent) => ({ event: e, photo: e.photos[e.photos.length - 1]! });
      return { machine, after: pick(after!), before: before ? pick(before) : null };
    });
}
