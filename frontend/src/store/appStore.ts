// The application store: everything several screens share, composed of one slice per feature area.
// Each slice lives in its feature's folder with its tests; this file only puts them together.
// Screens subscribe by selecting fields. Actions turn command failures into notices and answer an
// Outcome; nothing here lets a failure reach the screen.
import { createStore } from "zustand/vanilla";
import { useStore } from "zustand";
import { call as typedCall } from "../api/commands";
import type { ProductionSetup } from "../model/productionRecovery";
import { artworkSlice, initialArtworkState } from "../features/artwork/artworkSlice";
import type { ArtworkSlice, ArtworkState } from "../features/artwork/state";
import { initialJobSettingsState, jobSettingsSlice } from "../features/jobSettings/jobSettingsSlice";
import type { JobSettingsSlice, JobSettingsState } from "../features/jobSettings/state";
import { initialPrintersState, printersSlice } from "../features/printers/printersSlice";
import type { PrintersSlice, PrintersState } from "../features/printers/state";
import { initialQueueState, queueSlice } from "../features/queue/queueSlice";
import type { QueueSlice, QueueState } from "../features/queue/state";
import { initialSessionState, sessionSlice } from "../features/session/sessionSlice";
import type { SessionSlice, SessionState } from "../features/session/state";
import { initialShopState, shopSlice } from "../features/shop/shopSlice";
import type { ShopSlice, ShopState } from "../features/shop/state";
import { businessSlice, initialBusinessState } from "../features/business/businessSlice";
import { initialRoutingState, routingSlice } from "../features/routing/routingSlice";
import type { RoutingSlice, RoutingState } from "../features/routing/routingSlice";
import type { BusinessSlice, BusinessState } from "../features/business/state";
import { draftRipSlice, initialDraftRipState } from "../features/print/draftRipSlice";
import type { DraftRipSlice, DraftRipState } from "../features/print/state";
import { initialPrintingState, printingSlice } from "../features/printing/printingSlice";
import type { PrintingSlice, PrintingState } from "../features/printing/printingSlice";
import { initialMaintenanceState, maintenanceSlice } from "../features/maintenance/maintenanceSlice";
import type { MaintenanceSlice, MaintenanceState } from "../features/maintenance/state";
import { diagnosticsSlice, initialDiagnosticsState } from "../features/diagnostics/diagnosticsSlice";
import type { DiagnosticsSlice, DiagnosticsState } from "../features/diagnostics/state";
import { designSlice } from "../features/design/designSlice";
import { cutSlice, initialCutState } from "../features/cricut/cutSlice";
import type { CutSlice, CutSliceState } from "../features/cricut/state";
import type { DesignSlice } from "../features/design/state";
import {
  identificationSlice,
  initialIdentificationState,
} from "../features/identification/identificationSlice";
import type { IdentificationSlice, IdentificationState } from "../features/identification/state";
import { initialLaserState, laserSlice } from "../features/laser/laserSlice";
import { cameraSlice, initialCameraState } from "../features/camera/cameraSlice";
import type { CameraSlice, CameraState } from "../features/camera/state";
import type { LaserSlice, LaserState } from "../features/laser/state";
import { embroiderySlice, initialEmbroideryState } from "../features/embroidery/embroiderySlice";
import type { EmbroiderySlice, EmbroideryState } from "../features/embroidery/state";
import { initialThreedState, threedSlice } from "../features/threed/threedSlice";
import type { ThreedSlice, ThreedSliceState } from "../features/threed/state";
import { gangSheetSlice, initialGangSheetState } from "../features/print/gangSheetSlice";
import type { GangSheetSlice, GangSheetState } from "../features/print/gangSheetSlice";
import { initialSettingsState, settingsSlice } from "../features/settings/settingsSlice";
import type { SettingsSlice, SettingsState } from "../features/settings/state";
import { initialUvState, uvSlice } from "../features/uv/uvSlice";
import type { UvSlice, UvState } from "../features/uv/state";
import { aiSlice, initialAiState } from "../features/ai/aiSlice";
import type { AiSlice, AiState } from "../features/ai/state";
import { chooserSlice, initialChooserState } from "../features/chooser/chooserSlice";
import type { ChooserSlice, ChooserState } from "../features/chooser/state";
import { discoverySlice, initialDiscoveryState } from "../features/discovery/discoverySlice";
import type { DiscoverySlice, DiscoveryState } from "../features/discovery/state";
import { createSlice, initialCreateState } from "../features/create/createSlice";
import type { CreateSlice, CreateState } from "../features/create/state";
import { insideShell } from "./platform";
import type { SliceContext, StoreDeps } from "./slice";

export type { Notice } from "../features/session/state";
export { noticeLifetimeMs, noticeLimit } from "../features/session/sessionSlice";
export type { OverlayName } from "../features/artwork/state";
export type { NoticeKind, Outcome, StoreDeps } from "./slice";

export const appVersion = "0.1.38";

export type AppState = SessionState &
  PrintersState &
  ArtworkState &
  JobSettingsState &
  QueueState &
  ShopState &
  BusinessState &
  RoutingState &
  DraftRipState &
  PrintingState &
  MaintenanceState &
  DiagnosticsState &
  CutSliceState &
  IdentificationState &
  LaserState &
  CameraState &
  EmbroideryState &
  ThreedSliceState &
  GangSheetState &
  SettingsState &
  UvState &
  AiState &
  ChooserState &
  DiscoveryState &
  CreateState;
export type AppStore = SessionSlice &
  PrintersSlice &
  ArtworkSlice &
  JobSettingsSlice &
  QueueSlice &
  ShopSlice &
  BusinessSlice &
  RoutingSlice &
  DraftRipSlice &
  PrintingSlice &
  MaintenanceSlice &
  DiagnosticsSlice &
  DesignSlice &
  CutSlice &
  IdentificationSlice &
  LaserSlice &
  CameraSlice &
  EmbroiderySlice &
  ThreedSlice &
  GangSheetSlice &
  SettingsSlice &
  UvSlice &
  AiSlice &
  ChooserSlice &
  DiscoverySlice &
  CreateSlice;

export function initialAppState(): AppState {
  return {
    ...initialSessionState(),
    ...initialPrintersState(),
    ...initialArtworkState(),
    ...initialJobSettingsState(),
    ...initialQueueState(),
    ...initialShopState(),
    ...initialBusinessState(),
    ...initialRoutingState(),
    ...initialDraftRipState(),
    ...initialPrintingState(),
    ...initialMaintenanceState(),
    ...initialDiagnosticsState(),
    ...initialCutState(),
    ...initialIdentificationState(),
    ...initialLaserState(),
    ...initialCameraState(),
    ...initialEmbroideryState(),
    ...initialThreedState(),
    ...initialGangSheetState(),
    ...initialSettingsState(),
    ...initialUvState(),
    ...initialAiState(),
    ...initialChooserState(),
    ...initialDiscoveryState(),
    ...initialCreateState(),
  };
}

export function createAppStore(deps: StoreDeps) {
  return createStore<AppStore>()((set, get) => {
    const ctx: SliceContext<AppStore, AppStore> = {
      set,
      get,
      deps,
      call: deps.call,
      notify: (kind, text) => get().pushNotice(kind, text),
      draft: { generation: 0 },
    };
    return {
      ...sessionSlice(ctx),
      ...printersSlice(ctx),
      ...artworkSlice(ctx),
      ...jobSettingsSlice(ctx),
      ...queueSlice(ctx),
      ...shopSlice(ctx),
      ...businessSlice(ctx),
      ...routingSlice(ctx),
      ...draftRipSlice(ctx),
      ...printingSlice(ctx),
      ...maintenanceSlice(ctx),
      ...diagnosticsSlice(ctx),
      ...designSlice(ctx),
      ...cutSlice(ctx),
      ...identificationSlice(ctx),
      ...laserSlice(ctx),
      ...cameraSlice(ctx),
      ...embroiderySlice(ctx),
      ...threedSlice(ctx),
      ...gangSheetSlice(ctx),
      ...settingsSlice(ctx),
      ...uvSlice(ctx),
      ...aiSlice(ctx),
      ...chooserSlice(ctx),
      ...discoverySlice(ctx),
      ...createSlice(ctx),
    };
  });
}

export type AppStoreApi = ReturnType<typeof createAppStore>;

/** The fields the production-setup save watches, or null while there is nothing worth keeping. */
export function productionSetupOf(s: AppState): ProductionSetup | null {
  if (!s.startupReady || !s.selectedArtworkId || !s.activePlatenId || !s.activeProfileId || !s.placement)
    return null;
  return {
    selectedArtworkId: s.selectedArtworkId,
    activePlatenId: s.activePlatenId,
    activeProfileId: s.activeProfileId,
    printMode: s.printMode,
    placement: s.placement,
    jobSettings: s.jobSettings,
    placementSizeSet: s.placementSizeSet,
  };
}

export const appStore = createAppStore({
  call: typedCall,
  insideShell,
  setTimer: (fn, ms) => void setTimeout(fn, ms),
});

export function useApp<T>(selector: (s: AppStore) => T): T {
  return useStore(appStore, selector);
}
