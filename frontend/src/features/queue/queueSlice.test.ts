import { describe, expect, it } from "vitest";
import { createAppStore } from "../../store/appStore";
import { backEnd } from "../../store/fakeBackEnd";

describe("queue store actions", () => {
  const setup = {
    selectedArtworkId: "a",
    activePlatenId: "p",
    activeProfileId: "r",
    placement: { xMm: 1, yMm: 2, widthMm: 100, heightMm: 50, rotationDeg: 0, mirrored: false },
  };

  it.each([
    ["the job is created, listed and ripped", {}, "j1", ["create_job", "list_jobs", "rip_job", "list_jobs"]],
    ["nothing is asked without a profile", { activeProfileId: null }, null, []],
    ["a refused job is not ripped", { selectedArtworkId: "gone" }, null, ["create_job"]],
  ] as const)("adding to the queue: %s", async (_, patch, id, expected) => {
    const payloads: unknown[] = [];
    const { deps, calls } = backEnd({
      create_job: ({ payload }: { payload: { artworkId: string } }) => {
        payloads.push(payload);
        if (payload.artworkId === "gone") throw new Error("Not found: artwork 'gone'");
        return { id: "j1" };
      },
      list_jobs: [],
      rip_job: { settingsHash: "h" },
    });
    const store = createAppStore(deps);
    store.setState({ ...setup, ...patch });
    expect(await store.getState().addJobToQueue("tiger", 2)).toBe(id);
    expect(calls).toEqual(expected);
    const last = store.getState().notices.at(-1)?.text;
    if (id) {
      expect(payloads[0]).toMatchObject({ name: "tiger", quantity: 2, platenId: "p", printerProfileId: "r" });
      expect(store.getState().notices.map((n) => n.text)).toContain('Job "tiger" added to queue — RIPping…');
      expect(store.getState().ripInfoByJob.j1).toEqual({ settingsHash: "h" });
    } else if (calls.length === 0) {
      expect(last).toBe("Select a printer profile first.");
    } else {
      expect(last).toBe("Could not create job: Not found: artwork 'gone'");
    }
  });

  it.each([
    ["only the profile", { activeProfileId: null }, "Select a printer profile first."],
    ["only the platen", { activePlatenId: null }, "Select a platen first."],
    [
      "the artwork and the profile",
      { selectedArtworkId: null, activeProfileId: null },
      "Select artwork and a printer profile first.",
    ],
    [
      "everything",
      { selectedArtworkId: null, activePlatenId: null, activeProfileId: null, placement: null },
      "Select artwork, a platen and a printer profile first.",
    ],
    ["the placement alone", { placement: null }, "Place the artwork on the platen first."],
  ] as const)("adding to the queue without %s names what is missing", async (_, patch, text) => {
    const { deps, calls } = backEnd({});
    const store = createAppStore(deps);
    store.setState({ ...setup, ...patch });
    expect(await store.getState().addJobToQueue("tiger", 1)).toBeNull();
    expect(calls).toEqual([]);
    expect(store.getState().notices.at(-1)?.text).toBe(text);
  });

  describe("queuing the current setup once", () => {
    // The job as the back end lists it: members in its own order, a null where the page has none.
    const listed = (over: Record<string, unknown>, settings: object) => ({
      id: "old",
      status: "READY",
      quantity: 1,
      completedQuantity: 0,
      name: "tiger",
      printerProfileId: "r",
      platenId: "p",
      artworkId: "a",
      placement: { mirrored: false, rotationDeg: 0, heightMm: 50, widthMm: 100, yMm: 2, xMm: 1 },
      settings: { ...settings, substrate: null },
      ...over,
    });
    it.each([
      ["the queue holds it from before a reload", {}, "old"],
      ["it is held", { status: "HELD" }, "old"],
      ["it was printed", { status: "COMPLETE" }, "j1"],
      ["it is placed elsewhere", { placement: { ...setup.placement, xMm: 9 } }, "j1"],
      ["it makes two copies", { quantity: 2 }, "j1"],
      ["it is of another artwork", { artworkId: "b" }, "j1"],
      ["it was part printed", { completedQuantity: 1, status: "HELD" }, "j1"],
    ] as const)("reuses a listed job when %s, else makes one", async (_, over, id) => {
      const { deps, calls } = backEnd({
        create_job: { id: "j1" },
        list_jobs: [],
        rip_job: { settingsHash: "h" },
      });
      const store = createAppStore(deps);
      store.setState(setup);
      store.setState({ jobs: [listed(over, store.getState().jobSettings)] as never });
      expect(await store.getState().queueSetupOnce("tiger")).toBe(id);
      expect(calls.filter((c) => c === "create_job")).toHaveLength(id === "old" ? 0 : 1);
    });

    it("a second ask while the first is being made waits for the same job", async () => {
      let release = () => {};
      const held = new Promise<void>((resolve) => (release = resolve));
      const { deps, calls } = backEnd({
        create_job: async () => {
          await held;
          return { id: "j1" };
        },
        list_jobs: [],
        rip_job: { settingsHash: "h" },
      });
      const store = createAppStore(deps);
      store.setState(setup);
      const first = store.getState().queueSetupOnce("tiger");
      const second = store.getState().queueSetupOnce("tiger");
      release();
      expect(await Promise.all([first, second])).toEqual(["j1", "j1"]);
      expect(calls.filter((c) => c === "create_job")).toHaveLength(1);
    });
  });

  it("a PRINT refused for a stale raster re-RIPs the job and prints once more", async () => {
    let prints = 0;
    const { deps, calls } = backEnd({
      queue_action: () => {
        if (prints++ === 0) throw new Error("Invalid input: RIP required: settings changed");
        return {};
      },
      rip_job: { settingsHash: "h" },
      list_jobs: [],
    });
    const store = createAppStore(deps);
    expect(await store.getState().jobAction("j", "PRINT")).toEqual({ kind: "done" });
    expect(calls).toEqual(["queue_action", "rip_job", "list_jobs", "queue_action", "list_jobs"]);
    expect(store.getState().ripInfoByJob.j).toEqual({ settingsHash: "h" });
    expect(store.getState().notices.map((n) => n.text)).toContain(
      "Raster out of date — re-RIPping before printing…",
    );
  });

  it.each([
    ["PRINT", "Printer offline"],
    ["HOLD", "Invalid input: RIP required: x"],
  ] as const)("a %s refused with %j shows the back end's text and is not retried", async (action, text) => {
    const { deps, calls } = backEnd({
      queue_action: () => {
        throw new Error(text);
      },
      list_jobs: [],
    });
    const store = createAppStore(deps);
    expect(await store.getState().jobAction("j", action)).toMatchObject({ kind: "failed" });
    expect(calls).toEqual(["queue_action", "list_jobs"]);
    expect(store.getState().notices.at(-1)).toMatchObject({ kind: "error", text });
  });

  it("removing a job forgets its RIP result and unlinks it from loaded order items", async () => {
    const { deps, calls } = backEnd({ delete_job: null, list_jobs: [] });
    const store = createAppStore(deps);
    const item = { id: "i", orderId: "o", description: "", quantity: 1, createdAt: "" };
    store.setState({
      ripInfoByJob: { j: null, k: null },
      orderItems: {
        o: [
          { ...item, jobId: "j" },
          { ...item, id: "i2", jobId: "k" },
        ],
      },
    });
    await store.getState().removeJob("j");
    expect(calls).toEqual(["delete_job", "list_jobs"]);
    expect(store.getState().ripInfoByJob).toEqual({ k: null });
    expect(store.getState().orderItems.o!.map((i) => i.jobId)).toEqual([null, "k"]);
  });

  it("a reprint raises each warning, announces the recreated job and RIPs it", async () => {
    const { deps, calls } = backEnd({
      reprint_history: { job: { id: "n", name: "Tee" }, warnings: ["Platen changed"] },
      rip_job: { settingsHash: "h" },
      list_jobs: [],
    });
    const store = createAppStore(deps);
    await store.getState().reprintFromHistory("h1");
    expect(calls).toEqual(["reprint_history", "list_jobs", "rip_job", "list_jobs"]);
    expect(store.getState().notices.map((n) => [n.kind, n.text])).toEqual([
      ["warning", "Platen changed"],
      ["success", '"Tee" recreated at the end of the queue — RIPping…'],
    ]);
    expect(store.getState().rippingJobIds).toEqual([]);
  });

  it("reading the history fetches the RIP results of recent prints, each job once, at most 100", async () => {
    const hoursAgo = (h: number) => new Date(Date.now() - h * 3_600_000).toISOString();
    const entry = (jobId: string, completedAt: string) => ({
      id: `h-${jobId}`,
      job: { id: jobId },
      completedAt,
    });
    const fillers = Array.from({ length: 105 }, (_, i) => entry(`f${i}`, hoursAgo(1)));
    const asked: string[] = [];
    const { deps } = backEnd({
      list_history_entries: [
        entry("recent", hoursAgo(47)),
        entry("recent", hoursAgo(2)),
        entry("old", hoursAgo(49)),
        entry("known", hoursAgo(1)),
        entry("unreadable", "yesterday"),
        ...fillers,
      ],
      get_rip_info: ({ id }: { id: string }) => {
        asked.push(id);
        if (id === "f0") throw new Error("Not found");
        return { settingsHash: id };
      },
    });
    const store = createAppStore(deps);
    store.setState({ ripInfoByJob: { known: null } });
    await store.getState().refreshHistory();
    expect(asked).toEqual(["recent", ...fillers.slice(0, 99).map((e) => e.job.id)]);
    expect(store.getState().ripInfoByJob.recent).toEqual({ settingsHash: "recent" });
    expect(store.getState().ripInfoByJob.f0).toBeNull();
    expect(store.getState().notices).toEqual([]);
  });
});
