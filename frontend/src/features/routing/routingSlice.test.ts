import { describe, expect, it } from "vitest";
import type { JobData } from "../../api/records.gen";
import { createAppStore } from "../../store/appStore";
import { backEnd } from "../../store/fakeBackEnd";
import type { Routing } from "./routing";

const queued = (id: string) => ({ id }) as JobData;
const routing: Routing = {
  rules: [{ id: "r1", printerProfileId: null, mode: "DTG", media: null, destinations: [] }],
  overrides: { kept: { kind: "QUEUE", queue: "A" }, gone: { kind: "QUEUE", queue: "B" } },
};

describe("routing store actions", () => {
  it("saving stores the routing without overrides of jobs that left the queue", async () => {
    const stored: unknown[] = [];
    const { deps } = backEnd({ set_setting: (args: unknown) => void stored.push(args) });
    const store = createAppStore(deps);
    store.setState({ jobs: [queued("kept")] });
    expect(await store.getState().saveRouting(routing)).toBe(true);
    const want = { rules: routing.rules, overrides: { kept: routing.overrides.kept } };
    expect(store.getState().routing).toEqual(want);
    expect(stored).toEqual([{ key: "queue_routing_v1", value: JSON.stringify(want) }]);
  });

  it("a save that storage refuses puts the previous rules back", async () => {
    const { deps } = backEnd({
      set_setting: () => {
        throw new Error("Database error: disk I/O error");
      },
    });
    const store = createAppStore(deps);
    const before = store.getState().routing;
    expect(await store.getState().saveRouting(routing)).toBe(false);
    expect(store.getState().routing).toBe(before);
    expect(store.getState().notices.at(-1)).toMatchObject({
      kind: "error",
      text: "Routing was not saved: Database error: disk I/O error",
    });
  });

  it("a load answered after a save keeps the saved routing on screen", async () => {
    let answer: (text: string) => void = () => {};
    const { deps } = backEnd({
      get_setting: () => new Promise<string>((resolve) => (answer = resolve)),
      set_setting: null,
      list_handoff_folders: [],
    });
    const store = createAppStore(deps);
    store.setState({ jobs: [queued("kept")] });
    const loading = store.getState().loadRouting();
    await store.getState().saveRouting(routing);
    answer(JSON.stringify({ rules: [], overrides: {} }));
    await loading;
    expect(store.getState().routing.overrides).toEqual({ kept: routing.overrides.kept });
  });

  it("loading reads the rules and the folders independently", async () => {
    const { deps, calls } = backEnd({
      get_setting: () => {
        throw new Error("Database error: locked");
      },
      list_handoff_folders: [{ id: "f", name: "Inbox", path: "/in", createdAt: "" }],
    });
    const store = createAppStore(deps);
    await store.getState().loadRouting();
    expect(calls).toEqual(["get_setting", "list_handoff_folders"]);
    expect(store.getState().handoffFolders).toHaveLength(1);
    expect(store.getState().notices.map((n) => n.text)).toEqual([
      "Could not load routing rules: Database error: locked",
    ]);
  });

  it("loading parses the stored text", async () => {
    const { deps } = backEnd({
      get_setting: JSON.stringify({
        rules: [{ id: "x", mode: "DTG", media: "ROLL_FILM" }, routing.rules[0]],
      }),
      list_handoff_folders: () => {
        throw new Error("Unsupported");
      },
    });
    const store = createAppStore(deps);
    await store.getState().loadRouting();
    expect(store.getState().routing).toEqual({ rules: routing.rules, overrides: {} });
    expect(store.getState().handoffFolders).toBeNull();
    expect(store.getState().notices.at(-1)?.text).toBe("Could not load hand-off folders: Unsupported");
  });
});
