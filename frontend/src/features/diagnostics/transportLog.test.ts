import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { TransportLogEntry } from "../../api/records.gen";
import { createAppStore } from "../../store/appStore";
import { backEnd } from "../../store/fakeBackEnd";
import { startPolling, transportLogRefreshMs } from "./polling";

const entry = (i: number, result = "OK"): TransportLogEntry => ({
  timestamp: `2026-12-01T10:00:0${i}Z`,
  operation: `op${i}`,
  interface: "USB",
  direction: "OUT",
  length: i,
  result,
  printerState: "NONE",
  commandClass: "READ_ONLY",
});

describe("transport log refresh", () => {
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => void vi.useRealTimers());

  it("reads every 5 s while shown, replaces the list only when it changed, and stops when hidden", async () => {
    let log = [entry(1)];
    const { deps, calls } = backEnd({ list_transport_log: () => log.map((e) => ({ ...e })) });
    const store = createAppStore(deps);
    const stop = startPolling(() => store.getState().refreshTransportLog(), transportLogRefreshMs);
    await vi.advanceTimersByTimeAsync(0);
    const first = store.getState().transportLog;
    expect(first).toHaveLength(1);

    await vi.advanceTimersByTimeAsync(transportLogRefreshMs);
    expect(calls).toHaveLength(2);
    expect(store.getState().transportLog).toBe(first);

    log = [entry(1), entry(2)];
    await vi.advanceTimersByTimeAsync(transportLogRefreshMs);
    expect(store.getState().transportLog.map((e) => e.operation)).toEqual(["op1", "op2"]);

    // The oldest entry dropped off and a new one came: the same length, still a change.
    log = [entry(2), entry(3)];
    await vi.advanceTimersByTimeAsync(transportLogRefreshMs);
    expect(store.getState().transportLog.map((e) => e.operation)).toEqual(["op2", "op3"]);

    stop();
    await vi.advanceTimersByTimeAsync(transportLogRefreshMs * 3);
    expect(calls).toHaveLength(4);
  });

  it("a failed read keeps the last list and raises nothing", async () => {
    let fail = false;
    const { deps } = backEnd({
      list_transport_log: () => {
        if (fail) throw new Error("gone");
        return [entry(1)];
      },
    });
    const store = createAppStore(deps);
    await store.getState().refreshTransportLog();
    fail = true;
    await store.getState().refreshTransportLog();
    expect(store.getState().transportLog).toHaveLength(1);
    expect(store.getState().notices).toEqual([]);
  });

  it.each([
    [true, "Transport log exported (identifiers redacted) to /tmp/t.jsonl"],
    [false, "Transport log exported to /tmp/t.jsonl"],
  ])("export with redaction %s says so", async (redact, text) => {
    const { deps, args } = backEnd({ export_transport_log: null });
    const store = createAppStore(deps);
    expect(await store.getState().exportTransportLogTo("/tmp/t.jsonl", redact)).toBe(true);
    expect(args[0]!.args).toEqual({ path: "/tmp/t.jsonl", redact });
    expect(store.getState().notices.map((n) => n.text)).toEqual([text]);
  });
});
