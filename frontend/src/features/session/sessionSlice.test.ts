import { describe, expect, it } from "vitest";
import { createAppStore } from "../../store/appStore";
import { backEnd, unsupported } from "../../store/fakeBackEnd";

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
    expect(store.getState().notices).toEqual([
      { id: 1, kind: "warning", text: "Same", repeats: 3, shownAt: expect.any(Number) },
    ]);
    for (let i = 0; i < 5; i++) pushNotice("error", `e${i}`);
    expect(store.getState().notices.map((n) => n.text)).toEqual(["e0", "e1", "e2", "e3", "e4"]);
    expect(timers).toEqual([]);
    pushNotice("info", "Gone soon");
    expect(timers.map((t) => t.ms)).toEqual([5000]);
    timers[0]!.fn();
    expect(store.getState().notices.map((n) => n.text)).not.toContain("Gone soon");
  });
});
