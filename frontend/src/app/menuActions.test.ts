import { describe, expect, it } from "vitest";
import { createAppStore } from "../store/appStore";
import { backEnd, unsupported } from "../store/fakeBackEnd";
import { restoreLoadedJob } from "./menuActions";

describe("restoring a loaded project", () => {
  it("names exactly the reads the back end refused, from their outcomes", async () => {
    const store = createAppStore(backEnd({ list_jobs: [], list_artwork: [] }).deps);
    const outcome = await restoreLoadedJob("Tee", store);
    const text =
      "Restored “Tee” as a new queue job, but the platen list could not refresh. Do not open the file again; restart the app to reload the screen.";
    expect(outcome).toEqual({ kind: "failed", text });
    expect(store.getState().notices.map((n) => [n.kind, n.text])).toEqual([
      ["error", `Could not load platens: ${unsupported("list_platens")}`],
      ["warning", text],
    ]);
    expect(store.getState().area).toBe("OPERATE");
  });

  it("is done when every read answers, even after an unrelated error notice", async () => {
    const store = createAppStore(backEnd({ list_jobs: [], list_artwork: [], list_platens: [] }).deps);
    store.getState().pushNotice("error", "Something else went wrong");
    expect(await restoreLoadedJob("Tee", store)).toEqual({ kind: "done" });
    expect(store.getState().notices.at(-1)).toMatchObject({
      kind: "success",
      text: "Restored “Tee” as a new job at the end of the queue.",
    });
  });

  it("answers a refused read as failed with the back end's own text", async () => {
    const store = createAppStore(backEnd({}).deps);
    expect(await store.getState().refreshJobs()).toEqual({ kind: "failed", text: unsupported("list_jobs") });
    expect(store.getState().jobs).toEqual([]);
  });
});
