// Texts of supervised 3D printing shared by the printer card and the stop bar: job state labels,
// confirmations, progress, the emergency-stop texts and the printer card's readings.
import type {
  CapabilitySnapshot,
  ControlJobState,
  ControlSnapshot,
  HeatPlan,
  HeaterSnapshot,
  Printer3dLinkSnapshot,
  SerialDeviceInfo,
} from "../../api/records.gen";

export const virtualSuperRacer = "__virtual_super_racer__";
export const experimentalLabel = "Experimental — not verified on hardware";

export type Tone = "ok" | "warn" | "neutral" | "danger";

export const jobStates: Record<ControlJobState, { label: string; tone: Tone }> = {
  STARTING: { label: "Starting", tone: "warn" },
  RUNNING: { label: "Printing", tone: "ok" },
  PAUSED: { label: "Paused", tone: "warn" },
  PAUSED_BY_PRINTER: { label: "Paused by the printer", tone: "warn" },
  DONE: { label: "Done", tone: "ok" },
  ABORTED: { label: "Aborted", tone: "neutral" },
  INTERRUPTED: { label: "Interrupted: link lost", tone: "danger" },
  FAULTED: { label: "Stopped on a fault", tone: "danger" },
  STOPPED: { label: "Emergency stop sent", tone: "danger" },
};

export const jobRunning = (state: ControlJobState): boolean =>
  state === "STARTING" || state === "RUNNING" || state === "PAUSED" || state === "PAUSED_BY_PRINTER";
export const jobEndedBadly = (state: ControlJobState): boolean =>
  state === "FAULTED" || state === "INTERRUPTED";

const count = (n: number) => Math.round(n).toLocaleString("en-US");
const percent = (done: number, total: number) => (total > 0 ? ` (${Math.floor((100 * done) / total)}%)` : "");

export type Confirmation = { title: string; lines: string[]; confirm: string };

const safetyLine = (simulated: boolean) =>
  simulated
    ? "Simulation: this is the Virtual Super Racer. Nothing physical heats or moves."
    : "Supervised test: this printer model is not verified. Someone must stay at the printer. Stop sends M112.";
const heatsLine = "The printer will heat to the temperatures in the file and start moving.";

export function heaterLines(plan: HeatPlan): string[] {
  const lines: string[] = [];
  const hot = plan.hotendMaxC ?? null;
  const bed = plan.bedMaxC ?? null;
  const chamber = plan.chamberMaxC ?? null;
  if (hot !== null || bed !== null || chamber !== null) {
    const parts = [
      hot !== null ? `hotend up to ${Math.round(hot)} °C` : "no hotend target found",
      bed !== null ? `bed up to ${Math.round(bed)} °C` : "no bed target found",
    ];
    if (chamber !== null) parts.push(`chamber up to ${Math.round(chamber)} °C`);
    lines.push(`From the file (M104/M109/M140/M190): ${parts.join(", ")}.`);
  } else if (plan.heaterCommandCount === 0) {
    lines.push(
      "This file sets no heater temperature that this app found. The printer keeps whatever target it already has.",
    );
  }
  const n = plan.unreadableHeaterCommands;
  if (n > 0)
    lines.push(
      `${count(n)} heater command${n === 1 ? "" : "s"} in the file had a temperature this app could not read.`,
    );
  return lines;
}

export function resumeConfirmation(name: string, simulated: boolean): Confirmation {
  return {
    title: `Resume ${name}?`,
    lines: ["The printer will carry on heating and moving.", safetyLine(simulated)],
    confirm: "Resume",
  };
}

export function sdConfirmation(name: string, simulated: boolean): Confirmation {
  return {
    title: `Print ${name} from the SD card?`,
    lines: [
      heatsLine,
      "Heater targets: not known. The file is on the printer's SD card, which this app cannot read.",
      safetyLine(simulated),
    ],
    confirm: "Start SD print",
  };
}

/** What the last check of the file against the chosen printer said (null: not checked for it). */
export type StreamFit = { verdict?: string; blocking?: string[] } | null;

export const notCheckedLine =
  "This file has not been checked against this printer's plate and build volume, so whether it fits is not known. Check G-code first to see it.";
const exceedsFallback =
  "The last check of this file says it does not fit this printer's plate or build volume.";

/** The fit comes first: a file the check found too big for this printer is named so before anything
 * else, in the check's own words, and the button says the user streams it anyway. */
export function streamConfirmation(
  name: string,
  plan: HeatPlan,
  simulated: boolean,
  fit: StreamFit,
): Confirmation {
  const exceeds = fit?.verdict === "EXCEEDS";
  const fitLines = !fit
    ? [notCheckedLine]
    : exceeds
      ? fit.blocking?.length
        ? fit.blocking
        : [exceedsFallback]
      : [];
  const lines = [
    ...fitLines,
    heatsLine,
    ...heaterLines(plan),
    `${count(plan.commandCount)} commands will be sent (comments and blank lines are skipped).`,
  ];
  if (!simulated)
    lines.push(
      "The USB stream rate on a real printer has not been measured. Short moves can arrive slower than the printer runs them (stutter, blobs while hot): watch the first layer and pause or abort if it stutters.",
    );
  lines.push(safetyLine(simulated));
  return { title: `Stream ${name} over USB?`, lines, confirm: exceeds ? "Stream anyway" : "Start streaming" };
}

export function progressText(snap: ControlSnapshot): string {
  const job = snap.job;
  if (job && job.kind === "STREAM" && job.acked != null && job.total != null)
    return `${count(job.acked)} of ${count(job.total)} commands acknowledged${percent(job.acked, job.total)}`;
  const sd = snap.status.sd;
  if (sd && sd.kind === "printing")
    return `Printer reports byte ${count(sd.done)} of ${count(sd.total)}${percent(sd.done, sd.total)}`;
  return "Progress: not reported yet";
}

export function emergencyParserText(caps: CapabilitySnapshot[]): string {
  const cap = caps.find((c) => c.name === "EMERGENCY_PARSER");
  if (cap?.enabled === true)
    return "Firmware reports EMERGENCY_PARSER on: M112 is acted on ahead of queued commands.";
  if (cap?.enabled === false)
    return "Firmware reports EMERGENCY_PARSER off: M112 waits behind queued commands. Use the power switch.";
  return "Not known whether M112 jumps the queue (no Cap:EMERGENCY_PARSER reply). Be ready to use the power switch.";
}

export const heatersOffCaution =
  "The heaters may still be on at their targets and the printer may still be hot. Turn heaters off sends only M104 S0 and M140 S0; Stop (M112) acts at once.";

/**
 * What the card (`card`) or the stop bar says after an emergency stop. "M112 sent" only when the
 * back end reports it went out; otherwise the operator must switch the printer off, and the stop
 * request's own error follows when this page sent it.
 */
export function stopText(snap: ControlSnapshot, where: "card" | "bar", stopError: string | null): string {
  if (snap.emergencyStopSent === true)
    return where === "card"
      ? "M112 sent. Nothing more will be sent. Reset or power-cycle the printer before using it again; it may still be hot."
      : "M112 sent. Reset or power-cycle the printer before using it again; it may still be hot.";
  const text = "M112 could not be sent. This app did not stop the printer: switch it off at the printer now.";
  return stopError ? `${text} ${stopError}` : text;
}

export const portText = (port: string | null | undefined): string =>
  port ? port.replace(/^\/dev\//, "") : "(port not known)";

export function connectionLine(
  status: Printer3dLinkSnapshot | null,
  control: ControlSnapshot | null,
): string {
  if (status?.state === "CONNECTED") {
    if (control?.mode === "SIMULATION") return "SIMULATION: Virtual Super Racer, no printer attached";
    return control
      ? `Supervised test on ${portText(status.portPath)}`
      : `Read-only status on ${portText(status.portPath)}`;
  }
  if (status?.state === "LOST") return `Lost: ${status.lostReason || "reason not known"}`;
  return "None — export, then slice";
}

export const readOnlyNote =
  "Read-only status cannot move, heat or print. Printing is offered on the Virtual Super Racer (simulation) and, on a real printer, only as a supervised test.";

export type Age = { text: string; stale: boolean };

export function ageText(ms: number | null | undefined): Age | null {
  if (ms == null) return null;
  const s = ms / 1000;
  const shown = s < 10 ? `${s.toFixed(1)} s ago` : `${Math.floor(s)} s ago`;
  const stale = ms > 5000;
  return { text: stale ? `stale, ${shown}` : shown, stale };
}

const notYet = "Not known: not reported yet";
const squash = (s: string) => s.toLowerCase().replace(/[^a-z0-9]/g, "");

export function firmwareText(status: Printer3dLinkSnapshot, simulated: boolean): string {
  if (!status.firmwareName) return "Not known: no M115 reply yet";
  return simulated ? `Simulator reply: ${status.firmwareName}` : status.firmwareName;
}

export function machineTypeText(
  status: Printer3dLinkSnapshot,
  simulated: boolean,
  printerName: string,
): string {
  const type = status.machineType;
  if (!type) return notYet;
  if (simulated) return `Simulator reply: ${type}`;
  return squash(type) === squash(printerName)
    ? `${type} — matches ${printerName}`
    : `${type} — does not match ${printerName}`;
}

export function heaterText(h: HeaterSnapshot | null | undefined): string {
  if (!h || (h.actualC == null && h.targetC == null)) return notYet;
  const actual = h.actualC != null ? `${h.actualC.toFixed(1)} °C` : "not reported";
  const target =
    h.targetC == null
      ? "target not reported"
      : h.targetC === 0
        ? "target off"
        : `target ${Math.round(h.targetC)} °C`;
  return `${actual} · ${target}`;
}

export function positionText(status: Printer3dLinkSnapshot): string {
  const p = status.position;
  if (!p) return notYet;
  const axis = (v: number | null | undefined) => (v == null ? "?" : v.toFixed(2));
  return `X ${axis(p.x)} · Y ${axis(p.y)} · Z ${axis(p.z)} mm`;
}

export function sdText(status: Printer3dLinkSnapshot): string {
  const sd = status.sd;
  if (!sd) return notYet;
  if (sd.kind === "notPrinting") return "Not printing from SD";
  return `Printing from SD: byte ${count(sd.done)} of ${count(sd.total)}${percent(sd.done, sd.total)}`;
}

export const capabilityOrder = ["AUTOLEVEL", "RUNOUT", "SDCARD", "THERMAL_PROTECTION", "EMERGENCY_PARSER"];

export function capabilityText(caps: CapabilitySnapshot[], name: string): string {
  const cap = caps.find((c) => c.name === name);
  if (!cap) return "not reported";
  return cap.enabled === true ? "on" : cap.enabled === false ? "off" : "not known";
}

export const thermalWarning =
  "Firmware safety warning: the firmware reports thermal protection is not enabled for at least one heater (Cap:THERMAL_PROTECTION:0).";

export function portChoiceText(p: SerialDeviceInfo): string {
  const hex = (n: number) => n.toString(16).toUpperCase().padStart(4, "0");
  const ids =
    p.vendorId != null && p.productId != null
      ? ` · USB ${hex(p.vendorId)}:${hex(p.productId)}`
      : " · USB ids not reported";
  const names = [p.usbVendorName, p.usbProductName].filter(Boolean).join(" ");
  return `${portText(p.name || p.path)}${ids}${names ? ` ${names}` : ""}`;
}
