// What the settings' catalogue rows say about the device-profile catalogue in force: where it came
// from, its version and size, and what the run's update check found.
import type { CatalogView } from "../../api/records.gen";

export type CatalogRowTexts = {
  /** The "Printer profiles" row's control. */
  source: string;
  /** "Signature checked {time}" for a verified update, else null. */
  verified: string | null;
  /** "version {n} · {count} profiles". */
  catalog: string;
  /** The check's outcome sentence, or null before any check. */
  outcome: string | null;
  /** "Kept at this version's control level: {names}" when profiles were held back, else null. */
  capped: string | null;
  /** The "Last update check" row's control: the check's time, "Not updated · {time}", or null before any check. */
  checked: string | null;
};

export const notCheckedYet = "not checked yet";
export const outsideShellReason = "the catalog lives in the desktop app";

const profiles = (n: number) => `${n} ${n === 1 ? "profile" : "profiles"}`;

/** The rows' texts; `time` words a time stamp (local date and time). */
export function catalogRowTexts(view: CatalogView, time: (iso: string) => string): CatalogRowTexts {
  const fetched = view.source === "FETCHED";
  const names = view.controlCapped.map(
    (id) => view.catalog.profiles.find((p) => p.id === id)?.displayName ?? id,
  );
  const check = view.lastCheck ?? null;
  return {
    source: fetched ? "Signed update · verified" : "Built into this version",
    verified: fetched && view.verifiedAt ? `Signature checked ${time(view.verifiedAt)}` : null,
    catalog: `version ${view.catalog.catalogVersion} · ${profiles(view.catalog.profiles.length)}`,
    outcome: check ? check.outcome : null,
    capped: names.length > 0 ? `Kept at this version's control level: ${names.join(", ")}` : null,
    checked: check ? (check.ok ? time(check.at) : `Not updated · ${time(check.at)}`) : null,
  };
}
