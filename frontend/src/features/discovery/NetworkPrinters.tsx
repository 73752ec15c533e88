import { useRef, useState, useSyncExternalStore } from "react";
import type { FormEvent } from "react";
import type { Credential, NetworkPrinterDevice, NetworkScanRecord } from "../../api/records.gen";
import { useApp } from "../../store/appStore";
import { IdentifyButton } from "../identification";
import type { AddKind } from "./network";
import {
  addKinds,
  addedAnnouncement,
  addedPrinters,
  addressText,
  credentialName,
  mergeAdded,
  parsePort,
  replaceSame,
  portAfterKind,
  portProblem,
  statusBadge,
  unverifiedFamily,
  wantsCredential,
  withoutAdded,
} from "./network";

/**
 * The wizard's "On your network" section: the scan, adding a printer by address, and the status each
 * printer answered to read-only requests. Keys and passwords go to the back end and stay there; the
 * page keeps none once a form is sent.
 */
export function NetworkPrinters() {
  const [scan, setScan] = useState<NetworkScanRecord | null>(null);
  const [scanning, setScanning] = useState(false);
  const [scanError, setScanError] = useState("");
  const added = useSyncExternalStore(addedPrinters.subscribe, addedPrinters.get);
  const [announcement, setAnnouncement] = useState("");
  const addedList = useRef<HTMLUListElement>(null);
  const scanNetwork = useApp((s) => s.scanNetworkPrinters);
  const forgetAddress = useApp((s) => s.forgetNetworkPrinterAddress);

  const runScan = async () => {
    setScanning(true);
    setScanError("");
    const read = await scanNetwork();
    if (read.kind === "done") setScan(read.value);
    else setScanError(read.text);
    setScanning(false);
  };
  // By family, host and port: a scan that finished meanwhile may have reordered the rows.
  const replaceScanned = (d: NetworkPrinterDevice) =>
    setScan((s) => (s ? { ...s, devices: replaceSame(s.devices, d) } : s));
  const onAdded = (d: NetworkPrinterDevice) => {
    addedPrinters.set(mergeAdded(addedPrinters.get(), d));
    setAnnouncement(addedAnnouncement(d));
  };

  return (
    <section className="netp" aria-labelledby="netp-heading">
      <h3 id="netp-heading">On your network</h3>
      <button type="button" className="button" disabled={scanning} onClick={() => void runScan()}>
        {scanning ? (
          <>
            <span className="spinner" aria-hidden="true" /> Scanning… (about 10 s)
          </>
        ) : scan ? (
          "Scan network again"
        ) : (
          "Scan network"
        )}
      </button>
      <p className="muted">Read-only: Quorvex does not control network printers yet.</p>
      {scanError && (
        <p role="alert" className="netp__error">
          {scanError}
        </p>
      )}
      {scan && scan.devices.length === 0 && (
        <p>No Klipper, OctoPrint, PrusaLink or IPP printers answered on this network during the scan.</p>
      )}
      <ul className="netp__list" aria-label="Network printers found" aria-live="polite">
        {(scan?.devices ?? []).map((d, i) => (
          <NetworkPrinterRow key={`${d.family}-${d.name}-${i}`} device={d} onChange={replaceScanned} />
        ))}
      </ul>
      {scan?.notes.map((n, i) => (
        <p key={i} className="muted netp__note">
          {n}
        </p>
      ))}
      <AddByAddress onAdded={onAdded} />
      <p className="netp-sr-only" aria-live="polite">
        {announcement}
      </p>
      <ul className="netp__list" aria-label="Printers added by address" ref={addedList} tabIndex={-1}>
        {added.map((d) => (
          <NetworkPrinterRow
            key={`${d.family}-${d.host}-${d.port}`}
            device={d}
            onChange={(n) => addedPrinters.set(mergeAdded(addedPrinters.get(), n))}
            onRemove={() => {
              // The back end forgets the address and its credential; the row goes either way.
              if (d.host && d.port != null)
                void forgetAddress({ family: d.family, host: d.host, port: d.port });
              addedPrinters.set(withoutAdded(addedPrinters.get(), d));
              // The pressed button goes with its row; focus stays inside the dialog.
              addedList.current?.focus();
            }}
          />
        ))}
      </ul>
    </section>
  );
}

function NetworkPrinterRow({
  device: d,
  onChange,
  onRemove,
}: {
  device: NetworkPrinterDevice;
  onChange: (d: NetworkPrinterDevice) => void;
  onRemove?: () => void;
}) {
  const [forgetError, setForgetError] = useState("");
  const row = useRef<HTMLLIElement>(null);
  const forgetCredential = useApp((s) => s.forgetNetworkPrinterCredential);
  const badge = statusBadge(d);
  // A form or button that goes away when it has done its work would take the focus out of the
  // dialog with it; the row keeps it.
  const update = (next: NetworkPrinterDevice) => {
    onChange(next);
    row.current?.focus();
  };
  const forget = async () => {
    setForgetError("");
    const outcome = await forgetCredential({ family: d.family, host: d.host ?? "", port: d.port ?? 0 });
    if (outcome.kind === "done") update({ ...d, hasCredential: false });
    else setForgetError(outcome.text);
  };
  return (
    <li className="netp__row" ref={row} tabIndex={-1}>
      <div>
        <strong>{d.name}</strong> · {d.familyLabel} <span className={badge.className}>{badge.text}</span>
        {unverifiedFamily(d) && <span className="badge unverified">Not yet verified for this model</span>}
      </div>
      <div className="muted">
        {addressText(d)} · {d.serviceType}
      </div>
      {d.cupsQueue && <div>CUPS print queue: {d.cupsQueue}</div>}
      {d.statusNotRead && <div className="muted">{d.statusNotRead}</div>}
      {d.status && (d.status.readings.length > 0 || d.status.problems.length > 0) && (
        <ul className="netp__readings">
          {d.status.readings.map((r, i) => (
            <li key={`r${i}`}>
              {r.label}: {r.value} <span className="muted">({r.endpoint})</span>
            </li>
          ))}
          {d.status.problems.map((p, i) => (
            <li key={`p${i}`} className="netp__problem">
              {p}
            </li>
          ))}
        </ul>
      )}
      {wantsCredential(d) && <CredentialForm device={d} onRead={update} />}
      {d.hasCredential && (
        <button type="button" className="button" onClick={() => void forget()}>
          Forget {credentialName(d)}
        </button>
      )}
      {forgetError && (
        <p role="alert" className="netp__error">
          {forgetError}
        </p>
      )}
      {onRemove && (
        <button type="button" className="button" onClick={onRemove}>
          Remove from list
        </button>
      )}
      {d.family !== "ipp" && d.host && d.port != null && (
        <IdentifyButton device={{ kind: "network", family: d.family, host: d.host, port: d.port }} />
      )}
    </li>
  );
}

function CredentialForm({
  device: d,
  onRead,
}: {
  device: NetworkPrinterDevice;
  onRead: (d: NetworkPrinterDevice) => void;
}) {
  const digest = d.credentialKind === "digest";
  const [user, setUser] = useState("");
  const [secret, setSecret] = useState("");
  const [sending, setSending] = useState(false);
  const [error, setError] = useState("");
  const readWith = useApp((s) => s.readNetworkPrinterWith);
  const host = d.host ?? "";
  const port = d.port ?? 0;
  const ready = !sending && (digest ? user !== "" : secret !== "");

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (!ready) return;
    const credential: Credential = digest
      ? { kind: "digest", user, password: secret }
      : { kind: "apiKey", key: secret };
    setSending(true);
    setError("");
    const read = await readWith({ family: d.family, host, port }, credential);
    if (read.kind === "done") {
      setUser("");
      setSecret("");
      onRead({ ...d, status: read.value, hasCredential: true });
    } else setError(read.text);
    setSending(false);
  };

  return (
    <form className="netp__credential" onSubmit={(e) => void submit(e)} autoComplete="off">
      {digest ? (
        <>
          <label>
            PrusaLink user
            <input value={user} autoComplete="off" onChange={(e) => setUser(e.target.value)} />
          </label>
          <label>
            Password
            <input
              type="password"
              value={secret}
              autoComplete="new-password"
              onChange={(e) => setSecret(e.target.value)}
            />
          </label>
        </>
      ) : (
        <label>
          {d.familyLabel} API key
          <input
            type="password"
            value={secret}
            autoComplete="new-password"
            onChange={(e) => setSecret(e.target.value)}
          />
        </label>
      )}
      <button type="submit" className="button button--primary" disabled={!ready}>
        Read status
      </button>
      <p className="muted">
        Sent to {host}:{port} only, unencrypted over HTTP (anyone on this network could read it).
      </p>
      {digest && (
        <p className="muted">
          Quorvex currently supports PrusaLink&apos;s user + password (digest) login only.
        </p>
      )}
      <p className="muted">Kept in memory until Quorvex quits; never saved or sent anywhere else.</p>
      {error && (
        <p role="alert" className="netp__error">
          {error}
        </p>
      )}
    </form>
  );
}

function AddByAddress({ onAdded }: { onAdded: (d: NetworkPrinterDevice) => void }) {
  const [address, setAddress] = useState("");
  const [portText, setPortText] = useState("7125");
  const [typedPort, setTypedPort] = useState(false);
  const [family, setFamily] = useState<AddKind>("moonraker");
  const [apiKey, setApiKey] = useState("");
  const [checking, setChecking] = useState(false);
  const [error, setError] = useState("");
  const checkAddress = useApp((s) => s.checkNetworkPrinterAddress);
  const port = parsePort(portText);
  const prusa = family === "prusaLink";

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (checking || address.trim() === "") return;
    if (port === null) {
      setError(portProblem);
      return;
    }
    setChecking(true);
    setError("");
    const read = await checkAddress({
      family,
      address,
      port,
      apiKey: prusa || apiKey === "" ? null : apiKey,
    });
    if (read.kind === "done") {
      setApiKey("");
      onAdded(read.value);
    } else setError(read.text);
    setChecking(false);
  };

  return (
    <form className="netp__add" aria-labelledby="netp-add-title" onSubmit={(e) => void submit(e)}>
      <h4 id="netp-add-title">Add a network printer by address</h4>
      <p className="muted">
        For printers that do not announce themselves (QIDI Klipper printers, for example). Local network only:
        private or link-local IP addresses, .local names, or plain host names. Public internet addresses are
        refused.
      </p>
      <label>
        Address (IP or host name)
        <input
          value={address}
          placeholder="192.168.1.20 or printer.local"
          autoCorrect="off"
          autoCapitalize="off"
          spellCheck={false}
          onChange={(e) => {
            setAddress(e.target.value);
            // The error was about the address last checked; an edited or cleared field no longer is it.
            setError("");
          }}
        />
      </label>
      <label>
        Port
        <input
          value={portText}
          inputMode="numeric"
          aria-invalid={port === null}
          aria-describedby="netp-port-hint"
          onChange={(e) => {
            setPortText(e.target.value);
            setTypedPort(true);
          }}
        />
      </label>
      <span id="netp-port-hint" className="muted">
        Klipper/Moonraker 7125 · OctoPrint 80 · PrusaLink 80
      </span>
      <label>
        Kind
        <select
          value={family}
          onChange={(e) => {
            const next = e.target.value as AddKind;
            setFamily(next);
            setPortText(portAfterKind(next, portText, typedPort));
          }}
        >
          {addKinds.map((k) => (
            <option key={k.family} value={k.family}>
              {k.label}
            </option>
          ))}
        </select>
      </label>
      {prusa ? (
        <p className="muted">
          PrusaLink uses a user + password; if it asks, enter them on the printer below.
        </p>
      ) : (
        <label>
          API key (optional)
          <input
            type="password"
            value={apiKey}
            autoComplete="new-password"
            onChange={(e) => setApiKey(e.target.value)}
          />
        </label>
      )}
      <button type="submit" className="button" disabled={checking || address.trim() === ""}>
        {checking ? "Checking…" : "Check"}
      </button>
      {error && (
        <p role="alert" className="netp__error">
          {error}
        </p>
      )}
      <p className="muted">
        Read-only status requests (GET) only. A key is sent unencrypted over HTTP to this address only, kept
        in memory until Quorvex quits, never saved.
      </p>
    </form>
  );
}
