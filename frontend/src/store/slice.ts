// What every feature slice of the application store is built from: a narrow view of the store (the
// slice's own fields, which only it writes, and what it reads of the others), the typed command
// client, the notice helper and the counter that outdates a running draft RIP. This file knows no
// slice and no store: the store composes the slices, the slices depend on this.
import type { CommandArgs, CommandName, CommandReply } from "../api/commands.gen";
import { errorText } from "../model/errorText";

/** One back-end call, typed by the command manifest. */
export type Call = <K extends CommandName>(name: K, args: CommandArgs[K]) => Promise<CommandReply[K]>;

export type NoticeKind = "info" | "success" | "warning" | "error";

/**
 * What an action did: done; refused before anything was asked of the back end, with the text that
 * says why; or failed, with the back end's own text. Notices are shown besides; callers decide on this.
 */
export type Outcome = { kind: "done" } | { kind: "refused"; text: string } | { kind: "failed"; text: string };
export const done: Outcome = { kind: "done" };
export const refused = (text: string): Outcome => ({ kind: "refused", text });
export const failed = (error: unknown): Outcome => ({ kind: "failed", text: errorText(error) });

/** What a read answers: the value, or the back end's own text of why it could not be read. */
export type Reading<T> = { kind: "done"; value: T } | { kind: "failed"; text: string };
/** Runs one read, its failure worded by `errorText`. */
export const reading = async <T>(read: () => Promise<T>): Promise<Reading<T>> => {
  try {
    return { kind: "done", value: await read() };
  } catch (error) {
    return { kind: "failed", text: errorText(error) };
  }
};

export type StoreDeps = {
  call: Call;
  insideShell: () => boolean;
  /** Schedules the removal of a short-lived notice. */
  setTimer: (fn: () => void, ms: number) => void;
};

/**
 * A slice's view of the store: `Own` is its state and actions, the only fields its `set` may write;
 * `Reads` is what it reads or calls of other slices (their actions change their own fields).
 */
export type SliceContext<Own = unknown, Reads = unknown> = {
  set: (patch: Partial<Own> | ((s: Own & Reads) => Partial<Own>)) => void;
  get: () => Own & Reads;
  deps: StoreDeps;
  call: Call;
  notify: (kind: NoticeKind, text: string) => void;
  /** Bumped by every change that makes a running preview RIP's result out of date. */
  draft: { generation: number };
};

/** A feature slice: its state and actions, made once per store from its view of the shared context. */
export type Slice<T, Reads = unknown> = (ctx: SliceContext<T, Reads>) => T;

export const asList = <T>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);

type FlagName<S> = { [F in keyof S]: S[F] extends boolean ? F : never }[keyof S];

/** The read-state fields of a list whose empty answer must be told apart from a failed read. */
export type ReadFlags<Own> = { loaded: FlagName<Own>; failed: FlagName<Own>; silent?: boolean };

/**
 * Reads one list into the slice; a failure keeps the old value, raises "<failure>: <text>" (unless
 * silent) and answers failed with the back end's text. With flags, a success sets `loaded` and
 * clears `failed`, and a failure sets `failed`.
 */
export async function readInto<Own, K extends CommandName>(
  ctx: SliceContext<Own, unknown>,
  command: K,
  args: CommandArgs[K],
  apply: (reply: CommandReply[K]) => Partial<Own>,
  failure: string,
  flags?: ReadFlags<Own>,
): Promise<Outcome> {
  const flag = (name: FlagName<Own>, on: boolean) => ({ [name]: on }) as Partial<Own>;
  try {
    const reply = await ctx.call(command, args);
    ctx.set({ ...apply(reply), ...(flags && { ...flag(flags.loaded, true), ...flag(flags.failed, false) }) });
    return done;
  } catch (error) {
    const text = errorText(error);
    if (flags) ctx.set(flag(flags.failed, true));
    if (!flags?.silent) ctx.notify("error", `${failure}: ${text}`);
    return { kind: "failed", text };
  }
}
