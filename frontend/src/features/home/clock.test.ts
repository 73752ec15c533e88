import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { MaintenanceEvent } from "../../api/records.gen";
import { clockPeriodMs, startClock } from "./clock";
import { attentionList } from "./homeModel";

const mounted = Date.parse("2026-12-18T12:00:00Z");

describe("the dashboard's 30-second clock", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(mounted);
  });
  afterEach(() => vi.useRealTimers());

  it("ticks with the current time every 30 seconds and never after it is stopped", () => {
    const ticks: number[] = [];
    const stop = startClock((ms) => ticks.push(ms));
    vi.advanceTimersByTime(clockPeriodMs - 1);
    expect(ticks).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(ticks).toEqual([mounted + clockPeriodMs]);
    vi.advanceTimersByTime(2 * clockPeriodMs);
    expect(ticks).toEqual([
      mounted + clockPeriodMs,
      mounted + 2 * clockPeriodMs,
      mounted + 3 * clockPeriodMs,
    ]);
    stop();
    vi.advanceTimersByTime(10 * clockPeriodMs);
    expect(ticks).toHaveLength(3);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("moves a maintenance date that was in the future to a known age once the clock passes it", () => {
    // Logged 45 s ahead of this machine's clock (another machine's clock, a typo): not known
    // until the clock has passed it, then a real age.
    const logged = [
      {
        id: "1",
        eventType: "Head clean",
        occurredAt: new Date(mounted + 45_000).toISOString(),
        notes: "",
        photos: [],
      },
    ] as unknown as MaintenanceEvent[];
    const headline = (nowMs: number) =>
      attentionList({
        status: null,
        queueRoute: false,
        jobs: [],
        iccProfiles: [{}],
        maintenance: logged,
        nowMs,
      }).find((i) => i.id === "maintenance/last/Head clean")?.headline;
    let now = Date.now();
    const stop = startClock((ms) => (now = ms));
    const seen = [headline(now)];
    vi.advanceTimersByTime(clockPeriodMs);
    seen.push(headline(now));
    vi.advanceTimersByTime(clockPeriodMs);
    seen.push(headline(now));
    stop();
    expect(seen[0]).toBe('Last recorded "Head clean": Not known.');
    expect(seen[1]).toBe('Last recorded "Head clean": Not known.');
    expect(seen[2]).toMatch(/^Last recorded "Head clean": .+ ago\.$/);
  });
});
