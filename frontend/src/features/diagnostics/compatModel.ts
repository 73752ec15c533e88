// The compatibility report as the Inspector shows it: entries grouped by status, proven first.
import type { CompatibilityEntry, CompatibilityReport } from "../../api/records.gen";

/** The report's statuses from proven to unsupported; any other status follows in order of first appearance. */
export const compatStatusOrder = [
  "VERIFIED",
  "VIA_EPSON_DRIVER",
  "VIA_ZUZUR_CONTROLLER",
  "WINDOWS_BRIDGE_REQUIRED",
  "EMULATED",
  "UNVERIFIED",
  "UNSUPPORTED",
] as const;

export type CompatStyle = "verified" | "detected" | "emulated" | "unverified" | "unsupported" | "plain";

export type CompatGroup = {
  status: string;
  /** The status with underscores as blanks. */
  label: string;
  style: CompatStyle;
  /** "{n} functions". */
  count: string;
  entries: CompatibilityEntry[];
};

export function compatStyle(status: string): CompatStyle {
  switch (status) {
    case "VERIFIED":
      return "verified";
    case "VIA_EPSON_DRIVER":
    case "VIA_ZUZUR_CONTROLLER":
    case "WINDOWS_BRIDGE_REQUIRED":
      return "detected";
    case "EMULATED":
      return "emulated";
    case "UNVERIFIED":
      return "unverified";
    case "UNSUPPORTED":
      return "unsupported";
    default:
      return "plain";
  }
}

const functions = (n: number) => `${n} ${n === 1 ? "function" : "functions"}`;

export function groupCompatEntries(report: CompatibilityReport): CompatGroup[] {
  const known: readonly string[] = compatStatusOrder;
  const unseen: string[] = [];
  for (const e of report.entries) {
    if (!known.includes(e.status) && !unseen.includes(e.status)) unseen.push(e.status);
  }
  return [...known, ...unseen].flatMap((status) => {
    const entries = report.entries.filter((e) => e.status === status);
    if (entries.length === 0) return [];
    return [
      {
        status,
        label: status.replace(/_/g, " "),
        style: compatStyle(status),
        count: functions(entries.length),
        entries,
      },
    ];
  });
}

export const compatNotLoaded =
  "The compatibility report has not loaded yet — press Refresh to build it from the current printer profile and collected evidence.";
export const compatNoEvidence = "The report lists no outstanding evidence items.";
export const compatDefaultFile = "ZUZUR-Compatibility-Report.txt";
