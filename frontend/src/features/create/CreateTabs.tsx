// The CREATE area: three tabs — Prepare artwork, Design (the design canvas on the active platen or on
// an artboard of a measured size) and Vevizu Vezovi. A pending request from the launcher picks the
// first tab once and is then cleared, so the next visit starts on Prepare.
import { useCallback, useEffect, useMemo, useState } from "react";
import { actions } from "../../actions/actions";
import { TabStrip } from "../../components/TabStrip";
import { sizeLabel } from "../../model/artboard";
import { appStore, useApp } from "../../store/appStore";
import { askYesNo } from "../../store/platform";
import { activePlatenOf } from "../artwork/state";
import { DesignCanvas, designUseActionId, setDesignArtboardRefusal } from "../design";
import { NewArtworkDialog } from "./NewArtworkDialog";
import { PrepareTab } from "./PrepareTab";
import { VevizuTab } from "./VevizuTab";
import { startNewArtwork, type ArtboardChoice } from "./newArtwork";

type CreateTab = "PREPARE" | "DESIGN" | "CRICUT";
const tabs: readonly { id: CreateTab; label: string }[] = [
  { id: "PREPARE", label: "Prepare artwork" },
  { id: "DESIGN", label: "Design" },
  { id: "CRICUT", label: "Vevizu Vezovi" },
];

const artboardTitle =
  "This independent artboard can be saved with its layers. Select a printer platen before flattening it for Print.";

export default function CreateTabs() {
  const request = useApp((s) => s.createModeRequest);
  const [tab, setTab] = useState<CreateTab>(() => request ?? "PREPARE");
  // A request is honoured once, also when it arrives while CREATE is already open.
  useEffect(() => {
    if (request === null) return;
    setTab(request);
    appStore.getState().requestCreateMode(null);
  }, [request]);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [choice, setChoice] = useState<ArtboardChoice | null>(null);
  const [saving, setSaving] = useState(false);
  const platen = useApp(activePlatenOf);

  // The canvas's props keep their identity across this area's own renders (clearing the request,
  // "Saving design…"), so that the canvas, with its hundreds of layers, is not drawn again for them.
  const flattenForPrint = useCallback(() => {
    void (async () => {
      setSaving(true);
      try {
        await actions.perform(designUseActionId);
      } finally {
        setSaving(false);
      }
    })();
  }, []);
  const create = async (next: ArtboardChoice) => {
    const started = await startNewArtwork(appStore, (text) =>
      askYesNo(text, { title: "Create new artwork", yes: "Yes", no: "No" }),
    );
    if (!started) return;
    setChoice(next);
    setDialogOpen(false);
  };

  const showDialog = dialogOpen || (!platen && !choice?.area);
  const area = choice?.area ?? null;
  const areaKey = area ? `${area.widthMm}x${area.heightMm}` : "platen";
  const artboardName = area ? `${choice?.name ?? ""} · ${sizeLabel(area.widthMm, area.heightMm)}` : null;
  const toolbarExtra = useMemo(
    () =>
      artboardName === null ? undefined : (
        <span className="artboard-name" title={artboardTitle}>
          {artboardName}
        </span>
      ),
    [artboardName],
  );
  // "Use this design" from anywhere (the palette, the menu) refuses while an artboard is shown.
  const onArtboard = tab === "DESIGN" && !showDialog && !!area;
  useEffect(() => {
    setDesignArtboardRefusal(onArtboard ? artboardTitle : null);
    return () => setDesignArtboardRefusal(null);
  }, [onArtboard]);

  return (
    <div className="create-area">
      <div className="create-tabbar">
        <TabStrip label="Create" idPrefix="create" tabs={tabs} selected={tab} onSelect={setTab}>
          {tab === "PREPARE" && <PrepareTab onDesign={() => setTab("DESIGN")} />}
          {tab === "DESIGN" &&
            (showDialog ? (
              <NewArtworkDialog
                canGoBack={!!platen || !!choice?.area}
                onBack={() => setDialogOpen(false)}
                onCreate={(c) => void create(c)}
              />
            ) : (
              <DesignCanvas
                key={areaKey}
                {...(area && { area })}
                showGarment={area ? !!choice?.showGarment : true}
                {...(!area && { onUseDesign: flattenForPrint })}
                toolbarExtra={toolbarExtra}
              />
            ))}
          {tab === "CRICUT" && <VevizuTab />}
        </TabStrip>
        {tab === "DESIGN" && (
          <div className="create-tabbar__extra">
            {!showDialog && (
              <button type="button" className="button" onClick={() => setDialogOpen(true)}>
                New artwork…
              </button>
            )}
            {saving && <span role="status">Saving design…</span>}
          </div>
        )}
      </div>
    </div>
  );
}
