// The command gate: asked before anything is sent to a machine that moves, heats or fires a laser.
// Is the command allowed on this link, what must the user confirm, which experimental label shows.

export type ControlLevel = "FILE_ONLY" | "DRIVER_BRIDGE" | "READ_ONLY" | "SUPERVISED" | "DIRECT";
export type GateCommand = "READ" | "MOVE" | "HEAT" | "FIRE_LASER" | "PRINT";
export type Identity = "VERIFIED" | "UNVERIFIED" | "SIMULATED";
export type GateConnection = "CONNECTED" | "CONNECTING" | "DISCONNECTED" | "ERROR";

export type GateRequest = {
  control: ControlLevel;
  command: GateCommand;
  identity: Identity;
  connection: GateConnection;
  machineName: string;
  subject?: string | null;
  material?: string | null;
  powerPercent?: number | null;
};

export type GateAnswer = {
  allowed: boolean;
  reason: string | null;
  confirmation: string | null;
  experimentalLabel: string | null;
};

export const experimentalLabel = "Experimental — not verified on hardware";

const carried: Record<ControlLevel, readonly GateCommand[]> = {
  FILE_ONLY: [],
  DRIVER_BRIDGE: ["READ", "PRINT"],
  READ_ONLY: ["READ"],
  SUPERVISED: ["READ", "MOVE", "HEAT", "FIRE_LASER", "PRINT"],
  DIRECT: ["READ", "MOVE", "HEAT", "FIRE_LASER", "PRINT"],
};

export function machineIdentity(simulated: boolean, verification: string | null | undefined): Identity {
  if (simulated) return "SIMULATED";
  return verification === "VERIFIED" ? "VERIFIED" : "UNVERIFIED";
}

function powerText(p: number | null | undefined): string {
  if (typeof p !== "number" || !Number.isFinite(p)) return "not known as a percentage of the machine maximum";
  const clamped = Math.min(100, Math.max(0, p));
  return `up to ${String(Math.round(clamped * 10) / 10)}%`;
}

function confirmationFor(r: GateRequest): string | null {
  const subject = r.subject ? ` (${r.subject})` : "";
  const unverified =
    r.identity === "UNVERIFIED"
      ? ` ${experimentalLabel}: stay at the machine with the hardware stop in reach.`
      : "";
  const sim = r.identity === "SIMULATED" ? " Simulation: nothing physical happens." : "";
  switch (r.command) {
    case "READ":
    case "MOVE":
      return null;
    case "FIRE_LASER": {
      const material =
        r.material?.trim() || "not stated in Quorvex — check it is safe to laser (never PVC or vinyl)";
      return `Fire the laser on ${r.machineName}${subject}? Power: ${powerText(r.powerPercent)}. Material: ${material}. Eye protection on, extraction running, never leave it unattended.${unverified}${sim}`;
    }
    case "HEAT":
      return `${r.machineName} will heat and may move${subject}.${unverified}${sim}`;
    case "PRINT":
      return r.identity === "VERIFIED" ? null : `Send${subject} to ${r.machineName}?${unverified}${sim}`;
  }
}

export function commandGate(r: GateRequest): GateAnswer {
  const label = r.identity === "UNVERIFIED" ? experimentalLabel : null;
  const refuse = (reason: string): GateAnswer => ({
    allowed: false,
    reason,
    confirmation: null,
    experimentalLabel: label,
  });
  if (!carried[r.control].includes(r.command)) {
    if (r.control === "FILE_ONLY")
      return refuse(`Quorvex only prepares files for ${r.machineName}; it sends it nothing.`);
    const link = r.control === "READ_ONLY" ? "read-only link" : "connection";
    const command = r.command.toLowerCase().replace("_", " ");
    return refuse(`This ${link} to ${r.machineName} cannot carry a ${command} command.`);
  }
  if (r.control !== "DRIVER_BRIDGE") {
    if (r.connection === "CONNECTING")
      return refuse(`${r.machineName} is still connecting — wait for it to answer.`);
    if (r.connection === "DISCONNECTED") return refuse(`${r.machineName} is not connected.`);
    if (r.connection === "ERROR")
      return refuse(`The link to ${r.machineName} has an error — reconnect first.`);
  }
  return { allowed: true, reason: null, confirmation: confirmationFor(r), experimentalLabel: label };
}
