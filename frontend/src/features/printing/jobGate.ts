// The gates a queued job passes before the native print path starts it: the readiness of the job's
// own setup on the connected printer, and the hardware checklist for that setup. The queue row's
// Print and the studio's PRINT both go through these.
import type {
  AdapterInfo,
  ArtworkRecord,
  JobData,
  PrinterStatus,
  SystemPrintPlan,
} from "../../api/records.gen";
import { keyOutChecklistItem } from "../../model/pureWhite";
import type { Platen, PrinterProfile } from "../../model/records";
import type { Unit } from "../../model/units";
import type { ChecklistItem } from "./checklist";
import { nativeChecklist, systemChecklist, tickKey } from "./checklist";
import type { Readiness } from "./readiness";
import { jobStatusLabels, printReadiness } from "./readiness";

export type GateFacts = {
  jobs: readonly JobData[];
  artwork: readonly ArtworkRecord[];
  platens: readonly Platen[];
  profiles: readonly PrinterProfile[];
  printerStatus: PrinterStatus | null;
  connectedAdapterId: string | null;
  adapters: readonly AdapterInfo[];
  unit: Unit;
};

export type JobPrintGate = {
  job: JobData | null;
  fileName: string;
  readiness: Readiness;
  /** The checklist for this job's setup; empty while a piece of the setup is missing. */
  items: ChecklistItem[];
  simulated: boolean;
  artworkId: string | null;
};

/** The store fields the gates read, each kept by reference so a shallow selector can watch them. */
export const gateFactsOf = (s: GateFacts): GateFacts => ({
  jobs: s.jobs,
  artwork: s.artwork,
  platens: s.platens,
  profiles: s.profiles,
  printerStatus: s.printerStatus,
  connectedAdapterId: s.connectedAdapterId,
  adapters: s.adapters,
  unit: s.unit,
});

export function jobPrintGate(s: GateFacts, jobId: string): JobPrintGate {
  const job = s.jobs.find((j) => j.id === jobId) ?? null;
  const art = job ? (s.artwork.find((a) => a.id === job.artworkId) ?? null) : null;
  const platen = job ? (s.platens.find((p) => p.id === job.platenId) ?? null) : null;
  const profile = job ? (s.profiles.find((p) => p.id === job.printerProfileId) ?? null) : null;
  const status = s.connectedAdapterId ? s.printerStatus : null;
  const simulated = status?.isSimulation === true;
  const readiness = printReadiness({
    artworkSelected: art !== null,
    placement: job?.placement ?? null,
    platen,
    profile,
    status,
    mode: job?.settings.mode ?? "DTG",
    route: "NATIVE",
  });
  if (!job) readiness.reasons.unshift("This job is no longer in the queue");
  else if (job.status !== "READY" && job.status !== "HELD")
    readiness.reasons.unshift(
      `This job is ${jobStatusLabels[job.status].label.toLowerCase()} — only a ready or held job can be printed`,
    );
  readiness.canPrint = readiness.reasons.length === 0;
  const items =
    job && platen && profile
      ? nativeChecklist({
          platen,
          placement: job.placement,
          settings: job.settings,
          mode: job.settings.mode,
          unit: s.unit,
          profile,
          adapterName: s.adapters.find((a) => a.id === s.connectedAdapterId)?.name ?? null,
          alerts: status?.alerts ?? [],
          simulated,
          connected: s.connectedAdapterId !== null,
          whiteKeyOut: art ? keyOutChecklistItem(art, profile, job.settings.underbase.enabled) : null,
        })
      : [];
  return {
    job,
    fileName: art?.fileName ?? job?.name ?? "",
    readiness,
    items,
    simulated,
    artworkId: art?.id ?? null,
  };
}

/** The items not confirmed as they read now; a tick given to an earlier text does not count. */
export const unconfirmed = (items: readonly ChecklistItem[], confirmed: ReadonlySet<string>) =>
  items.filter((i) => !confirmed.has(tickKey(i)));

/** The system-driver checklist of a queued job sent to `queueName` under `plan`; empty while unknown. */
export function systemPrintItems(
  s: GateFacts,
  jobId: string,
  plan: SystemPrintPlan | null,
  queueName: string,
): ChecklistItem[] {
  const job = s.jobs.find((j) => j.id === jobId);
  const platen = job && s.platens.find((p) => p.id === job.platenId);
  if (!job || !platen || !plan) return [];
  const profile = s.profiles.find((p) => p.id === job.printerProfileId) ?? null;
  const art = s.artwork.find((a) => a.id === job.artworkId);
  const connected = s.connectedAdapterId !== null;
  return systemChecklist({
    platen,
    placement: job.placement,
    settings: job.settings,
    mode: job.settings.mode,
    unit: s.unit,
    profile,
    queue: plan.queues.find((q) => q.name === queueName) ?? null,
    ignoredSettings: plan.notApplied.length,
    alerts: (connected && s.printerStatus?.alerts) || [],
    connected,
    whiteKeyOut: art ? keyOutChecklistItem(art, profile, job.settings.underbase.enabled) : null,
  });
}
