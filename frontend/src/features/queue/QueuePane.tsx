// The production queue: figures, the job table in queue order with its row actions, and the footer.
import { useEffect, useRef, useState } from "react";
import type { JobData, JobStatus } from "../../api/records.gen";
import { jobStatusNames } from "../../api/records.gen";
import { ConfirmButton } from "../../components/ConfirmButton";
import { sizeText } from "../../model/units";
import { appStore, useApp } from "../../store/appStore";
import { Metric } from "../business/parts";
import { HandoffDialog } from "../routing/HandoffDialog";
import { RouteCell, useJobRoute } from "../routing/RouteCell";
import { RoutingRulesEditor } from "../routing/RoutingRulesEditor";
import { actionAllowed, deleteAllowed, inQueueOrder, primaryAction, ripAllowed, swapped } from "./jobRules";
import type { QueueAction } from "./queueSlice";

const count = (jobs: readonly JobData[], ...statuses: JobStatus[]) =>
  jobs.filter((j) => statuses.includes(j.status)).length;

const noAdapterTip =
  "This app holds no native printer connection, so the RIP path cannot start a print. Use “Print via system driver…” instead — it goes out through the operating system's own print queue, which is the verified path on this machine.";

type RowProps = { job: JobData; index: number; order: string[] };

function JobRow({ job, index, order }: RowProps) {
  const artwork = useApp((s) => s.artwork.find((a) => a.id === job.artworkId));
  const platen = useApp((s) => s.platens.find((p) => p.id === job.platenId));
  const unit = useApp((s) => s.unit);
  const adapter = useApp((s) => s.connectedAdapterId !== null);
  const ripping = useApp((s) => s.rippingJobIds.includes(job.id));
  const { jobAction, ripJob, removeJob, reorderJobs } = appStore.getState();
  const [busy, setBusy] = useState(false);
  const [handingOff, setHandingOff] = useState(false);
  const menu = useRef<HTMLDetailsElement>(null);
  const route = useJobRoute(job);
  const routed = route.kind === "ROUTED" ? route.destination : null;

  const run = (work: () => Promise<unknown>) => {
    if (menu.current) menu.current.open = false;
    setBusy(true);
    void work().finally(() => setBusy(false));
  };
  const act = (action: QueueAction) => run(() => jobAction(job.id, action));
  const can = (action: QueueAction) => !busy && actionAllowed(action, job.status);

  const buttons = {
    rip: (
      <button
        key="rip"
        disabled={busy || ripping || !ripAllowed(job.status)}
        title="Rasterize this job at full resolution (re-RIP allowed)"
        onClick={() => run(() => ripJob(job.id))}
      >
        {ripping ? " RIPping…" : "RIP"}
      </button>
    ),
    print: (
      <button
        key="print"
        disabled={!can("PRINT") || !adapter}
        title={adapter ? "Rasterizes through the RIP and prints on the connected adapter." : noAdapterTip}
        onClick={() => act("PRINT")}
      >
        Print
      </button>
    ),
    pauseResume:
      job.status === "PAUSED" ? (
        <button key="pr" disabled={!can("RESUME")} onClick={() => act("RESUME")}>
          Resume
        </button>
      ) : (
        <button key="pr" disabled={!can("PAUSE")} onClick={() => act("PAUSE")}>
          Pause
        </button>
      ),
    holdRelease:
      job.status === "HELD" ? (
        <button key="hr" disabled={!can("RELEASE")} onClick={() => act("RELEASE")}>
          Release
        </button>
      ) : (
        <button key="hr" disabled={!can("HOLD")} onClick={() => act("HOLD")}>
          Hold
        </button>
      ),
    handoff: (
      <button
        key="handoff"
        title="Writes this job's original artwork plus a manifest into a folder another program watches (an external RIP, a slicer, a laser tool). Delivered means the files are in the folder — nothing more."
        onClick={() => {
          if (menu.current) menu.current.open = false;
          setHandingOff(true);
        }}
      >
        Hand off to folder…
      </button>
    ),
    cancel: (
      <button key="cancel" disabled={!can("CANCEL")} onClick={() => act("CANCEL")}>
        Cancel
      </button>
    ),
    duplicate: (
      <button key="dup" disabled={!can("DUPLICATE")} onClick={() => act("DUPLICATE")}>
        Duplicate
      </button>
    ),
  };
  // The system driver path has its own dialog; until it opens here the row's primary action falls
  // back to the print button.
  const primary = primaryAction(job.status, ripping, adapter, routed?.kind ?? null);
  const primaryKey =
    primary === "rip" || primary === "pauseResume" || primary === "handoff"
      ? primary
      : primary
        ? "print"
        : null;
  const rest = (Object.keys(buttons) as (keyof typeof buttons)[]).filter((k) => k !== primaryKey);

  return (
    <tr data-testid={`queue-row-${job.id}`}>
      <td>
        <div>{job.name}</div>
        <div className="muted">{artwork?.fileName ?? "artwork missing"}</div>
      </td>
      <td>{job.settings.mode}</td>
      <td>{job.settings.quality}</td>
      <td>{sizeText(job.placement.widthMm, job.placement.heightMm, unit)}</td>
      <td>{platen?.name ?? job.platenId}</td>
      <td>
        {job.completedQuantity}/{job.quantity}
      </td>
      <td>
        <span
          className="biz-badge"
          title={job.status === "ERROR" ? (job.errorMessage ?? undefined) : undefined}
        >
          {job.status}
        </span>
      </td>
      <td>
        <RouteCell job={job} />
      </td>
      <td className="queue-actions">
        <button
          aria-label={`Move ${job.name} up`}
          disabled={busy || index === 0}
          onClick={() => run(() => reorderJobs(swapped(order, index, -1)))}
        >
          ▲
        </button>
        <button
          aria-label={`Move ${job.name} down`}
          disabled={busy || index === order.length - 1}
          onClick={() => run(() => reorderJobs(swapped(order, index, 1)))}
        >
          ▼
        </button>
        {primaryKey && buttons[primaryKey]}
        <details className="queue-more" ref={menu}>
          <summary>More</summary>
          <div className="queue-more__menu">
            {rest.map((k) => buttons[k])}
            <ConfirmButton
              confirmLabel="Delete?"
              disabled={busy || !deleteAllowed(job.status)}
              onConfirm={() => run(() => removeJob(job.id))}
            >
              <span title={`Delete job "${job.name}" — this cannot be undone`}>Delete</span>
            </ConfirmButton>
          </div>
        </details>
        {handingOff && (
          <HandoffDialog
            job={job}
            folderId={routed?.kind === "FOLDER" ? routed.folderId : null}
            onClose={() => {
              setHandingOff(false);
              void appStore.getState().loadRouting();
            }}
          />
        )}
      </td>
    </tr>
  );
}

export function QueuePane() {
  const jobs = useApp((s) => s.jobs);
  const unit = useApp((s) => s.unit);
  useEffect(() => {
    const { refreshJobs, refreshArtwork, refreshPlatens, loadRouting } = appStore.getState();
    void loadRouting();
    void refreshJobs();
    void refreshArtwork();
    void refreshPlatens();
  }, []);
  const sorted = inQueueOrder(jobs);
  const order = sorted.map((j) => j.id);
  const errors = count(jobs, "ERROR");
  const present = jobStatusNames.filter((s) => count(jobs, s) > 0);

  return (
    <section className="biz-pane" aria-label="Production Queue">
      <header>
        <h2>Production Queue</h2>
        <p className="muted">Manage, monitor, and print your production flow. Sizes are shown in {unit}.</p>
      </header>
      <div className="biz-metrics">
        <Metric label="Queued" value={count(jobs, "READY", "RIP")} hint="Jobs waiting to print" />
        <Metric label="Printing" value={count(jobs, "PRINTING", "PREPARING")} hint="Jobs in progress" />
        <Metric label="Paused" value={count(jobs, "PAUSED", "HELD")} hint="Jobs currently held" />
        <Metric label="Completed" value={count(jobs, "COMPLETE")} hint="Finished queue jobs" />
        <Metric label="Errors" value={errors} hint="Jobs needing attention" warn={errors > 0} />
      </div>
      <RoutingRulesEditor />
      {sorted.length === 0 ? (
        <p className="muted">No jobs queued. Add artwork and press PRINT.</p>
      ) : (
        <table className="biz-table">
          <thead>
            <tr>
              <th>Job</th>
              <th>Mode</th>
              <th>Quality</th>
              <th>Size</th>
              <th>Platen</th>
              <th>Qty</th>
              <th>Status</th>
              <th>Route</th>
              <th>Actions</th>
            </tr>
          </thead>
          <tbody>
            {sorted.map((job, i) => (
              <JobRow key={job.id} job={job} index={i} order={order} />
            ))}
          </tbody>
        </table>
      )}
      <footer className="muted">
        {jobs.length} {jobs.length === 1 ? "job" : "jobs"}
        {present.map((s) => (
          <span key={s}>
            {" "}
            <span className="biz-badge">{s}</span> {count(jobs, s)}
          </span>
        ))}
      </footer>
    </section>
  );
}
