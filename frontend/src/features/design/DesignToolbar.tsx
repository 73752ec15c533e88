// The design editor's toolbar: the tools and their options, adding text, artwork, templates and
// shapes, undo and redo, duplicate and delete, align and fit, save and open, the host's own
// controls, the view dock on a small stage, the side panel's switch and "Use this design".
import type { ReactNode } from "react";
import type { ArtworkRecord } from "../../api/records.gen";
import { documentColors } from "../../model/design/brandColors";
import type { DesignState } from "../../model/design/document";
import { canRedo, canUndo } from "../../model/design/history";
import type { EditorActions, EditorDialogState } from "./editorActions";
import { saveTitle } from "./savedDesigns";
import { ToolbarMenu } from "./ToolbarMenu";
import type { ToolState } from "./ToolOptions";
import { ToolOptions } from "./ToolOptions";

export function DesignToolbar({
  state,
  tools,
  actions,
  undoRedo,
  dialogs,
  selectedArt,
  selection,
  noun,
  hosted,
  compact,
  viewDock,
  panelOpen,
  onTogglePanel,
  toolbarExtra,
  onUseDesign,
}: {
  state: DesignState;
  tools: ToolState;
  actions: EditorActions;
  undoRedo: (which: "undo" | "redo") => void;
  dialogs: EditorDialogState;
  selectedArt: ArtworkRecord | null;
  /** The selected layers that are in the design. */
  selection: readonly string[];
  noun: string;
  hosted: boolean;
  compact: boolean;
  viewDock: ReactNode;
  panelOpen: boolean;
  onTogglePanel: () => void;
  toolbarExtra?: ReactNode;
  onUseDesign?: () => void;
}) {
  const doc = state.doc;
  const single = selection.length === 1;
  const useTitle = doc.objects.length === 0 ? "Add a layer first." : undefined;
  return (
    <div className="design-toolbar" role="toolbar" aria-label="Design tools">
      <ToolOptions tools={tools} documentColors={documentColors(doc)} />
      <button type="button" onClick={actions.addTextLayer}>
        Add text
      </button>
      <button
        type="button"
        disabled={!selectedArt}
        title={
          selectedArt
            ? `Place “${selectedArt.fileName}” on the design`
            : "Select a file in the Artwork sidebar to place it"
        }
        onClick={actions.placeArtwork}
      >
        Place artwork
      </button>
      <button type="button" onClick={() => dialogs.setTemplatesOpen(true)}>
        Templates…
      </button>
      <button
        type="button"
        title="Add a rectangle, ellipse, polygon, star, heart or line, sized in millimetres"
        onClick={() => dialogs.setShapesOpen(true)}
      >
        Shapes…
      </button>
      <button
        type="button"
        disabled={!canUndo(state)}
        title="Undo last canvas edit (Command/Ctrl + Z)"
        onClick={() => undoRedo("undo")}
      >
        ↶ Undo
      </button>
      <button
        type="button"
        disabled={!canRedo(state)}
        title="Redo last canvas edit (Command/Ctrl + Shift + Z)"
        onClick={() => undoRedo("redo")}
      >
        ↷ Redo
      </button>
      <button type="button" disabled={selection.length === 0} onClick={() => actions.duplicate()}>
        Duplicate
      </button>
      <button type="button" disabled={selection.length === 0} onClick={() => actions.remove()}>
        Delete
      </button>
      <ToolbarMenu
        label="Align"
        disabled={doc.objects.length === 0}
        title={
          doc.objects.length === 0
            ? "Add a layer first, then align or fit it"
            : `Align or fit layers on the ${noun}`
        }
        sections={[
          {
            heading: `Align to ${noun}`,
            items: (
              [
                ["left", "Align left"],
                ["hcenter", "Centre horizontally"],
                ["right", "Align right"],
                ["top", "Align top"],
                ["vcenter", "Centre vertically"],
                ["bottom", "Align bottom"],
              ] as const
            ).map(([id, label]) => ({
              id,
              label,
              title: `${label} on the ${noun}`,
              disabled: selection.length === 0,
            })),
          },
          {
            heading: `Fit to ${noun}`,
            items: [
              {
                id: "fit",
                label: "Fit",
                title: `Scale the layer to fit inside the ${noun}`,
                disabled: !single,
              },
              {
                id: "fill",
                label: "Fill",
                title: `Fill the ${noun} — the overflow is reported, not trimmed`,
                disabled: !single,
              },
              {
                id: "fit-all",
                label: "Fit all",
                title: `Shrink the whole design until it sits inside the ${noun}, keeping every layer where it is relative to the others`,
              },
            ],
          },
        ]}
        onPick={actions.align}
      />
      {!hosted && (
        <>
          <button
            type="button"
            disabled={doc.objects.length === 0 || dialogs.saving}
            title={saveTitle}
            onClick={() => void actions.save()}
          >
            {dialogs.saving ? "Saving…" : "Save design"}
          </button>
          <button type="button" onClick={() => void actions.showSaved()}>
            Open…
          </button>
        </>
      )}
      {toolbarExtra}
      {compact && viewDock}
      <button
        type="button"
        aria-pressed={panelOpen}
        title="Layers, history and the selected layer's properties"
        onClick={onTogglePanel}
      >
        Layers
      </button>
      {onUseDesign && (
        <button
          type="button"
          className="primary"
          disabled={doc.objects.length === 0}
          title={useTitle}
          onClick={() => onUseDesign()}
        >
          Use this design
        </button>
      )}
    </div>
  );
}
