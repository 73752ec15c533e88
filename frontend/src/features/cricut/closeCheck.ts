// Whether the window may close with a Cut Studio project open: a saved project is saved once more
// (waiting at most 15 seconds), a never-saved one with artwork is asked about, an empty one closes.
import type { Session } from "./projects";
import { everSaved } from "./projects";
import type { SaveAnswer } from "./saveQueue";

export type CloseDecision = { kind: "close" } | { kind: "save-then-close" } | { kind: "ask"; text: string };

export function closeDecision(session: Session | null, busy: boolean): CloseDecision {
  const drain: CloseDecision = busy ? { kind: "save-then-close" } : { kind: "close" };
  if (!session) return drain;
  if (everSaved(session)) return { kind: "save-then-close" };
  if (session.canvas.doc.objects.length === 0) return drain;
  return {
    kind: "ask",
    text: `The Cricut project “${session.project.name}” has never been saved. Closing now discards it. Close anyway? (Choose Keep editing, then Save, to keep it.)`,
  };
}

export const closeWaitSeconds = 15;
const dialog = { title: "Unsaved Cricut project", yes: "Close without saving", no: "Keep editing" };

export type CloseCheckDeps = {
  session: () => Session | null;
  busy: () => boolean;
  autosave: () => Promise<SaveAnswer>;
  ask: (text: string, opts: typeof dialog) => Promise<boolean>;
  /** Resolves after the given milliseconds; a timer outside tests. */
  timeout: (ms: number) => Promise<void>;
};

export async function cutProjectMayClose(deps: CloseCheckDeps): Promise<boolean> {
  const session = deps.session();
  const decision = closeDecision(session, deps.busy());
  if (decision.kind === "close") return true;
  if (decision.kind === "ask") return deps.ask(decision.text, dialog);
  const name = session?.project.name ?? "the Cricut project";
  const answer = await Promise.race([
    deps.autosave(),
    deps.timeout(closeWaitSeconds * 1000).then(() => null),
  ]);
  if (answer === null)
    return deps.ask(
      `Saving “${name}” has not finished after ${closeWaitSeconds} seconds. Close without waiting? Changes since the last completed save may be lost.`,
      dialog,
    );
  if (answer.kind === "failed")
    return deps.ask(
      `The Cricut project “${name}” could not be saved before closing: ${answer.error} Close anyway and lose the changes since its last save?`,
      dialog,
    );
  return true;
}
