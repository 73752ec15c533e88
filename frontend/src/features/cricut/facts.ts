// What the catalogue documents for one machine, as rows a reader can check: each fact with its
// value and where it was read, or the reason nobody documents it.
import type { Evidence, MachineProfile, Operation, QuoteKind, Size } from "./catalogue";
import { toolById } from "./catalogue";
import type { Unit } from "./units";
import { formatPair } from "./units";

export type Tone = "yes" | "no" | "accent" | "unknown";
export type FactRow =
  | {
      label: string;
      state: "DOCUMENTED";
      value: string;
      tone: Tone;
      quote: string;
      quoteKind: QuoteKind;
      source: string;
    }
  | { label: string; state: "UNKNOWN"; tone: "unknown"; why: string };

const operationRows: [Operation, string][] = [
  ["basic-cut", "Basic Cut"],
  ["draw", "Draw"],
  ["score", "Score"],
  ["foil", "Foil"],
  ["engrave", "Engrave"],
  ["deboss", "Deboss"],
  ["perforate", "Perforate"],
  ["print", "Print Then Cut"],
];

export const chartLegend =
  'Chart headings, then the cell, separated by "|"; the chart shows a mark, and "Yes"/"No" is its hidden text.';
export const joinedLegend =
  '"…" joins separate passages of the page and "|" separates table cells or list items; both marks are ours.';

/** The page's address without its scheme, and the date it was read. */
export const sourceLine = (url: string, retrieved: string): string =>
  `${url.replace(/^[a-z][a-z0-9+.-]*:\/\//i, "")} · read ${retrieved}`;

function row<T>(label: string, e: Evidence<T>, show: (v: T) => string): FactRow {
  if (e.state === "UNKNOWN") return { label, state: "UNKNOWN", tone: "unknown", why: e.why };
  const value = show(e.value);
  return {
    label,
    state: "DOCUMENTED",
    value,
    tone: value === "Yes" ? "yes" : value === "No" ? "no" : "accent",
    quote: e.source.quote,
    quoteKind: e.source.quoteKind,
    source: sourceLine(e.source.url, e.source.retrieved),
  };
}

const yesNo = (v: boolean) => (v ? "Yes" : "No");

export function factRows(p: MachineProfile, unit: Unit): FactRow[] {
  const size = (s: Size) => formatPair(s.widthMm, s.heightMm, unit);
  return [
    ...operationRows.map(([op, label]) =>
      row(
        label,
        op === "print" && p.operations.print?.state !== "DOCUMENTED" ? p.printThenCut : p.operations[op],
        yesNo,
      ),
    ),
    row("Tools listed", p.tools, (ids) =>
      ids.length === 0 ? "None listed" : ids.map((id) => toolById(id)?.name ?? id).join(", "),
    ),
    row("Mat sizes", p.matSizes, (sizes) =>
      sizes.length === 0 ? "None listed" : sizes.map(size).join("; "),
    ),
    row("Cutting without a mat", p.matlessCutting, yesNo),
    row("Largest cut on a mat", p.matMaxCut, size),
    row("Largest cut, Smart Materials without a mat", p.noMatMaxCut, size),
  ];
}
