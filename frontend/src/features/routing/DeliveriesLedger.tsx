// The ledger of hand-off deliveries under the print history, by local day.
import type { HandoffDelivery } from "../../api/records.gen";
import { deliveredMeansText } from "./HandoffDialog";
import { buildLedger } from "./ledger";
import "./routing.css";

/** `deliveries` is null until the ledger has been read. */
export type DeliveriesLedgerProps = { deliveries: HandoffDelivery[] | null };

export function DeliveriesLedger({ deliveries }: DeliveriesLedgerProps) {
  const ledger = buildLedger(deliveries, Date.now(), -new Date().getTimezoneOffset());
  return (
    <section className="deliveries-ledger" aria-label="Handoff deliveries">
      <h3>Handoff deliveries</h3>
      <p className="muted">{deliveredMeansText}</p>
      {ledger.kind === "text" ? (
        <p className="muted">{ledger.text}</p>
      ) : (
        ledger.groups.map((g) => (
          <div key={g.label} className="deliveries-ledger__day">
            <h4>{g.label}</h4>
            <ul>
              {g.rows.map((r) => (
                <li key={r.id} data-testid={`delivery-${r.id}`}>
                  <span className="muted">{r.time}</span> {r.line}
                  <span className="muted">{r.fileNames}</span>
                </li>
              ))}
            </ul>
          </div>
        ))
      )}
    </section>
  );
}
