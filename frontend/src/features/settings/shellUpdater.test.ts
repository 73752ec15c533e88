import { beforeEach, describe, expect, it } from "vitest";

import { makeShellUpdater, offerOf, updateEventOf, type UpdaterShell } from "./shellUpdater";

// The shell: its calls and its event listeners, driven by the test.
const shell = (() => {
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const calls: string[] = [];
  let settle: (error?: Error) => void = () => {};
  return {
    listeners,
    calls,
    emit(event: string, payload: unknown) {
      for (const l of listeners.get(event) ?? []) l(payload);
    },
    finish: (error?: Error) => settle(error),
    shellCall(name: string): Promise<unknown> {
      calls.push(name);
      if (name === "plugin:app|name") return Promise.resolve("Quorvex Redozu Vizera");
      return new Promise((resolve, reject) => {
        settle = (error) => (error ? reject(error) : resolve(null));
      });
    },
    listenShell(event: string, handler: (payload: unknown) => void) {
      const set = listeners.get(event) ?? new Set();
      set.add(handler);
      listeners.set(event, set);
      return () => void set.delete(handler);
    },
  };
})();

// The updater over the test's shell: no module mock, which a worker that already loaded the
// platform module would not apply.
const shellUpdater = makeShellUpdater({
  shellCall: shell.shellCall as UpdaterShell["shellCall"],
  listenShell: shell.listenShell,
});
import type { FoundUpdate, UpdateEvent } from "./updateCard";
import { createUpdateCard, progressText } from "./updateCard";

beforeEach(() => {
  shell.listeners.clear();
  shell.calls.length = 0;
});

describe("the shell updater", () => {
  it("passes the shell's download events on in order and stops listening when the install ends", async () => {
    const seen: UpdateEvent[] = [];
    const done = shellUpdater.downloadAndInstall((e) => seen.push(e));
    expect(shell.calls).toEqual(["plugin:updater|download_and_install"]);
    shell.emit("updater-download", { event: "Started", contentLength: 1000 });
    shell.emit("updater-download", { event: "Progress", chunkLength: 400 });
    shell.emit("updater-download", { event: "Bogus" });
    shell.emit("updater-download", { event: "Progress", chunkLength: 600 });
    shell.finish();
    await done;
    shell.emit("updater-download", { event: "Progress", chunkLength: 1 });
    expect(seen).toEqual([
      { event: "Started", contentLength: 1000 },
      { event: "Progress", chunkLength: 400 },
      { event: "Progress", chunkLength: 600 },
    ]);
    expect(shell.listeners.get("updater-download")?.size).toBe(0);
  });

  it("stops listening when the install fails too", async () => {
    const done = shellUpdater.downloadAndInstall(() => {});
    shell.finish(new Error("the download is larger than the 512 MB limit"));
    await expect(done).rejects.toThrow("512 MB");
    expect(shell.listeners.get("updater-download")?.size).toBe(0);
  });

  it("gives the card a percentage from the announced length", async () => {
    const card = createUpdateCard({
      ...shellUpdater,
      check: async () => ({ version: "0.2.0", notes: null }),
    });
    await card.check(true);
    const installing = card.install();
    shell.emit("updater-download", { event: "Started", contentLength: 2000 });
    shell.emit("updater-download", { event: "Progress", chunkLength: 500 });
    const s = card.getState();
    expect(s.kind === "downloading" && progressText(s.received, s.total)).toBe("25% complete");
    shell.emit("updater-download", { event: "Progress", chunkLength: 1500 });
    shell.finish();
    await installing;
    expect(card.getState().kind).toBe("ready");
  });

  it("reads the events the shell can send and nothing else", () => {
    const cases: [unknown, UpdateEvent | null][] = [
      [
        { event: "Started", contentLength: null },
        { event: "Started", contentLength: null },
      ],
      [{ event: "Started" }, { event: "Started", contentLength: null }],
      [
        { event: "Started", contentLength: -1 },
        { event: "Started", contentLength: null },
      ],
      [
        { event: "Progress", chunkLength: 16384 },
        { event: "Progress", chunkLength: 16384 },
      ],
      [{ event: "Progress", chunkLength: "9" }, null],
      [{ event: "Finished" }, null],
      ["Started", null],
      [null, null],
    ];
    for (const [payload, event] of cases) expect(updateEventOf(payload)).toEqual(event);
  });

  it("reads the shell's offer with whether this install updates itself", () => {
    const install = { reason: "installed for all users", howToUpdate: "sudo apt install ./q.deb" };
    const cases: [unknown, FoundUpdate | null][] = [
      [null, null],
      [
        { version: "0.2.0", body: " Faster RIP\n", packageInstall: null },
        { version: "0.2.0", notes: "Faster RIP", packageInstall: null },
      ],
      [
        { version: "0.2.0", body: "", packageInstall: install },
        { version: "0.2.0", notes: null, packageInstall: install },
      ],
      // A shell that does not say: the install is offered, and refused on the click if it must be.
      [{ version: "0.2.0" }, { version: "0.2.0", notes: null, packageInstall: null }],
      [
        { version: "0.2.0", body: 7, packageInstall: { reason: "no line" } },
        { version: "0.2.0", notes: null, packageInstall: null },
      ],
    ];
    for (const [reply, offer] of cases) expect(offerOf(reply)).toEqual(offer);
    expect(() => offerOf({ body: "notes" })).toThrow("without a version");
  });

  it("asks the shell for the application's name", async () => {
    await expect(shellUpdater.name!()).resolves.toBe("Quorvex Redozu Vizera");
  });
});
