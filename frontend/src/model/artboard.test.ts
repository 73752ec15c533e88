import { describe, expect, it } from "vitest";
import {
  artboardPresetsKey,
  parseSizeField,
  readArtboardPresets,
  saveArtboardPreset,
  sizeLabel,
  toMm,
  validSize,
  type ArtboardPreset,
} from "./artboard";
import type { KeyValueStore } from "./safeStorage";

function memory(initial: Record<string, string> = {}): KeyValueStore & { data: Record<string, string> } {
  const data = { ...initial };
  return {
    data,
    getItem: (k) => data[k] ?? null,
    setItem: (k, v) => void (data[k] = v),
    removeItem: (k) => void delete data[k],
  };
}

describe("artboard size arithmetic", () => {
  it.each([
    [12, "in", 300, 304.8],
    [2, "cm", 300, 20],
    [7, "mm", 300, 7],
    [600, "px", 300, 50.8],
    [600, "px", 0, 0],
    [-1, "mm", 300, 0],
    [Number.NaN, "in", 300, 0],
  ] as const)("%s %s at %s dpi is %s mm", (v, unit, dpi, mm) =>
    expect(toMm(v, unit, dpi)).toBeCloseTo(mm, 6),
  );

  it.each([
    ["0.05", false],
    ["0.1", true],
    ["200", false],
    ["196", true],
    ["abc", false],
    ["1e3", false],
  ])("a custom %s in square is valid: %s", (text, valid) => {
    const mm = toMm(parseSizeField(text), "in", 300);
    expect(validSize(mm, mm)).toBe(valid);
  });

  it.each([
    [304.8, 406.4, "12 × 16 in · 305 × 406 mm"],
    [88.9, 88.9, "3.5 × 3.5 in · 89 × 89 mm"],
    [400, 400, "15.7 × 15.7 in · 400 × 400 mm"],
  ])("labels %s × %s mm", (w, h, text) => expect(sizeLabel(w, h)).toBe(text));
});

describe("saved artboard sizes", () => {
  const preset = (name: string, patch: Partial<ArtboardPreset> = {}): ArtboardPreset => ({
    id: `id-${name}`,
    name,
    width: 10,
    height: 12,
    unit: "in",
    dpi: 300,
    landscape: false,
    showGarment: false,
    ...patch,
  });

  it.each([
    ["a dpi of 30", { dpi: 30 }],
    ["the unit pt", { unit: "pt" }],
    ["a blank name", { name: "   " }],
    ["a zero width", { width: 0 }],
    ["a text height", { height: "12" }],
    ["a long id", { id: "x".repeat(81) }],
  ])("drops a stored size with %s", (_, patch) => {
    const store = memory({
      [artboardPresetsKey]: JSON.stringify([preset("ok"), { ...preset("bad"), ...patch }]),
    });
    expect(readArtboardPresets(store).map((p) => p.name)).toEqual(["ok"]);
  });

  it.each([
    ["unreadable text", "{not json"],
    ["an object", "{}"],
  ])("reads %s as empty", (_, text) =>
    expect(readArtboardPresets(memory({ [artboardPresetsKey]: text }))).toEqual([]),
  );

  it("reads 25 stored sizes as the first 20", () => {
    const list = Array.from({ length: 25 }, (_, k) => preset(`p${k}`));
    const read = readArtboardPresets(memory({ [artboardPresetsKey]: JSON.stringify(list) }));
    expect(read.map((p) => p.name)).toEqual(list.slice(0, 20).map((p) => p.name));
  });

  it("puts a new size first and replaces an older one of the same name in any case", () => {
    const store = memory();
    const old = [preset("Hat"), preset("mug")];
    const saved = saveArtboardPreset(old, { ...preset("Mug"), name: "  Mug " }, store);
    expect(saved.map((p) => p.name)).toEqual(["Mug", "Hat"]);
    expect(saved[0]!.id).not.toBe("id-Mug");
    expect(readArtboardPresets(store)).toEqual(saved);
  });

  it("keeps 20 and ignores a failing store", () => {
    const failing: KeyValueStore = {
      getItem: () => null,
      setItem: () => {
        throw new Error("quota");
      },
      removeItem: () => undefined,
    };
    const many = Array.from({ length: 20 }, (_, k) => preset(`p${k}`));
    const saved = saveArtboardPreset(many, preset("new"), failing);
    expect(saved).toHaveLength(20);
    expect(saved[0]!.name).toBe("new");
  });
});
