// The unqueued production setup kept in local storage, so that a crash or forced quit does not lose
// the placed artwork. Restored at most once per launch, and only when nothing newer took its place.
import type { JobSettings, Placement, PrintMode } from "./records";
import { printModes } from "./records";
import type { KeyValueStore } from "./safeStorage";
import { readText, removeKey, writeText } from "./safeStorage";
import { isFiniteNumber } from "./text";

export const recoveryKey = "quorvex.production.recovery.v1";
export const legacyRecoveryKey = "drovanelle.production.recovery.v1";

export type ProductionSetup = {
  selectedArtworkId: string;
  activePlatenId: string;
  activeProfileId: string;
  printMode: PrintMode;
  placement: Placement;
  jobSettings: JobSettings;
  placementSizeSet: boolean;
};

export type ProductionSetupRecord = ProductionSetup & { schemaVersion: 1; savedAt: string };

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null;

function validRecord(v: unknown): ProductionSetupRecord | null {
  if (!isObject(v)) return null;
  if (v.schemaVersion !== 1 || typeof v.savedAt !== "string") return null;
  if (
    typeof v.selectedArtworkId !== "string" ||
    typeof v.activePlatenId !== "string" ||
    typeof v.activeProfileId !== "string"
  )
    return null;
  if (!printModes.includes(v.printMode as PrintMode)) return null;
  const p = v.placement;
  if (
    !isObject(p) ||
    !isFiniteNumber(p.xMm) ||
    !isFiniteNumber(p.yMm) ||
    !isFiniteNumber(p.rotationDeg) ||
    !isFiniteNumber(p.widthMm) ||
    !isFiniteNumber(p.heightMm) ||
    !(p.widthMm > 0) ||
    !(p.heightMm > 0) ||
    typeof p.mirrored !== "boolean"
  )
    return null;
  const s = v.jobSettings;
  if (!isObject(s) || s.mode !== v.printMode || typeof s.quality !== "string") return null;
  if (!isObject(s.underbase) || !isObject(s.color)) return null;
  return { ...(v as unknown as ProductionSetupRecord), placementSizeSet: v.placementSizeSet === true };
}

export function writeSetup(
  setup: ProductionSetup,
  now: Date = new Date(),
  store?: KeyValueStore | null,
): boolean {
  const record: ProductionSetupRecord = { schemaVersion: 1, savedAt: now.toISOString(), ...setup };
  if (!writeText(recoveryKey, JSON.stringify(record), store)) return false;
  removeKey(legacyRecoveryKey, store);
  return true;
}

export function readSetup(store?: KeyValueStore | null): ProductionSetupRecord | null {
  const text = readText(recoveryKey, store) ?? readText(legacyRecoveryKey, store);
  if (text === null) return null;
  try {
    return validRecord(JSON.parse(text));
  } catch {
    return null;
  }
}

export function clearSetup(store?: KeyValueStore | null): void {
  removeKey(recoveryKey, store);
  removeKey(legacyRecoveryKey, store);
}

export type StartupChoice = { profileId: string | null; printMode: PrintMode | null };

export type ReconcileContext = {
  artworkIds: readonly string[];
  platenIds: readonly string[];
  profileIds: readonly string[];
  selectedArtworkId: string | null;
  startupChoice: StartupChoice | null;
};

export type RestoredFields = Partial<ProductionSetup> &
  Pick<ProductionSetup, "selectedArtworkId" | "activePlatenId" | "placement" | "placementSizeSet">;

export type ReconcileOutcome =
  | { kind: "stale" }
  | { kind: "dropped"; notice: string }
  | { kind: "restored"; partial: boolean; fields: RestoredFields; notice: string };

/** " from <local date and time>" when the saved time reads as a date. */
export function savedTimePhrase(savedAt: string): string {
  const date = new Date(savedAt);
  return Number.isNaN(date.getTime()) ? "" : ` from ${date.toLocaleString()}`;
}

export function reconcile(record: ProductionSetupRecord, ctx: ReconcileContext): ReconcileOutcome {
  if (
    !ctx.artworkIds.includes(record.selectedArtworkId) ||
    !ctx.platenIds.includes(record.activePlatenId) ||
    !ctx.profileIds.includes(record.activeProfileId)
  )
    return { kind: "stale" };
  const when = savedTimePhrase(record.savedAt);
  if (ctx.selectedArtworkId)
    return {
      kind: "dropped",
      notice: `An unqueued production setup${when} was not restored: artwork was already opened while the app was starting, and restoring the old setup would have replaced it.`,
    };
  const base: RestoredFields = {
    selectedArtworkId: record.selectedArtworkId,
    activePlatenId: record.activePlatenId,
    placement: record.placement,
    placementSizeSet: record.placementSizeSet === true,
  };
  const choice = ctx.startupChoice;
  const conflicts =
    choice !== null &&
    ((choice.profileId !== null && choice.profileId !== record.activeProfileId) ||
      (choice.printMode !== null && choice.printMode !== record.printMode));
  if (conflicts)
    return {
      kind: "restored",
      partial: true,
      fields: base,
      notice: `Recovered the artwork, platen and placement of an unqueued production setup${when}. Its printer profile, print mode and print settings were NOT restored, because this launch opened the device you set the app to start with — check the print settings before queuing.`,
    };
  return {
    kind: "restored",
    partial: false,
    fields: {
      ...base,
      activeProfileId: record.activeProfileId,
      printMode: record.printMode,
      jobSettings: record.jobSettings,
    },
    notice: `Recovered an unqueued production setup${when}.`,
  };
}

/** The warning for a start-up choice applied after a full restore, or null when nothing changed. */
export function mismatchText(
  recovered: { profileId: string; printMode: PrintMode },
  choice: StartupChoice,
): string | null {
  const profileChanged = choice.profileId !== null && choice.profileId !== recovered.profileId;
  const modeChanged = choice.printMode !== null && choice.printMode !== recovered.printMode;
  if (!profileChanged && !modeChanged) return null;
  const what =
    profileChanged && modeChanged
      ? "printer profile, print mode and print settings were replaced (the settings are now that mode's defaults)"
      : modeChanged
        ? "print mode and print settings were replaced (the settings are now that mode's defaults)"
        : "printer profile was replaced (its print settings were kept)";
  return `The device you chose to start with differs from the recovered production setup, so the setup's ${what}. Its artwork, platen and placement are unchanged.`;
}
