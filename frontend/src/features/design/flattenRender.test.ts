import { describe, expect, it } from "vitest";
import { filterPixels } from "./flattenRender";

const run = (rgba: number[], filter: string) => {
  const data = new Uint8ClampedArray(rgba);
  filterPixels(data, filter);
  return [...data];
};

describe("the filter's own pixel rules, for a web engine without the context's filter", () => {
  it.each([
    [
      "leaves a pixel alone at 100 %",
      [200, 100, 50, 255],
      "brightness(100%) contrast(100%) saturate(100%)",
      [200, 100, 50, 255],
    ],
    [
      "multiplies by the brightness, clamped",
      [200, 100, 50, 255],
      "brightness(150%) contrast(100%) saturate(100%)",
      [255, 150, 75, 255],
    ],
    [
      "takes black at brightness 0",
      [0, 200, 0, 255],
      "brightness(0%) contrast(100%) saturate(100%)",
      [0, 0, 0, 255],
    ],
    // v × c + 127.5 × (1 − c): 100 × 2 − 127.5 = 72.5 (stored to the even 72), 200 × 2 − 127.5 → 255.
    [
      "stretches about the middle for contrast",
      [100, 200, 128, 255],
      "brightness(100%) contrast(200%) saturate(100%)",
      [72, 255, 128, 255],
    ],
    [
      "greys with the luminance weights at saturation 0",
      [255, 0, 0, 255],
      "brightness(100%) contrast(100%) saturate(0%)",
      [54, 54, 54, 255],
    ],
    [
      "leaves transparent pixels as they are",
      [10, 20, 30, 0],
      "brightness(0%) contrast(100%) saturate(100%)",
      [10, 20, 30, 0],
    ],
  ])("%s", (_, rgba, filter, want) => expect(run(rgba, filter)).toEqual(want));

  it.each(["blur(2px)", "brightness(50%)", "brightness(50%) contrast(1) saturate(100%)", "url(#x)"])(
    "refuses %s",
    (filter) =>
      expect(() => run([0, 0, 0, 255], filter)).toThrow(
        `This window's web engine cannot apply the filter "${filter}" to the print file.`,
      ),
  );
});
