import { useEffect, useState } from "react";

const minute = 60_000;
/** An instant taken down to its whole minute. */
export const wholeMinute = (ms: number) => Math.floor(ms / minute) * minute;

/** Hands the current whole minute to `tick` once a minute; returns the stop. */
export function startMinuteClock(tick: (minuteMs: number) => void): () => void {
  const timer = setInterval(() => tick(wholeMinute(Date.now())), minute);
  return () => clearInterval(timer);
}

/** The current time taken to the whole minute, read again once a minute. */
export function useMinute(): number {
  const [now, setNow] = useState(() => wholeMinute(Date.now()));
  useEffect(() => startMinuteClock(setNow), []);
  return now;
}
