// Clearing finished and waiting jobs in bulk, shared by the queue pane and the jobs panel: asks
// first, deletes one job after another and reports how far it got.
import { useState } from "react";
import type { JobStatus } from "../../api/records.gen";
import { appStore, useApp } from "../../store/appStore";
import { askYesNo } from "../../store/platform";
import { clearOneByOne, clearPlan, clearQuestion, clearReport } from "./queueRules";
import { inQueueOrder } from "../../model/jobRules";

export function useBulkClear(place: "pane" | "panel") {
  const jobs = useApp((s) => s.jobs);
  const [running, setRunning] = useState(false);
  const plan = clearPlan(inQueueOrder(jobs));

  /** Clears every clearable job of `status`, or every clearable job when it is null. */
  const clear = async (status: JobStatus | null) => {
    const ids = status ? (plan.groups.find((g) => g.status === status)?.ids ?? []) : plan.all;
    if (ids.length === 0 || running) return;
    const yes = await askYesNo(clearQuestion(plan, status), {
      title: "Clear jobs",
      yes: "Delete",
      no: "Cancel",
    });
    if (!yes) return;
    setRunning(true);
    try {
      const { removeJob, pushNotice } = appStore.getState();
      const result = await clearOneByOne(ids, removeJob);
      const report = clearReport(result, status, plan.kept, place);
      pushNotice(report.kind, report.text);
    } finally {
      setRunning(false);
    }
  };
  return { plan, running, clear };
}
