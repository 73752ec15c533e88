import { describe, expect, it } from "vitest";
import type {
  ControlJobState,
  ControlSnapshot,
  HeatPlan,
  Printer3dLinkSnapshot,
} from "../../api/records.gen";
import {
  ageText,
  capabilityText,
  connectionLine,
  emergencyParserText,
  heaterLines,
  heaterText,
  jobEndedBadly,
  jobRunning,
  jobStates,
  machineTypeText,
  portChoiceText,
  progressText,
  sdConfirmation,
  resumeConfirmation,
  stopText,
  notCheckedLine,
  streamConfirmation,
} from "./supervised";
import type { StreamFit } from "./supervised";

const status = (over: Partial<Printer3dLinkSnapshot> = {}): Printer3dLinkSnapshot => ({
  state: "CONNECTED",
  capabilities: [],
  ...over,
});
const snap = (over: Partial<ControlSnapshot> = {}): ControlSnapshot => ({
  mode: "SIMULATION",
  status: status(),
  emergencyStopped: false,
  ...over,
});
const plan = (over: Partial<HeatPlan> = {}): HeatPlan => ({
  fileName: "cube.gcode",
  commandCount: 12345,
  heaterCommands: [],
  heaterCommandCount: 2,
  unreadableHeaterCommands: 0,
  ...over,
});
const simLine = "Simulation: this is the Virtual Super Racer. Nothing physical heats or moves.";
const realLine =
  "Supervised test: this printer model is not verified. Someone must stay at the printer. Stop sends M112.";

describe("job states", () => {
  it.each<[ControlJobState, string, string, boolean, boolean]>([
    ["STARTING", "Starting", "warn", true, false],
    ["RUNNING", "Printing", "ok", true, false],
    ["PAUSED", "Paused", "warn", true, false],
    ["PAUSED_BY_PRINTER", "Paused by the printer", "warn", true, false],
    ["DONE", "Done", "ok", false, false],
    ["ABORTED", "Aborted", "neutral", false, false],
    ["INTERRUPTED", "Interrupted: link lost", "danger", false, true],
    ["FAULTED", "Stopped on a fault", "danger", false, true],
    ["STOPPED", "Emergency stop sent", "danger", false, false],
  ])("%s reads %j (%s), running %s, ended badly %s", (state, label, tone, running, bad) => {
    expect(jobStates[state]).toEqual({ label, tone });
    expect(jobRunning(state)).toBe(running);
    expect(jobEndedBadly(state)).toBe(bad);
  });
});

describe("confirmations", () => {
  it.each<[string, Partial<HeatPlan>, string[]]>([
    [
      "both targets",
      { hotendMaxC: 214.6, bedMaxC: 60 },
      ["From the file (M104/M109/M140/M190): hotend up to 215 °C, bed up to 60 °C."],
    ],
    [
      "hotend only",
      { hotendMaxC: 200 },
      ["From the file (M104/M109/M140/M190): hotend up to 200 °C, no bed target found."],
    ],
    [
      "bed only",
      { bedMaxC: 55 },
      ["From the file (M104/M109/M140/M190): no hotend target found, bed up to 55 °C."],
    ],
    [
      "a chamber target alone",
      { chamberMaxC: 40, heaterCommandCount: 1 },
      [
        "From the file (M104/M109/M140/M190): no hotend target found, no bed target found, chamber up to 40 °C.",
      ],
    ],
    [
      "no heater command",
      { heaterCommandCount: 0 },
      [
        "This file sets no heater temperature that this app found. The printer keeps whatever target it already has.",
      ],
    ],
    [
      "one unreadable",
      { heaterCommandCount: 1, unreadableHeaterCommands: 1 },
      ["1 heater command in the file had a temperature this app could not read."],
    ],
    [
      "two unreadable beside a target",
      { hotendMaxC: 210, unreadableHeaterCommands: 2 },
      [
        "From the file (M104/M109/M140/M190): hotend up to 210 °C, no bed target found.",
        "2 heater commands in the file had a temperature this app could not read.",
      ],
    ],
  ])("heater lines with %s", (_, over, lines) => {
    expect(heaterLines(plan(over))).toEqual(lines);
  });

  it("streaming on the simulator and on a real printer", () => {
    const p = plan({ hotendMaxC: 210, bedMaxC: 60, commandCount: 1234567 });
    const sim = streamConfirmation("cube.gcode", p, true, { verdict: "FITS", blocking: [] });
    expect(sim.title).toBe("Stream cube.gcode over USB?");
    expect(sim.confirm).toBe("Start streaming");
    expect(sim.lines).toEqual([
      "The printer will heat to the temperatures in the file and start moving.",
      "From the file (M104/M109/M140/M190): hotend up to 210 °C, bed up to 60 °C.",
      "1,234,567 commands will be sent (comments and blank lines are skipped).",
      simLine,
    ]);
    const real = streamConfirmation("cube.gcode", p, false, { verdict: "FITS", blocking: [] });
    expect(real.lines.at(-1)).toBe(realLine);
    expect(real.lines.at(-2)).toMatch(/^The USB stream rate on a real printer has not been measured\./);
  });

  it.each<[string, StreamFit, string[], string]>([
    [
      "a file the check found too big leads with the check's words",
      {
        verdict: "EXCEEDS",
        blocking: [
          "The job does not fit the declared build volume (X -110.0..110.0, Y -110.0..110.0, Z 0.0..305.0 mm): X 2.00 mm past the maximum.",
        ],
      },
      [
        "The job does not fit the declared build volume (X -110.0..110.0, Y -110.0..110.0, Z 0.0..305.0 mm): X 2.00 mm past the maximum.",
      ],
      "Stream anyway",
    ],
    [
      "an exceeding verdict without its words still says so",
      { verdict: "EXCEEDS", blocking: [] },
      ["The last check of this file says it does not fit this printer's plate or build volume."],
      "Stream anyway",
    ],
    ["an unchecked file says it was not checked", null, [notCheckedLine], "Start streaming"],
    ["a file that fits adds nothing", { verdict: "FITS", blocking: [] }, [], "Start streaming"],
  ])("%s", (_, fit, first, confirm) => {
    const c = streamConfirmation("cube.gcode", plan(), true, fit);
    expect(c.lines.slice(0, first.length)).toEqual(first);
    expect(c.lines[first.length]).toBe(
      "The printer will heat to the temperatures in the file and start moving.",
    );
    expect(c.confirm).toBe(confirm);
  });

  it.each([
    [true, simLine],
    [false, realLine],
  ])("SD and resume, simulated %s", (simulated, safety) => {
    expect(sdConfirmation("CUBE~1.GCO", simulated)).toEqual({
      title: "Print CUBE~1.GCO from the SD card?",
      lines: [
        "The printer will heat to the temperatures in the file and start moving.",
        "Heater targets: not known. The file is on the printer's SD card, which this app cannot read.",
        safety,
      ],
      confirm: "Start SD print",
    });
    expect(resumeConfirmation("BENCHY~1.GCO", simulated)).toEqual({
      title: "Resume BENCHY~1.GCO?",
      lines: ["The printer will carry on heating and moving.", safety],
      confirm: "Resume",
    });
  });
});

describe("progress", () => {
  it.each<[string, Partial<ControlSnapshot>, string]>([
    [
      "a stream",
      { job: { kind: "STREAM", name: "a", state: "RUNNING", acked: 12345, total: 50000 } },
      "12,345 of 50,000 commands acknowledged (24%)",
    ],
    [
      "an empty stream",
      { job: { kind: "STREAM", name: "a", state: "DONE", acked: 0, total: 0 } },
      "0 of 0 commands acknowledged",
    ],
    [
      "SD bytes",
      {
        job: { kind: "SD", name: "a", state: "RUNNING" },
        status: status({ sd: { kind: "printing", done: 1500, total: 200000, raw: "" } }),
      },
      "Printer reports byte 1,500 of 200,000 (0%)",
    ],
    ["nothing yet", { job: { kind: "SD", name: "a", state: "STARTING" } }, "Progress: not reported yet"],
  ])("%s", (_, over, text) => {
    expect(progressText(snap(over))).toBe(text);
  });
});

describe("stop texts", () => {
  it.each<[boolean | undefined, string, string | null, string]>([
    [
      undefined,
      "card",
      null,
      "Firmware reports EMERGENCY_PARSER on: M112 is acted on ahead of queued commands.",
    ],
    [
      false,
      "card",
      null,
      "Firmware reports EMERGENCY_PARSER off: M112 waits behind queued commands. Use the power switch.",
    ],
  ])("EMERGENCY_PARSER %s", (enabled, _w, _e, text) => {
    const caps = [{ name: "EMERGENCY_PARSER", enabled: enabled === undefined ? true : enabled }];
    expect(emergencyParserText(caps)).toBe(text);
  });
  it("EMERGENCY_PARSER not reported", () => {
    expect(emergencyParserText([])).toBe(
      "Not known whether M112 jumps the queue (no Cap:EMERGENCY_PARSER reply). Be ready to use the power switch.",
    );
  });

  const failed =
    "M112 could not be sent. This app did not stop the printer: switch it off at the printer now.";
  it.each<[boolean | null, "card" | "bar", string | null, string]>([
    [
      true,
      "card",
      null,
      "M112 sent. Nothing more will be sent. Reset or power-cycle the printer before using it again; it may still be hot.",
    ],
    [
      true,
      "bar",
      "ignored",
      "M112 sent. Reset or power-cycle the printer before using it again; it may still be hot.",
    ],
    [false, "card", "The link is closed.", `${failed} The link is closed.`],
    [false, "bar", null, failed],
    [null, "card", null, failed],
  ])("emergencyStopSent %s on the %s", (sent, where, error, text) => {
    expect(stopText(snap({ emergencyStopped: true, emergencyStopSent: sent }), where, error)).toBe(text);
  });
});

describe("the card's readings", () => {
  it.each<[string, Printer3dLinkSnapshot | null, ControlSnapshot | null, string]>([
    ["the simulator", status(), snap(), "SIMULATION: Virtual Super Racer, no printer attached"],
    [
      "a supervised test",
      status({ portPath: "/dev/serial/by-id/usb-Marlin-if00" }),
      snap({ mode: "SUPERVISED_TEST" }),
      "Supervised test on serial/by-id/usb-Marlin-if00",
    ],
    ["read-only", status({ portPath: "/dev/ttyACM0" }), null, "Read-only status on ttyACM0"],
    ["read-only without port", status(), null, "Read-only status on (port not known)"],
    ["lost", status({ state: "LOST", lostReason: "port closed" }), null, "Lost: port closed"],
    ["lost without reason", status({ state: "LOST" }), null, "Lost: reason not known"],
    ["nothing", null, null, "None — export, then slice"],
  ])("connection line: %s", (_, st, control, text) => {
    expect(connectionLine(st, control)).toBe(text);
  });

  it.each<[number | null, string | null, boolean]>([
    [null, null, false],
    [1234, "1.2 s ago", false],
    [5000, "5.0 s ago", false],
    [6000, "stale, 6.0 s ago", true],
    [12400, "stale, 12 s ago", true],
  ])("age of %s ms", (ms, text, stale) => {
    expect(ageText(ms)).toEqual(text === null ? null : { text, stale });
  });

  it.each<[string, boolean, string]>([
    ["FLSUN SUPER RACER", false, "FLSUN SUPER RACER — matches FLSUN Super Racer"],
    ["flsun-super_racer", false, "flsun-super_racer — matches FLSUN Super Racer"],
    ["Ender-3", false, "Ender-3 — does not match FLSUN Super Racer"],
    ["Ender-3", true, "Simulator reply: Ender-3"],
  ])("machine type %j (simulated %s)", (type, simulated, text) => {
    expect(machineTypeText(status({ machineType: type }), simulated, "FLSUN Super Racer")).toBe(text);
  });

  it.each<[Parameters<typeof heaterText>[0], string]>([
    [null, "Not known: not reported yet"],
    [{ actualC: 21.04, targetC: 0 }, "21.0 °C · target off"],
    [{ actualC: 199.96, targetC: 210 }, "200.0 °C · target 210 °C"],
    [{ targetC: 60 }, "not reported · target 60 °C"],
    [{ actualC: 25 }, "25.0 °C · target not reported"],
  ])("heater %j", (h, text) => {
    expect(heaterText(h)).toBe(text);
  });

  it.each<[boolean | null | undefined, string]>([
    [true, "on"],
    [false, "off"],
    [null, "not known"],
  ])("capability enabled %s", (enabled, text) => {
    expect(capabilityText([{ name: "RUNOUT", enabled }], "RUNOUT")).toBe(text);
    expect(capabilityText([{ name: "RUNOUT", enabled }], "AUTOLEVEL")).toBe("not reported");
  });

  it("port choices", () => {
    expect(
      portChoiceText({
        path: "/dev/ttyACM0",
        name: "/dev/ttyACM0",
        isLikelyController: true,
        vendorId: 0x483,
        productId: 0x5740,
        usbVendorName: "STMicroelectronics",
        usbProductName: "Virtual COM Port",
      }),
    ).toBe("ttyACM0 · USB 0483:5740 STMicroelectronics Virtual COM Port");
    expect(portChoiceText({ path: "/dev/ttyUSB0", name: "/dev/ttyUSB0", isLikelyController: true })).toBe(
      "ttyUSB0 · USB ids not reported",
    );
  });
});
