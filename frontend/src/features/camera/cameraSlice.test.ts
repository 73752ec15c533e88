import { describe, expect, it } from "vitest";
import { createAppStore } from "../../store/appStore";
import { backEnd, unsupported } from "../../store/fakeBackEnd";
import { printOffsetKey, printOffsetText, type PrintOffset } from "./positioning";

/** A back end whose settings table is a map, as get_setting and set_setting see it. */
function settingsBackEnd(stored: Record<string, string> = {}) {
  const table = new Map(Object.entries(stored));
  const fake = backEnd({
    get_setting: ({ key }) => table.get(key) ?? null,
    set_setting: ({ key, value }) => {
      table.set(key, value);
      return null;
    },
  });
  return { ...fake, table, store: createAppStore(fake.deps) };
}

const offset: PrintOffset = {
  dxMm: 1.5,
  dyMm: -2,
  measuredAtMs: 1000,
  printerProfileId: "p1",
  platenId: "std",
};
const noticesOf = (s: ReturnType<typeof createAppStore>) => s.getState().notices.map((n) => [n.kind, n.text]);

describe("camera store actions", () => {
  it("a print offset is stored per printer and platen, and cleared with a notice", async () => {
    const { store } = settingsBackEnd();
    const s = store.getState();
    expect(await s.savePrintOffset(offset)).toEqual({ kind: "done" });
    expect(await s.readPrintOffset("p1", "std")).toEqual({ kind: "read", offset });
    expect(await s.readPrintOffset("p2", "std")).toEqual({ kind: "read", offset: null });
    expect(await s.readPrintOffset(null, "std")).toEqual({ kind: "read", offset: null });
    expect(await s.clearPrintOffset("p1", "std")).toEqual({ kind: "done" });
    expect(await s.readPrintOffset("p1", "std")).toEqual({ kind: "read", offset: null });
    expect(noticesOf(store)).toEqual([
      ["info", "Print offset cleared: the overlay shows where the RIP places the artwork again."],
    ]);
  });

  it("a stored offset that names another platen or printer than its key is not applied", async () => {
    const { store } = settingsBackEnd({
      [printOffsetKey("p1", "std")]: printOffsetText({ ...offset, platenId: "youth" }),
      [printOffsetKey("p1", "youth")]: printOffsetText({
        ...offset,
        platenId: "youth",
        printerProfileId: "p9",
      }),
    });
    expect(await store.getState().readPrintOffset("p1", "std")).toEqual({ kind: "read", offset: null });
    expect(await store.getState().readPrintOffset("p1", "youth")).toEqual({ kind: "read", offset: null });
  });

  it("each print offset failure says what it means, with the back end's own text", async () => {
    const { deps } = backEnd({});
    const store = createAppStore(deps);
    const s = store.getState();
    const get = unsupported("get_setting");
    const set = unsupported("set_setting");
    expect(await s.readPrintOffset("p1", "std")).toEqual({
      kind: "failed",
      text: `The stored print offset could not be read (${get}), so none is applied. Match to a test print again, or check the app's settings storage.`,
    });
    expect(await s.savePrintOffset(offset)).toEqual({
      kind: "failed",
      text: `The print offset could not be saved (${set}). It is still being matched — try Save again.`,
    });
    expect(await s.clearPrintOffset("p1", "std")).toEqual({
      kind: "failed",
      text: `The print offset could not be cleared: ${set}`,
    });
    // The panel shows these beside the offset; none is raised as a notice.
    expect(noticesOf(store)).toEqual([]);
  });

  it("the chosen camera is remembered for the still, and a failed write is passed over", async () => {
    const { store } = settingsBackEnd();
    await store.getState().rememberCamera("cam-7");
    expect(await store.getState().rememberedCamera()).toBe("cam-7");
    const refusing = createAppStore(backEnd({}).deps);
    await expect(refusing.getState().rememberCamera("cam-7")).resolves.toBeUndefined();
  });

  it("a snapshot that cannot be drawn is not offered for saving and says why", async () => {
    const { store, calls } = settingsBackEnd();
    const out = await store
      .getState()
      .saveCameraSnapshot("placement.png", () =>
        Promise.reject(new Error("the picture could not be encoded as a PNG")),
      );
    expect(out).toEqual({ kind: "failed", text: "the picture could not be encoded as a PNG" });
    expect(calls).toEqual([]);
    expect(noticesOf(store)).toEqual([
      ["error", "The placement snapshot was not saved: the picture could not be encoded as a PNG"],
    ]);
  });
});
