import { useEffect, useState } from "react";
import { localDateText } from "./dates";

/** Today's local date, read again every minute and whenever the window regains focus. */
export function useToday(): string {
  const [today, setToday] = useState(() => localDateText(Date.now()));
  useEffect(() => {
    const reread = () => setToday(localDateText(Date.now()));
    const timer = window.setInterval(reread, 60_000);
    window.addEventListener("focus", reread);
    return () => {
      window.clearInterval(timer);
      window.removeEventListener("focus", reread);
    };
  }, []);
  return today;
}
