// The design an editor works on, as it is at each event: a drag or a typing run needs the state of
// that moment, not of the last render. Each change goes to the host (hosted mode) or to the store's
// open design, and the editor draws again; a state put in place elsewhere is taken up on render.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { MutableRefObject } from "react";
import type { DesignState } from "../../model/design/document";
import { hostReplaced } from "../../model/design/gestures";
import { redo, undo } from "../../model/design/history";
import type { DesignResult } from "../../model/design/operations";
import { appStore } from "../../store/appStore";
import type { PanelStore } from "./LayerProperties";

export type EditorDesign = {
  /** The design as it is now. */
  design: MutableRefObject<DesignState>;
  /** The last state this editor handed out (or was given): a different one comes from elsewhere. */
  sent: MutableRefObject<DesignState | null>;
  /** This render took up a state put in place elsewhere: a running gesture is dropped. */
  replaced: boolean;
  /** Puts a state in place; `force` hands the current one out again (after a drag's frames). */
  commitState: (next: DesignState, force?: boolean) => void;
  /** Keeps an operation's state; its refusals (and overhangs when asked) become warnings. */
  apply: (r: DesignResult, overhangs?: boolean) => boolean;
  /** The side panel reads and replaces the design through this. */
  panelStore: PanelStore;
  undoRedo: (which: "undo" | "redo") => void;
  /** Several steps at once, from the history list. */
  stepHistory: (which: "undo" | "redo", n: number) => void;
  warn: (texts: readonly string[]) => void;
};

export function useEditorDesign({
  state,
  hosted,
  onStateChange,
  onSelectionChange,
  pushNotice,
}: {
  state: DesignState;
  hosted: boolean;
  onStateChange?: (next: DesignState) => void;
  onSelectionChange?: (ids: readonly string[]) => void;
  pushNotice: (kind: "warning", text: string) => void;
}): EditorDesign {
  const warn = useCallback(
    (texts: readonly string[]) => texts.forEach((t) => pushNotice("warning", t)),
    [pushNotice],
  );
  const design = useRef(state);
  const sent = useRef<DesignState | null>(state);
  const [, rerender] = useState(0);

  let replaced = false;
  if (state !== design.current && state !== sent.current) {
    // The host (or, in own mode, someone else through the store) put a new state in place.
    replaced = true;
    design.current = hosted ? hostReplaced(state).design : state;
    sent.current = state;
  }

  const commitState = useCallback(
    (next: DesignState, force = false) => {
      if (next === design.current && !force) return;
      design.current = next;
      sent.current = next;
      if (hosted) onStateChange?.(next);
      else appStore.getState().setDesignCanvas(next);
      rerender((n) => n + 1);
    },
    [hosted, onStateChange],
  );

  // The host hears of a changed selection once, not on every render that keeps it.
  const selectionKey = design.current.doc.selectedIds.join("\u0000");
  const selectionHeard = useRef(onSelectionChange);
  selectionHeard.current = onSelectionChange;
  useEffect(() => {
    selectionHeard.current?.(design.current.doc.selectedIds);
  }, [selectionKey]);

  const apply = useCallback(
    (r: DesignResult, overhangs = false) => {
      if (r.changed) commitState(r.state);
      warn(r.refusals.map((x) => x.message));
      if (overhangs) warn(r.outside.map((o) => o.message));
      return r.changed;
    },
    [commitState, warn],
  );

  const panelStore = useMemo(
    () => ({
      get: () => design.current,
      set: (s: DesignState) => commitState(s),
      apply: (r: DesignResult) => void apply(r),
    }),
    [commitState, apply],
  );

  const undoRedo = useCallback(
    (which: "undo" | "redo") => {
      const r = which === "undo" ? undo(design.current) : redo(design.current);
      if (r.ok) commitState(r.state);
      else if (r.code === "GESTURE_IN_PROGRESS") warn([r.message]);
    },
    [commitState, warn],
  );
  const stepHistory = (which: "undo" | "redo", n: number) => {
    const r = which === "undo" ? undo(design.current, n) : redo(design.current, n);
    if (r.ok) commitState(r.state);
    else warn([r.message]);
  };

  return { design, sent, replaced, commitState, apply, panelStore, undoRedo, stepHistory, warn };
}
