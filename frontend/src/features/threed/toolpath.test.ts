import { describe, expect, it } from "vitest";
import type { Segment } from "./fixtures";
import { toolpathBuffer, twoLayers } from "./fixtures";
import {
  featureColour,
  featurePalette,
  incompleteToolpath,
  layerText,
  layerZText,
  parseToolpath,
  vertexAttributes,
} from "./toolpath";

describe("the toolpath reply", () => {
  it("reads segments, kinds, features and layers in place", () => {
    const buffer = toolpathBuffer(
      twoLayers,
      '{"arcMoves":3,"capped":true,"features":["Perimeter","Infill"]}',
    );
    const t = parseToolpath(buffer);
    expect(t.count).toBe(4);
    expect(t.ends.buffer).toBe(buffer);
    expect(t.kinds.buffer).toBe(buffer);
    expect([...t.kinds]).toEqual([1, 2, 0, 1]);
    expect(Array.from(t.ends.subarray(6, 12))).toEqual([20, 10, 0.2, 20, 20, 0.2].map(Math.fround));
    expect(t.features).toEqual(["Perimeter", "Infill"]);
    expect(t.capped).toBe(true);
    expect(t.arcMoves).toBe(3);
    // The travel hop to 0.6 mm is no layer; 0.40000001 rounds onto 0.4.
    expect(t.layers).toEqual([0.2, 0.4]);
    expect(t.bounds).toEqual([10, 10, 0.2, 20, 20, 0.6].map(Math.fround));
  });

  it("leaves the priming line before a file's first marked layer out of its layers", () => {
    // A purge line at Z 0.3 drawn before the first layer, which is at 0.2.
    const primed: Segment[] = [{ from: [0, 20, 0.3], to: [0, 200, 0.3], kind: 1 }, ...twoLayers];
    const header = (first: string) => `{"arcMoves":0,"capped":false,"features":["Skirt"]${first}}`;
    const cases: [string, number[]][] = [
      ["", [0.2, 0.3, 0.4]],
      [',"firstLayerSegment":1', [0.2, 0.4]],
      [',"firstLayerSegment":"1"', [0.2, 0.3, 0.4]],
      [',"firstLayerSegment":0.5', [0.2, 0.3, 0.4]],
      [',"firstLayerSegment":-1', [0.2, 0.3, 0.4]],
      [',"firstLayerSegment":99', []],
    ];
    for (const [first, layers] of cases) {
      const t = parseToolpath(toolpathBuffer(primed, header(first)));
      expect(t.layers, first).toEqual(layers);
      expect(t.count).toBe(5);
    }
  });

  it("reads an empty toolpath", () => {
    const t = parseToolpath(toolpathBuffer([], '{"arcMoves":0,"capped":false,"features":[]}'));
    expect(t.count).toBe(0);
    expect(t.layers).toEqual([]);
    expect(t.bounds).toEqual([0, 0, 0, 0, 0, 0]);
  });

  const whole = toolpathBuffer(twoLayers);
  const grown = new Uint8Array(whole.byteLength + 1);
  grown.set(new Uint8Array(whole));
  const countTooLarge = whole.slice(0);
  new DataView(countTooLarge).setUint32(0, 5, true);
  const headerTooLong = whole.slice(0);
  new DataView(headerTooLong).setUint32(4, 0xffffffff, true);
  it.each([
    ["shorter than its counts", whole.slice(0, whole.byteLength - 1)],
    ["longer than its counts", grown.buffer],
    ["a count beyond the data", countTooLarge],
    ["a header length beyond the data", headerTooLong],
    ["no counts at all", new ArrayBuffer(5)],
    ["a tail that is not JSON", toolpathBuffer(twoLayers, "{features:")],
    ["a tail without features", toolpathBuffer(twoLayers, '{"capped":false}')],
    ["a tail that is not UTF-8", toolpathBuffer(twoLayers, "\u0000").slice(0)],
  ])("refuses a reply %s", (_name, buffer) => {
    if (_name === "a tail that is not UTF-8") new Uint8Array(buffer).fill(0xff, buffer.byteLength - 1);
    expect(() => parseToolpath(buffer)).toThrow(incompleteToolpath);
  });

  it("names layers and their heights", () => {
    expect(layerText(0, 120)).toBe("Layer 1/120");
    expect(layerZText(0.6000000238418579)).toBe("Z 0.6 mm");
    expect(layerZText(12.3456)).toBe("Z 12.346 mm");
  });

  it("colours features from the 10-colour palette in order, wrapping", () => {
    expect(featurePalette).toHaveLength(10);
    expect(featureColour(1)).toBe(featurePalette[0]);
    expect(featureColour(10)).toBe(featurePalette[9]);
    expect(featureColour(11)).toBe(featurePalette[0]);
  });
});

describe("the per-vertex attributes of the drawing", () => {
  it("give both ends of a segment its end height and kind", () => {
    const { endZ, kinds } = vertexAttributes(parseToolpath(toolpathBuffer(twoLayers)));
    expect(Array.from(endZ)).toEqual([0.2, 0.2, 0.2, 0.2, 0.6, 0.6, 0.4, 0.4].map(Math.fround));
    expect(Array.from(kinds)).toEqual([1, 1, 2, 2, 0, 0, 1, 1]);
  });
});
