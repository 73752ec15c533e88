// The production queue: figures, bulk clearing, the job table in queue order with its row actions,
// and the footer with the queue's ink estimate. The table draws only the rows near the screen, so a
// queue of thousands of jobs stays quick.
import { memo, useEffect, useMemo, useRef, useState } from "react";
import type { JobData, RipResultView } from "../../api/records.gen";
import { ConfirmButton } from "../../components/ConfirmButton";
import { VirtualTable } from "../../components/VirtualTable";
import { printModeLabels, qualityLabel } from "../../model/jobSettings";
import { jobStatusLabel } from "../../model/jobStatus";
import { sizeText } from "../../model/units";
import { appStore, useApp } from "../../store/appStore";
import { assetUrl, saveFileDialog } from "../../store/platform";
import { Metric } from "../business";
import { JobPrintDialog } from "../printing";
import { HandoffDialog } from "../routing";
import { RouteCell, useJobRoute } from "../routing";
import { RoutingRulesEditor } from "../routing";
import type { Destination } from "../routing";
import {
  actionAllowed,
  deleteAllowed,
  inQueueOrder,
  primaryAction,
  ripAllowed,
  swapped,
} from "../../model/jobRules";
import type { PrimaryAction } from "../../model/jobRules";
import { PrintFileDialog } from "./PrintFileDialog";
import type { InkEstimate } from "./queueRules";
import {
  clearGroupLabel,
  fileSafeName,
  inkEstimate,
  printingProgress,
  queueInkTotal,
  statusCounts,
} from "./queueRules";
import type { QueueAction } from "./state";
import { RipProofModal } from "./RipProofModal";
import { useBulkClear } from "./useBulkClear";
import "./queue.css";

const rowHeight = 76;
const columnCount = 11;

const noAdapterTip =
  "This app holds no native printer connection, so the RIP path cannot start a print. Use “Print via system driver…” instead — it goes out through the operating system's own print queue, which is the verified path on this machine.";

type Dialog =
  | { kind: "print"; job: JobData }
  | { kind: "proof"; job: JobData; result: RipResultView }
  | { kind: "printFile"; job: JobData }
  | { kind: "handoff"; job: JobData; folderId: string | null };

async function exportProject(job: JobData) {
  const path = await saveFileDialog({
    defaultPath: `${fileSafeName(job.name)}.quorvex`,
    filters: [{ name: "Quorvex Project", extensions: ["quorvex"] }],
  });
  if (!path) return;
  await appStore.getState().saveJobProject(job.id, path);
}

type RowAction =
  Exclude<PrimaryAction, null> | "proof" | "save" | "holdRelease" | "cancel" | "duplicate" | "export";

type RowProps = {
  job: JobData;
  index: number;
  order: string[];
  estimate: InkEstimate | null;
  result: RipResultView | null;
  onDialog: (d: Dialog) => void;
};

function PrintingStatus({ job }: { job: JobData }) {
  const adapter = useApp((s) => s.connectedAdapterId !== null);
  const status = useApp((s) => s.printerStatus);
  const progress = printingProgress(adapter, status);
  return (
    <div className="queue-progress">
      <div>
        {job.completedQuantity} of {job.quantity} pieces done
      </div>
      {progress.kind === "bar" ? (
        <>
          <progress max={1} value={progress.fraction} />
          {progress.simulated && <div className="muted">Simulated progress</div>}
        </>
      ) : (
        <div className="muted">{progress.text}</div>
      )}
    </div>
  );
}

/** What a row's action buttons act on. */
type RowContext = {
  job: JobData;
  result: RipResultView | null;
  busy: boolean;
  ripping: boolean;
  adapter: boolean;
  printAllowed: boolean;
  routed: Destination | null;
  onDialog: (d: Dialog) => void;
  fromMenu: (e: React.MouseEvent<HTMLElement>) => void;
  run: (work: () => Promise<unknown>) => void;
  act: (action: QueueAction) => void;
  can: (action: QueueAction) => boolean;
  ripJob: (id: string) => Promise<boolean>;
  setMenuOpen: (open: boolean) => void;
};

/**
 * The row actions, in the "More" menu's order, each drawn only where it shows: as the row's primary
 * button, or in its open menu.
 */
const rowActions: Record<RowAction, (c: RowContext) => JSX.Element> = {
  proof: (c) => (
    <button
      key="proof"
      disabled={!c.result}
      title={
        c.result
          ? "Look at the planes this job ripped, and what each one is"
          : "Nothing to look at until this job has been RIPped."
      }
      onClick={(e) => {
        c.fromMenu(e);
        if (c.result) c.onDialog({ kind: "proof", job: c.job, result: c.result });
      }}
    >
      Proof
    </button>
  ),
  rip: (c) => (
    <button
      key="rip"
      disabled={c.busy || c.ripping || !ripAllowed(c.job.status)}
      title="Rasterize this job at full resolution (re-RIP allowed)"
      onClick={() => c.run(() => c.ripJob(c.job.id))}
    >
      {c.ripping ? (
        <>
          <span className="queue-spinner" aria-hidden="true" /> RIPping…
        </>
      ) : (
        "RIP"
      )}
    </button>
  ),
  print: (c) => (
    <button
      key="print"
      disabled={!c.can("PRINT") || !c.adapter}
      title={
        c.adapter
          ? "Rasterizes through the RIP and prints on the connected adapter, after its hardware checklist."
          : noAdapterTip
      }
      onClick={(e) => {
        c.fromMenu(e);
        c.onDialog({ kind: "print", job: c.job });
      }}
    >
      Print
    </button>
  ),
  system: (c) => (
    <button
      key="system"
      disabled={c.busy || !c.printAllowed}
      title={
        c.printAllowed
          ? undefined
          : `This job is ${jobStatusLabel(c.job.status).toLowerCase()} — the system driver path is available from the same states as PRINT.`
      }
      onClick={(e) => {
        c.fromMenu(e);
        void appStore
          .getState()
          .openSystemPrint(c.job.id, c.routed?.kind === "QUEUE" ? c.routed.queue : null);
      }}
    >
      Print via system driver…
    </button>
  ),
  handoff: (c) => (
    <button
      key="handoff"
      title="Writes this job's original artwork plus a manifest into a folder another program watches (an external RIP, a slicer, a laser tool). Delivered means the files are in the folder — nothing more."
      onClick={(e) => {
        c.fromMenu(e);
        c.onDialog({
          kind: "handoff",
          job: c.job,
          folderId: c.routed?.kind === "FOLDER" ? c.routed.folderId : null,
        });
      }}
    >
      Hand off to folder…
    </button>
  ),
  save: (c) => (
    <button
      key="save"
      title="Saves the exact page Send to GT-3 would print, for you to print yourself. Nothing is sent and the job is not marked printed."
      onClick={(e) => {
        c.fromMenu(e);
        c.onDialog({ kind: "printFile", job: c.job });
      }}
    >
      Save print file…
    </button>
  ),
  pauseResume: (c) =>
    c.job.status === "PAUSED" ? (
      <button key="pr" disabled={!c.can("RESUME")} onClick={() => c.act("RESUME")}>
        Resume
      </button>
    ) : (
      <button key="pr" disabled={!c.can("PAUSE")} onClick={() => c.act("PAUSE")}>
        Pause
      </button>
    ),
  holdRelease: (c) =>
    c.job.status === "HELD" ? (
      <button key="hr" disabled={!c.can("RELEASE")} onClick={() => c.act("RELEASE")}>
        Release
      </button>
    ) : (
      <button key="hr" disabled={!c.can("HOLD")} onClick={() => c.act("HOLD")}>
        Hold
      </button>
    ),
  cancel: (c) => (
    <button key="cancel" disabled={!c.can("CANCEL")} onClick={() => c.act("CANCEL")}>
      Cancel
    </button>
  ),
  duplicate: (c) => (
    <button key="dup" disabled={!c.can("DUPLICATE")} onClick={() => c.act("DUPLICATE")}>
      Duplicate
    </button>
  ),
  export: (c) => (
    <button
      key="export"
      title="Save this job as a .quorvex project file (artwork embedded)"
      onClick={() => {
        c.setMenuOpen(false);
        void exportProject(c.job);
      }}
    >
      Export
    </button>
  ),
};

/** The "More" menu lists every row action in the table's order, less the row's primary action. */
const menuOrder = Object.keys(rowActions) as RowAction[];

const JobRow = memo(function JobRow({ job, index, order, estimate, result, onDialog }: RowProps) {
  const artwork = useApp((s) => s.artwork.find((a) => a.id === job.artworkId));
  const platen = useApp((s) => s.platens.find((p) => p.id === job.platenId));
  const unit = useApp((s) => s.unit);
  const adapter = useApp((s) => s.connectedAdapterId !== null);
  const ripping = useApp((s) => s.rippingJobIds.includes(job.id));
  const { jobAction, ripJob, removeJob, reorderJobs } = appStore.getState();
  const [busy, setBusy] = useState(false);
  const [menuOpen, setMenuOpen] = useState(false);
  const menuToggle = useRef<HTMLElement>(null);
  // A dialog opened from the "More" menu outlives the menu item that opened it: focus moves to the
  // menu's toggle first, so the dialog gives it back there when it closes.
  const fromMenu = (e: React.MouseEvent<HTMLElement>) => {
    if (!e.currentTarget.closest(".queue-more__menu")) return;
    menuToggle.current?.focus();
    setMenuOpen(false);
  };
  const route = useJobRoute(job);
  const routed = route.kind === "ROUTED" ? route.destination : null;

  const run = (work: () => Promise<unknown>) => {
    setMenuOpen(false);
    setBusy(true);
    void work().finally(() => setBusy(false));
  };
  const act = (action: QueueAction) => run(() => jobAction(job.id, action));
  const can = (action: QueueAction) => !busy && actionAllowed(action, job.status);
  const printAllowed = actionAllowed("PRINT", job.status);

  const c: RowContext = {
    job,
    result,
    busy,
    ripping,
    adapter,
    printAllowed,
    routed,
    onDialog,
    fromMenu,
    run,
    act,
    can,
    ripJob,
    setMenuOpen,
  };
  const primary = primaryAction(job.status, ripping, adapter, routed?.kind ?? null);
  const thumb = artwork?.thumbPath ? assetUrl(artwork.thumbPath) : null;

  return (
    <tr data-testid={`queue-row-${job.id}`} style={{ height: rowHeight }}>
      <td className="queue-thumb">{thumb ? <img src={thumb} alt="" loading="lazy" /> : "—"}</td>
      <td>
        <div className="queue-clip">{job.name}</div>
        <div className="muted queue-clip">{artwork?.fileName ?? "artwork missing"}</div>
      </td>
      <td>{printModeLabels[job.settings.mode] ?? job.settings.mode}</td>
      <td>{qualityLabel(job.settings.quality)}</td>
      <td>{sizeText(job.placement.widthMm, job.placement.heightMm, unit)}</td>
      <td>{platen?.name ?? job.platenId}</td>
      <td>
        {job.completedQuantity}/{job.quantity}
      </td>
      <td data-testid="est-ink">
        {estimate ? (
          <>
            <div title={estimate.tooltip}>
              {estimate.mlPerPrint.toFixed(1)} mL/print
              {result?.stale && (
                <span
                  className="biz-badge biz-badge--warning"
                  title="Settings changed since the last RIP — re-RIP before printing"
                >
                  stale
                </span>
              )}
            </div>
            <div className="muted">ink ~{estimate.jobCost.toFixed(2)} / job (estimate)</div>
          </>
        ) : (
          <span className="muted">No ink estimate</span>
        )}
      </td>
      <td>
        <span
          className="biz-badge queue-status"
          title={job.status === "ERROR" ? (job.errorMessage ?? undefined) : undefined}
        >
          {jobStatusLabel(job.status)}
        </span>
        {job.status === "PRINTING" && <PrintingStatus job={job} />}
      </td>
      <td>
        <RouteCell job={job} />
      </td>
      <td className="queue-actions">
        <div className="queue-actions__row">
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
          {primary && rowActions[primary](c)}
          <details
            className="queue-more"
            open={menuOpen}
            onToggle={(e) => setMenuOpen((e.currentTarget as HTMLDetailsElement).open)}
          >
            <summary ref={menuToggle}>More</summary>
            {menuOpen && (
              <div className="queue-more__menu">
                {menuOrder.filter((k) => k !== primary).map((k) => rowActions[k](c))}
                <ConfirmButton
                  confirmLabel="Delete?"
                  disabled={busy || !deleteAllowed(job.status)}
                  onConfirm={() => run(() => removeJob(job.id))}
                >
                  <span title={`Delete job "${job.name}" — this cannot be undone`}>Delete</span>
                </ConfirmButton>
              </div>
            )}
          </details>
        </div>
      </td>
    </tr>
  );
});

function BulkClear() {
  const { plan, running, clear } = useBulkClear("pane");
  if (plan.all.length === 0) return null;
  return (
    <div className="biz-actions" role="group" aria-label="Clear in bulk">
      <span>Clear in bulk:</span>
      {plan.groups.map((g) => (
        <button key={g.status} disabled={running} onClick={() => void clear(g.status)}>
          {running ? "Clearing…" : clearGroupLabel(g)}
        </button>
      ))}
      <button disabled={running} onClick={() => void clear(null)}>
        {running ? "Clearing…" : `Clear all ${plan.all.length}`}
      </button>
      <span className="muted">Running, preparing and paused jobs are never included.</span>
    </div>
  );
}

export function QueuePane() {
  const jobs = useApp((s) => s.jobs);
  const unit = useApp((s) => s.unit);
  const ripInfo = useApp((s) => s.ripInfoByJob);
  const costProfile = useApp((s) => s.costProfile);
  const [dialog, setDialog] = useState<Dialog | null>(null);

  useEffect(() => {
    const { refreshJobs, refreshArtwork, refreshPlatens, loadRouting } = appStore.getState();
    void loadRouting();
    void refreshJobs();
    void refreshArtwork();
    void refreshPlatens();
  }, []);
  useEffect(() => {
    void appStore.getState().fetchRipInfos(jobs.map((j) => j.id));
  }, [jobs]);

  const sorted = useMemo(() => inQueueOrder(jobs), [jobs]);
  const order = useMemo(() => sorted.map((j) => j.id), [sorted]);
  const estimates = useMemo(
    () => new Map(sorted.map((j) => [j.id, inkEstimate(ripInfo[j.id]?.coverage, costProfile, j)] as const)),
    [sorted, ripInfo, costProfile],
  );
  const counts = useMemo(() => statusCounts(jobs), [jobs]);
  const count = (...statuses: JobData["status"][]) =>
    counts.filter((c) => statuses.includes(c.status)).reduce((s, c) => s + c.count, 0);
  const errors = count("ERROR");
  const inkTotal = queueInkTotal([...estimates.values()]);

  return (
    <section className="biz-pane queue-pane" aria-label="Production Queue">
      <header>
        <h2>Production Queue</h2>
        <p className="muted">Manage, monitor, and print your production flow. Sizes are shown in {unit}.</p>
      </header>
      <div className="biz-metrics">
        <Metric label="Queued" value={count("READY", "RIP")} hint="Jobs waiting to print" />
        <Metric label="Printing" value={count("PRINTING", "PREPARING")} hint="Jobs in progress" />
        <Metric label="Paused" value={count("PAUSED", "HELD")} hint="Jobs currently held" />
        <Metric label="Completed" value={count("COMPLETE")} hint="Finished queue jobs" />
        <Metric label="Errors" value={errors} hint="Jobs needing attention" warn={errors > 0} />
      </div>
      <RoutingRulesEditor />
      {sorted.length === 0 ? (
        <p className="muted">No jobs queued. Add artwork and press PRINT.</p>
      ) : (
        <>
          <BulkClear />
          <VirtualTable
            className="biz-table queue-table"
            rows={sorted}
            rowHeight={rowHeight}
            columns={columnCount}
            head={
              <tr>
                <th>
                  <span className="biz-sr">Thumbnail</span>
                </th>
                <th>Job</th>
                <th>Mode</th>
                <th>Quality</th>
                <th>Size</th>
                <th>Platen</th>
                <th>Qty</th>
                <th>Est. ink</th>
                <th>Status</th>
                <th>Route</th>
                <th>Actions</th>
              </tr>
            }
            renderRow={(job, i) => (
              <JobRow
                key={job.id}
                job={job}
                index={i}
                order={order}
                estimate={estimates.get(job.id) ?? null}
                result={ripInfo[job.id] ?? null}
                onDialog={setDialog}
              />
            )}
          />
        </>
      )}
      <footer className="muted queue-footer">
        <div>
          {jobs.length} {jobs.length === 1 ? "job" : "jobs"}
          {counts.map(({ status, count: n }) => (
            <span key={status}>
              {" "}
              <span className="biz-badge">{jobStatusLabel(status)}</span> {n}
            </span>
          ))}
        </div>
        <p>
          “Print via system driver…” goes through the OS/vendor driver, not the RIP. The driver lays the
          white; the job’s underbase switch and density reach it, and the dialog lists everything it ignores
          before submitting.
        </p>
        <p>
          Ink figures are UNCALIBRATED vendor-claimed estimates — measured ink calibration is not built yet.
        </p>
        {inkTotal && <p data-testid="queue-ink-total">{inkTotal}</p>}
      </footer>
      {dialog?.kind === "print" && <JobPrintDialog jobId={dialog.job.id} onClose={() => setDialog(null)} />}
      {dialog?.kind === "proof" && (
        <RipProofModal job={dialog.job} result={dialog.result} onClose={() => setDialog(null)} />
      )}
      {dialog?.kind === "printFile" && <PrintFileDialog job={dialog.job} onClose={() => setDialog(null)} />}
      {dialog?.kind === "handoff" && (
        <HandoffDialog
          job={dialog.job}
          folderId={dialog.folderId}
          onClose={() => {
            setDialog(null);
            void appStore.getState().loadRouting();
          }}
        />
      )}
    </section>
  );
}
