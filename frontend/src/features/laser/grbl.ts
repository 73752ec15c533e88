// What a GRBL controller says and what the machine panel shows of it: error and alarm texts, the
// line parser with the real-time status report, the read-outs and chips, and the readiness and
// safety rules for jogging, homing, framing and the raw console. Pure functions; parsers never throw.
import type { BoundsMm, MachineSnapshot, SerialDeviceInfo, WorkAreaMm } from "../../api/records.gen";

export const simulatorTarget = "__virtual_acmer__";
export const jogSteps = [0.1, 1, 10, 100] as const;
export const jogFeeds = [100, 500, 1000, 2000, 3000] as const;
const tolerance = 0.000001;

const errorTexts: Record<number, string> = {
  1: "G-code words consist of a letter and a value; the letter was not found.",
  2: "Numeric value format is not valid or is missing an expected value.",
  3: "Grbl '$' system command was not recognised or supported.",
  4: "Negative value received for an expected positive value.",
  5: "Homing cycle is not enabled via settings.",
  6: "Minimum step pulse time must be greater than 3µs.",
  7: "EEPROM read failed. Reset and restored to default values.",
  8: "Grbl '$' command cannot be used unless Grbl is IDLE.",
  9: "G-code locked out during alarm or jog state.",
  10: "Soft limits cannot be enabled without homing also enabled.",
  11: "Max characters per line exceeded. Line was not processed.",
  12: "Grbl '$' setting value exceeds the maximum step rate supported.",
  13: "Safety door detected as opened and door state initiated.",
  14: "Build info or startup line exceeded EEPROM line length limit.",
  15: "Jog target exceeds machine travel. Command ignored.",
  16: "Jog command has no '=' or contains prohibited g-code.",
  17: "Laser mode requires PWM output.",
  20: "Unsupported or invalid g-code command found in block.",
  21: "More than one g-code command from the same modal group found in block.",
  22: "Feed rate has not yet been set or is undefined.",
  23: "G-code command in block requires an integer value.",
  24: "Two G-code commands that both require axis words were detected in the block.",
  25: "A G-code word was repeated in the block.",
  26: "A G-code command requires axis words, but none were detected.",
  27: "Line number value is not within the valid range of 1–9,999,999.",
  28: "A G-code command is missing a required P or L value word.",
  29: "Work coordinate systems beyond G59.1–G59.3 are not supported.",
  30: "G53 requires either G0 or G1 motion mode to be active.",
  31: "Unused axis words in the block while G80 motion mode cancel is active.",
  32: "G2/G3 arc commanded but no axis words in the selected plane.",
  33: "Motion command has an invalid target (impossible arc or probe target).",
  34: "Arc radius geometry error; try semicircles or the offset (IJK) definition.",
  35: "Arc offset (IJK) word missing in the selected plane.",
  36: "Unused, leftover G-code words that no command in the block uses.",
  37: "G43.1 dynamic tool length offset cannot apply to an axis other than its configured one.",
  38: "Tool number greater than the maximum supported value.",
};

const alarmTexts: Record<number, string> = {
  1: "Hard limit triggered. Position is likely lost; re-homing is recommended.",
  2: "G-code motion target exceeds machine travel. Position retained; may be unlocked.",
  3: "Reset while in motion. Position cannot be guaranteed; re-homing is recommended.",
  4: "Probe fail. The probe is not in its expected initial state before the cycle.",
  5: "Probe fail. The probe did not contact the workpiece within the programmed travel.",
  6: "Homing fail. Reset during an active homing cycle.",
  7: "Homing fail. Safety door was opened during an active homing cycle.",
  8: "Homing fail. Could not clear the limit switch on pull-off; check wiring or increase pull-off.",
  9: "Homing fail. Could not find the limit switch within the search distance.",
};

export const grblErrorText = (code: number) =>
  errorTexts[code] ?? `Unrecognised GRBL error code ${code} (not in the 1.1 table).`;
export const grblAlarmText = (code: number) =>
  alarmTexts[code] ?? `Unrecognised GRBL alarm code ${code} (not in the 1.1 table).`;

export type GrblState = "IDLE" | "RUN" | "HOLD" | "JOG" | "ALARM" | "DOOR" | "CHECK" | "HOME" | "SLEEP";
const stateWords: Record<string, GrblState> = {
  Idle: "IDLE",
  Run: "RUN",
  Hold: "HOLD",
  Jog: "JOG",
  Alarm: "ALARM",
  Door: "DOOR",
  Check: "CHECK",
  Home: "HOME",
  Sleep: "SLEEP",
};

export type Position = { x: number; y: number; z: number };
export type GrblStatus = {
  state: GrblState;
  mpos: Position | null;
  wpos: Position | null;
  feed: number | null;
  laser: number | null;
  raw: string;
};
export type GrblLine =
  | { kind: "OK"; raw: string }
  | { kind: "ERROR"; raw: string; code: number | null; message: string }
  | { kind: "ALARM"; raw: string; code: number | null; message: string }
  | { kind: "STATUS"; raw: string; status: GrblStatus; wco: Position | null; substate: number | null }
  | { kind: "WELCOME"; raw: string; firmware: "Grbl" | "GrblHAL"; version: string }
  | { kind: "MESSAGE" | "VERSION"; raw: string; text: string }
  | { kind: "FEEDBACK"; raw: string; tag: string; text: string }
  | { kind: "SETTING"; raw: string; number: number; value: string }
  | { kind: "UNKNOWN"; raw: string };

const numberPattern = /^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$/;
const readNumber = (text: string): number | null =>
  numberPattern.test(text.trim()) ? Number(text.trim()) : null;

function readPosition(text: string): Position | null {
  const parts = text.split(",");
  if (parts.length < 2) return null;
  const values = parts.slice(0, 3).map(readNumber);
  if (values.some((v) => v === null)) return null;
  return { x: values[0]!, y: values[1]!, z: values[2] ?? 0 };
}

/** The status report between the angle brackets; null for an unknown state word. */
export function parseGrblStatus(
  inner: string,
  raw = `<${inner}>`,
): { status: GrblStatus; wco: Position | null; substate: number | null } | null {
  const fields = inner.split("|");
  const [word, sub] = fields[0]!.split(":");
  const state = stateWords[word ?? ""];
  if (!state) return null;
  const substate = sub !== undefined && /^\d+$/.test(sub) ? Number(sub) : null;
  let mpos: Position | null = null;
  let wpos: Position | null = null;
  let wco: Position | null = null;
  let feed: number | null = null;
  let laser: number | null = null;
  for (const field of fields.slice(1)) {
    const colon = field.indexOf(":");
    if (colon < 0) continue;
    const key = field.slice(0, colon);
    const value = field.slice(colon + 1);
    if (key === "MPos") mpos = readPosition(value);
    else if (key === "WPos") wpos = readPosition(value);
    else if (key === "WCO") wco = readPosition(value);
    else if (key === "FS") {
      const [f, s] = value.split(",");
      feed = f === undefined ? null : readNumber(f);
      laser = s === undefined ? null : readNumber(s);
    } else if (key === "F") feed = readNumber(value);
  }
  if (mpos && wco && !wpos) wpos = { x: mpos.x - wco.x, y: mpos.y - wco.y, z: mpos.z - wco.z };
  else if (wpos && wco && !mpos) mpos = { x: wpos.x + wco.x, y: wpos.y + wco.y, z: wpos.z + wco.z };
  return { status: { state, mpos, wpos, feed, laser, raw }, wco, substate };
}

export function classifyGrblLine(line: string): GrblLine {
  const raw = line;
  const text = line.trim();
  if (!text) return { kind: "UNKNOWN", raw };
  if (text === "ok") return { kind: "OK", raw };
  const lower = text.toLowerCase();
  for (const [prefix, kind, table] of [
    ["error:", "ERROR", grblErrorText],
    ["alarm:", "ALARM", grblAlarmText],
  ] as const) {
    if (lower.startsWith(prefix) && text.length > prefix.length) {
      const rest = text.slice(prefix.length);
      if (/^\d+$/.test(rest)) return { kind, raw, code: Number(rest), message: table(Number(rest)) };
      return { kind, raw, code: null, message: rest };
    }
  }
  if (text.startsWith("<") && text.endsWith(">")) {
    const parsed = parseGrblStatus(text.slice(1, -1), text);
    return parsed ? { kind: "STATUS", raw, ...parsed } : { kind: "UNKNOWN", raw };
  }
  const welcome = /^(GrblHAL|Grbl)\s+(\S+)/.exec(text);
  if (welcome)
    return { kind: "WELCOME", raw, firmware: welcome[1] as "Grbl" | "GrblHAL", version: welcome[2]! };
  if (text.startsWith("[") && text.endsWith("]")) {
    const inner = text.slice(1, -1);
    const colon = inner.indexOf(":");
    const tag = colon < 0 ? inner : inner.slice(0, colon);
    const body = colon < 0 ? "" : inner.slice(colon + 1);
    if (tag === "MSG") return { kind: "MESSAGE", raw, text: body };
    if (tag === "VER") return { kind: "VERSION", raw, text: body };
    return { kind: "FEEDBACK", raw, tag, text: body };
  }
  const setting = /^\$(\d+)=(.*)$/.exec(text);
  if (setting) return { kind: "SETTING", raw, number: Number(setting[1]), value: setting[2]! };
  return { kind: "UNKNOWN", raw };
}

// ---- read-outs ----

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

export function formatCoordinateReadout(v: number | null | undefined): string {
  if (!finite(v)) return "Not known";
  const text = v.toFixed(3);
  return text === "-0.000" ? "0.000" : text;
}

export function formatPosition(
  p: { x?: number | null; y?: number | null; z?: number | null } | null | undefined,
) {
  return `X ${formatCoordinateReadout(p?.x)}  Y ${formatCoordinateReadout(p?.y)}  Z ${formatCoordinateReadout(p?.z)}`;
}

export const formatPlain = (v: number) => String(Number(v.toFixed(3)));

export function workAreaText(area: WorkAreaMm | null | undefined): string {
  if (!area) return "not queried";
  if (!finite(area.w) || !finite(area.h) || area.w <= 0 || area.h <= 0) return "unreadable";
  return `${formatPlain(area.w)} × ${formatPlain(area.h)} mm`;
}

export const firmwareText = (firmware: string | null | undefined) => firmware?.trim() || "not queried";

export const feedText = (feed: number | null | undefined) =>
  !finite(feed) || feed < 0 ? "Not known" : `${formatPlain(feed)} mm/min`;

export function laserText(laser: number | null | undefined): string {
  if (!finite(laser) || laser < 0) return "Not known";
  return laser === 0 ? "S0 (off)" : `S${formatPlain(laser)}`;
}

export const stateWord = (state: string | null | undefined) => state || "no status yet";

// The controller states in which the head may be moving, or is held mid-move with the beam
// perhaps still on. GRBL acknowledges a line as it enters the planner, not as it runs, so these
// outlast the job's last acknowledgement by up to a planner's worth of moves.
const movingStates = new Set(["RUN", "HOLD", "JOG", "HOME"]);

/** True while a connected controller last reported itself moving or holding. */
export const controllerMoving = (s: Pick<MachineSnapshot, "connState" | "status">): boolean =>
  s.connState === "CONNECTED" && !!s.status && movingStates.has(s.status.state.toUpperCase());

export type Tone = "neutral" | "ok" | "active" | "paused" | "warn" | "danger";
export function stateTone(state: string | null | undefined): Tone {
  switch (state) {
    case "IDLE":
      return "ok";
    case "RUN":
    case "JOG":
    case "HOME":
      return "active";
    case "HOLD":
    case "CHECK":
    case "SLEEP":
      return "paused";
    case "DOOR":
      return "warn";
    case "ALARM":
      return "danger";
    default:
      return "neutral";
  }
}

export const isSimulated = (s: Pick<MachineSnapshot, "isSimulation" | "linkKind">) =>
  s.isSimulation || s.linkKind === "SIMULATOR";

export type ChipTone = "simulated" | "pending" | "idle" | "error" | "live";
export function connectionChip(s: Pick<MachineSnapshot, "isSimulation" | "linkKind" | "connState">): {
  text: string;
  tone: ChipTone;
} {
  const sim = isSimulated(s);
  switch (s.connState) {
    case "CONNECTED":
      return sim
        ? { text: "Connected to simulator", tone: "simulated" }
        : { text: "Connected", tone: "live" };
    case "CONNECTING":
      return { text: sim ? "Starting simulator…" : "Connecting…", tone: "pending" };
    case "ERROR":
      return { text: sim ? "Simulator error" : "Link error", tone: "error" };
    default:
      return { text: sim ? "Simulator not started" : "Disconnected", tone: "idle" };
  }
}

export function linkDetail(s: Pick<MachineSnapshot, "isSimulation" | "linkKind" | "portPath">): string {
  if (isSimulated(s)) return "In-memory GRBL simulator — no serial port is open";
  return s.portPath ? `Serial ${s.portPath}` : "Serial port not selected";
}

export function serialPortLabel(port: Pick<SerialDeviceInfo, "path" | "name">): string {
  const name = port.name.trim();
  return name && name !== port.path ? `${name} — ${port.path}` : port.path;
}

export function serialPortHint(port: SerialDeviceInfo): string | null {
  const names = [port.usbVendorName, port.usbProductName].filter((n) => n && n.trim()).join(" ");
  const parts = [
    names,
    port.isLikelyController ? "USB-serial bridge — could be a controller, unconfirmed" : "",
  ];
  const hint = parts.filter(Boolean).join(" · ");
  return hint || null;
}

// ---- readiness and safety ----

export type MotionAction = "JOG" | "HOME" | "FRAME";
type ReadinessSnapshot = Pick<MachineSnapshot, "connState" | "lastError" | "status">;

export function motionBlockReason(s: ReadinessSnapshot, action: MotionAction): string | null {
  if (s.connState === "DISCONNECTED") return "Not connected — connect a machine first.";
  if (s.connState === "CONNECTING") return "Still connecting — wait for the controller to answer.";
  if (s.connState === "ERROR")
    return s.lastError ? `Link error: ${s.lastError}` : "Link error — reconnect before commanding motion.";
  if (!s.status)
    return "No status report yet — the controller has not said where it is or what state it is in.";
  const state = s.status.state;
  switch (state) {
    case "ALARM":
      return "ALARM — motion is locked out until the alarm is cleared (send $X in the console, then re-home).";
    case "DOOR":
      return "Safety door is open — the controller refuses motion until it closes.";
    case "SLEEP":
      return "Controller is asleep — reset it before commanding motion.";
    case "DISCONNECTED":
    case "CONNECTING":
      return "The last status carries a link state, not a machine state — wait for a real report.";
  }
  if (state === "IDLE" || (action === "JOG" && state === "JOG")) return null;
  const verb = action === "JOG" ? "Jogging" : action === "HOME" ? "Homing" : "Framing";
  return `${verb} needs an idle controller; it is ${state}.`;
}

export const alarmBanner =
  "ALARM: the controller has halted and is refusing motion. Clear it with $X in the console (and re-home) before jogging or framing.";

const stripComments = (line: string) =>
  line
    .replace(/\([^)]*\)/g, "")
    .replace(/;.*$/, "")
    .trim();

type Word = { letter: string; value: string | null; number: number | null };
function readWords(line: string): Word[] {
  const words: Word[] = [];
  const re = /([A-Za-z])\s*([+-]?(?:\d+(?:\.\d*)?|\.\d+))?/g;
  for (const m of line.matchAll(re)) {
    const value = m[2] ?? null;
    words.push({ letter: m[1]!.toUpperCase(), value, number: value === null ? null : Number(value) });
  }
  return words;
}

const motionKind = (n: number): string | null => {
  if (n === 0 || n === 1) return "a rapid/feed move";
  if (n === 2 || n === 3) return "an arc move";
  if (n === 28 || n === 30) return "a move to a predefined position";
  if (n >= 38.2 && n <= 38.5) return "a probing move";
  return null;
};

const anyway = 'Tick "Allow motion" to send it anyway.';
const warn = (subject: string, why: string) => `${subject} ${why} ${anyway}`;

/** Why a console line needs "Allow motion", or null when it may be sent as it is. */
export function consoleLineWarning(line: string): string | null {
  const text = stripComments(line);
  if (!text) return null;
  if (text === "~")
    return warn("~", "(cycle start) resumes a paused program — the head starts moving again.");
  if (text.startsWith("$")) {
    const upper = text.toUpperCase();
    if (/^\$J\s*=/.test(upper)) return warn("$J=", "is a jog command — the head moves.");
    if (/^\$H[XYZ]?$/.test(upper))
      return warn(upper, "homes the machine — the head travels to the limit switches at homing speed.");
    if (upper.startsWith("$RST="))
      return warn(
        "$RST=",
        "erases or restores controller settings — a firmware write that changes what every later move does.",
      );
    const startup = /^(\$N\d*)\s*=/.exec(upper);
    if (startup)
      return warn(startup[1]!, "writes a startup block, which the controller RUNS by itself on every reset.");
    const setting = /^\$(\d+)\s*=/.exec(upper);
    if (setting)
      return warn(
        `$${setting[1]}=`,
        "writes a controller setting — a firmware write; steps, limits and laser mode all change what later moves do.",
      );
    return null;
  }
  const words = readWords(text);
  const gWords = words.filter((w) => w.letter === "G" && w.number !== null);
  const motion = gWords.find((w) => motionKind(w.number!) !== null);
  if (motion)
    return warn(`G${motion.value} (${motionKind(motion.number!)})`, "commands motion — the head moves.");
  const spindle = words.find((w) => w.letter === "M" && (w.number === 3 || w.number === 4));
  if (spindle)
    return warn(
      `M${spindle.value}`,
      "turns the laser ON. Depending on the controller's laser mode it can fire immediately.",
    );
  const nonMotion = gWords.some((w) => [10, 92, 28.1, 30.1].includes(w.number!));
  if (!nonMotion) {
    const axis = words.find((w) => "XYZABC".includes(w.letter) && w.value !== null);
    if (axis)
      return warn(
        `${axis.letter}${axis.value}`,
        "carries axis words with no motion word, so the controller applies whatever modal motion mode it last latched (G0 or G1) — this can move the head.",
      );
  }
  const power = words.find((w) => w.letter === "S" && w.number !== null && w.number > 0);
  if (power)
    return warn(
      `S${power.value}`,
      "sets laser power; if M3/M4 is already active on the controller the beam comes on at that power immediately.",
    );
  return null;
}

/** Whether a console line may fire the laser, given the controller's current laser power. */
export function consoleLineNeedsConfirmation(line: string, laserS: number | null | undefined): boolean {
  const text = stripComments(line);
  if (/^\$J\s*=/i.test(text)) return laserS !== 0;
  if (text === "~") return true;
  if (!text || text.startsWith("$")) return false;
  const words = readWords(text);
  const g = (n: number) => words.some((w) => w.letter === "G" && w.number === n);
  if (words.some((w) => w.letter === "M" && (w.number === 3 || w.number === 4))) return true;
  if (words.some((w) => w.letter === "S" && w.number !== null && w.number > 0)) return true;
  if (g(1) || g(2) || g(3)) return true;
  return !g(0) && words.some((w) => "XYZIJK".includes(w.letter));
}

export type ConsoleKind = "SENT" | "RECEIVED" | "NOTICE";
export function consoleLineKind(kind: ConsoleKind, text: string): string {
  if (kind === "SENT") return "sent";
  if (kind === "NOTICE") return "notice";
  switch (classifyGrblLine(text).kind) {
    case "OK":
      return "ok";
    case "ERROR":
      return "error";
    case "ALARM":
      return "alarm";
    case "STATUS":
      return "status";
    default:
      return "info";
  }
}

export type JogVerdict = "IN_BOUNDS" | "OUT_OF_BOUNDS" | "CANNOT_VERIFY";
export type JogCheck = { verdict: JogVerdict; target: Position | null; text: string };

export function jogTargetCheck(
  position: { x?: number | null; y?: number | null; z?: number | null } | null | undefined,
  axis: "X" | "Y" | "Z",
  delta: number,
  area: WorkAreaMm | null | undefined,
): JogCheck {
  if (!position || !finite(position.x) || !finite(position.y) || !finite(position.z))
    return {
      verdict: "CANNOT_VERIFY",
      target: null,
      text: "Machine position not reported yet, so the target cannot be computed — and an unchecked move is not a safe move.",
    };
  const target = { x: position.x, y: position.y, z: position.z };
  const key = axis.toLowerCase() as "x" | "y" | "z";
  target[key] += delta;
  if (!area)
    return {
      verdict: "CANNOT_VERIFY",
      target,
      text: "Work area not queried ($130/$131). The target CANNOT be checked against the bed — this is not the same as being in bounds.",
    };
  const areaText = workAreaText(area);
  if (areaText === "unreadable")
    return {
      verdict: "CANNOT_VERIFY",
      target,
      text: `Work area reading is unusable (${areaText}), so the target cannot be checked against the bed.`,
    };
  if (axis === "Z")
    return {
      verdict: "CANNOT_VERIFY",
      target,
      text: "The reported work area describes X and Y only, so a Z move cannot be checked against it.",
    };
  const c = formatCoordinateReadout;
  const items: string[] = [];
  if (target.x < -tolerance) items.push(`X ${c(target.x)} is below 0`);
  if (target.y < -tolerance) items.push(`Y ${c(target.y)} is below 0`);
  if (target.x > area.w + tolerance) items.push(`X ${c(target.x)} is past ${formatPlain(area.w)}`);
  if (target.y > area.h + tolerance) items.push(`Y ${c(target.y)} is past ${formatPlain(area.h)}`);
  if (items.length)
    return {
      verdict: "OUT_OF_BOUNDS",
      target,
      text: `Target leaves the ${areaText} work area: ${items.join("; ")}.`,
    };
  return {
    verdict: "IN_BOUNDS",
    target,
    text: `Target X ${c(target.x)}, Y ${c(target.y)} — inside the ${areaText} work area.`,
  };
}

const verdictRank: Record<JogVerdict, number> = { IN_BOUNDS: 0, CANNOT_VERIFY: 1, OUT_OF_BOUNDS: 2 };
export function worstJogVerdict(checks: readonly JogCheck[]): JogCheck | null {
  let worst: JogCheck | null = null;
  for (const check of checks)
    if (!worst || verdictRank[check.verdict] > verdictRank[worst.verdict]) worst = check;
  return worst;
}

export function framePowerNotice(percent: number | null | undefined): {
  fires: boolean;
  percent: number;
  tone: "ok" | "warn";
  text: string;
} {
  if (!finite(percent) || percent <= 0)
    return {
      fires: false,
      percent: 0,
      tone: "ok",
      text: "Laser stays OFF for the whole frame — the head traces the outline and nothing fires.",
    };
  const p = Math.min(100, percent);
  return {
    fires: true,
    percent: p,
    tone: "warn",
    text: `Laser WILL FIRE at ${formatPlain(p)}% for the whole frame. Low-power positioning was chosen explicitly — wear eye protection and check the material.`,
  };
}

export type Bounds = { minX: number; minY: number; maxX: number; maxY: number };

export function framingBoundsText(b: Bounds | null): string {
  if (!b) return "no artwork bounds — nothing to frame";
  return `${formatPlain(b.maxX - b.minX)} × ${formatPlain(b.maxY - b.minY)} mm at X ${formatPlain(b.minX)}, Y ${formatPlain(b.minY)}`;
}

/** The frame command's rectangle: the lower-left corner and the extents. */
export const frameBoundsArg = (b: Bounds): BoundsMm => ({
  xMm: b.minX,
  yMm: b.minY,
  wMm: b.maxX - b.minX,
  hMm: b.maxY - b.minY,
});

/** The frame's laser power word: a percentage of the default maximum S1000, 0 when off. */
export const framePowerS = (percent: number | null) =>
  percent === null ? 0 : Math.round((Math.min(100, percent) / 100) * 1000);
