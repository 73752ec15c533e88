import { afterEach, describe, expect, it } from "vitest";
import { designUseEnabled, setDesignArtboardRefusal } from "./flattenToPrint";

describe("Use this design", () => {
  afterEach(() => setDesignArtboardRefusal(null));
  it("refuses with the artboard's sentence while an artboard is shown, and not after", () => {
    const withoutArtboard = designUseEnabled();
    setDesignArtboardRefusal("This independent artboard can be saved with its layers.");
    expect(designUseEnabled()).toBe("This independent artboard can be saved with its layers.");
    setDesignArtboardRefusal(null);
    expect(designUseEnabled()).toBe(withoutArtboard);
  });
});
