import { describe, expect, it } from "vitest";
import { rowWindow } from "./windowing";

describe("row window", () => {
  // offset, viewport, row height, count, overscan → start, end
  it.each([
    ["list at the top of the screen", 0, 400, 40, 2000, 2, 0, 12],
    ["list starting lower than the screen's top", -300, 400, 40, 2000, 2, 0, 5],
    ["list entirely below the screen", -900, 400, 40, 2000, 2, 0, 2],
    ["scrolled into the middle", 4000, 400, 40, 2000, 2, 98, 112],
    ["scrolled past the end", 90_000, 400, 40, 2000, 2, 2000, 2000],
    ["shorter than the screen", 0, 800, 40, 3, 5, 0, 3],
    ["no rows", 0, 400, 40, 0, 2, 0, 0],
    ["a screen of no height", 400, 0, 40, 100, 1, 9, 11],
  ])("%s", (_name, offset, viewport, rowHeight, count, overscan, start, end) => {
    const w = rowWindow(offset, viewport, rowHeight, count, overscan);
    expect([w.start, w.end]).toEqual([start, end]);
    // the spacers and the drawn rows always add up to the whole list
    expect(w.before + (w.end - w.start) * rowHeight + w.after).toBe(count * rowHeight);
  });
});
