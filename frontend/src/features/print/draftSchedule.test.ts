import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { draftScheduler } from "./draftSchedule";

describe("draft RIP schedule", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    // steps: a change (ready or not) after so many ms; "cancel" leaves the view
    ["one change", [[0, true]], 1],
    [
      "two changes within 300 ms",
      [
        [0, true],
        [299, true],
      ],
      1,
    ],
    [
      "two changes 300 ms apart",
      [
        [0, true],
        [300, true],
      ],
      2,
    ],
    [
      "a change that makes the inputs incomplete",
      [
        [0, true],
        [100, false],
      ],
      0,
    ],
    [
      "incomplete, then complete",
      [
        [0, false],
        [100, true],
      ],
      1,
    ],
    [
      "leaving the view before the call",
      [
        [0, true],
        [200, "cancel"],
      ],
      0,
    ],
  ] as const)("%s", (_, steps, runs) => {
    const run = vi.fn();
    const schedule = draftScheduler(run);
    for (const [after, what] of steps) {
      vi.advanceTimersByTime(after);
      if (what === "cancel") schedule.cancel();
      else schedule.changed(what);
    }
    vi.runAllTimers();
    expect(run).toHaveBeenCalledTimes(runs);
  });

  it("calls 300 ms after the last change, not before", () => {
    const run = vi.fn();
    const schedule = draftScheduler(run);
    schedule.changed(true);
    vi.advanceTimersByTime(250);
    schedule.changed(true);
    vi.advanceTimersByTime(299);
    expect(run).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(run).toHaveBeenCalledTimes(1);
  });
});
