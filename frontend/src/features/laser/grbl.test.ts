import { describe, expect, it } from "vitest";
import {
  classifyGrblLine,
  connectionChip,
  consoleLineKind,
  consoleLineNeedsConfirmation,
  consoleLineWarning,
  feedText,
  formatPosition,
  frameBoundsArg,
  framePowerNotice,
  framePowerS,
  framingBoundsText,
  jogTargetCheck,
  laserText,
  linkDetail,
  motionBlockReason,
  serialPortHint,
  serialPortLabel,
  stateTone,
  workAreaText,
  worstJogVerdict,
} from "./grbl";
import { commandGate, machineIdentity } from "./gate";
import type { GateRequest } from "./gate";

describe("classifyGrblLine", () => {
  it("reads a status report and works out the work position from the offset", () => {
    const line = classifyGrblLine("<Idle|MPos:10,5,0|FS:0,0|WCO:1,1,0>");
    expect(line.kind).toBe("STATUS");
    if (line.kind !== "STATUS") return;
    expect(line.status.state).toBe("IDLE");
    expect(line.status.wpos).toEqual({ x: 9, y: 4, z: 0 });
    expect(line.status.feed).toBe(0);
    expect(line.status.laser).toBe(0);
    expect(line.wco).toEqual({ x: 1, y: 1, z: 0 });
  });

  it.each([
    ["ok", { kind: "OK" }],
    [
      "error:99",
      { kind: "ERROR", code: 99, message: "Unrecognised GRBL error code 99 (not in the 1.1 table)." },
    ],
    ["error:9", { kind: "ERROR", code: 9, message: "G-code locked out during alarm or jog state." }],
    ["error:Bad number", { kind: "ERROR", code: null, message: "Bad number" }],
    ["ALARM:1", { kind: "ALARM", code: 1 }],
    ["alarm:42", { kind: "ALARM", message: "Unrecognised GRBL alarm code 42 (not in the 1.1 table)." }],
    ["Grbl 1.1h ['$' for help]", { kind: "WELCOME", firmware: "Grbl", version: "1.1h" }],
    ["GrblHAL 1.1f", { kind: "WELCOME", firmware: "GrblHAL" }],
    ["[MSG:Reset to continue]", { kind: "MESSAGE", text: "Reset to continue" }],
    ["[VER:1.1h.20190825:]", { kind: "VERSION", text: "1.1h.20190825:" }],
    ["[GC:G0 G54]", { kind: "FEEDBACK", tag: "GC", text: "G0 G54" }],
    ["$130=300.000", { kind: "SETTING", number: 130, value: "300.000" }],
    ["<Bogus|MPos:0,0,0>", { kind: "UNKNOWN" }],
    ["", { kind: "UNKNOWN" }],
    ["hello", { kind: "UNKNOWN" }],
  ])("%j", (text, expected) => {
    expect(classifyGrblLine(text)).toMatchObject(expected);
  });

  it("treats an unreadable position as none and a two-part one as z 0", () => {
    const bad = classifyGrblLine("<Run:1|MPos:1,x,0|WPos:2,3>");
    expect(bad).toMatchObject({
      kind: "STATUS",
      substate: 1,
      status: { state: "RUN", wpos: { x: 2, y: 3, z: 0 } },
    });
    if (bad.kind === "STATUS") expect(bad.status.mpos).toBeNull();
  });
});

describe("read-outs", () => {
  it.each([
    [formatPosition({ x: -0.0004, y: 5, z: null }), "X 0.000  Y 5.000  Z Not known"],
    [formatPosition(null), "X Not known  Y Not known  Z Not known"],
    [workAreaText(null), "not queried"],
    [workAreaText({ w: 300, h: 300 }), "300 × 300 mm"],
    [workAreaText({ w: 0, h: 300 }), "unreadable"],
    [feedText(-1), "Not known"],
    [feedText(1500.5), "1500.5 mm/min"],
    [laserText(0), "S0 (off)"],
    [laserText(250), "S250"],
    [laserText(null), "Not known"],
    [stateTone("ALARM"), "danger"],
    [stateTone("JOG"), "active"],
    [stateTone(undefined), "neutral"],
    [
      linkDetail({ isSimulation: false, linkKind: "SERIAL", portPath: "/dev/ttyUSB0" }),
      "Serial /dev/ttyUSB0",
    ],
    [
      linkDetail({ isSimulation: false, linkKind: "SIMULATOR", portPath: null }),
      "In-memory GRBL simulator — no serial port is open",
    ],
    [serialPortLabel({ path: "/dev/ttyUSB0", name: " CH340 " }), "CH340 — /dev/ttyUSB0"],
    [serialPortLabel({ path: "/dev/ttyUSB0", name: "/dev/ttyUSB0" }), "/dev/ttyUSB0"],
  ])("%s", (actual, expected) => {
    expect(actual).toBe(expected);
  });

  it.each([
    [true, "CONNECTED", "Connected to simulator", "simulated"],
    [true, "CONNECTING", "Starting simulator…", "pending"],
    [true, "ERROR", "Simulator error", "error"],
    [false, "CONNECTED", "Connected", "live"],
    [false, "DISCONNECTED", "Disconnected", "idle"],
  ] as const)("chip simulated=%s %s", (sim, connState, text, tone) => {
    expect(connectionChip({ isSimulation: sim, linkKind: sim ? "SIMULATOR" : "SERIAL", connState })).toEqual({
      text,
      tone,
    });
  });

  it("hints a port by its USB names and its controller likelihood", () => {
    const port = {
      path: "/dev/ttyUSB0",
      name: "",
      isLikelyController: true,
      usbVendorName: "QinHeng",
      usbProductName: "CH340",
    };
    expect(serialPortHint(port)).toBe(
      "QinHeng CH340 · USB-serial bridge — could be a controller, unconfirmed",
    );
    expect(
      serialPortHint({ ...port, isLikelyController: false, usbVendorName: null, usbProductName: "" }),
    ).toBeNull();
  });
});

describe("motionBlockReason", () => {
  const status = (state: string) => ({ state, raw: "" });
  it.each([
    [{ connState: "DISCONNECTED" }, "JOG", "Not connected — connect a machine first."],
    [{ connState: "ERROR", lastError: "port gone" }, "JOG", "Link error: port gone"],
    [{ connState: "ERROR" }, "HOME", "Link error — reconnect before commanding motion."],
    [
      { connState: "CONNECTED" },
      "JOG",
      "No status report yet — the controller has not said where it is or what state it is in.",
    ],
    [
      { connState: "CONNECTED", status: status("ALARM") },
      "FRAME",
      "ALARM — motion is locked out until the alarm is cleared (send $X in the console, then re-home).",
    ],
    [{ connState: "CONNECTED", status: status("JOG") }, "JOG", null],
    [
      { connState: "CONNECTED", status: status("JOG") },
      "HOME",
      "Homing needs an idle controller; it is JOG.",
    ],
    [
      { connState: "CONNECTED", status: status("RUN") },
      "FRAME",
      "Framing needs an idle controller; it is RUN.",
    ],
    [{ connState: "CONNECTED", status: status("IDLE") }, "FRAME", null],
  ] as const)("%j %s", (snapshot, action, expected) => {
    expect(motionBlockReason(snapshot as never, action)).toBe(expected);
  });
});

describe("console safety", () => {
  const anyway = ' Tick "Allow motion" to send it anyway.';
  it.each([
    ["G1 X10 (to the edge) ; go", "G1 (a rapid/feed move) commands motion — the head moves." + anyway],
    [
      "X5",
      "X5 carries axis words with no motion word, so the controller applies whatever modal motion mode it last latched (G0 or G1) — this can move the head." +
        anyway,
    ],
    ["G92 X0", null],
    ["$h", "$H homes the machine — the head travels to the limit switches at homing speed." + anyway],
    ["$J = G91 X1 F100", "$J= is a jog command — the head moves." + anyway],
    [
      "$32=1",
      "$32= writes a controller setting — a firmware write; steps, limits and laser mode all change what later moves do." +
        anyway,
    ],
    ["$N0=G20", "$N0 writes a startup block, which the controller RUNS by itself on every reset." + anyway],
    [
      "M3 S500",
      "M3 turns the laser ON. Depending on the controller's laser mode it can fire immediately." + anyway,
    ],
    [
      "S100",
      "S100 sets laser power; if M3/M4 is already active on the controller the beam comes on at that power immediately." +
        anyway,
    ],
    ["S0", null],
    ["$$", null],
    ["?", null],
    ["; just a comment", null],
  ])("warning for %j", (line, expected) => {
    expect(consoleLineWarning(line)).toBe(expected);
  });

  it.each([
    ["$J=G91 X1 F100", 0, false],
    ["$J=G91 X1 F100", null, true],
    ["~", 0, true],
    ["$H", null, false],
    ["M3 S500", 0, true],
    ["G0 X10", 0, false],
    ["G1 X10", 0, true],
    ["X5", 0, true],
    ["S0", 0, false],
  ] as const)("%j at S%s needs a confirmation: %s", (line, s, expected) => {
    expect(consoleLineNeedsConfirmation(line, s)).toBe(expected);
  });

  it.each([
    ["SENT", "ok", "sent"],
    ["NOTICE", "x", "notice"],
    ["RECEIVED", "error:9", "error"],
    ["RECEIVED", "ALARM:1", "alarm"],
    ["RECEIVED", "<Idle|MPos:0,0,0>", "status"],
    ["RECEIVED", "[MSG:hi]", "info"],
  ] as const)("%s %j is %s", (kind, text, expected) => {
    expect(consoleLineKind(kind, text)).toBe(expected);
  });
});

describe("jog checks and framing", () => {
  const area = { w: 400, h: 400 };
  it.each([
    [
      { x: 395, y: 0, z: 0 },
      "X",
      10,
      area,
      "OUT_OF_BOUNDS",
      "Target leaves the 400 × 400 mm work area: X 405.000 is past 400.",
    ],
    [
      { x: 0, y: 0, z: 0 },
      "Y",
      -1,
      area,
      "OUT_OF_BOUNDS",
      "Target leaves the 400 × 400 mm work area: Y -1.000 is below 0.",
    ],
    [
      { x: 10, y: 0, z: 0 },
      "X",
      10,
      area,
      "IN_BOUNDS",
      "Target X 20.000, Y 0.000 — inside the 400 × 400 mm work area.",
    ],
    [
      { x: 10, y: 0, z: 0 },
      "X",
      10,
      null,
      "CANNOT_VERIFY",
      "Work area not queried ($130/$131). The target CANNOT be checked against the bed — this is not the same as being in bounds.",
    ],
    [
      { x: 10, y: 0, z: 0 },
      "Z",
      1,
      area,
      "CANNOT_VERIFY",
      "The reported work area describes X and Y only, so a Z move cannot be checked against it.",
    ],
    [
      null,
      "X",
      1,
      area,
      "CANNOT_VERIFY",
      "Machine position not reported yet, so the target cannot be computed — and an unchecked move is not a safe move.",
    ],
  ] as const)("%j %s%s", (position, axis, delta, workArea, verdict, text) => {
    expect(jogTargetCheck(position, axis, delta, workArea)).toMatchObject({ verdict, text });
  });

  it("ranks out of bounds above cannot-verify above in bounds, the first winning a tie", () => {
    const a = jogTargetCheck({ x: 0, y: 0, z: 0 }, "X", 1, area);
    const b = jogTargetCheck({ x: 0, y: 0, z: 0 }, "Z", 1, area);
    const c = jogTargetCheck({ x: 0, y: 0, z: 0 }, "X", -1, area);
    const d = jogTargetCheck({ x: 0, y: 0, z: 0 }, "Y", -1, area);
    expect(worstJogVerdict([a, b])).toBe(b);
    expect(worstJogVerdict([a, c, b, d])).toBe(c);
    expect(worstJogVerdict([])).toBeNull();
  });

  it("states the framing power and converts the bounds for the frame command", () => {
    expect(framePowerNotice(null)).toMatchObject({ fires: false, tone: "ok" });
    expect(framePowerNotice(0).fires).toBe(false);
    expect(framePowerNotice(150).text).toBe(
      "Laser WILL FIRE at 100% for the whole frame. Low-power positioning was chosen explicitly — wear eye protection and check the material.",
    );
    expect(framePowerS(2.5)).toBe(25);
    expect(framePowerS(null)).toBe(0);
    const bounds = { minX: 10, minY: 20, maxX: 60.5, maxY: 45 };
    expect(frameBoundsArg(bounds)).toEqual({ xMm: 10, yMm: 20, wMm: 50.5, hMm: 25 });
    expect(framingBoundsText(bounds)).toBe("50.5 × 25 mm at X 10, Y 20");
    expect(framingBoundsText(null)).toBe("no artwork bounds — nothing to frame");
  });
});

describe("commandGate", () => {
  const base: GateRequest = {
    control: "DIRECT",
    command: "FIRE_LASER",
    identity: "VERIFIED",
    connection: "CONNECTED",
    machineName: "ACMER S2",
  };
  const fire = (extra: Partial<GateRequest>) => commandGate({ ...base, ...extra }).confirmation;

  it.each([
    [
      { control: "FILE_ONLY", command: "READ" },
      "Quorvex only prepares files for ACMER S2; it sends it nothing.",
    ],
    [
      { control: "READ_ONLY", command: "MOVE" },
      "This read-only link to ACMER S2 cannot carry a move command.",
    ],
    [
      { control: "DRIVER_BRIDGE", command: "FIRE_LASER" },
      "This connection to ACMER S2 cannot carry a fire laser command.",
    ],
    [{ connection: "CONNECTING" }, "ACMER S2 is still connecting — wait for it to answer."],
    [{ connection: "DISCONNECTED" }, "ACMER S2 is not connected."],
    [{ connection: "ERROR" }, "The link to ACMER S2 has an error — reconnect first."],
  ] as const)("refuses %j", (extra, reason) => {
    expect(commandGate({ ...base, ...extra })).toMatchObject({ allowed: false, reason });
  });

  it("lets a driver bridge print while its link reads disconnected", () => {
    expect(
      commandGate({ ...base, control: "DRIVER_BRIDGE", command: "PRINT", connection: "DISCONNECTED" })
        .allowed,
    ).toBe(true);
  });

  it("words the fire confirmation with power, material, identity and simulation", () => {
    expect(fire({ powerPercent: 100.25 })).toContain("Power: up to 100%.");
    expect(fire({ powerPercent: 42.5 })).toContain("Power: up to 42.5%.");
    expect(fire({ subject: "frame", material: " birch ", identity: "SIMULATED" })).toBe(
      "Fire the laser on ACMER S2 (frame)? Power: not known as a percentage of the machine maximum. Material: birch. Eye protection on, extraction running, never leave it unattended. Simulation: nothing physical happens.",
    );
    const unverified = commandGate({ ...base, identity: "UNVERIFIED" });
    expect(unverified.experimentalLabel).toBe("Experimental — not verified on hardware");
    expect(unverified.confirmation).toContain(
      "Material: not stated in Quorvex — check it is safe to laser (never PVC or vinyl). Eye protection on, extraction running, never leave it unattended. Experimental — not verified on hardware: stay at the machine with the hardware stop in reach.",
    );
  });

  it.each([
    ["READ", "VERIFIED", null],
    ["MOVE", "UNVERIFIED", null],
    ["PRINT", "VERIFIED", null],
    [
      "PRINT",
      "UNVERIFIED",
      "Send to ACMER S2? Experimental — not verified on hardware: stay at the machine with the hardware stop in reach.",
    ],
    ["HEAT", "SIMULATED", "ACMER S2 will heat and may move. Simulation: nothing physical happens."],
  ] as const)("%s by a %s machine asks %j", (command, identity, text) => {
    expect(commandGate({ ...base, command, identity }).confirmation).toBe(text);
  });

  it.each([
    [true, "VERIFIED", "SIMULATED"],
    [false, "VERIFIED", "VERIFIED"],
    [false, "PARTIALLY_VERIFIED", "UNVERIFIED"],
    [false, null, "UNVERIFIED"],
  ] as const)("identity simulated=%s verification=%s is %s", (sim, verification, identity) => {
    expect(machineIdentity(sim, verification)).toBe(identity);
  });
});
