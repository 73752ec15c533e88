// The shop's machines as rows of the production summary: which printer profiles are the shop's,
// which operating-system print queues belong to them, and what state each row may claim. A machine
// nobody asked is "Not known", never offline; the simulator is always marked.
import type { CupsQueueInfo, PrintMode, PrinterProfileData } from "../../api/records.gen";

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
export function shopProfiles(ctx: ShopContext): PrinterProfileData[] {
  const queueWords = ctx.queues.flatMap((q) => [...queueTokens(q)]);
  return ctx.profiles.filter((p) => {
    if (!p.builtin) return true;
    if (p.id === ctx.activeProfileId && ctx.connectedAdapterId) return true;
    if (p.id === ctx.startupProfileId) return true;
    const digitTokens = [...profileTokens(p)].filter((t) => /\d/.test(t));
    return digitTokens.some((t) => queueWords.some((w) => w.includes(t)));
  });
}

export type Bucket = "PRINTING" | "READY" | "PAUSED" | "OFFLINE" | "UNKNOWN";

export type MachineRow = {
  profileId: string;
  name: string;
  fullName: string;
  route: string;
  bucket: Bucket;
  state: string;
  why: string;
  simulated: boolean;
};

/** The printer status fields the rows read. */
export type StatusReading = { state?: string; isSimulation?: boolean; cachedReadingAgeMs?: number | null };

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

/** One row per shop machine, in profile order. */
export function machineRows(ctx: ShopContext, status: StatusReading | null): MachineRow[] {
  return shopProfiles(ctx).map((p) => {
    const mine = ctx.connectedAdapterId !== null && p.id === ctx.activeProfileId;
    const queues = queuesOf(p, ctx.queues);
    const link = mine ? "native link" : queues.length > 0 ? "system driver" : "no print route";
    const modes = (p.supportedModes ?? []).map((m) => modeWord[m] ?? m).join(" / ");
    const row = {
      profileId: p.id,
      name: shortName(p.name),
      fullName: p.name,
      route: `${modes} · ${link}`,
    };
    if (!mine)
      return { ...row, bucket: "UNKNOWN", state: "Not known", why: "not asked yet", simulated: false };
    if (!status || !status.state)
      return { ...row, bucket: "UNKNOWN", state: "Not known", why: "no answer yet", simulated: false };
    const simulated = status.isSimulation === true;
    const known = answered[status.state];
    if (!known) {
      const why = status.state === "DISCONNECTED" ? "native link down" : "state not recognised";
      return { ...row, bucket: "UNKNOWN", state: "Not known", why, simulated };
    }
    const age = status.cachedReadingAgeMs;
    const why = simulated
      ? "simulated"
      : typeof age === "number" && Number.isFinite(age)
        ? `cached ${(Math.max(0, age) / 1000).toFixed(1)} s ago`
        : "from the machine";
    return { ...row, bucket: known[1], state: known[0], why, simulated };
  });
}
