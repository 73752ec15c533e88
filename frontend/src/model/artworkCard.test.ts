import { describe, expect, it } from "vitest";
import type { KeyValueStore } from "./safeStorage";
import { cardSizeKey, readCardSize, resizedByKey, storeCardSize, thumbSizePx } from "./artworkCard";

const memory = (value?: string): KeyValueStore & { items: Map<string, string> } => {
  const items = new Map<string, string>(value === undefined ? [] : [[cardSizeKey, value]]);
  return {
    items,
    getItem: (k) => items.get(k) ?? null,
    setItem: (k, v) => void items.set(k, v),
    removeItem: (k) => void items.delete(k),
  };
};

describe("stored panel size", () => {
  it.each([
    [undefined, { w: 280, h: null }],
    ["not json", { w: 280, h: null }],
    ['{"w":"wide","h":null}', { w: 280, h: null }],
    ['{"w":300,"h":"tall"}', { w: 280, h: null }],
    ['{"w":300.4}', { w: 280, h: null }],
    ['{"w":100,"h":100}', { w: 240, h: 220 }],
    ['{"w":2000,"h":333.6}', { w: 720, h: 334 }],
    ['{"w":300.4,"h":null}', { w: 300, h: null }],
  ])("%s reads as %j", (text, size) => expect(readCardSize(memory(text))).toEqual(size));

  it("is clamped before it is stored, and a storage that throws is ignored", () => {
    const store = memory();
    expect(storeCardSize({ w: 9999, h: 10 }, store)).toEqual({ w: 720, h: 220 });
    expect(JSON.parse(store.items.get(cardSizeKey)!)).toEqual({ w: 720, h: 220 });
    const broken = {
      ...store,
      setItem: () => {
        throw new Error("quota");
      },
    };
    expect(storeCardSize({ w: 300, h: null }, broken)).toEqual({ w: 300, h: null });
  });
});

describe("thumbnail size", () => {
  it.each([
    [280, null, 52],
    [240, null, 52],
    [400, null, 82],
    [720, null, 140],
    [720, 400, 82],
    [400, 720, 82],
  ])("stored %i, measured %s → %i px", (stored, measured, px) =>
    expect(thumbSizePx(stored, measured)).toBe(px),
  );
});

describe("resize handle keys", () => {
  it.each([
    ["ArrowRight", false, { w: 290, h: null }],
    ["ArrowRight", true, { w: 320, h: null }],
    ["ArrowLeft", true, { w: 240, h: null }],
    ["ArrowDown", false, { w: 280, h: 410 }],
    ["ArrowUp", true, { w: 280, h: 360 }],
    ["Enter", false, null],
  ] as const)("%s (Shift %s) → %j", (key, shift, size) => {
    expect(resizedByKey({ w: 280, h: null }, 400, key, shift)).toEqual(size);
  });
});
