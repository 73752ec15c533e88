// The laser's stop bar: over every other workspace while a laser job runs or is held, so a beam
// that may still be firing can be stopped without going back to the Laser workspace. Its own
// poll of the machine snapshot; failures keep the last one.
import { useState } from "react";
import { call, normaliseMachineReply } from "../../api/commands";
import type { MachineSnapshot } from "../../api/records.gen";
import { errorText } from "../../model/errorText";
import { appStore } from "../../store/appStore";
import { useShellPoll } from "../../components/useShellPoll";
import { isSimulated } from "./grbl";
import { jobStateLabel, progressText } from "./jobPanelText";

const machineId = "acmer-s2";
const pollMs = 1000;

/** True while the connected machine's job still streams or is held: the laser may still move or fire. */
export const laserJobLive = (s: MachineSnapshot | null): boolean =>
  !!s && s.connState === "CONNECTED" && (s.job?.state === "RUNNING" || s.job?.state === "PAUSED");

const readMachine = async (): Promise<MachineSnapshot> =>
  normaliseMachineReply(await call("machine_snapshot", { machineId }));

export function LaserStopBar({ hidden }: { hidden: boolean }) {
  const [snap, setSnap] = useShellPoll(readMachine, hidden, pollMs);
  const [error, setError] = useState<string | null>(null);
  if (hidden || !laserJobLive(snap) || !snap) return null;
  const stop = async () => {
    try {
      setSnap(normaliseMachineReply(await call("machine_stop", { machineId })));
      setError(null);
    } catch (e) {
      setError(errorText(e));
    }
  };
  return (
    <section className="machine-stopbar" role="region" aria-label="Laser job">
      {isSimulated(snap) && <span className="machine-stopbar__tag">SIMULATION</span>}
      <span>
        Laser job {jobStateLabel(snap.job).toLowerCase()} on {snap.nickname}: {progressText(snap.job)}
      </span>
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
