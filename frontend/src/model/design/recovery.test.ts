import { describe, expect, it } from "vitest";
import type { DesignDoc, ImageLayer } from "./document";
import { newDocument } from "./document";
import {
  clearRecovery,
  designRecoveryKey,
  isUnsaved,
  legacyDesignRecoveryKey,
  readRecovery,
  updateRecovery,
  writeRecovery,
} from "./recovery";
import { writeDesign } from "./savedForm";

class MemoryStore {
  items = new Map<string, string>();
  failWrites = false;
  getItem = (k: string) => this.items.get(k) ?? null;
  setItem = (k: string, v: string) => {
    if (this.failWrites) throw new Error("QuotaExceededError");
    this.items.set(k, v);
  };
  removeItem = (k: string) => void this.items.delete(k);
}

const image: ImageLayer = {
  kind: "image",
  id: "obj-1",
  name: "a.png",
  visible: true,
  locked: false,
  placement: { xMm: 1, yMm: 2, widthMm: 3, heightMm: 4, rotationDeg: 0, mirrored: false },
  opacity: 1,
  artworkId: "art",
};
const withLayer: DesignDoc = { ...newDocument(), objects: [image] };
const now = new Date("2026-12-17T10:00:00Z");

describe("design recovery", () => {
  it("writes the record, drops the earlier key, and reads it back", () => {
    const store = new MemoryStore();
    store.setItem(legacyDesignRecoveryKey, "old");
    expect(writeRecovery(withLayer, "saved-1", now, store)).toBe(true);
    expect(store.items.has(legacyDesignRecoveryKey)).toBe(false);
    expect(JSON.parse(store.getItem(designRecoveryKey)!)).toEqual({
      savedAt: "2026-12-17T10:00:00.000Z",
      docJson: writeDesign(withLayer),
      savedDesignId: "saved-1",
    });
    expect(readRecovery(store)).toEqual({
      doc: withLayer,
      savedAt: "2026-12-17T10:00:00.000Z",
      savedDesignId: "saved-1",
    });
  });

  it("reads the earlier key when the current one is absent", () => {
    const store = new MemoryStore();
    store.setItem(legacyDesignRecoveryKey, JSON.stringify({ savedAt: "x", docJson: writeDesign(withLayer) }));
    expect(readRecovery(store)?.savedDesignId).toBeNull();
  });

  it.each([
    ["nothing stored", null],
    ["not JSON", "{"],
    ["no savedAt", JSON.stringify({ docJson: writeDesign(withLayer) })],
    ["a docJson that is not text", JSON.stringify({ savedAt: "x", docJson: { objects: [] } })],
    ["a design that does not read", JSON.stringify({ savedAt: "x", docJson: "{" })],
    ["a design without layers", JSON.stringify({ savedAt: "x", docJson: writeDesign(newDocument()) })],
  ])("reads nothing from %s", (_name, text) => {
    const store = new MemoryStore();
    if (text !== null) store.setItem(designRecoveryKey, text);
    expect(readRecovery(store)).toBeNull();
  });

  it("clears both keys when a write fails", () => {
    const store = new MemoryStore();
    store.setItem(designRecoveryKey, "older copy");
    store.setItem(legacyDesignRecoveryKey, "old");
    store.failWrites = true;
    expect(writeRecovery(withLayer, null, now, store)).toBe(false);
    expect(store.items.size).toBe(0);
  });

  it("tells unsaved work from a design as saved, and updates the copy to match", () => {
    const saved = writeDesign(withLayer);
    expect([isUnsaved(newDocument(), null), isUnsaved(withLayer, null), isUnsaved(withLayer, saved)]).toEqual(
      [false, true, false],
    );
    expect(isUnsaved({ ...withLayer, objects: [{ ...image, name: "b" }] }, saved)).toBe(true);
    const store = new MemoryStore();
    expect(updateRecovery(withLayer, { id: null, snapshot: null }, now, store)).toBe("written");
    expect(updateRecovery(withLayer, { id: "s", snapshot: saved }, now, store)).toBe("cleared");
    expect(store.items.size).toBe(0);
    store.failWrites = true;
    expect(updateRecovery(withLayer, { id: null, snapshot: null }, now, store)).toBe("failed");
    clearRecovery(store);
  });
});
