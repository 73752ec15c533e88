// The crash-recovery copy of the open design in local storage, and the saved-design reference (the
// stored form as last saved or opened) that tells whether the open design has unsaved changes.
import type { DesignDoc } from "./document";
import { readDesign, writeDesign } from "./savedForm";
import type { KeyValueStore } from "../safeStorage";
import { removeKey } from "../safeStorage";
import { readCopy, storeCopy, updateCopy } from "../recoveryCopy";
import type { RecoveryUpdate } from "../recoveryCopy";

export const designRecoveryKey = "quorvex.design.recovery.v1";
export const legacyDesignRecoveryKey = "drovanelle.design.recovery.v1";

/** The saved design the open one came from, and its stored form at the last save or open. */
export type DesignReference = { id: string | null; snapshot: string | null };

// Held for the page's lifetime: the design workspace sets it on open and save; the window-close
// check and the recovery compare with it.
let reference: DesignReference = { id: null, snapshot: null };

export const designSnapshot = (): DesignReference => reference;
export function setDesignSnapshot(next: DesignReference): void {
  reference = { id: next.id, snapshot: next.snapshot };
}

/** A design with layers whose stored form is not the snapshot's. */
export function isUnsaved(doc: DesignDoc, snapshot: string | null = reference.snapshot): boolean {
  return doc.objects.length > 0 && (snapshot === null || writeDesign(doc) !== snapshot);
}

export type RecoveryRecord = { savedAt: string; docJson: string; savedDesignId: string | null };

/** Stores the copy (dropping the earlier product's key); a failed store leaves neither key. */
export function writeRecovery(
  doc: DesignDoc,
  savedDesignId: string | null,
  now: Date = new Date(),
  store?: KeyValueStore | null,
): boolean {
  const record: RecoveryRecord = { savedAt: now.toISOString(), docJson: writeDesign(doc), savedDesignId };
  if (!storeCopy(designRecoveryKey, record, () => clearRecovery(store), store)) return false;
  removeKey(legacyDesignRecoveryKey, store);
  return true;
}

export function clearRecovery(store?: KeyValueStore | null): void {
  removeKey(designRecoveryKey, store);
  removeKey(legacyDesignRecoveryKey, store);
}

export type { RecoveryUpdate };

/** Keeps a copy of an unsaved design, or drops the copy of one that has nothing to lose. */
export function updateRecovery(
  doc: DesignDoc,
  ref: DesignReference = reference,
  now: Date = new Date(),
  store?: KeyValueStore | null,
): RecoveryUpdate {
  return updateCopy(
    isUnsaved(doc, ref.snapshot),
    () => writeRecovery(doc, ref.id, now, store),
    () => clearRecovery(store),
  );
}

export type RecoveredDesign = { doc: DesignDoc; savedAt: string; savedDesignId: string | null };

/** The stored copy when it reads as a design with layers; null otherwise. */
export function readRecovery(store?: KeyValueStore | null): RecoveredDesign | null {
  const record = readCopy([designRecoveryKey, legacyDesignRecoveryKey], store);
  if (!record) return null;
  const { savedAt, docJson, savedDesignId } = record;
  if (typeof docJson !== "string") return null;
  const read = readDesign(docJson);
  if (!read.ok || read.doc.objects.length === 0) return null;
  return { doc: read.doc, savedAt, savedDesignId: typeof savedDesignId === "string" ? savedDesignId : null };
}
