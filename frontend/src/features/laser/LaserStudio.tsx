// The laser workspace's Control tab, machine side: connect to a serial port or the Virtual ACMER,
// watch the controller, jog, home and frame, talk GRBL in the console, and STOP. Everything that may
// move the head or fire the beam goes through the command gate and its confirmation.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { call, normaliseMachineReply } from "../../api/commands";
import type { ArtworkRecord, MachineSnapshot, SerialDeviceInfo } from "../../api/records.gen";
import { useApp } from "../../store/appStore";
import { assetUrl } from "../../store/platform";
import { CompileClient, makeCompileWorker } from "./compileClient";
import type { CompileOutcome } from "./compileClient";
import {
  addLayer,
  defaultFabric,
  frameRefusals,
  garmentLabel,
  garmentWarnings,
  jobRecord,
  layerLabel,
  readFabric,
  startRefusals,
} from "./jobCompiler";
import type { GarmentFabric, LaserLayer, LayerListState } from "./jobCompiler";
import { highestPower, jobSizeText } from "./jobPanelText";
import { BedPanel, LayersPanel } from "./LaserBed";
import { GarmentPanel, JobPanel } from "./LaserJobPanel";
import { defaultPlacement, dpiAssumedNote, loadArtworkGray, rasterSourceFrom, sampleGrid } from "./raster";
import { sentLines } from "./programWriter";
import { lineup } from "../operate";
import { commandGate, machineIdentity } from "./gate";
import type { GateAnswer } from "./gate";
import {
  alarmBanner,
  connectionChip,
  consoleLineKind,
  consoleLineNeedsConfirmation,
  consoleLineWarning,
  controllerMoving,
  feedText,
  firmwareText,
  formatPosition,
  framePowerNotice,
  frameBoundsArg,
  framePowerS,
  framingBoundsText,
  formatPlain,
  isSimulated,
  jogFeeds,
  jogSteps,
  jogTargetCheck,
  laserText,
  linkDetail,
  motionBlockReason,
  serialPortHint,
  serialPortLabel,
  simulatorTarget,
  stateTone,
  stateWord,
  workAreaText,
  worstJogVerdict,
} from "./grbl";
import type { Bounds, ConsoleKind, JogCheck } from "./grbl";
import { LaserPlanning } from "./LaserPlanning";
import { laserTabs } from "./planning";
import type { LaserTab } from "./planning";
import "./laser.css";

const machineId = "acmer-s2";
const pollMs = 700;
const failedPollsBeforeStale = 3;
const consoleLimit = 500;

const initialSnapshot: MachineSnapshot = {
  machineId,
  nickname: "ACMER S2",
  category: "LASER_ENGRAVE",
  connState: "DISCONNECTED",
  linkKind: "SIMULATOR",
  isSimulation: true,
};

type ConsoleEntry = { id: number; kind: ConsoleKind; text: string };
type PendingAction = "console" | "start" | "frame-job" | "frame-motion" | "resume";
type Pending = { action: PendingAction; line: string; text: string };
type StartedJob = { power: number | null; bounds: Bounds | null; lines: number; material: string | null };
const noLayers: LayerListState = { layers: [], selectedLayerId: null };
type Axis = "X" | "Y" | "Z";

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));
const verification = () => lineup.find((e) => e.id === machineId)?.verification ?? null;

/** The Control tab. It stays mounted while a planning tab shows, so a running job keeps its poll. */
function LaserControl({ hidden }: { hidden: boolean }) {
  const notify = useApp((s) => s.pushNotice);
  const [snapshot, setSnapshotState] = useState<MachineSnapshot>(initialSnapshot);
  const [ports, setPorts] = useState<SerialDeviceInfo[]>([]);
  const [scanning, setScanning] = useState(false);
  const [target, setTarget] = useState(simulatorTarget);
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const [jogStep, setJogStep] = useState<number>(1);
  const [jogFeed, setJogFeed] = useState<number>(1000);
  const [framingPower, setFramingPower] = useState<number | null>(null);
  const [entries, setEntries] = useState<ConsoleEntry[]>([]);
  const nextId = useRef(1);
  const [input, setInput] = useState("");
  const [allowMotion, setAllowMotion] = useState(false);
  const [advanced, setAdvanced] = useState(false);
  const [pending, setPending] = useState<Pending | null>(null);
  const [pollFailure, setPollFailure] = useState<{ count: number; message: string } | null>(null);
  const artwork = useApp((s) => s.artwork);
  const [layerState, setLayerState] = useState<LayerListState>(noLayers);
  const [onGarment, setOnGarment] = useState(false);
  const [fabric, setFabric] = useState<GarmentFabric>(defaultFabric);
  const [importNotes, setImportNotes] = useState<string[]>([]);
  const [importing, setImporting] = useState(false);
  const [outcome, setOutcome] = useState<CompileOutcome | null>(null);
  const [requested, setRequested] = useState(0);
  const [startedJob, setStartedJob] = useState<StartedJob | null>(null);
  const [now, setNow] = useState(() => Date.now());
  const compiler = useRef<CompileClient | null>(null);

  const setSnapshot = useCallback((s: MachineSnapshot) => setSnapshotState(normaliseMachineReply(s)), []);

  // The job is compiled in a worker on every change of the layers or the bed; only the result of
  // the latest request is used, so Start and Frame never act on a program the panel no longer shows.
  useEffect(() => {
    const client = new CompileClient(makeCompileWorker, setOutcome);
    compiler.current = client;
    return () => {
      client.dispose();
      compiler.current = null;
    };
  }, []);
  const workArea = snapshot.workAreaMm;
  const areaW = workArea?.w;
  const areaH = workArea?.h;
  useEffect(() => {
    const client = compiler.current;
    if (!client || layerState.layers.length === 0) {
      setRequested(0);
      setOutcome(null);
      return;
    }
    const area = areaW !== undefined && areaH !== undefined ? { widthMm: areaW, heightMm: areaH } : null;
    setRequested(client.request(layerState.layers, area));
  }, [layerState.layers, areaW, areaH]);
  const current = outcome && requested !== 0 && outcome.seq === requested ? outcome : null;
  const compiled = current?.job ?? null;
  const compiling = layerState.layers.length > 0 && !current;
  const bounds: Bounds | null = compiled?.boundsMm ?? null;

  const log = useCallback((kind: ConsoleKind, ...texts: string[]) => {
    setEntries((old) => {
      const added = texts.map((text) => ({ id: nextId.current++, kind, text }));
      return [...old, ...added].slice(-consoleLimit);
    });
  }, []);

  const scanPorts = useCallback(async () => {
    setScanning(true);
    try {
      setPorts(await call("list_serial_ports", {}));
    } catch (e) {
      log("NOTICE", `Rescan ports: ${errorText(e)}`);
      notify("error", errorText(e));
    } finally {
      setScanning(false);
    }
  }, [log, notify]);

  useEffect(() => {
    void scanPorts();
    call("laser_jobs_recent", { limit: 1 }).then(
      (rows) => {
        const row = rows[0];
        if (!row) return;
        const garment = garmentLabel(row.onGarment, readFabric(row.garmentFabricJson));
        log(
          "NOTICE",
          `Last laser job (${row.startedAt}): ${garment ?? "bed job, no garment fabric recorded"}.`,
        );
      },
      () => undefined,
    );
  }, [scanPorts, log]);

  // On entering, the machine as the back end holds it: a connection and a job outlive this screen,
  // and a laser that may still be firing must show its Pause, Abort and STOP at once.
  useEffect(() => {
    let live = true;
    call("machine_snapshot", { machineId }).then(
      (s) => {
        if (!live) return;
        setSnapshot(s);
        if (s.connState === "CONNECTED" || s.connState === "CONNECTING")
          setTarget(s.portPath ? s.portPath : simulatorTarget);
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [setSnapshot]);

  // Poll while connected, one request at a time: the next waits for the last answer.
  const connected = snapshot.connState === "CONNECTED";
  useEffect(() => {
    if (!connected) return;
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let failures = 0;
    const tick = async () => {
      try {
        const next = await call("machine_snapshot", { machineId });
        if (!live) return;
        failures = 0;
        setPollFailure(null);
        setSnapshot(next);
      } catch (e) {
        if (!live) return;
        failures += 1;
        setPollFailure({ count: failures, message: errorText(e) });
      }
      if (live) timer = setTimeout(() => void tick(), pollMs);
    };
    timer = setTimeout(() => void tick(), pollMs);
    return () => {
      live = false;
      clearTimeout(timer);
      setPollFailure(null);
    };
  }, [connected, setSnapshot]);

  const stale = pollFailure !== null && pollFailure.count >= failedPollsBeforeStale;

  // One machine command at a time from this screen; STOP does not wait for it.
  const run = useCallback(
    async (action: string, sent: [ConsoleKind, string] | null, work: () => Promise<MachineSnapshot>) => {
      if (busyRef.current) return false;
      busyRef.current = true;
      setBusy(true);
      if (sent) log(sent[0], sent[1]);
      try {
        setSnapshot(await work());
        return true;
      } catch (e) {
        log("NOTICE", `${action}: ${errorText(e)}`);
        notify("error", errorText(e));
        return false;
      } finally {
        busyRef.current = false;
        setBusy(false);
      }
    },
    [log, notify, setSnapshot],
  );

  const connect = async () => {
    const sim = target === simulatorTarget;
    const ok = await run(
      "Connect",
      ["NOTICE", sim ? "Connecting to the Virtual ACMER (simulator)…" : `Opening ${target}…`],
      () =>
        call("machine_connect", {
          machineId,
          portPath: sim ? null : target,
          baud: sim ? null : 115200,
        }),
    );
    if (ok) log("NOTICE", sim ? "Connected to SIMULATOR." : `Connected on ${target}.`);
  };
  const disconnect = async () => {
    if (await run("Disconnect", null, () => call("machine_disconnect", { machineId })))
      log("NOTICE", "Disconnected.");
  };
  const query = () =>
    void run("Query controller", ["SENT", "$I / $$ / ?"], () => call("machine_query_info", { machineId }));
  const home = () => void run("Home", ["SENT", "$H"], () => call("machine_home", { machineId }));
  const jog = (axis: Axis, sign: 1 | -1) => {
    const delta = sign * jogStep;
    const d = { dxMm: 0, dyMm: 0, dzMm: 0 };
    d[axis === "X" ? "dxMm" : axis === "Y" ? "dyMm" : "dzMm"] = delta;
    void run("Jog", ["SENT", `jog ${axis}${delta >= 0 ? "+" : ""}${delta} @${jogFeed}`], () =>
      call("machine_jog", { machineId, ...d, feedMmMin: jogFeed }),
    );
  };
  const stop = async () => {
    log("SENT", "! (feed hold) + soft reset");
    try {
      setSnapshot(await call("machine_stop", { machineId }));
    } catch (e) {
      log("NOTICE", `Stop: ${errorText(e)}`);
      notify("error", errorText(e));
    }
  };

  const sendConsole = async (line: string) => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    log("SENT", line);
    try {
      const replies = await call("machine_send_console", { machineId, line, allowMotion });
      if (replies.length) log("RECEIVED", ...replies);
      setInput("");
    } catch (e) {
      log("NOTICE", `Console: ${errorText(e)}`);
      notify("error", errorText(e));
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  const simulated = isSimulated(snapshot);
  const where = simulated ? "simulator" : snapshot.portPath || "unknown port";
  const material = garmentLabel(onGarment, fabric);
  const layers = layerState.layers;
  const refusalInput = {
    snapshot,
    compiled,
    onGarment,
    fabric,
    layers,
  };
  const startList = startRefusals(refusalInput);
  // The compiled check's verdict on the job's geometry (off the bed, unknown travel): framing a job
  // the check refuses would trace a rectangle the controller refuses too.
  const frameFit = compiled?.blocking.find((t) => t) ?? null;
  const frameList = frameRefusals(refusalInput);
  const framing = framePowerNotice(framingPower);

  const gateFor = (p: Pick<Pending, "action" | "line">): GateAnswer => {
    const base = {
      control: "DIRECT" as const,
      identity: machineIdentity(simulated, verification()),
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

  const frame = () => {
    if (!bounds) return;
    const s = framePowerS(framingPower);
    const c = formatPlain;
    void run(
      "Frame",
      ["SENT", `frame ${c(bounds.minX)},${c(bounds.minY)} → ${c(bounds.maxX)},${c(bounds.maxY)} S${s}`],
      () =>
        call("machine_frame", {
          machineId,
          boundsMm: frameBoundsArg(bounds),
          feedMmMin: jogFeed,
          laserPowerS: s,
        }),
    );
  };
  const start = () => {
    if (!compiled || startList.length > 0) return;
    const gcode = sentLines(compiled.sendBytes);
    setStartedJob({ power: highestPower(layers), bounds, lines: compiled.lineCount, material });
    void run("Start", ["NOTICE", `Starting job — ${compiled.lineCount} lines.`], () =>
      call("machine_run_job", { machineId, gcode, record: jobRecord(layers, onGarment, fabric) }),
    );
  };
  const resume = () =>
    void run("Resume", ["SENT", "~ (resume)"], () => call("machine_resume_job", { machineId }));
  const pause = () =>
    void run("Pause", ["SENT", "! (feed hold)"], () => call("machine_pause_job", { machineId }));
  const abort = async () => {
    log("SENT", "! then 0x18 (abort)");
    try {
      setSnapshot(await call("machine_abort_job", { machineId }));
    } catch (e) {
      log("NOTICE", `Abort: ${errorText(e)}`);
      notify("error", errorText(e));
    }
  };

  const perform = (p: Pending) => {
    if (p.action === "console") void sendConsole(p.line);
    else if (p.action === "start") start();
    else if (p.action === "resume") resume();
    else frame();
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
    void sendConsole(line);
  };

  const confirm = () => {
    if (!pending) return;
    const refusal = pendingRefusal(pending);
    if (refusal) return log("NOTICE", `Not sent: ${refusal}`);
    setPending(null);
    log("NOTICE", `Confirmed: ${pending.text}`);
    perform(pending);
  };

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
    ],
  );

  const jobState = snapshot.job?.state;
  const locked = jobState === "RUNNING" || jobState === "PAUSED";
  useEffect(() => {
    if (jobState !== "RUNNING") return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [jobState]);

  const addToBed = async (a: ArtworkRecord) => {
    let placement;
    let grid;
    try {
      placement = defaultPlacement(a);
      grid = sampleGrid(a);
    } catch (e) {
      notify("error", errorText(e));
      return;
    }
    const path = a.previewPath || a.sourcePath;
    if (!path) {
      notify(
        "error",
        `Artwork "${a.fileName}" has no readable file path on disk, so its pixels cannot be read. Re-import it.`,
      );
      return;
    }
    setImporting(true);
    try {
      const gray = await loadArtworkGray(assetUrl(path), grid.widthPx, grid.heightPx);
      const source = rasterSourceFrom(a, placement, gray, null);
      const notes = [dpiAssumedNote(a), grid.note].filter((n): n is string => n !== null);
      setLayerState((s) => addLayer(s, a.id, a.fileName, source));
      setImportNotes(notes);
      log("NOTICE", `Added "${a.fileName}" to the bed — operation OFF until you set one.`, ...notes);
    } catch (e) {
      log("NOTICE", `Read artwork "${a.fileName}": ${errorText(e)}`);
      notify("error", errorText(e));
    } finally {
      setImporting(false);
    }
  };

  const layerProblems = (l: LaserLayer) => {
    const label = layerLabel(l);
    return (compiled?.blocking ?? []).filter((b) => b.startsWith(label));
  };
  const layerNames = useMemo(() => new Map(layers.map((l) => [l.id, l.name])), [layers]);
  const warnings = compiled ? [...compiled.warnings, ...(onGarment ? garmentWarnings(fabric) : [])] : [];

  const chip = connectionChip(snapshot);
  const experimental = commandGate({
    control: "DIRECT",
    command: "FIRE_LASER",
    identity: machineIdentity(false, verification()),
    connection: "CONNECTED",
    machineName: snapshot.nickname,
  }).experimentalLabel;
  const status = snapshot.status ?? null;
  const jogBlock = motionBlockReason(snapshot, "JOG");
  const homeBlock = motionBlockReason(snapshot, "HOME");
  const frameBlock = motionBlockReason(snapshot, "FRAME") ?? frameFit;
  const jogChecks: Record<string, JogCheck> = {};
  for (const axis of ["X", "Y"] as const)
    for (const sign of [1, -1] as const)
      jogChecks[`${axis}${sign}`] = jogTargetCheck(status?.wposMm, axis, sign * jogStep, snapshot.workAreaMm);
  const worst = worstJogVerdict(Object.values(jogChecks));
  const warning = consoleLineWarning(input);
  const targetLocked = snapshot.connState === "CONNECTED" || snapshot.connState === "CONNECTING";
  const readout = (text: string) => (stale ? `${text} (not current)` : text);

  const jogButton = (axis: Axis, sign: 1 | -1, label: string) => (
    <button
      type="button"
      className="button laser-jog__button"
      disabled={jogBlock !== null || busy}
      title={jogChecks[`${axis}${sign}`]?.text}
      onClick={() => jog(axis, sign)}
    >
      {label}
    </button>
  );

  return (
    <div className="laser__control" hidden={hidden}>
      <header className="laser__bar">
        <strong className="laser__name">{snapshot.nickname}</strong>
        <span className={`laser-chip laser-chip--${chip.tone}`} data-testid="laser-chip">
          {chip.text}
        </span>
        {simulated && <span className="badge laser-badge">SIMULATION</span>}
        {experimental && <span className="laser__experimental">{experimental}</span>}
        <button type="button" className="button laser__stop" onClick={() => void stop()}>
          STOP <small>feed hold + reset</small>
        </button>
      </header>
      {status?.state === "ALARM" && (
        <p className="laser__alarm" role="alert">
          {alarmBanner}
        </p>
      )}
      <div className="laser__columns">
        <div className="laser__column">
          <section className="laser-panel" aria-labelledby="laser-connection">
            <h3 id="laser-connection">Connection</h3>
            <button type="button" className="button" disabled={scanning} onClick={() => void scanPorts()}>
              {scanning ? "Scanning…" : "Rescan ports"}
            </button>
            <p data-testid="laser-link">{linkDetail(snapshot)}</p>
            <fieldset className="laser-targets" disabled={targetLocked}>
              <legend>Connection target</legend>
              <label className="laser-target">
                <input
                  type="radio"
                  name="laser-target"
                  checked={target === simulatorTarget}
                  onChange={() => setTarget(simulatorTarget)}
                />
                <span>Virtual ACMER S2</span> <span className="badge">SIMULATION</span>{" "}
                <span className="badge">Default</span>
                <small>
                  In-memory GRBL responder. No serial port is opened and nothing physical can move — the whole
                  workspace is exercisable with no hardware attached.
                </small>
              </label>
              {ports.map((port) => (
                <label className="laser-target" key={port.path}>
                  <input
                    type="radio"
                    name="laser-target"
                    checked={target === port.path}
                    onChange={() => setTarget(port.path)}
                  />
                  <span>{serialPortLabel(port)}</span> <span className="badge">Real port</span>
                  {serialPortHint(port) && <small>{serialPortHint(port)}</small>}
                </label>
              ))}
              {ports.length === 0 && (
                <p data-testid="laser-no-ports">
                  No serial ports found. Listing ports opens nothing, so an absent port means the OS does not
                  see the device — check the cable and the USB-serial driver.
                </p>
              )}
            </fieldset>
            {target !== simulatorTarget && (
              <p className="laser__caution">
                Connecting to a real port opens the serial device. That is compiled only into a live-hardware
                build, and can be refused at runtime — the app will say so rather than pretend it connected.
              </p>
            )}
            <div className="laser__row">
              <button
                type="button"
                className="button button--primary"
                disabled={targetLocked || busy}
                onClick={() => void connect()}
              >
                {snapshot.connState === "CONNECTING" || (busy && !connected) ? "Connecting…" : "Connect"}
              </button>
              <button
                type="button"
                className="button"
                disabled={snapshot.connState === "DISCONNECTED" || busy}
                onClick={() => void disconnect()}
              >
                Disconnect
              </button>
              {connected && (
                <button type="button" className="button" disabled={busy} onClick={query}>
                  Query controller
                </button>
              )}
            </div>
            {connected && (
              <p className="laser__note">
                Query reads $I, $$ and ? — identity, settings and one status frame. It commands no motion and
                does not enable the laser.
              </p>
            )}
          </section>

          <section className="laser-panel" aria-labelledby="laser-status">
            <h3 id="laser-status">Controller status</h3>
            <p className={`laser-state laser-state--${stateTone(status?.state)}`} data-testid="laser-state">
              <span aria-hidden="true">●</span> {readout(stateWord(status?.state))}
            </p>
            {stale && (
              <p className="laser__alert" role="alert">
                Status poll failing: {pollFailure.message}
              </p>
            )}
            <dl className="laser-readouts">
              <dt>Work position</dt>
              <dd data-testid="laser-wpos">{readout(formatPosition(status?.wposMm))}</dd>
              <dt>Machine position</dt>
              <dd data-testid="laser-mpos">{readout(formatPosition(status?.mposMm))}</dd>
              <dt>Feed</dt>
              <dd>{readout(feedText(status?.feed))}</dd>
              <dt>Laser</dt>
              <dd>{readout(laserText(status?.laser))}</dd>
              <dt>Firmware ($I)</dt>
              <dd data-testid="laser-firmware">{firmwareText(snapshot.firmware)}</dd>
              <dt>Work area ($130/$131)</dt>
              <dd data-testid="laser-area">{workAreaText(snapshot.workAreaMm)}</dd>
            </dl>
            {!snapshot.workAreaMm && (
              <p className="laser__note">
                The bed size has not been read from the controller, so jog targets cannot be checked against
                it. Query the controller to read $130/$131.
              </p>
            )}
            {!status && (
              <p className="laser__note">
                No status frame has arrived yet. Position, feed and laser power are unknown — not zero.
              </p>
            )}
            <p className="laser__raw">
              <code>{status?.raw || "no status frame received"}</code>
            </p>
            {snapshot.lastError && (
              <p className="laser__alert" role="alert">
                {snapshot.lastError}
              </p>
            )}
          </section>

          <BedPanel
            state={layerState}
            onChange={setLayerState}
            locked={locked}
            artwork={artwork}
            importNotes={importNotes}
            importing={importing}
            onAdd={(a) => void addToBed(a)}
          />
          {layers.length === 0 && (
            <p className="laser__alert" role="alert">
              No artwork has been added to the laser bed yet, so there is nothing to compile. Add an artwork
              layer to begin.
            </p>
          )}
          <LayersPanel state={layerState} onChange={setLayerState} locked={locked} problems={layerProblems} />
        </div>

        <div className="laser__column">
          <section className="laser-panel" aria-labelledby="laser-motion">
            <h3 id="laser-motion">Motion</h3>
            <div className="laser-jog">
              <span />
              {jogButton("Y", 1, "Y+")}
              <span />
              {jogButton("X", -1, "X−")}
              <button type="button" className="button" disabled={homeBlock !== null || busy} onClick={home}>
                HOME
              </button>
              {jogButton("X", 1, "X+")}
              <span />
              {jogButton("Y", -1, "Y−")}
              <span />
            </div>
            <div className="laser__row">
              <label>
                Step{" "}
                <select value={jogStep} onChange={(e) => setJogStep(Number(e.target.value))}>
                  {jogSteps.map((s) => (
                    <option key={s} value={s}>
                      {s} mm
                    </option>
                  ))}
                </select>
              </label>
              <label>
                Feed{" "}
                <select value={jogFeed} onChange={(e) => setJogFeed(Number(e.target.value))}>
                  {jogFeeds.map((f) => (
                    <option key={f} value={f}>
                      {f} mm/min
                    </option>
                  ))}
                </select>
              </label>
            </div>
            {jogBlock && <p className="laser__note">{jogBlock}</p>}
            {worst && worst.verdict !== "IN_BOUNDS" && (
              <p className="laser__note" data-testid="laser-jog-verdict">
                {worst.text}
                {worst.verdict === "OUT_OF_BOUNDS" &&
                  " The jog buttons stay enabled: this check assumes a lower-left origin, and the controller's soft limits are the real backstop."}
              </p>
            )}
            <h4>Frame the job</h4>
            <p data-testid="laser-frame-bounds">{framingBoundsText(bounds)}</p>
            <label>
              Low-power guide{" "}
              <input
                type="number"
                min={0}
                max={100}
                step={0.5}
                value={framingPower ?? 0}
                onChange={(e) => {
                  const v = Number(e.target.value);
                  setFramingPower(Number.isFinite(v) && v > 0 ? v : null);
                }}
              />{" "}
              %
            </label>
            <p className={`laser__note laser__note--${framing.tone}`}>{framing.text}</p>
            <button
              type="button"
              className="button"
              disabled={frameBlock !== null || bounds === null || busy}
              title={frameBlock ?? undefined}
              onClick={() => request("frame-motion")}
            >
              {framing.fires ? "Frame at low power" : "Frame (laser off)"}
            </button>
            {bounds && frameFit && (
              <p className="laser__note" data-testid="laser-frame-refusal">
                {frameFit}
              </p>
            )}
          </section>

          {pending && (
            <section
              className="laser-confirm"
              role="dialog"
              aria-modal="false"
              aria-labelledby="laser-confirm-title"
            >
              <h3 id="laser-confirm-title">Confirm before the laser fires</h3>
              <p>{pending.text}</p>
              {pendingRefusal(pending) && <p className="laser__alert">{pendingRefusal(pending)}</p>}
              <div className="laser__row">
                <button
                  type="button"
                  className="button button--primary"
                  disabled={pendingRefusal(pending) !== null}
                  onClick={confirm}
                >
                  Fire laser
                </button>
                <button type="button" className="button" autoFocus onClick={() => setPending(null)}>
                  Cancel
                </button>
              </div>
            </section>
          )}

          <GarmentPanel
            onGarment={onGarment}
            fabric={fabric}
            locked={locked}
            onChange={(on, f) => {
              setOnGarment(on);
              setFabric(f);
            }}
          />
          <JobPanel
            compiled={compiled}
            compiling={compiling}
            compileError={current?.error ?? null}
            layerNames={layerNames}
            warnings={warnings}
            refusals={layers.length > 0 ? startList : []}
            job={snapshot.job}
            busy={busy}
            frameDisabled={frameList.length > 0 || !bounds}
            onFrame={() => request("frame-job")}
            onStart={() => request("start")}
            onPause={pause}
            onResume={() => request("resume")}
            onAbort={() => void abort()}
            moving={controllerMoving(snapshot)}
            now={now}
          />

          <section className="laser-panel" aria-labelledby="laser-console">
            <h3 id="laser-console">GRBL console</h3>
            <p>{entries.length} lines</p>
            {/* Focusable, so the lines can be scrolled from the keyboard. */}
            <ol
              className="laser-console"
              data-testid="laser-console"
              tabIndex={0}
              aria-label="GRBL console log"
            >
              {entries.length === 0 && <li>Nothing sent or received yet.</li>}
              {entries.map((entry) => (
                <li key={entry.id} className={`laser-console__${consoleLineKind(entry.kind, entry.text)}`}>
                  <span aria-hidden="true">
                    {entry.kind === "SENT" ? "›" : entry.kind === "RECEIVED" ? "‹" : "•"}
                  </span>{" "}
                  {entry.text}
                </li>
              ))}
            </ol>
            {!advanced ? (
              <>
                <p className="laser__note">
                  Sending raw GRBL commands is for advanced use: a typed line goes straight to the controller.
                </p>
                <button type="button" className="button" onClick={() => setAdvanced(true)}>
                  Open advanced console
                </button>
              </>
            ) : (
              <form
                onSubmit={(e) => {
                  e.preventDefault();
                  submitConsole();
                }}
              >
                {warning && (
                  <p className="laser__alert" data-testid="laser-console-warning">
                    {warning}
                  </p>
                )}
                {allowMotion && (
                  <p className="laser__caution">
                    Allow motion is ON — motion, laser-on and firmware-write lines will be sent to the
                    controller as typed.
                  </p>
                )}
                <div className="laser__row">
                  <input
                    aria-label="Console line"
                    placeholder="$$, ?, $I …"
                    value={input}
                    onChange={(e) => setInput(e.target.value)}
                  />
                  <label>
                    <input
                      type="checkbox"
                      checked={allowMotion}
                      onChange={(e) => setAllowMotion(e.target.checked)}
                    />{" "}
                    Allow motion
                  </label>
                  <button
                    type="submit"
                    className="button"
                    disabled={!connected || busy || !input.trim() || (warning !== null && !allowMotion)}
                  >
                    Send
                  </button>
                  <button
                    type="button"
                    className="button"
                    onClick={() => {
                      setAdvanced(false);
                      setAllowMotion(false);
                    }}
                  >
                    Close advanced console
                  </button>
                </div>
              </form>
            )}
          </section>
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
        <div role="tablist" aria-label="Laser workspace" className="laser-tabs">
          {laserTabs.map((t) => (
            <button
              key={t.id}
              type="button"
              role="tab"
              aria-selected={tab === t.id}
              className={`button laser-tab${tab === t.id ? " laser-tab--current" : ""}`}
              onClick={() => setTab(t.id)}
            >
              {t.label}
            </button>
          ))}
        </div>
      </div>
      <LaserControl hidden={tab !== "CONTROL"} />
      {tab !== "CONTROL" && <LaserPlanning onOpenControl={() => setTab("CONTROL")} />}
    </main>
  );
}
