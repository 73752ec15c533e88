import { useEffect, useLayoutEffect, useRef, useState } from "react";
import type { AdapterInfo, HardwareReport, PrinterEntry } from "../../api/records.gen";
import { Modal, focusableIn } from "../../components/Modal";
import { thisMachine } from "../../model/platformText";
import { appStore, useApp } from "../../store/appStore";
import { IdentifyButton, PrinterDrafts, SavedIdentifications, UsbMachines } from "../identification";
import { AddMachine } from "./AddMachine";
import { NetworkPrinters } from "./NetworkPrinters";
import "./discovery.css";
import type { PrinterAction } from "./wizard";
import {
  noPrintersListedText,
  noPrintersText,
  printerActions,
  printerStatusLine,
  printersInOrder,
  queueConnection,
  scanFailedText,
  scanFailures,
} from "./wizard";

const steps = ["Detect", "Hardware Report", "Add a machine"] as const;
const app = () => appStore.getState();
const dash = (v: string | null | undefined) => v || "—";

/** The three-step printer discovery wizard; mounted while the store's `discoveryOpen` is true. */
export function DiscoveryWizard() {
  const report = useApp((s) => s.hardwareReport) as HardwareReport | null;
  const running = useApp((s) => s.discoveryRunning);
  const [step, setStep] = useState(0);
  const close = () => app().setDiscoveryOpen(false);
  const body = useRef<HTMLDivElement>(null);
  const shownStep = useRef(step);

  // A new step opens at its top. When the button that changed it is gone ("Next" on the last
  // step) or disabled ("Back" on the first), focus goes to the new step's first control, so a
  // second Enter acts inside the step and never on a button that took the old one's place.
  useLayoutEffect(() => {
    if (shownStep.current === step) return; // the dialog's own opening focus applies
    shownStep.current = step;
    const panel = body.current?.closest<HTMLElement>(".modal");
    panel?.scrollTo({ top: 0 });
    const active = document.activeElement as HTMLElement | null;
    const kept = active && panel?.contains(active) && active !== panel && !active.matches(":disabled");
    if (!kept && body.current) (focusableIn(body.current)[0] ?? panel)?.focus({ preventScroll: true });
  }, [step]);

  useEffect(() => {
    void app().refreshAdapters();
    void app()
      .runDiscovery()
      .then((outcome) => {
        if (outcome.kind === "done" && app().hardwareReport) setStep((s) => (s === 0 ? 1 : s));
      });
  }, []);

  return (
    <Modal label="Printer Discovery" onClose={close} className="discovery-wizard">
      <header className="discovery-wizard__head modal__head">
        <h2>Printer Discovery</h2>
        <button
          type="button"
          className="button button--ghost"
          aria-label="Close discovery wizard"
          onClick={close}
        >
          ×
        </button>
      </header>
      <ol className="discovery-wizard__steps" aria-label="Steps">
        {steps.map((label, i) => (
          <li
            key={label}
            aria-current={i === step ? "step" : undefined}
            className={i < step ? "done" : i === step ? "current" : ""}
          >
            {i + 1}. {label}
          </li>
        ))}
      </ol>
      <div ref={body} className="discovery-wizard__step">
        {step === 0 && <DetectStep report={report} running={running} />}
        {step === 1 && <ReportStep report={report} running={running} />}
        {step === 2 && (
          <>
            <AddMachine queues={report?.cupsQueues ?? []} />
            <LiveTransport onConnected={close} />
          </>
        )}
      </div>
      <footer className="discovery-wizard__foot modal__foot">
        {report?.candidateDevice && (
          <p className="muted">
            ZUZUR A3 support requires hardware verification — the simulator lets you exercise the full
            workflow without ink.
          </p>
        )}
        <button type="button" className="button" disabled={step === 0} onClick={() => setStep(step - 1)}>
          Back
        </button>
        {step < 2 ? (
          <button
            key="next"
            type="button"
            className={`button${step === 0 && report ? " button--primary" : ""}`}
            onClick={() => setStep(step + 1)}
          >
            Next
          </button>
        ) : (
          <button key="close" type="button" className="button" onClick={close}>
            Close
          </button>
        )}
      </footer>
    </Modal>
  );
}

function ScanButton({ running, label, primary }: { running: boolean; label: string; primary?: boolean }) {
  return (
    <button
      type="button"
      className={`button${primary ? " button--primary" : ""}`}
      disabled={running}
      onClick={() => void app().runDiscovery()}
    >
      {running ? (
        <>
          <span className="spinner" aria-hidden="true" /> Scanning…
        </>
      ) : (
        label
      )}
    </button>
  );
}

function DetectStep({ report, running }: { report: HardwareReport | null; running: boolean }) {
  return (
    <section>
      <p>
        Quorvex looks at what is plugged into {thisMachine} and which printers CUPS has set up. Nothing is
        sent to your printers.
      </p>
      <ul>
        <li>Printers and other devices plugged in by USB</li>
        <li>Printers set up in CUPS, and whether each one is plugged in</li>
        <li>Printer drivers installed on {thisMachine}</li>
      </ul>
      <ScanButton running={running} label={report ? "Scan again" : "Scan"} primary={!report} />
      {report && (
        <p>Last scanned {new Date(report.generatedAt).toLocaleString()} — press Next to see your printers.</p>
      )}
    </section>
  );
}

const actionLabels: Record<PrinterAction, string> = {
  SET_UP: "Set up",
  OPEN_SETTINGS: "Add in CUPS printer settings",
  CHOOSE_MODEL: "Choose model",
  CHANGE_MODEL: "Change model",
};

function ReportStep({ report, running }: { report: HardwareReport | null; running: boolean }) {
  const [busy, setBusy] = useState(false);
  const runPrinterAction = useApp((s) => s.runPrinterAction);
  if (!report) return <p>No hardware report yet — go back to Detect and press Scan Hardware.</p>;
  const printers = printersInOrder(report);
  const failures = scanFailures(report);
  const act = async (action: PrinterAction, p: PrinterEntry) => {
    setBusy(true);
    await runPrinterAction(action, p);
    setBusy(false);
  };
  return (
    <section>
      <h3>Your printers</h3>
      <ScanButton running={running} label="Scan again" />
      {failures.length > 0 && (
        <div role="alert" data-testid="discovery-scan-failed">
          <p>{scanFailedText}</p>
          <ul>
            {failures.map((f, i) => (
              <li key={i}>{f}</li>
            ))}
          </ul>
        </div>
      )}
      {printers.length === 0 ? (
        <p>{failures.length > 0 ? noPrintersListedText : noPrintersText}</p>
      ) : (
        <ul className="discovery-wizard__printers" aria-label="Your printers">
          {printers.map((p, i) => (
            <li key={`${p.name}-${i}`}>
              <strong>{p.name}</strong>
              {p.makeModel && p.makeModel !== p.name && <span> · {p.makeModel}</span>}
              <div className="muted">{printerStatusLine(p)}</div>
              {printerActions(p).map((a) => (
                <button
                  key={a}
                  type="button"
                  className={`button${a === "SET_UP" || a === "CHOOSE_MODEL" ? " button--primary" : ""}`}
                  disabled={busy}
                  onClick={() => void act(a, p)}
                >
                  {actionLabels[a]}
                </button>
              ))}
              {p.queue && <IdentifyButton device={{ kind: "cupsQueue", name: p.queue }} />}
            </li>
          ))}
        </ul>
      )}
      <NetworkPrinters />
      <UsbMachines />
      <SavedIdentifications />
      <PrinterDrafts />
      <TechnicalDetails report={report} />
    </section>
  );
}

function TechnicalDetails({ report }: { report: HardwareReport }) {
  const candidateQueue = report.candidateQueue;
  return (
    <details className="discovery-wizard__details">
      <summary>Technical details</summary>
      <h4>USB devices</h4>
      {report.usbDevices.length === 0 ? (
        <p>No USB printer devices observed — check cable/power.</p>
      ) : (
        <table>
          <thead>
            <tr>
              <th>VID</th>
              <th>PID</th>
              <th>Product</th>
              <th>Manufacturer</th>
              <th>Serial</th>
            </tr>
          </thead>
          <tbody>
            {report.usbDevices.map((d, i) => (
              <tr key={i} className={d.epsonVendor ? "epson" : undefined}>
                <td>
                  {d.vendorId} {d.epsonVendor && <span className="badge">EPSON VID</span>}
                </td>
                <td>{d.productId}</td>
                <td>{dash(d.product)}</td>
                <td>{dash(d.manufacturer)}</td>
                <td>{dash(d.serialNumber)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <h4>CUPS print queues</h4>
      {report.cupsQueues.length === 0 ? (
        <p>No CUPS print queues found.</p>
      ) : (
        <table>
          <thead>
            <tr>
              <th>Queue</th>
              <th>Connected</th>
              <th>Device URI</th>
              <th>State</th>
              <th>Driver</th>
            </tr>
          </thead>
          <tbody>
            {report.cupsQueues.map((q) => (
              <tr key={q.name}>
                <td>{q.name}</td>
                <td>{queueConnection(report, q.name)}</td>
                <td>{q.deviceUri}</td>
                <td>{dash(q.state)}</td>
                <td>{dash(q.driver)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {report.candidateDevice && (
        <>
          <h4>Candidate print engine</h4>
          <p>
            USB {report.candidateDevice.vendorId}:{report.candidateDevice.productId}{" "}
            {report.candidateDevice.product ?? ""}
          </p>
          {candidateQueue && (
            <p>
              Queue: {candidateQueue.name} ({queueConnection(report, candidateQueue.name).toLowerCase()})
            </p>
          )}
        </>
      )}
      <h4>Capabilities (as reported)</h4>
      {report.capabilities.length === 0 ? (
        <p>No capability entries reported.</p>
      ) : (
        <ul>
          {report.capabilities.map((c) => (
            <li key={c.name}>
              {c.name} <span className={`badge ${String(c.state).toLowerCase()}`}>{c.state}</span> {c.detail}
            </li>
          ))}
        </ul>
      )}
      {report.notes.length > 0 && (
        <>
          <h4>Next hardware verification steps</h4>
          <ul>
            {report.notes.map((n, i) => (
              <li key={i}>{n}</li>
            ))}
          </ul>
        </>
      )}
    </details>
  );
}

function LiveTransport({ onConnected }: { onConnected: () => void }) {
  const adapters = useApp((s) => s.adapters);
  const connectedId = useApp((s) => s.connectedAdapterId);
  const [connecting, setConnecting] = useState<string | null>(null);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const alive = useRef(true);
  useEffect(
    () => () => {
      alive.current = false;
    },
    [],
  );

  const connect = async (a: AdapterInfo) => {
    setErrors((e) => ({ ...e, [a.id]: "" }));
    const before = new Set(app().notices.map((n) => n.id));
    setConnecting(a.id);
    try {
      await app().connectAdapter(a.id);
    } finally {
      if (alive.current) setConnecting(null);
    }
    if (app().connectedAdapterId === a.id) {
      onConnected();
      return;
    }
    const fresh = app()
      .notices.filter((n) => n.kind === "error" && !before.has(n.id))
      .at(-1);
    if (alive.current) setErrors((e) => ({ ...e, [a.id]: fresh?.text ?? "Connection failed." }));
  };

  return (
    <section className="live-transport" aria-label="Live transport (optional)">
      <h3>Live transport (optional)</h3>
      <p>
        Opens a direct link to a machine that is plugged in and powered, for status and ink readings. Adding a
        machine above does not need this, and most work never uses it — printing goes through CUPS.
      </p>
      {adapters.length === 0 ? (
        <p>No printer adapters registered.</p>
      ) : (
        adapters.map((a) => (
          <article key={a.id} className="live-transport__card" aria-label={a.name}>
            <strong>{a.name}</strong> <span className="muted">{a.transport}</span>{" "}
            <span className="badge">{a.isSimulation ? "SIMULATION" : "UNVERIFIED"}</span>
            {connectedId === a.id && <span className="badge verified">CONNECTED</span>}
            <p>{a.description}</p>
            {connectedId === a.id ? (
              <button
                type="button"
                className="button"
                disabled={connecting !== null}
                onClick={() => void app().disconnectAdapter()}
              >
                Disconnect
              </button>
            ) : (
              <button
                type="button"
                className="button button--primary"
                disabled={connecting !== null}
                onClick={() => void connect(a)}
              >
                {connecting === a.id && <span className="spinner" aria-hidden="true" />} Connect
              </button>
            )}
            {errors[a.id] && (
              <p role="alert" className="live-transport__error">
                {errors[a.id]}
              </p>
            )}
          </article>
        ))
      )}
    </section>
  );
}
