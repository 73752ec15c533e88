import { describe, expect, it } from "vitest";
import { createAppStore } from "../../store/appStore";
import { backEnd } from "../../store/fakeBackEnd";
import { draftIsStale } from "./draftRipSlice";

const placement = { xMm: 0, yMm: 0, widthMm: 100, heightMm: 100, rotationDeg: 0, mirrored: false };
const result = (widthPx: number) => ({ widthPx, coverage: [] });

/** A back end whose rip_preview answers only when the test lets it. */
function heldRips() {
  const pending: ((v: ReturnType<typeof result>) => void)[] = [];
  const { deps } = backEnd({
    rip_preview: () => new Promise<ReturnType<typeof result>>((resolve) => pending.push(resolve)),
  });
  const store = createAppStore(deps);
  store.setState({
    selectedArtworkId: "a",
    activePlatenId: "p",
    activeProfileId: "prof",
    placement,
  });
  return { store, pending };
}

describe("draft RIP", () => {
  it("refuses without artwork, platen, placement and profile", async () => {
    const { deps, calls } = backEnd({});
    const store = createAppStore(deps);
    expect((await store.getState().generateDraftRip()).kind).toBe("refused");
    expect(calls).toEqual([]);
    expect(store.getState().notices.at(-1)).toMatchObject({
      kind: "warning",
      text: "Select artwork, a platen and a printer profile first.",
    });
  });

  it("shows only the newest request's answer", async () => {
    const { store, pending } = heldRips();
    const first = store.getState().generateDraftRip();
    const second = store.getState().generateDraftRip();
    pending[1]!(result(2));
    await second;
    expect(store.getState()).toMatchObject({ draftRip: { widthPx: 2 }, draftRipRunning: false });
    pending[0]!(result(1));
    await first;
    expect(store.getState().draftRip).toMatchObject({ widthPx: 2 });
    expect(draftIsStale(store.getState())).toBe(false);
  });

  it("drops an answer outdated by a platen change and still stops running", async () => {
    const { store, pending } = heldRips();
    const run = store.getState().generateDraftRip();
    expect(store.getState().draftRipRunning).toBe(true);
    store.getState().setActivePlaten(null);
    pending[0]!(result(1));
    await run;
    expect(store.getState()).toMatchObject({ draftRip: null, draftRipRunning: false });
  });

  it("is stale after any settings change, even back to equal values", async () => {
    const { store, pending } = heldRips();
    const run = store.getState().generateDraftRip();
    pending[0]!(result(1));
    await run;
    expect(draftIsStale(store.getState())).toBe(false);
    store
      .getState()
      .updateColorSettings({ totalInkLimit: store.getState().jobSettings.color?.totalInkLimit });
    expect(draftIsStale(store.getState())).toBe(true);
  });
});
