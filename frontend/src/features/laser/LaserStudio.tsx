// The laser workspace: its tabs, and the Control tab, machine side — connect to a serial port or the
// Virtual ACMER, watch the controller, jog, home and frame, run the job, talk GRBL in the console,
// and STOP. Everything that may move the head or fire the beam goes through the command gate and its
// confirmation; every machine command is the laser slice's (state.ts), which decides where its answer
// lands and how a failure reads.
import { useEffect, useState } from "react";
import { Modal } from "../../components/Modal";
import { TabList } from "../../components/TabStrip";
import { useApp } from "../../store/appStore";
import { framePowerNotice, framePowerS, isSimulated, controllerMoving } from "./grbl";
import { frameRefusals, jobRecord, startRefusals } from "./jobCompiler";
import { highestPower } from "./jobPanelText";
import { BedPanel, LayersPanel } from "./LaserBed";
import { LaserConsolePanel } from "./LaserConsolePanel";
import { GarmentPanel, JobPanel } from "./LaserJobPanel";
import { LaserConnectionPanel, LaserMachineBar, LaserStatusPanel } from "./LaserMachine";
import { LaserMotionPanel } from "./LaserMotionPanel";
import { LaserPlanning } from "./LaserPlanning";
import { laserTabs } from "./planning";
import type { LaserTab } from "./planning";
import { sentLines } from "./programWriter";
import { useLaserGate } from "./useLaserGate";
import type { Pending, StartedJob } from "./useLaserGate";
import { useLaserJob } from "./useLaserJob";
import "./laser.css";

type ConfirmProps = {
  pending: Pending;
  refusal: string | null;
  onConfirm: () => void;
  onCancel: () => void;
};

/** The fire confirmation, held until confirmed or cancelled; refused again if its details changed. */
function LaserConfirm({ pending, refusal, onConfirm: confirm, onCancel }: ConfirmProps) {
  return (
    <Modal
      modeless
      className="laser-confirm"
      label="Confirm before the laser fires"
      onClose={onCancel}
      initialFocus=".laser-confirm__cancel"
    >
      <h3>Confirm before the laser fires</h3>
      <p>{pending.text}</p>
      {refusal && <p className="laser__alert">{refusal}</p>}
      <div className="laser__row">
        <button
          type="button"
          className="button button--primary"
          disabled={refusal !== null}
          onClick={confirm}
        >
          Fire laser
        </button>
        <button type="button" className="button laser-confirm__cancel" onClick={onCancel}>
          Cancel
        </button>
      </div>
    </Modal>
  );
}

/** The Control tab. It stays mounted while a planning tab shows, so a running job keeps its poll. */
function LaserControl({ hidden }: { hidden: boolean }) {
  const snapshot = useApp((s) => s.laserSnapshot);
  const busy = useApp((s) => s.laserBusy);
  const openLaserControl = useApp((s) => s.openLaserControl);
  const pollLaser = useApp((s) => s.pollLaser);
  const log = useApp((s) => s.logLaser);
  const frameLaser = useApp((s) => s.frameLaser);
  const startLaserJob = useApp((s) => s.startLaserJob);
  const resumeLaserJob = useApp((s) => s.resumeLaserJob);
  const pauseLaserJob = useApp((s) => s.pauseLaserJob);
  const abortLaserJob = useApp((s) => s.abortLaserJob);
  const sendLaserConsole = useApp((s) => s.sendLaserConsole);
  const artwork = useApp((s) => s.artwork);
  const [jogFeed, setJogFeed] = useState<number>(1000);
  const [framingPower, setFramingPower] = useState<number | null>(null);
  const [input, setInput] = useState("");
  const [allowMotion, setAllowMotion] = useState(false);
  const [advanced, setAdvanced] = useState(false);
  const [startedJob, setStartedJob] = useState<StartedJob | null>(null);
  const [now, setNow] = useState(() => Date.now());
  const job = useLaserJob(snapshot.workAreaMm);
  const { layerState, setLayerState, layers, onGarment, fabric, material, compiled, bounds } = job;

  // A connection and a job outlive this screen: on entering, the machine as the back end holds it.
  useEffect(() => openLaserControl(), [openLaserControl]);
  // Poll while connected, one request at a time: the next waits for the last answer.
  const connected = snapshot.connState === "CONNECTED";
  useEffect(() => (connected ? pollLaser() : undefined), [connected, pollLaser]);

  const simulated = isSimulated(snapshot);
  const where = simulated ? "simulator" : snapshot.portPath || "unknown port";
  const refusalInput = { snapshot, compiled, onGarment, fabric, layers };
  const startList = startRefusals(refusalInput);
  // The compiled check's verdict on the job's geometry (off the bed, unknown travel): framing a job
  // the check refuses would trace a rectangle the controller refuses too.
  const frameFit = compiled?.blocking.find((t) => t) ?? null;
  const frameList = frameRefusals(refusalInput);
  const framing = framePowerNotice(framingPower);

  const frame = () => {
    if (!bounds) return;
    void frameLaser(bounds, jogFeed, framePowerS(framingPower));
  };
  const start = () => {
    if (!compiled || startList.length > 0) return;
    const gcode = sentLines(compiled.sendBytes);
    setStartedJob({ power: highestPower(layers), bounds, lines: compiled.lineCount, material });
    void startLaserJob(gcode, compiled.lineCount, jobRecord(layers, onGarment, fabric));
  };
  const sendConsole = async (line: string) => {
    if ((await sendLaserConsole(line, allowMotion)).kind === "done") setInput("");
  };
  const perform = (p: Pending) => {
    if (p.action === "console") void sendConsole(p.line);
    else if (p.action === "start") start();
    else if (p.action === "resume") void resumeLaserJob();
    else frame();
  };

  const gate = useLaserGate({
    snapshot,
    busy,
    simulated,
    where,
    material,
    layers,
    compiled,
    bounds,
    framing,
    startedJob,
    startList,
    frameList,
    frameFit,
    allowMotion,
    input,
    log,
    perform,
  });
  const { pending, setPending, request } = gate;

  // A pending confirmation lapses when what it was asked about changes.
  const boundsKey = bounds ? `${bounds.minX},${bounds.minY},${bounds.maxX},${bounds.maxY}` : "";
  useEffect(
    () => setPending(null),
    [
      snapshot.connState,
      allowMotion,
      advanced,
      framingPower,
      layerState.layers,
      onGarment,
      fabric,
      boundsKey,
      setPending,
    ],
  );

  const jobState = snapshot.job?.state;
  const locked = jobState === "RUNNING" || jobState === "PAUSED";
  useEffect(() => {
    if (jobState !== "RUNNING") return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [jobState]);

  return (
    <div className="laser__control" hidden={hidden}>
      <LaserMachineBar />
      <div className="laser__columns">
        <div className="laser__column">
          <LaserConnectionPanel />
          <LaserStatusPanel />
          <BedPanel
            state={layerState}
            onChange={setLayerState}
            locked={locked}
            artwork={artwork}
            importNotes={job.importNotes}
            importing={job.importing}
            onAdd={(a) => void job.addToBed(a)}
          />
          {layers.length === 0 && (
            <p className="laser__alert" role="alert">
              No artwork has been added to the laser bed yet, so there is nothing to compile. Add an artwork
              layer to begin.
            </p>
          )}
          <LayersPanel
            state={layerState}
            onChange={setLayerState}
            locked={locked}
            problems={job.layerProblems}
          />
        </div>

        <div className="laser__column">
          <LaserMotionPanel
            bounds={bounds}
            frameFit={frameFit}
            jogFeed={jogFeed}
            onJogFeed={setJogFeed}
            framingPower={framingPower}
            onFramingPower={setFramingPower}
            onFrame={() => request("frame-motion")}
          />
          {pending && (
            <LaserConfirm
              pending={pending}
              refusal={gate.pendingRefusal(pending)}
              onConfirm={gate.confirm}
              onCancel={() => setPending(null)}
            />
          )}
          <GarmentPanel onGarment={onGarment} fabric={fabric} locked={locked} onChange={job.setGarment} />
          <JobPanel
            compiled={compiled}
            compiling={job.compiling}
            compileError={job.compileError}
            layerNames={job.layerNames}
            warnings={job.warnings}
            refusals={layers.length > 0 ? startList : []}
            job={snapshot.job}
            busy={busy}
            frameDisabled={frameList.length > 0 || !bounds}
            onFrame={() => request("frame-job")}
            onStart={() => request("start")}
            onPause={() => void pauseLaserJob()}
            onResume={() => request("resume")}
            onAbort={() => void abortLaserJob()}
            moving={controllerMoving(snapshot)}
            now={now}
          />
          <LaserConsolePanel
            input={input}
            onInput={setInput}
            allowMotion={allowMotion}
            onAllowMotion={setAllowMotion}
            advanced={advanced}
            onAdvanced={setAdvanced}
            onSubmit={gate.submitConsole}
          />
        </div>
      </div>
    </div>
  );
}

export default function LaserStudio() {
  const [tab, setTab] = useState<LaserTab>("DESIGN");
  return (
    <main className="laser" aria-label="Laser Studio">
      <div className="laser__bar">
        <h2>Laser Studio</h2>
        <TabList
          label="Laser workspace"
          tabs={laserTabs}
          selected={tab}
          onSelect={setTab}
          className="laser-tabs"
          tabClassName={(chosen) => `button laser-tab${chosen ? " laser-tab--current" : ""}`}
        />
      </div>
      <LaserControl hidden={tab !== "CONTROL"} />
      {tab !== "CONTROL" && <LaserPlanning onOpenControl={() => setTab("CONTROL")} />}
    </main>
  );
}
