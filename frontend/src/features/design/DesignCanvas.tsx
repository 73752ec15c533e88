// The design canvas: a layered design edited in real millimetres on the active platen's printable
// area (or a host's working area) over the garment mock-up. The stage is SVG; the pointer goes
// through the gesture machine, the keyboard picks tools, undoes and redoes, and the toolbar adds
// text, artwork, templates, shapes and brush strokes. In its own mode the design is the store's
// open design; hosted, the host owns the state and hears of every change.
//
// The editor is put together here from its parts: the design it works on (`editorDesign.ts`), the
// view (`stageView.ts`), the pointer (`stageGestures.ts`), the keys (`editorKeys.ts`), the tools
// (`ToolOptions.tsx`), the toolbar, the stage, the side panel and the dialogs.
import { memo, useEffect, useMemo, useRef, useState } from "react";
import type { ReactNode } from "react";
import { handleSizeMm, hudShows } from "../../model/design/canvasGeometry";
import type { DesignState } from "../../model/design/document";
import { groupsOf } from "../../model/design/document";
import { canRedo, canUndo } from "../../model/design/history";
import type { Area, OverhangReport } from "../../model/design/operations";
import { layerById } from "../../model/design/operations";
import { printableArea } from "../../model/placement";
import { appStore, useApp } from "../../store/appStore";
import { activePlatenOf, selectedArtworkOf } from "../artwork/state";
import { DesignPanel } from "./DesignPanel";
import { DesignStage } from "./DesignStage";
import { DesignToolbar } from "./DesignToolbar";
import { useEditorActions, useEditorDialogs } from "./editorActions";
import { useEditorDesign } from "./editorDesign";
import { EditorDialogs } from "./EditorDialogs";
import { useEditorKeys } from "./editorKeys";
import { useLayerCleanup } from "./ImageSection";
import { useStageGestures } from "./stageGestures";
import { useStageLayers } from "./stageLayers";
import { keptOverhangs, sizeChip } from "./stageMarks";
import { useStageView } from "./stageView";
import { useToolState } from "./ToolOptions";
import { ViewDock } from "./ViewDock";

export type DesignCanvasProps = {
  /** A working area; without it the active platen's printable area. */
  area?: { widthMm: number; heightMm: number };
  /** Hosted mode: the host owns the design state. */
  state?: DesignState;
  onStateChange?: (next: DesignState) => void;
  showGarment?: boolean;
  /** "Use this design". */
  onUseDesign?: () => void;
  toolbarExtra?: ReactNode;
  onSelectionChange?: (ids: readonly string[]) => void;
  stageNote?: ReactNode;
};

const noAreaText =
  "The working area has no usable size. Every position on this canvas is a real millimetre measurement, so there is nothing honest to draw until the area has a width and a height.";
const noPlatenText =
  "Choose a platen before designing. Every position on this canvas is a real millimetre measurement on a real printable area, so there is nothing honest to draw until the app knows which platen you are printing on.";
const garmentNoteText =
  "The garment is a placement aid, not a colour proof — it shows where the print sits and lets white ink be judged against a dark blank. Only the flattened artwork reaches the printer.";

// A host's render that hands the same props draws nothing again: the stage holds hundreds of layers.
export const DesignCanvas = memo(function DesignCanvas(props: DesignCanvasProps) {
  const platen = useApp(activePlatenOf);
  const hosted = props.state !== undefined;
  const ownState = useApp((s) => s.designCanvas);
  useEffect(() => {
    if (!hosted && !appStore.getState().designCanvas) appStore.getState().openDesign("#ffffff");
  }, [hosted]);
  const state = hosted ? props.state! : ownState;
  const area: Area | null = props.area ?? (platen ? printableArea(platen) : null);
  const usable = !!area && area.widthMm > 0 && area.heightMm > 0;

  if (props.area && !usable)
    return (
      <section className="design-canvas design-canvas--empty" aria-label="Design canvas">
        <h2>Design</h2>
        <p>{noAreaText}</p>
      </section>
    );
  if (!usable)
    return (
      <section className="design-canvas design-canvas--empty" aria-label="Design canvas">
        <h2>Design</h2>
        <p>{noPlatenText}</p>
      </section>
    );
  if (!state) return <section className="design-canvas" aria-label="Design canvas" aria-busy="true" />;
  return (
    <DesignEditor {...props} area={area} givenArea={props.area !== undefined} state={state} hosted={hosted} />
  );
});

type EditorProps = DesignCanvasProps & {
  area: Area;
  givenArea: boolean;
  state: DesignState;
  hosted: boolean;
};

function DesignEditor(props: EditorProps) {
  const { area, hosted, givenArea } = props;
  const platen = useApp(activePlatenOf);
  const artwork = useApp((s) => s.artwork);
  const selectedArt = useApp(selectedArtworkOf);
  const garmentColor = useApp((s) => s.jobSettings.garmentColor);
  const garmentView = useApp((s) => s.garmentView);
  const keepProportions = useApp((s) => s.keepProportions);
  const toggleOverlay = useApp((s) => s.toggleOverlay);
  const pushNotice = useApp((s) => s.pushNotice);

  const core = useEditorDesign({
    state: props.state,
    hosted,
    onStateChange: props.onStateChange,
    onSelectionChange: props.onSelectionChange,
    pushNotice,
  });
  const { design, apply, panelStore } = core;
  const doc = design.current.doc;
  const startCleanup = useLayerCleanup(panelStore, area, (n) => pushNotice(n.kind, n.text));
  const tools = useToolState();
  const svgRef = useRef<SVGSVGElement>(null);
  const view = useStageView({
    area,
    givenArea,
    platen,
    doc,
    showGarment: props.showGarment ?? true,
    garmentColor,
    garmentView,
    svgRef,
  });
  const [panelOpen, setPanelOpen] = useState(false);
  const [focusAsked, setFocusAsked] = useState(0);
  const focusServed = useRef(0);
  const focusRequest = useMemo(() => ({ asked: focusAsked, served: focusServed }), [focusAsked]);
  const editText = () => {
    setPanelOpen(true);
    setFocusAsked((n) => n + 1);
  };
  const gestures = useStageGestures({
    core,
    area,
    tool: tools.tool,
    brush: tools.brush,
    keepProportions,
    spaceHeld: tools.spaceHeld,
    t: view.t,
    fittedRef: view.fittedRef,
    setView: view.setView,
    setCursor: tools.setCursor,
    svgRef,
    onTextClick: editText,
  });
  useEditorKeys({
    tool: tools.tool,
    panelOpen,
    canUndo: () => canUndo(design.current),
    canRedo: () => canRedo(design.current),
    undoRedo: core.undoRedo,
    closePanel: () => setPanelOpen(false),
    setSpace: tools.setSpace,
    setTool: tools.setTool,
    growBrush: tools.growBrush,
    lose: () => gestures.lose.current(),
  });
  const dialogs = useEditorDialogs();
  const actions = useEditorActions({
    core,
    dialogs,
    area,
    markHex: view.markHex,
    selectedArt: selectedArt ?? null,
    setTool: tools.setTool,
    editText,
    startCleanup,
  });

  const noun = givenArea ? "working area" : "printable area";
  const selection = doc.selectedIds.filter((id) => layerById(doc, id));
  const groups = groupsOf(doc);
  const { layersRef, measurer } = useStageLayers(doc, groups, artwork);
  const artIds = useMemo(() => new Set(artwork.map((a) => a.id)), [artwork]);
  const single = selection.length === 1 ? layerById(doc, selection[0]!)! : null;
  const { t, compact, garment } = view;
  const viewDock = (
    <ViewDock
      compact={compact}
      dockRef={view.dockRef}
      keepProportions={keepProportions}
      onToggleProportions={() => toggleOverlay("keepProportions")}
      view={view.view}
      setView={view.setView}
      zoomCentre={view.zoomCentre}
      zoomTo={view.zoomTo}
    />
  );

  return (
    <section className="design-canvas" aria-label="Design canvas">
      <DesignToolbar
        state={design.current}
        tools={tools}
        actions={actions}
        undoRedo={core.undoRedo}
        dialogs={dialogs}
        selectedArt={selectedArt ?? null}
        selection={selection}
        noun={noun}
        hosted={hosted}
        compact={compact}
        viewDock={viewDock}
        panelOpen={panelOpen}
        onTogglePanel={() => setPanelOpen((o) => !o)}
        toolbarExtra={props.toolbarExtra}
        onUseDesign={props.onUseDesign}
      />
      <OverhangBanner overhangs={keptOverhangs(doc, area)} />
      <div className="design-canvas__body">
        <div className="design-canvas__stage" ref={view.stageRef}>
          <StageHud
            hudRef={view.hudRef}
            stageWidth={view.stage.width}
            areaName={givenArea ? "Working area" : (platen?.name ?? "Printable area")}
            area={area}
            garmentShown={!!garment}
          />
          {props.stageNote && <div className="design-canvas__note">{props.stageNote}</div>}
          {t && (
            <DesignStage
              svgRef={svgRef}
              layersRef={layersRef}
              t={t}
              size={view.stage}
              tool={tools.tool}
              hand={tools.hand}
              gestures={gestures}
              onContextMenu={actions.openMenu}
              area={area}
              frame={view.frame}
              view={view.view}
              garment={garment && { shape: garment, colour: view.garmentColour, ink: view.garmentInk }}
              brush={tools.brush}
              cursor={gestures.drawing ? null : tools.cursor}
              guides={gestures.guides}
              selection={selection}
              doc={doc}
              groups={groups}
              handleSize={handleSizeMm(area, view.view.zoom)}
              keepProportions={keepProportions}
              chip={sizeChip(single, doc, groups, t)}
            />
          )}
          {!compact && viewDock}
        </div>
        {panelOpen && (
          <DesignPanel
            state={design.current}
            apply={(r) => apply(r)}
            store={panelStore}
            measurer={measurer}
            focusRequest={focusRequest}
            area={area}
            cleanup={startCleanup}
            undoSteps={(n) => core.stepHistory("undo", n)}
            redoSteps={(n) => core.stepHistory("redo", n)}
          />
        )}
      </div>
      <EditorDialogs
        dialogs={dialogs}
        actions={actions}
        doc={doc}
        groups={groups}
        artIds={artIds}
        area={area}
        noun={noun}
        markHex={view.markHex}
      />
    </section>
  );
}

/** The banner over the stage while layers reach outside the printable area. */
function OverhangBanner({ overhangs }: { overhangs: readonly OverhangReport[] }) {
  return (
    <>
      {overhangs.length > 0 && (
        <div className="design-canvas__banner" role="status">
          <strong>
            {overhangs.length === 1
              ? "1 layer reaches outside the printable area."
              : `${overhangs.length} layers reach outside the printable area.`}
          </strong>
          <ul>
            {overhangs.map((o) => (
              <li key={o.id}>{o.message}</li>
            ))}
          </ul>
        </div>
      )}
    </>
  );
}

/** The line over the stage: the area's name and size, and the garment's note when one is drawn. */
function StageHud({
  hudRef,
  stageWidth,
  areaName,
  area,
  garmentShown,
}: {
  hudRef: (el: HTMLElement | null) => void;
  stageWidth: number;
  areaName: string;
  area: Area;
  garmentShown: boolean;
}) {
  const [garmentNote, setGarmentNote] = useState(false);
  const shows = hudShows(stageWidth);
  const garment = garmentShown;
  return (
    <div className="design-hud" ref={hudRef}>
      {shows.name && <span className="design-hud__name">{areaName}</span>}
      <span className="design-hud__size">
        {area.widthMm.toFixed(1)} × {area.heightMm.toFixed(1)} mm
      </span>
      {garment && shows.aid && <span className="design-hud__aid">Placement aid, not a colour proof</span>}
      {garment && (
        <button
          type="button"
          aria-expanded={garmentNote}
          aria-label="About the garment preview"
          onClick={() => setGarmentNote((o) => !o)}
        >
          ?
        </button>
      )}
      {garmentNote && (
        <p className="design-hud__note" role="note">
          {garmentNoteText}
        </p>
      )}
    </div>
  );
}
