import { describe, expect, it } from "vitest";
import type { StoreDeps } from "./appStore";
import { createAppStore } from "./appStore";

const unsupported = (name: string) => `Unsupported: ${name} is not available in this build yet`;

/** A back end that answers some commands and refuses the rest with the build's own text. */
function backEnd(answers: Record<string, unknown>) {
  const calls: string[] = [];
  const timers: { fn: () => void; ms: number }[] = [];
  const deps: StoreDeps = {
    invoke: async (name, args) => {
      calls.push(name);
      if (name in answers) {
        const a = answers[name];
        return typeof a === "function" ? (a as (x: unknown) => unknown)(args) : a;
      }
      throw new Error(unsupported(name));
    },
    insideShell: () => true,
    setTimer: (fn, ms) => void timers.push({ fn, ms }),
  };
  return { deps, calls, timers };
}

describe("start-up reads", () => {
  it("finishes with every read failing, one notice each and the read-state flags set", async () => {
    const { deps } = backEnd({});
    const store = createAppStore(deps);
    const run = store.getState().init();
    expect(store.getState().bootTotal).toBe(13);
    expect(store.getState().bootPending).toHaveLength(13);
    await run;
    const s = store.getState();
    expect(s).toMatchObject({
      startupReady: true,
      bootPending: [],
      customersReadFailed: true,
      customersLoaded: false,
    });
    expect(s.launchScan).toEqual({ kind: "UNAVAILABLE", why: unsupported("discover_hardware") });
    // cost profile read failures are silent; at most five notices stay
    expect(s.notices).toHaveLength(5);
    expect(s.notices.map((n) => n.kind)).toEqual(Array(5).fill("error"));
  });

  it("keeps an empty list read apart from a failed one", async () => {
    const { deps } = backEnd({ list_customers: [], list_orders: [] });
    const store = createAppStore(deps);
    await store.getState().init();
    expect(store.getState()).toMatchObject({
      customersLoaded: true,
      customersReadFailed: false,
      ordersLoaded: true,
    });
  });

  it("chooses the first platen and the profile of the newest job whose profile still exists", async () => {
    const { deps } = backEnd({
      list_platens: [{ id: "p1" }, { id: "p2" }],
      list_printer_profiles: [
        { id: "kept", name: "Kept" },
        { id: "older", name: "Older" },
      ],
      list_jobs: [
        {
          id: "j1",
          name: "a",
          status: "READY",
          printerProfileId: "older",
          createdAt: "2024-01-01T00:00:00Z",
        },
      ],
      list_history_entries: [
        {
          job: {
            id: "h1",
            name: "b",
            status: "COMPLETE",
            printerProfileId: "deleted",
            createdAt: "2024-03-01T00:00:00Z",
          },
        },
        {
          job: {
            id: "h2",
            name: "c",
            status: "COMPLETE",
            printerProfileId: "kept",
            createdAt: "2024-02-01T00:00:00Z",
          },
        },
      ],
    });
    const store = createAppStore(deps);
    await store.getState().init();
    expect(store.getState()).toMatchObject({ activePlatenId: "p1", activeProfileId: "kept" });
  });

  it("outside a shell reports the browser preview and reads nothing", async () => {
    const { deps, calls } = backEnd({});
    const store = createAppStore({ ...deps, insideShell: () => false });
    await store.getState().init();
    expect(calls).toEqual([]);
    expect(store.getState()).toMatchObject({
      startupReady: true,
      bootTotal: 0,
      launchScan: {
        kind: "UNAVAILABLE",
        why: "this is the browser preview, which cannot see local libraries, USB or print queues",
      },
    });
  });

  it("counts plugged-in printers and queues from the hardware report", async () => {
    const { deps } = backEnd({
      discover_hardware: {
        cupsQueues: [{ name: "Q" }],
        printers: [{ name: "GT-341", connection: "plugged-in" }],
      },
    });
    const store = createAppStore(deps);
    await store.getState().launchDeviceScan();
    expect(store.getState().launchScan).toEqual({
      kind: "DONE",
      found: { queueCount: 1, pluggedIn: ["GT-341"] },
    });
  });
});

describe("notices", () => {
  it("counts repeats instead of stacking, keeps five, and times out only info and success", () => {
    const { deps, timers } = backEnd({});
    const store = createAppStore(deps);
    const { pushNotice } = store.getState();
    for (let i = 0; i < 3; i++) pushNotice("warning", "Same");
    expect(store.getState().notices).toEqual([{ id: 1, kind: "warning", text: "Same", repeats: 3 }]);
    for (let i = 0; i < 5; i++) pushNotice("error", `e${i}`);
    expect(store.getState().notices.map((n) => n.text)).toEqual(["e0", "e1", "e2", "e3", "e4"]);
    expect(timers).toEqual([]);
    pushNotice("info", "Gone soon");
    expect(timers.map((t) => t.ms)).toEqual([5000]);
    timers[0]!.fn();
    expect(store.getState().notices.map((n) => n.text)).not.toContain("Gone soon");
  });
});

describe("settings actions", () => {
  it("switches the underbase with the garment colour and clamps the white passes", () => {
    const { deps } = backEnd({});
    const store = createAppStore(deps);
    const s = store.getState();
    s.updateJobSettings({ garmentColor: "White" });
    expect(store.getState().jobSettings.underbase.enabled).toBe(false);
    expect(store.getState().underbaseAutoNote).toMatch(/^White underbase switched OFF/);
    s.updateUnderbase({ enabled: true });
    expect(store.getState().underbaseAutoNote).toBeNull();
    s.setWhiteOnlyPasses(7);
    expect(store.getState().whiteOnlyPasses).toBe(3);
    s.setWhiteOnlyPasses(-1);
    s.setYellowLayer(true);
    expect(store.getState().whiteOnlyPasses).toBe(1);
    s.setZoom(20);
    s.setPanelWidth("inspector", 900);
    expect(store.getState()).toMatchObject({ zoom: 8, panelWidths: { inspector: 560 } });
  });

  it("keeps the garment colour when the print mode changes", () => {
    const { deps } = backEnd({});
    const store = createAppStore(deps);
    store.getState().updateJobSettings({ garmentColor: "Navy", quality: "PHOTO" });
    store.getState().setPrintMode("DTF");
    expect(store.getState().jobSettings).toMatchObject({
      mode: "DTF",
      garmentColor: "Navy",
      quality: "PRODUCTION",
    });
  });

  it("rescales with size grading and undoes it", async () => {
    const { deps } = backEnd({
      get_setting: ({ key }: { key: string }) =>
        key === "garment.size_grading.v1" ? '{"enabled":true,"percents":{"L":100,"XL":110}}' : null,
    });
    const store = createAppStore(deps);
    await store.getState().loadSizeGrading();
    const placement = { xMm: 0, yMm: 10, widthMm: 254, heightMm: 100, rotationDeg: 0, mirrored: false };
    store.getState().placeArtworkExactly(placement);
    store.getState().setGarmentSize("XL");
    expect(store.getState().placement!.widthMm).toBeCloseTo(279.4, 9);
    store.getState().undoSizeGrade();
    expect(store.getState().placement).toEqual(placement);
    expect(store.getState().jobSettings.garmentSize).toBe("L");
  });

  it("summarises an import with three failures listed and the rest counted", async () => {
    const { deps } = backEnd({
      import_artwork: ({ path }: { path: string }) => {
        if (path.endsWith("ok.png"))
          return { id: "a", fileName: "ok.png", widthPx: 10, heightPx: 10, dpiX: 300, dpiY: 300 };
        throw `cannot decode ${path}`;
      },
    });
    const store = createAppStore(deps);
    await store
      .getState()
      .importArtworkPaths(["/x/ok.png", "/x/1.png", "/x/2.png", "/x/3.png", "C:\\x\\4.png"]);
    expect(store.getState().notices.at(-1)).toMatchObject({
      kind: "warning",
      text: "Imported 1 of 5 files. 4 failed: 1.png — cannot decode /x/1.png; 2.png — cannot decode /x/2.png; 3.png — cannot decode /x/3.png; plus 1 more",
    });
    expect(store.getState().selectedArtworkId).toBe("a");
  });
});

describe("selecting artwork", () => {
  const platen = {
    id: "p",
    name: "Adult",
    widthMm: 400,
    heightMm: 500,
    marginLeftMm: 0,
    marginTopMm: 0,
    marginRightMm: 0,
    marginBottomMm: 0,
  };
  const art = (id: string, widthPx: number) => ({
    id,
    fileName: `${id}.png`,
    widthPx,
    heightPx: widthPx,
    dpiX: 150,
    dpiY: 150,
  });

  it("places a 300 dpi copy of low-resolution artwork once per session", async () => {
    const library = [art("low", 1500)];
    const { deps, calls } = backEnd({
      list_platens: [platen],
      list_artwork: () => library,
      upscale_artwork: () => {
        const copy = art("low-300", 3000);
        library.unshift(copy);
        return copy;
      },
    });
    const store = createAppStore(deps);
    await store.getState().refreshPlatens();
    await store.getState().refreshArtwork();
    store.getState().setActivePlaten("p");
    store.getState().selectArtwork("low");
    await new Promise((r) => setTimeout(r, 0));
    expect(store.getState().selectedArtworkId).toBe("low-300");
    expect(store.getState().notices.at(-1)?.text).toMatch(
      /^Improved for printing: "low.png" was 150 dpi at this size/,
    );
    store.getState().selectArtwork("low");
    await new Promise((r) => setTimeout(r, 0));
    expect(calls.filter((c) => c === "upscale_artwork")).toHaveLength(1);
    expect(store.getState().selectedArtworkId).toBe("low");
  });

  it("warns that a hand-set placement is discarded when another artwork is selected", async () => {
    const { deps } = backEnd({ list_platens: [platen], list_artwork: [art("a", 3000), art("b", 3000)] });
    const store = createAppStore({ ...deps, insideShell: () => false });
    await store.getState().refreshPlatens();
    await store.getState().refreshArtwork();
    store.getState().setActivePlaten("p");
    store.getState().selectArtwork("a");
    store.getState().updatePlacement({ xMm: 5 });
    store.getState().selectArtwork("b");
    expect(store.getState().notices.at(-1)?.text).toMatch(/^The placement you set for "a.png" was discarded/);
  });
});
