// The shop's machines as rows of the production summary: which printer profiles are the shop's,
// which operating-system print queues belong to them, and what state each row may claim. A machine
// nobody asked is "Not known", never offline; the simulator is always marked.
import type { CupsQueueInfo, HistoryEntry, PrintMode, PrinterProfileData } from "../../api/records.gen";
import { runPieces } from "../business";
import { profileDeviceId } from "./lineup";

const commonWords = new Set([
  "print",
  "printer",
  "printers",
  "printing",
  "queue",
  "device",
  "driver",
  "cups",
  "usb",
  "ipp",
  "ipps",
  "http",
  "https",
  "socket",
  "lpd",
  "dnssd",
  "local",
  "raw",
  "generic",
  "series",
  "color",
  "colour",
  "the",
  "and",
  "for",
]);

/** Lower-cased pieces of three or more letters and digits, without the common printing words. */
export function tokens(...texts: (string | null | undefined)[]): Set<string> {
  const out = new Set<string>();
  for (const text of texts)
    for (const piece of (text ?? "").toLowerCase().split(/[^a-z0-9]+/))
      if (piece.length >= 3 && !commonWords.has(piece)) out.add(piece);
  return out;
}

const profileTokens = (p: PrinterProfileData) => tokens(p.name, p.printerType, p.baseEngine);
const queueTokens = (q: CupsQueueInfo) => tokens(q.name, q.description, q.deviceUri, q.driver);
const shares = (a: Set<string>, b: Set<string>) => [...a].some((t) => b.has(t));

/** The queues that share a token with the profile. */
export const queuesOf = (profile: PrinterProfileData, queues: readonly CupsQueueInfo[]) =>
  queues.filter((q) => shares(profileTokens(profile), queueTokens(q)));

export type ShopContext = {
  profiles: readonly PrinterProfileData[];
  queues: readonly CupsQueueInfo[];
  activeProfileId: string | null;
  connectedAdapterId: string | null;
  startupProfileId: string | null;
};

/**
 * The shop's own machines: every profile that is not built in, and a built-in one that is connected,
 * chosen at start-up, or whose digit-bearing name tokens occur inside a discovered queue's tokens.
 */
// The built-in profile each of the program's adapters is the link of: the flatbed's simulator and
// its board are the ZUZUR's, the garment printer's adapter the GT-3's.
const adapterProfiles: Record<string, string> = {
  "zuzur-simulator": "zuzur-a3-l1800",
  "zuzur-usb": "zuzur-a3-l1800",
  "brother-gt3-usb": "brother-gt-361",
};

/** The profile whose machine the connected adapter is: an adapter of the program's own is its
 * printer's profile, whichever profile is active; another is the active profile's. */
export function connectedProfileId(ctx: Pick<ShopContext, "activeProfileId" | "connectedAdapterId">) {
  if (!ctx.connectedAdapterId) return null;
  return adapterProfiles[ctx.connectedAdapterId] ?? ctx.activeProfileId;
}

export function shopProfiles(ctx: ShopContext): PrinterProfileData[] {
  const queueWords = ctx.queues.flatMap((q) => [...queueTokens(q)]);
  const connectedId = connectedProfileId(ctx);
  return ctx.profiles.filter((p) => {
    if (!p.builtin) return true;
    if (p.id === connectedId) return true;
    if (p.id === ctx.startupProfileId) return true;
    const digitTokens = [...profileTokens(p)].filter((t) => /\d/.test(t));
    return digitTokens.some((t) => queueWords.some((w) => w.includes(t)));
  });
}

export type Bucket = "PRINTING" | "READY" | "PAUSED" | "OFFLINE" | "UNKNOWN";

export type MachineRow = {
  /** "profile:{id}" or "queue:{name}". */
  id: string;
  /** The profile's id; "" for a queue no profile claims. */
  profileId: string;
  name: string;
  fullName: string;
  route: string;
  /** The names of the queues the row's machine owns; the first is shown. */
  queues: string[];
  queueName: string | null;
  /** The model photo's id, or null when no photo shows this machine. */
  deviceId: string | null;
  bucket: Bucket;
  state: string;
  why: string;
  answered: boolean;
  fault: boolean;
  simulated: boolean;
  queueState: { word: string; checkedAt: string | null };
  lastJob: { name: string; at: string; handoff: boolean; pieces: number } | null;
  /** A fraction with a real printing status, else the text shown instead; null when nothing applies. */
  progress: { fraction: number } | { text: string } | null;
};

/** The printer status fields the rows read. */
export type StatusReading = {
  state?: string;
  isSimulation?: boolean;
  cachedReadingAgeMs?: number | null;
  progress?: number | null;
};

/** What the rows read besides the profiles and the status: the report's time and today's history. */
export type RowExtras = {
  checkedAt: string | null;
  history: readonly HistoryEntry[];
  dayStartMs: number;
  dayEndMs: number;
};

/** A name cut at its first " — " or " (". */
export const shortName = (name: string) => name.split(" — ")[0]!.split(" (")[0]!;

const modeWord: Record<PrintMode, string> = { DTG: "DTG", DTF: "DTF", UV_FLATBED: "UV" };

const answered: Record<string, [string, Bucket]> = {
  READY: ["Ready", "READY"],
  PRINTING: ["Printing", "PRINTING"],
  BUSY: ["Busy", "PAUSED"],
  PAUSED: ["Paused", "PAUSED"],
  ERROR: ["Error", "PAUSED"],
  OFFLINE: ["Offline", "OFFLINE"],
};

const capital = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);

function queueState(queues: readonly CupsQueueInfo[], checkedAt: string | null) {
  const first = queues[0]?.state?.trim();
  return { word: first ? capital(first) : "Not reported", checkedAt };
}

function lastJobOf(queueNames: readonly string[], profileId: string, extras: RowExtras | undefined) {
  if (!extras) return null;
  let best: { e: HistoryEntry; ms: number } | null = null;
  for (const e of extras.history) {
    const ms = Date.parse(e.completedAt);
    if (!Number.isFinite(ms) || ms < extras.dayStartMs || ms >= extras.dayEndMs) continue;
    const mine = e.systemPrint
      ? queueNames.includes(e.systemPrint.queue)
      : e.job.printerProfileId === profileId;
    if (mine && (!best || best.ms <= ms)) best = { e, ms };
  }
  return best
    ? {
        name: best.e.job.name,
        at: best.e.completedAt,
        handoff: Boolean(best.e.systemPrint),
        pieces: runPieces(best.e),
      }
    : null;
}

/** One row per shop machine, in profile order, then one per queue no shop profile claims. */
export function machineRows(
  ctx: ShopContext,
  status: StatusReading | null,
  extras?: RowExtras,
): MachineRow[] {
  const profiles = shopProfiles(ctx);
  const checkedAt = extras?.checkedAt ?? null;
  const connectedId = connectedProfileId(ctx);
  const rows: MachineRow[] = profiles.map((p) => {
    const mine = connectedId !== null && p.id === connectedId;
    const queues = queuesOf(p, ctx.queues);
    const link = mine ? "native link" : queues.length > 0 ? "system driver" : "no print route";
    const modes = (p.supportedModes ?? []).map((m) => modeWord[m] ?? m).join(" / ");
    const names = queues.map((q) => q.name);
    const lastJob = lastJobOf(names, p.id, extras);
    const row = {
      id: `profile:${p.id}`,
      profileId: p.id,
      name: shortName(p.name),
      fullName: p.name,
      route: `${modes} · ${link}`,
      queues: names,
      queueName: names[0] ?? null,
      deviceId: profileDeviceId(p.id),
      queueState: queueState(queues, checkedAt),
      lastJob,
    };
    const unknown = (why: string, simulated = false): MachineRow => ({
      ...row,
      bucket: "UNKNOWN",
      state: "Not known",
      why,
      answered: false,
      fault: false,
      simulated,
      // A job handed to a queue may be printing; nothing says how far it is.
      progress: lastJob?.handoff && !(mine && status?.state) ? { text: "Progress not reported" } : null,
    });
    if (!mine) return unknown("not asked yet");
    if (!status || !status.state) return unknown("no answer yet");
    const simulated = status.isSimulation === true;
    const known = answered[status.state];
    if (!known)
      return unknown(
        status.state === "DISCONNECTED" ? "native link down" : "state not recognised",
        simulated,
      );
    const age = status.cachedReadingAgeMs;
    const why = simulated
      ? "simulated"
      : typeof age === "number" && Number.isFinite(age)
        ? `cached ${(Math.max(0, age) / 1000).toFixed(1)} s ago`
        : "from the machine";
    const fraction = status.progress;
    const progress =
      known[0] !== "Printing"
        ? null
        : !simulated && typeof fraction === "number" && Number.isFinite(fraction)
          ? { fraction }
          : { text: simulated ? "Simulated progress is not shown" : "Progress not reported" };
    return {
      ...row,
      bucket: known[1],
      state: known[0],
      why,
      answered: true,
      fault: status.state === "ERROR",
      simulated,
      progress,
    };
  });
  const claimed = new Set(rows.flatMap((r) => r.queues));
  for (const q of ctx.queues) {
    if (claimed.has(q.name) || profiles.some((p) => queuesOf(p, [q]).length > 0)) continue;
    const lastJob = lastJobOf([q.name], "", extras);
    rows.push({
      id: `queue:${q.name}`,
      profileId: "",
      name: shortName(q.description || q.name),
      fullName: q.description || q.name,
      route: "Print queue",
      queues: [q.name],
      queueName: q.name,
      deviceId: null,
      bucket: "UNKNOWN",
      state: "Not known",
      why: "not asked yet",
      answered: false,
      fault: false,
      simulated: false,
      queueState: queueState([q], checkedAt),
      lastJob,
      progress: lastJob?.handoff ? { text: "Progress not reported" } : null,
    });
  }
  return rows;
}
