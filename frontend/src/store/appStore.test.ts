import { describe, expect, it } from "vitest";
import { initialArtworkState } from "../features/artwork/artworkSlice";
import { initialBusinessState } from "../features/business/businessSlice";
import { initialMaintenanceState } from "../features/maintenance/maintenanceSlice";
import { initialDiagnosticsState } from "../features/diagnostics/diagnosticsSlice";
import { initialJobSettingsState } from "../features/jobSettings/jobSettingsSlice";
import { initialDraftRipState } from "../features/print/draftRipSlice";
import { initialPrintersState } from "../features/printers/printersSlice";
import { initialPrintingState } from "../features/printing/printingSlice";
import { initialQueueState } from "../features/queue/queueSlice";
import { initialRoutingState } from "../features/routing/routingSlice";
import { initialSessionState } from "../features/session/sessionSlice";
import { initialShopState } from "../features/shop/shopSlice";
import { initialCutState } from "../features/cricut/cutSlice";
import { initialIdentificationState } from "../features/identification/identificationSlice";
import { initialLaserState } from "../features/laser/laserSlice";
import { initialCameraState } from "../features/camera/cameraSlice";
import { initialAiState } from "../features/ai/aiSlice";
import { initialChooserState } from "../features/chooser/chooserSlice";
import { initialDiscoveryState } from "../features/discovery/discoverySlice";
import { initialCreateState } from "../features/create/createSlice";
import { createAppStore } from "./appStore";
import { backEnd } from "./fakeBackEnd";

describe("the application store", () => {
  it("gives every field exactly one owning slice", () => {
    const states = {
      session: initialSessionState(),
      printers: initialPrintersState(),
      artwork: initialArtworkState(),
      jobSettings: initialJobSettingsState(),
      queue: initialQueueState(),
      shop: initialShopState(),
      business: initialBusinessState(),
      routing: initialRoutingState(),
      draftRip: initialDraftRipState(),
      printing: initialPrintingState(),
      maintenance: initialMaintenanceState(),
      diagnostics: initialDiagnosticsState(),
      cut: initialCutState(),
      identification: initialIdentificationState(),
      laser: initialLaserState(),
      camera: initialCameraState(),
      ai: initialAiState(),
      chooser: initialChooserState(),
      discovery: initialDiscoveryState(),
      create: initialCreateState(),
    };
    const owners = new Map<string, string[]>();
    for (const [slice, state] of Object.entries(states))
      for (const field of Object.keys(state)) owners.set(field, [...(owners.get(field) ?? []), slice]);
    expect([...owners].filter(([, slices]) => slices.length > 1)).toEqual([]);
    // Every field of the store belongs to one of them, actions (and a slice's object of actions) aside.
    const store = createAppStore(backEnd({}).deps).getState() as unknown as Record<string, unknown>;
    const isActions = (v: unknown) =>
      typeof v === "function" ||
      (typeof v === "object" && v !== null && Object.values(v).every((f) => typeof f === "function"));
    const unowned = Object.keys(store).filter((k) => !isActions(store[k]) && !owners.has(k));
    expect(unowned).toEqual([]);
  });
});
