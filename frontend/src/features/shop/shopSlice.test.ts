import { describe, expect, it } from "vitest";
import { defaultCostProfile } from "../../model/costProfile";
import { createAppStore } from "../../store/appStore";
import { backEnd } from "../../store/fakeBackEnd";

const unreadable =
  "Saved cost profile could not be read — defaults restored. Re-enter your shop rates in the Costing tab.";

describe("loading the cost profile", () => {
  it.each([
    ["nothing stored", null, false, []],
    ["text that is not JSON", "{oops", false, [unreadable]],
    ["a clean profile", JSON.stringify({ garmentCost: 4 }), true, []],
    [
      "two invalid values",
      JSON.stringify({ wastePct: "5", inkPricesByPrinter: { p: { LIGHT_CYAN: 1 } } }),
      true,
      ["2 saved cost-profile value(s) were invalid and reverted to defaults — check the Costing tab."],
    ],
  ])("%s", async (_name, stored, saved, warnings) => {
    const { deps } = backEnd({ get_setting: stored });
    const store = createAppStore(deps);
    await store.getState().loadCostProfile();
    expect(store.getState().costProfileSaved).toBe(saved);
    expect(store.getState().notices.map((n) => [n.kind, n.text])).toEqual(
      warnings.map((w) => ["warning", w]),
    );
  });

  it("a failing read keeps the defaults without a notice", async () => {
    const { deps } = backEnd({});
    const store = createAppStore(deps);
    await store.getState().loadCostProfile();
    expect(store.getState().costProfile).toEqual(defaultCostProfile);
    expect(store.getState().notices).toEqual([]);
  });

  it("a save that storage refuses keeps the new rates and says so", async () => {
    const { deps } = backEnd({
      set_setting: () => {
        throw new Error("Database error: read-only");
      },
    });
    const store = createAppStore(deps);
    await store.getState().saveCostProfile({ garmentCost: 9 });
    expect(store.getState().costProfile.garmentCost).toBe(9);
    expect(store.getState().notices.at(-1)?.text).toBe(
      "Could not save cost profile: Database error: read-only",
    );
  });
});
