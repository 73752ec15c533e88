// The one queue that writes craft projects: saves, saves-as and autosaves run strictly one after
// another, autosaves of one session coalesce while they wait, and a reply only ever changes the
// session it was made for. An autosave never overwrites a save made from another window: it checks
// the stored project's time first and stops when that moved.
import type { CraftProjectSummary, StoredCraftProject } from "../../api/records.gen";
import { errorText } from "../../model/errorText";
import type { NoticeKind } from "../../store/slice";
import type { ProjectPrint, Session } from "./projects";
import { currentProject, displayName, fingerprint, samePrint, storedForm } from "./projects";

/** Whether a save runs, and the last failure with the session and changes it was for. */
export type SaveStatus = {
  saving: boolean;
  failed: null | { key: string; fingerprint: ProjectPrint; auto: boolean; error: string };
};

export type SaveKind = "save" | "saveAs" | "auto";
export type SaveRequest = { kind: SaveKind; key?: string; name?: string };
export type SkipReason = "no-session" | "other-session" | "never-saved" | "clean";
export type SaveAnswer =
  | { kind: "saved"; id: string; name: string }
  | { kind: "skipped"; reason: SkipReason }
  | { kind: "failed"; error: string };

export type SaveQueueDeps = {
  save: (project: StoredCraftProject) => Promise<StoredCraftProject>;
  list: () => Promise<CraftProjectSummary[]>;
  session: () => Session | null;
  updateSessionIf: (key: string, change: (s: Session) => Session) => boolean;
  status: () => SaveStatus;
  setStatus: (status: SaveStatus) => void;
  notify: (kind: NoticeKind, text: string) => void;
};

export type SaveQueue = {
  request(request: SaveRequest): Promise<SaveAnswer>;
  /** A request is waiting or running. */
  busy(): boolean;
  /** Resolves once nothing is waiting or running (at once when idle). */
  whenIdle(): Promise<void>;
};

const verb: Record<SaveKind, string> = { save: "Save", saveAs: "Save As", auto: "Autosave" };

export const savedNotice = (name: string) =>
  `Saved “${name}”. Each save keeps a version you can restore; changes now autosave.`;
export const failedNotice = (kind: SaveKind, name: string, error: string) =>
  `${verb[kind]} of “${name}” failed: ${error}`;
export const localTime = (iso: string): string => {
  const d = new Date(iso);
  return Number.isNaN(d.getTime()) ? iso : d.toLocaleString();
};
export const savedElsewhere = (updatedAt: string) =>
  `it was saved elsewhere after it was opened here (${localTime(updatedAt)}); autosave stopped so that save is not overwritten. Save replaces it (it stays in Versions); Save As keeps yours as a copy.`;
export const deletedElsewhere =
  "it was deleted elsewhere after it was opened here; autosave stopped. Save stores it again.";

export function createSaveQueue(deps: SaveQueueDeps): SaveQueue {
  let tail: Promise<unknown> = Promise.resolve();
  let pending = 0;
  const waitingAuto = new Map<string, Promise<SaveAnswer>>();
  let idleWaiters: (() => void)[] = [];

  const patchStatus = (p: Partial<SaveStatus>) => deps.setStatus({ ...deps.status(), ...p });

  /** A check that the stored copy is still the one this session last opened or saved. */
  async function conflict(session: Session): Promise<string | null> {
    const stored = (await deps.list()).find((p) => p.id === session.project.id);
    if (!stored) return deletedElsewhere;
    // Compared for a difference, not for order: the clock may have stepped back.
    return stored.updatedAt === session.project.updatedAt ? null : savedElsewhere(stored.updatedAt);
  }

  async function run(req: SaveRequest, waitKey: string | null): Promise<SaveAnswer> {
    if (waitKey !== null) waitingAuto.delete(waitKey);
    const session = deps.session();
    if (!session) return { kind: "skipped", reason: "no-session" };
    if (req.key !== undefined && req.key !== session.key) return { kind: "skipped", reason: "other-session" };
    let project = currentProject(session);
    if (req.kind === "saveAs") project = { ...project, id: "", name: displayName(req.name?.trim() ?? "") };
    const print = fingerprint(project);
    if (req.kind === "auto") {
      if (!project.id || session.savedFingerprint === null) return { kind: "skipped", reason: "never-saved" };
      if (samePrint(print, session.savedFingerprint)) return { kind: "skipped", reason: "clean" };
    }
    const key = session.key;
    patchStatus({ saving: true });
    try {
      if (req.kind === "auto") {
        const why = await conflict(session);
        if (why !== null) throw new Error(why);
      }
      const stored = await deps.save(storedForm(project));
      const name = stored.name ?? project.name;
      deps.updateSessionIf(key, (s) => {
        const saved = {
          ...s.project,
          id: stored.id ?? "",
          name,
          createdAt: stored.createdAt ?? s.project.createdAt,
          updatedAt: stored.updatedAt ?? s.project.updatedAt,
        };
        // The fingerprint of what was written, under the name it was stored as: edits made while the
        // save ran stay unsaved.
        return { ...s, project: saved, savedFingerprint: fingerprint({ ...project, name }) };
      });
      const failed = deps.status().failed;
      if (failed && failed.key === key) patchStatus({ failed: null });
      if (req.kind !== "auto") deps.notify("success", savedNotice(name));
      return { kind: "saved", id: stored.id ?? "", name };
    } catch (e) {
      const error = errorText(e);
      patchStatus({ failed: { key, fingerprint: print, auto: req.kind === "auto", error } });
      deps.notify("error", failedNotice(req.kind, project.name, error));
      return { kind: "failed", error };
    } finally {
      patchStatus({ saving: false });
    }
  }

  function request(asked: SaveRequest): Promise<SaveAnswer> {
    // A request belongs to the session open when it was made, not to whichever is open when it runs.
    const current = deps.session()?.key;
    const req = asked.key === undefined && current !== undefined ? { ...asked, key: current } : asked;
    const waitKey = req.kind === "auto" ? (req.key ?? "") : null;
    if (waitKey !== null) {
      const waiting = waitingAuto.get(waitKey);
      if (waiting) return waiting;
    }
    pending += 1;
    const answer = tail.then(() => run(req, waitKey));
    if (waitKey !== null) waitingAuto.set(waitKey, answer);
    const settle = () => {
      pending -= 1;
      if (pending === 0) {
        const waiters = idleWaiters;
        idleWaiters = [];
        waiters.forEach((w) => w());
      }
    };
    // The chain never rejects, so one request that throws cannot stop the ones behind it.
    tail = answer.then(settle, settle);
    return answer;
  }

  return {
    request,
    busy: () => pending > 0,
    whenIdle: () => (pending === 0 ? Promise.resolve() : new Promise<void>((r) => idleWaiters.push(r))),
  };
}
