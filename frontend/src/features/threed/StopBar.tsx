// The 3D print stop bar: over every other workspace while a supervised 3D job runs, with a
// one-press emergency stop. Its own poll of the control snapshot; failures keep the last one.
import { useState } from "react";
import { appStore, useApp } from "../../store/appStore";
import { useShellPoll } from "../../components/useShellPoll";
import { jobIsRunning } from "./printerLink";
import { experimentalLabel, jobStates, stopText } from "./supervised";
import "./threed.css";

const pollMs = 1000;

export function StopBar({ hidden }: { hidden: boolean }) {
  const readControl = useApp((s) => s.readPrinter3dControl);
  const stopFromBar = useApp((s) => s.stopPrinter3dFromBar);
  const [snap, setSnap] = useShellPoll(readControl, hidden, pollMs);
  const [error, setError] = useState<string | null>(null);
  const [stopError, setStopError] = useState<string | null>(null);
  if (hidden || !snap) return null;
  const running = jobIsRunning(snap);
  if (!running && !snap.emergencyStopped) return null;
  const stop = async () => {
    const stopped = await stopFromBar();
    if (stopped.kind === "done") {
      setSnap(stopped.snapshot);
      setError(null);
      setStopError(null);
    } else {
      setError(stopped.text);
      setStopError(stopped.text);
    }
  };
  return (
    <section className="machine-stopbar" role="region" aria-label="3D printer job">
      <span className="threed-badge">
        {snap.mode === "SIMULATION" ? "SIMULATION" : `SUPERVISED TEST · ${experimentalLabel}`}
      </span>
      {running && snap.job ? (
        <>
          <span>
            3D print {jobStates[snap.job.state].label.toLowerCase()}: {snap.job.name}
          </span>
          <button type="button" className="threed-stop" onClick={() => void stop()}>
            Stop (M112)
          </button>
        </>
      ) : null}
      {snap.emergencyStopped ? (
        <span className="threed-error" role="alert">
          {stopText(snap, "bar", stopError)}
        </span>
      ) : error ? (
        <span className="threed-error" role="alert">
          {error}
        </span>
      ) : null}
      <button type="button" onClick={() => appStore.getState().setArea("THREE_D")}>
        Open 3D Print
      </button>
    </section>
  );
}
