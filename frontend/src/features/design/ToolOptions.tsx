// The design editor's tools and their options: Select, Brush and Eraser, the brush with its recent
// colours, the brush's outline under the pointer and the hand while Space is held.
import { useRef, useState } from "react";
import type { BrushState } from "../../model/design/brush";
import { initialBrush, readRecentColors, rememberColor, withSize } from "../../model/design/brush";
import type { Tool } from "../../model/design/gestures";
import { BrushControls } from "./BrushControls";

export type ToolState = ReturnType<typeof useToolState>;

export function useToolState() {
  const [tool, setToolState] = useState<Tool>("select");
  const [brush, setBrush] = useState<BrushState>(initialBrush);
  const [recent, setRecent] = useState<string[]>(() => readRecentColors());
  const [cursor, setCursor] = useState<{ x: number; y: number } | null>(null);
  const spaceHeld = useRef(false);
  const [hand, setHand] = useState(false);
  const setTool = (t: Tool) => {
    setToolState(t);
    if (t !== "brush") setCursor(null);
  };
  const pickColor = (hex: string) => {
    setBrush((b) => ({ ...b, colorHex: hex }));
    setRecent((r) => rememberColor(r, hex));
  };
  const setSpace = (held: boolean) => {
    spaceHeld.current = held;
    setHand(held);
  };
  const growBrush = (byMm: number) => setBrush((b) => withSize(b, b.sizeMm + byMm));
  return {
    tool,
    setTool,
    brush,
    setBrush,
    recent,
    pickColor,
    cursor,
    setCursor,
    spaceHeld,
    hand,
    setSpace,
    growBrush,
  };
}

const tools = [
  ["select", "Select", "Select and move layers (V)"],
  ["brush", "Brush", "Brush (B): draw a pressure-sensitive vector ink layer; [ and ] change size"],
  [
    "eraser",
    "Eraser",
    "Eraser (E): drag across visible unlocked layers to remove them; one drag is one Undo",
  ],
] as const;

export function ToolOptions({
  tools: state,
  documentColors,
}: {
  tools: ToolState;
  documentColors: readonly string[];
}) {
  const { tool, setTool, brush, setBrush, recent, pickColor } = state;
  return (
    <>
      <span className="segmented" role="group" aria-label="Tool">
        {tools.map(([id, label, title]) => (
          <button key={id} type="button" aria-pressed={tool === id} title={title} onClick={() => setTool(id)}>
            {label}
          </button>
        ))}
      </span>
      {tool === "brush" && (
        <BrushControls
          brush={brush}
          recent={recent}
          documentColors={documentColors}
          onChange={setBrush}
          onColor={pickColor}
        />
      )}
    </>
  );
}
