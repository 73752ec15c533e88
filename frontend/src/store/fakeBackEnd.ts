// A back end for the store's tests that answers some commands and refuses the rest with the build's
// own text, recording the calls and the scheduled notice timers.
import type { Call, StoreDeps } from "./slice";

export const unsupported = (name: string) => `Unsupported: ${name} is not available in this build yet`;

export function backEnd(answers: Record<string, unknown>) {
  const calls: string[] = [];
  const timers: { fn: () => void; ms: number }[] = [];
  const call = (async (name: string, args: unknown) => {
    calls.push(name);
    if (name in answers) {
      const a = answers[name];
      return typeof a === "function" ? (a as (x: unknown) => unknown)(args) : a;
    }
    throw new Error(unsupported(name));
  }) as Call;
  const deps: StoreDeps = {
    call,
    insideShell: () => true,
    setTimer: (fn, ms) => void timers.push({ fn, ms }),
  };
  return { deps, calls, timers };
}
