// The shop maintenance log: the record form, the last-performed reminders and the log itself. Every
// entry is an operator record, or one the app wrote for a command it issued and marked so.
import { useEffect, useState } from "react";
import type { MaintenanceEvent } from "../../api/records.gen";
import { useApp } from "../../store/appStore";
import { eventLabel, lastPerformed, localTime, maintenanceEventTypes } from "./maintenanceRules";

function RecordMaintenance() {
  const profiles = useApp((s) => s.profiles);
  const log = useApp((s) => s.logMaintenanceEvent);
  const [type, setType] = useState<string>("NOZZLE_CHECK");
  const [machine, setMachine] = useState("");
  const [notes, setNotes] = useState("");
  const [writing, setWriting] = useState(false);
  const custom = type === "CUSTOM";
  const allowed = !writing && !(custom && !notes.trim());

  const record = async () => {
    if (!allowed) return;
    setWriting(true);
    const outcome = await log(type, notes.trim(), machine || null);
    setWriting(false);
    if (outcome.kind === "done") setNotes("");
  };

  return (
    <form
      className="maint-form"
      aria-label="Record maintenance"
      onSubmit={(e) => {
        e.preventDefault();
        void record();
      }}
    >
      <h4>Record maintenance</h4>
      <label>
        Event
        <select value={type} onChange={(e) => setType(e.target.value)}>
          {maintenanceEventTypes.map((t) => (
            <option key={t.type} value={t.type}>
              {t.label}
            </option>
          ))}
        </select>
      </label>
      <label>
        Machine (optional)
        <select value={machine} onChange={(e) => setMachine(e.target.value)}>
          <option value="">Not recorded</option>
          {profiles.map((p) => (
            <option key={p.id} value={p.name}>
              {p.name}
            </option>
          ))}
        </select>
      </label>
      <label>
        Notes
        <input
          value={notes}
          placeholder={custom ? "Describe what was done" : "e.g. mild banding on left side"}
          required={custom}
          onChange={(e) => setNotes(e.target.value)}
        />
      </label>
      <button type="submit" className="button" disabled={!allowed}>
        Record
      </button>
    </form>
  );
}

/** Re-reads the clock once a minute so the reminders age while the tab stays open. */
function useNow(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = window.setInterval(() => setNow(Date.now()), 60_000);
    return () => window.clearInterval(timer);
  }, []);
  return now;
}

function LastPerformedCards() {
  const events = useApp((s) => s.maintenanceEvents);
  const now = useNow();
  return (
    <section aria-label="Last performed">
      <h4>Last performed</h4>
      <div className="maint-cards">
        {maintenanceEventTypes
          .filter((t) => t.type !== "CUSTOM")
          .map((t) => {
            const rows = lastPerformed(events, t.type, now);
            return (
              <article key={t.type} className="maint-card" aria-label={t.label}>
                <strong>{t.label}</strong>
                {rows.length === 0 && <p className="muted">Never recorded</p>}
                {rows.map((r) => (
                  <div key={r.machine ?? ""}>
                    <div>{r.machine ?? "machine not recorded"}</div>
                    <div className="muted">{localTime(r.event.occurredAt)}</div>
                    {r.issuedByApp && (
                      <p className="muted">
                        Handed to the spooler by this app — the result was never verified here.
                      </p>
                    )}
                    {r.reminder && <p className="maint-caution">{r.reminder}</p>}
                  </div>
                ))}
              </article>
            );
          })}
      </div>
    </section>
  );
}

function LogTable({ photos }: { photos?: (event: MaintenanceEvent) => React.ReactNode }) {
  const events = useApp((s) => s.maintenanceEvents);
  const loaded = useApp((s) => s.maintenanceLoaded);
  const failed = useApp((s) => s.maintenanceReadFailed);
  const sorted = [...events].sort((a, b) => Date.parse(b.occurredAt) - Date.parse(a.occurredAt));
  let body: React.ReactNode;
  if (failed && !loaded)
    body = <p role="alert">The maintenance log could not be read, so this list is not known.</p>;
  else if (!loaded) body = <p className="muted">Reading the maintenance log…</p>;
  else if (sorted.length === 0)
    body = (
      <p className="muted">No maintenance recorded yet. Use “Record maintenance” above after each routine.</p>
    );
  else
    body = (
      <table className="biz-table" aria-label="Shop log">
        <thead>
          <tr>
            <th>Date</th>
            <th>Event</th>
            <th>Notes</th>
            <th>Operator</th>
            <th>Photos</th>
          </tr>
        </thead>
        <tbody>
          {sorted.map((e) => (
            <tr key={e.id}>
              <td>{localTime(e.occurredAt)}</td>
              <td>{eventLabel(e.eventType)}</td>
              <td>{e.notes}</td>
              <td>{e.operator?.trim() ? e.operator : "—"}</td>
              <td>{photos?.(e)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    );
  return (
    <section aria-label="Shop log">
      <h4>Shop log</h4>
      {body}
    </section>
  );
}

export function ShopLog({
  photos,
  comparison,
}: {
  photos?: (event: MaintenanceEvent) => React.ReactNode;
  comparison?: React.ReactNode;
}) {
  const loaded = useApp((s) => s.maintenanceLoaded);
  return (
    <section className="overview-card" aria-label="Shop maintenance log">
      <h3>Shop maintenance log</h3>
      <p className="muted">
        Everything below is an operator-recorded shop record: entered by hand, or written by this app for a
        command it issued above and marked so in its note. None of it is reported by the printer; the only
        printer-reported figures on this tab are in the ink panel, with the date they were read.
      </p>
      <RecordMaintenance />
      <LastPerformedCards />
      {loaded && comparison}
      <LogTable photos={photos} />
      <p className="muted">
        The reminders are software reminders computed from this log with conservative intervals. No
        maintenance alert on this page comes from the machine.
      </p>
    </section>
  );
}
