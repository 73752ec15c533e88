import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { beginGesture } from "../../model/design/history";
import type { IdleReason } from "./autosave";
import { AutosaveTimer, autosaveIdle, saveStateText, saveStateTexts } from "./autosave";
import type { ProjectPrint, Session } from "./projects";
import { fingerprint, newProject, startSession } from "./projects";
import type { SaveStatus } from "./saveQueue";

const square = { widthMm: 304.8, heightMm: 304.8 };
const saved = (): Session =>
  startSession(
    {
      ...newProject({
        name: "Mug",
        kind: "SIGN",
        artboard: square,
        machineProfileId: null,
        materialId: null,
      }),
      id: "p1",
    },
    true,
  );
const renamed = (s: Session): Session => ({ ...s, project: { ...s.project, name: "Mug 2" } });
const idle: SaveStatus = { saving: false, failed: null };
const printOf = (s: Session) => fingerprint({ ...s.project, doc: s.canvas.doc });
// A new object on every call, as a render makes: the timer compares prints by content.
const print = (head: string): ProjectPrint => ({ head, layers: [head] });

describe("when an autosave is due", () => {
  it.each<[string, (s: Session) => [Session, SaveStatus], IdleReason | null]>([
    ["a changed saved project", (s) => [renamed(s), idle], null],
    [
      "a project never saved",
      (s) => [renamed({ ...s, project: { ...s.project, id: "" } }), idle],
      "never-saved",
    ],
    ["while saving", (s) => [renamed(s), { saving: true, failed: null }], "saving"],
    ["nothing changed", (s) => [s, idle], "clean"],
    ["during a drag", (s) => [{ ...renamed(s), canvas: beginGesture(s.canvas) }, idle], "gesture"],
    [
      "the changes whose save failed",
      (s) => {
        const r = renamed(s);
        return [
          r,
          { saving: false, failed: { key: r.key, fingerprint: printOf(r), auto: true, error: "x" } },
        ];
      },
      "failed",
    ],
    [
      "a further change after a failure",
      (s) => [
        { ...renamed(s), project: { ...s.project, notes: "n" } },
        { saving: false, failed: { key: s.key, fingerprint: printOf(renamed(s)), auto: true, error: "x" } },
      ],
      null,
    ],
  ])("%s: %s", (_case, make, reason) => {
    const [s, status] = make(saved());
    expect(autosaveIdle(s, printOf(s), status)).toBe(reason);
  });

  it.each<[string, (s: Session) => [Session, boolean, SaveStatus], string]>([
    [
      "never saved",
      (s) => [{ ...s, project: { ...s.project, id: "" } }, true, idle],
      saveStateTexts.neverSaved,
    ],
    ["saved", (s) => [s, false, idle], saveStateTexts.saved],
    ["changed", (s) => [s, true, idle], saveStateTexts.unsaved],
    ["saving", (s) => [s, true, { saving: true, failed: null }], saveStateTexts.saving],
    [
      "failed",
      (s) => [
        s,
        true,
        {
          saving: false,
          failed: { key: s.key, fingerprint: { head: "", layers: [] }, auto: true, error: "e" },
        },
      ],
      saveStateTexts.failed,
    ],
  ])("the bar says %s", (_case, make, text) => {
    const [s, dirty, status] = make(saved());
    expect(saveStateText(s, dirty, status)).toBe(text);
  });
});

describe("the autosave timer", () => {
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => void vi.useRealTimers());

  it("saves five seconds after the last change, each change restarting the wait", () => {
    const save = vi.fn();
    const timer = new AutosaveTimer(save);
    timer.update(print("a"), null);
    vi.advanceTimersByTime(4000);
    timer.update(print("b"), null);
    vi.advanceTimersByTime(4999);
    expect(save).not.toHaveBeenCalled();
    timer.update(print("b"), null); // a render with the same fingerprint does not restart it
    vi.advanceTimersByTime(1);
    expect(save).toHaveBeenCalledTimes(1);
  });

  it.each<[IdleReason, boolean]>([
    ["saving", true],
    ["gesture", true],
    ["clean", false],
    ["never-saved", false],
    ["failed", false],
  ])("becoming idle for %s keeps the pending save: %s", (reason, kept) => {
    const save = vi.fn();
    const timer = new AutosaveTimer(save);
    timer.update(print("a"), null);
    timer.update(print("a"), reason);
    vi.advanceTimersByTime(5000);
    expect(save).toHaveBeenCalledTimes(kept ? 1 : 0);
  });

  it("runs a pending save at once when the editor is left, and nothing when none is pending", () => {
    const save = vi.fn();
    const timer = new AutosaveTimer(save);
    timer.flush();
    expect(save).not.toHaveBeenCalled();
    timer.update(print("a"), null);
    timer.flush();
    expect(save).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(5000);
    expect(save).toHaveBeenCalledTimes(1);
  });
});
