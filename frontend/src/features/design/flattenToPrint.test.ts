import { afterEach, describe, expect, it } from "vitest";
import { appStore } from "../../store/appStore";
import {
  designUseEnabled,
  flattenDesignToPrint,
  flattenedName,
  noLayersText,
  noPlatenText,
  setDesignArtboardRefusal,
} from "./flattenToPrint";

describe("Use this design", () => {
  afterEach(() => setDesignArtboardRefusal(null));
  it("refuses with the artboard's sentence while an artboard is shown, and not after", () => {
    const withoutArtboard = designUseEnabled();
    setDesignArtboardRefusal("This independent artboard can be saved with its layers.");
    expect(designUseEnabled()).toBe("This independent artboard can be saved with its layers.");
    setDesignArtboardRefusal(null);
    expect(designUseEnabled()).toBe(withoutArtboard);
  });

  const platen = {
    id: "p",
    name: "Card",
    category: "Test",
    widthMm: 100,
    heightMm: 100,
    marginLeftMm: 0,
    marginTopMm: 0,
    marginRightMm: 0,
    marginBottomMm: 0,
    originXMm: 0,
    originYMm: 0,
    notes: "",
    builtin: false,
  };
  const emptyDoc = {
    objects: [],
    selectedIds: [],
    garment: { style: "tee", colorHex: "#ffffff", visible: true },
  };

  it.each([
    ["no platen is active", null, emptyDoc, "error", noPlatenText],
    ["the design has no layers", "p", emptyDoc, "info", noLayersText],
    ["no design is open", "p", null, "info", noLayersText],
  ])("refuses before saving anything when %s", async (_, activePlatenId, doc, kind, text) => {
    const before = appStore.getState();
    appStore.setState({
      platens: [platen],
      activePlatenId,
      designCanvas: doc && { doc, past: [], future: [], gestureBase: null },
      notices: [],
    } as unknown as Partial<typeof before>);
    try {
      expect(await flattenDesignToPrint()).toEqual({ kind: "refused", text });
      expect(appStore.getState().notices.map((n) => [n.kind, n.text])).toEqual([[kind, text]]);
    } finally {
      appStore.setState(before);
    }
  });

  it.each([
    ["2026-12-18T02:41:59.999Z", "Design 2026-12-18 02:41"],
    // The name is the UTC time, whatever the computer's zone.
    ["2026-12-31T23:59:00-05:00", "Design 2027-01-01 04:59"],
  ])("names a flatten at %s “%s”", (at, name) => expect(flattenedName(new Date(at))).toBe(name));
});
