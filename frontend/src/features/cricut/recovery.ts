// The crash-recovery copy of the open Cut Studio project in local storage: the project as it would be
// saved now, kept while it has changes a reload or a crash would lose, and taken up on the studio's
// first visit instead of a new decal.
import type { StoredCraftProject } from "../../api/records.gen";
import type { KeyValueStore } from "../../model/safeStorage";
import { removeKey } from "../../model/safeStorage";
import { readCopy, storeCopy, updateCopy } from "../../model/recoveryCopy";
import type { RecoveryUpdate } from "../../model/recoveryCopy";
import { savedTimePhrase } from "../../model/productionRecovery";
import type { CraftProject, Session } from "./projects";
import { currentProject, isDirty, openStoredProject, storedForm } from "./projects";

export const cutRecoveryKey = "quorvex.cut.recovery.v1";

/** The copy as stored: when it was written and the project's stored form with its id and times. */
export type CutRecoveryRecord = { savedAt: string; project: StoredCraftProject };

export type RecoveredProject = { project: CraftProject; savedAt: string; warnings: string[] };

export const recoveredProjectText = (name: string, savedAt: string, fromSavedProject: boolean): string =>
  `Recovered unsaved work on the Cricut project “${name}”${savedTimePhrase(savedAt)}. ${
    fromSavedProject ? "Save updates the saved project it came from." : "Save it to keep it."
  }`;

export const cutRecoveryWriteFailedText =
  "The crash-recovery copy of this Cricut project could not be written (browser storage is full or unavailable), so there is no recovery copy of it right now. Save the project to keep this work.";

/** Stores the copy of the session's project; a failed store leaves no copy behind. */
export function writeCutRecovery(
  session: Session,
  now: Date = new Date(),
  store?: KeyValueStore | null,
): boolean {
  const project = currentProject(session);
  const record: CutRecoveryRecord = {
    savedAt: now.toISOString(),
    // The id and times go with it even before the first save, so the copy reopens as the same project.
    project: {
      ...storedForm(project),
      id: project.id,
      createdAt: project.createdAt,
      updatedAt: project.updatedAt,
    },
  };
  return storeCopy(cutRecoveryKey, record, () => clearCutRecovery(store), store);
}

export function clearCutRecovery(store?: KeyValueStore | null): void {
  removeKey(cutRecoveryKey, store);
}

export type CutRecoveryUpdate = RecoveryUpdate;

/** Keeps a copy of a session with unsaved work, or drops the copy when there is nothing to lose. */
export function updateCutRecovery(
  session: Session | null,
  now: Date = new Date(),
  store?: KeyValueStore | null,
): CutRecoveryUpdate {
  return updateCopy(
    !!session && isDirty(session),
    () => writeCutRecovery(session!, now, store),
    () => clearCutRecovery(store),
  );
}

/** The stored copy when it opens as a project (by the same rules as a saved one); null otherwise. */
export function readCutRecovery(store?: KeyValueStore | null): RecoveredProject | null {
  const record = readCopy([cutRecoveryKey], store);
  if (!record) return null;
  const { savedAt, project } = record;
  if (typeof project !== "object" || project === null) return null;
  const opened = openStoredProject(project as StoredCraftProject);
  if (!opened.ok) return null;
  return { project: opened.project, savedAt, warnings: opened.warnings };
}
