// What every crash-recovery copy in local storage shares: one JSON record with the time it was
// written, kept while there is work to lose and dropped otherwise; a failed store leaves no copy.
import type { KeyValueStore } from "./safeStorage";
import { readText, writeText } from "./safeStorage";

export type RecoveryUpdate = "written" | "failed" | "cleared";

/** Stores `record` with `savedAt` under `key`; a failed store runs `clear` and answers false. */
export function storeCopy(
  key: string,
  record: { savedAt: string },
  clear: () => void,
  store?: KeyValueStore | null,
): boolean {
  if (writeText(key, JSON.stringify(record), store)) return true;
  clear();
  return false;
}

/** Keeps the copy while there is work to lose (`write`), or drops it (`clear`). */
export function updateCopy(keep: boolean, write: () => boolean, clear: () => void): RecoveryUpdate {
  if (!keep) {
    clear();
    return "cleared";
  }
  return write() ? "written" : "failed";
}

/** The first stored copy of `keys` when it is a JSON object with a `savedAt` text; null otherwise. */
export function readCopy(
  keys: readonly string[],
  store?: KeyValueStore | null,
): (Record<string, unknown> & { savedAt: string }) | null {
  let text: string | null = null;
  for (const key of keys) if (text === null) text = readText(key, store);
  if (text === null) return null;
  let record: unknown;
  try {
    record = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof record !== "object" || record === null) return null;
  const { savedAt } = record as Record<string, unknown>;
  return typeof savedAt === "string" ? (record as Record<string, unknown> & { savedAt: string }) : null;
}
