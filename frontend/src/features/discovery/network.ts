// The rules of the wizard's network section: the kinds a printer is added as, the port field, the
// status badge and address line of a printer, and the list of printers added by address, which
// lives as long as the page so that closing the wizard does not lose it.
import type { NetworkPrinterDevice, NetworkPrinterKind } from "../../api/records.gen";

export type AddKind = Exclude<NetworkPrinterKind, "ipp">;

export const addKinds: readonly { family: AddKind; label: string; port: number }[] = [
  { family: "moonraker", label: "Klipper (Moonraker)", port: 7125 },
  { family: "octoPrint", label: "OctoPrint", port: 80 },
  { family: "prusaLink", label: "PrusaLink", port: 80 },
];

export const defaultPort = (family: AddKind): number => addKinds.find((k) => k.family === family)!.port;

export const portProblem = "Port must be a whole number from 1 to 65535.";

/** The port typed by the user: 1 to 5 digits once trimmed, from 1 to 65535; otherwise null. */
export function parsePort(text: string): number | null {
  const t = text.trim();
  if (!/^\d{1,5}$/.test(t)) return null;
  const n = Number(t);
  return n >= 1 && n <= 65535 ? n : null;
}

/** The port field after the kind changes: the kind's default until the user has typed a port. */
export const portAfterKind = (family: AddKind, portText: string, typedPort: boolean): string =>
  typedPort ? portText : String(defaultPort(family));

export type StatusBadge = { className: string; text: string };

export function statusBadge(d: Pick<NetworkPrinterDevice, "status" | "credentialKind">): StatusBadge {
  const s = d.status;
  if (!s) return { className: "netp-notknown", text: "Not read" };
  if (s.needsCredentials)
    return {
      className: "badge unverified",
      text: d.credentialKind === "digest" ? "Needs PrusaLink user + password" : "Needs API key",
    };
  if (s.readings.length === 0) return { className: "badge unverified", text: "Could not read" };
  return { className: "badge detected", text: s.problems.length > 0 ? "Partly read" : "Status read" };
}

/** "192.168.1.20:7125", or why the address is not known. */
export function addressText(d: Pick<NetworkPrinterDevice, "host" | "port" | "resolveProblem">): string {
  if (d.host && d.port != null) return `${d.host}:${d.port}`;
  return `Not known — ${d.resolveProblem || "not resolved"}`;
}

/** What a stored credential is called on the "Forget …" button. */
export const credentialName = (d: Pick<NetworkPrinterDevice, "credentialKind">): string =>
  d.credentialKind === "digest" ? "user + password" : "API key";

/** The credential form shows when the printer takes one, its host is known and it asked for it. */
export const wantsCredential = (
  d: Pick<NetworkPrinterDevice, "credentialKind" | "host" | "status">,
): boolean => Boolean(d.credentialKind && d.host && d.status?.needsCredentials);

/** IPP printers are set up through CUPS; the others are read here before any model is verified. */
export const unverifiedFamily = (d: Pick<NetworkPrinterDevice, "family">): boolean => d.family !== "ipp";

/** The screen-reader line announcing a printer just added: "<name>: <badge text>". */
export const addedAnnouncement = (d: NetworkPrinterDevice): string => `${d.name}: ${statusBadge(d).text}`;

const sameKey = (a: NetworkPrinterDevice, b: NetworkPrinterDevice) =>
  a.family === b.family && a.host === b.host && a.port === b.port;

/** The added list with `d` in it: in place of an entry with its family, host and port, else last. */
export function mergeAdded(
  list: readonly NetworkPrinterDevice[],
  d: NetworkPrinterDevice,
): NetworkPrinterDevice[] {
  const at = list.findIndex((x) => sameKey(x, d));
  if (at < 0) return [...list, d];
  return list.map((x, i) => (i === at ? d : x));
}

/** A list with the entry of `d`'s family, host and port replaced by `d`; nothing is added. */
export const replaceSame = (
  list: readonly NetworkPrinterDevice[],
  d: NetworkPrinterDevice,
): NetworkPrinterDevice[] => list.map((x) => (sameKey(x, d) ? d : x));

export function withoutAdded(
  list: readonly NetworkPrinterDevice[],
  d: NetworkPrinterDevice,
): NetworkPrinterDevice[] {
  return list.filter((x) => !sameKey(x, d));
}

// The page-lifetime list of printers added by address.
let added: NetworkPrinterDevice[] = [];
const listeners = new Set<() => void>();

export const addedPrinters = {
  get: (): NetworkPrinterDevice[] => added,
  set(next: NetworkPrinterDevice[]) {
    added = next;
    for (const l of listeners) l();
  },
  subscribe(listener: () => void): () => void {
    listeners.add(listener);
    return () => void listeners.delete(listener);
  },
};
