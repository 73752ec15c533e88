import { describe, expect, it } from "vitest";
import { createAppStore } from "../../store/appStore";
import { backEnd } from "../../store/fakeBackEnd";

describe("settings actions", () => {
  it("switches the underbase with the garment colour and clamps the white passes", () => {
    const { deps } = backEnd({});
    const store = createAppStore(deps);
    const s = store.getState();
    s.updateJobSettings({ garmentColor: "White" });
    expect(store.getState().jobSettings.underbase.enabled).toBe(false);
    expect(store.getState().underbaseAutoNote).toMatch(/^White underbase switched OFF/);
    s.updateUnderbase({ enabled: true });
    expect(store.getState().underbaseAutoNote).toBeNull();
    s.setWhiteOnlyPasses(7);
    expect(store.getState().whiteOnlyPasses).toBe(3);
    s.setWhiteOnlyPasses(-1);
    s.setYellowLayer(true);
    expect(store.getState().whiteOnlyPasses).toBe(1);
    s.setZoom(20);
    s.setPanelWidth("inspector", 900);
    expect(store.getState()).toMatchObject({ zoom: 8, panelWidths: { inspector: 560 } });
  });

  it("keeps the garment colour when the print mode changes", () => {
    const { deps } = backEnd({});
    const store = createAppStore(deps);
    store.getState().updateJobSettings({ garmentColor: "Navy", quality: "PHOTO" });
    store.getState().setPrintMode("DTF");
    expect(store.getState().jobSettings).toMatchObject({
      mode: "DTF",
      garmentColor: "Navy",
      quality: "PRODUCTION",
    });
  });

  it("rescales with size grading and undoes it", async () => {
    const { deps } = backEnd({
      get_setting: ({ key }: { key: string }) =>
        key === "garment.size_grading.v1" ? '{"enabled":true,"percents":{"L":100,"XL":110}}' : null,
    });
    const store = createAppStore(deps);
    await store.getState().loadSizeGrading();
    const placement = { xMm: 0, yMm: 10, widthMm: 254, heightMm: 100, rotationDeg: 0, mirrored: false };
    store.getState().placeArtworkExactly(placement);
    store.getState().setGarmentSize("XL");
    expect(store.getState().placement!.widthMm).toBeCloseTo(279.4, 9);
    store.getState().undoSizeGrade();
    expect(store.getState().placement).toEqual(placement);
    expect(store.getState().jobSettings.garmentSize).toBe("L");
  });
});
