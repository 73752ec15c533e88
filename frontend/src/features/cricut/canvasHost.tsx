// Where the project editor hosts its design canvas. The editor hands the canvas the live design, the
// artboard and a change callback, and the canvas answers every edit with the next design state. Until
// the full design canvas is hosted here, a stage of our own shows the artboard with its layers and
// lets a layer be selected by clicking it.
import type { ReactNode } from "react";
import type { DesignState } from "../../model/design/document";
import { canRedo, canUndo, redo, undo } from "../../model/design/history";
import { select } from "../../model/design/operations";
import type { Artboard } from "./projects";

export type HostedCanvasProps = {
  state: DesignState;
  artboard: Artboard;
  /** Every edit of the canvas, selection included, as the next state. */
  onChange: (next: DesignState) => void;
  /** The lines shown on the stage while it has no layers. */
  stageNote: readonly string[] | null;
  /** The Cut Studio's own buttons for the canvas's toolbar. */
  extraTools?: ReactNode;
};

export type CanvasHost = (props: HostedCanvasProps) => ReactNode;

function ArtboardStage({ state, artboard, onChange, stageNote, extraTools }: HostedCanvasProps) {
  const { objects, selectedIds } = state.doc;
  return (
    <div className="cut-stage">
      <div className="cut-stage__tools">
        {/* Undo and Redo step through the design's history: every edit, the duplicate-line fix included. */}
        <button
          type="button"
          className="button"
          disabled={!canUndo(state)}
          onClick={() => {
            const step = undo(state);
            if (step.ok) onChange(step.state);
          }}
        >
          Undo
        </button>
        <button
          type="button"
          className="button"
          disabled={!canRedo(state)}
          onClick={() => {
            const step = redo(state);
            if (step.ok) onChange(step.state);
          }}
        >
          Redo
        </button>
        {extraTools}
      </div>
      <svg
        className="cut-stage__board"
        viewBox={`0 0 ${artboard.widthMm} ${artboard.heightMm}`}
        role="img"
        aria-label="Artboard"
        onClick={() => onChange(select(state, []).state)}
      >
        <rect
          width={artboard.widthMm}
          height={artboard.heightMm}
          fill="#ffffff"
          stroke="#9aa0a6"
          strokeWidth={0.5}
        />
        {objects
          .filter((o) => o.visible)
          .map((o) => {
            const p = o.placement;
            const chosen = selectedIds.includes(o.id);
            const cx = p.xMm + p.widthMm / 2;
            const cy = p.yMm + p.heightMm / 2;
            const box = `translate(${cx} ${cy}) rotate(${p.rotationDeg}) scale(${p.mirrored ? -1 : 1} 1) translate(${-p.widthMm / 2} ${-p.heightMm / 2})`;
            return (
              <g
                key={o.id}
                transform={box}
                opacity={o.opacity}
                onClick={(e) => {
                  e.stopPropagation();
                  onChange(select(state, [o.id]).state);
                }}
              >
                <title>{o.name}</title>
                {o.kind === "path" ? (
                  <path
                    d={o.pathData}
                    transform={`scale(${p.widthMm / o.sourceWidthMm} ${p.heightMm / o.sourceHeightMm})`}
                    fill={o.fillHex ?? "none"}
                    fillRule={o.fillRule}
                    stroke={o.stroke?.colorHex ?? "none"}
                    strokeWidth={o.stroke?.widthMm ?? 0}
                    vectorEffect="non-scaling-stroke"
                  />
                ) : (
                  <rect width={p.widthMm} height={p.heightMm} fill="#e8eaed" />
                )}
                {chosen && (
                  <rect
                    width={p.widthMm}
                    height={p.heightMm}
                    fill="none"
                    stroke="#1a73e8"
                    strokeWidth={0.6}
                  />
                )}
              </g>
            );
          })}
      </svg>
      {objects.length === 0 && stageNote && (
        <div className="cut-stage__note">
          {stageNote.map((line) => (
            <p key={line}>{line}</p>
          ))}
        </div>
      )}
    </div>
  );
}

/** The canvas the editor hosts unless it is given another. */
export const defaultCanvasHost: CanvasHost = (props) => <ArtboardStage {...props} />;
