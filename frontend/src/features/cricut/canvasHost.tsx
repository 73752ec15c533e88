// Where the project editor hosts its design canvas. The editor hands the canvas the live design, the
// artboard and a change callback, and the canvas answers every edit with the next design state.
import type { ReactNode } from "react";
import type { DesignState } from "../../model/design/document";
import { DesignCanvas } from "../design";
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

/** The design canvas, hosted: the artboard is its working area, with no garment under it. */
export const defaultCanvasHost: CanvasHost = ({ state, artboard, onChange, stageNote, extraTools }) => (
  <DesignCanvas
    area={{ widthMm: artboard.widthMm, heightMm: artboard.heightMm }}
    state={state}
    onStateChange={onChange}
    showGarment={false}
    toolbarExtra={extraTools}
    stageNote={
      state.doc.objects.length === 0 && stageNote ? (
        <>
          {stageNote.map((line) => (
            <p key={line}>{line}</p>
          ))}
        </>
      ) : undefined
    }
  />
);
