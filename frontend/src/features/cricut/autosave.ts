// When the open project saves itself: five seconds after the last change, unless there is nothing to
// save or saving now would be wrong (never saved, already saving, mid-drag, or the very changes whose
// save just failed). The text in the editor's bar says which of these holds.
import { gestureRunning } from "../../model/design/history";
import type { ProjectPrint, Session } from "./projects";
import { everSaved, samePrint } from "./projects";
import type { SaveStatus } from "./saveQueue";

export const autosaveDelayMs = 5000;

export type IdleReason = "never-saved" | "saving" | "clean" | "gesture" | "failed";

export function autosaveIdle(session: Session, print: ProjectPrint, status: SaveStatus): IdleReason | null {
  if (!everSaved(session)) return "never-saved";
  if (status.saving) return "saving";
  if (samePrint(print, session.savedFingerprint)) return "clean";
  if (gestureRunning(session.canvas)) return "gesture";
  const failed = status.failed;
  if (failed && failed.key === session.key && samePrint(failed.fingerprint, print)) return "failed";
  return null;
}

export const saveStateTexts = {
  neverSaved: "Not saved yet — Save once to turn on autosave",
  saved: "All changes saved",
  unsaved: "Unsaved changes — autosaves 5 s after you stop",
  saving: "Saving…",
  failed: "Save failed — these changes are NOT saved. Retry, or keep editing to try again",
} as const;

export function saveStateText(session: Session, dirty: boolean, status: SaveStatus): string {
  if (status.saving) return saveStateTexts.saving;
  if (status.failed && status.failed.key === session.key && dirty) return saveStateTexts.failed;
  if (!everSaved(session)) return saveStateTexts.neverSaved;
  return dirty ? saveStateTexts.unsaved : saveStateTexts.saved;
}

/**
 * The editor's timer. `update` is called once per change of the fingerprint or of the idle reason:
 * a new fingerprint with nothing in the way restarts the five seconds; becoming idle for a reason
 * other than a running save or drag drops the pending save. `flush` runs a pending save at once (the
 * editor is being left).
 */
export class AutosaveTimer {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private lastPrint: ProjectPrint | null = null;

  constructor(private readonly save: () => void) {}

  update(print: ProjectPrint, idle: IdleReason | null): void {
    if (idle !== null) {
      if (idle !== "saving" && idle !== "gesture") this.cancel();
      this.lastPrint = print;
      return;
    }
    if (this.timer !== null && samePrint(print, this.lastPrint)) return;
    this.lastPrint = print;
    this.cancel();
    this.timer = setTimeout(() => {
      this.timer = null;
      this.save();
    }, autosaveDelayMs);
  }

  get pending(): boolean {
    return this.timer !== null;
  }

  flush(): void {
    if (this.timer === null) return;
    this.cancel();
    this.save();
  }

  cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}
