import { describe, expect, it } from "vitest";
import { createAppStore } from "../../store/appStore";
import { backEnd } from "../../store/fakeBackEnd";
import { newDesignState, newDocument } from "../../model/design/document";
import { designSnapshot, setDesignSnapshot } from "../../model/design/recovery";
import { blankQuestion, startNewArtwork } from "./newArtwork";

describe("starting new artwork", () => {
  it.each([
    ["yes to the question starts a blank design with no saved reference", true, null, 0],
    ["no keeps the open design and its reference", false, "saved-1", 1],
  ])("%s", async (_, answer, id, layers) => {
    const store = createAppStore(backEnd({}).deps);
    store.setState({ jobSettings: { ...store.getState().jobSettings, garmentColor: "Black" } });
    const opened = newDesignState({
      ...newDocument(),
      objects: [{ id: "t1", kind: "text" } as never],
    });
    store.getState().setDesignCanvas(opened);
    setDesignSnapshot({ id: "saved-1", snapshot: "{}" });
    const asked: string[] = [];
    const started = await startNewArtwork(store, async (text) => {
      asked.push(text);
      return answer;
    });
    expect(started).toBe(answer);
    expect(asked).toEqual([blankQuestion]);
    expect(designSnapshot().id).toBe(id);
    expect(store.getState().designCanvas!.doc.objects).toHaveLength(layers);
    if (answer) expect(store.getState().designCanvas!.doc.garment.colorHex).toBe("#17181a");
  });

  it("asks nothing over an empty design", async () => {
    const store = createAppStore(backEnd({}).deps);
    store.getState().setDesignCanvas(newDesignState(newDocument()));
    setDesignSnapshot({ id: "saved-2", snapshot: null });
    expect(await startNewArtwork(store, () => Promise.reject(new Error("asked")))).toBe(true);
    expect(designSnapshot()).toEqual({ id: null, snapshot: null });
  });
});
