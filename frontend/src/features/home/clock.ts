// The dashboard's notion of "now": read at mount, on every tick of a 30-second clock and on
// Refresh, so ages ("2 h ago"), today's window and dates that were in the future move on without
// any other timer. The clock stops when the view unmounts.
import { useCallback, useEffect, useState } from "react";

export const clockPeriodMs = 30_000;

/** Calls `tick` with the current time every `periodMs` until the returned stop is called. */
export function startClock(tick: (nowMs: number) => void, periodMs = clockPeriodMs): () => void {
  const timer = setInterval(() => tick(Date.now()), periodMs);
  return () => clearInterval(timer);
}

/** The current time as the dashboard sees it, and a way to read it afresh (Refresh). */
export function useClock(): [number, () => void] {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => startClock(setNow), []);
  const reread = useCallback(() => setNow(Date.now()), []);
  return [now, reread];
}
