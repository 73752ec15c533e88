// What the design editor's toolbar, the layer menu and the dialogs do to the design: add text,
// place the selected artwork, add a shape or a template, align and fit, the layer menu's entries,
// and "Save design" / "Open…" through the design slice.
import { useState } from "react";
import type { ArtworkRecord, SavedDesign } from "../../api/records.gen";
import type { Tool } from "../../model/design/gestures";
import type { LayerMenuId } from "../../model/design/layerMenu";
import type { Alignment, Area } from "../../model/design/operations";
import {
  addImage,
  addPaths,
  addText,
  alignSelection,
  deleteSelection,
  duplicateSelection,
  fitDesign,
  fitLayer,
  layerAt,
  layerById,
  reorderLayer,
  select,
  updateLayer,
} from "../../model/design/operations";
import type { ShapeSpec } from "../../model/design/shapes";
import { shapeToPath } from "../../model/design/shapes";
import { applyTemplate } from "../../model/design/templates";
import { appStore } from "../../store/appStore";
import { askYesNo } from "../../store/platform";
import type { EditorDesign } from "./editorDesign";
import type { SavedRow } from "./state";

/** The editor's open dialogs and menus: the layer menu, templates, shapes and the saved designs. */
export function useEditorDialogs() {
  const [templatesOpen, setTemplatesOpen] = useState(false);
  const [shapesOpen, setShapesOpen] = useState(false);
  const [menu, setMenu] = useState<{ x: number; y: number; layerId: string } | null>(null);
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState<SavedRow[] | null>(null);
  return {
    templatesOpen,
    setTemplatesOpen,
    shapesOpen,
    setShapesOpen,
    menu,
    setMenu,
    saving,
    setSaving,
    saved,
    setSaved,
  };
}
export type EditorDialogState = ReturnType<typeof useEditorDialogs>;

export type EditorActions = ReturnType<typeof useEditorActions>;

export function useEditorActions({
  core,
  dialogs,
  area,
  markHex,
  selectedArt,
  setTool,
  editText,
  startCleanup,
}: {
  core: EditorDesign;
  dialogs: EditorDialogState;
  area: Area;
  /** The colour new text and shapes take. */
  markHex: string;
  selectedArt: ArtworkRecord | null;
  setTool: (tool: Tool) => void;
  /** Opens the side panel with the selected text layer's field focused. */
  editText: () => void;
  startCleanup: (layerId: string) => void;
}) {
  const { design, apply, commitState, warn } = core;

  const addTextLayer = () => {
    setTool("select");
    // The new text is selected; its Content field takes the cursor, ready for the words.
    if (apply(addText(design.current, area, { style: { colorHex: markHex } }), true)) editText();
  };
  const placeArtwork = () => {
    const art = selectedArt;
    if (!art) return;
    const changed = apply(
      addImage(design.current, area, {
        id: art.id,
        fileName: art.fileName,
        widthPx: art.widthPx,
        heightPx: art.heightPx,
        dpiX: art.dpiX,
        dpiY: art.dpiY,
      }),
      true,
    );
    if (changed && art.dpiAssumed)
      warn([
        `“${art.fileName}” carries no resolution, so its physical size was taken at an assumed ${Math.round(art.dpiX)} dpi. Check the width in millimetres before printing.`,
      ]);
  };
  const addShape = (spec: ShapeSpec) =>
    apply(addPaths(design.current, area, [shapeToPath(spec, area, markHex)]), true);
  const chooseTemplate = (id: string) => {
    apply(applyTemplate(design.current, area, id), true);
    dialogs.setTemplatesOpen(false);
  };
  const align = (how: string) => {
    if (how === "fit" || how === "fill") {
      const id = design.current.doc.selectedIds[0];
      if (id) apply(fitLayer(design.current, area, id, how === "fit" ? "contain" : "cover"), true);
    } else if (how === "fit-all") apply(fitDesign(design.current, area), true);
    else apply(alignSelection(design.current, area, how as Alignment), true);
  };
  const duplicate = () => apply(duplicateSelection(design.current, area), true);
  const remove = () => apply(deleteSelection(design.current));

  /** A right-click at a place on the stage: the layer there is selected and its menu opens. */
  const openMenu = (at: { x: number; y: number }, client: { x: number; y: number }) => {
    const hit = layerAt(design.current.doc, at);
    if (!hit) return;
    apply(select(design.current, [hit.id]));
    dialogs.setMenu({ x: client.x, y: client.y, layerId: hit.id });
  };
  const onMenuPick = (id: string) => {
    const m = dialogs.menu;
    dialogs.setMenu(null);
    if (!m) return;
    const s = design.current;
    const layer = layerById(s.doc, m.layerId);
    if (!layer) return;
    switch (id as LayerMenuId) {
      case "duplicate":
        apply(duplicateSelection(s, area), true);
        break;
      case "front":
      case "forward":
      case "backward":
      case "back":
        apply(reorderLayer(s, layer.id, id as "front"));
        break;
      case "hcenter":
      case "vcenter":
        apply(alignSelection(s, area, id as Alignment), true);
        break;
      case "fit":
        apply(fitLayer(s, area, layer.id, "contain"), true);
        break;
      case "lock":
        apply(updateLayer(s, layer.id, { locked: !layer.locked }));
        break;
      case "hide":
        apply(updateLayer(s, layer.id, { visible: false }));
        break;
      case "delete":
        apply(deleteSelection(s));
        break;
      case "cleanup":
        startCleanup(layer.id);
        break;
      case "edit-text":
        apply(select(s, [layer.id]));
        editText();
        break;
      default:
        // Editing text and the background clean-up live in the side panel.
        break;
    }
  };

  const save = async () => {
    dialogs.setSaving(true);
    try {
      await appStore.getState().saveDesign(design.current.doc);
    } finally {
      dialogs.setSaving(false);
    }
  };
  const showSaved = async () => dialogs.setSaved(await appStore.getState().listSavedDesigns());
  const open = async (row: { design: SavedDesign }) => {
    const next = await appStore
      .getState()
      .openSavedDesign(design.current.doc, row.design, (q) =>
        askYesNo(q, { title: "Open a saved design", yes: "Open", no: "Keep editing" }),
      );
    if (!next) return;
    dialogs.setSaved(null);
    commitState(next);
    void appStore.getState().checkDesignArtwork(next.doc);
  };

  return {
    addTextLayer,
    placeArtwork,
    addShape,
    chooseTemplate,
    align,
    duplicate,
    remove,
    openMenu,
    onMenuPick,
    save,
    showSaved,
    open,
  };
}
