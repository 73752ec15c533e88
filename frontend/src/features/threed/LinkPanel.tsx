// The printer card's link part: connect the Virtual Super Racer or a real printer, show its readings
// and, with a control link, run and stop supervised jobs.
import { useEffect, useState } from "react";
import { useStore } from "zustand";
import type { ControlSnapshot, Printer3dLinkSnapshot } from "../../api/records.gen";
import type { LinkStore } from "./printerLink";
import { jobIsRunning } from "./printerLink";
import { useApp } from "../../store/appStore";
import {
  ageText,
  capabilityOrder,
  capabilityText,
  connectionLine,
  emergencyParserText,
  firmwareText,
  heaterText,
  heatersOffCaution,
  jobEndedBadly,
  jobStates,
  machineTypeText,
  portChoiceText,
  positionText,
  progressText,
  readOnlyNote,
  sdText,
  stopText,
  thermalWarning,
} from "./supervised";
import type { StreamFit } from "./supervised";

const pollMs = 1000;

function Reading({ label, value, ageMs }: { label: string; value: string; ageMs?: number | null }) {
  const age = ageText(ageMs);
  return (
    <div className="threed-facts__row">
      <dt>{label}</dt>
      <dd>
        {value}
        {age ? (
          <span className={age.stale ? "threed-age threed-age--stale" : "threed-age"}> {age.text}</span>
        ) : null}
      </dd>
    </div>
  );
}

function LinkFacts({
  status,
  simulated,
  printerName,
}: {
  status: Printer3dLinkSnapshot;
  simulated: boolean;
  printerName: string;
}) {
  const thermalOff = status.capabilities.some((c) => c.name === "THERMAL_PROTECTION" && c.enabled === false);
  return (
    <>
      <dl className="threed-facts" data-testid="threed-link-facts">
        <Reading label="Firmware" value={firmwareText(status, simulated)} />
        <Reading label="Machine type" value={machineTypeText(status, simulated, printerName)} />
        <Reading label="Hotend" value={heaterText(status.hotend)} ageMs={status.temperatureAgeMs} />
        <Reading label="Bed" value={heaterText(status.bed)} ageMs={status.temperatureAgeMs} />
        <Reading label="Position" value={positionText(status)} ageMs={status.positionAgeMs} />
        <Reading label="SD card" value={sdText(status)} ageMs={status.sdAgeMs} />
        {capabilityOrder.map((name) => {
          const value = capabilityText(status.capabilities, name);
          return (
            <div
              key={name}
              className={
                name === "THERMAL_PROTECTION" && thermalOff
                  ? "threed-facts__row threed-warn"
                  : "threed-facts__row"
              }
            >
              <dt>{name}</dt>
              <dd>{value}</dd>
            </div>
          );
        })}
      </dl>
      {thermalOff ? (
        <p className="threed-warn" role="note">
          {thermalWarning}
        </p>
      ) : null}
      {status.lastError ? <p className="threed-note">Printer said: {status.lastError}</p> : null}
    </>
  );
}

function Connect({ link }: { link: LinkStore }) {
  const s = useStore(link);
  const disabled = s.busy !== null;
  return (
    <div className="threed-link-connect">
      <div role="radiogroup" aria-label="Printer link">
        <label className="threed-check">
          <input
            type="radio"
            name="threed-target"
            checked={s.target === "sim"}
            onChange={() => s.setTarget("sim")}
          />
          Virtual Super Racer <span className="threed-badge">SIMULATION</span>
        </label>
        <label className="threed-check">
          <input
            type="radio"
            name="threed-target"
            checked={s.target === "real"}
            onChange={() => s.setTarget("real")}
          />
          Real printer (USB)
        </label>
      </div>
      {s.target === "sim" ? (
        <>
          <p className="threed-note">
            In-memory Marlin simulator. No port is opened and nothing physical heats or moves.
          </p>
          <button
            type="button"
            className="threed-primary"
            disabled={disabled}
            onClick={() => void s.connect()}
          >
            {s.busy ?? "Connect simulator"}
          </button>
        </>
      ) : (
        <>
          <button type="button" disabled={disabled} onClick={() => void s.findPorts()}>
            {s.ports && s.ports.length === 0 ? "Look again" : "Find printer ports"}
          </button>
          {s.ports && s.ports.length === 0 ? (
            <p className="threed-note">
              No likely printer port found. Check the USB cable and that the printer is on.
            </p>
          ) : null}
          {s.ports && s.ports.length > 0 ? (
            <div className="threed-field">
              <label htmlFor="threed-port">Port</label>
              <select
                id="threed-port"
                value={s.port ?? ""}
                onChange={(e) => s.setPort(e.target.value || null)}
              >
                {s.ports.map((p) => (
                  <option key={p.path} value={p.path}>
                    {portChoiceText(p)}
                  </option>
                ))}
              </select>
            </div>
          ) : null}
          <label className="threed-check">
            <input
              type="checkbox"
              checked={s.supervised}
              onChange={(e) => s.setSupervised(e.target.checked)}
            />
            Supervised test
          </label>
          <p className="threed-note">
            — this printer model is not yet verified for control. Someone must stay at the printer for the
            whole run, and Stop sends M112. Each action is recorded locally.
          </p>
          <button
            type="button"
            className="threed-primary"
            disabled={disabled || !s.port}
            onClick={() => void s.connect()}
          >
            {s.busy ?? (s.supervised ? "Connect for supervised test" : "Connect (read-only)")}
          </button>
        </>
      )}
    </div>
  );
}

function Confirm({ link, control }: { link: LinkStore; control: ControlSnapshot }) {
  const pending = useStore(link, (s) => s.pending);
  if (!pending) return null;
  const can = control.status.state === "CONNECTED" && !control.emergencyStopped;
  return (
    <div className="threed-confirm" role="group" aria-label={pending.title}>
      <h3>{pending.title}</h3>
      {pending.lines.map((line) => (
        <p key={line}>{line}</p>
      ))}
      <button
        type="button"
        className="threed-primary"
        disabled={!can}
        onClick={() => void link.getState().confirm()}
      >
        {pending.confirm}
      </button>
      <button type="button" onClick={() => link.getState().cancel()}>
        Cancel
      </button>
    </div>
  );
}

function ControlPanel({
  link,
  control,
  streamPath,
  streamFit,
}: {
  link: LinkStore;
  control: ControlSnapshot;
  streamPath: string | null;
  streamFit: StreamFit;
}) {
  const s = useStore(link);
  const simulated = control.mode === "SIMULATION";
  const isConnected = control.status.state === "CONNECTED";
  const stopped = control.emergencyStopped;
  const job = control.job ?? null;
  const running = jobIsRunning(control);
  const busy = s.busy !== null;
  const sdFiles = control.sdFiles ?? null;
  const chosen = s.chosenSdFile ?? sdFiles?.[0]?.name ?? "";
  const streamName = streamPath ? (streamPath.split(/[\\/]/).pop() ?? streamPath) : null;
  const jobOnLink = !!job && jobIsRunning({ ...control, emergencyStopped: false });
  return (
    <div className="threed-control" data-testid="threed-control">
      <p className="threed-mode">
        {simulated
          ? "SIMULATION · Virtual Super Racer"
          : "SUPERVISED TEST · Experimental — not verified on hardware"}
      </p>
      {!simulated ? (
        <p className="threed-note">
          Someone must stay at the printer. Each action is recorded locally
          {control.logPath ? ` in ${control.logPath}` : ""}.
        </p>
      ) : null}
      {stopped ? (
        <p className="threed-error" role="alert" data-testid="threed-stop-text">
          {stopText(control, "card", s.stopError)}
        </p>
      ) : isConnected ? (
        <>
          <button type="button" className="threed-stop" onClick={() => void s.stop()}>
            Stop (M112)
          </button>
          <p className="threed-note">
            {emergencyParserText(control.status.capabilities)} The printer then has to be reset or
            power-cycled.
          </p>
        </>
      ) : null}
      {job ? (
        <div className="threed-job" data-testid="threed-job">
          <p>
            {job.kind === "SD" ? "SD card" : "USB stream"} · {job.name}{" "}
            <span
              className={`threed-tone threed-tone--${jobStates[job.state].tone}`}
              data-testid="threed-job-state"
            >
              {jobStates[job.state].label}
            </span>
          </p>
          <p data-testid="threed-job-progress">
            {progressText(control)}
            {job.resends ? ` · ${job.resends.toLocaleString("en-US")} resent` : ""}
          </p>
          {job.message ? <p className="threed-note">{job.message}</p> : null}
          {running ? (
            <div className="threed-actions">
              {job.state === "RUNNING" ? (
                <button
                  type="button"
                  disabled={busy}
                  onClick={() => void s.act({ kind: "pause" }, "Pausing…")}
                >
                  Pause
                </button>
              ) : null}
              {job.state === "PAUSED" || job.state === "PAUSED_BY_PRINTER" ? (
                <button type="button" disabled={busy} onClick={() => s.askResume()}>
                  Resume…
                </button>
              ) : null}
              <button
                type="button"
                disabled={busy}
                onClick={() => void s.act({ kind: "abort" }, "Aborting…")}
              >
                Abort
              </button>
            </div>
          ) : null}
          {jobEndedBadly(job.state) ? (
            <>
              <p className="threed-warn">{heatersOffCaution}</p>
              {isConnected && !stopped ? (
                <button
                  type="button"
                  disabled={busy}
                  onClick={() => void s.act({ kind: "heatersOff" }, "Turning heaters off…")}
                >
                  Turn heaters off
                </button>
              ) : null}
            </>
          ) : null}
          {job.state === "DONE" && !simulated && isConnected && !stopped ? (
            <>
              <button
                type="button"
                disabled={busy}
                onClick={() => void s.act({ kind: "markSupervisedSuccess" }, "Recording…")}
              >
                Supervised print succeeded
              </button>
              <p className="threed-note">
                Writes local evidence only. It changes no printer catalog and unlocks nothing for anyone else.
              </p>
            </>
          ) : null}
        </div>
      ) : null}
      <Confirm link={link} control={control} />
      {isConnected && !stopped && !running && !s.pending ? (
        <>
          <h3>SD card</h3>
          {sdFiles === null ? (
            <p className="threed-note">Not listed yet.</p>
          ) : sdFiles.length === 0 ? (
            <p className="threed-note">The printer listed no files.</p>
          ) : (
            <div className="threed-field">
              <label htmlFor="threed-sd-file">SD file</label>
              <select id="threed-sd-file" value={chosen} onChange={(e) => s.chooseSdFile(e.target.value)}>
                {sdFiles.map((f) => (
                  <option key={f.name} value={f.name}>
                    {f.longName ? `${f.longName} (${f.name})` : f.name}
                    {f.sizeBytes != null ? ` · ${f.sizeBytes.toLocaleString("en-US")} bytes` : ""}
                  </option>
                ))}
              </select>
            </div>
          )}
          <div className="threed-actions">
            <button type="button" disabled={busy} onClick={() => void s.act({ kind: "listSd" }, "Listing…")}>
              {sdFiles === null ? "List SD card" : "List again"}
            </button>
            {sdFiles && sdFiles.length > 0 ? (
              <button type="button" disabled={busy} onClick={() => s.askSd()}>
                Print from SD…
              </button>
            ) : null}
          </div>
          <h3>USB stream</h3>
          {streamPath && streamName ? (
            <button type="button" disabled={busy} onClick={() => void s.askStream(streamPath, streamFit)}>
              Stream {streamName}…
            </button>
          ) : (
            <p className="threed-note">Open a G-code file under Check G-code to stream it.</p>
          )}
        </>
      ) : null}
      <button type="button" disabled={busy || (isConnected && jobOnLink)} onClick={() => void s.disconnect()}>
        {isConnected && jobOnLink ? "Disconnect (stop or finish the job first)" : "Disconnect"}
      </button>
    </div>
  );
}

export function LinkPanel({
  printerName,
  streamPath,
  streamFit,
}: {
  printerName: string;
  streamPath: string | null;
  streamFit: StreamFit;
}) {
  const openPrinterLink = useApp((st) => st.openPrinterLink);
  const [link] = useState(openPrinterLink);
  const s = useStore(link);
  useEffect(() => {
    void link.getState().refresh();
    const timer = window.setInterval(() => void link.getState().poll(), pollMs);
    return () => window.clearInterval(timer);
  }, [link]);
  const control = s.control;
  const status = s.status;
  const isConnected = status?.state === "CONNECTED";
  const simulated = control?.mode === "SIMULATION";
  return (
    <div className="threed-link" data-testid="threed-link">
      <h3>Printer link</h3>
      <p data-testid="threed-link-line">{connectionLine(status, control)}</p>
      {!control ? <p className="threed-note">{readOnlyNote}</p> : null}
      {s.busy ? (
        <p className="threed-note" role="status">
          {s.busy}
        </p>
      ) : null}
      {s.error ? (
        <p className="threed-error" role="alert" data-testid="threed-link-error">
          {s.error}
        </p>
      ) : null}
      {status && isConnected ? (
        <LinkFacts status={status} simulated={simulated} printerName={printerName} />
      ) : null}
      {control ? (
        <ControlPanel link={link} control={control} streamPath={streamPath} streamFit={streamFit} />
      ) : isConnected ? (
        <button type="button" disabled={s.busy !== null} onClick={() => void s.disconnect()}>
          Disconnect
        </button>
      ) : (
        <Connect link={link} />
      )}
    </div>
  );
}
