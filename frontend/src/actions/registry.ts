// The one list of things the user can do. The native menu, the command palette, the dock, the
// launcher, buttons and keyboard shortcuts all resolve an action here by id, so each runs the same
// perform under the same enabled rule. Each workspace registers its own actions at start.
import { errorText } from "../model/errorText";
import type { Outcome } from "../store/slice";
import { done, failed, refused } from "../store/slice";

export type PaletteGroup = "Workspaces" | "Commands";

/** A key with or without the platform's command modifier (⌘ on macOS, Ctrl elsewhere). */
export type Shortcut = { key: string; mod: boolean };

export type Action = {
  /** The id the native menu sends for it, where the menu has it. */
  id: string;
  label: string | (() => string);
  /** Where the palette lists it; not listed without one. */
  palette?: PaletteGroup;
  /** Shown beside the palette entry; a function when it can change (a workspace being built). */
  hint?: string | (() => string);
  keywords?: readonly string[];
  shortcut?: Shortcut;
  /** Hidden from the palette when true (the unit already in use, say). */
  hidden?: () => boolean;
  /** Null when the action can run; otherwise the text that says why not, shown as a notice. */
  enabled?: () => string | null;
  perform: () => void | Outcome | Promise<void | Outcome>;
};

export type ActionRegistry = ReturnType<typeof createActionRegistry>;

export const labelOf = (action: Action): string =>
  typeof action.label === "function" ? action.label() : action.label;
export const hintOf = (action: Action): string | undefined =>
  typeof action.hint === "function" ? action.hint() : action.hint;

export function createActionRegistry(notify: (kind: "info" | "error", text: string) => void) {
  const actions = new Map<string, Action>();

  /** Runs an action by id: refused with its reason when it cannot run, failed with the error's text. */
  async function perform(id: string): Promise<Outcome> {
    const action = actions.get(id);
    if (!action) return refused(`There is no action "${id}" in this build.`);
    const reason = action.enabled?.() ?? null;
    if (reason !== null) {
      notify("info", reason);
      return refused(reason);
    }
    try {
      return (await action.perform()) ?? done;
    } catch (error) {
      notify("error", `${labelOf(action)} failed: ${errorText(error)}`);
      return failed(error);
    }
  }

  return {
    /** Adds actions; a later registration of an id replaces the earlier one. Returns the removal. */
    register(list: readonly Action[]): () => void {
      for (const a of list) actions.set(a.id, a);
      return () => {
        for (const a of list) if (actions.get(a.id) === a) actions.delete(a.id);
      };
    },
    get: (id: string) => actions.get(id),
    has: (id: string) => actions.has(id),
    perform,
    /** The palette's entries in registration order, the hidden ones left out. */
    paletteEntries(): (Action & { palette: PaletteGroup })[] {
      return [...actions.values()].filter(
        (a): a is Action & { palette: PaletteGroup } => !!a.palette && !a.hidden?.(),
      );
    },
    /** The action a key press asks for, if any; Alt and Shift presses never match. */
    forKey(event: { key: string; metaKey: boolean; ctrlKey: boolean; altKey: boolean; shiftKey: boolean }) {
      if (event.altKey || event.shiftKey) return undefined;
      const mod = event.metaKey || event.ctrlKey;
      const key = event.key.toLowerCase();
      for (const a of actions.values())
        if (a.shortcut && a.shortcut.mod === mod && a.shortcut.key.toLowerCase() === key) return a;
      return undefined;
    },
  };
}
