import { memo, Suspense, useEffect, useState } from "react";
import { Dock } from "./frame/Dock";
import { Notices } from "./frame/Notices";
import { StopBar } from "../features/threed/StopBar";
import { LaserStopBar } from "../features/laser/LaserStopBar";
import { TopBar } from "./frame/TopBar";
import { ArtworkLibraryPanel, InspectorPanel } from "../features/print/PrintPanels";
import { PrintStage } from "../features/print/PrintStage";
import { GangSheetBuilder, TileSplitter } from "../features/print";
import { PrintPrompts } from "../features/printing/PrintPrompts";
import { ProductionBar } from "../features/printing/ProductionBar";
import { JobsPanel } from "../features/queue";
import { SystemPrintDialog } from "../features/printing/SystemPrintDialog";
import { NativePrintDialog } from "../features/maintenance";
import { panelLayout } from "../model/frame";
import { clearSetup, readSetup, reconcile, writeSetup } from "../model/productionRecovery";
import { appStore, productionSetupOf, useApp } from "../store/appStore";
import { insideShell, listenShell, shellHasWindow } from "../store/platform";
import { SettingsWindow, UpdateCard, shellUpdater } from "../features/settings";
import { DiscoveryWizard } from "../features/discovery";
import { CleanupDialog } from "../features/cleanup/CleanupDialog";
import { useUi } from "../store/uiStore";
import { installCloseGuard, registerCloseCheck, registerClosingStep } from "./closeGuard";
import { designClosingStep, designMayClose, installDesignUpkeep } from "../features/design";
import { cutClosingStep, cutMayClose, installCutUpkeep } from "../features/cricut";
import { onMenuEvent, onShortcut } from "./actions";
import { PanelResizer } from "./PanelResizer";
import { SplashController } from "./SplashController";
import { CreateTabs, DeviceChooser, fullScreenView } from "./views";

const pollMs = 1500;
const setupSaveDelayMs = 750;

function WorkspaceLoading() {
  return (
    <main className="workspace-loading" role="status" aria-live="polite">
      <span className="workspace-loading-mark" aria-hidden="true" />
      Opening workspace…
    </main>
  );
}

function useWindowWidth(): number {
  const [width, setWidth] = useState(() => window.innerWidth);
  useEffect(() => {
    const onResize = () => setWidth(window.innerWidth);
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  return width;
}

/** Start-up, the shell's events, polling and the production-setup copy: set up once per page. */
function useShellEffects() {
  useEffect(() => {
    const app = appStore.getState();
    void app.loadPanelWidths();
    const unlistenMenu = listenShell("menu", onMenuEvent);
    window.addEventListener("keydown", onShortcut);
    void app.init();
    const removeGuard = installCloseGuard();
    // The one open design's recovery copy, its close question and its clean-up at close.
    const removeDesignUpkeep = installDesignUpkeep(appStore);
    // The open Cut Studio project's the same: a recovery copy, the close question, the clean-up.
    const removeCutUpkeep = installCutUpkeep(appStore);
    const removeCutCheck = registerCloseCheck("cricut", () => cutMayClose(appStore), 2);
    const removeCutStep = registerClosingStep("cricut", () => cutClosingStep(appStore));
    const removeDesignCheck = registerCloseCheck("design", () => designMayClose(appStore), 3);
    const removeDesignStep = registerClosingStep("design", () => designClosingStep(appStore));
    const onUnload = () => clearSetup();
    window.addEventListener("unload", onUnload);
    const poll = window.setInterval(() => void appStore.getState().pollStatus(), pollMs);
    const unlistenDrop = insideShell()
      ? listenShell("drag-drop", (payload) => {
          const drop = payload as { type?: unknown; paths?: unknown } | null;
          const paths = drop?.type === "drop" ? drop.paths : undefined;
          if (Array.isArray(paths) && paths.length)
            void appStore
              .getState()
              .importArtworkPaths(paths.filter((p): p is string => typeof p === "string"));
        })
      : () => {};
    return () => {
      unlistenMenu();
      window.removeEventListener("keydown", onShortcut);
      removeGuard();
      removeDesignUpkeep();
      removeCutUpkeep();
      removeCutCheck();
      removeCutStep();
      removeDesignCheck();
      removeDesignStep();
      window.removeEventListener("unload", onUnload);
      window.clearInterval(poll);
      unlistenDrop();
    };
  }, []);

  // Restore a crashed session's setup once, the first time start-up is ready.
  useEffect(() => {
    let restored = false;
    const tryRestore = (ready: boolean) => {
      if (restored || !ready) return;
      restored = true;
      const record = readSetup();
      if (!record) return;
      const s = appStore.getState();
      s.applyRecovery(
        reconcile(record, {
          artworkIds: s.artwork.map((a) => a.id),
          platenIds: s.platens.map((p) => p.id),
          profileIds: s.profiles.map((p) => p.id),
          selectedArtworkId: s.selectedArtworkId,
          startupChoice: s.startupChoice,
        }),
      );
    };
    tryRestore(appStore.getState().startupReady);
    return appStore.subscribe((s) => tryRestore(s.startupReady));
  }, []);

  // Keep a copy of the unqueued setup 750 ms after its last change.
  useEffect(() => {
    let timer: number | undefined;
    let last = productionSetupOf(appStore.getState());
    const unsubscribe = appStore.subscribe((s) => {
      const setup = productionSetupOf(s);
      if (!setup) return;
      if (
        last &&
        (Object.keys(setup) as (keyof typeof setup)[]).every((k) => setup[k] === (last as typeof setup)[k])
      )
        return;
      last = setup;
      window.clearTimeout(timer);
      timer = window.setTimeout(() => writeSetup(setup), setupSaveDelayMs);
    });
    return () => {
      unsubscribe();
      window.clearTimeout(timer);
    };
  }, []);
}

// The shell's parts without props read what they show from the stores themselves: the shell's own
// renders (switching area, the window's width) do not draw them again. Switching to CREATE with a
// large design pays only for the area it shows.
const Shown = {
  TopBar: memo(TopBar),
  Dock: memo(Dock),
  InspectorPanel: memo(InspectorPanel),
  SystemPrintDialog: memo(SystemPrintDialog),
  NativePrintDialog: memo(NativePrintDialog),
  PrintPrompts: memo(PrintPrompts),
  GangSheetBuilder: memo(GangSheetBuilder),
  TileSplitter: memo(TileSplitter),
  SettingsWindow: memo(SettingsWindow),
  Notices: memo(Notices),
  SplashController: memo(SplashController),
};

export function AppShell() {
  useShellEffects();
  const width = useWindowWidth();
  const area = useApp((s) => s.area);
  const discoveryOpen = useApp((s) => s.discoveryOpen);
  const cleanupOpen = useApp((s) => s.cleanupOpen);
  const chooserShown = useApp((s) => s.chooserOpen && s.startupReady);
  const printMode = useApp((s) => s.printMode);
  const panelWidths = useApp((s) => s.panelWidths);
  const dockCollapsed = useUi((s) => s.dockCollapsed);
  const floating = area === "PRINT" && printMode === "DTG";
  const layout = panelLayout({
    windowWidth: width,
    dockCollapsed,
    floatingLibrary: floating,
    sidebar: panelWidths.sidebar,
    inspector: panelWidths.inspector,
  });
  const View = fullScreenView(area, printMode);
  const available = width - layout.dockWidth;
  const style = { "--dock-w": `${layout.dockWidth}px` } as React.CSSProperties;
  // The panels' widths go on the grid that uses them, not as inherited variables on the shell:
  // switching between PRINT and CREATE changes the library's width, and a variable changed on the
  // shell would make the browser restyle every element of the page, a design's layers included.
  const columns = floating
    ? `1fr auto ${layout.inspectorWidth}px`
    : `${layout.sidebarWidth}px auto 1fr auto ${layout.inspectorWidth}px`;

  return (
    <div
      className={`app-shell ${View ? "operate-mode" : ""} ${floating ? "artwork-floats" : ""}`}
      style={style}
      data-area={area}
    >
      <Shown.TopBar />
      <Shown.Dock />
      <div className="app-main">
        <StopBar hidden={area === "THREE_D"} />
        <LaserStopBar hidden={area === "LASER"} />
        <Suspense fallback={<WorkspaceLoading />}>
          {View ? (
            <View />
          ) : (
            <div className="studio-with-bar">
              <div className="three-panel" style={{ gridTemplateColumns: columns }}>
                <ArtworkLibraryPanel floating={floating} />
                {!floating && (
                  <PanelResizer
                    panel="sidebar"
                    width={layout.sidebarWidth}
                    allowed={available - layout.inspectorWidth - 480}
                  />
                )}
                {area === "CREATE" ? <CreateTabs /> : <PrintStage />}
                <PanelResizer
                  panel="inspector"
                  width={layout.inspectorWidth}
                  allowed={available - (floating ? 200 : layout.sidebarWidth) - 480}
                />
                <Shown.InspectorPanel />
              </div>
              <div>
                <ProductionBar jobsPanel={JobsPanel} />
              </div>
            </div>
          )}
        </Suspense>
      </div>
      <Shown.SystemPrintDialog />
      <Shown.NativePrintDialog />
      <Shown.PrintPrompts />
      <Shown.GangSheetBuilder />
      <Shown.TileSplitter />
      <Shown.SettingsWindow />
      {discoveryOpen && <DiscoveryWizard />}
      {cleanupOpen && <CleanupDialog onClose={() => appStore.getState().setCleanupOpen(false)} />}
      {chooserShown && (
        <Suspense fallback={null}>
          <DeviceChooser />
        </Suspense>
      )}
      {shellHasWindow() && <UpdateCard updater={shellUpdater} />}
      <Shown.Notices />
      <Shown.SplashController />
    </div>
  );
}
