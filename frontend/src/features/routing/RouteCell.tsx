// The queue table's route cell: the job's destination picker and why it goes where it goes.
import { useMemo } from "react";
import type { JobData } from "../../api/records.gen";
import { useApp } from "../../store/appStore";
import type { RouteResolution } from "./routing";
import {
  destinationChoices,
  destinationKey,
  destinationLabel,
  resolutionText,
  resolveRoute,
} from "./routing";
import { reportQueues } from "../../model/printQueues";
import "./routing.css";

/** The print queues of the last hardware report, or null before any scan. */
export function useScannedQueues() {
  const report = useApp((s) => s.hardwareReport);
  return useMemo(() => reportQueues(report), [report]);
}

/** Where routing sends a job now. */
export function useJobRoute(job: JobData): RouteResolution {
  const routing = useApp((s) => s.routing);
  const profile = useApp((s) => s.profiles.find((p) => p.id === job.printerProfileId) ?? null);
  const folders = useApp((s) => s.handoffFolders);
  const queues = useScannedQueues();
  return useMemo(
    () => resolveRoute(job, routing, profile, queues, folders),
    [job, routing, profile, queues, folders],
  );
}

const auto = "";

export type RouteCellProps = { job: JobData };

export function RouteCell({ job }: RouteCellProps) {
  const routing = useApp((s) => s.routing);
  const folders = useApp((s) => s.handoffFolders);
  const saveRouting = useApp((s) => s.saveRouting);
  const queues = useScannedQueues();
  const route = useJobRoute(job);
  const choices = useMemo(() => destinationChoices(queues, folders), [queues, folders]);

  const override = routing.overrides[job.id];
  const overrideKey = override ? destinationKey(override) : auto;
  const overrideLabel = override ? destinationLabel(override, folders) : null;
  const autoText = route.kind === "ROUTED" && !override ? `Auto: ${route.label}` : "Auto";
  const lost = override && !choices.some((c) => c.key === overrideKey);

  const choose = (key: string) => {
    if (key === overrideKey) return;
    const overrides = { ...routing.overrides };
    const chosen = choices.find((c) => c.key === key);
    if (chosen) overrides[job.id] = chosen.destination;
    else delete overrides[job.id];
    void saveRouting({ ...routing, overrides });
  };

  return (
    <div className="route-cell">
      <select
        aria-label={`Route for "${job.name}"`}
        title={overrideLabel ?? autoText}
        value={overrideKey}
        onChange={(e) => choose(e.target.value)}
      >
        <option value={auto}>{autoText}</option>
        {choices.map((c) => (
          <option key={c.key} value={c.key}>
            {c.label}
          </option>
        ))}
        {lost && <option value={overrideKey}>{`Unavailable: ${overrideLabel}`}</option>}
      </select>
      {route.kind === "NONE" ? (
        <div className="muted" title={route.detail ?? undefined}>
          <span className="biz-badge biz-badge--warning">{route.badge}</span> {route.reason}
        </div>
      ) : (
        <div className="muted">{resolutionText(route)}</div>
      )}
    </div>
  );
}
