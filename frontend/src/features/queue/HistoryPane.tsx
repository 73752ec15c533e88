// Print history: every completed print and system hand-off, newest first, each reprintable.
import { useCallback, useEffect, useMemo, useState } from "react";
import type { HandoffDelivery, HistoryEntry } from "../../api/records.gen";
import { VirtualTable } from "../../components/VirtualTable";
import { sizeText } from "../../model/units";
import { appStore, useApp } from "../../store/appStore";
import { Metric } from "../business";
import { DeliveriesLedger } from "../routing";
import "./queue.css";

const rowHeight = 44;

const recordedText = (iso: string) => {
  const d = new Date(iso);
  return Number.isNaN(d.getTime())
    ? iso
    : d.toLocaleString(undefined, {
        year: "numeric",
        month: "short",
        day: "numeric",
        hour: "2-digit",
        minute: "2-digit",
      });
};

function SentBadge({ entry }: { entry: HistoryEntry }) {
  const sp = entry.systemPrint;
  if (!sp) return null;
  const title =
    `Handed to the operating system's print queue "${sp.queue}"` +
    (sp.spoolerJobId ? ` as spooler job ${sp.spoolerJobId}.` : "; the spooler reported no job id.") +
    " This app cannot observe the spooler, so it recorded the hand-off, not a completion — check the OS print queue for what happened after that.";
  return (
    <span className="biz-badge" title={title}>
      sent to {sp.queue}
      {sp.spoolerJobId ? ` · job ${sp.spoolerJobId}` : ""}
    </span>
  );
}

export function HistoryPane() {
  const entries = useApp((s) => s.historyEntries);
  const loaded = useApp((s) => s.historyLoaded);
  const readFailed = useApp((s) => s.historyReadFailed);
  const unit = useApp((s) => s.unit);
  const [reprinting, setReprinting] = useState<string | null>(null);
  const [deliveries, setDeliveries] = useState<HandoffDelivery[] | null>(null);
  useEffect(() => {
    const { refreshHistory, readDeliveries } = appStore.getState();
    void refreshHistory();
    void readDeliveries().then(setDeliveries);
  }, []);

  const sorted = useMemo(
    () =>
      [...entries].sort((a, b) =>
        a.completedAt < b.completedAt ? 1 : a.completedAt > b.completedAt ? -1 : 0,
      ),
    [entries],
  );
  const direct = entries.filter((e) => !e.systemPrint).length;
  const figure = (n: number) => (loaded ? n : "Not known");
  const hint = (text: string) => (loaded ? text : "History not loaded");

  const reprint = useCallback((id: string) => {
    setReprinting(id);
    const { reprintFromHistory, refreshHistory } = appStore.getState();
    void reprintFromHistory(id)
      .then(() => refreshHistory())
      .finally(() => setReprinting(null));
  }, []);

  return (
    <section className="biz-pane" aria-label="Print History">
      <header>
        <h2>Print History</h2>
        <p className="muted">
          Completed prints stay here after the live queue is cleared. Reprint an exact job or inspect its
          archived settings.
        </p>
      </header>
      <div className="biz-metrics">
        <Metric label="Total records" value={figure(entries.length)} hint={hint("Durable archived jobs")} />
        <Metric label="Direct records" value={figure(direct)} hint={hint("Recorded by Quorvex")} />
        <Metric
          label="System handoffs"
          value={figure(entries.length - direct)}
          hint={hint("Sent to an OS queue")}
        />
        <Metric
          label="Total quantity"
          value={figure(entries.reduce((sum, e) => sum + e.job.quantity, 0))}
          hint={hint("Units across records")}
        />
      </div>
      {!loaded ? (
        <p className="muted">
          {readFailed
            ? "Print history could not be read, so this list is not known."
            : "Reading print history…"}
        </p>
      ) : sorted.length === 0 ? (
        <p className="muted">
          No prints recorded yet. Finished jobs and prints handed to an operating-system print queue are both
          archived here automatically.
        </p>
      ) : (
        <VirtualTable
          className="biz-table queue-table"
          rows={sorted}
          rowHeight={rowHeight}
          columns={8}
          head={
            <tr>
              <th>Recorded</th>
              <th>Job</th>
              <th>Mode</th>
              <th>Quality</th>
              <th>Qty</th>
              <th>Size</th>
              <th>Raster hash</th>
              <th>Reprint</th>
            </tr>
          }
          renderRow={(e) => (
            <tr key={e.id} data-testid={`history-row-${e.id}`} style={{ height: rowHeight }}>
              <td>{recordedText(e.completedAt)}</td>
              <td>
                {e.job.name} <SentBadge entry={e} />
              </td>
              <td>{e.job.settings.mode}</td>
              <td>{e.job.settings.quality}</td>
              <td>{e.job.quantity}</td>
              <td>{sizeText(e.job.placement.widthMm, e.job.placement.heightMm, unit)}</td>
              <td>
                {e.settingsHash ? (
                  <span title={e.settingsHash}>{e.settingsHash.slice(0, 10)}</span>
                ) : (
                  <span title="Recorded before raster hashing — drift detection unavailable for this entry">
                    pre-hash record
                  </span>
                )}
              </td>
              <td>
                <button
                  disabled={reprinting !== null}
                  title="Recreates this job from its stored snapshot at the end of the queue and re-RIPs it. Warnings appear if the platen, printer profile or artwork changed since this print."
                  onClick={() => reprint(e.id)}
                >
                  {reprinting === e.id ? " Reprinting…" : "Reprint exact job"}
                </button>
              </td>
            </tr>
          )}
        />
      )}
      {loaded && entries.some((e) => !e.settingsHash) && (
        <p className="muted">
          Entries marked “pre-hash record” were recorded before raster hashing — drift detection is
          unavailable for them, so a reprint cannot verify that today’s raster matches the original.
        </p>
      )}
      <DeliveriesLedger deliveries={deliveries} />
    </section>
  );
}
