// The design editor's panels and dialogs: the saved designs to open, the layer menu of a
// right-click, the templates and the shapes.
import { ContextMenu } from "../../components/ContextMenu";
import type { DesignDoc, Group } from "../../model/design/document";
import { effectiveState } from "../../model/design/document";
import { layerMenuEntries } from "../../model/design/layerMenu";
import type { Area } from "../../model/design/operations";
import { layerById } from "../../model/design/operations";
import { ShapeDialog, TemplatesDialog } from "./DesignDialogs";
import type { EditorActions, EditorDialogState } from "./editorActions";
import { nothingSavedText } from "./savedDesigns";

export function EditorDialogs({
  dialogs,
  actions,
  doc,
  groups,
  artIds,
  area,
  noun,
  markHex,
}: {
  dialogs: EditorDialogState;
  actions: EditorActions;
  doc: DesignDoc;
  groups: readonly Group[];
  /** The artwork in the library, to tell a layer whose file is missing. */
  artIds: ReadonlySet<string>;
  area: Area;
  /** "printable area" or "working area". */
  noun: string;
  markHex: string;
}) {
  const menuLayer = dialogs.menu ? layerById(doc, dialogs.menu.layerId) : undefined;
  return (
    <>
      {dialogs.saved && (
        <aside className="design-saved" aria-label="Saved designs">
          <header className="design-panel__head">
            <h3>Saved designs</h3>
            <button type="button" aria-label="Close" onClick={() => dialogs.setSaved(null)}>
              ✕
            </button>
          </header>
          {dialogs.saved.length === 0 ? (
            <p>{nothingSavedText}</p>
          ) : (
            <ul>
              {dialogs.saved.map((row) => (
                <li key={row.design.id}>
                  <button type="button" onClick={() => void actions.open(row)}>
                    <strong>{row.design.name}</strong>
                    <span>
                      {row.summary} · {row.when}
                    </span>
                  </button>
                </li>
              ))}
            </ul>
          )}
        </aside>
      )}
      {dialogs.menu && menuLayer && (
        <ContextMenu
          x={dialogs.menu.x}
          y={dialogs.menu.y}
          label={`Layer ${menuLayer.name}`}
          entries={layerMenuEntries(menuLayer, {
            locked: effectiveState(menuLayer, groups).locked,
            fileMissing: menuLayer.kind === "image" && !artIds.has(menuLayer.artworkId),
            areaNoun: noun,
          })}
          onPick={actions.onMenuPick}
          onClose={() => dialogs.setMenu(null)}
        />
      )}
      {dialogs.templatesOpen && (
        <TemplatesDialog
          noun={noun}
          onChoose={actions.chooseTemplate}
          onClose={() => dialogs.setTemplatesOpen(false)}
        />
      )}
      {dialogs.shapesOpen && (
        <ShapeDialog
          area={area}
          noun={noun}
          colourHex={markHex}
          onAdd={actions.addShape}
          onClose={() => dialogs.setShapesOpen(false)}
        />
      )}
    </>
  );
}
