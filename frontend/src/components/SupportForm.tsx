// The machine-support request form: what the user writes, the exact text it copies, and why it
// cannot be copied yet. Shown in its own dialog and inside the device chooser.
import { useState } from "react";
import type { SupportRequest } from "../model/supportRequest";
import {
  connections,
  machineFamilies,
  newSupportRequest,
  supportBody,
  supportRequestProblem,
  supportSubject,
} from "../model/supportRequest";
import { thisMachine } from "../model/platformText";

/**
 * The request itself, shown in its own dialog and inside the device chooser; `initial` fills in what
 * the place it is opened from already knows (the machine a researched row names, say).
 */
export function SupportForm({
  initial = {},
  report,
}: {
  initial?: Partial<Pick<SupportRequest, "family" | "manufacturer" | "model">>;
  /** The last hardware report, whose devices the request may include. */
  report: unknown;
}) {
  const [req, setReq] = useState(() => ({ ...newSupportRequest(initial.family), ...initial }));
  const [copied, setCopied] = useState<string | null>(null);
  const problem = supportRequestProblem(req);
  const set = (patch: Partial<SupportRequest>) => setReq((r) => ({ ...r, ...patch }));
  const subject = supportSubject(req);
  const body = supportBody(req, report);

  return (
    <div className="support-form">
      <p>
        Tell us about the machine. Asking does not add it — the request goes to the people who build this app,
        and support is added only once the machine has been checked.
      </p>
      <label>
        Manufacturer
        <input
          value={req.manufacturer}
          placeholder="e.g. Epson"
          onChange={(e) => set({ manufacturer: e.target.value })}
        />
      </label>
      <label>
        Model
        <input
          value={req.model}
          placeholder="exactly as on the machine's label"
          onChange={(e) => set({ model: e.target.value })}
        />
      </label>
      <label>
        Type of machine
        <select
          value={req.family}
          onChange={(e) => set({ family: e.target.value as SupportRequest["family"] })}
        >
          {Object.entries(machineFamilies).map(([k, v]) => (
            <option key={k} value={k}>
              {v}
            </option>
          ))}
        </select>
      </label>
      <label>
        How it connects
        <select
          value={req.connection}
          onChange={(e) => set({ connection: e.target.value as SupportRequest["connection"] })}
        >
          {Object.entries(connections).map(([k, v]) => (
            <option key={k} value={k}>
              {v}
            </option>
          ))}
        </select>
      </label>
      <label>
        What you want to do with it
        <textarea
          value={req.wantTo}
          placeholder="e.g. print on dark hoodies with a white underbase"
          onChange={(e) => set({ wantTo: e.target.value })}
        />
      </label>
      <label>
        Your email for a reply (optional)
        <input value={req.contactEmail} onChange={(e) => set({ contactEmail: e.target.value })} />
      </label>
      <label>
        <input
          type="checkbox"
          checked={req.includeDetected}
          onChange={(e) => set({ includeDetected: e.target.checked })}
        />{" "}
        Include what {thisMachine} detected (USB ids and print queues, serial numbers removed)
      </label>
      <details>
        <summary>See exactly what will be sent</summary>
        <pre className="support-dialog__preview">{`${subject}\n\n${body}`}</pre>
      </details>
      <div className="support-dialog__actions">
        <button
          type="button"
          className="button button--primary"
          disabled={problem !== null}
          onClick={() =>
            navigator.clipboard.writeText(`${subject}\n${body}`).then(
              () => setCopied("Copied. Paste it into an email to the Quorvex team."),
              () =>
                setCopied("The clipboard could not be written. Select the request text below and copy it."),
            )
          }
        >
          Copy request
        </button>
        {problem && <span className="field-problem">{problem}</span>}
        {copied && <span role="status">{copied}</span>}
      </div>
      <p className="muted">
        No support address is set in this build, so the request can be copied but not emailed from here.
      </p>
    </div>
  );
}
