// The design editor's keys, heard on the window while it is shown: undo and redo, Escape for the
// side panel, Space held for the hand, V, B and E for the tools and [ and ] for the brush's size.
// A key typed into a field is the field's.
import { useEffect, useRef } from "react";
import type { Tool } from "../../model/design/gestures";

const typing = (t: EventTarget | null) =>
  t instanceof HTMLElement && (t.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(t.tagName));

export type EditorKeys = {
  tool: Tool;
  panelOpen: boolean;
  canUndo: () => boolean;
  canRedo: () => boolean;
  undoRedo: (which: "undo" | "redo") => void;
  closePanel: () => void;
  /** Space pressed or released (the hand tool while held). */
  setSpace: (held: boolean) => void;
  setTool: (tool: Tool) => void;
  /** `]` and `[` with the brush: half a millimetre bigger or smaller. */
  growBrush: (byMm: number) => void;
  /** The window lost focus: a running gesture ends where it is. */
  lose: () => void;
};

export function useEditorKeys(keys: EditorKeys): void {
  // The listeners are set once; they read the editor as it is at each key.
  const latest = useRef(keys);
  latest.current = keys;
  useEffect(() => {
    const down = (e: KeyboardEvent) => {
      const k = latest.current;
      if (typing(e.target) || e.defaultPrevented) return;
      const mod = e.metaKey || e.ctrlKey;
      const key = e.key.toLowerCase();
      if (mod && !e.altKey && (key === "z" || (key === "y" && e.ctrlKey && !e.shiftKey))) {
        const isRedo = key === "y" || e.shiftKey;
        e.preventDefault();
        if (isRedo ? k.canRedo() : k.canUndo()) k.undoRedo(isRedo ? "redo" : "undo");
        return;
      }
      if (mod || e.altKey) return;
      if (e.key === "Escape" && k.panelOpen && !document.querySelector("[aria-modal=true]")) {
        k.closePanel();
        return;
      }
      if (e.key === " ") {
        if (!(e.target instanceof HTMLButtonElement)) e.preventDefault();
        k.setSpace(true);
        return;
      }
      if (key === "v") k.setTool("select");
      else if (key === "b") k.setTool("brush");
      else if (key === "e") k.setTool("eraser");
      else if (k.tool === "brush" && (e.key === "[" || e.key === "]"))
        k.growBrush(e.key === "]" ? 0.5 : -0.5);
    };
    const up = (e: KeyboardEvent) => {
      if (e.key === " ") latest.current.setSpace(false);
    };
    const blur = () => {
      latest.current.setSpace(false);
      latest.current.lose();
    };
    window.addEventListener("keydown", down);
    window.addEventListener("keyup", up);
    window.addEventListener("blur", blur);
    return () => {
      window.removeEventListener("keydown", down);
      window.removeEventListener("keyup", up);
      window.removeEventListener("blur", blur);
    };
  }, []);
}
