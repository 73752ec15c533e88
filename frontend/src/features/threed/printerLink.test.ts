import { describe, expect, it } from "vitest";
import type { ControlSnapshot } from "../../api/records.gen";
import type { Call } from "../../store/slice";
import { createLinkStore } from "./printerLink";

const sim = (over: Partial<ControlSnapshot> = {}): ControlSnapshot => ({
  mode: "SIMULATION",
  status: { state: "CONNECTED", capabilities: [] },
  emergencyStopped: false,
  sdFiles: [{ name: "CUBE~1.GCO", sizeBytes: 1000 }],
  ...over,
});
const real = sim({
  mode: "SUPERVISED_TEST",
  status: { state: "CONNECTED", portPath: "/dev/ttyACM0", capabilities: [] },
});

/** A back end whose control snapshot the test sets; it records every action sent. */
function backEnd() {
  const state = {
    control: sim() as ControlSnapshot | null,
    acts: [] as string[],
    fail: null as string | null,
  };
  const call = (async (name: string, args: Record<string, unknown>) => {
    if (state.fail) throw new Error(state.fail);
    switch (name) {
      case "printer3d_control_connect":
        state.control = args.target === "__virtual_super_racer__" ? sim() : real;
        return state.control;
      case "printer3d_control_snapshot":
        return state.control;
      case "printer3d_snapshot":
        return state.control?.status ?? { state: "DISCONNECTED", capabilities: [] };
      case "printer3d_control_disconnect":
        state.control = null;
        return null;
      case "printer3d_control_act":
        state.acts.push((args.action as { kind: string }).kind);
        return state.control;
      case "printer3d_heat_plan":
        return {
          fileName: "cube.gcode",
          commandCount: 10,
          heaterCommands: [],
          heaterCommandCount: 0,
          unreadableHeaterCommands: 0,
        };
    }
    throw new Error(`unexpected ${name}`);
  }) as unknown as Call;
  return { state, call };
}

async function connectedWithPending() {
  const back = backEnd();
  const link = createLinkStore(back.call);
  await link.getState().connect();
  link.getState().askSd();
  expect(link.getState().pending?.title).toBe("Print CUBE~1.GCO from the SD card?");
  return { back, link };
}

describe("a pending confirmation belongs to its link session", () => {
  it("runs the remembered action on the session it was asked on", async () => {
    const { back, link } = await connectedWithPending();
    await link.getState().confirm();
    expect(back.state.acts).toEqual(["startSd"]);
    expect(link.getState().pending).toBeNull();
  });

  it.each<[string, (b: ReturnType<typeof backEnd>, l: ReturnType<typeof createLinkStore>) => Promise<void>]>([
    [
      "the link is lost",
      async (b, l) => {
        b.state.control = sim({ status: { state: "LOST", lostReason: "gone", capabilities: [] } });
        await l.getState().poll();
      },
    ],
    [
      "the control link is gone",
      async (b, l) => {
        b.state.control = null;
        await l.getState().poll();
      },
    ],
    [
      "the link was replaced by another printer",
      async (b, l) => {
        b.state.control = real;
        await l.getState().poll();
      },
    ],
    ["the card disconnects", async (_b, l) => l.getState().disconnect()],
    [
      "the card reconnects",
      async (_b, l) => {
        l.getState().setTarget("real");
        l.getState().setPort("/dev/ttyACM0");
        l.getState().setSupervised(true);
        await l.getState().connect();
      },
    ],
  ])("is dropped when %s, and nothing is sent", async (_, change) => {
    const { back, link } = await connectedWithPending();
    const pending = link.getState().pending!;
    await change(back, link);
    expect(link.getState().pending).toBeNull();
    // Even a confirmation kept by a stale view never reaches the new session.
    link.setState({ pending });
    await link.getState().confirm();
    expect(back.state.acts).toEqual([]);
  });

  it("a heat plan that arrives after the session changed asks nothing", async () => {
    const back = backEnd();
    const link = createLinkStore(back.call);
    await link.getState().connect();
    const asking = link.getState().askStream("/tmp/cube.gcode", null);
    back.state.control = null;
    await link.getState().poll();
    await asking;
    expect(link.getState().pending).toBeNull();
  });
});

describe("failures", () => {
  it("a failed stop shows its message, keeps the snapshot and the stop error", async () => {
    const back = backEnd();
    const link = createLinkStore(back.call);
    await link.getState().connect();
    back.state.fail = "The link is closed.";
    await link.getState().stop();
    expect(link.getState().error).toBe("The link is closed.");
    expect(link.getState().stopError).toBe("The link is closed.");
    expect(link.getState().control?.mode).toBe("SIMULATION");
  });
});
