import { describe, expect, it } from "vitest";
import type { JobStatus } from "./records";
import { actionAllowed, byteSizeText, deleteAllowed, primaryAction, ripAllowed, swapped } from "./jobRules";
import type { QueueAction } from "./jobRules";

describe("job action rules", () => {
  const actions: QueueAction[] = ["PRINT", "PAUSE", "RESUME", "HOLD", "RELEASE", "CANCEL", "DUPLICATE"];
  // status → the queue actions it allows, then whether RIP and delete are allowed
  const table: [JobStatus, QueueAction[], boolean, boolean][] = [
    ["PREPARING", ["CANCEL", "DUPLICATE"], true, true],
    ["RIP", ["CANCEL", "DUPLICATE"], false, true],
    ["READY", ["PRINT", "HOLD", "CANCEL", "DUPLICATE"], true, true],
    ["PRINTING", ["PAUSE", "CANCEL", "DUPLICATE"], false, false],
    ["PAUSED", ["RESUME", "CANCEL", "DUPLICATE"], false, true],
    ["HELD", ["PRINT", "RELEASE", "CANCEL", "DUPLICATE"], true, true],
    ["COMPLETE", ["DUPLICATE"], true, true],
    ["ERROR", ["DUPLICATE"], true, true],
    ["CANCELED", ["DUPLICATE"], true, true],
  ];
  it.each(table)("%s allows %j", (status, allowed, rip, del) => {
    expect(actions.filter((a) => actionAllowed(a, status))).toEqual(allowed);
    expect(ripAllowed(status)).toBe(rip);
    expect(deleteAllowed(status)).toBe(del);
  });

  it.each([
    ["READY", true, true, "QUEUE", "rip"],
    ["PAUSED", false, true, null, "pauseResume"],
    ["READY", false, true, "FOLDER", "handoff"],
    ["HELD", false, true, "QUEUE", "print"],
    ["READY", false, false, null, "system"],
    ["ERROR", false, true, null, "rip"],
    ["COMPLETE", false, true, null, null],
  ] as const)("primary action of %s (ripping %s, adapter %s, route %s) is %s", (s, r, a, k, want) => {
    expect(primaryAction(s, r, a, k)).toBe(want);
  });
});

describe("byte sizes", () => {
  it.each([
    [Number.NaN, "unknown size"],
    [-1, "unknown size"],
    [0, "0 B"],
    [999, "999 B"],
    [1000, "1.0 kB"],
    [15_400, "15.4 kB"],
    [999_999, "999.9 kB"],
    [1_234_567, "1.2 MB"],
    [1_999_999, "1.9 MB"],
  ])("%d bytes read %s", (bytes, text) => expect(byteSizeText(bytes)).toBe(text));
});

describe("reordering", () => {
  it.each([
    [1, -1, ["b", "a", "c"]],
    [1, 1, ["a", "c", "b"]],
    [0, -1, ["a", "b", "c"]],
    [2, 1, ["a", "b", "c"]],
  ] as const)("moving index %d by %d sends the whole new order", (i, step, want) => {
    expect(swapped(["a", "b", "c"], i, step)).toEqual(want);
  });
});
