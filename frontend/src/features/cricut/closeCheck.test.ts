import { describe, expect, it } from "vitest";
import { addPaths } from "../../model/design/operations";
import type { CloseCheckDeps } from "./closeCheck";
import { closeDecision, cutProjectMayClose } from "./closeCheck";
import type { Session } from "./projects";
import { newProject, startSession } from "./projects";
import type { SaveAnswer } from "./saveQueue";

const square = { widthMm: 304.8, heightMm: 304.8 };
const base = () =>
  newProject({ name: "Tag", kind: "LABEL", artboard: square, machineProfileId: null, materialId: null });
const withLayer = (s: Session): Session => ({
  ...s,
  canvas: addPaths(s.canvas, square, [
    {
      pathData: "M0 0 L1 1",
      sourceWidthMm: 1,
      sourceHeightMm: 1,
      fillHex: null,
      fillRule: "nonzero",
      stroke: { colorHex: "#000000", widthMm: 1 },
    },
  ]).state,
});

describe("closing the window with a cut project open", () => {
  it.each<[string, Session | null, boolean, string]>([
    ["no project", null, false, "close"],
    ["no project while a save runs", null, true, "save-then-close"],
    ["a saved project", startSession({ ...base(), id: "p1" }, true), false, "save-then-close"],
    ["an empty new project", startSession(base(), false), false, "close"],
    ["an empty new project while a save runs", startSession(base(), false), true, "save-then-close"],
    ["a new project with a layer", withLayer(startSession(base(), false)), false, "ask"],
  ])("%s: %s", (_case, session, busy, kind) => expect(closeDecision(session, busy).kind).toBe(kind));

  const asked: string[] = [];
  const deps = (answer: Promise<SaveAnswer>, timedOut = false): CloseCheckDeps => ({
    session: () => startSession({ ...base(), id: "p1" }, true),
    busy: () => false,
    autosave: () => answer,
    ask: async (text) => {
      asked.push(text);
      return false;
    },
    timeout: () => (timedOut ? Promise.resolve() : new Promise(() => undefined)),
  });

  it.each<[string, CloseCheckDeps, boolean, string | null]>([
    ["a save that completes", deps(Promise.resolve({ kind: "saved", id: "p1", name: "Tag" })), true, null],
    ["a skipped save", deps(Promise.resolve({ kind: "skipped", reason: "clean" })), true, null],
    [
      "a failed save",
      deps(Promise.resolve({ kind: "failed", error: "disk full" })),
      false,
      "The Cricut project “Tag” could not be saved before closing: disk full Close anyway and lose the changes since its last save?",
    ],
    [
      "a save that does not finish",
      deps(new Promise(() => undefined), true),
      false,
      "Saving “Tag” has not finished after 15 seconds. Close without waiting? Changes since the last completed save may be lost.",
    ],
  ])("%s", async (_case, d, closes, question) => {
    asked.length = 0;
    expect(await cutProjectMayClose(d)).toBe(closes);
    expect(asked).toEqual(question ? [question] : []);
  });
});
