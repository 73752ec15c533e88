// Queue routing: rules that map a printer profile, a print mode and a media kind to an ordered list of
// destinations (print queues and hand-off folders), and how one job's destination is resolved and
// explained. Routing only picks a destination; nothing here sends anything.
import { queueStopped } from "../../model/printQueues";
import { inkSystemRefusal, printModeLabels } from "../../model/jobSettings";
import { mediaFor, mediaKindLabels, mediaKindsFor } from "../../model/media";
import type { JobSettings, MediaKind, PrintMode, PrinterProfile } from "../../model/records";
import { printModes } from "../../model/records";

export type Destination = { kind: "QUEUE"; queue: string } | { kind: "FOLDER"; folderId: string };

export type RoutingRule = {
  id: string;
  /** null: any printer. */
  printerProfileId: string | null;
  mode: PrintMode;
  /** null: any media. */
  media: MediaKind | null;
  destinations: Destination[];
};

export type Routing = { rules: RoutingRule[]; overrides: Record<string, Destination> };

export const routingKey = "queue_routing_v1";
export const emptyRouting = (): Routing => ({ rules: [], overrides: {} });

/** A print queue as the last hardware report saw it. */
export type QueueInfo = { name: string; state?: string | null };
/** A hand-off folder, as far as routing reads it. */
export type FolderInfo = { id: string; name: string; path: string };

const isObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v);

// CUPS queue names; a leading hyphen would read as an option to the spooler's tools.
const queueName = /^[A-Za-z0-9_.@-]+$/;
export const isQueueName = (name: string) => queueName.test(name) && !name.startsWith("-");

/** The destination a stored value describes, or null when it is not a valid one. */
export function readDestination(v: unknown): Destination | null {
  if (!isObject(v)) return null;
  if (v.kind === "QUEUE" && typeof v.queue === "string" && isQueueName(v.queue))
    return { kind: "QUEUE", queue: v.queue };
  if (v.kind === "FOLDER" && typeof v.folderId === "string" && v.folderId !== "")
    return { kind: "FOLDER", folderId: v.folderId };
  return null;
}

export const destinationKey = (d: Destination) => (d.kind === "QUEUE" ? `q:${d.queue}` : `f:${d.folderId}`);

function readRule(v: unknown): RoutingRule | null {
  if (!isObject(v) || typeof v.id !== "string") return null;
  const mode = printModes.find((m) => m === v.mode);
  if (!mode) return null;
  let media: MediaKind | null = null;
  if (v.media !== undefined && v.media !== null) {
    const offered = mediaKindsFor[mode].find((k) => k === v.media);
    if (!offered) return null;
    media = offered;
  }
  const destinations = Array.isArray(v.destinations)
    ? v.destinations.map(readDestination).filter((d): d is Destination => d !== null)
    : [];
  const printerProfileId =
    typeof v.printerProfileId === "string" && v.printerProfileId !== "" ? v.printerProfileId : null;
  return { id: v.id, printerProfileId, mode, media, destinations };
}

/** Reads the stored routing text; anything unreadable gives no rules, and bad entries are dropped. */
export function readRouting(text: string | null): Routing {
  if (!text) return emptyRouting();
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return emptyRouting();
  }
  if (!isObject(parsed)) return emptyRouting();
  const rules = Array.isArray(parsed.rules)
    ? parsed.rules.map(readRule).filter((r): r is RoutingRule => r !== null)
    : [];
  const overrides: Record<string, Destination> = {};
  if (isObject(parsed.overrides))
    for (const [jobId, value] of Object.entries(parsed.overrides)) {
      const d = readDestination(value);
      if (d) overrides[jobId] = d;
    }
  return { rules, overrides };
}

/** The routing without overrides for jobs that are no longer in the queue. */
export function withoutStaleOverrides(routing: Routing, jobIds: readonly string[]): Routing {
  const kept = Object.entries(routing.overrides).filter(([jobId]) => jobIds.includes(jobId));
  return { rules: routing.rules, overrides: Object.fromEntries(kept) };
}

export type Availability = { ok: true } | { ok: false; reason: string };

export function availability(
  d: Destination,
  queues: readonly QueueInfo[] | null,
  folders: readonly FolderInfo[] | null,
): Availability {
  if (d.kind === "QUEUE") {
    if (queues === null) return { ok: false, reason: `'${d.queue}' not checked (printers not scanned yet)` };
    const q = queues.find((x) => x.name === d.queue);
    if (!q) return { ok: false, reason: `'${d.queue}' was not found` };
    if (queueStopped(q)) return { ok: false, reason: `'${d.queue}' is stopped` };
    return { ok: true };
  }
  if (folders === null) return { ok: false, reason: "hand-off folders not loaded yet" };
  if (!folders.some((f) => f.id === d.folderId))
    return { ok: false, reason: "a hand-off folder was removed" };
  return { ok: true };
}

export function destinationLabel(d: Destination, folders: readonly FolderInfo[] | null): string {
  if (d.kind === "QUEUE") return `Queue ${d.queue}`;
  const folder = folders?.find((f) => f.id === d.folderId);
  return folder ? `Folder ${folder.name}` : "Removed folder";
}

export type DestinationChoice = { key: string; destination: Destination; label: string };

/** What a picker offers: every known queue (stopped ones marked), then every folder. */
export function destinationChoices(
  queues: readonly QueueInfo[] | null,
  folders: readonly FolderInfo[] | null,
): DestinationChoice[] {
  const fromQueues = (queues ?? [])
    .filter((q) => isQueueName(q.name))
    .map((q): DestinationChoice => {
      const destination: Destination = { kind: "QUEUE", queue: q.name };
      const label = `Queue ${q.name}${queueStopped(q) ? " (stopped)" : ""}`;
      return { key: destinationKey(destination), destination, label };
    });
  const fromFolders = (folders ?? []).map((f): DestinationChoice => {
    const destination: Destination = { kind: "FOLDER", folderId: f.id };
    return { key: destinationKey(destination), destination, label: `Folder ${f.name}` };
  });
  return [...fromQueues, ...fromFolders];
}

export function ruleLabel(rule: Pick<RoutingRule, "mode" | "media">): string {
  const mode = printModeLabels[rule.mode];
  return rule.media ? `${mode} · ${mediaKindLabels[rule.media]}` : `${mode} (any media)`;
}

/** The note of a rule that an earlier rule for the same printer, mode and media makes unreachable. */
export function neverUsedNote(
  rules: readonly RoutingRule[],
  index: number,
  profiles: readonly { id: string; name: string }[],
): string | null {
  const rule = rules[index];
  if (!rule) return null;
  const shadowed = rules
    .slice(0, index)
    .some(
      (r) => r.printerProfileId === rule.printerProfileId && r.mode === rule.mode && r.media === rule.media,
    );
  if (!shadowed) return null;
  const printer =
    rule.printerProfileId === null
      ? "any printer"
      : (profiles.find((p) => p.id === rule.printerProfileId)?.name ?? "a removed printer");
  return `Never used: the rule above already covers ${ruleLabel(rule)} on ${printer}.`;
}

export type RouteResolution =
  | { kind: "ROUTED"; destination: Destination; label: string; why: string; fallback: string | null }
  | { kind: "UNROUTED"; reason: string }
  | { kind: "NONE"; badge: string; reason: string; detail: string | null };

export type RoutedJob = { id: string; settings: Pick<JobSettings, "mode" | "media"> };

/** Where a job goes, and why; the first step that decides wins. */
export function resolveRoute(
  job: RoutedJob,
  routing: Routing,
  profile: PrinterProfile | null,
  queues: readonly QueueInfo[] | null,
  folders: readonly FolderInfo[] | null,
): RouteResolution {
  if (!profile)
    return {
      kind: "NONE",
      badge: "No profile",
      reason: "This job's printer profile no longer exists.",
      detail: null,
    };
  const mode = job.settings.mode;
  const refusal = inkSystemRefusal(profile, mode);
  if (refusal) return { kind: "NONE", badge: "Wrong printer", reason: `${refusal}.`, detail: null };

  let overrideNote: string | null = null;
  let prefix = "";
  const override = routing.overrides[job.id];
  if (override) {
    const a = availability(override, queues, folders);
    if (a.ok)
      return {
        kind: "ROUTED",
        destination: override,
        label: destinationLabel(override, folders),
        why: "Set by hand",
        fallback: null,
      };
    overrideNote = `Hand-picked destination unavailable: ${a.reason}. Using the rules`;
    prefix = `Hand-picked destination unavailable: ${a.reason}. `;
  }

  const media = mediaFor(job.settings, mode)?.kind ?? null;
  const order: [string | null, MediaKind | null][] = [
    [profile.id, media],
    [profile.id, null],
    [null, media],
    [null, null],
  ];
  let rule: RoutingRule | undefined;
  for (const [printer, kind] of order) {
    rule = routing.rules.find((r) => r.mode === mode && r.printerProfileId === printer && r.media === kind);
    if (rule) break;
  }
  if (!rule) return { kind: "UNROUTED", reason: `${prefix}Not routed. Choose in Print or Hand off.` };
  const label = ruleLabel(rule);
  if (rule.destinations.length === 0)
    return { kind: "UNROUTED", reason: `${prefix}Not routed: the ${label} rule has no destination yet.` };

  const modeLabel = printModeLabels[mode];
  const why =
    (rule.media ? `Rule: ${label}` : `Default for ${modeLabel}`) +
    (rule.printerProfileId ? ` on ${profile.name}` : "");
  const skipped: string[] = [];
  for (const d of rule.destinations) {
    const a = availability(d, queues, folders);
    if (!a.ok) {
      skipped.push(a.reason);
      continue;
    }
    const notes = [overrideNote, skipped.length ? `${skipped.join("; ")}, using the next one` : null];
    const fallback = notes.filter((n): n is string => n !== null).join(". ");
    return {
      kind: "ROUTED",
      destination: d,
      label: destinationLabel(d, folders),
      why,
      fallback: fallback || null,
    };
  }
  if (queues === null && rule.destinations.every((d) => d.kind === "QUEUE"))
    return {
      kind: "NONE",
      badge: "Not checked",
      reason: "Printers not scanned yet. Run discovery.",
      detail: null,
    };
  const reasons = skipped.join("; ");
  return {
    kind: "NONE",
    badge: "Unavailable",
    reason: `${reasons}.`,
    detail: `Every destination for ${modeLabel} is unavailable: ${reasons}.`,
  };
}

/** The line under the route picker. */
export function resolutionText(r: RouteResolution): string {
  if (r.kind === "ROUTED") return r.fallback ? `${r.why}. ${r.fallback}.` : r.why;
  return r.reason;
}
