// How the Hardware Inspector words what it found: counted nouns, 1024-based sizes, the capped list
// of a queue's capability lines.
import type { UsbEndpointInfo } from "../../api/records.gen";

/** "1 line", "2 lines": the noun is singular only for one. */
export const counted = (n: number, singular: string, plural = `${singular}s`) =>
  `${n} ${n === 1 ? singular : plural}`;

/** Below 1024 as "{n} B", then KB and MB with one decimal and GB with two, each a power of 1024. */
export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 ** 2) return `${(bytes / 1024).toFixed(1)} KB`;
  if (bytes < 1024 ** 3) return `${(bytes / 1024 ** 2).toFixed(1)} MB`;
  return `${(bytes / 1024 ** 3).toFixed(2)} GB`;
}

/** A queue shows at most this many capability lines; the export holds them all. */
export const capabilityLineCap = 50;

export function cappedCapabilities(lines: string[]): { shown: string[]; more: string | null } {
  if (lines.length <= capabilityLineCap) return { shown: lines, more: null };
  return {
    shown: lines.slice(0, capabilityLineCap),
    more: `+${counted(lines.length - capabilityLineCap, "more line", "more lines")} — the full list is included in the exported report.`,
  };
}

export const endpointText = (e: UsbEndpointInfo) =>
  `${e.address} ${e.direction} ${e.transferType} · max ${e.maxPacketSize} B`;

/** Epson's USB vendor id, in any letter case. */
export const isEpsonVendor = (vendorId: string) => vendorId.toLowerCase() === "0x04b8";

// The notes an inspection leaves when one of its own scans could not run: the USB bus or the CUPS
// scheduler was not read, so an empty list says nothing about the printer.
const usbScanFailure = "USB device scan unavailable: ";
const cupsScanFailure = "CUPS scan unavailable: ";

export type ScanFailures = { usb: string | null; cups: string | null; all: string[] };

/** The inspection's own scan failures, as its notes word them (the USB bus first, then CUPS). */
export function inspectionScanFailures(notes: readonly string[]): ScanFailures {
  const usb = notes.find((n) => n.startsWith(usbScanFailure)) ?? null;
  const cups = notes.find((n) => n.startsWith(cupsScanFailure)) ?? null;
  return { usb, cups, all: [usb, cups].filter((n): n is string => n !== null) };
}

export const inspectionScanFailedText =
  "The inspection's own scan did not complete, so what is missing below may be there:";
