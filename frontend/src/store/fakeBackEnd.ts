// A back end for the store's tests that answers some commands and refuses the rest with the build's
// own text, recording the calls and the scheduled notice timers. Answers are typed by the command
// manifest: a fixed reply, or a function of the call's arguments.
import type { CommandArgs, CommandName, CommandReply } from "../api/commands.gen";
import type { Call, StoreDeps } from "./slice";

export const unsupported = (name: string) => `Unsupported: ${name} is not available in this build yet`;

/** A reply whose records may leave out the fields a test does not read. */
type Loose<T> = T extends readonly (infer U)[]
  ? Loose<U>[]
  : T extends object
    ? { [P in keyof T]?: Loose<T[P]> }
    : T;
type Reply<K extends CommandName> = Loose<CommandReply[K]> | undefined;
export type Answer<K extends CommandName> =
  Reply<K> | ((args: CommandArgs[K]) => Reply<K> | Promise<Reply<K>>);
export type Answers = { [K in CommandName]?: Answer<K> };

export function backEnd(answers: Answers) {
  const calls: CommandName[] = [];
  const args: { name: CommandName; args: unknown }[] = [];
  const timers: { fn: () => void; ms: number }[] = [];
  const call = (async (name: CommandName, a: unknown) => {
    calls.push(name);
    args.push({ name, args: a });
    if (!(name in answers)) throw new Error(unsupported(name));
    const answer: unknown = answers[name];
    return typeof answer === "function" ? await (answer as (x: unknown) => unknown)(a) : answer;
  }) as Call;
  const deps: StoreDeps = {
    call,
    insideShell: () => true,
    setTimer: (fn, ms) => void timers.push({ fn, ms }),
  };
  return { deps, calls, args, timers, answers };
}
