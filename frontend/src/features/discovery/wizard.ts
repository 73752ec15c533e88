// The discovery wizard's reading of the hardware report: connection labels, the printer list's
// order and the actions each printer offers.
import type { HardwareReport, PrinterEntry } from "../../api/records.gen";

export type Connection = "plugged-in" | "not-plugged-in" | "network" | "unknown";

export const connectionLabels: Record<Connection, string> = {
  "plugged-in": "Plugged in",
  "not-plugged-in": "Not plugged in",
  network: "Network (not checked)",
  unknown: "Unknown",
};

const known = (c: string): c is Connection => c in connectionLabels;
export const connectionLabel = (c: string) => connectionLabels[known(c) ? c : "unknown"];

const rank: Record<Connection, number> = { "plugged-in": 0, unknown: 1, network: 2, "not-plugged-in": 3 };

/** Plugged in first, then unknown, network, not plugged in; the report's order within each kind. */
// The notes a scan that could not run leaves in the report: the USB bus, the CUPS scheduler or
// lpinfo's USB listing was not read, so "no printers" would be a guess.
const scanFailurePrefixes = [
  "USB scan unavailable: ",
  "CUPS scan unavailable: ",
  "USB printer list unavailable: ",
];

/** The report's notes that say a scan failed, in the report's order. */
export const scanFailures = (report: Pick<HardwareReport, "notes">): string[] =>
  report.notes.filter((n) => scanFailurePrefixes.some((p) => n.startsWith(p)));

export const scanFailedText =
  "The hardware scan did not complete, so this list may be missing printers that are plugged in:";
export const noPrintersText =
  "No printers found. Plug a printer in by USB and turn it on, then press Scan again.";
export const noPrintersListedText =
  "No printers could be listed, because the scan failed. Fix the cause above, then press Scan again.";

export function printersInOrder(report: Pick<HardwareReport, "printers">): PrinterEntry[] {
  const list = report.printers ?? [];
  const r = (p: PrinterEntry) => rank[known(p.connection) ? p.connection : "unknown"];
  return [...list].sort((a, b) => r(a) - r(b));
}

export type PrinterAction = "SET_UP" | "OPEN_SETTINGS" | "CHOOSE_MODEL" | "CHANGE_MODEL";

export function printerActions(p: PrinterEntry): PrinterAction[] {
  const out: PrinterAction[] = [];
  if (p.canAddQueue) out.push("SET_UP");
  if (!p.queue && !p.canAddQueue && p.connection === "plugged-in") out.push("OPEN_SETTINGS");
  if (p.queue && p.needsModel) out.push("CHOOSE_MODEL");
  if (p.queue && p.model) out.push("CHANGE_MODEL");
  return out;
}

/** "Plugged in · L800 · not set up in CUPS yet". */
export function printerStatusLine(p: PrinterEntry): string {
  return [connectionLabel(p.connection), p.model || null, p.queue ? null : "not set up in CUPS yet"]
    .filter(Boolean)
    .join(" · ");
}

/** The connection label of the printer on a queue, "Unknown" when no printer uses it. */
export function queueConnection(report: Pick<HardwareReport, "printers">, queue: string): string {
  const p = (report.printers ?? []).find((x) => x.queue === queue);
  return p ? connectionLabel(p.connection) : "Unknown";
}

export const setUpNotice = (queue: string) => `Set up "${queue}" for this printer.`;
