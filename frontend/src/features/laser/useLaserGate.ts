// The command gate of the Control tab: whether an action that may move the head or fire the beam is
// refused now, run at once, or held for the fire confirmation; and the confirmation itself, checked
// again when pressed, because what it was asked about may have changed since it was shown.
import { useState } from "react";
import type { MachineSnapshot } from "../../api/records.gen";
import { commandGate, machineIdentity } from "./gate";
import type { GateAnswer } from "./gate";
import type { Bounds, ConsoleKind } from "./grbl";
import { consoleLineNeedsConfirmation, motionBlockReason } from "./grbl";
import type { framePowerNotice } from "./grbl";
import type { LaserLayer } from "./jobCompiler";
import { highestPower, jobSizeText } from "./jobPanelText";
import { lineup } from "../operate";
import { laserMachineId } from "./state";

/** The machine's verification record, as the production lineup holds it. */
export const laserVerification = () => lineup.find((e) => e.id === laserMachineId)?.verification ?? null;

export type PendingAction = "console" | "start" | "frame-job" | "frame-motion" | "resume";
export type Pending = { action: PendingAction; line: string; text: string };
export type StartedJob = {
  power: number | null;
  bounds: Bounds | null;
  lines: number;
  material: string | null;
};

export type GateInputs = {
  snapshot: MachineSnapshot;
  busy: boolean;
  simulated: boolean;
  /** Where the machine is: "simulator", or its port. */
  where: string;
  /** The garment's label, null for a bed job. */
  material: string | null;
  layers: readonly LaserLayer[];
  compiled: { readonly lineCount: number } | null;
  bounds: Bounds | null;
  framing: ReturnType<typeof framePowerNotice>;
  startedJob: StartedJob | null;
  startList: readonly string[];
  frameList: readonly string[];
  frameFit: string | null;
  allowMotion: boolean;
  /** The typed console line. */
  input: string;
  log: (kind: ConsoleKind, ...texts: string[]) => void;
  /** Runs an action the gate let through. */
  perform: (p: Pending) => void;
};

export function useLaserGate(inputs: GateInputs) {
  const { snapshot, busy, simulated, where, material, layers, compiled, bounds, framing, startedJob } =
    inputs;
  const { startList, frameList, frameFit, allowMotion, input, log, perform } = inputs;
  const [pending, setPending] = useState<Pending | null>(null);
  const connected = snapshot.connState === "CONNECTED";

  const gateFor = (p: Pick<Pending, "action" | "line">): GateAnswer => {
    const base = {
      control: "DIRECT" as const,
      identity: machineIdentity(simulated, laserVerification()),
      connection: snapshot.connState,
      machineName: snapshot.nickname,
      material,
    };
    switch (p.action) {
      case "console":
        return commandGate({
          ...base,
          command: "FIRE_LASER",
          subject: `console line "${p.line}"`,
          material: null,
          powerPercent: null,
        });
      case "start":
        return commandGate({
          ...base,
          command: "FIRE_LASER",
          powerPercent: highestPower(layers),
          subject: `job, ${compiled?.lineCount ?? 0} lines; ${jobSizeText(bounds)}; on ${where}`,
        });
      case "frame-job":
      case "frame-motion":
        return commandGate({
          ...base,
          command: framing.fires ? "FIRE_LASER" : "MOVE",
          powerPercent: framing.fires ? framing.percent : null,
          subject: `frame at low power; ${jobSizeText(bounds)}; on ${where}`,
        });
      case "resume":
        return commandGate({
          ...base,
          command: "FIRE_LASER",
          powerPercent: startedJob?.power ?? null,
          material: startedJob?.material ?? material,
          subject: startedJob
            ? `resume the paused job, ${startedJob.lines} lines; ${jobSizeText(startedJob.bounds)}; on ${where}`
            : "resume the paused job",
        });
    }
  };

  // The reason an action would be refused now, worked out again on every change.
  const actionRefusal = (p: Pick<Pending, "action" | "line">): string | null => {
    if (busy) return "Another command is still in progress — wait for it to finish, then press again.";
    const state = snapshot.status?.state;
    switch (p.action) {
      case "start":
        if (startList[0]) return startList[0];
        break;
      case "frame-job":
        if (frameList[0]) return frameList[0];
        if (!bounds) return "No artwork bounds to frame.";
        break;
      case "frame-motion": {
        const reason = motionBlockReason(snapshot, "FRAME");
        if (reason) return reason;
        if (!bounds) return "No artwork bounds to frame.";
        if (frameFit) return frameFit;
        break;
      }
      case "console":
        if (!allowMotion) return '"Allow motion" is no longer ticked — this line will not be sent.';
        if (p.line === "~" && snapshot.job?.state === "PAUSED")
          return "A job is paused — use Resume in the job panel, not the console.";
        if (p.line !== "~" || !(connected && state === "HOLD")) {
          const reason = motionBlockReason(snapshot, "FRAME");
          if (reason) return reason;
        }
        break;
      case "resume":
        if (snapshot.job?.state !== "PAUSED") return "There is no paused job to resume.";
        if (!(connected && (state === "HOLD" || state === "IDLE")))
          return (
            motionBlockReason(snapshot, "FRAME") ??
            `Resume needs the controller in Hold or Idle; it reports ${state ?? "no state"}.`
          );
        break;
    }
    const answer = gateFor(p);
    if (!answer.allowed) return answer.reason ?? "Refused.";
    return null;
  };

  const pendingRefusal = (p: Pending): string | null => {
    const reason = actionRefusal(p);
    if (reason) return reason;
    if (gateFor(p).confirmation !== p.text)
      return "The details changed since this was shown — cancel and press the control again.";
    return null;
  };

  // Through the gate: refused, run at once, or held for the fire confirmation.
  const request = (action: PendingAction, line = "") => {
    const reason = actionRefusal({ action, line });
    if (reason) return log("NOTICE", reason);
    const answer = gateFor({ action, line });
    if (answer.confirmation) return setPending({ action, line, text: answer.confirmation });
    perform({ action, line, text: "" });
  };

  const submitConsole = () => {
    const line = input.trim();
    if (!line) return;
    if (allowMotion && consoleLineNeedsConfirmation(line, snapshot.status?.laser)) {
      const answer = gateFor({ action: "console", line });
      if (!answer.allowed) return log("NOTICE", answer.reason ?? "Refused.");
      if (answer.confirmation) return setPending({ action: "console", line, text: answer.confirmation });
    }
    perform({ action: "console", line, text: "" });
  };

  const confirm = () => {
    if (!pending) return;
    const refusal = pendingRefusal(pending);
    if (refusal) return log("NOTICE", `Not sent: ${refusal}`);
    setPending(null);
    log("NOTICE", `Confirmed: ${pending.text}`);
    perform(pending);
  };

  return { pending, setPending, pendingRefusal, request, submitConsole, confirm };
}
