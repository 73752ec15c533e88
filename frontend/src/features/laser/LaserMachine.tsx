// The Control tab's machine side: the bar with the machine's name, link and STOP; the connection
// (ports, target, connect); and the controller's status as the last poll read it.
import { useApp } from "../../store/appStore";
import { commandGate, machineIdentity } from "./gate";
import {
  alarmBanner,
  connectionChip,
  feedText,
  firmwareText,
  formatPosition,
  isSimulated,
  laserText,
  linkDetail,
  serialPortHint,
  serialPortLabel,
  simulatorTarget,
  stateTone,
  stateWord,
  workAreaText,
} from "./grbl";
import { laserVerification } from "./useLaserGate";

const failedPollsBeforeStale = 3;

/** The machine's name, its link, the simulation and experimental marks, and STOP. */
export function LaserMachineBar() {
  const snapshot = useApp((s) => s.laserSnapshot);
  const stop = useApp((s) => s.stopLaser);
  const chip = connectionChip(snapshot);
  const simulated = isSimulated(snapshot);
  const status = snapshot.status ?? null;
  const experimental = commandGate({
    control: "DIRECT",
    command: "FIRE_LASER",
    identity: machineIdentity(false, laserVerification()),
    connection: "CONNECTED",
    machineName: snapshot.nickname,
  }).experimentalLabel;
  return (
    <>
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
    </>
  );
}

/** The ports, the connection target, Connect, Disconnect and Query. */
export function LaserConnectionPanel() {
  const snapshot = useApp((s) => s.laserSnapshot);
  const ports = useApp((s) => s.laserPorts);
  const scanning = useApp((s) => s.laserScanning);
  const target = useApp((s) => s.laserTarget);
  const busy = useApp((s) => s.laserBusy);
  const scanPorts = useApp((s) => s.scanLaserPorts);
  const setTarget = useApp((s) => s.setLaserTarget);
  const connect = useApp((s) => s.connectLaser);
  const disconnect = useApp((s) => s.disconnectLaser);
  const queryLaser = useApp((s) => s.queryLaser);
  const query = () => void queryLaser();
  const connected = snapshot.connState === "CONNECTED";
  const targetLocked = snapshot.connState === "CONNECTED" || snapshot.connState === "CONNECTING";
  return (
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
            No serial ports found. Listing ports opens nothing, so an absent port means the OS does not see
            the device — check the cable and the USB-serial driver.
          </p>
        )}
      </fieldset>
      {target !== simulatorTarget && (
        <p className="laser__caution">
          Connecting to a real port opens the serial device. That is compiled only into a live-hardware build,
          and can be refused at runtime — the app will say so rather than pretend it connected.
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
          Query reads $I, $$ and ? — identity, settings and one status frame. It commands no motion and does
          not enable the laser.
        </p>
      )}
    </section>
  );
}

/** What the controller reports, marked "not current" once the poll has failed a few times. */
export function LaserStatusPanel() {
  const snapshot = useApp((s) => s.laserSnapshot);
  const pollFailure = useApp((s) => s.laserPollFailure);
  const stale = pollFailure !== null && pollFailure.count >= failedPollsBeforeStale;
  const status = snapshot.status ?? null;
  const readout = (text: string) => (stale ? `${text} (not current)` : text);
  return (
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
          The bed size has not been read from the controller, so jog targets cannot be checked against it.
          Query the controller to read $130/$131.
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
  );
}
