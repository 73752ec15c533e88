// The production bar's jobs panel: what went to the operating system's print queues and what
// those queues are doing now, and what is still open in the application's queue.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import type { CSSProperties, RefObject } from "react";
import type { HistoryEntry } from "../../api/records.gen";
import { Modal } from "../../components/Modal";
import { appStore, useApp } from "../../store/appStore";
import type { Pill, QueueReading } from "./jobsPanelRules";
import {
  dateTimeText,
  detailShown,
  openJobMeta,
  openJobPill,
  openJobs,
  queuePill,
  sendsOf,
  sentEntries,
  sentPill,
  spoolerNumber,
  spoolerQueries,
} from "./jobsPanelRules";
import { clearGroupLabel } from "./queueRules";
import { useBulkClear } from "./useBulkClear";
import "./queue.css";

/** How often the open panel reads the print queues again. */
const queuePollMs = 4000;
const hhmm = (d: Date) =>
  `${String(d.getHours()).padStart(2, "0")}:${String(d.getMinutes()).padStart(2, "0")}`;

function PillView({ pill }: { pill: Pill }) {
  return (
    <span className={`jobs-pill jobs-pill--${pill.tone}`} title={pill.detail || undefined}>
      {pill.label}
    </span>
  );
}

function Row({ name, meta, pill }: { name: string; meta: string; pill: Pill }) {
  return (
    <li className="jobs-row">
      <div className="jobs-row__main">
        <div className="queue-clip">{name}</div>
        <div className="muted">{meta}</div>
      </div>
      <PillView pill={pill} />
      {detailShown(pill.tone) && pill.detail && <div className="jobs-row__detail muted">{pill.detail}</div>}
    </li>
  );
}

function QueueSettings() {
  const { plan, running, clear } = useBulkClear("panel");
  return (
    <details className="jobs-settings">
      <summary>Queue settings</summary>
      <div className="jobs-settings__menu">
        <p className="muted">
          These actions remove jobs from Quorvex only. The CUPS printer history is not changed.
        </p>
        {plan.all.length === 0 ? (
          <p>There are no jobs that can be cleared safely.</p>
        ) : (
          <>
            <button disabled={running} onClick={() => void clear(null)}>
              {running ? "Clearing…" : `Clear all jobs (${plan.all.length})`}
            </button>
            {plan.groups.map((g) => (
              <button key={g.status} disabled={running} onClick={() => void clear(g.status)}>
                {running ? "Clearing…" : clearGroupLabel(g)}
              </button>
            ))}
          </>
        )}
        {plan.kept > 0 && (
          <p className="muted">{plan.kept} running, preparing or paused job(s) will stay in place.</p>
        )}
      </div>
    </details>
  );
}

/** Where the panel sits: above the button, inside the window and left of the inspector. */
function placement(button: HTMLElement | null, width: number): CSSProperties {
  const rect = button?.getBoundingClientRect();
  const dockTop = document.querySelector(".canvas-dock")?.getBoundingClientRect().top;
  const barBottom = document.querySelector(".top-bar")?.getBoundingClientRect().bottom ?? 0;
  const inspectorLeft = document.getElementById("inspector-panel")?.getBoundingClientRect().left;
  const anchorTop = Math.max(rect?.top ?? window.innerHeight, dockTop ?? 0);
  const rightEdge = Math.min(window.innerWidth, inspectorLeft ?? window.innerWidth) - 16;
  const left = Math.max(16, Math.min(rect?.left ?? 16, rightEdge - width));
  return {
    position: "fixed",
    left,
    bottom: window.innerHeight - (anchorTop - 8),
    width,
    maxHeight: Math.max(120, anchorTop - 8 - barBottom),
  };
}

export type JobsPanelProps = {
  onClose: () => void;
  /** The jobs button, whose presses do not count as presses outside the panel. */
  anchor: RefObject<HTMLElement>;
  /** The GT-3 queue the production bar knows, read with the others. */
  gt3Queue?: string | null;
};

export function JobsPanel({ onClose, anchor, gt3Queue = null }: JobsPanelProps) {
  const jobs = useApp((s) => s.jobs);
  const history = useApp((s) => s.historyEntries);
  const historyLoaded = useApp((s) => s.historyLoaded);
  const panel = useRef<HTMLDivElement>(null);
  const [reading, setReading] = useState<QueueReading>({ kind: "unread" });
  const [checkedAt, setCheckedAt] = useState<Date | null>(null);
  const [style, setStyle] = useState<CSSProperties>({ position: "fixed", visibility: "hidden" });
  const now = new Date();
  const sent = sentEntries(history);
  const queriesKey = JSON.stringify(spoolerQueries(sent, gt3Queue));

  useEffect(() => {
    const { refreshJobs, refreshHistory } = appStore.getState();
    void refreshJobs();
    void refreshHistory();
  }, []);

  const readQueues = useCallback(async () => {
    const queries = JSON.parse(queriesKey) as ReturnType<typeof spoolerQueries>;
    setReading(await appStore.getState().readSpoolers(queries));
    setCheckedAt(new Date());
  }, [queriesKey]);

  useEffect(() => {
    void readQueues();
    const timer = window.setInterval(() => void readQueues(), queuePollMs);
    return () => window.clearInterval(timer);
  }, [readQueues]);

  useLayoutEffect(() => {
    const place = () => setStyle(placement(anchor.current, 420));
    place();
    window.addEventListener("resize", place);
    return () => window.removeEventListener("resize", place);
  }, [anchor]);

  useEffect(() => {
    const onPointer = (e: PointerEvent) => {
      const target = e.target as Node;
      if (panel.current?.contains(target) || anchor.current?.contains(target)) return;
      onClose();
    };
    document.addEventListener("pointerdown", onPointer, true);
    return () => document.removeEventListener("pointerdown", onPointer, true);
  }, [anchor, onClose]);

  const snapshots = reading.kind === "read" ? reading.snapshots : [];
  const nameOfSpoolerJob = (id: string) =>
    history.find((e: HistoryEntry) => e.systemPrint?.spoolerJobId === id)?.job.name ?? null;
  const open = openJobs(jobs);

  return (
    <Modal
      modeless
      panelRef={panel}
      className="jobs-panel"
      label="Jobs and printing status"
      onClose={onClose}
      style={style}
    >
      <header className="jobs-panel__head">
        <strong>Jobs and printing status</strong>
        <span className="muted">{checkedAt ? `Checked ${hhmm(checkedAt)}` : "Reading print queues…"}</span>
        <button type="button" onClick={() => void readQueues()}>
          Refresh
        </button>
        <QueueSettings />
      </header>
      {reading.kind === "failed" && <p className="biz-warning">{reading.error}</p>}

      <section aria-label="Sent to printers">
        <h3>Sent to printers</h3>
        {!historyLoaded ? (
          <p className="muted">Loading print history…</p>
        ) : sent.length === 0 ? (
          <p className="muted">Nothing has been sent to a printer queue yet.</p>
        ) : (
          <ul className="jobs-list">
            {sent.map((e) => {
              const sp = e.systemPrint!;
              const meta = [
                sp.queue,
                ...(sp.spoolerJobId ? [`job ${spoolerNumber(sp.spoolerJobId)}`] : []),
                dateTimeText(e.completedAt, now),
              ].join(" · ");
              return <Row key={e.id} name={e.job.name} meta={meta} pill={sentPill(e, reading)} />;
            })}
          </ul>
        )}
      </section>

      {snapshots.length > 0 && (
        <section aria-label="Printer queues">
          <h3>Printer queues</h3>
          <ul className="jobs-list">
            {snapshots.map((s) => {
              const pill = queuePill(s, nameOfSpoolerJob);
              return (
                <li key={s.queue} className="jobs-row">
                  <div className="jobs-row__main">{s.queue}</div>
                  <PillView pill={pill} />
                  {pill.detail && <div className="jobs-row__detail muted">{pill.detail}</div>}
                </li>
              );
            })}
          </ul>
        </section>
      )}

      <section aria-label="In Quorvex's queue">
        <h3>In Quorvex's queue</h3>
        {open.shown.length === 0 ? (
          <p className="muted">No open jobs.</p>
        ) : (
          <ul className="jobs-list">
            {open.shown.map((j) => {
              const sends = sendsOf(j, history);
              return (
                <Row
                  key={j.id}
                  name={j.name}
                  meta={openJobMeta(j, sends, now)}
                  pill={openJobPill(j, sends, now)}
                />
              );
            })}
          </ul>
        )}
        {open.more > 0 && <p className="muted">+{open.more} more in Production Center</p>}
      </section>

      <footer className="jobs-panel__foot">
        <p className="muted">
          Printer statuses are CUPS's own, read just now. “Sent to printer” means CUPS finished sending the
          job — check the print itself.
        </p>
        <button
          type="button"
          onClick={() => {
            onClose();
            appStore.getState().setArea("OPERATE");
          }}
        >
          Open Production Center
        </button>
      </footer>
    </Modal>
  );
}
