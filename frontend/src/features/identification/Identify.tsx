// The Identify button and the card of what a device is, what Quorvex may do with it and on what
// evidence, with the owner's add-printer form below it.
import { useState } from "react";
import "./identification.css";
import type { DeviceIdentification, DeviceRef, Fact } from "../../api/records.gen";
import { errorText } from "../../model/errorText";
import { appStore } from "../../store/appStore";
import { AddPrinterFormView } from "./AddPrinterFormView";
import { WhatWasRead } from "./WhatWasRead";
import {
  controlBadgeClasses,
  controlLabels,
  factLabel,
  factValueText,
  quorvexCan,
  sourceBadgeClass,
  sourceLabels,
} from "./identificationModel";

const store = () => appStore.getState();

export function FactLine({ name, fact }: { name: string; fact: Fact }) {
  return (
    <li>
      <span className="idn-fact__label">{factLabel(name)}</span>{" "}
      <span className="idn-fact__value">{factValueText(fact.value)}</span>{" "}
      <span className={sourceBadgeClass(fact.source)} title={fact.note}>
        {sourceLabels[fact.source]}
      </span>
    </li>
  );
}

function formToggleLabel(result: DeviceIdentification): string {
  if (result.profile?.id.startsWith("draft-")) return "Edit your draft";
  if (result.outcome === "MATCHED") return "Not this machine? Correct it";
  return "Add this printer";
}

export function ResultCard({ result }: { result: DeviceIdentification }) {
  const [formOpen, setFormOpen] = useState(false);
  const facts = Object.entries(result.profile?.facts ?? {});
  return (
    <article className="idn-card" aria-label={`Identification of ${result.deviceKey}`}>
      <h4>
        {result.support} {result.fingerprint.simulated && <span className="badge">SIMULATION</span>}
      </h4>
      <dl className="idn-card__rows">
        <dt>Family</dt>
        <dd>{result.familyLabel}</dd>
        <dt>Control</dt>
        <dd>
          <span className={controlBadgeClasses[result.control]}>{controlLabels[result.control]}</span>{" "}
          {result.controlReason}
        </dd>
        <dt>Quorvex can</dt>
        <dd>{quorvexCan(result.family, result.control, result.familyConfirmed)}</dd>
        {result.matchedBy.length > 0 && (
          <>
            <dt>Matched by</dt>
            <dd>{result.matchedBy.join("; ")}</dd>
          </>
        )}
      </dl>
      {result.candidates.length > 0 && (
        <p>
          Equally good matches: {result.candidates.map((c) => c.displayName).join(", ")}. Choosing one is not
          built yet, so the generic level applies.
        </p>
      )}
      {facts.length > 0 && (
        <ul className="idn-facts" aria-label="What is known">
          {facts.map(([name, fact]) => (
            <FactLine key={name} name={name} fact={fact} />
          ))}
        </ul>
      )}
      {result.notes.map((n, i) => (
        <p key={i} className="muted">
          {n}
        </p>
      ))}
      {result.saveProblem && <p role="alert">The fingerprint was not saved: {result.saveProblem}</p>}
      <WhatWasRead fingerprint={result.fingerprint} where="saved on this computer only" />
      {!result.saveProblem && result.familyConfirmed && (
        <>
          <button
            type="button"
            className="button"
            aria-expanded={formOpen}
            onClick={() => setFormOpen(!formOpen)}
          >
            {formOpen ? "Close" : formToggleLabel(result)}
          </button>
          {formOpen && <AddPrinterFormView deviceKey={result.deviceKey} />}
        </>
      )}
    </article>
  );
}

/** Reads the device read-only and shows its result card below the button. */
export function IdentifyButton({ device, label = "Identify" }: { device: DeviceRef; label?: string }) {
  const [running, setRunning] = useState(false);
  const [result, setResult] = useState<DeviceIdentification | null>(null);
  const [error, setError] = useState<string | null>(null);
  const identify = async () => {
    setRunning(true);
    setError(null);
    try {
      setResult(await store().identifyDevice(device));
    } catch (e) {
      setError(errorText(e));
    } finally {
      setRunning(false);
    }
  };
  return (
    <div className="idn-identify">
      <button type="button" className="button" disabled={running} onClick={() => void identify()}>
        {running ? "Identifying… (read-only)" : label}
      </button>
      {error && <p role="alert">{error}</p>}
      {result && <ResultCard key={result.fingerprint.capturedAt} result={result} />}
    </div>
  );
}
