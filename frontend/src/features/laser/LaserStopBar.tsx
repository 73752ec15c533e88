// The laser's stop bar: over every other workspace while a laser job runs or is held, or while the
// controller still reports itself moving or holding (the last moves of a job whose lines were all
// acknowledged, a jog, a homing cycle), so a beam that may still be firing can be stopped without
// going back to the Laser workspace. Its own poll of the machine snapshot; failures keep the last
// one.
import { useState } from "react";
import type { MachineSnapshot } from "../../api/records.gen";
import { appStore, useApp } from "../../store/appStore";
import { useShellPoll } from "../../components/useShellPoll";
import { controllerMoving, isSimulated } from "./grbl";
import { jobStateLabel, progressText } from "./jobPanelText";

const pollMs = 1000;

/** True while the connected machine's job still streams or is held. */
const jobLive = (s: MachineSnapshot): boolean =>
  s.connState === "CONNECTED" && (s.job?.state === "RUNNING" || s.job?.state === "PAUSED");

/** True while the laser of the connected machine may still move or fire: whatever the job's state,
 *  as long as the controller reports it moving or holding. */
export const laserMayMove = (s: MachineSnapshot | null): boolean =>
  !!s && (jobLive(s) || controllerMoving(s));

/** What the bar says: the live job, or the job (if any) with the state the controller reports. */
export function stopBarText(s: MachineSnapshot): string {
  const job = `Laser job ${jobStateLabel(s.job).toLowerCase()} on ${s.nickname}: ${progressText(s.job)}`;
  if (jobLive(s)) return job;
  const word = s.status ? s.status.state.charAt(0) + s.status.state.slice(1).toLowerCase() : "";
  const moving = `the controller reports ${word}, so the machine may still be moving`;
  return s.job ? `${job}; ${moving}.` : `${s.nickname}: ${moving}.`;
}

export function LaserStopBar({ hidden }: { hidden: boolean }) {
  const readMachine = useApp((s) => s.readLaserMachine);
  const stopFromBar = useApp((s) => s.stopLaserFromBar);
  const [snap, setSnap] = useShellPoll(readMachine, hidden, pollMs);
  const [error, setError] = useState<string | null>(null);
  if (hidden || !snap || !laserMayMove(snap)) return null;
  const stop = async () => {
    const stopped = await stopFromBar();
    if (stopped.kind === "done") {
      setSnap(stopped.snapshot);
      setError(null);
    } else setError(stopped.text);
  };
  return (
    <section className="machine-stopbar" role="region" aria-label="Laser job">
      {isSimulated(snap) && <span className="machine-stopbar__tag">SIMULATION</span>}
      <span>{stopBarText(snap)}</span>
      <button type="button" className="machine-stopbar__stop" onClick={() => void stop()}>
        STOP <small>feed hold + reset</small>
      </button>
      {error && (
        <span className="machine-stopbar__error" role="alert">
          {error}
        </span>
      )}
      <button type="button" onClick={() => appStore.getState().setArea("LASER")}>
        Open Laser
      </button>
    </section>
  );
}
