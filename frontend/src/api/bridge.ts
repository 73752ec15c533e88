// The transports between the page and the back end's command dispatcher. Two shells host the page:
// the desktop shell (WebKitGTK, a script message handler named "quorvex"), which injects the invoke
// key as window.__QUORVEX_INVOKE_KEY__, and the loopback shell `quorvex-web` (HTTP on 127.0.0.1),
// whose pages carry no key: the page is opened at /#key=KEY and keeps the key for the tab.
// Data-folder files (thumbnails, plane pictures) load from "asset://localhost/<path>" in the
// desktop shell and from "/asset/<path>?key=KEY" in the loopback shell.
// Nothing outside src/api/ may know which one is in use.

/** A failed command. `message` is the back end's own text, unchanged, so screens can show it as is. */
export class CommandError extends Error {
  readonly command: string;

  constructor(command: string, message: string) {
    super(message);
    this.name = "CommandError";
    this.command = command;
  }
}

export type BridgeKind = "webkit" | "http";
export type EventHandler = (payload: unknown) => void;
export type Unlisten = () => void;

export interface Bridge {
  readonly kind: BridgeKind;
  /** Whether the page holds an invoke key, i.e. a back end is there to answer. */
  readonly hasKey: boolean;
  /** Resolves with the command's JSON result, or an ArrayBuffer for a raw-byte reply. */
  call(command: string, payload: unknown): Promise<unknown>;
  listen(event: string, handler: EventHandler): Unlisten;
  /** The address under which the page can load a data-folder file (absolute path). */
  assetUrl(path: string): string;
}

/** What the desktop shell puts on the window, and the hooks it calls back. */
export interface WebKitHost {
  webkit?: { messageHandlers?: { quorvex?: { postMessage(message: unknown): void } } };
  __QUORVEX_INVOKE_KEY__?: string;
  __quorvexReply?: (id: number, ok: boolean, value: unknown) => void;
  __quorvexEmit?: (event: string, payload: unknown) => void;
}

/** The part of a browser window the HTTP bridge needs; tests hand in their own. */
export interface HttpHost {
  fetch(input: string, init: RequestInit): Promise<Response>;
  EventSource: new (url: string) => Pick<EventSource, "addEventListener">;
  location: Pick<Location, "hash" | "pathname" | "search">;
  history: Pick<History, "replaceState" | "state">;
  sessionStorage: Pick<Storage, "getItem" | "setItem">;
}

const keyFragment = "#key=";
const keyStorageItem = "quorvex-invoke-key";

/**
 * The loopback shell's invoke key. The address's fragment (/#key=KEY, percent-encoded; browsers
 * never send a fragment to a server) brings it once; it is kept in the tab's session storage, so a
 * reload still works, and taken out of the visible address.
 */
export function takeInvokeKey(host: HttpHost): string | undefined {
  const { hash, pathname, search } = host.location;
  if (!hash.startsWith(keyFragment)) {
    try {
      return host.sessionStorage.getItem(keyStorageItem) ?? undefined;
    } catch {
      return undefined; // storage switched off
    }
  }
  const raw = hash.slice(keyFragment.length);
  let key = raw;
  try {
    key = decodeURIComponent(raw);
  } catch {
    // not percent-encoded after all: the text is the key
  }
  try {
    host.sessionStorage.setItem(keyStorageItem, key);
  } catch {
    // storage switched off: the key lasts as long as this page
  }
  host.history.replaceState(host.history.state, "", pathname + search);
  return key;
}

export type BridgeHost = WebKitHost & HttpHost;

/** An absolute file path as a URL path: each segment percent-encoded, the slashes kept. */
export function encodeFilePath(path: string): string {
  const segments = path.split("/").map(encodeURIComponent);
  return (path.startsWith("/") ? "" : "/") + segments.join("/");
}

/** Chooses the transport once, at start: the WebKit handler when the desktop shell installed it. */
export function selectBridge(host: BridgeHost): Bridge {
  return host.webkit?.messageHandlers?.quorvex ? createWebKitBridge(host) : createHttpBridge(host);
}

// A failure reply should carry a string; anything else is shown as its JSON text rather than lost.
function errorTextOf(value: unknown): string {
  if (typeof value === "string") return value;
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
}

function addListener(listeners: Map<string, Set<EventHandler>>, event: string, handler: EventHandler) {
  let handlers = listeners.get(event);
  if (!handlers) {
    handlers = new Set();
    listeners.set(event, handlers);
  }
  handlers.add(handler);
  return () => {
    handlers.delete(handler);
  };
}

/**
 * Desktop shell: calls go out through postMessage with a fresh id; the shell answers each one by
 * calling window.__quorvexReply(id, ok, value) on the page's thread, in any order.
 */
export function createWebKitBridge(host: WebKitHost): Bridge {
  const handler = host.webkit?.messageHandlers?.quorvex;
  if (!handler) throw new Error("the desktop shell's message handler is not installed");

  type Pending = { command: string; resolve: (value: unknown) => void; reject: (error: Error) => void };
  const pending = new Map<number, Pending>();
  const listeners = new Map<string, Set<EventHandler>>();
  let nextId = 1;

  host.__quorvexReply = (id, ok, value) => {
    const call = pending.get(id);
    if (!call) return; // a reply for a page that has since reloaded, or a duplicate
    pending.delete(id);
    if (!ok) {
      call.reject(new CommandError(call.command, errorTextOf(value)));
    } else if (value instanceof Uint8Array) {
      // Raw-byte replies reach callers as an ArrayBuffer on both transports; copy so the buffer
      // holds exactly the reply, not whatever larger buffer the view may share.
      call.resolve(new Uint8Array(value).buffer);
    } else {
      call.resolve(value);
    }
  };

  host.__quorvexEmit = (event, payload) => {
    for (const listener of [...(listeners.get(event) ?? [])]) listener(payload);
  };

  return {
    kind: "webkit",
    hasKey: typeof host.__QUORVEX_INVOKE_KEY__ === "string",
    call(command, payload) {
      return new Promise((resolve, reject) => {
        const id = nextId++;
        pending.set(id, { command, resolve, reject });
        try {
          handler.postMessage({ id, cmd: command, key: host.__QUORVEX_INVOKE_KEY__ ?? "", payload });
        } catch (error) {
          pending.delete(id);
          reject(new CommandError(command, error instanceof Error ? error.message : String(error)));
        }
      });
    },
    listen: (event, listener) => addListener(listeners, event, listener),
    // The desktop shell's own scheme, limited by the shell to the asset scope.
    assetUrl: (path) => `asset://localhost${encodeFilePath(path)}`,
  };
}

function isRawBytes(payload: unknown): payload is ArrayBuffer | ArrayBufferView {
  return payload instanceof ArrayBuffer || ArrayBuffer.isView(payload);
}

async function responseText(response: Response): Promise<string> {
  try {
    return await response.text();
  } catch {
    return "";
  }
}

/**
 * Loopback shell: POST /ipc/<command> with the invoke key in X-Quorvex-Key. 200 carries the JSON
 * result (application/octet-stream for raw bytes), 400 the error text as a JSON string, 403 a
 * refused key. Events come over one server-sent event stream, opened on the first listen; it names
 * the key in its query, since EventSource cannot send headers.
 */
export function createHttpBridge(host: HttpHost): Bridge {
  const listeners = new Map<string, Set<EventHandler>>();
  const subscribed = new Set<string>();
  let source: Pick<EventSource, "addEventListener"> | undefined;
  const key = takeInvokeKey(host);

  return {
    kind: "http",
    hasKey: key !== undefined,
    async call(command, payload) {
      const raw = isRawBytes(payload);
      let response: Response;
      try {
        response = await host.fetch(`/ipc/${encodeURIComponent(command)}`, {
          method: "POST",
          headers: {
            "Content-Type": raw ? "application/octet-stream" : "application/json",
            "X-Quorvex-Key": key ?? "",
          },
          body: raw ? (payload as BodyInit) : JSON.stringify(payload ?? null),
        });
      } catch (error) {
        throw new CommandError(command, error instanceof Error ? error.message : String(error));
      }

      if (response.ok) {
        const type = response.headers.get("Content-Type") ?? "";
        if (type.startsWith("application/octet-stream")) return response.arrayBuffer();
        return response.json();
      }
      const body = await responseText(response);
      if (response.status === 400) {
        let text: unknown = body;
        try {
          text = JSON.parse(body);
        } catch {
          // not JSON: show the body as it came
        }
        throw new CommandError(command, errorTextOf(text));
      }
      if (response.status === 403) {
        throw new CommandError(
          command,
          `the back end refused the invoke key (HTTP 403)${body ? `: ${body}` : ""}`,
        );
      }
      throw new CommandError(command, `HTTP ${response.status}${body ? `: ${body}` : ""}`);
    },
    listen(event, listener) {
      source ??= new host.EventSource(`/events?key=${encodeURIComponent(key ?? "")}`);
      if (!subscribed.has(event)) {
        subscribed.add(event);
        source.addEventListener(event, (message) => {
          const data = (message as MessageEvent<string>).data;
          let payload: unknown = data;
          try {
            payload = JSON.parse(data);
          } catch {
            // a bare text payload
          }
          for (const handler of [...(listeners.get(event) ?? [])]) handler(payload);
        });
      }
      return addListener(listeners, event, listener);
    },
    // An <img> cannot send headers, so the key goes in the query, as for the event stream.
    assetUrl: (path) => `/asset${encodeFilePath(path)}?key=${encodeURIComponent(key ?? "")}`,
  };
}
