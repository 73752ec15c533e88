import { describe, expect, it } from "vitest";
import { createAppStore } from "../../store/appStore";
import { backEnd } from "../../store/fakeBackEnd";

const refuse = () => {
  throw new Error("Database error: disk full");
};

describe("the gang sheet builder's film price", () => {
  it("reads the stored price, and saves the typed one under the same key", async () => {
    const { deps, args } = backEnd({ get_setting: '{"perMetre":4.5,"perSheet":null}', set_setting: null });
    const store = createAppStore(deps);
    expect(await store.getState().loadFilmPrice(() => true)).toEqual({ perMetre: 4.5, perSheet: null });
    await store.getState().saveFilmPrice({ perMetre: null, perSheet: 2 });
    expect(args[1]).toEqual({
      name: "set_setting",
      args: { key: "gangsheet.filmPrice", value: '{"perMetre":null,"perSheet":2}' },
    });
    expect(store.getState().notices).toEqual([]);
  });

  it.each([
    [true, ["Saved film price could not be loaded: Database error: disk full"]],
    [false, []],
  ])("a failed read while the builder is wanted (%s) raises %j", async (wanted, texts) => {
    const { deps } = backEnd({ get_setting: refuse });
    const store = createAppStore(deps);
    expect(await store.getState().loadFilmPrice(() => wanted)).toBeNull();
    expect(store.getState().notices.map((n) => n.text)).toEqual(texts);
  });

  it("a failed save says so", async () => {
    const { deps } = backEnd({ set_setting: refuse });
    const store = createAppStore(deps);
    await store.getState().saveFilmPrice({ perMetre: 3, perSheet: null });
    expect(store.getState().notices.map((n) => n.text)).toEqual([
      "Film price was not saved: Database error: disk full",
    ]);
  });
});
