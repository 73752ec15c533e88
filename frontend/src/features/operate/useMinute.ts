import { useEffect, useState } from "react";

const minute = 60_000;
const wholeMinute = (ms: number) => Math.floor(ms / minute) * minute;

/** The current time taken to the whole minute, read again once a minute. */
export function useMinute(): number {
  const [now, setNow] = useState(() => wholeMinute(Date.now()));
  useEffect(() => {
    const timer = window.setInterval(() => setNow(wholeMinute(Date.now())), minute);
    return () => window.clearInterval(timer);
  }, []);
  return now;
}
