// The wizard's lists of identification: the USB serial machines with their Identify choices, the
// saved identifications and the owner's printer drafts.
import { useCallback, useEffect, useState } from "react";
import type { DraftListing, SavedDevices, SerialDeviceInfo } from "../../api/records.gen";
import { errorText } from "../../model/errorText";
import { appStore, useApp } from "../../store/appStore";
import { AddPrinterFormView } from "./AddPrinterFormView";
import { IdentifyButton } from "./Identify";
import { controlBadgeClasses, controlLabels, usbIdText } from "./identificationModel";

const store = () => appStore.getState();

export function UsbMachines() {
  const [ports, setPorts] = useState<SerialDeviceInfo[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const list = useCallback(() => {
    setError(null);
    store()
      .listUsbSerialPorts()
      .then(setPorts)
      .catch((e: unknown) => setError(errorText(e)));
  }, []);
  useEffect(list, [list]);
  return (
    <section className="idn-usb" aria-label="USB machines (3D printers, lasers)">
      <h3>USB machines (3D printers, lasers)</h3>
      <p className="muted">
        Identify asks only report questions (Marlin: M115, M105, M114, M27; GRBL: ?, $I). Nothing moves, heats
        or prints.
      </p>
      <p className="muted">
        Opening the port can restart some boards. Do not identify a machine that is printing or cutting.
      </p>
      <button type="button" className="button button--ghost" onClick={list}>
        List again
      </button>
      {error && <p role="alert">{error}</p>}
      {ports && ports.length === 0 && <p>No USB serial ports found.</p>}
      {ports && ports.length > 0 && (
        <ul aria-label="USB serial ports">
          {ports.map((p) => (
            <li key={p.path}>
              <strong>{p.usbProductName || p.name}</strong>
              <div className="muted">
                {p.path} · {usbIdText(p)}
              </div>
              <IdentifyButton
                device={{ kind: "serial", path: p.path, family: "MARLIN_SERIAL" }}
                label="Identify as 3D printer (Marlin)"
              />
              <IdentifyButton
                device={{ kind: "serial", path: p.path, family: "GRBL" }}
                label="Identify as laser or CNC (GRBL)"
              />
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

/** A block that reads its list each time it is opened, and again when something it lists changed. */
function useListWhileOpen<T>(read: () => Promise<T>) {
  const [open, setOpen] = useState(false);
  const [value, setValue] = useState<T | null>(null);
  const [error, setError] = useState<string | null>(null);
  const changes = useApp((s) => s.identificationChanges);
  const [again, setAgain] = useState(0);
  useEffect(() => {
    if (!open) return;
    let current = true;
    setError(null);
    read()
      .then((v) => current && setValue(v))
      .catch((e: unknown) => current && setError(errorText(e)));
    return () => {
      current = false;
    };
  }, [open, changes, again, read]);
  const listAgain = useCallback(() => setAgain((n) => n + 1), []);
  return { open, setOpen, value, error, listAgain };
}

const listFingerprints = () => store().listDeviceFingerprints();
const listDrafts = () => store().listPrinterDrafts();

export function SavedIdentifications() {
  const { setOpen, value, error } = useListWhileOpen<SavedDevices>(listFingerprints);
  const [actionError, setActionError] = useState<string | null>(null);
  const forget = (key: string) => {
    setActionError(null);
    store()
      .forgetDeviceFingerprint(key)
      .catch((e: unknown) => setActionError(errorText(e)));
  };
  return (
    <details className="idn-saved" onToggle={(e) => setOpen(e.currentTarget.open)}>
      <summary>Saved identifications (on this computer only)</summary>
      {error && <p role="alert">{error}</p>}
      {value && value.devices.length === 0 && <p>Nothing saved yet.</p>}
      {value && value.devices.length > 0 && (
        <ul aria-label="Saved identifications">
          {value.devices.map((d) => {
            const latest = d.history[0];
            return (
              <li key={d.deviceKey}>
                <code>{d.deviceKey}</code>{" "}
                <span className="muted">
                  {latest
                    ? `${d.history.length} saved, latest ${new Date(latest.capturedAt).toLocaleString()}`
                    : "Not known"}
                </span>{" "}
                <button type="button" className="button button--ghost" onClick={() => forget(d.deviceKey)}>
                  Forget
                </button>
              </li>
            );
          })}
        </ul>
      )}
      {actionError && <p role="alert">{actionError}</p>}
      {value?.problems.map((p, i) => (
        <p key={i} className="muted">
          {p}
        </p>
      ))}
    </details>
  );
}

export function PrinterDrafts() {
  const { setOpen, value, error, listAgain } = useListWhileOpen<DraftListing>(listDrafts);
  const [editing, setEditing] = useState<string | null>(null);
  const [actionError, setActionError] = useState<string | null>(null);
  const remove = (key: string) => {
    setActionError(null);
    store()
      .deletePrinterDraft(key)
      .catch((e: unknown) => setActionError(errorText(e)));
  };
  return (
    <details className="idn-drafts" onToggle={(e) => setOpen(e.currentTarget.open)}>
      <summary>Your printer drafts (on this computer only)</summary>
      {error && <p role="alert">{error}</p>}
      {value && value.drafts.length === 0 && (
        <p>No drafts yet. Identify a machine, then choose Add this printer.</p>
      )}
      {value && value.drafts.length > 0 && (
        <ul aria-label="Your printer drafts">
          {value.drafts.map((d) => (
            <li key={d.deviceKey}>
              <strong>{d.profile.displayName}</strong>{" "}
              <span className={controlBadgeClasses[d.profile.control]}>
                {controlLabels[d.profile.control]} at most
              </span>{" "}
              <span className="muted">updated {new Date(d.updatedAt).toLocaleString()}</span>{" "}
              <button
                type="button"
                className="button button--ghost"
                aria-expanded={editing === d.deviceKey}
                onClick={() => setEditing(editing === d.deviceKey ? null : d.deviceKey)}
              >
                {editing === d.deviceKey ? "Close" : "Edit"}
              </button>{" "}
              <button type="button" className="button button--ghost" onClick={() => remove(d.deviceKey)}>
                Delete
              </button>
              {editing === d.deviceKey && (
                <AddPrinterFormView deviceKey={d.deviceKey} onChanged={listAgain} />
              )}
            </li>
          ))}
        </ul>
      )}
      {actionError && <p role="alert">{actionError}</p>}
      {value?.problems.map((p, i) => (
        <p key={i} className="muted">
          {p}
        </p>
      ))}
    </details>
  );
}
