import { describe, expect, it, vi } from "vitest";
import { CommandError, createHttpBridge, selectBridge } from "./bridge";
import type { BridgeHost, HttpHost, WebKitHost } from "./bridge";

type Posted = { id: number; cmd: string; key: string; payload: unknown };

function webkitHost() {
  const posted: Posted[] = [];
  const host: WebKitHost = {
    __QUORVEX_INVOKE_KEY__: "k3y",
    webkit: { messageHandlers: { quorvex: { postMessage: (m) => posted.push(m as Posted) } } },
  };
  return { host, posted };
}

class FakeEventSource {
  static opened: FakeEventSource[] = [];
  readonly handlers = new Map<string, ((e: MessageEvent<string>) => void)[]>();
  constructor(readonly url: string) {
    FakeEventSource.opened.push(this);
  }
  addEventListener(event: string, handler: (e: MessageEvent<string>) => void) {
    this.handlers.set(event, [...(this.handlers.get(event) ?? []), handler]);
  }
  send(event: string, data: string) {
    for (const handler of this.handlers.get(event) ?? []) handler({ data } as MessageEvent<string>);
  }
}

class FakeStorage {
  readonly items = new Map<string, string>();
  getItem(name: string) {
    return this.items.get(name) ?? null;
  }
  setItem(name: string, value: string) {
    this.items.set(name, value);
  }
}

/** A page at `address` (path, query and fragment) whose tab keeps `storage`. */
function httpHost(
  respond: () => Response | Promise<Response>,
  address = "/#key=k3y",
  storage = new FakeStorage(),
) {
  const fetch = vi.fn((_url: string, _init: RequestInit) => Promise.resolve(respond()));
  const url = new URL(address, "http://127.0.0.1:8080");
  const location = { hash: url.hash, pathname: url.pathname, search: url.search };
  const history = {
    state: null,
    replaceState: vi.fn((_state: unknown, _unused: string, to?: string | URL | null) => {
      const next = new URL(String(to), url);
      Object.assign(location, { hash: next.hash, pathname: next.pathname, search: next.search });
    }),
  };
  const host: HttpHost = {
    fetch,
    EventSource: FakeEventSource as unknown as HttpHost["EventSource"],
    location,
    history,
    sessionStorage: storage,
  };
  return { host, fetch, location, storage };
}

const jsonResponse = (status: number, body: unknown) =>
  new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });

async function rejection(promise: Promise<unknown>): Promise<CommandError> {
  const error = await promise.then(
    () => expect.unreachable("the call should have failed"),
    (e: unknown) => e,
  );
  expect(error).toBeInstanceOf(CommandError);
  return error as CommandError;
}

describe("selectBridge", () => {
  it("takes the desktop shell's handler when it is installed, HTTP otherwise", () => {
    const { host } = webkitHost();
    expect(selectBridge(host as BridgeHost).kind).toBe("webkit");
    expect(selectBridge(httpHost(() => jsonResponse(200, null)).host as BridgeHost).kind).toBe("http");
    expect(selectBridge({ ...httpHost(() => jsonResponse(200, null)).host, webkit: {} }).kind).toBe("http");
  });
});

describe("WebKit bridge", () => {
  it("posts id, command, key and payload, and settles each call by its own id", async () => {
    const { host, posted } = webkitHost();
    const bridge = selectBridge(host as BridgeHost);
    const first = bridge.call("get_setting", { key: "a" });
    const second = bridge.call("set_setting", { key: "b", value: "1" });
    expect(posted.map(({ cmd, key, payload }) => ({ cmd, key, payload }))).toEqual([
      { cmd: "get_setting", key: "k3y", payload: { key: "a" } },
      { cmd: "set_setting", key: "k3y", payload: { key: "b", value: "1" } },
    ]);
    expect(posted[0]!.id).not.toBe(posted[1]!.id);

    host.__quorvexReply!(posted[1]!.id, false, "Database error: disk I/O error");
    host.__quorvexReply!(posted[0]!.id, true, "240");
    host.__quorvexReply!(posted[0]!.id, false, "a second reply is ignored");
    await expect(first).resolves.toBe("240");
    const error = await rejection(second);
    expect(error.message).toBe("Database error: disk I/O error");
    expect(error.command).toBe("set_setting");
  });

  it("hands raw-byte replies over as an ArrayBuffer of exactly the reply", async () => {
    const { host, posted } = webkitHost();
    const bridge = selectBridge(host as BridgeHost);
    const call = bridge.call("read_brush_mask", { sha256: "ab" });
    const shared = new Uint8Array([9, 1, 2, 3, 9]);
    host.__quorvexReply!(posted[0]!.id, true, shared.subarray(1, 4));
    const value = await call;
    expect(value).toBeInstanceOf(ArrayBuffer);
    expect([...new Uint8Array(value as ArrayBuffer)]).toEqual([1, 2, 3]);
  });

  it("delivers emitted events to current listeners only", () => {
    const { host } = webkitHost();
    const bridge = selectBridge(host as BridgeHost);
    const seen: unknown[] = [];
    const stop = bridge.listen("menu", (p) => seen.push(p));
    host.__quorvexEmit!("menu", "view.zoomIn");
    host.__quorvexEmit!("ai-progress", "50%");
    stop();
    host.__quorvexEmit!("menu", "app.quit");
    expect(seen).toEqual(["view.zoomIn"]);
  });
});

describe("HTTP bridge's invoke key", () => {
  const sentKey = (fetch: ReturnType<typeof httpHost>["fetch"]) =>
    (fetch.mock.calls[0]![1].headers as Record<string, string>)["X-Quorvex-Key"];

  it.each([
    ["a plain key", "/#key=k3y", "k3y"],
    ["a percent-encoded key", `/workspace?x=1#key=${encodeURIComponent("a#b%3C&=?/")}`, "a#b%3C&=?/"],
    ["a key the browser left unencoded", "/#key=ab%zz", "ab%zz"],
  ])("takes %s from the fragment and clears it from the address", async (_name, address, key) => {
    const { host, fetch, location, storage } = httpHost(() => jsonResponse(200, null), address);
    const bridge = createHttpBridge(host);
    expect(bridge.hasKey).toBe(true);
    expect(location.hash).toBe("");
    expect(location.pathname + location.search).toBe(
      new URL(address, "http://h").pathname + new URL(address, "http://h").search,
    );
    await bridge.call("quit_ack", {});
    expect(sentKey(fetch)).toBe(key);
    expect(storage.getItem("quorvex-invoke-key")).toBe(key);
  });

  it("finds the key again after a reload of the same tab", async () => {
    const first = httpHost(() => jsonResponse(200, null), "/#key=k3y");
    createHttpBridge(first.host);
    const reloaded = httpHost(() => jsonResponse(200, null), "/", first.storage);
    const bridge = createHttpBridge(reloaded.host);
    expect(bridge.hasKey).toBe(true);
    await bridge.call("quit_ack", {});
    expect(sentKey(reloaded.fetch)).toBe("k3y");
  });

  it("has no key in a tab that was never given one", async () => {
    const { host, fetch } = httpHost(() => jsonResponse(200, null), "/#other");
    const bridge = createHttpBridge(host);
    expect(bridge.hasKey).toBe(false);
    await bridge.call("quit_ack", {});
    expect(sentKey(fetch)).toBe("");
  });
});

describe("data-folder file addresses", () => {
  // The server and the desktop shell decode the path once: every character that could end the
  // path, start a query or fragment, or be read as an escape must arrive escaped.
  const cases = [
    ["/home/ana/.local/share/q/artwork/ab/thumb.png", "/home/ana/.local/share/q/artwork/ab/thumb.png"],
    ["/data/a b#1?.png", "/data/a%20b%231%3F.png"],
    ["/data/100%.png", "/data/100%25.png"],
    ["/data/Ärmel.jpg", "/data/%C3%84rmel.jpg"],
  ] as const;

  it.each(cases)("desktop shell: %s", (path, encoded) => {
    const bridge = selectBridge(webkitHost().host as BridgeHost);
    expect(bridge.assetUrl(path)).toBe(`asset://localhost${encoded}`);
  });

  it.each(cases)("loopback shell: %s, with the key in the query", (path, encoded) => {
    const bridge = createHttpBridge(httpHost(() => jsonResponse(200, null), "/#key=k%2By").host);
    expect(bridge.assetUrl(path)).toBe(`/asset${encoded}?key=k%2By`);
  });
});

describe("HTTP bridge", () => {
  it("posts the JSON payload to /ipc/<command> with the invoke key", async () => {
    const { host, fetch } = httpHost(() => jsonResponse(200, { ok: 1 }));
    await expect(createHttpBridge(host).call("list_jobs", { limit: 5 })).resolves.toEqual({ ok: 1 });
    const [url, init] = fetch.mock.calls[0]!;
    expect(url).toBe("/ipc/list_jobs");
    expect(init.method).toBe("POST");
    expect(init.headers).toMatchObject({ "X-Quorvex-Key": "k3y", "Content-Type": "application/json" });
    expect(JSON.parse(init.body as string)).toEqual({ limit: 5 });
  });

  it("returns an ArrayBuffer for an octet-stream reply", async () => {
    const bytes = new Uint8Array([0x89, 0x50, 0x4e, 0x47]);
    const { host } = httpHost(
      () => new Response(bytes, { status: 200, headers: { "Content-Type": "application/octet-stream" } }),
    );
    const value = await createHttpBridge(host).call("read_texture_image", { sha256: "ab" });
    expect(value).toBeInstanceOf(ArrayBuffer);
    expect([...new Uint8Array(value as ArrayBuffer)]).toEqual([...bytes]);
  });

  it("sends a typed-array payload as a raw byte body", async () => {
    const { host, fetch } = httpHost(() => jsonResponse(200, null));
    await createHttpBridge(host).call("get_setting", new Uint8Array([1, 2]));
    expect(fetch.mock.calls[0]![1].headers).toMatchObject({ "Content-Type": "application/octet-stream" });
  });

  it.each([
    [
      "a 400 carries the back end's text exactly",
      () => jsonResponse(400, "Command nope_nope not found"),
      "Command nope_nope not found",
    ],
    [
      "a 400 whose body is not JSON shows the body",
      () => new Response("plain words", { status: 400 }),
      "plain words",
    ],
    [
      "a 403 says the key was refused",
      () => new Response("", { status: 403 }),
      /refused the invoke key \(HTTP 403\)/,
    ],
    ["another status names it", () => new Response("oops", { status: 500 }), "HTTP 500: oops"],
    [
      "a network failure keeps its reason",
      () => Promise.reject(new TypeError("Failed to fetch")),
      "Failed to fetch",
    ],
  ])("rejects with a CommandError: %s", async (_name, respond, expected) => {
    const { host } = httpHost(respond);
    const error = await rejection(createHttpBridge(host).call("nope_nope", {}));
    expect(error.command).toBe("nope_nope");
    if (typeof expected === "string") expect(error.message).toBe(expected);
    else expect(error.message).toMatch(expected);
  });

  it("opens one event stream and parses JSON payloads", () => {
    FakeEventSource.opened = [];
    const { host } = httpHost(() => jsonResponse(200, null));
    const bridge = createHttpBridge(host);
    const seen: unknown[] = [];
    bridge.listen("menu", (p) => seen.push(["menu", p]));
    const stop = bridge.listen("ai-progress", (p) => seen.push(["ai", p]));
    const [source] = FakeEventSource.opened;
    expect(FakeEventSource.opened).toHaveLength(1);
    expect(source!.url).toBe("/events?key=k3y");
    source!.send("menu", '"view.zoomIn"');
    source!.send("ai-progress", "not json");
    stop();
    source!.send("ai-progress", '"ignored"');
    expect(seen).toEqual([
      ["menu", "view.zoomIn"],
      ["ai", "not json"],
    ]);
  });
});
