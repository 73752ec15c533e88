// The shop at a glance: each machine's state, today's output, the next jobs, what needs attention
// and what is known about inks and supplies. Nothing is shown as known unless something observed it;
// it reads the store and calls no command itself.
import { useEffect, useMemo, useState } from "react";
import type { ReactNode } from "react";
import type { JobData } from "../../api/records.gen";
import { actions, workspaceActionId } from "../../actions/actions";
import { DeviceArt } from "../../components/DeviceArt";
import { Icon } from "../../components/Icon";
import { Modal } from "../../components/Modal";
import { TabList } from "../../components/TabStrip";
import { jobStatusLabel } from "../../model/jobStatus";
import { appStore, useApp } from "../../store/appStore";
import { assetUrl } from "../../store/platform";
import type { ProvenancedValue } from "../business";
import {
  Badge,
  ageText,
  displayValue,
  localDayWindow,
  localOffsetMinutes,
  runPieces,
  todayFigures,
} from "../business";
import type { Bucket, FullStatus, MachineCard, MachineRow } from "../operate";
import {
  NotSetUpList,
  machineCards,
  machineTiles,
  modelPhotoKind,
  summaryFigures,
  todaysChart,
  todaysJobs,
  useShopMachines,
} from "../operate";
import type { AttentionItem, StatusSeen, SupplyRow } from "./homeModel";
import {
  attentionCounts,
  attentionList,
  chartPoints,
  firstSentence,
  inkRows,
  otherSupplies,
  percent,
  queueRows,
  severityLabel,
  shortSource,
  supplySentence,
} from "./homeModel";
import { useClock } from "./clock";
import "./home.css";

const openOperate = () => void actions.perform(workspaceActionId("operate"));
const pad2 = (n: number) => String(n).padStart(2, "0");
const hhmm = (ms: number) => {
  const d = new Date(ms);
  return `${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
};
/** A total's tooltip: its caveat, or else where it comes from (or why it is not known). */
const totalsTip = (v: ProvenancedValue<number>) => {
  const shown = displayValue(v, String);
  return shown.caveat ?? shown.tag;
};
const plural = (n: number, one: string, many = `${one}s`) => `${n} ${n === 1 ? one : many}`;
const materialTabs = [
  { id: "ink", label: "Ink" },
  { id: "other", label: "Other supplies" },
] as const;

const tileInfo: Record<Bucket, { label: string; glyph: string }> = {
  PRINTING: { label: "Printing", glyph: "▶" },
  READY: { label: "Ready", glyph: "✓" },
  PAUSED: { label: "Paused", glyph: "❚❚" },
  OFFLINE: { label: "Offline", glyph: "⊘" },
  UNKNOWN: { label: "State not known", glyph: "?" },
};
const severityGlyph: Record<AttentionItem["severity"], string> = {
  BLOCKING: "triangle",
  DEGRADED: "triangle",
  UNKNOWN_STATE: "unknown",
  ROUTINE: "check",
};

type Drawer =
  | { kind: "item"; item: AttentionItem }
  | { kind: "machine"; row: MachineRow; card: MachineCard | null }
  | null;

export default function HomeDashboard() {
  const [now, rereadNow] = useClock();
  const [drawer, setDrawer] = useState<Drawer>(null);
  const [allItems, setAllItems] = useState(false);
  const [tab, setTab] = useState<"ink" | "other">("ink");

  useEffect(() => {
    const a = appStore.getState();
    void a.refreshHistory();
    void a.refreshMaintenance();
  }, []);
  const refresh = () => {
    rereadNow();
    const a = appStore.getState();
    void a.refreshHistory();
    void a.refreshMaintenance();
  };

  const ready = useApp((s) => s.startupReady);
  const bootFailed = useApp((s) => s.bootFailed);
  const status = useApp((s) => s.printerStatus) as StatusSeen | null;
  const jobsRaw = useApp((s) => s.jobs);
  const history = useApp((s) => s.historyEntries);
  const historyLoaded = useApp((s) => s.historyLoaded);
  const maintenance = useApp((s) => s.maintenanceEvents);
  const maintenanceLoaded = useApp((s) => s.maintenanceLoaded);
  const icc = useApp((s) => s.iccProfiles);
  const profiles = useApp((s) => s.profiles);
  const { ctx, rows, machines, notSetUp } = useShopMachines();
  const activeProfileId = useApp((s) => s.activeProfileId);
  const connectedAdapterId = useApp((s) => s.connectedAdapterId);
  const cards = useMemo(
    () =>
      machineCards({
        profiles: machines,
        queues: ctx.queues,
        connection:
          activeProfileId && connectedAdapterId
            ? {
                profileId: activeProfileId,
                adapterId: connectedAdapterId,
                status: status as FullStatus | null,
              }
            : null,
      }),
    [machines, ctx.queues, activeProfileId, connectedAdapterId, status],
  );

  const jobs = ready && !bootFailed.includes("the job queue") ? jobsRaw : null;
  const iccRead = ready && !bootFailed.includes("ICC profiles") ? icc : null;
  const queueRoute = ctx.queues.length > 0;
  const items = useMemo(
    () =>
      attentionList({
        status,
        queueRoute,
        jobs,
        iccProfiles: iccRead,
        maintenance: maintenanceLoaded ? maintenance : null,
        nowMs: now,
      }),
    [status, queueRoute, jobs, iccRead, maintenance, maintenanceLoaded, now],
  );
  const ink = useMemo(() => inkRows(status), [status]);
  const others = useMemo(() => otherSupplies(), []);

  const day = localDayWindow(now, localOffsetMinutes(now));
  const today = useMemo(
    () =>
      historyLoaded && day
        ? todaysJobs({
            history,
            dayStartMs: day.startMs,
            dayEndMs: day.endMs,
            offsetMinutes: localOffsetMinutes(now),
            rows,
            profiles,
            pieces: runPieces,
          })
        : null,
    [historyLoaded, history, day?.startMs, day?.endMs, now, rows, profiles], // eslint-disable-line react-hooks/exhaustive-deps
  );
  const sentToday = useMemo(() => {
    const sent = new Map<string, string>();
    if (!day) return sent;
    for (const e of history) {
      const ms = Date.parse(e.completedAt);
      if (e.systemPrint && ms >= day.startMs && ms < day.endMs) sent.set(e.job.id, e.systemPrint.queue);
    }
    return sent;
  }, [history, day?.startMs, day?.endMs]); // eslint-disable-line react-hooks/exhaustive-deps
  // Today's totals are the business workspace's own, with their caveats; the tiles show them.
  const totals = useMemo(
    () =>
      todayFigures({
        nowMs: now,
        offsetMinutes: localOffsetMinutes(now),
        history: historyLoaded ? history : null,
        ripInfo: null,
        orders: null,
      }),
    [now, historyLoaded, history],
  );
  const figures = summaryFigures({
    jobsToday: today,
    completed: totals.jobsCompleted,
    pieces: totals.piecesCompleted,
    jobs,
    sentJobIds: new Set(sentToday.keys()),
  });
  const tiles = machineTiles(ready ? rows : null);
  const dateChip = new Date(now).toLocaleDateString(undefined, {
    weekday: "short",
    day: "numeric",
    month: "short",
  });
  const counts = attentionCounts(items);
  const shownItems = allItems ? items : items.slice(0, 3);

  return (
    <section className="home" aria-label="Your shop, at a glance">
      <header className="home__header">
        <div>
          <h2>Your shop, at a glance</h2>
          <p className="muted">Machine states, today’s output, and the next jobs in line.</p>
        </div>
        <button type="button" className="button button--ghost" onClick={refresh}>
          Refresh
        </button>
        <span className="biz-badge" title={day?.label}>
          Today {dateChip}
        </span>
      </header>

      <section className="home__strip" aria-label="Shop status">
        <div className="home__strip-group" role="group" aria-labelledby="home-machines-group">
          <div className="home__strip-head">
            <h3 id="home-machines-group">Machines</h3>
            <span className="muted">
              {ready ? `${plural(rows.length, "machine")}, counted by state` : "Machine list not loaded"}
            </span>
            {ready && notSetUp.length > 0 && (
              <button
                type="button"
                className="button button--ghost"
                onClick={() => document.getElementById("not-set-up")?.focus()}
              >
                {plural(notSetUp.length, "workflow")} not set up
              </button>
            )}
          </div>
          <div className="home__tiles">
            {tiles.map((t) => (
              <Tile
                key={t.bucket}
                label={tileInfo[t.bucket].label}
                glyph={tileInfo[t.bucket].glyph}
                value={t.count === null ? "Not known" : String(t.count)}
                reason={t.reason}
                simulated={t.simulated}
              />
            ))}
          </div>
        </div>
        <div className="home__strip-group" role="group" aria-labelledby="home-today-group">
          <div className="home__strip-head">
            <h3 id="home-today-group">Today</h3>
            <span className="muted">From print history and the job list</span>
          </div>
          <div className="home__tiles">
            <Tile
              label="Jobs sent"
              value={figures.jobsCompleted.value === null ? "Not known" : String(figures.jobsCompleted.value)}
              reason={figures.jobsCompleted.reason}
              title={totalsTip(totals.jobsCompleted)}
            />
            <Tile
              label="Pieces"
              value={
                figures.piecesCompleted.value === null ? "Not known" : String(figures.piecesCompleted.value)
              }
              reason={figures.piecesCompleted.reason}
              title={totalsTip(totals.piecesCompleted)}
            />
            <Tile
              label="In queue"
              value={figures.jobsInQueue.value === null ? "Not known" : String(figures.jobsInQueue.value)}
              reason={figures.jobsInQueue.reason}
            />
            <Tile label="Avg turnaround" value="Not known" reason={figures.turnaround.reason} />
          </div>
        </div>
      </section>

      <div className="home__columns">
        <div className="home__column">
          <Card
            title="Machines"
            count={ready ? plural(rows.length, "machine") : "Not known"}
            action={
              <button
                type="button"
                className="button"
                onClick={() => appStore.getState().setChooserOpen(true)}
              >
                Manage devices
              </button>
            }
          >
            <div
              className={`home__machines ${rows.length === 1 && notSetUp.length ? "is-side-by-side" : ""}`}
            >
              <div>
                {!ready ? (
                  <p className="muted">Not known: the machine list has not loaded.</p>
                ) : rows.length === 0 ? (
                  <p className="muted">No machines yet. Add one to see its state here.</p>
                ) : (
                  <ul className="home__machine-list">
                    {rows.map((r) => (
                      <MachineItem
                        key={r.id}
                        row={r}
                        now={now}
                        onDetails={() =>
                          setDrawer({
                            kind: "machine",
                            row: r,
                            card: cards.find((c) => c.id === r.id) ?? null,
                          })
                        }
                      />
                    ))}
                  </ul>
                )}
              </div>
              <NotSetUpList />
            </div>
          </Card>
          <QueueCard jobs={jobs} sentToday={sentToday} now={now} />
          <Card
            title="Materials & supplies"
            action={
              <button type="button" className="button button--ghost" onClick={openOperate}>
                Open production
              </button>
            }
          >
            <TabList
              label="Materials"
              tabs={materialTabs}
              selected={tab}
              onSelect={setTab}
              className="home__tabs"
              tabClassName={(chosen) => `button ${chosen ? "button--primary" : ""}`}
            />
            <div role="tabpanel" aria-label={tab === "ink" ? "Ink" : "Other supplies"}>
              <ul className="home__supplies">
                {(tab === "ink" ? ink : others).map((r, i) => (
                  <SupplyItem key={`${r.label}-${i}`} row={r} />
                ))}
              </ul>
            </div>
            {tab === "ink" && <p className="muted">{supplySentence(others)}</p>}
          </Card>
        </div>
        <div className="home__column">
          <Card title="Needs attention">
            <p className="home__counts">
              <Badge style="warning">{plural(counts.warnings, "warning")}</Badge>
              <Badge>{counts.notKnown} not known</Badge>
            </p>
            <ul className="home__items">
              {shownItems.map((item) => (
                <li key={item.id} className={`home__item home__item--${item.severity.toLowerCase()}`}>
                  <Icon name={severityGlyph[item.severity]} />
                  <div className="home__item-main">
                    <strong>{item.headline}</strong>
                    <div>{firstSentence(item.detail)}</div>
                    <div className="muted">
                      {severityLabel(item)} · <span title={item.source}>{shortSource(item.source)}</span> ·
                      checked {hhmm(now)}
                    </div>
                  </div>
                  <button
                    type="button"
                    className="button button--ghost"
                    onClick={() => setDrawer({ kind: "item", item })}
                  >
                    Details
                  </button>
                </li>
              ))}
            </ul>
            {items.length > 3 && (
              <button type="button" className="button button--ghost" onClick={() => setAllItems(!allItems)}>
                {allItems ? "Show fewer" : `View all ${items.length}`}
              </button>
            )}
          </Card>
          <TodayCard jobs={today} />
        </div>
      </div>
      {drawer && <DetailsDrawer drawer={drawer} onClose={() => setDrawer(null)} />}
    </section>
  );
}

function Card({
  title,
  count,
  action,
  children,
}: {
  title: string;
  count?: string;
  action?: ReactNode;
  children: ReactNode;
}) {
  const id = `home-card-${title.replace(/[^a-z]/gi, "").toLowerCase()}`;
  return (
    <section className="home__card" aria-labelledby={id}>
      <header className="home__card-head">
        <h3 id={id}>{title}</h3>
        {count && <span className="muted">{count}</span>}
        {action}
      </header>
      {children}
    </section>
  );
}

function Tile({
  label,
  value,
  reason,
  glyph,
  simulated = 0,
  title,
}: {
  label: string;
  value: string;
  reason: string;
  glyph?: string;
  simulated?: number;
  title?: string;
}) {
  return (
    <div className="home__tile" title={title}>
      <div className="home__tile-label">
        {glyph && <span aria-hidden="true">{glyph} </span>}
        {label}
      </div>
      <div className="home__tile-value">{value}</div>
      <div className="muted home__tile-reason">{reason}</div>
      {simulated > 0 && <div className="muted">Includes {simulated} simulated</div>}
    </div>
  );
}

function MachineItem({ row: r, now, onDetails }: { row: MachineRow; now: number; onDetails: () => void }) {
  const tone = r.fault
    ? "warning"
    : r.bucket === "PAUSED"
      ? "neutral"
      : r.bucket === "OFFLINE"
        ? "warning"
        : "ok";
  const checked = r.queueState.checkedAt ? Date.parse(r.queueState.checkedAt) : NaN;
  const lastAt = r.lastJob ? Date.parse(r.lastJob.at) : NaN;
  return (
    <li className="home__machine">
      <span className="machine-row__art">
        <DeviceArt kind={modelPhotoKind(r.deviceId) ?? (r.profileId ? "generic" : "queue")} />
      </span>
      <div className="home__machine-main">
        <div>
          <strong title={r.fullName}>{r.name}</strong>{" "}
          {r.bucket === "UNKNOWN" ? (
            <Badge>State not known</Badge>
          ) : (
            <>
              {r.simulated && <Badge style="warning">Simulated</Badge>} <Badge style={tone}>{r.state}</Badge>
            </>
          )}
        </div>
        <div className="muted">
          {r.route}
          {r.queueName && ` · ${r.queueName}`}
        </div>
        <dl className="home__facts">
          <dt>Print queue</dt>
          <dd>
            {r.queueState.word}
            {Number.isFinite(checked) && ` · checked ${hhmm(checked)}`}
          </dd>
          <dt>Printer state</dt>
          <dd>
            {r.state}
            {r.why && ` · ${r.why}`}
          </dd>
        </dl>
        {r.lastJob && (
          <div className="muted">
            Last job {r.lastJob.name} · {plural(r.lastJob.pieces, "piece")}{" "}
            {r.lastJob.handoff ? "sent" : "recorded"}
            {Number.isFinite(lastAt) && ` ${hhmm(lastAt)}`}
          </div>
        )}
        {r.progress &&
          ("fraction" in r.progress && !r.simulated ? (
            <div
              className="home__bar"
              role="progressbar"
              aria-valuenow={Math.round(r.progress.fraction * 100)}
            >
              <span style={{ width: `${Math.round(r.progress.fraction * 100)}%` }} />
              {Math.round(r.progress.fraction * 100)} % · reported by the machine
            </div>
          ) : (
            <div className="home__bar home__bar--hatched">
              {"text" in r.progress ? r.progress.text : "Progress not known"}
              {r.lastJob && Number.isFinite(lastAt) && ` · ${ageText(Math.max(0, now - lastAt))} since sent`}
            </div>
          ))}
      </div>
      <button type="button" className="button button--ghost" onClick={onDetails}>
        Details
      </button>
    </li>
  );
}

function QueueCard({
  jobs,
  sentToday,
  now,
}: {
  jobs: readonly JobData[] | null;
  sentToday: ReadonlyMap<string, string>;
  now: number;
}) {
  const artwork = useApp((s) => s.artwork);
  const rows = jobs ? queueRows(jobs, sentToday) : [];
  return (
    <Card
      title="Current job queue"
      count={jobs ? plural(rows.length, "job") : "Not known"}
      action={
        <button type="button" className="button" onClick={openOperate}>
          View all jobs
        </button>
      }
    >
      {!jobs ? (
        <p className="muted">Job list not loaded. It arrives with the app’s records.</p>
      ) : rows.length === 0 ? (
        <p className="muted">No jobs queued. Add a job to start production. Job list · {hhmm(now)}</p>
      ) : (
        <table className="biz-table home__queue">
          <thead>
            <tr>
              <th>#</th>
              <th>
                <span className="visually-hidden">Picture</span>
              </th>
              <th>Job</th>
              <th>Pieces</th>
              <th>Status</th>
            </tr>
          </thead>
          <tbody>
            {rows.slice(0, 6).map((r) => {
              const art = artwork.find((a) => a.id === r.job.artworkId);
              return (
                <tr key={r.job.id}>
                  <td>{r.number}</td>
                  <td>
                    <JobPicture path={art?.thumbPath || art?.previewPath || null} />
                  </td>
                  <td className="home__job-name">
                    <div>{r.job.name}</div>
                    <div className="muted">{r.job.settings.substrate || "Product not set"}</div>
                  </td>
                  <td>{r.pieces}</td>
                  <td>
                    {r.sentTo ? `Sent to ${r.sentTo} · finish not reported` : jobStatusLabel(r.job.status)}
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
    </Card>
  );
}

/** The job's artwork: its thumbnail, else its preview, else a file glyph. */
function JobPicture({ path }: { path: string | null }) {
  const [failed, setFailed] = useState<string | null>(null);
  if (!path || path === failed) return <Icon name="file" />;
  return (
    <img className="home__thumb" src={assetUrl(path)} alt="" loading="lazy" onError={() => setFailed(path)} />
  );
}

function SupplyItem({ row }: { row: SupplyRow }) {
  const shown = displayValue(row.amount, () => percent(row.amount) ?? "");
  const tip = row.amount.known ? (row.amount.caveat ?? shown.tag) : (row.howToKnow ?? row.amount.why);
  return (
    <li className="home__supply" title={tip}>
      <span className="home__supply-label">{row.label}</span>
      {row.amount.known ? (
        <span>
          {percent(row.amount)} <span className="muted">{shown.tag}</span>
        </span>
      ) : (
        <span>
          <Badge>Not known</Badge> <span className="muted">{firstSentence(row.amount.why)}</span>
        </span>
      )}
    </li>
  );
}

const outcomeText = {
  HANDOFF: "Finish not reported",
  COMPLETE: "Run recorded",
  ERROR: "Error",
  CANCELED: "Cancelled",
  OTHER: "Recorded",
} as const;

function TodayCard({ jobs }: { jobs: ReturnType<typeof todaysJobs> | null }) {
  const chart = jobs ? todaysChart(jobs) : [];
  const done = jobs?.filter((j) => j.outcome === "HANDOFF" || j.outcome === "COMPLETE") ?? [];
  const points = chartPoints(done.map((j, i) => ({ atMs: j.atMs, count: i + 1 })));
  const newest = jobs ? [...jobs].reverse().slice(0, 6) : [];
  return (
    <Card
      title="Today’s production"
      action={
        <button type="button" className="button button--ghost" onClick={openOperate}>
          View reports
        </button>
      }
    >
      {!jobs ? (
        <p className="muted">Not known: the print history has not loaded yet.</p>
      ) : (
        <>
          {chart.length >= 2 && (
            <figure className="home__chart">
              <svg
                viewBox="0 0 360 96"
                preserveAspectRatio="none"
                role="img"
                aria-label="Running total today"
              >
                <path d="M8 88H352M8 8V88" stroke="currentColor" strokeWidth="1" fill="none" />
                <polyline
                  points={points.map((p) => `${p.x},${p.y}`).join(" ")}
                  fill="none"
                  stroke="currentColor"
                  strokeWidth="2"
                />
              </svg>
              <figcaption className="muted">
                {chart[0]!.time} · Sent or recorded today, running total · {chart.at(-1)!.time} ·{" "}
                {chart.at(-1)!.count}
              </figcaption>
            </figure>
          )}
          {jobs.length === 0 ? (
            <p className="muted">No jobs recorded today.</p>
          ) : (
            <ul className="home__today">
              {newest.map((j) => (
                <li key={j.id}>
                  <span>{j.time}</span>
                  <span className="home__job-name">
                    {j.name}
                    <span className="muted">
                      {" "}
                      {j.machine} · {plural(j.pieces, "piece")}
                    </span>
                  </span>
                  <Badge style={j.outcome === "ERROR" ? "warning" : "neutral"}>
                    {outcomeText[j.outcome]}
                  </Badge>
                </li>
              ))}
            </ul>
          )}
          {jobs.length > 6 && <p className="muted">{jobs.length - 6} earlier today not shown.</p>}
          {jobs.length > 0 && chart.length < 2 && (
            <p className="muted">A chart appears after two or more timed jobs.</p>
          )}
        </>
      )}
      <p className="muted">From print history</p>
    </Card>
  );
}

function DetailsDrawer({ drawer, onClose }: { drawer: NonNullable<Drawer>; onClose: () => void }) {
  const title = drawer.kind === "item" ? "Alert details" : "Machine details";
  return (
    <Modal label={title} onClose={onClose} className="home-drawer" initialFocus=".home-drawer__close">
      <header className="home-drawer__head modal__head">
        <h2>{title}</h2>
        <button type="button" className="button home-drawer__close" aria-label="Close" onClick={onClose}>
          ×
        </button>
      </header>
      {drawer.kind === "item" ? (
        <>
          <p>
            <strong>{drawer.item.headline}</strong>
          </p>
          <dl className="home-drawer__facts">
            <dt>Severity</dt>
            <dd>{severityLabel(drawer.item)}</dd>
            <dt>Impact</dt>
            <dd className="home-drawer__impact">{drawer.item.detail}</dd>
            <dt>Suggested action</dt>
            <dd>{drawer.item.whatToDo ?? "No action is available."}</dd>
            <dt>Source</dt>
            <dd>{drawer.item.source}</dd>
          </dl>
        </>
      ) : (
        <>
          <p>
            <strong>{drawer.row.name}</strong>
          </p>
          <dl className="home-drawer__facts">
            {drawer.row.fullName !== drawer.row.name && (
              <>
                <dt>Profile</dt>
                <dd>{drawer.row.fullName}</dd>
              </>
            )}
            <dt>Connection</dt>
            <dd>{drawer.row.route}</dd>
            <dt>What the app knows</dt>
            <dd>
              {drawer.card ? (
                <>
                  <strong>{drawer.card.presence.label}</strong> {drawer.card.presence.detail}
                </>
              ) : (
                `${drawer.row.state}${drawer.row.why ? ` — ${drawer.row.why}` : ""}`
              )}
            </dd>
            {drawer.card && drawer.card.cannotReport.length > 0 && (
              <>
                <dt>Unavailable data</dt>
                <dd>
                  <ul className="home-drawer__unavailable">
                    {drawer.card.cannotReport.map((entry) => {
                      const [head, ...rest] = entry.split(" — ");
                      const tail = rest.join(" — ");
                      return (
                        <li key={entry}>
                          <strong>{head}</strong>
                          {tail && ` ${tail.charAt(0).toUpperCase()}${tail.slice(1)}`}
                        </li>
                      );
                    })}
                  </ul>
                </dd>
              </>
            )}
          </dl>
        </>
      )}
    </Modal>
  );
}
