// What the identification screens say about a device, as pure functions: the control and evidence
// labels with their badge classes, the fact labels and value texts, what Quorvex can do with a
// family at a control level, the add-printer form's rows and their checks, the USB id of a serial
// port, and the printer report's text.
import type {
  AddPrinterForm,
  ControlLevel,
  EvidenceSource,
  Fact,
  FactInput,
  ProfileFamily,
  SerialDeviceInfo,
} from "../../api/records.gen";

export const controlLabels: Record<ControlLevel, string> = {
  EXPORT_ONLY: "Export only",
  READ_STATUS: "Read status",
  VERIFIED_CONTROL: "Verified control",
};

export const controlBadgeClasses: Record<ControlLevel, string> = {
  EXPORT_ONLY: "badge unverified",
  READ_STATUS: "badge detected",
  VERIFIED_CONTROL: "badge verified",
};

export const sourceLabels: Record<EvidenceSource, string> = {
  VENDOR_PUBLISHED: "Vendor published",
  OBSERVED: "Observed",
  OWNER_CONFIRMED: "You confirmed",
};

/** The classes of an evidence source's badge: `idn-source` and the source in lower case. */
export const sourceBadgeClass = (source: EvidenceSource): string => `idn-source ${source.toLowerCase()}`;

const exportOnlyText =
  "Quorvex prepares files for this machine; you send them with the machine's own software or a card.";

const canByFamily: Partial<Record<ProfileFamily, string>> = {
  MARLIN_SERIAL:
    "Read temperatures, position and SD-card status over USB (3D Print workspace). Quorvex does not start prints on this model.",
  GRBL: "Read the controller's identity, settings and status. Jobs stay in the Laser workspace, behind its own checks.",
  NETWORK_FDM:
    "Read status over the network with read-only requests. Quorvex does not control network printers yet.",
  CUPS_IPP: "Read this print queue's state and jobs from CUPS.",
};

/** The "Quorvex can" row: by control level first, then by family; "Not known" for an unconfirmed family. */
export function quorvexCan(family: ProfileFamily, control: ControlLevel, familyConfirmed: boolean): string {
  if (!familyConfirmed) return "Not known";
  if (control === "EXPORT_ONLY") return exportOnlyText;
  if (control === "VERIFIED_CONTROL") {
    return "Quorvex can run this model: control was tested on it under supervision (see the profile's evidence).";
  }
  return canByFamily[family] ?? exportOnlyText;
}

/** "buildVolumeMm" → "Build volume (mm)", "maxHotend" → "Max hotend". */
export function factLabel(key: string): string {
  const mm = key.length > 2 && key.endsWith("Mm");
  const stem = mm ? key.slice(0, -2) : key;
  const words = stem.replace(/[A-Z]/g, (c) => ` ${c.toLowerCase()}`).trim();
  const label = words.charAt(0).toUpperCase() + words.slice(1);
  return mm ? `${label} (mm)` : label;
}

const isRecord = (v: unknown): v is Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v);

/** A size triple: an object whose x, y and z are numbers. */
export const isSizeTriple = (v: unknown): v is { x: number; y: number; z: number } =>
  isRecord(v) && typeof v.x === "number" && typeof v.y === "number" && typeof v.z === "number";

/** A fact's value as one line of text. */
export function factValueText(value: unknown): string {
  if (value === undefined || value === null) return "Not known";
  if (Array.isArray(value)) return value.map(factValueText).join(", ");
  if (isRecord(value)) {
    if (isSizeTriple(value)) return `${value.x} × ${value.y} × ${value.z}`;
    const entries = Object.entries(value);
    if (entries.length > 0 && entries.every(([, v]) => typeof v === "boolean")) {
      const on = entries.filter(([, v]) => v).map(([k]) => k);
      return on.length === 0
        ? `none of ${entries.length} on`
        : `${on.join(", ")} (${on.length} of ${entries.length} on)`;
    }
    return entries.map(([k, v]) => `${k}: ${factValueText(v)}`).join(", ");
  }
  return String(value);
}

/** The USB id of a serial port, "USB 1a86:7523", or why there is none. */
export function usbIdText(port: Pick<SerialDeviceInfo, "vendorId" | "productId">): string {
  const hex = (n: number) => n.toString(16).padStart(4, "0");
  if (port.vendorId == null || port.productId == null) return "USB id not known (the OS did not report one)";
  return `USB ${hex(port.vendorId)}:${hex(port.productId)}`;
}

/** One fact of the add-printer form: the value shown, whether the owner confirms it, and the fact it came from. */
export type FactRow = { key: string; value: unknown; confirmed: boolean; base: Fact | null };

/** The facts the owner may add, with the values a new row starts from. */
export const addableFacts: Record<string, () => unknown> = {
  buildVolumeMm: () => ({ x: 0, y: 0, z: 0 }),
  bedShape: () => "",
  technology: () => "",
  nozzle: () => "",
  maxHotend: () => "",
  maxBed: () => "",
};

/**
 * The form's rows: one per fact of the draft (without one, of the base facts). A key the machine
 * reported starts from the base fact's value; a key only the draft has starts from the draft's.
 */
export function initialRows(form: AddPrinterForm): FactRow[] {
  const source = form.draft ? form.draft.profile.facts : form.baseFacts;
  return Object.keys(source).map((key) => {
    const base = form.baseFacts[key] ?? form.draft?.profile.facts[key] ?? null;
    return { key, value: base?.value, confirmed: false, base };
  });
}

/** The first row that cannot be saved, in order, with what to do about it; null when all can. */
export function rowProblem(rows: readonly FactRow[]): string | null {
  for (const row of rows) {
    const label = factLabel(row.key);
    if (typeof row.value === "string" && row.value.trim() === "")
      return `${label} is empty: fill it in or remove it.`;
    if (isSizeTriple(row.value) && [row.value.x, row.value.y, row.value.z].some((n) => !(n > 0))) {
      return `${label} needs three sizes above 0.`;
    }
  }
  return null;
}

/** What "save_printer_draft" takes for the rows. */
export const factInputs = (rows: readonly FactRow[]): FactInput[] =>
  rows.map((r) => ({ key: r.key, value: r.value, confirmed: r.confirmed }));

/** The report as it is previewed, sent and saved: its four members in order, indented by two spaces. */
export function reportText(payload: unknown): string {
  const source = isRecord(payload) ? payload : {};
  const ordered: Record<string, unknown> = {};
  for (const key of ["schema", "appVersion", "fingerprint", "draft"]) {
    if (key in source) ordered[key] = source[key];
  }
  return JSON.stringify(ordered, null, 2);
}

/** The most a report may hold, in bytes of UTF-8. */
export const maxReportBytes = 65536;

export const reportChangedText =
  "The report changed since your preview. Check the new preview above, then press Send again.";
export const noReportServiceText = "No report service is configured in this build, so nothing was sent.";

/** What sending needs: the service's base address (none in a build without one), fetch, the
 *  payload as it is now, and the back end's keeping of a report in the data folder. */
export type SendDeps = {
  serviceBase: string | null;
  fetch: (
    url: string,
    init: { method: string; headers: Record<string, string>; body: string },
  ) => Promise<Response>;
  payload: () => Promise<unknown>;
  keep: (text: string) => Promise<string | null>;
  errorText: (error: unknown) => string;
};

export type SendOutcome =
  | { kind: "sent"; text: string }
  | { kind: "changed"; preview: string; text: string }
  | { kind: "failed"; text: string };

const bytesOf = (text: string) => new TextEncoder().encode(text).length;

/** Why the service did not take the report, or its id. */
async function post(text: string, deps: SendDeps): Promise<{ id: string } | { problem: string }> {
  if (!deps.serviceBase) return { problem: noReportServiceText };
  if (bytesOf(text) > maxReportBytes) {
    return { problem: "The report is larger than Quorvex accepts (64 KB), so it was not sent." };
  }
  const base = deps.serviceBase.replace(/\/+$/, "");
  let response: Response;
  try {
    response = await deps.fetch(`${base}/v1/printer-reports`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: text,
    });
  } catch {
    return { problem: `The report service at ${base} could not be reached, so nothing was sent.` };
  }
  let answer: unknown = null;
  try {
    answer = await response.json();
  } catch {
    answer = null;
  }
  if (!response.ok) {
    const error = isRecord(answer) && typeof answer.error === "string" ? `: ${answer.error}` : "";
    return { problem: `Quorvex did not accept the report (HTTP ${response.status}${error}).` };
  }
  if (!isRecord(answer) || typeof answer.id !== "string") {
    return { problem: "Quorvex's answer did not confirm that the report was stored." };
  }
  return { id: answer.id };
}

/**
 * "Send to Quorvex": the payload is read again and sent only when it is still what the preview
 * shows. A report that was not sent is kept in the data folder when it can be, and the sentence
 * says where.
 */
export async function sendReport(preview: string, deps: SendDeps): Promise<SendOutcome> {
  let text: string;
  try {
    text = reportText(await deps.payload());
  } catch (error) {
    return { kind: "failed", text: deps.errorText(error) };
  }
  if (text !== preview) return { kind: "changed", preview: text, text: reportChangedText };
  const result = await post(text, deps);
  if ("id" in result) return { kind: "sent", text: `Sent to Quorvex (report ${result.id}). Thank you.` };
  let kept: string;
  try {
    const path = await deps.keep(text);
    kept = ` The report was kept on this computer: ${path ?? ""}`;
  } catch (error) {
    kept = ` It could not be kept on this computer either: ${deps.errorText(error)}`;
  }
  return {
    kind: "failed",
    text: `${result.problem}${kept} You can send it again later, or save it as a file with “Save report file…”; a report holds no account data.`,
  };
}
