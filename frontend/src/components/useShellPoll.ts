// A back-end reading taken at once and then every `everyMs` while shown, inside the desktop shell
// only; a failed reading keeps the last one. The machines' stop bars watch their jobs with it.
import { useEffect, useState } from "react";
import type { Dispatch, SetStateAction } from "react";
import { insideShell } from "../store/platform";

export function useShellPoll<T>(
  read: () => Promise<T>,
  hidden: boolean,
  everyMs: number,
): [T | null, Dispatch<SetStateAction<T | null>>] {
  const [value, setValue] = useState<T | null>(null);
  useEffect(() => {
    if (!insideShell() || hidden) return;
    let live = true;
    const take = () =>
      read().then(
        (v) => live && setValue(v),
        () => {},
      );
    void take();
    const timer = window.setInterval(() => void take(), everyMs);
    return () => {
      live = false;
      window.clearInterval(timer);
    };
    // `read` is a module-level reading; a new closure each render must not restart the poll.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [hidden, everyMs]);
  return [value, setValue];
}
