// What every feature slice of the application store is built from: the store's own set and get,
// the typed command client, the notice helper and the counter that outdates a running draft RIP.
import type { StoreApi } from "zustand";
import type { CommandArgs, CommandName, CommandReply } from "../api/commands.gen";
import { errorText } from "../model/errorText";
import type { AppStore } from "./appStore";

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

export type StoreDeps = {
  call: Call;
  insideShell: () => boolean;
  /** Schedules the removal of a short-lived notice. */
  setTimer: (fn: () => void, ms: number) => void;
};

export type SliceContext = {
  set: StoreApi<AppStore>["setState"];
  get: () => AppStore;
  deps: StoreDeps;
  call: Call;
  notify: (kind: NoticeKind, text: string) => void;
  /** Bumped by every change that makes a running preview RIP's result out of date. */
  draft: { generation: number };
};

/** A feature slice: its state and actions, made once per store from the shared context. */
export type Slice<T> = (ctx: SliceContext) => T;

export const asList = <T>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);

type FlagName<S> = { [F in keyof S]: S[F] extends boolean ? F : never }[keyof S];

/** The read-state fields of a list whose empty answer must be told apart from a failed read. */
export type ReadFlags = { loaded: FlagName<AppStore>; failed: FlagName<AppStore>; silent?: boolean };

/**
 * Reads one list into the store; a failure keeps the old value, raises "<failure>: <text>" (unless
 * silent) and answers failed with the back end's text. With flags, a success sets `loaded` and
 * clears `failed`, and a failure sets `failed`.
 */
export async function readInto<K extends CommandName>(
  ctx: SliceContext,
  command: K,
  args: CommandArgs[K],
  apply: (reply: CommandReply[K]) => Partial<AppStore>,
  failure: string,
  flags?: ReadFlags,
): Promise<Outcome> {
  try {
    const reply = await ctx.call(command, args);
    ctx.set({ ...apply(reply), ...(flags && { [flags.loaded]: true, [flags.failed]: false }) });
    return done;
  } catch (error) {
    const text = errorText(error);
    if (flags) ctx.set({ [flags.failed]: true });
    if (!flags?.silent) ctx.notify("error", `${failure}: ${text}`);
    return { kind: "failed", text };
  }
}
