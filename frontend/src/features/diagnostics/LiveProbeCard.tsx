// The live probe: one GET_DEVICE_ID request, the read-only D4 status session and the dry run that
// shows every byte that session would send. Every exchange's evidence is laid out as the bytes say.
import type {
  ChannelMapEntry,
  DeviceIdReport,
  OldFormatStatus,
  ProbeStatusParse,
  St2Status,
  StatusProbeReport,
  TranscriptEntry,
} from "../../api/records.gen";
import { ConfirmButton } from "../../components/ConfirmButton";
import { useEffect } from "react";
import { useShallow } from "zustand/react/shallow";
import { appStore, useApp } from "../../store/appStore";
import { levelByteReading, observationLabel, slotIdentity } from "../maintenance";
import {
  camelColour,
  dryRunTotal,
  hexByte,
  hexDump,
  identityChips,
  presenceLine,
  sessionHandshakeLine,
  stepLabels,
  stepOutcome,
} from "./probeModel";

const notRun = "Not run yet — nothing has been sent.";

function Failure({ text }: { text: string | null | undefined }) {
  return text ? (
    <p className="diag-failure" role="alert">
      {text}
    </p>
  ) : null;
}

export function DeviceIdResult({ r }: { r: DeviceIdReport }) {
  const id = r.deviceId;
  return (
    <div className="diag-result" aria-label="Device identity result">
      <p>{presenceLine(r)}</p>
      <Failure text={r.failure} />
      {id && (
        <>
          <p>
            Raw IEEE-1284 device id string: <code>{id.text}</code>{" "}
            <span className="muted">{id.lengthNote}</span>
          </p>
          <p className="diag-chips">
            {identityChips(id.fields).map((c, i) => (
              <span key={i} className="diag-chip">
                {c.label} {c.value}
              </span>
            ))}
          </p>
        </>
      )}
      {r.matchesRecordedIdentity != null && (
        <p>
          <span className={`biz-badge diag-tone--${r.matchesRecordedIdentity ? "ok" : "amber"}`}>
            {r.matchesRecordedIdentity ? "MATCHES RECORDED IDENTITY" : "DIFFERS FROM RECORDED IDENTITY"}
          </span>{" "}
          {r.identityNote}
        </p>
      )}
      {id && (
        <details>
          <summary>Raw reply (hex, including the 2-byte length prefix)</summary>
          <pre className="diag-hex">{hexDump(id.rawHex)}</pre>
        </details>
      )}
    </div>
  );
}

function St2View({ status, map }: { status: St2Status; map: ChannelMapEntry[] }) {
  const ps = status.printerState;
  return (
    <div aria-label="Parsed ST2 status">
      <h5>Parsed @BDC ST2 status (firmware-reported values only)</h5>
      <p>
        {ps ? `Printer state: ${ps.state} (raw ${hexByte(ps.raw)})` : "state field absent from the reply"}
        {" · cancel-button flag: "}
        {status.cancelRequested ? "SET" : "not set"}
      </p>
      <p>
        Errors:{" "}
        {status.errors.length === 0
          ? "no error entries in the reply"
          : status.errors.map((e, i) => (
              <span key={i} className="diag-chip">
                {hexByte(e.raw)} {e.error}
              </span>
            ))}
      </p>
      <p>
        Warnings:{" "}
        {status.warnings.length === 0
          ? "no warning entries in the reply"
          : status.warnings.map((w, i) => (
              <span key={i} className="diag-chip">
                {hexByte(w.raw)} {w.kind}
              </span>
            ))}
      </p>
      <h6>Ink slots (field 0x0F) — raw firmware bytes</h6>
      <p className="muted">
        Colours are what the firmware claims for each slot, never relabelled. The level byte reads as percent
        remaining — verified on this board on 2026-08-22 (six slots reported 0x64 and 0x63, values no status
        character can produce) — but this is not asserted for other firmwares. The number is the board's
        cartridge counter, not a measure of fluid in a bulk-tank conversion.
      </p>
      {status.inkSlots.length === 0 ? (
        <p>The reply contained no ink-slot blocks.</p>
      ) : (
        <ul className="diag-slots">
          {status.inkSlots.map((slot, i) => {
            const reading = levelByteReading(slot);
            const measured = map.find(
              (e) => e.st2ColorCode === slot.colorCode && slotIdentity(e).basis === "MEASURED",
            );
            const note = measured?.latestObservation
              ? ` (MEASURED: ${observationLabel(measured.latestObservation)} — single-channel print, colorbyte ${measured.colorbyteHex})`
              : slot.colorCode === 0x04 || slot.colorCode === 0x05
                ? " (slot may hold WHITE on this conversion — unverified)"
                : "";
            return (
              <li key={i} aria-label={`Ink slot ${hexByte(slot.colorCode)}`}>
                <strong>
                  {hexByte(slot.colorCode)} {camelColour(slot.color)}
                </strong>
                {note}
                <div className="muted">raw block: {slot.raw.map(hexByte).join(" ")}</div>
                <div>
                  level/status byte {hexByte(slot.statusRaw)}:{" "}
                  <span className="biz-badge">VERIFIED (THIS BOARD)</span> {reading.primary}
                  {reading.fallback && (
                    <>
                      {" "}
                      <span className="biz-badge">DOCUMENTED FALLBACK</span> {reading.fallback}
                    </>
                  )}
                </div>
              </li>
            );
          })}
        </ul>
      )}
      {status.unknownFields.length > 0 && (
        <p>
          Undecoded TLV fields (raw, preserved):{" "}
          {status.unknownFields.map(([code, bytes], i) => (
            <code key={i} className="diag-chip">
              {hexByte(code)}: {bytes.map(hexByte).join(" ")}
            </code>
          ))}
        </p>
      )}
    </div>
  );
}

function OldTextView({ s }: { s: OldFormatStatus }) {
  const v = (n: number | null | undefined) => (n == null ? "absent" : `${n}`);
  return (
    <div aria-label="Parsed old-format status">
      <h5>Parsed old-format @BDC ST text status</h5>
      <pre className="diag-hex">{s.text}</pre>
      <p>
        ST {v(s.st)} · ER {v(s.er)}
      </p>
      {s.iqRaw && (
        <p>
          IQ raw: {s.iqRaw} — decoded per channel: {s.iqLevels.join(" ")}
          <span className="muted">
            {" "}
            escputil documents IQ values as percent per channel; which slot is which remains unresolved on
            this conversion.
          </span>
        </p>
      )}
    </div>
  );
}

function StatusView({
  status,
  map,
}: {
  status: ProbeStatusParse | null | undefined;
  map: ChannelMapEntry[];
}) {
  if (!status)
    return (
      <p>No status reply was received — that is itself a result, recorded above and in the transcript.</p>
    );
  switch (status.kind) {
    case "ST2":
      return <St2View status={status.status} map={map} />;
    case "OLD_TEXT":
      return <OldTextView s={status.status} />;
    default:
      return (
        <div aria-label="Unparsed reply">
          <h5>Unparsed reply</h5>
          <p>The payload parsed as neither the ST2 nor the old text format; the raw bytes:</p>
          <pre className="diag-hex">{hexDump(status.hex)}</pre>
        </div>
      );
  }
}

function Transcript({ frames }: { frames: TranscriptEntry[] }) {
  return (
    <details>
      <summary>Full transcript ({frames.length} frames, hex)</summary>
      <ol className="diag-frames">
        {frames.map((f, i) => (
          <li key={i}>
            <div>
              {f.direction === "TX" ? "→ TX" : "← RX"} {f.label} · {f.byteCount} bytes
              {f.truncated ? " · hex truncated at 512 bytes (byte count is real)" : ""}{" "}
              <span className="muted">{f.timestamp}</span>
            </div>
            <pre className="diag-hex">{hexDump(f.hex)}</pre>
          </li>
        ))}
      </ol>
    </details>
  );
}

export function StatusProbeResult({ r, map }: { r: StatusProbeReport; map: ChannelMapEntry[] }) {
  const s = r.session;
  return (
    <div className="diag-result" aria-label="Status probe result">
      <p>{presenceLine(r)}</p>
      <Failure text={r.failure} />
      {s && (
        <>
          <p>
            <span className={`biz-badge diag-tone--${s.succeeded ? "ok" : "error"}`}>
              {s.succeeded ? "SESSION COMPLETED" : "SESSION FAILED"}
            </span>{" "}
            {s.txBytesTotal} bytes sent / {s.rxBytesTotal} bytes received · {s.startedAt} → {s.finishedAt}
          </p>
          <Failure text={s.failure} />
          <ol className="diag-steps">
            {s.steps.map((st) => {
              const o = stepOutcome(st.outcome);
              return (
                <li key={st.step} aria-label={stepLabels[st.step]}>
                  {stepLabels[st.step]}: <span className={`diag-tone--${o.tone}`}>{o.text}</span>
                  {o.detail && <code className="diag-detail"> {o.detail}</code>}
                </li>
              );
            })}
          </ol>
          <p>{sessionHandshakeLine(s)}</p>
          <StatusView status={s.status} map={map} />
          <Transcript frames={s.transcript} />
        </>
      )}
    </div>
  );
}

export function LiveProbeCard() {
  const s = useApp(
    useShallow((x) => ({
      liveDeviceId: x.liveDeviceId,
      liveDeviceIdRunning: x.liveDeviceIdRunning,
      liveDeviceIdError: x.liveDeviceIdError,
      liveStatusProbe: x.liveStatusProbe,
      liveStatusProbeRunning: x.liveStatusProbeRunning,
      liveStatusProbeError: x.liveStatusProbeError,
      probeDryRun: x.probeDryRun,
      probeDryRunRunning: x.probeDryRunRunning,
      probeDryRunError: x.probeDryRunError,
      channelMap: x.channelMap,
    })),
  );
  const st = appStore.getState;
  // Slot labels name the measured ink of a channel-map slot.
  useEffect(() => {
    void appStore.getState().refreshChannelMap();
  }, []);
  return (
    <section className="diag-card" aria-label="Live Probe">
      <header>
        <h3>
          Live Probe — read-only USB status{" "}
          <span
            className="biz-badge"
            title="Every byte this card can send is READ_ONLY per the protocol analysis."
          >
            Read-only
          </span>
        </h3>
        <p className="diag-banner">
          These are the first bytes this application ever sends to the printer, and the only ones this card
          can send: a single GET_DEVICE_ID control request, and the D4 session EnterIEEE → Init →
          GetSocketID("EPSON-CTRL") → OpenChannel → Credit → "st" status query → CloseChannel →
          exit-packet-mode blob. It never sends "ESC @" and holds no maintenance, motion or print bytes. Every
          byte moved is recorded in the transport log.
        </p>
      </header>

      <h4>Device identity (GET_DEVICE_ID)</h4>
      <ConfirmButton
        confirmLabel="Send GET_DEVICE_ID?"
        disabled={s.liveDeviceIdRunning}
        onConfirm={() => void st().readLiveDeviceId()}
      >
        {s.liveDeviceIdRunning ? "Reading device ID…" : "Read device ID (USB)"}
      </ConfirmButton>
      {s.liveDeviceIdRunning ? (
        <p className="muted">Reading the IEEE-1284 device id…</p>
      ) : s.liveDeviceIdError ? (
        <Failure text={s.liveDeviceIdError} />
      ) : s.liveDeviceId ? (
        <DeviceIdResult r={s.liveDeviceId} />
      ) : (
        <p className="muted">{notRun}</p>
      )}

      <h4>Preview exact probe bytes (dry run — nothing sent)</h4>
      <button
        type="button"
        className="button"
        disabled={s.probeDryRunRunning}
        title="Runs the probe's state machine against a scripted mock; no hardware is touched, so no confirmation is needed."
        onClick={() => void st().previewProbeBytes()}
      >
        {s.probeDryRunRunning ? "Building preview…" : "Preview exact bytes (dry run)"}
      </button>
      {s.probeDryRunRunning ? (
        <p className="muted">Running the state machine against the scripted mock…</p>
      ) : s.probeDryRunError ? (
        <Failure text={s.probeDryRunError} />
      ) : s.probeDryRun ? (
        <div className="diag-result" aria-label="Dry run">
          <p>{s.probeDryRun.note}</p>
          <ol className="diag-frames">
            {s.probeDryRun.frames.map((f, i) => (
              <li key={i}>
                <div>
                  → TX {f.label} · {f.byteCount} bytes
                </div>
                <pre className="diag-hex">{hexDump(f.hex)}</pre>
              </li>
            ))}
          </ol>
          <p>{dryRunTotal(s.probeDryRun.totalBytes, s.probeDryRun.frames.length)}</p>
        </div>
      ) : (
        <p className="muted">Shows every byte the status probe would send, without touching hardware.</p>
      )}

      <h4>Read-only status probe (D4)</h4>
      <ConfirmButton
        confirmLabel="Run read-only probe?"
        disabled={s.liveStatusProbeRunning}
        onConfirm={() => void st().runLiveStatusProbe()}
      >
        {s.liveStatusProbeRunning ? "Probing…" : "Run read-only probe"}
      </ConfirmButton>
      {s.liveStatusProbeRunning ? (
        <p className="muted">Running the read-only D4 status session…</p>
      ) : s.liveStatusProbeError ? (
        <Failure text={s.liveStatusProbeError} />
      ) : s.liveStatusProbe ? (
        <StatusProbeResult r={s.liveStatusProbe} map={s.channelMap} />
      ) : (
        <p className="muted">{notRun}</p>
      )}

      <p className="muted">Probe results are evidence only: no capability state changes because of them.</p>
    </section>
  );
}
