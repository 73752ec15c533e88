// What the live probe card says about a device-id read, a dry run and a status session: the
// presence line, the identity chips, step labels and outcomes, and the hex dumps. Nothing here
// interprets beyond what the bytes say.
import type {
  ClaimStatus,
  DeviceIdField,
  EnterValidation,
  ProbeEndpoints,
  ProbeStep,
  StatusSessionResult,
  StepOutcome,
} from "../../api/records.gen";

export { hexByte } from "../maintenance";

const claimTexts: Record<ClaimStatus, string> = {
  NOT_ATTEMPTED: "interface claim not attempted",
  CLAIMED: "printer interface claimed (released after the read)",
  FAILED: "interface claim FAILED",
};

/** The presence line of a device-id read or a status probe. */
export function presenceLine(r: {
  devicePresent: boolean;
  claim: ClaimStatus;
  endpoints?: ProbeEndpoints | null;
}): string {
  const found = r.devicePresent
    ? "Device with the recorded VID/PID found on the bus"
    : "No device with the recorded VID/PID was found on the bus";
  const e = r.endpoints;
  const ends = e
    ? ` · interface ${e.interfaceNumber} alt ${e.altSetting}, bulk IN ${e.bulkIn} / OUT ${e.bulkOut} (resolved from the live descriptor)`
    : "";
  return `${found} · ${claimTexts[r.claim]}${ends}`;
}

export type IdChip = { label: "MFG" | "MDL" | "CMD"; value: string };

/** MFG, MDL and one CMD chip per command set entry; keys in any case, long names as fallback. */
export function identityChips(fields: DeviceIdField[]): IdChip[] {
  const find = (...keys: string[]) => {
    for (const key of keys) {
      const f = fields.find((x) => x.key.trim().toUpperCase() === key);
      if (f) return f.value.trim();
    }
    return null;
  };
  const chips: IdChip[] = [];
  const mfg = find("MFG", "MANUFACTURER");
  if (mfg) chips.push({ label: "MFG", value: mfg });
  const mdl = find("MDL", "MODEL");
  if (mdl) chips.push({ label: "MDL", value: mdl });
  const cmd = find("CMD", "COMMAND SET");
  for (const entry of (cmd ?? "").split(",")) {
    const v = entry.trim();
    if (v) chips.push({ label: "CMD", value: v });
  }
  return chips;
}

/** The bytes of a contiguous hex string ("1b40…"), upper case. */
function hexBytes(hex: string): string[] {
  const clean = hex.replace(/[^0-9a-fA-F]/g, "").toUpperCase();
  const out: string[] = [];
  for (let i = 0; i + 1 < clean.length; i += 2) out.push(clean.slice(i, i + 2));
  return out;
}

/** A hex dump: bytes as digit pairs, 16 to a line; "(no bytes)" when empty. */
export function hexDump(hex: string): string {
  const bytes = hexBytes(hex);
  if (bytes.length === 0) return "(no bytes)";
  const lines: string[] = [];
  for (let i = 0; i < bytes.length; i += 16) lines.push(bytes.slice(i, i + 16).join(" "));
  return lines.join("\n");
}

/** The first 16 bytes, and " …" when there are more. */
export function shortDump(hex: string): string {
  const bytes = hexBytes(hex);
  return bytes.slice(0, 16).join(" ") + (bytes.length > 16 ? " …" : "");
}

export const stepLabels: Record<ProbeStep, string> = {
  ENTER_IEEE: "EnterIEEE (enter 1284.4 packet mode)",
  INIT: "Init (rev 0x10)",
  GET_SOCKET_ID: 'GetSocketID("EPSON-CTRL")',
  OPEN_CHANNEL: "OpenChannel (512/512)",
  CREDIT: "Credit(1)",
  STATUS_QUERY: "st status query",
  STATUS_REPLY: "Status reply",
  CLOSE_CHANNEL: "CloseChannel",
  EXIT_PACKET_MODE: "ExitPacketMode (no ESC @)",
};

export type Tone = "neutral" | "info" | "ok" | "amber" | "error";

/** A step's outcome: its text, its tone, and the detail (a short dump or the I/O message). */
export function stepOutcome(o: StepOutcome): { text: string; tone: Tone; detail: string | null } {
  switch (o.kind) {
    case "NOT_ATTEMPTED":
      return { text: "not attempted", tone: "neutral", detail: null };
    case "SENT":
      return { text: "sent (no reply expected)", tone: "info", detail: null };
    case "REPLY_OK":
      return { text: "reply OK", tone: "ok", detail: null };
    case "REPLY_UNEXPECTED":
      return { text: "unexpected reply", tone: "amber", detail: shortDump(o.hex) };
    case "IO_ERROR":
      return { text: "I/O error", tone: "error", detail: o.msg };
  }
}

const validationTexts: Record<EnterValidation | "NONE", string> = {
  EPSON_STRICT: "EnterIEEE reply passed the Epson-strict validation (0xC5, result 0x00/0x02).",
  ESCPUTIL_LOOSE:
    "EnterIEEE reply passed only escputil's loose any-nonzero check — weaker evidence than the Epson-strict validation; recorded as such.",
  NONE: "EnterIEEE reply passed neither documented validation.",
};

const known = (v: number | null | undefined) => (v == null ? "?" : `${v}`);

/** The EnterIEEE validation, the control socket and the granted packets, as one line. */
export function sessionHandshakeLine(s: StatusSessionResult): string {
  let line = validationTexts[s.enterValidation ?? "NONE"];
  if (s.ctrlSocketId != null) line += ` EPSON-CTRL socket ${s.ctrlSocketId}`;
  if (s.grantedSendPacket != null || s.grantedRecvPacket != null)
    line += ` · granted packets ${known(s.grantedSendPacket)}/${known(s.grantedRecvPacket)} · initial credit ${known(s.grantedCredit)} · send credit granted ${known(s.grantedSendCredit)}`;
  return line;
}

export const dryRunTotal = (totalBytes: number, frames: number) =>
  `${totalBytes} bytes total across ${frames} frames — this is the complete TX sequence; the live probe sends these bytes and nothing else.`;

/** "LIGHT_CYAN" → "LightCyan"; the firmware's colour name in camel case. */
export function camelColour(name: string): string {
  if (name === "UNKNOWN" || !name) return "Unknown (unmapped firmware color code)";
  return name
    .split("_")
    .filter(Boolean)
    .map((w) => w.charAt(0) + w.slice(1).toLowerCase())
    .join("");
}
