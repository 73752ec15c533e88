// The Hardware Inspector: what this computer exposes about its USB devices, serial ports and print
// queues, weighed against the candidate control architectures of the flatbed. Read-only: nothing
// is opened, claimed or sent.
import type { PrinterQueueDetail, UsbDeviceDetail } from "../../api/records.gen";
import { appStore, useApp } from "../../store/appStore";
import { localTime } from "../maintenance";
import { ReportExportButton } from "./ReportExportButton";
import {
  cappedCapabilities,
  endpointText,
  inspectionScanFailedText,
  inspectionScanFailures,
  isEpsonVendor,
} from "./inspectionModel";

function UsbDeviceCard({ d }: { d: UsbDeviceDetail }) {
  const name = d.info.product ?? "Unnamed USB device";
  return (
    <li className="diag-usb" aria-label={name}>
      <p>
        <strong>{name}</strong> <code>{`${d.info.vendorId}:${d.info.productId}`}</code>{" "}
        {isEpsonVendor(d.info.vendorId) && (
          <span
            className="biz-badge diag-tone--info"
            title="Vendor ID matches Epson (0x04B8) — informational only; this does not verify any capability"
          >
            EPSON VID
          </span>
        )}{" "}
        <span className="biz-badge" title="Label for the observed descriptors — not a claim about function">
          {d.likelyRole}
        </span>
      </p>
      <p className="muted">
        Manufacturer: {d.info.manufacturer ?? "not reported"} · Serial:{" "}
        {d.info.serialNumber ?? "not reported"}
        {d.info.locationId && <> · Location: {d.info.locationId}</>}
        {d.deviceClass && <> · Device class: {d.deviceClass}</>}
      </p>
      {d.interfaces.length === 0 ? (
        <p className="muted">No interface descriptors were exposed by the OS for this device.</p>
      ) : (
        <div className="diag-scroll">
          <table aria-label={`Interfaces of ${name}`}>
            <thead>
              <tr>
                <th>#</th>
                <th>Class</th>
                <th>Subclass</th>
                <th>Protocol</th>
                <th>Endpoints</th>
              </tr>
            </thead>
            <tbody>
              {d.interfaces.map((i, at) => (
                // A number the kernel did not give reads 0, so two interfaces may share one.
                <tr key={at}>
                  <td>{i.interfaceNumber}</td>
                  <td>{i.classCode}</td>
                  <td>{i.subclass}</td>
                  <td>{i.protocol}</td>
                  <td>
                    {i.endpoints.length === 0
                      ? "not reported by the OS"
                      : i.endpoints.map(endpointText).join("; ")}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </li>
  );
}

function QueueItem({ q }: { q: PrinterQueueDetail }) {
  const { shown, more } = cappedCapabilities(q.capabilities);
  return (
    <li>
      <details>
        <summary>
          {q.queue.name} — {q.queue.deviceUri}
          {q.queue.state && <span className="muted"> · {q.queue.state}</span>}
        </summary>
        {q.queue.description && <p>{q.queue.description}</p>}
        {q.queue.driver && <p>Driver: {q.queue.driver}</p>}
        <p>{q.ppdPath ? `PPD: ${q.ppdPath}` : "No PPD file path reported for this queue."}</p>
        {q.capabilities.length === 0 ? (
          <p className="muted">No capability lines were reported for this queue.</p>
        ) : (
          <pre className="diag-scroll" aria-label={`Capability lines of ${q.queue.name}`}>
            {shown.join("\n")}
          </pre>
        )}
        {more && <p className="muted">{more}</p>}
      </details>
    </li>
  );
}

export function HardwareInspectorCard() {
  const inspection = useApp((s) => s.inspection);
  const running = useApp((s) => s.inspectionRunning);
  const failed = inspectionScanFailures(inspection?.notes ?? []);

  return (
    <section className="diag-card" aria-label="Hardware Inspector">
      <header>
        <h3>Hardware Inspector</h3>
        <button
          type="button"
          className="button"
          disabled={running}
          onClick={() => void appStore.getState().runInspection()}
        >
          {running ? "Inspecting…" : inspection ? "Re-run inspection" : "Run inspection"}
        </button>{" "}
        <ReportExportButton
          files="ZUZUR-Hardware-Report"
          notYet={inspection ? null : "Run an inspection first"}
          prompt="Choose a folder for the hardware report"
          onFolder={(dir) => appStore.getState().exportInspection(dir)}
        />
      </header>
      {!inspection ? (
        <>
          <p>
            No inspection has been run this session. Running one collects — read-only — exactly what this
            computer exposes:
          </p>
          <ul>
            <li>OS version, kernel release, CPU architecture and model identifier</li>
            <li>USB descriptors</li>
            <li>serial ports with the USB-serial chip family when known</li>
            <li>CUPS queues and their PPD capability lines</li>
            <li>evidence for and against the six candidate control architectures A–F</li>
          </ul>
          <p className="muted">Nothing is sent to the printer and nothing on disk is modified.</p>
        </>
      ) : (
        <>
          <dl className="diag-facts">
            <dt>OS</dt>
            <dd>{`${inspection.macosVersion} (kernel ${inspection.macosBuild})`}</dd>
            <dt>Architecture</dt>
            <dd>{inspection.architecture}</dd>
            <dt>Model</dt>
            <dd>{inspection.modelIdentifier}</dd>
            <dt>Collected</dt>
            <dd>{localTime(inspection.generatedAt)}</dd>
          </dl>
          {failed.all.length > 0 && (
            <div role="alert" className="diag-scan-failed">
              <p>{inspectionScanFailedText}</p>
              <ul>
                {failed.all.map((n) => (
                  <li key={n}>{n}</li>
                ))}
              </ul>
            </div>
          )}
          <h4>USB devices ({inspection.usbDevices.length})</h4>
          {inspection.usbDevices.length === 0 ? (
            <p className="muted">
              {failed.usb
                ? "No USB devices could be listed, because the USB device scan failed (above). Fix that, then re-run the inspection."
                : "No USB devices were reported by the system. Connect the printer and re-run the inspection."}
            </p>
          ) : (
            <ul className="diag-list" aria-label="USB devices">
              {inspection.usbDevices.map((d, i) => (
                <UsbDeviceCard key={`${d.info.locationId ?? ""}#${i}`} d={d} />
              ))}
            </ul>
          )}
          <h4>Serial ports ({inspection.serialPorts.length})</h4>
          {inspection.serialPorts.length === 0 ? (
            <p className="muted">No serial ports present.</p>
          ) : (
            <ul aria-label="Serial ports">
              {inspection.serialPorts.map((p) => (
                <li key={p.path}>
                  <code>{p.path}</code> — {p.likelyChip ?? "chip not identified"}
                </li>
              ))}
            </ul>
          )}
          <h4>
            Printer queues ({inspection.printerQueues.length}){" "}
            <span className={inspection.epsonQueueDetected ? "biz-badge diag-tone--info" : "muted"}>
              {inspection.epsonQueueDetected ? "EPSON QUEUE DETECTED" : "no Epson queue detected"}
            </span>
          </h4>
          {inspection.printerQueues.length === 0 ? (
            <p className="muted">
              {failed.cups
                ? "No CUPS printer queues could be listed, because the CUPS scan failed (above)."
                : "No CUPS printer queues are configured."}
            </p>
          ) : (
            <ul aria-label="Printer queues">
              {inspection.printerQueues.map((q) => (
                <QueueItem key={q.queue.name} q={q} />
              ))}
            </ul>
          )}
          <h4>Architecture evidence</h4>
          <div className="diag-scroll">
            <table aria-label="Architecture evidence">
              <thead>
                <tr>
                  <th>Candidate</th>
                  <th>Description</th>
                  <th>Evidence for</th>
                  <th>Evidence against</th>
                  <th>Plausible</th>
                </tr>
              </thead>
              <tbody>
                {inspection.architectureEvidence.candidates.map((c) => (
                  <tr key={c.id}>
                    <td>{c.id}</td>
                    <td>{c.description}</td>
                    <td>{c.evidenceFor.length === 0 ? "none observed" : c.evidenceFor.join("; ")}</td>
                    <td>{c.evidenceAgainst.length === 0 ? "none observed" : c.evidenceAgainst.join("; ")}</td>
                    <td>{c.plausible ? "PLAUSIBLE" : "NOT PLAUSIBLE"}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
          <p aria-label="Conclusion">{inspection.architectureEvidence.conclusion}</p>
          {inspection.notes.length > 0 && (
            <>
              <h4>Notes</h4>
              <ul>
                {inspection.notes.map((n, i) => (
                  <li key={i}>{n}</li>
                ))}
              </ul>
            </>
          )}
        </>
      )}
    </section>
  );
}
