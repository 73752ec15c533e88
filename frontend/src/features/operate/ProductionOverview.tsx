// The OPERATE overview: today's output, machine states, the job queue, materials and alerts.
// Every figure says where it came from, or why it is not known.
import { useState } from "react";
import type { PrinterStatus } from "../../api/records.gen";
import { appStore, useApp } from "../../store/appStore";
import { localDayWindow, localOffsetMinutes } from "../business";
import { Badge, Metric } from "../business";
import { useToday } from "../business";
import { jobStatusLabel } from "../../model/jobStatus";
import { DeviceArt } from "../../components/DeviceArt";
import { modelPhotoKind } from "./lineup";
import { queuesOf } from "./machineRows";
import { useShopMachines } from "./MachinesTab";
import type { OperateTab } from "../../store/operateTabs";
import { requestOperateTab } from "../../store/operateTabs";
import type { TodayRow } from "./overview";
import {
  attentionItems,
  overviewFigures,
  productionBadge,
  simulatorConnected,
  todaysEntries,
  todaysProduction,
} from "./overview";
import "./operate.css";

const hhmm = (iso: string) => {
  const d = new Date(iso);
  return Number.isNaN(d.getTime())
    ? iso
    : `${String(d.getHours()).padStart(2, "0")}:${String(d.getMinutes()).padStart(2, "0")}`;
};

function OutcomeBadge({ row }: { row: TodayRow }) {
  const badge = productionBadge(row);
  return (
    <Badge style={badge.tone} title={badge.title}>
      {badge.text}
    </Badge>
  );
}

function Card({
  title,
  count,
  link,
  children,
}: {
  title: string;
  count?: number;
  link?: { label: string; tab: OperateTab };
  children: React.ReactNode;
}) {
  return (
    <section className="overview-card" aria-label={title}>
      <header className="biz-actions">
        <h3>
          {title}
          {count !== undefined && <span className="muted"> {count}</span>}
        </h3>
        {link && (
          <button type="button" className="button button--ghost" onClick={() => requestOperateTab(link.tab)}>
            {link.label}
          </button>
        )}
      </header>
      {children}
    </section>
  );
}

export function ProductionOverview() {
  const s = useApp((st) => st);
  const today = useToday();
  const [refreshing, setRefreshing] = useState(false);
  const status = s.printerStatus as (Partial<PrinterStatus> & { state?: string }) | null;

  const { ctx, rows, machines } = useShopMachines();

  // `today` changes at local midnight, which moves the window.
  const now = Date.now();
  const day = localDayWindow(now, localOffsetMinutes(now)) ?? { startMs: 0, endMs: 0, label: today };
  const {
    native,
    simulated: practiceRuns,
    handoffs,
  } = todaysEntries(s.historyEntries, day.startMs, day.endMs);
  // A simulator that has not answered yet is still only the simulator.
  const simulated = simulatorConnected({
    connectedAdapterId: s.connectedAdapterId,
    adapters: s.adapters,
    statusIsSimulation: status?.isSimulation,
  });
  const figures = overviewFigures({
    history: s.historyEntries,
    historyLoaded: s.historyLoaded,
    dayStartMs: day.startMs,
    dayEndMs: day.endMs,
    liveRealAdapter: s.connectedAdapterId !== null && status !== null && !simulated,
    simulatorOnly: s.connectedAdapterId !== null && simulated,
    // Every printer profile this app holds, built-in ones included: they are the profiles there are.
    profileCount: s.profiles.length,
  });
  const attention = attentionItems({
    jobs: s.jobs,
    alerts: Array.isArray(status?.alerts) ? status.alerts : [],
    machineCount: machines.length,
    adapterConnected: s.connectedAdapterId !== null,
  });
  const queueOwner = (queue: string) =>
    machines.find((p) => queuesOf(p, ctx.queues).some((q) => q.name === queue))?.id ?? null;
  const production = todaysProduction(
    [...native, ...practiceRuns, ...handoffs],
    rows,
    queueOwner,
    s.profiles,
  );
  const openJobs = s.jobs.filter((j) => j.status !== "COMPLETE" && j.status !== "CANCELED");
  const maintenanceToday = s.maintenanceEvents.filter((e) => {
    const t = Date.parse(e.occurredAt);
    return t >= day.startMs && t < day.endMs;
  }).length;

  const refresh = async () => {
    setRefreshing(true);
    const a = appStore.getState();
    await Promise.all([
      a.refreshJobs(),
      a.refreshProfiles(),
      a.refreshHistory(),
      a.refreshMaintenance(),
      a.refreshOrders(),
    ]);
    setRefreshing(false);
  };
  const show = (f: { value: string | null }) => f.value ?? "Not known";
  const dateChip = new Date(now).toLocaleDateString(undefined, {
    weekday: "short",
    day: "numeric",
    month: "short",
  });
  const notices = s.notices.length;

  return (
    <section className="biz overview" aria-label="Production at a glance">
      <header className="biz-actions">
        <div>
          <h2>Production at a glance</h2>
          <p className="muted">
            Today’s output, machine states, the job queue, materials and alerts, in one place.
          </p>
        </div>
        <button type="button" disabled={refreshing} onClick={() => void refresh()}>
          {refreshing ? "Refreshing…" : "Refresh"}
        </button>
        <span className="biz-badge">{dateChip}</span>
      </header>
      <nav className="biz-actions" aria-label="Shortcuts">
        <button type="button" onClick={() => requestOperateTab("QUEUE")}>
          ＋ Add job
        </button>
        <button type="button" onClick={() => requestOperateTab("ORDERS")}>
          New customer
        </button>
        <button type="button" onClick={() => requestOperateTab("COSTING")}>
          Material library
        </button>
        <button type="button" onClick={() => requestOperateTab("COSTING")}>
          Cost estimator
        </button>
        <button type="button" onClick={() => requestOperateTab("MAINTENANCE")}>
          Maintenance log
        </button>
      </nav>
      <div className="biz-metrics">
        <Metric label="Jobs today" value={show(figures.jobsToday)} hint={figures.jobsToday.detail} />
        <Metric label="Pieces completed" value={show(figures.pieces)} hint={figures.pieces.detail} />
        <Metric label="Avg. turnaround" value={show(figures.turnaround)} hint={figures.turnaround.detail} />
        <Metric label="Machine readiness" value={show(figures.readiness)} hint={figures.readiness.detail} />
        <Metric label="Material usage" value="Not known" hint="Not measured across jobs" />
        <Metric label="Estimated profit" value="Not known" hint="Costs and sales are not linked" />
      </div>
      <div className="overview-columns">
        <div>
          <Card
            title="Machine status"
            count={rows.length}
            link={{ label: "View all machines", tab: "MACHINES" }}
          >
            {rows.length === 0 ? (
              <p className="muted">No machine profiles configured.</p>
            ) : (
              <ul className="jobs-list">
                {rows.slice(0, 6).map((r) => (
                  <li key={r.id} className="jobs-row">
                    <span className="machine-row__art">
                      <DeviceArt kind={modelPhotoKind(r.deviceId) ?? (r.profileId ? "generic" : "queue")} />
                    </span>
                    <div className="jobs-row__main">
                      <div title={r.fullName}>{r.name}</div>
                      <div className="muted">{r.route}</div>
                    </div>
                    <span>
                      <Badge style={r.bucket === "READY" || r.bucket === "PRINTING" ? "ok" : "neutral"}>
                        {r.bucket === "UNKNOWN" ? "State not known" : r.state}
                      </Badge>
                      {r.simulated && <Badge style="warning">Simulated</Badge>}
                    </span>
                    <div className="jobs-row__detail muted">
                      {r.why}
                      {r.progress &&
                        ` · ${"fraction" in r.progress ? `${Math.round(r.progress.fraction * 100)} %` : r.progress.text}`}
                    </div>
                  </li>
                ))}
              </ul>
            )}
          </Card>
          <Card title="Job queue" count={openJobs.length} link={{ label: "View queue", tab: "QUEUE" }}>
            {openJobs.length === 0 ? (
              <p className="muted">Queue is empty.</p>
            ) : (
              <table className="biz-table">
                <thead>
                  <tr>
                    <th>Job</th>
                    <th>Mode</th>
                    <th>Qty</th>
                    <th>Status</th>
                  </tr>
                </thead>
                <tbody>
                  {openJobs.slice(0, 6).map((j) => (
                    <tr key={j.id}>
                      <td>{j.name}</td>
                      <td>{j.settings.mode}</td>
                      <td>{j.quantity}</td>
                      <td>
                        <Badge>{jobStatusLabel(j.status)}</Badge>
                      </td>
                    </tr>
                  ))}
                </tbody>
              </table>
            )}
          </Card>
          <Card title="Material usage">
            <p>Usage is not measured yet</p>
            <p className="muted">
              Per-job ink estimates exist after RIP, but there is no trustworthy shop-wide material ledger
              yet.
            </p>
            <button
              type="button"
              className="button button--ghost"
              onClick={() => requestOperateTab("COSTING")}
            >
              Open material library →
            </button>
          </Card>
        </div>
        <div>
          <Card title="Needs attention">
            <p>
              <Badge style="warning">
                {attention.warnings} {attention.warnings === 1 ? "warning" : "warnings"}
              </Badge>
              <Badge>{attention.unknown} not known</Badge>
            </p>
            {attention.items.length === 0 ? (
              <p className="muted">No current queue or connection alerts.</p>
            ) : (
              <ul className="jobs-list">
                {attention.items.slice(0, 5).map((item, i) => (
                  <li key={i} className="jobs-row">
                    <div className="jobs-row__main">
                      <strong>{item.title}</strong>
                      <div className="muted">{item.text}</div>
                    </div>
                  </li>
                ))}
              </ul>
            )}
          </Card>
          <Card title="Today’s production" link={{ label: "View history", tab: "HISTORY" }}>
            {!s.historyLoaded ? (
              <p className="muted">Not known: the print history has not loaded yet.</p>
            ) : production.length === 0 ? (
              <p className="muted">No jobs recorded today.</p>
            ) : (
              <ul className="jobs-list">
                {production.map((r) => (
                  <li key={r.id} className="jobs-row">
                    <div className="jobs-row__main">
                      <div>
                        {hhmm(r.at)} {r.name}
                      </div>
                      <div className="muted">
                        {r.pieces === 1 ? "1 piece" : `${r.pieces} pieces`} · {r.machine}
                      </div>
                    </div>
                    <OutcomeBadge row={r} />
                  </li>
                ))}
              </ul>
            )}
            <p className="muted">From print history</p>
          </Card>
          <Card title="Today’s activity">
            <dl className="overview-activity">
              <dt>Completed jobs</dt>
              <dd>{s.historyLoaded ? native.length : "Not known"}</dd>
              <dt>Spooler handoffs</dt>
              <dd>{s.historyLoaded ? handoffs.length : "Not known"}</dd>
              <dt>Maintenance logged</dt>
              <dd>{s.maintenanceLoaded ? maintenanceToday : "Not known"}</dd>
              {s.ordersLoaded && (
                <>
                  <dt>Orders tracked</dt>
                  <dd>{s.orders.length}</dd>
                </>
              )}
              <dt>Materials in library</dt>
              <dd>{s.substrates.length}</dd>
            </dl>
          </Card>
        </div>
      </div>
      <details>
        <summary>More details about these figures</summary>
        <p>
          Jobs and pieces count only native jobs this app saw finishing; prints handed to an operating-system
          queue are counted apart, as hand-offs, because the app cannot see the spooler finish them.
        </p>
        <p>
          Machine readiness is live only with a real adapter connected. A machine nobody asked reads “State
          not known”, and the simulator is always labelled “Simulated”.
        </p>
        <p>
          Material usage and profit stay unreported until consumption records and cost-to-sale records exist.
        </p>
        {notices > 0 && (
          <p>
            {notices === 1
              ? "1 recent app notice is available in the notification area."
              : `${notices} recent app notices are available in the notification area.`}
          </p>
        )}
      </details>
    </section>
  );
}
