import { describe, expect, it } from "vitest";
import type { AiGenerateRequest, AiStatusReply } from "../../api/records.gen";
import { EngineController, isReady, preferredEngine, type EngineClient } from "./engineController";

const status = (connected: boolean, tools = true): AiStatusReply => ({
  local: {
    editToolFound: tools,
    generateToolFound: tools,
    modelDownloaded: true,
    model: "m",
    modelRepo: "r",
    licence: "l",
    downloadGb: 15,
    toolsDir: "/h/.local/bin",
  },
  openai: { connected, endsWith: connected ? "wxyz" : null },
});

/** A client that records every call and holds each generation until the test releases it. */
function scripted(opts: { engine?: string | null; consent?: boolean } = {}) {
  const calls: string[] = [];
  const sent: AiGenerateRequest[] = [];
  const held: { resolve: (b: ArrayBuffer) => void; reject: (e: Error) => void }[] = [];
  let progress: ((t: string) => void) | null = null;
  const client: EngineClient = {
    status: async () => {
      calls.push("status");
      return status(true);
    },
    getSetting: async (key) => {
      calls.push(`get ${key}`);
      return opts.engine ?? null;
    },
    setSetting: async (key, value) => {
      calls.push(`set ${key} ${value}`);
    },
    generate: (request) => {
      calls.push("generate");
      sent.push(request);
      return new Promise((resolve, reject) => held.push({ resolve, reject }));
    },
    cancel: async () => {
      calls.push("cancel");
      return true;
    },
    listenProgress: (h) => {
      progress = h;
      return () => {
        progress = null;
      };
    },
    ask: async (_text, o) => {
      calls.push(`ask ${o.title}`);
      return opts.consent ?? false;
    },
  };
  return { client, calls, sent, held, emit: (t: string) => progress?.(t) };
}

const settle = () => new Promise((r) => setTimeout(r, 0));
const input = {
  prompt: "a tiger",
  sourcePng: new Uint8Array([1, 2]),
  maskPng: null,
  width: 1024,
  height: 768,
};

describe("engine controller", () => {
  it.each([
    ["OPENAI", "OPENAI"],
    ["LOCAL", "LOCAL"],
    ["BOGUS", "LOCAL"],
    [null, "LOCAL"],
  ])("takes the stored choice %j as %s", async (stored, engine) => {
    const s = scripted({ engine: stored });
    const c = new EngineController(s.client);
    c.mount();
    await settle();
    expect(c.get().engine).toBe(engine);
    expect(c.get().status).not.toBeNull();
    expect(s.calls.slice(0, 2).sort()).toEqual(["get ai.engine", "status"]);
  });

  // Linux: no mflux. The key that is connected is preselected, whatever was stored.
  it.each<[string | null, boolean, boolean, boolean, string]>([
    [null, false, true, false, "OPENAI"],
    ["LOCAL", false, true, false, "OPENAI"],
    ["OPENAI", true, false, true, "LOCAL"],
    [null, false, false, false, "OPENAI"],
    [null, false, false, true, "LOCAL"],
    ["LOCAL", false, false, false, "LOCAL"],
    [null, true, true, false, "LOCAL"],
  ])("opens on %j with local tools %s, a key %s, on a Mac %s: %s", (stored, tools, key, mac, engine) => {
    expect(preferredEngine(stored, status(key, tools), mac)).toBe(engine);
  });

  it("opens on the connected key where local AI cannot run, unless the user picks first", async () => {
    const s = scripted();
    s.client.status = async () => status(true, false);
    const c = new EngineController(s.client, false);
    c.mount();
    await settle();
    expect(c.get().engine).toBe("OPENAI");

    const picked = new EngineController(s.client, false);
    picked.mount();
    picked.setEngine("LOCAL");
    await settle();
    expect(picked.get().engine).toBe("LOCAL");
  });

  // Disconnecting moves off the key to what the screen would open on, and stores that: the key's
  // form on Linux (no mflux), the local tools where they run or can be set up.
  it.each<[string, boolean, boolean, boolean, string]>([
    ["Linux, no local tools", false, false, true, "OPENAI"],
    ["Linux, local tools found", true, false, true, "LOCAL"],
    ["a Mac, no local tools", false, true, true, "LOCAL"],
    ["a Mac whose status read then fails", false, true, false, "LOCAL"],
  ])("after the key is removed on %s: %s", async (_, tools, mac, readable, engine) => {
    const s = scripted({ engine: "OPENAI" });
    s.client.status = async () => status(true, tools);
    const c = new EngineController(s.client, mac);
    c.mount();
    await settle();
    expect(c.get().engine).toBe("OPENAI");
    s.client.status = async () => {
      if (!readable) throw new Error("database is locked");
      return status(false, tools);
    };
    await c.keyRemoved();
    expect(c.get().engine).toBe(engine);
    expect(s.calls.at(-1)).toBe(`set ai.engine ${engine}`);
  });

  it("runs the local engine without consent, shows progress, and stops on Escape", async () => {
    const s = scripted();
    const c = new EngineController(s.client);
    c.mount();
    await settle();
    expect(c.onKey("Escape")).toBe(false);
    const run = c.run(input);
    await settle();
    expect(c.get()).toMatchObject({ busy: true, progress: "Starting the local AI…" });
    expect(s.sent).toEqual([
      {
        engine: "LOCAL",
        prompt: "a tiger",
        sourcePng: [1, 2],
        maskPng: null,
        width: 1024,
        height: 768,
        allowModelDownload: false,
        cloudConsent: false,
      },
    ]);
    s.emit("step 2 of 4");
    expect(c.get().progress).toBe("step 2 of 4");
    expect(c.onKey("Escape")).toBe(true);
    expect(s.calls).toContain("cancel");
    s.held[0]!.reject(new Error("Stopped. Nothing was made."));
    await expect(run).rejects.toThrow("Stopped. Nothing was made.");
    expect(c.get()).toMatchObject({ busy: false, progress: null });
    expect(s.calls.filter((x) => x === "status")).toHaveLength(2);
  });

  it.each([
    [false, 0, null],
    [true, 1, true],
  ])("with OpenAI, consent %s sends %s requests", async (consent, n, cloudConsent) => {
    const s = scripted({ engine: "OPENAI", consent });
    const c = new EngineController(s.client);
    c.mount();
    await settle();
    const run = c.run(input);
    await settle();
    expect(s.calls).toContain("ask Send to OpenAI?");
    expect(s.sent).toHaveLength(n);
    if (n) {
      expect(s.sent[0]!.cloudConsent).toBe(cloudConsent);
      expect(c.get().progress).toBe("Sending to OpenAI…");
      s.held[0]!.resolve(new Uint8Array([9]).buffer);
      expect(Array.from((await run)!)).toEqual([9]);
    } else {
      expect(await run).toBeNull();
      expect(c.get().busy).toBe(false);
    }
  });

  it("cancels a running request when the screen goes away, and ignores progress afterwards", async () => {
    const s = scripted();
    const c = new EngineController(s.client);
    c.mount();
    const run = c.run(input).catch(() => null);
    await settle();
    c.unmount();
    expect(s.calls).toContain("cancel");
    s.emit("late");
    expect(c.get().progress).not.toBe("late");
    s.held[0]!.resolve(new ArrayBuffer(0));
    await run;
  });

  it("stores a chosen engine and keeps it when storing fails", async () => {
    const s = scripted();
    s.client.setSetting = async () => {
      throw new Error("disk full");
    };
    const c = new EngineController(s.client);
    c.setEngine("OPENAI");
    await settle();
    expect(c.get().engine).toBe("OPENAI");
  });

  it.each([
    ["LOCAL", status(false), true],
    ["LOCAL", status(true, false), false],
    ["OPENAI", status(false), false],
    ["OPENAI", status(true, false), true],
  ] as const)("%s is ready: %s", (engine, st, ready) => {
    expect(isReady({ status: st, statusError: null, engine, busy: false, progress: null })).toBe(ready);
  });
});
