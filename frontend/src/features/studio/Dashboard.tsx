// The studio dashboard: a folding bar of the studio's facts over a sheet of cards (queue, preflight,
// cost…), the preflight verdict, the rows of a check and the queue's job state chip.
import type { ReactNode } from "react";
import { useEffect, useState } from "react";
import { jobChip } from "../../model/jobChip";

export type StudioFact = { name: string; value: ReactNode };

/** The folding dashboard bar: the studio's facts, and a sheet of its cards. */
export function Dashboard({ facts, children }: { facts: StudioFact[]; children: ReactNode }) {
  const [open, setOpen] = useState(false);
  useEffect(() => {
    if (!open) return;
    const close = (e: KeyboardEvent) => {
      if (e.key === "Escape") setOpen(false);
    };
    window.addEventListener("keydown", close);
    return () => window.removeEventListener("keydown", close);
  }, [open]);
  return (
    <div className="studio-dashboard">
      <div className="studio-dashboard__bar">
        {facts.map((f) => (
          <span key={f.name}>
            <strong>{f.name}</strong> {f.value}
          </span>
        ))}
        <button type="button" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
          {open ? "Hide details" : "Show details"}
        </button>
      </div>
      {open && <div className="studio-dashboard__sheet">{children}</div>}
    </div>
  );
}

/** One card of the dashboard's sheet, headed by its name. */
export function DashboardCard({
  label,
  title = label,
  children,
}: {
  label: string;
  title?: ReactNode;
  children?: ReactNode;
}) {
  return (
    <section className="studio-card-panel" aria-label={label}>
      <h3>{title}</h3>
      {children}
    </section>
  );
}

export function Verdict({ ready, readyText }: { ready: boolean; readyText: string }) {
  return ready ? (
    <span className="verdict is-good">✓ {readyText}</span>
  ) : (
    <span className="verdict is-warning">⚠ Review required</span>
  );
}

export type CheckState = "PASS" | "FAIL" | "UNKNOWN";
export type CheckRow = { state: CheckState; label: string; detail: string };
const checkSymbol: Record<CheckState, string> = { PASS: "✓", FAIL: "!", UNKNOWN: "?" };

/** A check's rows, each with its state's symbol. */
export function CheckRows({ rows }: { rows: readonly CheckRow[] }) {
  return (
    <ul className="studio-rows">
      {rows.map((r) => (
        <li key={r.label} data-state={r.state}>
          <span aria-hidden="true">{checkSymbol[r.state]}</span> <strong>{r.label}</strong> {r.detail}
        </li>
      ))}
    </ul>
  );
}

export function JobStateChip({ status, sent }: { status: string; sent: boolean }) {
  const chip = jobChip(status, sent);
  return (
    <span className={`job-chip is-${chip.tone}`}>
      {chip.symbol && <span aria-hidden="true">{chip.symbol} </span>}
      {chip.label}
    </span>
  );
}
