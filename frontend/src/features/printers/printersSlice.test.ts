import { describe, expect, it } from "vitest";
import type { PrinterStatus } from "../../api/records.gen";
import { createAppStore } from "../../store/appStore";
import { backEnd } from "../../store/fakeBackEnd";

const ready: PrinterStatus = { state: "READY", message: "Simulator ready", isSimulation: true, alerts: [] };

/** A promise the test settles by hand, to hold a command's reply while something else happens. */
function held<T>() {
  let settle!: { resolve: (v: T) => void; reject: (e: Error) => void };
  const promise = new Promise<T>((resolve, reject) => (settle = { resolve, reject }));
  return { promise, ...settle };
}

describe("printer connection", () => {
  it("a failed connect leaves nothing connected, in the store and in the back end", async () => {
    const b = backEnd({
      connect_printer: ({ adapterId }) => {
        if (adapterId === "sim") return ready;
        throw new Error("Device error: the adapter did not answer");
      },
      disconnect_printer: null,
    });
    const store = createAppStore(b.deps);
    expect((await store.getState().connectAdapter("sim")).kind).toBe("done");
    expect(store.getState().connectedAdapterId).toBe("sim");

    const outcome = await store.getState().connectAdapter("usb-board");
    expect(outcome).toEqual({ kind: "failed", text: "Device error: the adapter did not answer" });
    const s = store.getState();
    expect([s.connectedAdapterId, s.printerStatus]).toEqual([null, null]);
    expect(b.calls.slice(-2)).toEqual(["connect_printer", "disconnect_printer"]);
    expect(s.notices.map((n) => n.text)).toEqual([
      "Connect failed: Device error: the adapter did not answer",
    ]);
  });

  it("the adapter list tells a page loaded again which adapter the back end holds", async () => {
    const adapter = (id: string, connected: boolean) => ({
      id,
      name: id,
      transport: "SIMULATOR",
      description: "",
      isSimulation: id === "sim",
      connected,
    });
    let held = "sim";
    const b = backEnd({
      list_adapters: () => [adapter("sim", held === "sim"), adapter("usb", held === "usb")],
    });
    const store = createAppStore(b.deps);
    await store.getState().refreshAdapters();
    expect(store.getState().connectedAdapterId).toBe("sim");
    // The back end dropped it: the page stops showing it.
    held = "";
    await store.getState().refreshAdapters();
    expect(store.getState().connectedAdapterId).toBe(null);
  });

  it("an adapter list read while a connect runs does not undo the connect", async () => {
    const connect = held<PrinterStatus>();
    const b = backEnd({
      list_adapters: [
        { id: "sim", name: "sim", transport: "", description: "", isSimulation: true, connected: false },
      ],
      connect_printer: () => connect.promise,
    });
    const store = createAppStore(b.deps);
    const connecting = store.getState().connectAdapter("sim");
    await store.getState().refreshAdapters();
    connect.resolve(ready);
    await connecting;
    expect(store.getState().connectedAdapterId).toBe("sim");
  });

  it("a status read that was on its way when the connection failed is dropped", async () => {
    const poll = held<PrinterStatus>();
    const connect = held<PrinterStatus>();
    const b = backEnd({
      connect_printer: () => connect.promise,
      get_printer_status: () => poll.promise,
      disconnect_printer: null,
      list_jobs: [],
    });
    const store = createAppStore(b.deps);
    store.setState({ connectedAdapterId: "sim", printerStatus: ready });
    const polling = store.getState().pollStatus();
    const connecting = store.getState().connectAdapter("usb-board");
    connect.reject(new Error("Device error: busy"));
    await connecting;
    poll.resolve({ ...ready, state: "PRINTING" });
    await polling;
    expect([store.getState().connectedAdapterId, store.getState().printerStatus]).toEqual([null, null]);
  });

  it("a simulator scenario does not mark a printer connected when none is", async () => {
    const b = backEnd({ simulator_control: ready });
    const store = createAppStore(b.deps);
    await store.getState().simulatorScenario("READY");
    expect(store.getState().printerStatus).toBeNull();
  });

  it("disconnecting forgets the connection even when the back end's call fails", async () => {
    const b = backEnd({ connect_printer: ready });
    const store = createAppStore(b.deps);
    await store.getState().connectAdapter("sim");
    await expect(store.getState().disconnectAdapter()).rejects.toThrow(/disconnect_printer/);
    expect([store.getState().connectedAdapterId, store.getState().printerStatus]).toEqual([null, null]);
  });
});
