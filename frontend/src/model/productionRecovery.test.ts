import { describe, expect, it } from "vitest";
import { defaultJobSettings } from "./jobSettings";
import type { ProductionSetup, ReconcileContext } from "./productionRecovery";
import {
  clearSetup,
  legacyRecoveryKey,
  mismatchText,
  readSetup,
  reconcile,
  recoveryKey,
  writeSetup,
} from "./productionRecovery";
import type { KeyValueStore } from "./safeStorage";

class MemoryStore implements KeyValueStore {
  data = new Map<string, string>();
  getItem(k: string) {
    return this.data.get(k) ?? null;
  }
  setItem(k: string, v: string) {
    this.data.set(k, v);
  }
  removeItem(k: string) {
    this.data.delete(k);
  }
}

const setup: ProductionSetup = {
  selectedArtworkId: "a1",
  activePlatenId: "p1",
  activeProfileId: "r1",
  printMode: "DTG",
  placement: { xMm: 1, yMm: 2, widthMm: 100, heightMm: 50, rotationDeg: 0, mirrored: false },
  jobSettings: defaultJobSettings("DTG"),
  placementSizeSet: true,
};

const ctx = (patch: Partial<ReconcileContext> = {}): ReconcileContext => ({
  artworkIds: ["a1"],
  platenIds: ["p1"],
  profileIds: ["r1", "r2"],
  selectedArtworkId: null,
  startupChoice: null,
  ...patch,
});

describe("stored record", () => {
  it("leaves only the current key after a write, and reads back what it wrote", () => {
    const store = new MemoryStore();
    store.setItem(legacyRecoveryKey, "old");
    expect(writeSetup(setup, new Date("2024-05-01T10:00:00Z"), store)).toBe(true);
    expect([...store.data.keys()]).toEqual([recoveryKey]);
    expect(readSetup(store)).toEqual({ ...setup, schemaVersion: 1, savedAt: "2024-05-01T10:00:00.000Z" });
    clearSetup(store);
    expect(store.data.size).toBe(0);
  });

  it("reads the legacy key when the current one is absent", () => {
    const store = new MemoryStore();
    store.setItem(legacyRecoveryKey, JSON.stringify({ ...setup, schemaVersion: 1, savedAt: "x" }));
    expect(readSetup(store)?.selectedArtworkId).toBe("a1");
  });

  it.each([
    ["a zero width", { placement: { ...setup.placement, widthMm: 0 } }],
    ["settings of another mode", { jobSettings: defaultJobSettings("DTF") }],
    ["another schema", { schemaVersion: 2 }],
    ["an unknown print mode", { printMode: "SCREEN" }],
    ["a mirrored flag that is not a boolean", { placement: { ...setup.placement, mirrored: "no" } }],
    ["no underbase", { jobSettings: { ...setup.jobSettings, underbase: null } }],
  ])("refuses a record with %s", (_name, patch) => {
    const store = new MemoryStore();
    store.setItem(recoveryKey, JSON.stringify({ ...setup, schemaVersion: 1, savedAt: "x", ...patch }));
    expect(readSetup(store)).toBeNull();
  });

  it("swallows storage that throws", () => {
    const broken: KeyValueStore = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("full");
      },
      removeItem: () => {
        throw new Error("denied");
      },
    };
    expect(writeSetup(setup, new Date(), broken)).toBe(false);
    expect(readSetup(broken)).toBeNull();
    expect(() => clearSetup(broken)).not.toThrow();
  });
});

describe("reconcile", () => {
  const record = { ...setup, schemaVersion: 1 as const, savedAt: "not a date" };

  it("is stale when something it names is gone", () => {
    expect(reconcile(record, ctx({ platenIds: [] }))).toEqual({ kind: "stale" });
  });

  it("drops the setup when artwork was opened during start-up", () => {
    expect(reconcile(record, ctx({ selectedArtworkId: "dropped-file" }))).toEqual({
      kind: "dropped",
      notice:
        "An unqueued production setup was not restored: artwork was already opened while the app was starting, and restoring the old setup would have replaced it.",
    });
  });

  it("restores everything without a conflicting start-up choice", () => {
    const out = reconcile(record, ctx({ startupChoice: { profileId: "r1", printMode: null } }));
    expect(out).toMatchObject({
      kind: "restored",
      partial: false,
      notice: "Recovered an unqueued production setup.",
    });
    if (out.kind === "restored") expect(out.fields.jobSettings).toEqual(setup.jobSettings);
  });

  it("restores only artwork, platen and placement when the start-up device differs", () => {
    const out = reconcile(
      { ...record, savedAt: "2024-05-01T10:00:00Z" },
      ctx({ startupChoice: { profileId: "r2", printMode: null } }),
    );
    expect(out.kind).toBe("restored");
    if (out.kind !== "restored") return;
    expect(out.partial).toBe(true);
    expect(Object.keys(out.fields).sort()).toEqual([
      "activePlatenId",
      "placement",
      "placementSizeSet",
      "selectedArtworkId",
    ]);
    expect(out.notice).toMatch(
      /^Recovered the artwork, platen and placement of an unqueued production setup from /,
    );
    expect(out.notice).toContain("were NOT restored");
  });

  it.each([
    [{ profileId: "r1", printMode: "DTG" as const }, null],
    [{ profileId: null, printMode: "DTF" as const }, "print mode and print settings were replaced"],
    [{ profileId: "r2", printMode: null }, "printer profile was replaced (its print settings were kept)"],
    [{ profileId: "r2", printMode: "UV_FLATBED" as const }, "printer profile, print mode and print settings"],
  ])("mismatch text for %o", (choice, part) => {
    const text = mismatchText({ profileId: "r1", printMode: "DTG" }, choice);
    if (part === null) expect(text).toBeNull();
    else {
      expect(text).toContain(part);
      expect(text).toMatch(/Its artwork, platen and placement are unchanged\.$/);
    }
  });
});
